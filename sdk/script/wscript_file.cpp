#include "sdk/script/wscript_file.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "sdk/text/c_number.h"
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

const float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

#if defined(__SSE2__)
// Digit weights for a short decimal that starts at unit 0 of a 16-unit
// window: for each token length (1 to 10 units) and place of its point (a
// unit index, or none), every unit's power of ten (the digits after it, the
// point not counted) split into 10^4 * high + low, so that both halves fit
// the 16-bit multiply-add. Units that are no digits of the token (the point,
// what follows the token) weigh nothing; the sign needs no weight of its own,
// as only digits reach the multiplication.
struct alignas(16) DigitWeights {  // its weights are read as aligned vectors
  int16_t low[16];
  int16_t high[16];
  int32_t units;     // the length less the point: the digits, and the sign when there is one
  int32_t fraction;  // digits after the point
};
constexpr int kNoPoint = 10;
constexpr int kLongestShortDecimal = 10;  // sign, 8 digits, point

struct DigitWeightTable {
  DigitWeights entries[(kLongestShortDecimal + 1) * (kNoPoint + 1)];

  static constexpr int Index(int length, int point) { return length * (kNoPoint + 1) + point; }

  constexpr DigitWeightTable() : entries{} {
    for (int length = 1; length <= kLongestShortDecimal; ++length) {
      for (int point = 0; point <= kNoPoint; ++point) {
        DigitWeights& weights = entries[Index(length, point)];
        if (point != kNoPoint && point >= length) continue;
        weights.units = point != kNoPoint ? length - 1 : length;
        weights.fraction = point != kNoPoint ? length - 1 - point : 0;
        for (int unit = 0; unit < length; ++unit) {
          if (unit == point) continue;
          int after = 0;
          for (int later = unit + 1; later < length; ++later) after += later != point ? 1 : 0;
          if (after > 7) continue;  // a ninth digit: the token is refused anyway
          int weight = 1;
          for (int k = 0; k < after; ++k) weight *= 10;
          weights.low[unit] = static_cast<int16_t>(weight % 10000);
          weights.high[unit] = static_cast<int16_t>(weight / 10000);
        }
      }
    }
  }
};
constexpr DigitWeightTable kDigitWeights;

// The commonest token of all, a plain token of an optional sign and 1 to 8
// digits with at most one point, converted without a branch on its digits
// (whose counts vary from token to token and so defeat prediction). p is the
// token's first unit, end the text end. When the next 16 units hold such a
// token and the separator after it, the token is copied into `token`,
// *value set and the token's length returned; else 0, and nothing is
// written: the usual rules then read the token.
inline __attribute__((always_inline)) int TakeShortDecimal(const char16_t* p, const char16_t* end,
                                                        char16_t* token, float* value) {
  if (end - p < 16) return 0;
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  // Each unit less '0': digits are 0-9, the point is 0xFFFE.
  const __m128i zero_digit = _mm_set1_epi16('0');
  const __m128i low_values = _mm_sub_epi16(low, zero_digit);
  const __m128i high_values = _mm_sub_epi16(high, zero_digit);
  auto digits_in = [](__m128i values) {
    return _mm_cmpeq_epi16(_mm_subs_epu16(values, _mm_set1_epi16(9)), _mm_setzero_si128());
  };
  auto points_in = [](__m128i values) {
    return _mm_cmpeq_epi16(values, _mm_set1_epi16(static_cast<short>('.' - '0')));
  };
  const __m128i low_digits = digits_in(low_values);
  const __m128i high_digits = digits_in(high_values);
  // One bit per unit, the first unit lowest.
  const unsigned digits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low_digits, high_digits)));
  const unsigned points = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(points_in(low_values), points_in(high_values))));
  const unsigned first = p[0];
  // Only '+' (0x2B) and '-' (0x2D) lie 0 or 2 above '+'; of the two, only
  // '-' has bit 2 set.
  const unsigned sign = ((first - '+') & ~2u) == 0 ? 1u : 0u;
  const unsigned negative = sign & (first >> 2);
  // The bit above the window stops the count when the window is all token.
  const unsigned others = ~(digits | points | sign) | 0x10000u;
  const int length = __builtin_ctz(others);
  if (length > kLongestShortDecimal || !Tokenizer::IsSeparator(p[length])) return 0;
  const unsigned body_points = points & ((1u << length) - 1);
  if ((body_points & (body_points - 1)) != 0) return 0;
  // No point in the body: the count stops at kNoPoint, past any length taken.
  const int point = __builtin_ctz(body_points | (1u << kNoPoint));
  const DigitWeights& shape = kDigitWeights.entries[DigitWeightTable::Index(length, point)];
  const int count = shape.units - static_cast<int>(sign);  // digits
  if (count <= 0 || count > 8) return 0;
  const int fraction = shape.fraction;
  // Digits only (the sign, the point and what follows the token drop out),
  // each times its power of ten: the two halves of the weights summed apart.
  const __m128i* weights = reinterpret_cast<const __m128i*>(&shape);
  const __m128i low_digit_values = _mm_and_si128(low_values, low_digits);
  const __m128i high_digit_values = _mm_and_si128(high_values, high_digits);
  const __m128i low_sums = _mm_add_epi32(_mm_madd_epi16(low_digit_values, weights[0]),
                                         _mm_madd_epi16(high_digit_values, weights[1]));
  const __m128i high_sums = _mm_add_epi32(_mm_madd_epi16(low_digit_values, weights[2]),
                                          _mm_madd_epi16(high_digit_values, weights[3]));
  // The high sums times 10^4 (all of them together are at most 9 * 1111, so
  // each fits the low 16 bits of its lane, whose high 16 bits are zero),
  // added to the low ones; then the four lanes into one.
  const __m128i lanes =
      _mm_add_epi32(low_sums, _mm_madd_epi16(high_sums, _mm_set1_epi32(10000)));
  const __m128i halves = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, 0x4E));
  const __m128i sums = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, 0xB1));
  const uint32_t mantissa = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
  // The quotient of digits over a power of ten never lies on a float
  // rounding boundary, and with at most 8 digits it lies at least 2^-51.6 of
  // itself away from one. A double within 2^-53 of it therefore rounds to
  // the correctly rounded float, as strtof gives: the division in double
  // always, and for at most 7 digits (2^-48 away) the product with a double
  // tenth, at a third of the division's wait.
  static const double kTenths[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
  static const double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const float magnitude =
      count <= 7 ? static_cast<float>(static_cast<double>(mantissa) * kTenths[fraction])
                 : static_cast<float>(static_cast<double>(mantissa) / kTens[fraction]);
  // The sign by its bit: signs come mixed in map data, and a branch on them
  // would be mispredicted half the time.
  *value = std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) ^ (negative << 31));
  // The token array as the usual copy leaves it.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(token), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(token + 8), high);
  token[length] = 0;
  return length;
}
#endif

// Past the gap before the next token when it is one of the two that rows of
// numbers are written with: one blank, or a line end (CR LF) that a
// cross-line read steps over and counts. Null for any other gap, nothing
// counted. What follows is left to the caller: the tokenizer's rules, taking
// over from there, read exactly what they would have read from `p`, since
// skipping separators is all they would have done first.
inline const char16_t* SkipCommonGap(const char16_t* p, const char16_t* end, bool crossLine,
                                     int32_t* line) {
  if (end - p < 2) return nullptr;
  if (p[0] == ' ') return p + 1;
  if (p[0] != '\r' || p[1] != '\n' || !crossLine) return nullptr;
  ++*line;
  return p + 2;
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
  const float value = static_cast<float>(mantissa) / kPow10[fraction];
  return negative ? -value : value;
}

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

bool VWScriptFile::AtTextEnd() const { return GetRemainingLength() == 0; }

void VWScriptFile::SetPosition(int position) {
  if (buffer_ == nullptr) return;
  const char16_t* end = UnitEnd();
  const char16_t* at = position <= 0              ? start_
                       : position >= end - start_ ? end
                                                  : start_ + position;
  pos_ = at < kept_ ? kept_ : at;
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

int VWScriptFile::ReadInt(bool crossLine) {
  // Counts and flags are mostly one or two digits: such a token is taken
  // and read on the spot.
  auto take = [this](const char16_t* p, const char16_t* end, int* value) {
    const auto digit = [](char16_t c) { return static_cast<unsigned>(c) - '0'; };
    if (end - p < 3 || digit(p[0]) > 9) return 0;
    int length = 1;
    int read = static_cast<int>(digit(p[0]));
    if (digit(p[1]) <= 9) {
      read = read * 10 + static_cast<int>(digit(p[1]));
      length = 2;
    }
    if (!Tokenizer::IsSeparator(p[length])) return 0;
    token[0] = p[0];
    token[1] = length == 2 ? p[1] : 0;
    token[2] = 0;
    *value = read;
    return length;
  };
  int value = 0;
  const char16_t* const end = UnitEnd();
  if (const char16_t* start = SkipCommonGap(pos_, end, crossLine, &line)) {
    const int length = take(start, end, &value);
    if (length > 0) {
      pos_ = start + length;
      return value;
    }
    pos_ = start;  // the gap is behind, its line end counted
  }
  bool taken = false;
  Tokenizer(&pos_, end, &line, token)
      .ReadToken(crossLine, [&take, &value, &taken](const char16_t* p, const char16_t* end) {
        const int length = take(p, end, &value);
        taken = length > 0;
        return length;
      });
  return taken ? value : vtext::ScanDecimalInt(token);
}

float VWScriptFile::ReadFloat(bool crossLine) {
#if defined(__SSE2__)
  float value = 0.0f;
  const char16_t* const end = UnitEnd();
  if (const char16_t* start = SkipCommonGap(pos_, end, crossLine, &line)) {
    const int length = TakeShortDecimal(start, end, token, &value);
    if (length > 0) {
      pos_ = start + length;
      return value;
    }
    pos_ = start;  // the gap is behind, its line end counted
  }
  bool taken = false;
  Tokenizer(&pos_, end, &line, token)
      .ReadToken(crossLine, [this, &value, &taken](const char16_t* p, const char16_t* end) {
        const int length = TakeShortDecimal(p, end, token, &value);
        taken = length > 0;
        return length;
      });
  return taken ? value : TokenToFloat(token);
#else
  ReadToken(crossLine);
  return TokenToFloat(token);
#endif
}
