// UTF-8 <-> UTF-16 for the command-line tools, whose input and output text is
// UTF-8 while the region set holds UTF-16 and code-page text.
//
// Unpaired surrogates and malformed UTF-8 become U+FFFD. Header only: the
// tools are single files over the SDK.
#ifndef TOLLGROVE_TOOLS_UTF8_TEXT_H_
#define TOLLGROVE_TOOLS_UTF8_TEXT_H_

#include <filesystem>
#include <string>

#include "sdk/base/codepage.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
inline void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Appends the UTF-8 form of the zero-terminated UTF-16 text `s` (null: nothing).
inline void AppendUtf16AsUtf8(std::string& out, const char16_t* s) {
  if (s == nullptr) return;
  for (; *s != 0; ++s) {
    char32_t c = *s;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
}

// UTF-16 to UTF-8.
inline std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  AppendUtf16AsUtf8(out, s);
  return out;
}

// Decodes one UTF-8 sequence at `*p` (not past `end`), advancing *p; false for
// a malformed one (overlong, surrogate, beyond U+10FFFF, cut short), *p then
// one byte further.
inline bool DecodeUtf8(const unsigned char** p, const unsigned char* end, char32_t* out) {
  char32_t c = **p;
  int extra = 0;
  if (c < 0x80) {
    extra = 0;
  } else if ((c & 0xE0) == 0xC0) {
    c &= 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    c &= 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    c &= 0x07;
    extra = 3;
  } else {
    ++*p;
    return false;
  }
  const unsigned char* q = *p + 1;
  for (int i = 0; i < extra; ++i) {
    if (q == end || (*q & 0xC0) != 0x80) {
      ++*p;
      return false;
    }
    c = (c << 6) | (*q++ & 0x3F);
  }
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*p;
    return false;
  }
  *p = q;
  *out = c;
  return true;
}

// Appends the UTF-16 form of the code point `c`.
inline void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// Zero-terminated UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
inline std::u16string Utf8ToUtf16(const char* s) {
  std::u16string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* end = p + std::char_traits<char>::length(s);
  while (p < end) {
    char32_t c;
    AppendUtf16(out, DecodeUtf8(&p, end, &c) ? c : 0xFFFD);
  }
  return out;
}

// A UTF-8 command-line path as the SDK takes paths: in the process code page.
// False when the code page cannot hold it (the narrow form then has '?').
inline bool NarrowPath(const std::string& utf8, std::string* narrow) {
  const std::u16string wide = Utf8ToUtf16(utf8.c_str());
  VString n = ToNarrowString(wide.c_str());
  VWString back = ToWideString(static_cast<const char*>(n));
  const char16_t* b = back;
  *narrow = static_cast<const char*>(n);
  return std::u16string(b != nullptr ? b : u"") == wide;
}

// A UTF-8 path for the C++ library's file functions, and back.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#endif  // TOLLGROVE_TOOLS_UTF8_TEXT_H_
