// The runtime-library functions the SDK relies on, ours, over char and char16_t.
// They live in namespace vcrt so they never clash with reserved global names.
//
// Case changes fold ASCII letters only, as the runtime does in its default
// locale. _mbsupr / _mbslwr leave both bytes of a double-byte character of the
// conversion code page (codepage.h) alone. Numbers are formatted and scanned
// as in the C locale, whatever setlocale says.
//
// Format grammar (narrow and wide alike): %[flags][width][.precision][size]conv
// with flags from "#*-+0 ", width and precision as digits or '*', size one of
// I64 (64-bit integer), h, l, ll, F, N, L (L on e/f/g still takes a double),
// conversions c C s S d i o u x X p e E f g G n and %%. In narrow text %s and
// %c are narrow and %S / %C wide (converted with the conversion code page);
// in wide text %s and %c are wide and %S / %C narrow. %n stores nothing.
#ifndef TOLLGROVE_SDK_BASE_CRT_H_
#define TOLLGROVE_SDK_BASE_CRT_H_

#include <cstdarg>
#include <cstddef>

namespace vcrt {

// Case-insensitive comparison folding ASCII letters to lower case; bytes of
// 0x80 and above compare by value. Result sign as strcmp.
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
// True when c is a lead byte of a double-byte character in the conversion code page.
bool _ismbblead(unsigned int c);
// ASCII case change in place, skipping double-byte characters; return s.
char* _mbsupr(char* s);
char* _mbslwr(char* s);

// Wide counterparts (ASCII letters only; units of 0x80 and above by value).
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* _wcsupr(char16_t* s);
char16_t* _wcslwr(char16_t* s);

size_t wcslen(const char16_t* s);
// Ordinal comparison of unsigned 16-bit units; result sign as strcmp.
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
// Copies at most n units and pads with zeros up to n (no terminator when src is longer).
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
char16_t* wcscat(char16_t* dst, const char16_t* src);
// First c (zero finds the terminator), or null.
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
// Last c (zero finds the terminator), or null.
const char16_t* wcsrchr(const char16_t* s, char16_t c);
char16_t* wcsrchr(char16_t* s, char16_t c);
// First occurrence of sub (an empty sub gives s), or null.
const char16_t* wcsstr(const char16_t* s, const char16_t* sub);
char16_t* wcsstr(char16_t* s, const char16_t* sub);

// Formatting with the grammar above. The unbounded forms write without limit,
// like the runtime's; prefer the bounded ones, which write at most capacity
// units including the terminator (none when capacity is 0) and return the
// length the whole output needs (without terminator), like C99 vsnprintf.
int _vswprintf(char16_t* buffer, const char16_t* format, va_list args);
int _swprintf(char16_t* buffer, const char16_t* format, ...);
int vsnwprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
int snwprintf(char16_t* buffer, size_t capacity, const char16_t* format, ...);
int vsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
int snprintf(char* buffer, size_t capacity, const char* format, ...);

// C-locale number scanning: leading blanks, optional sign, digits; 0 when there is none.
int atoi(const char* s);
int _wtoi(const char16_t* s);
// C-locale strtod; *end (when given) is s when nothing was scanned.
double strtod(const char* s, char** end);
double wcstod(const char16_t* s, char16_t** end);
double atof(const char* s);
double _wtof(const char16_t* s);

}  // namespace vcrt

#endif  // TOLLGROVE_SDK_BASE_CRT_H_
