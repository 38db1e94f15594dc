#include "sdk/script/wscript_file.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "sdk/base/text/c_number.h"
#include "sdk/file/file_image.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"
#include "sdk/script/script_tokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The text is taken as it lies in memory: little-endian code units.
static_assert(std::endian::native == std::endian::little,
              "VWScriptFile reads UTF-16 LE text in place");

namespace {

using Tokenizer = script_internal::ScriptTokenizer<char16_t>;

static_assert(VWScriptFile::kMaxTokenLength == Tokenizer::kMaxTokenLength,
              "token array sized for the shared rules");
static_assert(sizeof(VWScriptFile::token) / sizeof(char16_t) == Tokenizer::kMaxTokenLength + 1,
              "token array sized for the shared rules");

const script_internal::ScriptLoadMessages kMessages = {
    "VWScriptFile::Open, Empty ini file",
    "VWScriptFile::Open, Not enough memory",
    "VWScriptFile::Open, Failed to read file content",
};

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

// TokenToFloat for every form: the prefix that forms a decimal number is
// copied out and converted in the C locale. s is past the leading blanks.
float TokenToFloatInFull(const char16_t* s) {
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
  if (*s == 'e' || *s == 'E') {
    const char16_t* e = s + 1;
    if (*e == '-' || *e == '+') ++e;
    if (is_digit(*e)) {
      text[n++] = 'e';
      if (s[1] == '-' || s[1] == '+') text[n++] = static_cast<char>(s[1]);
      while (is_digit(*e)) text[n++] = static_cast<char>(*e++);
    }
  }
  text[n] = '\0';
  return vtext::ScanFloat(text, nullptr);
}

// The "%f" scan: blanks, sign, digits, fraction, exponent; the prefix that
// forms a decimal number is converted in the C locale. 0 when there is none.
// Up to 7 digits without exponent, the usual form, are read in one pass: the
// digits and the power of ten are both exact floats, so one division gives
// the correctly rounded value, as strtof would.
float TokenToFloat(const char16_t* s) {
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  auto is_digit = [](char16_t c) { return c >= '0' && c <= '9'; };
  const char16_t* p = s;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t mantissa = 0;  // wraps past 9 digits; then unused
  int digits = 0;
  int fraction = 0;
  for (; is_digit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
  if (*p == '.') {
    for (++p; is_digit(*p); ++p, ++digits, ++fraction) {
      mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
    }
  }
  if (digits == 0) return 0.0f;
  const bool exponent =
      (*p == 'e' || *p == 'E') &&
      (is_digit(p[1]) || ((p[1] == '-' || p[1] == '+') && is_digit(p[2])));
  if (digits > 7 || exponent) return TokenToFloatInFull(s);
  static const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const float value = static_cast<float>(mantissa) / kPow10[fraction];
  return negative ? -value : value;
}

#if defined(__SSE2__)
// The usual number token, read without a branch that depends on its digits
// (random coordinates made the digit loops above mispredict on every token):
// an optional sign and then only digits, with at most one '.' among them for
// a float, the terminator within the first 16 units. The token's shape is
// classified on 16 units at once; its digits, moved together past the point,
// are combined eight at a time. Anything else (blanks, exponents, trailing
// text, more digits) returns false and takes the scan above.
struct ShortNumber {
  uint32_t mantissa;  // the digits as one decimal number
  int fraction;       // digits after the point
  bool negative;
};

// `s` holds the n units of a token (n < 16) and 16 readable units; the
// units past the token are masked off. The text is read where the token was
// found, not from the token array just written.
inline bool ReadShortNumber(const char16_t* s, int n, bool allow_point, int max_digits,
                            ShortNumber* out) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
  // Units above 0xFF become 0xFF or 0 here: neither a digit nor a point.
  const __m128i bytes = _mm_packus_epi16(low, high);
  const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const __m128i is_point = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
  const int sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  const unsigned range = ((1u << n) - 1) & ~((1u << sign) - 1);
  const unsigned digit_bits = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & range;
  const unsigned point_bits =
      allow_point ? static_cast<unsigned>(_mm_movemask_epi8(is_point)) & range : 0;
  // Digits and points fill the range and are disjoint, so the digits are
  // the range less the point (a count without a popcount instruction).
  const int digits = n - sign - (point_bits != 0 ? 1 : 0);
  if ((digit_bits | point_bits) != range || (point_bits & (point_bits - 1)) != 0 || digits <= 0 ||
      digits > max_digits || sign + digits > 8) {
    return false;
  }
  // Units 0-8 at most hold the number; the point, if any, is taken out.
  uint64_t lanes;
  std::memcpy(&lanes, &values, sizeof(lanes));
  const uint64_t ninth = static_cast<uint64_t>(static_cast<uint8_t>(_mm_extract_epi16(values, 4)));
  int fraction = 0;
  if (point_bits != 0) {
    const int point = __builtin_ctz(point_bits);
    fraction = n - 1 - point;
    if (point < 8) {
      const uint64_t below = (uint64_t{1} << (8 * point)) - 1;
      lanes = (lanes & below) | (((lanes >> 8) | (ninth << 56)) & ~below);
    }
  }
  // The digits are now lanes sign .. sign + digits - 1: keep them alone and
  // move the last one to lane 7, the place of the units.
  const int shift = 8 * (8 - sign - digits);
  const uint64_t kept = digits + sign == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * (sign + digits))) - 1;
  lanes = ((lanes & kept) >> (8 * sign)) << (8 * sign);
  lanes <<= shift;
  // Pairs, then fours, then the eight digits.
  lanes = lanes * 10 + (lanes >> 8);
  lanes = (((lanes & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
           (((lanes >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
          32;
  out->mantissa = static_cast<uint32_t>(lanes);
  out->fraction = fraction;
  out->negative = s[0] == '-';
  return true;
}
#endif

}  // namespace

VWScriptFile::VWScriptFile()
    : buffer_(nullptr), start_(nullptr), end_(nullptr), pos_(nullptr), line(0), kept_(nullptr) {
  token[0] = 0;
}

VWScriptFile::~VWScriptFile() { Close(); }

bool VWScriptFile::Open(VFile* file) {
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  switch (script_internal::LoadScriptText(file, kMessages, &buffer, &length)) {
    case script_internal::ScriptLoad::kEmpty: return true;
    case script_internal::ScriptLoad::kFailed: return false;
    case script_internal::ScriptLoad::kLoaded: break;
  }
  return Adopt(buffer, length);
}

bool VWScriptFile::Adopt(uint8_t* buffer, int32_t length) {
  if (length < 2 || buffer[0] != 0xFF || buffer[1] != 0xFE) {
    MemFree(buffer);
    script_internal::LogScriptError("VWScriptFile::Open, Couldn't handle non-unicode file !");
    return false;
  }
  // A text still held from an earlier Open would otherwise be lost.
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = buffer;
  end_ = buffer + length;
  start_ = reinterpret_cast<const char16_t*>(buffer + 2);
  pos_ = start_;
  kept_ = start_;
  line = 0;
  return true;
}

bool VWScriptFile::Open(const char* path) {
  // Loaded into MemAlloc memory, so that a disk load's block can become the
  // reader's text: one file-sized buffer instead of two, and no copy.
  VFileImage image;
  if (!image.Open("", path, VFO_READ | VFO_BINARY)) {
    image.Close();
    return false;
  }
  // Only a block read from its first byte is the whole text; anything else
  // (a package's shared block, a kind tag read past) takes the copying road.
  int32_t length = 0;
  uint8_t* taken = image.GetPos() == 0 ? image.TakeFileBuffer(&length) : nullptr;
  const bool result = taken != nullptr ? Adopt(taken, length) : Open(&image);
  image.Close();
  return result;
}

void VWScriptFile::Close() {
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = nullptr;
  start_ = nullptr;
  end_ = nullptr;
  pos_ = nullptr;
  kept_ = nullptr;
  line = 0;
}

void VWScriptFile::Rewind() {
  pos_ = kept_;
  line = 0;
}

void VWScriptFile::DiscardTextBehind() {
  // Whole aligned 2 MiB stretches only: huge pages stay whole, and the calls
  // are few however often this is asked.
  constexpr uintptr_t kStretch = uintptr_t{2} << 20;
  if (pos_ == nullptr) return;
  const uintptr_t kept = reinterpret_cast<uintptr_t>(kept_);
  const uintptr_t end = reinterpret_cast<uintptr_t>(pos_) & ~(kStretch - 1);
  const uintptr_t begin = (kept + kStretch - 1) & ~(kStretch - 1);
  if (end <= begin) return;
  PlatDiscardPages(reinterpret_cast<void*>(begin), end - begin);
  kept_ = reinterpret_cast<const char16_t*>(end);
}

const char16_t* VWScriptFile::UnitEnd() const {
  // Closed: no text, so every read fails at once.
  if (start_ == nullptr) return nullptr;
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
  return Tokenizer(&pos_, UnitEnd(), &line, token).ReadToken(crossLine);
}

bool VWScriptFile::PeekToken(bool crossLine) {
  return Tokenizer(&pos_, UnitEnd(), &line, token).PeekToken(crossLine);
}

bool VWScriptFile::SeekToken(const char16_t* text, bool /*flag*/) {
  return Tokenizer(&pos_, UnitEnd(), &line, token).SeekToken(text);
}

bool VWScriptFile::SkipToNextLine() {
  Tokenizer(&pos_, UnitEnd(), &line, token).SkipToNextLine();
  return true;
}

const char16_t* VWScriptFile::ReadNumberToken(bool crossLine, int* length) {
  Tokenizer tokenizer(&pos_, UnitEnd(), &line, token);
  const char16_t* start;
  if (!tokenizer.SkipToToken(crossLine, &start)) return nullptr;
#if defined(__SSE2__)
  // A plain token that ends within 16 units is copied in two stores; what
  // they put past its terminator is unused, as with the tokeniser's own
  // block copy. A quoted token, a longer one or one near the text end takes
  // the tokeniser's copy.
  if (UnitEnd() - start >= 16 && *start != '"' && *start != '(') {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 8));
    const __m128i blank = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    auto separators = [&](__m128i v) {
      return _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, blank), zero),
                          _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(',')),
                                       _mm_cmpeq_epi16(v, _mm_set1_epi16(';'))));
    };
    const unsigned ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(separators(low), separators(high))));
    if (ends != 0) {
      const int n = __builtin_ctz(ends);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(token), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(token + 8), high);
      token[n] = 0;
      pos_ = start + n;
      *length = n;
      return start;
    }
  }
#endif
  tokenizer.CopyTokenAt(start);
  return nullptr;
}

int VWScriptFile::ReadInt(bool crossLine) {
  int length;
  const char16_t* text = ReadNumberToken(crossLine, &length);
#if defined(__SSE2__)
  ShortNumber number;
  if (text != nullptr && ReadShortNumber(text, length, false, 8, &number)) {
    const int value = static_cast<int>(number.mantissa);
    return number.negative ? -value : value;
  }
#else
  (void)text;
#endif
  return TokenToInt(token);
}

float VWScriptFile::ReadFloat(bool crossLine) {
  int length;
  const char16_t* text = ReadNumberToken(crossLine, &length);
#if defined(__SSE2__)
  // The quotient of the digits by a power of ten, correctly rounded as the
  // full rules' float division gives it, by a multiplication in double: the
  // exact quotient of up to 7 digits lies at least 2^-48 (relative) from the
  // midpoint of two floats, the product errs by under 2^-52, so both round
  // to the same float.
  ShortNumber number;
  if (text != nullptr && ReadShortNumber(text, length, true, 7, &number)) {
    static const double kInversePow10[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
    const float value =
        static_cast<float>(static_cast<double>(number.mantissa) * kInversePow10[number.fraction]);
    return number.negative ? -value : value;
  }
#else
  (void)text;
#endif
  return TokenToFloat(token);
}
