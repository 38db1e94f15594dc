// Numbers formatted and scanned as in the C locale whatever the process
// locale says (Qt sets the C library's locale from the environment, and "%f"
// must still print "100.000000", never "100,000000"). The C locale is made
// once and never freed: formatting may run during static destruction.
#ifndef TOLLGROVE_SDK_TEXT_C_NUMBER_H_
#define TOLLGROVE_SDK_TEXT_C_NUMBER_H_

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vtext {

// Switches the calling thread to the C locale for its lifetime and back.
// Nests. Not copyable.
class ScopedCLocale {
 public:
  ScopedCLocale();
  ~ScopedCLocale();
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  void* saved_;
};

// The decimal integer at the front of text, read as atoi reads it: blanks
// (space, \t to \r) skipped, one sign, then digits up to the first other
// unit; no digits give 0, a value beyond int saturates to INT_MAX / INT_MIN,
// null gives 0. For narrow and UTF-16 text (only ASCII digits count). In the
// header, as the script readers take it once per number token.
template <typename Char>
inline int ScanDecimalInt(const Char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= 9 && *text <= 13)) ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') {
    negative = *text == '-';
    ++text;
  }
  // Once past 2^31 the value only grows, and saturates whatever follows: the
  // sum stops there, far from overflowing.
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value <= static_cast<int64_t>(INT_MAX) + 1) value = value * 10 + (*text - '0');
    ++text;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// strtod / strtof in the C locale.
double ScanDouble(const char* text, char** end);
float ScanFloat(const char* text, char** end);

// vsnprintf / snprintf in the C locale, with the C99 forms ("%zu", "%lld",
// two-digit exponents) and the full length as result on every system.
int FormatV(char* buffer, size_t capacity, const char* format, va_list args);
int Format(char* buffer, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vtext

#endif  // TOLLGROVE_SDK_TEXT_C_NUMBER_H_
