#include "region/json_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "region/parallel.h"
#include "sdk/base/utf8_text.h"
#include "sdk/text/float_text.h"
#include "sdk/text/json_text.h"
#include "sdk/text/utf16.h"

namespace {

// The writers put bytes straight into OutputSink::Room: each piece asks for
// room for its longest form, then writes without further checks.

// Room for the JSON literal of text of n units or bytes: each may become an
// escape; and the quotes.
inline size_t JsonStringRoom(size_t n) { return vtext::kJsonEscapeRoom * n + 2; }
// Room for a JSON point "[x,y,z]" and a comma before it.
constexpr size_t kPointRoom = 3 * vtext::kFloatTextRoom + 5;
// Room for a 32-bit integer.
constexpr size_t kIntRoom = 12;
// Room for a member's key: a comma before it, its quotes and the colon.
constexpr size_t KeyRoom(std::string_view key) { return key.size() + 4; }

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

// A float as JSON: a number, the strings "Infinity" and "-Infinity" (the
// form JSON mappings of other formats use; a strict reader refuses numbers
// beyond the double range) or null for NaN. kFloatTextRoom holds each.
static_assert(vtext::kFloatTextRoom >= sizeof("\"-Infinity\""), "room for an infinity");
char* PutJsonFloat(char* p, float value) {
  if (std::isinf(value)) return value < 0 ? Put(p, "\"-Infinity\"") : Put(p, "\"Infinity\"");
  return vtext::PutFloat(p, value);
}

char* PutJsonPoint(char* p, const Point3& point) {
  *p++ = '[';
  p = PutJsonFloat(p, point.x);
  *p++ = ',';
  p = PutJsonFloat(p, point.y);
  *p++ = ',';
  p = PutJsonFloat(p, point.z);
  *p++ = ']';
  return p;
}

// "key": with a comma before it unless it is the first member.
inline char* PutKey(char* p, std::string_view key, bool first) {
  if (!first) *p++ = ',';
  *p++ = '"';
  p = Put(p, key.data(), key.size());
  *p++ = '"';
  *p++ = ':';
  return p;
}

// What a byte, or a UTF-16 unit below 0x80, is inside a JSON string.
enum JsonClass : uint8_t { kJsonPlain, kJsonEscaped, kJsonEnd, kJsonNonAscii };

constexpr auto kJsonClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = c >= 0x80                                       ? kJsonNonAscii
                 : c == 0                                        ? kJsonEnd
                 : vtext::IsJsonPlain(static_cast<unsigned char>(c)) ? kJsonPlain
                                                                 : kJsonEscaped;
  }
  return classes;
}();

// The JSON literal of n bytes of UTF-8 text.
char* PutJsonBytes(char* p, const char* s, size_t n) {
  *p++ = '"';
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (vtext::IsJsonPlain(c)) {
      *p++ = static_cast<char>(c);
    } else {
      p = vtext::PutJsonEscape(p, c);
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
      p = vtext::PutJsonEscape(p, c);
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
        p = vtext::PutJsonEscape(p, static_cast<unsigned char>(c));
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

// The values that are written in one piece: their longest text, and the text.
inline size_t ValueRoom(int32_t) { return kIntRoom; }
inline char* PutValue(char* p, int32_t value) { return PutInt(p, value); }
inline size_t ValueRoom(bool) { return 5; }
inline char* PutValue(char* p, bool value) { return value ? Put(p, "true") : Put(p, "false"); }
inline size_t ValueRoom(const Point3&) { return kPointRoom; }
inline char* PutValue(char* p, const Point3& value) { return PutJsonPoint(p, value); }
inline size_t ValueRoom(const VWString& value) {
  return JsonStringRoom(static_cast<size_t>(value.GetLength()));
}
inline char* PutValue(char* p, const VWString& value) { return PutJsonUtf16(p, value); }

template <class T>
constexpr bool kOnePiece = std::is_same_v<T, int32_t> || std::is_same_v<T, bool> ||
                           std::is_same_v<T, Point3> || std::is_same_v<T, VWString>;

// The JSON literal of code-page text that is not all ASCII, converted to
// UTF-8, through the sink.
void SinkJsonConverted(OutputSink& sink, const VString& text) {
  const std::string utf8 = NarrowToUtf8(text);
  char* p = sink.Room(JsonStringRoom(utf8.size()));
  sink.Advance(PutJsonBytes(p, utf8.data(), utf8.size()));
}

// Writes records as JSON objects through the sink, their members in the
// order of their field list.
class JsonWriter {
 public:
  explicit JsonWriter(OutputSink& sink) : sink_(sink) {}

  // `lead` then the object of `record`. Its members go into one piece of
  // room, asked for again after each list's elements and after a code-page
  // text that is not ASCII.
  template <class Record, class Fields>
  void Object(std::string_view lead, const Record& record, const Fields& fields) {
    size_t room = lead.size() + 2;
    ForEachField(fields, [&](const auto& field) {
      room += KeyRoom(field.key) + PieceRoom(record.*field.member);
    });
    char* p = sink_.Room(room);
    p = Put(p, lead.data(), lead.size());
    *p++ = '{';
    bool first = true;
    ForEachField(fields, [&](const auto& field) {
      const auto& value = record.*field.member;
      p = PutKey(p, field.key, first);
      first = false;
      using T = std::decay_t<decltype(value)>;
      if constexpr (kOnePiece<T>) {
        p = PutValue(p, value);
      } else if constexpr (std::is_same_v<T, VString>) {
        // Names are nearly always ASCII: written in one pass.
        char* end = PutJsonAscii(p, value);
        if (end != nullptr) {
          p = end;
        } else {
          sink_.Advance(p);
          SinkJsonConverted(sink_, value);
          p = sink_.Room(room);
        }
      } else {
        *p++ = '[';
        sink_.Advance(p);
        Elements(value);
        p = sink_.Room(room);
        *p++ = ']';
      }
    });
    *p++ = '}';
    sink_.Advance(p);
  }

 private:
  // What a member's value takes of the object's piece: all of it, or the
  // brackets of a list, whose elements come in pieces of their own.
  template <class T>
  static size_t PieceRoom(const T& value) {
    if constexpr (kOnePiece<T>) {
      return ValueRoom(value);
    } else if constexpr (std::is_same_v<T, VString>) {
      return JsonStringRoom(static_cast<size_t>(value.GetLength()));
    } else {
      return 2;
    }
  }

  // The points in pieces of up to 256.
  void Elements(const vsdk::vector<Point3>& points) {
    const int n = points.size();
    for (int j = 0; j < n;) {
      const int end = n - j > 256 ? j + 256 : n;
      char* p = sink_.Room(static_cast<size_t>(end - j) * kPointRoom);
      for (; j < end; ++j) {
        if (j > 0) *p++ = ',';
        p = PutJsonPoint(p, points[j]);
      }
      sink_.Advance(p);
    }
  }

  void Elements(const VPtrArray<Precinct::MARK*>& marks) {
    for (int j = 0; j < marks.GetSize(); ++j) Object(j > 0 ? "," : "", *marks[j], kMarkFields);
  }

  void Elements(const VPtrArray<VString*>& list) {
    for (int j = 0; j < list.GetSize(); ++j) {
      const VString& text = *list[j];
      char* p = sink_.Room(1 + JsonStringRoom(static_cast<size_t>(text.GetLength())));
      if (j > 0) *p++ = ',';
      char* end = PutJsonAscii(p, text);
      if (end != nullptr) {
        sink_.Advance(end);
      } else {
        sink_.Advance(p);
        SinkJsonConverted(sink_, text);
      }
    }
  }

  OutputSink& sink_;
};

}  // namespace

void WriteJson(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  char* p = sink.Room(80);
  p = Put(p, "{\"complete\":");
  p = info.complete ? Put(p, "true") : Put(p, "false");
  if (info.version_known) {
    p = Put(p, ",\"version\":");
    p = PutInt(p, info.version);
  }
  p = Put(p, ",\"fileValue\":");
  p = PutInt(p, set.fileValue);
  p = Put(p, ",\"regions\":[");
  sink.Advance(p);
  JsonWriter writer(sink);
  for (int i = 0; i < set.regions.size(); ++i) {
    writer.Object(i > 0 ? ",\n" : "\n", *set.regions[i], kRegionFields);
  }
  p = sink.Room(4);
  sink.Advance(Put(p, "]}\n"));
}

namespace {

// Appends what put writes into at most `room` bytes.
template <class PutText>
void AppendPut(std::string& out, size_t room, PutText put) {
  const size_t at = out.size();
  out.resize(at + room);
  char* const start = out.data();
  out.resize(static_cast<size_t>(put(start + at) - start));
}

void AppendJsonNarrow(std::string& out, const VString& text) {
  const size_t room = JsonStringRoom(static_cast<size_t>(text.GetLength()));
  const size_t at = out.size();
  out.resize(at + room);
  char* end = PutJsonAscii(out.data() + at, text);
  if (end != nullptr) {
    out.resize(static_cast<size_t>(end - out.data()));
    return;
  }
  out.resize(at);
  const std::string utf8 = NarrowToUtf8(text);
  AppendPut(out, JsonStringRoom(utf8.size()),
            [&](char* p) { return PutJsonBytes(p, utf8.data(), utf8.size()); });
}

}  // namespace

void AppendJsonUtf16(std::string& out, const char16_t* text) {
  if (text == nullptr) text = u"";
  const size_t n = std::char_traits<char16_t>::length(text);
  AppendPut(out, JsonStringRoom(n), [&](char* p) { return PutJsonUtf16(p, text); });
}

void AppendJsonValue(OutputSink& sink, int32_t value) {
  AppendPut(sink.text(), kIntRoom, [&](char* p) { return PutInt(p, value); });
}

void AppendJsonValue(OutputSink& sink, bool value) { sink.text() += value ? "true" : "false"; }

void AppendJsonValue(OutputSink& sink, const Point3& value) {
  AppendPut(sink.text(), kPointRoom, [&](char* p) { return PutJsonPoint(p, value); });
}

void AppendJsonValue(OutputSink& sink, const VWString& value) { AppendJsonUtf16(sink.text(), value); }

void AppendJsonValue(OutputSink& sink, const VString& value) { AppendJsonNarrow(sink.text(), value); }

void AppendJsonValue(OutputSink& sink, const vsdk::vector<Point3>& points) {
  std::string& out = sink.text();
  out += '[';
  for (int j = 0; j < points.size(); ++j) {
    if (j > 0) out += ',';
    AppendJsonValue(sink, points[j]);
    if ((j & 1023) == 1023) sink.MaybeFlush();
  }
  out += ']';
}

void AppendJsonValue(OutputSink& sink, const VPtrArray<VString*>& list) {
  std::string& out = sink.text();
  out += '[';
  for (int j = 0; j < list.GetSize(); ++j) {
    if (j > 0) out += ',';
    AppendJsonNarrow(out, *list[j]);
    if ((j & 1023) == 1023) sink.MaybeFlush();
  }
  out += ']';
}

// Reading.

namespace {

class Reader {
 public:
  Reader(const char* data, size_t size)
      : start_(data), p_(data), end_(data + size) {
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  // A reader of the same text from `p` on: line and column still count
  // from `start`.
  Reader(const char* start, const char* p, const char* end) : start_(start), p_(p), end_(end) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const char* position() const { return p_; }
  void set_position(const char* p) { p_ = p; }
  const char* text_end() const { return end_; }
  const char* text_start() const { return start_; }

  // Records the first failure at the current position.
  bool Fail(const std::string& what) {
    if (!error_.empty()) return false;
    int line = 1;
    int column = 1;
    for (const char* q = start_; q < p_ && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
        ++column;
      }
    }
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    const std::string path = Path();
    if (!path.empty()) error_ += path + ": ";
    error_ += what;
    return false;
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool Peek(char c) {
    SkipSpace();
    return p_ < end_ && *p_ == c;
  }

  bool Expect(char c, const char* what) {
    SkipSpace();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return Fail(std::string("expected ") + what + Found());
  }

  bool AtEnd() {
    SkipSpace();
    return p_ == end_;
  }

  // ", found ..." naming what stands at the position.
  std::string Found() {
    if (p_ >= end_) return ", found the end of the text";
    const char c = *p_;
    if (c == '{') return ", found an object";
    if (c == '[') return ", found an array";
    if (c == '"') return ", found a string";
    if (c == '-' || (c >= '0' && c <= '9')) return ", found a number";
    if (c == 't' || c == 'f') return ", found true/false";
    if (c == 'n') return ", found null";
    return std::string(", found '") + (static_cast<unsigned char>(c) < 0x20 || (c & 0x80) ? '?' : c) +
           "'";
  }

  // A JSON string, decoded to UTF-16.
  bool String(std::u16string* out) {
    out->clear();
    if (!Expect('"', "a string")) return false;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(end_);
    for (;;) {
      if (q >= end) {
        p_ = reinterpret_cast<const char*>(q);
        return Fail("the string is not closed");
      }
      const unsigned char c = *q;
      if (c == '"') {
        p_ = reinterpret_cast<const char*>(q + 1);
        return true;
      }
      if (c < 0x20) {
        p_ = reinterpret_cast<const char*>(q);
        return Fail("a control character must be escaped in a string");
      }
      if (c == '\\') {
        p_ = reinterpret_cast<const char*>(q);
        if (q + 1 >= end) return Fail("the string is not closed");
        const unsigned char e = q[1];
        q += 2;
        switch (e) {
          case '"': *out += u'"'; break;
          case '\\': *out += u'\\'; break;
          case '/': *out += u'/'; break;
          case 'b': *out += u'\b'; break;
          case 'f': *out += u'\f'; break;
          case 'n': *out += u'\n'; break;
          case 'r': *out += u'\r'; break;
          case 't': *out += u'\t'; break;
          case 'u': {
            char16_t unit;
            if (!Hex4(q, end, &unit)) return Fail("\\u needs four hex digits");
            q += 4;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
              return Fail("\\u escape holds an unpaired surrogate");
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              char16_t low;
              if (q + 6 > end || q[0] != '\\' || q[1] != 'u' || !Hex4(q + 2, end, &low) ||
                  low < 0xDC00 || low > 0xDFFF) {
                return Fail("\\u escape holds an unpaired surrogate");
              }
              q += 6;
              *out += unit;
              *out += low;
            } else {
              *out += unit;
            }
            break;
          }
          default: return Fail("unknown escape in a string");
        }
        continue;
      }
      if (c < 0x80) {
        *out += static_cast<char16_t>(c);
        ++q;
        continue;
      }
      char32_t code;
      const unsigned char* at = q;
      if (!DecodeUtf8(&q, end, &code)) {
        p_ = reinterpret_cast<const char*>(at);
        return Fail("the text is not valid UTF-8");
      }
      AppendUtf16(*out, code);
    }
  }

  // The text of a JSON number at the position; false when there is none.
  bool NumberText(std::string_view* text, bool* integral) {
    SkipSpace();
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    const char* digits = q;
    while (q < end_ && *q >= '0' && *q <= '9') ++q;
    if (q == digits || (*digits == '0' && q - digits > 1)) {
      return Fail(q == digits ? "expected a number" + Found() : "a number may not start with 0");
    }
    *integral = true;
    if (q < end_ && *q == '.') {
      *integral = false;
      const char* f = ++q;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
      if (q == f) return Fail("a fraction needs digits after '.'");
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      *integral = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      const char* e = q;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
      if (q == e) return Fail("an exponent needs digits");
    }
    *text = std::string_view(p_, static_cast<size_t>(q - p_));
    return true;
  }

  bool Int32(int32_t* out) {
    std::string_view text;
    bool integral;
    if (!NumberText(&text, &integral)) return false;
    if (!integral) return Fail("expected a whole number");
    int64_t value = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || value < INT32_MIN || value > INT32_MAX) {
      return Fail("the number does not fit in 32 bits");
    }
    p_ += text.size();
    *out = static_cast<int32_t>(value);
    return true;
  }

  // A number, null for NaN, or "Infinity" or "-Infinity".
  bool Float(float* out) {
    SkipSpace();
    if (Literal("null")) {
      *out = std::numeric_limits<float>::quiet_NaN();
      return true;
    }
    if (p_ < end_ && *p_ == '"') {
      if (Literal("\"Infinity\"")) {
        *out = std::numeric_limits<float>::infinity();
        return true;
      }
      if (Literal("\"-Infinity\"")) {
        *out = -std::numeric_limits<float>::infinity();
        return true;
      }
      return Fail("expected a number, null, \"Infinity\" or \"-Infinity\", found a string");
    }
    std::string_view text;
    bool integral;
    if (!NumberText(&text, &integral)) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    float value = 0;
    std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the float range: the infinities (1e999) or zero.
      double wide = 0;
      r = std::from_chars(first, last, wide);
      if (r.ec == std::errc()) {
        value = static_cast<float>(wide);
      } else {
        const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != last && e + 1 != last && e[1] == '-';
        value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        if (*first == '-') value = -value;
      }
    } else if (r.ec != std::errc()) {
      return Fail("expected a number");
    }
    p_ += text.size();
    *out = value;
    return true;
  }

  bool Bool(bool* out) {
    SkipSpace();
    if (Literal("true")) {
      *out = true;
      return true;
    }
    if (Literal("false")) {
      *out = false;
      return true;
    }
    return Fail("expected true or false" + Found());
  }

  // Reads an array; `item` reads one element (with the path extended).
  template <class Item>
  bool Array(Item item) {
    if (!Expect('[', "an array")) return false;
    if (Peek(']')) {
      ++p_;
      return true;
    }
    path_.push_back(Segment{std::string_view(), 0});
    for (size_t index = 0;; ++index) {
      path_.back().index = index;
      if (!item()) return false;
      SkipSpace();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      path_.pop_back();
      return Expect(']', "',' or ']'");
    }
  }

  // Reads an object whose keys are `keys` (each exactly once, but those
  // whose bit is set in `optional` may be missing); `value` reads the value
  // of key number i.
  template <class Value>
  bool Object(const std::string_view* keys, int key_count, Value value, uint64_t optional = 0) {
    if (!Expect('{', "an object")) return false;
    uint64_t seen = 0;
    if (!Peek('}')) {
      for (;;) {
        std::string_view key;
        std::string decoded;
        bool ours = true;
        if (!Key(&key, &decoded, &ours)) return false;
        int index = -1;
        for (int i = 0; ours && i < key_count; ++i) {
          if (key == keys[i]) index = i;
        }
        if (index < 0) return Fail("unknown key \"" + Shown(std::string(key)) + "\"");
        if ((seen >> index) & 1) return Fail("key \"" + std::string(key) + "\" appears twice");
        seen |= uint64_t{1} << index;
        if (!Expect(':', "':'")) return false;
        path_.push_back(Segment{keys[index], 0});
        if (!value(index)) return false;
        path_.pop_back();
        SkipSpace();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          continue;
        }
        break;
      }
    }
    if (!Expect('}', "',' or '}'")) return false;
    for (int i = 0; i < key_count; ++i) {
      if (((seen >> i) & 1) == 0 && ((optional >> i) & 1) == 0) {
        return Fail("missing key \"" + std::string(keys[i]) + "\"");
      }
    }
    return true;
  }

  bool Point(Point3* out) {
    float* const values[] = {&out->x, &out->y, &out->z};
    if (!Expect('[', "an array of 3 numbers")) return false;
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && !Expect(',', "',' (a point has 3 numbers)")) return false;
      if (!Float(values[i])) return false;
    }
    return Expect(']', "']' (a point has 3 numbers)");
  }

 private:
  // One step of the key path: a key, or an index when the key is empty.
  struct Segment {
    std::string_view key;
    size_t index;
  };

  // The key path as messages show it: regions[2].marks[0].name.
  std::string Path() const {
    std::string path;
    for (const Segment& segment : path_) {
      if (segment.key.empty()) {
        path += "[" + std::to_string(segment.index) + "]";
      } else {
        if (!path.empty()) path += '.';
        path += segment.key;
      }
    }
    return path;
  }

  // An object's key. A key of plain ASCII without escapes (every key the
  // documents hold) is the text itself; any other is decoded into
  // *decoded, and *ours is false when it holds text beyond ASCII or a NUL,
  // which no key of ours holds.
  bool Key(std::string_view* key, std::string* decoded, bool* ours) {
    SkipSpace();
    if (p_ < end_ && *p_ == '"') {
      const char* q = p_ + 1;
      while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20 &&
             static_cast<unsigned char>(*q) < 0x80) {
        ++q;
      }
      if (q < end_ && *q == '"') {
        *key = std::string_view(p_ + 1, static_cast<size_t>(q - p_ - 1));
        p_ = q + 1;
        return true;
      }
    }
    std::u16string key16;
    if (!String(&key16)) return false;
    AppendUtf16AsUtf8(*decoded, key16.c_str());
    *ours = decoded->size() == key16.size() && decoded->find('\0') == std::string::npos;
    *key = *decoded;
    return true;
  }

  static bool Hex4(const unsigned char* q, const unsigned char* end, char16_t* out) {
    if (end - q < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = q[i];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return false;
      }
    }
    *out = static_cast<char16_t>(value);
    return true;
  }

  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }

  // A key as shown in a message: control characters and long keys cut.
  static std::string Shown(const std::string& key) {
    std::string out;
    for (unsigned char c : key) {
      if (out.size() >= 40) return out + "...";
      out += c < 0x20 ? '?' : static_cast<char>(c);
    }
    return out;
  }

  const char* start_;
  const char* p_;
  const char* end_;
  std::vector<Segment> path_;
  std::string error_;
};

// The keys of a field list, in its order.
template <class Fields>
constexpr auto KeysOf(const Fields& fields) {
  std::array<std::string_view, std::tuple_size_v<Fields>> keys{};
  size_t i = 0;
  ForEachField(fields, [&](const auto& field) { keys[i++] = field.key; });
  return keys;
}

constexpr std::string_view kSetKeys[] = {"complete", "version", "fileValue", "regions"};
constexpr uint64_t kSetOptional = 1u << 1;  // documents of older dumps lack "version"

static_assert(std::tuple_size_v<std::decay_t<decltype(kRegionFields)>> <= 64,
              "the reader marks the keys it has seen in 64 bits");

// Reads records through a Reader into the members their field lists name.
class RecordReader {
 public:
  RecordReader(Reader& in, SetInfo* info) : in_(in), info_(info) {}

  // Region number `index` of the set.
  bool Region(int index, Precinct* r) {
    region_ = index;
    return Object<kRegionFields>(r);
  }

 private:
  template <const auto& kFields, class Record>
  bool Object(Record* record) {
    static constexpr auto kKeys = KeysOf(kFields);
    return in_.Object(kKeys.data(), static_cast<int>(kKeys.size()), [&](int index) {
      bool read = false;
      int i = 0;
      ForEachField(kFields, [&](const auto& field) {
        if (i++ == index) read = Value(field.key, &(record->*field.member));
      });
      return read;
    });
  }

  bool OutOfMemory() { return in_.Fail("out of memory"); }

  bool Value(std::string_view, int32_t* out) { return in_.Int32(out); }
  bool Value(std::string_view, bool* out) { return in_.Bool(out); }
  bool Value(std::string_view, Point3* out) { return in_.Point(out); }

  bool Value(std::string_view, VWString* out) {
    if (!in_.String(&text_)) return false;
    *out = VWString(text_.data(), static_cast<int>(text_.size()));
    return !text_.empty() && out->IsEmpty() ? OutOfMemory() : true;
  }

  bool Value(std::string_view, vsdk::vector<Point3>* points) {
    return in_.Array([&] {
      Point3 p;
      if (!in_.Point(&p)) return false;
      const int before = points->size();
      points->push_back(p);
      return points->size() != before || OutOfMemory();
    });
  }

  bool Value(std::string_view, VPtrArray<Precinct::MARK*>* marks) {
    return in_.Array([&] {
      Precinct::MARK* mark = new (std::nothrow) Precinct::MARK();
      if (mark == nullptr) return OutOfMemory();
      if (marks->Add(mark) < 0) {
        delete mark;
        return OutOfMemory();
      }
      return Object<kMarkFields>(mark);
    });
  }

  bool Value(std::string_view key, VString* out) { return Narrow(key, 0, out); }

  bool Value(std::string_view key, VPtrArray<VString*>* list) {
    int item = 0;
    return in_.Array([&] {
      VString* text = new (std::nothrow) VString;
      if (text == nullptr) return OutOfMemory();
      if (list->Add(text) < 0) {
        delete text;
        return OutOfMemory();
      }
      return Narrow(key, item++, text);
    });
  }

  // A string as code-page text; one the code page cannot hold is noted.
  bool Narrow(std::string_view key, int item, VString* out) {
    if (!in_.String(&text_)) return false;
    if (!ToCodePage(text_, out)) {
      info_->unheld.push_back({region_, std::string(key), item, Utf16ToUtf8(text_.c_str())});
    }
    return true;
  }

  Reader& in_;
  SetInfo* info_;
  int region_ = 0;
  std::u16string text_;  // the string just read
};

}  // namespace

namespace {

// The regions array from the reader's position ('[' next) read in pieces on
// the machine's processors: the text is cut in front of regions that start
// a line, as the dump writes them, and each piece read as a run of regions
// whose end must meet the next piece. True with the regions appended and the
// reader after the ']'; false, with nothing appended, when the text is small
// or does not fall into such pieces, so that the caller reads it in order
// (and names a fault where it stands). Memory running short while the
// pieces are put together fails the reader.
bool ReadRegionsInPieces(Reader& in, Precinct* set, SetInfo* info) {
  in.SkipSpace();
  const char* open = in.position();
  const char* end = in.text_end();
  const size_t kMinPiece = size_t{1} << 20;
  if (open >= end || *open != '[' || static_cast<size_t>(end - open) < 4 * kMinPiece) return false;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::min(std::max(threads, 1), 8);
  if (threads < 2) return false;
  const size_t pieces = std::min<size_t>(static_cast<size_t>(threads) * 2,
                                         static_cast<size_t>(end - open) / kMinPiece);
  // Piece k runs from starts[k] to starts[k + 1]; each start but the first is
  // a '{' right after a line feed.
  std::vector<const char*> starts{open + 1};
  for (size_t k = 1; k < pieces; ++k) {
    const char* q = open + static_cast<size_t>(end - open) * k / pieces;
    if (q <= starts.back()) continue;
    for (;;) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
      if (q == nullptr || q + 1 >= end) break;
      if (q[1] == '{') break;
      ++q;
    }
    if (q == nullptr || q + 1 >= end) break;
    starts.push_back(q + 1);
  }
  if (starts.size() < 2) return false;
  struct Piece {
    std::vector<Precinct*> regions;
    SetInfo info;
    const char* close = nullptr;  // the last piece: the ']'
    bool ok = false;
  };
  std::vector<Piece> results(starts.size());
  auto read_piece = [&](size_t k) {
    Piece& piece = results[k];
    const bool last = k + 1 == starts.size();
    const char* stop = last ? end : starts[k + 1];
    Reader part(in.text_start(), starts[k], end);
    RecordReader records(part, &piece.info);
    if (k == 0 && part.Peek(']')) {
      piece.close = part.position();
      piece.ok = true;
      return;
    }
    for (;;) {
      Precinct* r = new (std::nothrow) Precinct;
      if (r == nullptr) return;
      piece.regions.push_back(r);
      if (!records.Region(static_cast<int>(piece.regions.size()) - 1, r)) return;
      part.SkipSpace();
      const char* at = part.position();
      if (at < end && *at == ',') {
        part.set_position(at + 1);
        part.SkipSpace();
        if (!last && part.position() == stop) {
          piece.ok = true;
          return;
        }
        if (part.position() >= stop) return;
        continue;
      }
      if (last && at < end && *at == ']') {
        piece.close = at;
        piece.ok = true;
      }
      return;
    }
  };
  ParallelFor(static_cast<int>(starts.size()), 1, threads, [&](int first, int last, int) {
    for (int k = first; k < last; ++k) read_piece(static_cast<size_t>(k));
  });
  bool ok = true;
  for (const Piece& piece : results) ok = ok && piece.ok;
  if (!ok) {
    for (Piece& piece : results) {
      for (Precinct* r : piece.regions) delete r;
    }
    return false;
  }
  bool held = true;
  for (Piece& piece : results) {
    const int base = set->regions.size();
    for (UnheldText u : piece.info.unheld) {
      u.region += base;
      info->unheld.push_back(std::move(u));
    }
    for (Precinct* r : piece.regions) {
      const int before = held ? set->regions.size() : 0;
      if (held) set->regions.push_back(r);
      if (!held || set->regions.size() == before) {
        held = false;  // the rest is freed
        delete r;
      }
    }
    piece.regions.clear();
  }
  in.set_position(results.back().close + 1);
  if (!held) in.Fail("out of memory");
  return true;
}

}  // namespace

bool ReadJson(const char* data, size_t size, Precinct* set, SetInfo* info, std::string* error) {
  Reader in(data, size);
  RecordReader records(in, info);
  info->version_known = false;
  const bool read = in.Object(kSetKeys, 4, [&](int key) {
    switch (key) {
      case 0: return in.Bool(&info->complete);
      case 1:
        info->version_known = true;
        return in.Int32(&info->version);
      case 2: return in.Int32(&set->fileValue);
      default:
        if (ReadRegionsInPieces(in, set, info)) return !in.failed();
        return in.Array([&] {
          Precinct* r = new (std::nothrow) Precinct;
          if (r == nullptr) return in.Fail("out of memory");
          const int index = set->regions.size();
          set->regions.push_back(r);
          if (set->regions.size() == index) {
            delete r;
            return in.Fail("out of memory");
          }
          return records.Region(index, r);
        });
    }
  }, kSetOptional);
  if (read && !in.AtEnd()) in.Fail("text after the end of the document");
  if (in.failed()) {
    *error = in.error();
    return false;
  }
  return true;
}
