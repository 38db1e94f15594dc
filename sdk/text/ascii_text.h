// Bounded copies and ASCII case folding of narrow text, as the SDK's names
// and paths need them: only A-Z / a-z change, every other byte (the bytes of
// a double-byte character included) stays as it is.
#ifndef TOLLGROVE_SDK_TEXT_ASCII_TEXT_H_
#define TOLLGROVE_SDK_TEXT_ASCII_TEXT_H_

#include <cstddef>

namespace vtext {

// c with A-Z folded to a-z.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
// c with a-z folded to A-Z.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// Folds A-Z to a-z in place in a NUL-terminated text.
void LowerAscii(char* text);

// Copies at most capacity - 1 bytes of text (null: "") into out and
// terminates it; returns the length copied. capacity 0 writes nothing.
size_t CopyBounded(char* out, size_t capacity, const char* text);
// The same, folding A-Z to a-z on the way.
size_t CopyBoundedLower(char* out, size_t capacity, const char* text);

}  // namespace vtext

#endif  // TOLLGROVE_SDK_TEXT_ASCII_TEXT_H_
