/*
 * Decides by the last four characters alone, without touching the file system.
 */
#include "sdk/pack/package_path.h"

#include <cstring>

#include "sdk/text/ascii_text.h"

bool IsPackagePath(const char* path) {
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  // Keeps the tail pointer from starting before the string.
  if (n < 4) return false;
  const char* tail = path + n - 4;
  return tail[0] == '.' && vtext::LowerAscii(tail[1]) == 'p' && vtext::LowerAscii(tail[2]) == 'c' &&
         vtext::LowerAscii(tail[3]) == 'k';
}
