// Floats as the shortest text that reads back to the same 32-bit value: the
// digits std::to_chars prints, whatever the locale. Infinities are written
// 1e999 and -1e999 (they read back as infinities and are still JSON
// numbers); NaN, which has no number form, as null.
#ifndef TOLLGROVE_SDK_TEXT_FLOAT_TEXT_H_
#define TOLLGROVE_SDK_TEXT_FLOAT_TEXT_H_

#include <cstddef>
#include <string>

namespace vtext {

// Room PutFloat needs where it writes: the longest text has 15 bytes
// ("-1.17549435e-38"), but the short forms are stored as whole words that
// reach past their end.
constexpr size_t kFloatTextRoom = 32;

// Writes the text of f at p (kFloatTextRoom bytes of room); returns its end.
char* PutFloat(char* p, float f);
// Appends the text of f.
void AppendFloat(std::string& out, float f);

}  // namespace vtext

#endif  // TOLLGROVE_SDK_TEXT_FLOAT_TEXT_H_
