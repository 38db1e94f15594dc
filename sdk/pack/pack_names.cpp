#include "sdk/pack/pack_names.h"

#include <cstring>

#include "sdk/file/file_module.h"

namespace {

// Table of the reflected IEEE 802.3 polynomial, built at compile time.
struct CrcTable {
  uint32_t value[256];
  constexpr CrcTable() : value() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      value[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

inline uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  return kCrc.value[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

bool NormalizeFileName(char* name) {
  if (name == nullptr) return true;
  size_t original = strlen(name);
  // Slashes become backslashes and runs of backslashes collapse, in one pass.
  char* out = name;
  for (const char* in = name; *in != '\0'; ++in) {
    char c = *in == '/' ? '\\' : *in;
    if (c == '\\' && out > name && out[-1] == '\\') continue;
    *out++ = c;
  }
  *out = '\0';
  if (original > 2 && name[0] == '.' && name[1] == '\\') {
    memmove(name, name + 2, strlen(name + 2) + 1);
  }
  size_t length = strlen(name);
  while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
  return true;
}

uint32_t MakeFileId(const char* name) {
  if (name == nullptr) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    uint8_t c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 0x20);
    crc = CrcStep(crc, c);
  }
  return ~crc;
}

uint32_t MakeCrc32(const char* text) {
  if (text == nullptr) return 0;
  return MakeCrc32(text, strlen(text));
}

uint32_t MakeCrc32(const void* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = CrcStep(crc, p[i]);
  return ~crc;
}

bool StripPrefix(const char* text, const char* prefix, char* dest, size_t dest_size) {
  if (dest == nullptr || dest_size == 0) return false;
  dest[0] = '\0';
  if (text == nullptr || prefix == nullptr) return false;
  size_t prefix_length = strlen(prefix);
  if (strncmp(text, prefix, prefix_length) != 0) return false;
  const char* rest = text + prefix_length;
  size_t length = strlen(rest);
  if (length > dest_size - 1) length = dest_size - 1;
  memmove(dest, rest, length);
  dest[length] = '\0';
  return true;
}

bool PreparePackFileName(char* name, const char* folder, bool strip_folder) {
  if (name == nullptr) return true;
  NormalizeFileName(name);
  if (!strip_folder) return true;
  char relative[VFILE_MAX_PATH];
  if (MakeRelativePath(name, folder != nullptr ? folder : "", relative)) {
    size_t length = strlen(relative);
    memmove(name, relative, length + 1);
  }
  return true;
}
