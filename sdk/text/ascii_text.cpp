/*
 * Copies and case-folds byte strings in one forward pass, treating a null source as empty text.
 */
#include "sdk/text/ascii_text.h"

namespace vtext {

void LowerAscii(char* text) {
  for (; *text != '\0'; ++text) *text = LowerAscii(*text);
}

size_t CopyBounded(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return 0;
  size_t n = 0;
  if (text != nullptr) {
    // Keeps one byte for the terminator: with capacity 5, "Maps\A.TXT" stops at n = 4, giving
    // "Maps".
    while (n + 1 < capacity && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = '\0';
  return n;
}

size_t CopyBoundedLower(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return 0;
  size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < capacity && text[n] != '\0') {
      out[n] = LowerAscii(text[n]);
      ++n;
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace vtext
