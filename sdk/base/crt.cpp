// The runtime functions of crt.h.
#include "sdk/base/crt.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "sdk/base/codepage.h"
#include "sdk/base/crt_format.h"
#include "sdk/text/c_number.h"

namespace vcrt {

namespace {

// Values outside 'A' to 'Z' pass through unchanged, so a terminator stays 0 and bytes from 0x80 up
// keep their value. 'A' (65) becomes 65 + 32 = 97.
inline int FoldLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int FoldUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

}  // namespace

// Reading through unsigned char makes bytes from 0x80 up sort after ASCII. Folding to lower case
// also fixes where '_' (0x5F) sorts: before every letter, since 'A' counts as 0x61.
int _stricmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int x = FoldLower(*p);
    const int y = FoldLower(*q);
    // A shorter string leaves here as a mismatch against 0. The x == 0 test matters only when both
    // end together, and it keeps the loop from running past the terminators.
    if (x != y || x == 0) return x - y;
  }
}

int _strnicmp(const char* a, const char* b, size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    const int x = FoldLower(p[i]);
    const int y = FoldLower(q[i]);
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

bool _ismbblead(unsigned int c) {
  // A plain char may arrive sign-extended; the mask turns 0xFFFFFF81 back into 0x81 before the
  // range tests.
  c &= 0xFF;
  switch (GetCodePage()) {
    case 932:
      // The gap from 0xA0 to 0xDF holds single-byte characters in code page 932, so those must not
      // swallow the next byte.
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}

namespace {

template <int (*Fold)(int)>
char* ChangeMbCase(char* s) {
  if (s == nullptr) return s;
  unsigned char* p = reinterpret_cast<unsigned char*>(s);
  while (*p != 0) {
    // The lead byte test has to come before folding, because a trail byte can have the value of an
    // ASCII letter. In code page 932 the pair 0x83 0x61 would become a different character if 0x61
    // were folded to 0x41.
    if (_ismbblead(*p)) {
      if (p[1] == 0) break;  // a lead byte without its trail ends the text
      p += 2;
    } else {
      *p = static_cast<unsigned char>(Fold(*p));
      ++p;
    }
  }
  return s;
}

template <int (*Fold)(int)>
char16_t* ChangeWideCase(char16_t* s) {
  if (s == nullptr) return s;
  for (char16_t* p = s; *p != 0; ++p) {
    if (*p < 0x80) *p = static_cast<char16_t>(Fold(*p));
  }
  return s;
}

}  // namespace

char* _mbsupr(char* s) { return ChangeMbCase<FoldUpper>(s); }
char* _mbslwr(char* s) { return ChangeMbCase<FoldLower>(s); }

int _wcsicmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const int x = *a < 0x80 ? FoldLower(*a) : *a;
    const int y = *b < 0x80 ? FoldLower(*b) : *b;
    // Both units are widened to int, so the difference stays within -65535 to 65535 and cannot
    // overflow.
    if (x != y || x == 0) return x - y;
  }
}

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int x = a[i] < 0x80 ? FoldLower(a[i]) : a[i];
    const int y = b[i] < 0x80 ? FoldLower(b[i]) : b[i];
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

char16_t* _wcsupr(char16_t* s) { return ChangeWideCase<FoldUpper>(s); }
char16_t* _wcslwr(char16_t* s) { return ChangeWideCase<FoldLower>(s); }

size_t wcslen(const char16_t* s) {
  const char16_t* p = s;
  while (*p != 0) ++p;
  return static_cast<size_t>(p - s);
}

int wcscmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  char16_t* d = dst;
  // The unit is copied before it is tested, so the terminator is copied too.
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  // With n = 5 and a source of two units, this writes three zeros. When the source has n units or
  // more, it writes nothing.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

const char16_t* wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    // Testing for c before the terminator is what lets a search for 0 succeed.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

char16_t* wcschr(char16_t* s, char16_t c) {
  // The cast to const selects the other overload; without it this function would call itself
  // endlessly.
  return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
  const char16_t* last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (*s == 0) return last;
  }
}

char16_t* wcsrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* s, const char16_t* sub) {
  // This must precede the loop, which would return null for an empty s.
  if (sub[0] == 0) return s;
  for (; *s != 0; ++s) {
    if (*s != sub[0]) continue;
    size_t i = 1;
    while (sub[i] != 0 && s[i] == sub[i]) ++i;
    // A mismatch restarts one unit further on: for "aab" and "ab", the try at index 0 fails on the
    // second unit and the one at index 1 succeeds. The inner scan cannot pass the end of s, since
    // its terminator differs from any nonzero sub[i].
    if (sub[i] == 0) return s;
  }
  return nullptr;
}

char16_t* wcsstr(char16_t* s, const char16_t* sub) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(s), sub));
}

namespace {

// A count too large for int is reported as -1, not cut to INT_MAX. The -1 the formatter returns
// for a null format passes through unchanged.
int ClampResult(int64_t n) { return n > INT_MAX ? -1 : static_cast<int>(n); }

}  // namespace

int _vswprintf(char16_t* buffer, const char16_t* format, va_list args) {
  // The runtime's unbounded form: the caller guarantees the room.
  return ClampResult(vcrt_internal::FormatWide(buffer, SIZE_MAX / 4, format, args));
}

int _swprintf(char16_t* buffer, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vswprintf(buffer, format, args);
  va_end(args);
  return n;
}

// A result of capacity or more means the text was cut. With capacity 4, "hello" stores "hel" and a
// terminator and returns 5. A null buffer stores nothing and still gives the length.
int vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
  return ClampResult(vcrt_internal::FormatWide(buffer, capacity, format, args));
}

int snwprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnwprintf(buffer, capacity, format, args);
  va_end(args);
  return n;
}

int vsnprintf(char* buffer, size_t capacity, const char* format, va_list args) {
  return ClampResult(vcrt_internal::FormatNarrow(buffer, capacity, format, args));
}

int snprintf(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, capacity, format, args);
  va_end(args);
  return n;
}

int atoi(const char* s) { return vtext::ScanDecimalInt(s); }
int _wtoi(const char16_t* s) { return vtext::ScanDecimalInt(s); }

double strtod(const char* s, char** end) {
  if (s == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0.0;
  }
  return vcrt_internal::ScanDouble(s, end);
}

double wcstod(const char16_t* s, char16_t** end) {
  if (s == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0.0;
  }
  // A number is ASCII: scan the leading ASCII run as narrow text.
  char narrow[512];
  size_t n = 0;
  // The n + 1 keeps one place for the terminator, so at most 511 units are scanned. Stopping at
  // 0x80 means the cast to char loses nothing.
  while (n + 1 < sizeof(narrow) && s[n] != 0 && s[n] < 0x80) {
    narrow[n] = static_cast<char>(s[n]);
    ++n;
  }
  narrow[n] = 0;
  char* stop = narrow;
  const double v = strtod(narrow, &stop);
  // Each narrow character stands for exactly one wide unit, so the offset carries over: for
  // "12.5xyz" the scan stops at offset 4 and *end becomes s + 4.
  if (end != nullptr) *end = const_cast<char16_t*>(s + (stop - narrow));
  return v;
}

double atof(const char* s) { return strtod(s, nullptr); }
double _wtof(const char16_t* s) { return wcstod(s, nullptr); }

}  // namespace vcrt
