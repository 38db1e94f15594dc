#include "sdk/script/wscript_file.h"

#include <bit>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/file/file_image.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"

// The text is taken as it lies in memory: little-endian code units.
static_assert(std::endian::native == std::endian::little,
              "VWScriptFile reads UTF-16 LE text in place");

namespace {

const uint32_t kScriptOpenFlags = VFO_READ | VFO_BINARY | VFO_TEMPMEMORY;  // 0x51

// Separators: every unit up to U+0020, ',' and ';'.
constexpr uint64_t kSeparatorMask = 0x1FFFFFFFFull | (1ull << ',') | (1ull << ';');
inline bool IsSeparator(char16_t c) { return c < 64 && ((kSeparatorMask >> c) & 1) != 0; }

inline char16_t FoldAsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

void LogError(const char* message) {
  if (VLog* log = GetFileErrorLog()) LogPrintf(log, "%s", message);
}

// Decimal integer the way atoi reads it; saturates beyond 32 bits.
int TokenToInt(const char16_t* s) {
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') {
    negative = *s == '-';
    ++s;
  }
  int64_t value = 0;
  while (*s >= '0' && *s <= '9') {
    if (value <= INT64_C(0x100000000)) value = value * 10 + (*s - '0');
    ++s;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The "%f" scan: blanks, sign, digits, fraction, exponent; the prefix that
// forms a decimal number is converted in the C locale. 0 when there is none.
float TokenToFloat(const char16_t* s) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  char text[VWScriptFile::kMaxTokenLength + 1];
  int n = 0;
  auto is_digit = [](char16_t c) { return c >= '0' && c <= '9'; };
  if (*s == '-' || *s == '+') text[n++] = static_cast<char>(*s++);
  int digits = 0;
  while (is_digit(*s)) {
    text[n++] = static_cast<char>(*s++);
    ++digits;
  }
  if (*s == '.') {
    text[n++] = '.';
    ++s;
    while (is_digit(*s)) {
      text[n++] = static_cast<char>(*s++);
      ++digits;
    }
  }
  if (digits == 0) return 0.0f;
  bool exponent = false;
  if (*s == 'e' || *s == 'E') {
    const char16_t* e = s + 1;
    if (*e == '-' || *e == '+') ++e;
    if (is_digit(*e)) {
      exponent = true;
      text[n++] = 'e';
      if (s[1] == '-' || s[1] == '+') text[n++] = static_cast<char>(s[1]);
      while (is_digit(*e)) text[n++] = static_cast<char>(*e++);
    }
  }
  text[n] = '\0';
  // Up to 7 digits and no exponent: the digits and the power of ten are both
  // exact floats, so one division gives the correctly rounded value, as
  // strtof would.
  if (digits <= 7 && !exponent) {
    static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    uint32_t mantissa = 0;
    int fraction = -1;
    bool negative = false;
    for (int i = 0; i < n; ++i) {
      const char c = text[i];
      if (c == '-') {
        negative = true;
      } else if (c == '.') {
        fraction = 0;
      } else if (c != '+') {
        mantissa = mantissa * 10 + static_cast<uint32_t>(c - '0');
        if (fraction >= 0) ++fraction;
      }
    }
    const float value = static_cast<float>(mantissa) / kPow10[fraction > 0 ? fraction : 0];
    return negative ? -value : value;
  }
  if (c_locale == static_cast<locale_t>(0)) return std::strtof(text, nullptr);
  return strtof_l(text, nullptr, c_locale);
}

}  // namespace

VWScriptFile::VWScriptFile()
    : buffer_(nullptr), start_(nullptr), end_(nullptr), pos_(nullptr), line(0) {
  token[0] = 0;
}

VWScriptFile::~VWScriptFile() { Close(); }

bool VWScriptFile::Open(VFile* file) {
  int32_t length = file->GetFileLength();
  if (length == 0) {
    LogError("VWScriptFile::Open, Empty ini file");
    return true;
  }
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (buffer == nullptr) {
    LogError("VWScriptFile::Open, Not enough memory");
    return false;
  }
  int32_t read = 0;
  if (length < 0 || !file->Read(buffer, length, &read) || read < length) {
    MemFree(buffer);
    LogError("VWScriptFile::Open, Failed to read file content");
    return false;
  }
  if (length < 2 || buffer[0] != 0xFF || buffer[1] != 0xFE) {
    MemFree(buffer);
    LogError("VWScriptFile::Open, Couldn't handle non-unicode file !");
    return false;
  }
  // A text still held from an earlier Open would otherwise be lost.
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = buffer;
  end_ = buffer + length;
  start_ = reinterpret_cast<const char16_t*>(buffer + 2);
  pos_ = start_;
  line = 0;
  return true;
}

bool VWScriptFile::Open(const char* path) {
  VFileImage image;
  bool result = false;
  if (image.Open("", path, kScriptOpenFlags)) result = Open(&image);
  image.Close();
  return result;
}

void VWScriptFile::Close() {
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = nullptr;
  start_ = nullptr;
  end_ = nullptr;
  pos_ = nullptr;
  line = 0;
}

void VWScriptFile::Rewind() {
  pos_ = start_;
  line = 0;
}

const char16_t* VWScriptFile::UnitEnd() const {
  // An odd trailing byte is never read.
  return start_ + (end_ - reinterpret_cast<const uint8_t*>(start_)) / 2;
}

int VWScriptFile::GetPosition() const {
  return buffer_ == nullptr ? 0 : static_cast<int>(pos_ - start_);
}

int VWScriptFile::GetRemainingLength() const {
  if (buffer_ == nullptr) return 0;
  const char16_t* end = UnitEnd();
  return pos_ < end ? static_cast<int>(end - pos_) : 0;
}

bool VWScriptFile::ReadToken(bool crossLine) {
  if (buffer_ == nullptr) return false;
  const char16_t* const end = UnitEnd();
  const char16_t* p = pos_;
  for (;;) {
    if (p >= end) {
      pos_ = p;
      return false;
    }
    while (IsSeparator(*p)) {
      if (*p == u'\n') {
        if (!crossLine) {
          pos_ = p;
          return false;
        }
        ++line;
      }
      if (++p == end) break;
    }
    if (p >= end) {
      pos_ = p;
      return false;
    }
    if (*p != u'/' || p + 1 >= end) break;
    if (p[1] == u'/') {
      p += 2;
      while (p < end && *p != u'\n') ++p;
      if (p >= end || !crossLine) {
        pos_ = p;
        return false;
      }
      ++p;
      ++line;
      continue;
    }
    if (p[1] != u'*') break;
    p += 2;
    bool crossed = false;
    bool closed = false;
    while (p < end) {
      if (*p == u'\n') {
        ++line;
        if (!crossLine) crossed = true;
      } else if (*p == u'*' && p + 1 < end && p[1] == u'/') {
        p += 2;
        closed = true;
        break;
      }
      ++p;
    }
    if (!closed) {
      pos_ = end;
      return false;
    }
    if (crossed) {
      pos_ = p;
      return false;
    }
  }

  // At most kMaxTokenLength units are copied; reaching that bound with
  // another character to copy fails the read on that character.
  const char16_t first = *p;
  const bool quoted = first == u'"' || first == u'(';
  if (quoted) ++p;
  const char16_t* const limit = end - p > kMaxTokenLength ? p + kMaxTokenLength : end;
  char16_t* out = token;
  if (quoted) {
    const char16_t closer = first == u'"' ? u'"' : u')';
    while (p < limit && *p != closer) *out++ = *p++;
    if (p < end && *p != closer) {
      *out = 0;
      pos_ = p;
      return false;
    }
    if (p < end) ++p;
  } else {
#if defined(__SSE2__)
    // Eight units at a time while a whole block fits below the limit (so
    // `token` has room for it): copy the block, stop at its first separator.
    const __m128i blank = _mm_set1_epi16(0x20);
    const __m128i comma = _mm_set1_epi16(',');
    const __m128i semicolon = _mm_set1_epi16(';');
    const __m128i zero = _mm_setzero_si128();
    while (limit - p >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i sep = _mm_or_si128(
          _mm_cmpeq_epi16(_mm_subs_epu16(v, blank), zero),
          _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, semicolon)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      const int mask = _mm_movemask_epi8(sep);
      if (mask != 0) {
        const int k = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        p += k;
        out += k;
        break;
      }
      p += 8;
      out += 8;
    }
#endif
    while (p < limit && !IsSeparator(*p)) *out++ = *p++;
    if (p < end && !IsSeparator(*p)) {
      *out = 0;
      pos_ = p;
      return false;
    }
  }
  *out = 0;
  pos_ = p;
  return true;
}

bool VWScriptFile::PeekToken(bool crossLine) {
  const char16_t* saved_pos = pos_;
  int32_t saved_line = line;
  bool result = ReadToken(crossLine);
  pos_ = saved_pos;
  line = saved_line;
  return result;
}

bool VWScriptFile::SeekToken(const char16_t* text, bool /*flag*/) {
  for (;;) {
    if (!ReadToken(true)) return false;
    const char16_t* a = token;
    const char16_t* b = text;
    while (*a != 0 && FoldAsciiUpper(*a) == FoldAsciiUpper(*b)) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) return true;
  }
}

bool VWScriptFile::SkipToNextLine() {
  if (buffer_ != nullptr) {
    const char16_t* const end = UnitEnd();
    const char16_t* p = pos_;
    while (p < end && *p != u'\n') ++p;
    if (p < end) ++p;
    pos_ = p;
  }
  ++line;
  return true;
}

int VWScriptFile::ReadInt(bool crossLine) {
  ReadToken(crossLine);
  return TokenToInt(token);
}

float VWScriptFile::ReadFloat(bool crossLine) {
  ReadToken(crossLine);
  return TokenToFloat(token);
}
