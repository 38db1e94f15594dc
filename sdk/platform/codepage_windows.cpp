// Code-page conversion on Windows with the system's tables
// (MultiByteToWideChar / WideCharToMultiByte): the system's side of the
// conversion whose result rules codepage.cpp holds, so both builds turn the
// same bytes into the same text:
//   - a byte sequence that forms no character becomes one U+FFFD per byte
//     skipped; a character the code page cannot hold becomes '?' (in UTF-8,
//     where only unpaired surrogates cannot be encoded, U+FFFD);
//   - code pages 0 and 3 (the ANSI code page) mean 936, whatever the system's is;
//   - in code page 936 the user-defined areas (the system maps them to the
//     private use area) are no characters, as in the iconv tables;
//   - no best-fit mapping: a character without its own form is '?', never a
//     look-alike.
// UTF-8 is converted here rather than by the system, whose replacement rules
// for broken sequences differ between versions.
#include <windows.h>

#include <climits>
#include <cstring>

#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"
#include "sdk/text/utf16.h"

namespace {

// The system code page behind one of ours, or 0 when it is not supported.
UINT SystemCodePage(uint32_t code_page) {
  switch (code_page) {
    case 0:
    case 3:
    case 936: return 936;
    case 874: case 932: case 949: case 950:
    case 20127: case 28591: case 54936: case 65001:
      return code_page;
    default:
      return code_page >= 1250 && code_page <= 1258 ? code_page : 0;
  }
}

// Longest byte sequence of one character.
int MaxCharBytes(UINT cp) {
  switch (cp) {
    case 932: case 936: case 949: case 950: return 2;
    case 54936: case 65001: return 4;
    default: return 1;
  }
}

using vtext::IsHighSurrogate;
using vtext::IsLowSurrogate;
bool IsPrivateUse(uint32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Output either into a caller's buffer (failing when it is full) or, in
// measuring mode (no buffer), only counted.
template <typename Unit>
class Output {
 public:
  Output(Unit* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  bool Put(const Unit* units, size_t n) {
    if (buffer_ != nullptr) {
      if (capacity_ - used_ < n) return false;
      std::memcpy(buffer_ + used_, units, n * sizeof(Unit));
    }
    used_ += n;
    return true;
  }
  bool Put(Unit unit) { return Put(&unit, 1); }
  size_t used() const { return used_; }

 private:
  Unit* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

// Appends code point c as UTF-16.
bool PutCodePoint(Output<char16_t>* out, uint32_t c) {
  char16_t units[2];
  return out->Put(units, static_cast<size_t>(vtext::EncodeUtf16(c, units)));
}

// Converts one character of the code page at p (n bytes left) with the
// system's table. False when the bytes there form no character.
bool DecodeWithSystem(UINT cp, const char* p, size_t n, char16_t* units, int* unit_count,
                      size_t* length) {
  const size_t longest = static_cast<size_t>(MaxCharBytes(cp));
  for (size_t k = 1; k <= longest && k <= n; ++k) {
    wchar_t w[4];
    const int r = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, p, static_cast<int>(k), w, 4);
    if (r == 1 && !IsHighSurrogate(w[0]) && !IsLowSurrogate(w[0])) {
      if (cp == 936 && IsPrivateUse(w[0])) return false;
      units[0] = static_cast<char16_t>(w[0]);
      *unit_count = 1;
      *length = k;
      return true;
    }
    if (r == 2 && IsHighSurrogate(w[0]) && IsLowSurrogate(w[1])) {
      units[0] = static_cast<char16_t>(w[0]);
      units[1] = static_cast<char16_t>(w[1]);
      *unit_count = 2;
      *length = k;
      return true;
    }
    if (r != 0) return false;
  }
  return false;
}

// Encodes one character (one unit, or a surrogate pair) with the system's
// table. False when the code page has no form of its own for it.
bool EncodeWithSystem(UINT cp, const char16_t* units, int count, char* bytes, int* length) {
  if (cp == 936 && count == 1 && IsPrivateUse(units[0])) return false;
  const wchar_t* w = reinterpret_cast<const wchar_t*>(units);
  int r;
  if (cp == 54936 || cp == 65001) {
    // These pages hold every character; the system takes no flags for them.
    r = WideCharToMultiByte(cp, 0, w, count, bytes, 8, nullptr, nullptr);
  } else {
    BOOL used_default = FALSE;
    r = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w, count, bytes, 8, nullptr,
                            &used_default);
    if (used_default) return false;
  }
  if (r <= 0) return false;
  *length = r;
  return true;
}

}  // namespace

namespace platform_internal {

bool CodePageSupported(uint32_t code_page) {
  const UINT cp = SystemCodePage(code_page);
  return cp != 0 && (cp == 65001 || IsValidCodePage(cp));
}

int64_t NarrowToWide(uint32_t code_page, const char* src, size_t in_bytes, char16_t* dst,
                     size_t capacity) {
  const UINT cp = SystemCodePage(code_page);
  Output<char16_t> out(dst, capacity);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  while (i < in_bytes) {
    // A run of bytes below 0x80 is the same text in every supported code page.
    size_t run = i;
    while (run < in_bytes && p[run] < 0x80) ++run;
    if (run > i) {
      char16_t chunk[256];
      while (i < run) {
        size_t n = run - i < 256 ? run - i : 256;
        for (size_t k = 0; k < n; ++k) chunk[k] = p[i + k];
        if (!out.Put(chunk, n)) return -1;
        i += n;
      }
      continue;
    }
    bool ok;
    size_t length = 1;
    if (cp == 65001) {
      uint32_t c = 0;
      ok = vtext::DecodeUtf8(p + i, in_bytes - i, &c, &length);
      if (ok && !PutCodePoint(&out, c)) return -1;
    } else {
      char16_t units[2];
      int count = 0;
      ok = DecodeWithSystem(cp, src + i, in_bytes - i, units, &count, &length);
      if (ok && !out.Put(units, static_cast<size_t>(count))) return -1;
    }
    if (!ok) {
      // One replacement per byte skipped, as the iconv conversion does.
      if (!out.Put(static_cast<char16_t>(0xFFFD))) return -1;
      length = 1;
    }
    i += length;
  }
  return static_cast<int64_t>(out.used());
}

int64_t WideToNarrow(uint32_t code_page, const char16_t* src, size_t in_units, char* dst,
                     size_t capacity) {
  const UINT cp = SystemCodePage(code_page);
  const bool utf8 = cp == 65001;
  Output<char> out(dst, capacity);
  size_t i = 0;
  while (i < in_units) {
    size_t run = i;
    while (run < in_units && src[run] < 0x80) ++run;
    if (run > i) {
      char chunk[256];
      while (i < run) {
        size_t n = run - i < 256 ? run - i : 256;
        for (size_t k = 0; k < n; ++k) chunk[k] = static_cast<char>(src[i + k]);
        if (!out.Put(chunk, n)) return -1;
        i += n;
      }
      continue;
    }
    int count = 1;
    if (IsHighSurrogate(src[i]) && i + 1 < in_units && IsLowSurrogate(src[i + 1])) count = 2;
    const bool lone = count == 1 && (IsHighSurrogate(src[i]) || IsLowSurrogate(src[i]));
    char bytes[8];
    int length = 0;
    bool ok = false;
    if (!lone) {
      if (utf8) {
        size_t units;
        length = vtext::EncodeUtf8(vtext::DecodeUtf16(src + i, in_units - i, &units), bytes);
        ok = true;
      } else {
        ok = EncodeWithSystem(cp, src + i, count, bytes, &length);
      }
    }
    if (ok) {
      if (!out.Put(bytes, static_cast<size_t>(length))) return -1;
    } else if (utf8) {
      if (!out.Put("\xEF\xBF\xBD", 3)) return -1;
    } else {
      if (!out.Put('?')) return -1;
    }
    i += static_cast<size_t>(count);
  }
  return static_cast<int64_t>(out.used());
}

}  // namespace platform_internal
