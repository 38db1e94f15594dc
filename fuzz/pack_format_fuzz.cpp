// Decodes arbitrary bytes as packed entry records, zlib blocks and masked data.
// fuzz-libs: tollgrove_pack
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/pack/pack_format.h"
#include "sdk/pack/pack_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  uint32_t n = static_cast<uint32_t>(size);
  FILEENTRY entry;
  if (UnpackFileEntry(data, n, &entry, "VFilePackGame")) {
    NormalizeFileName(entry.name);
    MakeFileId(entry.name);
    CheckFileEntryValid(&entry);
  }
  // Inflate into a buffer sized by the first bytes, within bounds.
  uint32_t capacity = size >= 2 ? (static_cast<uint32_t>(data[0]) << 8 | data[1]) * 4 : 0;
  std::vector<uint8_t> out(capacity + 1);
  uint32_t out_size = capacity;
  UncompressBlock(data, n, out.data(), &out_size);
  std::vector<uint8_t> copy(data, data + size);
  MaskData(kPackFlagEncrypt, copy.data(), n);
  UnmaskData(kPackFlagEncrypt, copy.data(), n);
  if (size > 0 && memcmp(copy.data(), data, size) != 0) __builtin_trap();
  std::vector<char> name(data, data + size);
  name.push_back('\0');
  NormalizeFileName(name.data());
  return 0;
}
