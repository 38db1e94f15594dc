/*
 * Runs the C library's number conversions under one shared C locale. Scanning hands that locale to
 * the call itself, while formatting switches the calling thread for the length of the call.
 */
#include "sdk/text/c_number.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace vtext {

namespace {

locale_t CLocale() {
  // Made on first use and kept, even when newlocale fails; callers test for zero and then work in
  // the current locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

}  // namespace

ScopedCLocale::ScopedCLocale() : saved_(nullptr) {
  locale_t c = CLocale();
  if (c != static_cast<locale_t>(0)) saved_ = uselocale(c);
}

ScopedCLocale::~ScopedCLocale() {
  // Null means no switch took place. Otherwise this is the locale the thread had before, so nested
  // scopes must end in reverse order.
  if (saved_ != nullptr) uselocale(static_cast<locale_t>(saved_));
}

double ScanDouble(const char* text, char** end) {
  locale_t c = CLocale();
  if (c == static_cast<locale_t>(0)) return std::strtod(text, end);
  return strtod_l(text, end, c);
}

float ScanFloat(const char* text, char** end) {
  locale_t c = CLocale();
  if (c == static_cast<locale_t>(0)) return std::strtof(text, end);
  return strtof_l(text, end, c);
}

int FormatV(char* buffer, size_t capacity, const char* format, va_list args) {
  ScopedCLocale c_locale;
#ifdef _WIN32
  // The runtime library's own vsnprintf is not C99 ("%zu", three-digit
  // exponents, -1 on truncation); mingw-w64's is.
  return __mingw_vsnprintf(buffer, capacity, format, args);
#else
  return std::vsnprintf(buffer, capacity, format, args);
#endif
}

int Format(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace vtext
