// UTF-8 encoding shared by the platform files (paths, window names, code
// page 65001). Internal to sdk/platform.
#ifndef TOLLGROVE_SDK_PLATFORM_UTF8_H_
#define TOLLGROVE_SDK_PLATFORM_UTF8_H_

#include <cstdint>

namespace platform_internal {

// Writes code point cp (at most 0x10FFFF) as UTF-8 into out[0..3]; returns
// the number of bytes, 1 to 4.
inline int EncodeUtf8(uint32_t cp, char* out) {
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

}  // namespace platform_internal

#endif  // TOLLGROVE_SDK_PLATFORM_UTF8_H_
