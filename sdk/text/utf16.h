// UTF-8 <-> UTF-16 with surrogate pairs. Whatever cannot be converted becomes
// U+FFFD: an unpaired surrogate going to UTF-8, each byte of a sequence that
// forms no character (overlong forms, surrogates, values past U+10FFFF
// included) coming from it. The fixed-buffer forms never allocate, so the
// platform layer (which the memory manager calls) may use them.
#ifndef TOLLGROVE_SDK_TEXT_UTF16_H_
#define TOLLGROVE_SDK_TEXT_UTF16_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtext {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Writes code point cp (at most 0x10FFFF) as UTF-8 into out[0..3]; returns
// the number of bytes, 1 to 4.
int EncodeUtf8(uint32_t cp, char* out);
// One character of UTF-8 at p (n bytes left, n > 0): its code point and
// length, or false when the bytes there form no character.
bool DecodeUtf8(const unsigned char* p, size_t n, uint32_t* cp, size_t* length);

// The code point at s[0] of a UTF-16 text with n units left (n > 0): a pair
// gives one code point (*units 2), an unpaired surrogate U+FFFD (*units 1).
uint32_t DecodeUtf16(const char16_t* s, size_t n, size_t* units);
// Writes cp as UTF-16 into out[0..1]; returns the number of units, 1 or 2.
int EncodeUtf16(uint32_t cp, char16_t* out);

// A NUL-terminated UTF-16 text as UTF-8 into dst (capacity bytes, NUL
// included). False when it does not fit or src is null.
bool Utf16ToUtf8(const char16_t* src, char* dst, size_t capacity);
// The same into a string; null gives "".
std::string Utf16ToUtf8(const char16_t* src);
// n units of UTF-16 into a string.
std::string Utf16ToUtf8(const char16_t* src, size_t n);
// A NUL-terminated UTF-8 text as UTF-16 into out (capacity units, NUL
// included); the units written without the NUL, or -1 when it does not fit.
int Utf8ToUtf16(const char* src, char16_t* out, size_t capacity);
// A NUL-terminated UTF-8 text as UTF-16; null gives "".
std::u16string Utf8ToUtf16(const char* src);

}  // namespace vtext

#endif  // TOLLGROVE_SDK_TEXT_UTF16_H_
