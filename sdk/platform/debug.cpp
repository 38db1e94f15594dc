// The portable part of debug output: C-locale formatting.
#include "sdk/text/c_number.h"
#include "sdk/platform/platform.h"

int PlatFormatTextV(char* buffer, size_t capacity, const char* format, va_list args) {
  return vtext::FormatV(buffer, capacity, format, args);
}
