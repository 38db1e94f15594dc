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
  *out = ToNarrowString(text.c_str());
  VWString back = ToWideString(static_cast<const char*>(*out));
  const char16_t* b = back;
  const size_t n = b != nullptr ? std::char_traits<char16_t>::length(b) : 0;
  return n == text.size() && std::char_traits<char16_t>::compare(b, text.data(), n) == 0;
}
