#include "region/region_output.h"

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "region/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/base/utf8_text.h"

void OutputSink::Write(const char* bytes, size_t n) {
  if (n == 0 || failed_) return;
  errno = 0;
  if (std::fwrite(bytes, 1, n, stream_) != n) {
    failed_ = true;
    error_ = errno != 0 ? errno : EIO;
  }
}

bool OutputSink::Flush() {
  // Room() bytes always precede pending text: Room() flushes text first.
  Write(buffer_.get(), used_);
  used_ = 0;
  Write(text_.data(), text_.size());
  text_.clear();
  return !failed_;
}

char* OutputSink::RoomSlow(size_t n) {
  Flush();
  if (capacity_ < n || capacity_ < kChunk) {
    const size_t size = n > kChunk ? n : kChunk;
    buffer_.reset(new char[size]);
    capacity_ = size;
  }
  return buffer_.get();
}

bool OutputSink::Finish() {
  Flush();
  errno = 0;
  if (!failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) {
    failed_ = true;
    error_ = errno != 0 ? errno : EIO;
  }
  return !failed_;
}

namespace {

// The longest float text: "-1.17549435e-38" has 15 bytes; the fast form
// below writes whole words past its end.
constexpr size_t kFloatRoom = 32;

static_assert(std::endian::native == std::endian::little, "digit words are stored low byte first");

// The 8 decimal digits of x < 10^8, leading zeros included, as the bytes of a
// word in memory order (the most significant digit in the lowest byte): four
// digits per 32-bit lane, then two per 16-bit lane, then one per byte, each
// lane's quotient from a multiplication that cannot carry into the next.
inline uint64_t EightDigits(uint32_t x) {
  uint64_t v = static_cast<uint64_t>(x / 10000) | (static_cast<uint64_t>(x % 10000) << 32);
  uint64_t q = ((v * 10486) >> 20) & 0x0000007F0000007Full;  // lane / 100
  v = q | ((v - q * 100) << 16);
  q = ((v * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10
  v = q | ((v - q * 10) << 8);
  return v + 0x3030303030303030ull;
}

// The number of decimal digits of v > 0.
inline int DecimalDigits(uint32_t v) {
  static const uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};
  const int t = ((32 - std::countl_zero(v)) * 1233) >> 12;  // log10 of the top bit
  return t + (v >= kPow10[t] ? 1 : 0);
}

// The common case of region files, values of a few decimals ("-3656.358"),
// without the general shortest-form search. The decimals that read back to f
// are those strictly between the midpoints to its neighbours. With f =
// M * 2^e those bounds, and f, times 4 * 10^d (d at most 7) are integers
// times 2^e: exact in 64 bits. So the fewest decimals d with an integer m
// between the bounds, and of those the m nearest to f, are found exactly:
// the digits std::to_chars prints, here in fixed notation. Anything else (an
// integer on a bound, a tie, forms where the exponent notation is as short)
// gives 0, for std::to_chars. buf needs room for 24 bytes: the digits go in
// as whole 8-byte words.
size_t ShortFixedFloat(float f, char* buf) {
  static const uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  const float a = std::fabs(f);
  if (!(a >= 1e-3f) || a >= 1e5f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &a, sizeof(bits));
  const uint64_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  const int shift = 150 + 2 - static_cast<int>(bits >> 23);
  const uint64_t low4 = (bits & 0x7FFFFFu) == 0 ? 4 * mantissa - 1 : 4 * mantissa - 2;
  const uint64_t high4 = 4 * mantissa + 2;
  int d = 0;
  uint64_t lo = low4, hi = high4;
  // No integer between the bounds while both have the same integer part.
  // A bound that is an integer at some d stays one at every larger d, so
  // testing for one after the search covers every d tried.
  while ((lo >> shift) == (hi >> shift)) {
    if (++d > 7) return 0;
    lo = low4 * kPow10[d];
    hi = high4 * kPow10[d];
  }
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  if ((lo & mask) == 0 || (hi & mask) == 0) return 0;
  const uint64_t first = (lo >> shift) + 1;
  const uint64_t last = hi >> shift;
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t scaled = 4 * mantissa * kPow10[d];
  const uint64_t rest = scaled & mask;
  if (rest == half) return 0;
  uint64_t m = (scaled >> shift) + (rest > half ? 1 : 0);
  if (m < first) m = first;
  if (m > last) m = last;
  const uint32_t v = static_cast<uint32_t>(m);  // below 10^9: 9 digits always suffice
  const int n = DecimalDigits(v);
  if (n <= d ? d - n > 2 : (d == 0 && v >= 100000)) return 0;
  const int whole = n > d ? n - d : 1;  // "0" before the point below 1
  char* p = buf;
  *p = '-';
  p += f < 0;
  uint64_t eight;
  if (n == 9) {
    *p++ = static_cast<char>('0' + v / 100000000);
    eight = EightDigits(v % 100000000);
    std::memcpy(p, &eight, 8);
    p += 8 - d;
  } else {
    eight = EightDigits(v);
    const uint64_t part = eight >> (8 * (8 - d - whole));
    std::memcpy(p, &part, 8);
    p += whole;
  }
  if (d > 0) {
    *p++ = '.';
    const uint64_t part = eight >> (8 * (8 - d));
    std::memcpy(p, &part, 8);
    p += d;
  }
  return static_cast<size_t>(p - buf);
}

// Writes the text of f at p (room for kFloatRoom bytes); returns its end.
char* PutFloat(char* p, float f) {
  if (std::isnan(f)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  if (std::isinf(f)) {
    if (f < 0) *p++ = '-';
    std::memcpy(p, "1e999", 5);
    return p + 5;
  }
  const size_t quick = ShortFixedFloat(f, p);
  if (quick != 0) return p + quick;
  return std::to_chars(p, p + kFloatRoom, f).ptr;
}

}  // namespace

void AppendFloat(std::string& out, float f) {
  char buf[kFloatRoom];
  out.append(buf, PutFloat(buf, f));
}

namespace {

void AppendInt(std::string& out, int64_t value) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, r.ptr);
}

// Escapes one byte of UTF-8 text for a JSON string.
inline void AppendJsonByte(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
  }
}

bool IsAscii(const char* s) {
  for (; *s != '\0'; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

void AppendPoint(std::string& out, const Point3& p, char open, char separator, char close) {
  if (open != 0) out += open;
  AppendFloat(out, p.x);
  out += separator;
  AppendFloat(out, p.y);
  out += separator;
  AppendFloat(out, p.z);
  if (close != 0) out += close;
}

void AppendJsonPoint(std::string& out, const Point3& p) { AppendPoint(out, p, '[', ',', ']'); }

void AppendTextPoint(std::string& out, const Point3& p) { AppendPoint(out, p, 0, ' ', 0); }

std::string Utf16Printable(const char16_t* s) { return Printable(Utf16ToUtf8(s)); }

}  // namespace

namespace {

// Bytes that stand for themselves inside a JSON string.
constexpr bool JsonPlain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c != 0x7F; }

void AppendJsonBytes(std::string& out, const char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && JsonPlain(static_cast<unsigned char>(s[j]))) ++j;
    out.append(s + i, j - i);
    if (j < n) AppendJsonByte(out, static_cast<unsigned char>(s[j++]));
    i = j;
  }
}

}  // namespace

void AppendJsonString(std::string& out, const std::string& utf8) {
  out += '"';
  AppendJsonBytes(out, utf8.data(), utf8.size());
  out += '"';
}

void AppendJsonUtf16(std::string& out, const char16_t* text) {
  out += '"';
  if (text != nullptr) {
    // Plain ASCII is copied in one piece; anything else goes through UTF-8.
    char ascii[256];
    size_t n = 0;
    const char16_t* s = text;
    while (*s != 0 && *s < 0x80 && JsonPlain(static_cast<unsigned char>(*s)) && n < sizeof(ascii)) {
      ascii[n++] = static_cast<char>(*s++);
    }
    out.append(ascii, n);
    if (*s != 0) {
      const std::string rest = Utf16ToUtf8(s);
      AppendJsonBytes(out, rest.data(), rest.size());
    }
  }
  out += '"';
}

std::string NarrowToUtf8(const VString& text) {
  const char* s = static_cast<const char*>(text);
  if (IsAscii(s)) return std::string(s);
  VWString wide = ToWideString(s);
  return Utf16ToUtf8(wide);
}

void AppendJsonNarrow(std::string& out, const VString& text) {
  const char* s = static_cast<const char*>(text);
  if (IsAscii(s)) {
    out += '"';
    AppendJsonBytes(out, s, std::strlen(s));
    out += '"';
    return;
  }
  AppendJsonString(out, NarrowToUtf8(text));
}

std::string Printable(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void WriteText(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  std::string& out = sink.text();
  out += "File: " + Printable(info.shown_name) + "\n";
  if (info.version_known) out += "Version: " + std::to_string(info.version) + "\n";
  out += std::string("Complete: ") +
         (info.complete ? "yes" : "no (the file could not be read to the end)") + "\n";
  out += "File value: " + std::to_string(set.fileValue) + "\n";
  out += "Regions: " + std::to_string(set.regions.size()) + "\n";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    out += "\nRegion " + std::to_string(i + 1) + ": " + Utf16Printable(r.name) + "\n";
    out += "  Number:          " + std::to_string(r.number) + "\n";
    out += "  Priority:        " + std::to_string(r.priority) + "\n";
    out += "  Target instance: " + std::to_string(r.targetInstance) + "\n";
    out += "  Music interval:  " + std::to_string(r.musicInterval) + "\n";
    out += "  Loop type:       " + std::to_string(r.loopType) + "\n";
    out += "  Instance:        " + std::to_string(r.instance) + "\n";
    out += "  Domain:          " + std::to_string(r.domain) + "\n";
    out += std::string("  PK protection:   ") + (r.pkProtect ? "on" : "off") + "\n";
    out += "  Respawn:         ";
    AppendTextPoint(out, r.respawn);
    out += "\n  Points (" + std::to_string(r.points.size()) + "):\n";
    for (int j = 0; j < r.points.size(); ++j) {
      out += "    ";
      AppendTextPoint(out, r.points[j]);
      out += '\n';
      sink.MaybeFlush();
    }
    out += "  Marks (" + std::to_string(r.marks.GetSize()) + "):\n";
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      out += "    " + Utf16Printable(r.marks[j]->name) + ": ";
      AppendTextPoint(out, r.marks[j]->pos);
      out += '\n';
      sink.MaybeFlush();
    }
    out += "  Music path:      " + Printable(NarrowToUtf8(r.musicPath)) + "\n";
    out += "  Music path 2:    " + Printable(NarrowToUtf8(r.musicPath2)) + "\n";
    out += "  Music list (" + std::to_string(r.musicList.GetSize()) + "):\n";
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      out += "    " + Printable(NarrowToUtf8(*r.musicList[j])) + "\n";
      sink.MaybeFlush();
    }
    sink.MaybeFlush();
  }
}

namespace {

// The values a region shares between the JSON and GeoJSON forms, from
// "name" to the closing bracket of "points".
void AppendRegionValues(std::string& out, const Precinct& r, OutputSink& sink) {
  out += "\"name\":";
  AppendJsonUtf16(out, r.name);
  out += ",\"number\":";
  AppendInt(out, r.number);
  out += ",\"priority\":";
  AppendInt(out, r.priority);
  out += ",\"targetInstance\":";
  AppendInt(out, r.targetInstance);
  out += ",\"musicInterval\":";
  AppendInt(out, r.musicInterval);
  out += ",\"loopType\":";
  AppendInt(out, r.loopType);
  out += ",\"instance\":";
  AppendInt(out, r.instance);
  out += ",\"domain\":";
  AppendInt(out, r.domain);
  out += ",\"pkProtect\":";
  out += r.pkProtect ? "true" : "false";
  out += ",\"respawn\":";
  AppendJsonPoint(out, r.respawn);
  out += ",\"points\":[";
  for (int j = 0; j < r.points.size(); ++j) {
    if (j > 0) out += ',';
    AppendJsonPoint(out, r.points[j]);
    if ((j & 1023) == 1023) sink.MaybeFlush();
  }
  out += ']';
}

}  // namespace

namespace {

// The writers below put bytes straight into OutputSink::Room: each piece
// asks for room for its longest form, then writes without further checks.

// Room for the JSON literal of text of n units or bytes: at most 6 bytes per
// unit (\u00XX), and the quotes.
inline size_t JsonStringRoom(int n) { return 6 * static_cast<size_t>(n) + 2; }
// Room for a JSON point "[x,y,z]" and a comma before it.
constexpr size_t kPointRoom = 3 * kFloatRoom + 5;
// Room for a 32-bit integer.
constexpr size_t kIntRoom = 12;

inline char* Put(char* p, const char* literal, size_t n) {
  std::memcpy(p, literal, n);
  return p + n;
}

// A string literal's bytes without its NUL.
template <size_t N>
inline char* Put(char* p, const char (&literal)[N]) {
  return Put(p, literal, N - 1);
}

inline char* PutInt(char* p, int32_t value) { return std::to_chars(p, p + kIntRoom, value).ptr; }

char* PutJsonPoint(char* p, const Point3& point) {
  *p++ = '[';
  p = PutFloat(p, point.x);
  *p++ = ',';
  p = PutFloat(p, point.y);
  *p++ = ',';
  p = PutFloat(p, point.z);
  *p++ = ']';
  return p;
}

// The escape of a byte that does not stand for itself in a JSON string.
char* PutJsonEscape(char* p, unsigned char c) {
  switch (c) {
    case '"': return Put(p, "\\\"");
    case '\\': return Put(p, "\\\\");
    case '\b': return Put(p, "\\b");
    case '\f': return Put(p, "\\f");
    case '\n': return Put(p, "\\n");
    case '\r': return Put(p, "\\r");
    case '\t': return Put(p, "\\t");
    default: {
      static const char kHex[] = "0123456789abcdef";
      p = Put(p, "\\u00");
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 15];
      return p;
    }
  }
}

// What a byte, or a UTF-16 unit below 0x80, is inside a JSON string.
enum JsonClass : uint8_t { kJsonPlain, kJsonEscaped, kJsonEnd, kJsonNonAscii };

constexpr auto kJsonClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = c >= 0x80                                          ? kJsonNonAscii
                 : c == 0                                           ? kJsonEnd
                 : JsonPlain(static_cast<unsigned char>(c))          ? kJsonPlain
                                                                     : kJsonEscaped;
  }
  return classes;
}();

// The JSON literal of n bytes of UTF-8 text.
char* PutJsonBytes(char* p, const char* s, size_t n) {
  *p++ = '"';
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (JsonPlain(c)) {
      *p++ = static_cast<char>(c);
    } else {
      p = PutJsonEscape(p, c);
    }
  }
  *p++ = '"';
  return p;
}

// The JSON literal of zero-terminated ASCII text; null at the first byte
// above 0x7F, which needs the code page.
char* PutJsonAscii(char* p, const char* s) {
  *p++ = '"';
  for (;; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    const uint8_t kind = kJsonClasses[c];
    if (kind == kJsonPlain) {
      *p++ = static_cast<char>(c);
    } else if (kind == kJsonEscaped) {
      p = PutJsonEscape(p, c);
    } else if (kind == kJsonEnd) {
      break;
    } else {
      return nullptr;
    }
  }
  *p++ = '"';
  return p;
}

// The JSON literal of zero-terminated UTF-16 text, converted as it goes.
char* PutJsonUtf16(char* p, const char16_t* s) {
  *p++ = '"';
  for (;;) {
    const char16_t c = *s;
    if (c < 0x80) {
      const uint8_t kind = kJsonClasses[c];
      if (kind == kJsonPlain) {
        *p++ = static_cast<char>(c);
      } else if (kind == kJsonEscaped) {
        p = PutJsonEscape(p, static_cast<unsigned char>(c));
      } else {
        break;
      }
      ++s;
      continue;
    }
    size_t units = 1;
    const uint32_t code = vtext::DecodeUtf16(s, s[1] != 0 ? 2 : 1, &units);
    p += vtext::EncodeUtf8(code, p);
    s += units;
  }
  *p++ = '"';
  return p;
}

// A code-page value's JSON literal through the sink, after `prefix` (at
// most 16 bytes). Names are nearly always ASCII: written in one pass.
void SinkJsonNarrow(OutputSink& sink, const char* prefix, size_t prefix_size,
                    const VString& text) {
  char* p = sink.Room(prefix_size + JsonStringRoom(text.GetLength()));
  char* end = PutJsonAscii(Put(p, prefix, prefix_size), text);
  if (end != nullptr) {
    sink.Advance(end);
    return;
  }
  const std::string utf8 = NarrowToUtf8(text);
  p = sink.Room(prefix_size + JsonStringRoom(static_cast<int>(utf8.size())));
  p = Put(p, prefix, prefix_size);
  sink.Advance(PutJsonBytes(p, utf8.data(), utf8.size()));
}

template <size_t N>
void SinkJsonNarrow(OutputSink& sink, const char (&prefix)[N], const VString& text) {
  SinkJsonNarrow(sink, prefix, N - 1, text);
}

}  // namespace

void WriteJson(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  char* p = sink.Room(64);
  p = Put(p, "{\"complete\":");
  p = info.complete ? Put(p, "true") : Put(p, "false");
  p = Put(p, ",\"fileValue\":");
  p = PutInt(p, set.fileValue);
  p = Put(p, ",\"regions\":[");
  sink.Advance(p);
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    // Everything from the name to the respawn point in one piece.
    p = sink.Room(JsonStringRoom(r.name.GetLength()) + 8 * kIntRoom + kPointRoom + 256);
    if (i > 0) *p++ = ',';
    p = Put(p, "\n{\"name\":");
    p = PutJsonUtf16(p, r.name);
    p = Put(p, ",\"number\":");
    p = PutInt(p, r.number);
    p = Put(p, ",\"priority\":");
    p = PutInt(p, r.priority);
    p = Put(p, ",\"targetInstance\":");
    p = PutInt(p, r.targetInstance);
    p = Put(p, ",\"musicInterval\":");
    p = PutInt(p, r.musicInterval);
    p = Put(p, ",\"loopType\":");
    p = PutInt(p, r.loopType);
    p = Put(p, ",\"instance\":");
    p = PutInt(p, r.instance);
    p = Put(p, ",\"domain\":");
    p = PutInt(p, r.domain);
    p = Put(p, ",\"pkProtect\":");
    p = r.pkProtect ? Put(p, "true") : Put(p, "false");
    p = Put(p, ",\"respawn\":");
    p = PutJsonPoint(p, r.respawn);
    p = Put(p, ",\"points\":[");
    sink.Advance(p);
    // The points in pieces of up to 256.
    const int points = r.points.size();
    for (int j = 0; j < points;) {
      const int end = points - j > 256 ? j + 256 : points;
      p = sink.Room(static_cast<size_t>(end - j) * kPointRoom);
      for (; j < end; ++j) {
        if (j > 0) *p++ = ',';
        p = PutJsonPoint(p, r.points[j]);
      }
      sink.Advance(p);
    }
    p = sink.Room(16);
    sink.Advance(Put(p, "],\"marks\":["));
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      const Precinct::MARK& mark = *r.marks[j];
      p = sink.Room(JsonStringRoom(mark.name.GetLength()) + kPointRoom + 24);
      if (j > 0) *p++ = ',';
      p = Put(p, "{\"name\":");
      p = PutJsonUtf16(p, mark.name);
      p = Put(p, ",\"pos\":");
      p = PutJsonPoint(p, mark.pos);
      *p++ = '}';
      sink.Advance(p);
    }
    SinkJsonNarrow(sink, "],\"musicPath\":", r.musicPath);
    SinkJsonNarrow(sink, ",\"musicPath2\":", r.musicPath2);
    p = sink.Room(16);
    sink.Advance(Put(p, ",\"musicList\":["));
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      if (j == 0) {
        SinkJsonNarrow(sink, "", 0, *r.musicList[j]);
      } else {
        SinkJsonNarrow(sink, ",", *r.musicList[j]);
      }
    }
    p = sink.Room(4);
    sink.Advance(Put(p, "]}"));
  }
  p = sink.Room(4);
  sink.Advance(Put(p, "]}\n"));
}

namespace {

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Twice the signed area of the points' (x, z) polygon; positive when
// counter-clockwise with x to the right and z up.
double TwiceSignedArea(const vsdk::vector<Point3>& points) {
  const int n = points.size();
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Point3& a = points[i];
    const Point3& b = points[(i + 1) % n];
    sum += static_cast<double>(a.x) * b.z - static_cast<double>(b.x) * a.z;
  }
  return sum;
}

void AppendPosition(std::string& out, const Point3& p) {
  out += '[';
  AppendFloat(out, p.x);
  out += ',';
  AppendFloat(out, p.z);
  out += ']';
}

void AppendRegionGeometry(std::string& out, const Precinct& r) {
  const int n = r.points.size();
  bool finite = n > 0;
  for (int j = 0; j < n && finite; ++j) finite = Finite(r.points[j]);
  if (!finite) {
    out += "null";
    return;
  }
  if (n == 1) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, r.points[0]);
    out += '}';
    return;
  }
  if (n == 2) {
    out += "{\"type\":\"LineString\",\"coordinates\":[";
    AppendPosition(out, r.points[0]);
    out += ',';
    AppendPosition(out, r.points[1]);
    out += "]}";
    return;
  }
  // The exterior ring runs counter-clockwise; a clockwise one is walked
  // backwards from the same first point.
  const bool reverse = TwiceSignedArea(r.points) < 0;
  out += "{\"type\":\"Polygon\",\"coordinates\":[[";
  for (int j = 0; j < n; ++j) {
    const int k = reverse ? (n - j) % n : j;
    if (j > 0) out += ',';
    AppendPosition(out, r.points[k]);
  }
  const Point3& first = r.points[0];
  const Point3& last = r.points[reverse ? 1 : n - 1];
  if (first.x != last.x || first.z != last.z) {
    out += ',';
    AppendPosition(out, first);
  }
  out += "]]}";
}

void AppendPointFeature(std::string& out, const Point3& p, const char* kind, int region,
                        const Precinct& r, const char16_t* name) {
  out += ",\n{\"type\":\"Feature\",\"geometry\":";
  if (Finite(p)) {
    out += "{\"type\":\"Point\",\"coordinates\":";
    AppendPosition(out, p);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"properties\":{\"kind\":\"";
  out += kind;
  out += "\",\"region\":";
  AppendInt(out, region);
  out += ",\"regionName\":";
  AppendJsonUtf16(out, r.name);
  if (name != nullptr) {
    out += ",\"name\":";
    AppendJsonUtf16(out, name);
  }
  out += ",\"pos\":";
  AppendJsonPoint(out, p);
  out += "}}";
}

}  // namespace

void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  std::string& out = sink.text();
  out += "{\"type\":\"FeatureCollection\",\"complete\":";
  out += info.complete ? "true" : "false";
  out += ",\"fileValue\":";
  AppendInt(out, set.fileValue);
  out += ",\"features\":[";
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    if (i > 0) out += ',';
    out += "\n{\"type\":\"Feature\",\"geometry\":";
    AppendRegionGeometry(out, r);
    out += ",\"properties\":{\"kind\":\"region\",\"region\":";
    AppendInt(out, i);
    out += ',';
    // The boundary points as the file holds them (y included, file order).
    AppendRegionValues(out, r, sink);
    out += ",\"musicPath\":";
    AppendJsonNarrow(out, r.musicPath);
    out += ",\"musicPath2\":";
    AppendJsonNarrow(out, r.musicPath2);
    out += ",\"musicList\":[";
    for (int j = 0; j < r.musicList.GetSize(); ++j) {
      if (j > 0) out += ',';
      AppendJsonNarrow(out, *r.musicList[j]);
      if ((j & 1023) == 1023) sink.MaybeFlush();
    }
    out += "]}}";
    AppendPointFeature(out, r.respawn, "respawn", i, r, nullptr);
    for (int j = 0; j < r.marks.GetSize(); ++j) {
      AppendPointFeature(out, r.marks[j]->pos, "mark", i, r, r.marks[j]->name);
      if ((j & 1023) == 1023) sink.MaybeFlush();
    }
    sink.MaybeFlush();
  }
  out += "]}\n";
}

namespace {

// XML character data: markup characters escaped; characters XML 1.0 cannot
// hold become U+FFFD.
void AppendXmlText(std::string& out, const std::string& utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    char32_t c;
    if (!DecodeUtf8(&p, end, &c)) c = 0xFFFD;
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
}

struct Bounds {
  double min_x = INFINITY, max_x = -INFINITY, min_z = INFINITY, max_z = -INFINITY;
  void Add(const Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) return;
    if (p.x < min_x) min_x = p.x;
    if (p.x > max_x) max_x = p.x;
    if (p.z < min_z) min_z = p.z;
    if (p.z > max_z) max_z = p.z;
  }
  bool Empty() const { return !(min_x <= max_x); }
};

void AppendCoordinate(std::string& out, double v) {
  char buf[32];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 7);
  out.append(buf, r.ptr);
}

}  // namespace

void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  Bounds all;
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    for (int j = 0; j < r.points.size(); ++j) all.Add(r.points[j]);
  }
  if (all.Empty()) {
    all.min_x = all.min_z = 0;
    all.max_x = all.max_z = 1;
  }
  double width = all.max_x - all.min_x;
  double height = all.max_z - all.min_z;
  const double extent = std::fmax(std::fmax(width, height), 1e-6);
  if (width < extent * 1e-3) width = extent * 1e-3;
  if (height < extent * 1e-3) height = extent * 1e-3;
  const double margin = extent * 0.02;
  const double view_w = width + 2 * margin;
  const double view_h = height + 2 * margin;
  // Picture coordinates: x grows right, z grows up (SVG's y grows down).
  auto px = [&](double x) { return x - all.min_x + margin; };
  auto py = [&](double z) { return all.max_z - z + margin; };
  const double pixels = 1000;
  const double pixel_h = std::fmax(1.0, std::round(pixels * view_h / view_w));

  std::string& out = sink.text();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"";
  AppendCoordinate(out, pixel_h);
  out += "\" viewBox=\"0 0 ";
  AppendCoordinate(out, view_w);
  out += ' ';
  AppendCoordinate(out, view_h);
  out += "\">\n<title>";
  AppendXmlText(out, info.shown_name);
  out += "</title>\n";
  out += "<style>path{stroke:#333;stroke-width:1;vector-effect:non-scaling-stroke;stroke-linecap:round;"
         "fill-opacity:0.35}text{fill:#111;text-anchor:middle;dominant-baseline:middle}</style>\n";
  const double font = extent / 60;
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    Bounds box;
    std::string d;
    int drawn = 0;
    for (int j = 0; j < r.points.size(); ++j) {
      const Point3& p = r.points[j];
      if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
      box.Add(p);
      d += drawn == 0 ? 'M' : 'L';
      AppendCoordinate(d, px(p.x));
      d += ' ';
      AppendCoordinate(d, py(p.z));
      ++drawn;
    }
    const std::string name = Utf16ToUtf8(r.name);
    out += "<g id=\"region-";
    out += std::to_string(i);
    out += "\"><title>";
    AppendXmlText(out, name);
    out += "</title>";
    if (drawn > 0) {
      if (drawn == 1) {
        // A lone point is drawn as a short stroke so it stays visible.
        d += "h0";
      } else if (drawn >= 3) {
        d += 'Z';
      }
      char hue[64];
      std::snprintf(hue, sizeof(hue), "hsl(%d,65%%,55%%)", static_cast<int>((i * 137.508)) % 360);
      out += "<path d=\"";
      out += d;
      out += "\" fill=\"";
      out += drawn >= 3 ? hue : "none";
      out += "\"/><text x=\"";
      AppendCoordinate(out, px((box.min_x + box.max_x) / 2));
      out += "\" y=\"";
      AppendCoordinate(out, py((box.min_z + box.max_z) / 2));
      out += "\" font-size=\"";
      AppendCoordinate(out, font);
      out += "\">";
      AppendXmlText(out, name);
      out += "</text>";
    }
    out += "</g>\n";
    sink.MaybeFlush();
  }
  out += "</svg>\n";
}
