// Numbers formatted and scanned as in the C locale whatever the process
// locale says (Qt sets the C library's locale from the environment, and "%f"
// must still print "100.000000", never "100,000000"). The C locale is made
// once and never freed: formatting may run during static destruction.
#ifndef TOLLGROVE_SDK_TEXT_C_NUMBER_H_
#define TOLLGROVE_SDK_TEXT_C_NUMBER_H_

#include <cstdarg>
#include <cstddef>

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
