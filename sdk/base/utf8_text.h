// UTF-8 <-> UTF-16 for the command-line tools, whose input and output text is
// UTF-8 while the region set holds UTF-16 and code-page text.
//
// Unpaired surrogates and malformed UTF-8 become U+FFFD. Thin forms over the
// SDK's text library, shaped for the tools' string building.
#ifndef TOLLGROVE_SDK_BASE_UTF8_TEXT_H_
#define TOLLGROVE_SDK_BASE_UTF8_TEXT_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/base/codepage.h"
#include "sdk/text/utf16.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
inline void AppendCodePoint(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, vtext::EncodeUtf8(c, bytes));
}

// Appends the UTF-8 form of the zero-terminated UTF-16 text `s` (null: nothing).
inline void AppendUtf16AsUtf8(std::string& out, const char16_t* s) {
  if (s == nullptr) return;
  for (; *s != 0; ++s) {
    if (*s < 0x80) {  // most names are ASCII: no decoding
      out += static_cast<char>(*s);
      continue;
    }
    size_t units = 1;
    char bytes[4];
    const uint32_t c = vtext::DecodeUtf16(s, s[1] != 0 ? 2 : 1, &units);
    out.append(bytes, vtext::EncodeUtf8(c, bytes));
    s += units - 1;
  }
}

// UTF-16 to UTF-8.
inline std::string Utf16ToUtf8(const char16_t* s) { return vtext::Utf16ToUtf8(s); }

// Decodes one UTF-8 sequence at `*p` (not past `end`), advancing *p; false for
// a malformed one, *p then one byte further.
inline bool DecodeUtf8(const unsigned char** p, const unsigned char* end, char32_t* out) {
  uint32_t cp = 0;
  size_t length = 0;
  if (!vtext::DecodeUtf8(*p, static_cast<size_t>(end - *p), &cp, &length)) {
    ++*p;
    return false;
  }
  *p += length;
  *out = cp;
  return true;
}

// Appends the UTF-16 form of the code point `c`.
inline void AppendUtf16(std::u16string& out, char32_t c) {
  char16_t units[2];
  out.append(units, vtext::EncodeUtf16(c, units));
}

// Zero-terminated UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
inline std::u16string Utf8ToUtf16(const char* s) { return vtext::Utf8ToUtf16(s); }

// A UTF-8 command-line path as the SDK takes paths: in the process code page.
// False when the code page cannot hold it (the narrow form then has '?').
inline bool NarrowPath(const std::string& utf8, std::string* narrow) {
  const std::u16string wide = Utf8ToUtf16(utf8.c_str());
  VString n;
  const bool held = ToNarrowExact(wide.c_str(), wide.size(), &n);
  *narrow = static_cast<const char*>(n);
  return held;
}

// A UTF-8 path for the C++ library's file functions, and back.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#endif  // TOLLGROVE_SDK_BASE_UTF8_TEXT_H_
