/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: a decoder yields a code point
 * and how much input it used, and an encoder writes it in the other form. Malformed input does not
 * stop a conversion, since U+FFFD takes its place and the loop moves on. The fixed-buffer forms
 * check the room before each character, so none is written in part, and they fail when the text
 * and its NUL do not fit. The string forms grow instead.
 */
#include "sdk/text/utf16.h"

#include <cstring>

namespace vtext {

int EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

bool DecodeUtf8(const unsigned char* p, size_t n, uint32_t* cp, size_t* length) {
  const uint32_t b = p[0];
  size_t extra;
  uint32_t c;
  uint32_t min;
  if (b < 0x80) {
    *cp = b;
    *length = 1;
    return true;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // n counts the lead byte too, so extra must stay below it; the check has to come before the loop
  // reads p[1] and beyond.
  if (extra >= n) return false;
  for (size_t k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
    c = (c << 6) | (p[k] & 0x3F);
  }
  // Overlong forms pass the bit checks above and are caught only here: C0 AF gives 0x2F, below the
  // min of 0x80 for two bytes.
  if (c < min || c > 0x10FFFF || IsSurrogate(c)) return false;
  *cp = c;
  *length = extra + 1;
  return true;
}

uint32_t DecodeUtf16(const char16_t* s, size_t n, size_t* units) {
  const uint32_t c = s[0];
  if (IsHighSurrogate(c) && n > 1 && IsLowSurrogate(s[1])) {
    *units = 2;
    // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[1]) - 0xDC00);
  }
  *units = 1;
  return IsSurrogate(c) ? kReplacementCharacter : c;
}

int EncodeUtf16(uint32_t cp, char16_t* out) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(cp);
  return 1;
}

namespace {

size_t Length16(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

bool Utf16ToUtf8(const char16_t* src, char* dst, size_t capacity) {
  if (src == nullptr || capacity == 0) return false;
  const size_t count = Length16(src);
  size_t n = 0;
  for (size_t i = 0; i < count;) {
    size_t units;
    char bytes[4];
    const int k = EncodeUtf8(DecodeUtf16(src + i, count - i, &units), bytes);
    // The >= keeps a byte free for the NUL, so "abc" needs capacity 4. On failure dst holds the
    // characters before this one, with no NUL.
    if (n + static_cast<size_t>(k) >= capacity) return false;
    std::memcpy(dst + n, bytes, static_cast<size_t>(k));
    n += static_cast<size_t>(k);
    i += units;
  }
  dst[n] = '\0';
  return true;
}

std::string Utf16ToUtf8(const char16_t* src, size_t count) {
  std::string out;
  if (src == nullptr) return out;
  // Only a lower bound: one unit can take three bytes, and append then grows the string.
  out.reserve(count);
  for (size_t i = 0; i < count;) {
    size_t units;
    char bytes[4];
    const int k = EncodeUtf8(DecodeUtf16(src + i, count - i, &units), bytes);
    out.append(bytes, static_cast<size_t>(k));
    i += units;
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* src) {
  return src == nullptr ? std::string() : Utf16ToUtf8(src, Length16(src));
}

// Calls put(units, count) for each character of a UTF-8 text of count bytes;
// stops at the first put that returns false.
template <class Put>
bool ForEachUtf16(const char* src, size_t count, Put put) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  for (size_t i = 0; i < count;) {
    uint32_t cp;
    size_t length;
    if (!DecodeUtf8(p + i, count - i, &cp, &length)) {
      // Skipping just one byte lets the next be tried as a lead, so a valid character right after
      // a bad byte survives.
      cp = kReplacementCharacter;
      length = 1;
    }
    char16_t units[2];
    if (!put(units, static_cast<size_t>(EncodeUtf16(cp, units)))) return false;
    i += length;
  }
  return true;
}

int Utf8ToUtf16(const char* src, char16_t* out, size_t capacity) {
  if (src == nullptr || capacity == 0) return -1;
  size_t n = 0;
  const bool fits = ForEachUtf16(src, std::strlen(src), [&](const char16_t* units, size_t k) {
    if (n + k >= capacity) return false;
    for (size_t j = 0; j < k; ++j) out[n++] = units[j];
    return true;
  });
  if (!fits) return -1;
  out[n] = 0;
  return static_cast<int>(n);
}

std::u16string Utf8ToUtf16(const char* src) {
  std::u16string out;
  if (src == nullptr) return out;
  const size_t count = std::strlen(src);
  // Enough for any input, as no sequence gives more units than it has bytes: four bytes make two
  // units, a bad byte one.
  out.reserve(count);
  ForEachUtf16(src, count, [&](const char16_t* units, size_t k) {
    out.append(units, k);
    return true;
  });
  return out;
}

}  // namespace vtext
