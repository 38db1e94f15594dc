#include "app/number_text.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

// The C locale, made once; formatting switches this thread to it briefly.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

template <typename T>
NumberText FormatC(const char* format, T value) {
  char narrow[sizeof(NumberText::text) / sizeof(char16_t)];
  locale_t c = CLocale();
  locale_t previous = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  int n = std::snprintf(narrow, sizeof(narrow), format, value);
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  NumberText out;
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof(narrow))) n = static_cast<int>(sizeof(narrow)) - 1;
  for (int i = 0; i < n; ++i) out.text[i] = static_cast<unsigned char>(narrow[i]);
  out.text[n] = 0;
  return out;
}

}  // namespace

NumberText FormatInt(int value) { return FormatC("%d", value); }

NumberText FormatFloat(double value) { return FormatC("%f", value); }
