/*
 * Formats a number into a narrow buffer and widens it character by character into a NumberText
 * returned by value.
 */
#include "app/number_text.h"

#include "sdk/text/c_number.h"

namespace {

template <typename T>
NumberText FormatC(const char* format, T value) {
  char narrow[sizeof(NumberText::text) / sizeof(char16_t)];
  int n = vtext::Format(narrow, sizeof(narrow), format, value);
  NumberText out;
  if (n < 0) n = 0;
  // A longer result is cut to 351 characters, leaving room for the closing zero.
  if (n >= static_cast<int>(sizeof(narrow))) n = static_cast<int>(sizeof(narrow)) - 1;
  for (int i = 0; i < n; ++i) out.text[i] = static_cast<unsigned char>(narrow[i]);
  out.text[n] = 0;
  return out;
}

}  // namespace

NumberText FormatInt(int value) { return FormatC("%d", value); }

NumberText FormatFloat(double value) { return FormatC("%f", value); }
