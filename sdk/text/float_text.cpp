#include "sdk/text/float_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vtext {

namespace {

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

}  // namespace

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
  return std::to_chars(p, p + kFloatTextRoom, f).ptr;
}

void AppendFloat(std::string& out, float f) {
  char buf[kFloatTextRoom];
  out.append(buf, PutFloat(buf, f));
}

}  // namespace vtext
