/*
 * Converts text between the process code page and Unicode for the region formats; NarrowToUtf8
 * goes by way of UTF-16 except for plain ASCII, whose bytes are the same in UTF-8.
 */
#include "region/region_fields.h"

#include <cstring>

#include "sdk/base/codepage.h"
#include "sdk/base/utf8_text.h"

namespace {

bool IsAscii(const char* s) {
  for (; *s != '\0'; ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string NarrowToUtf8(const VString& text) {
  const char* s = static_cast<const char*>(text);
  if (IsAscii(s)) return std::string(s);
  VWString wide = ToWideString(s);
  return Utf16ToUtf8(wide);
}

bool ToCodePage(const std::u16string& text, VString* out) {
  return ToNarrowExact(text.c_str(), text.size(), out);
}
