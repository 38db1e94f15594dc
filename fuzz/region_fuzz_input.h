// The region fuzz targets' input: the fuzzer's bytes as a region file's,
// with a UTF-16 byte-order mark put in front when the first byte is even
// (that byte then dropped), so most inputs reach past the mark check.
#ifndef TOLLGROVE_FUZZ_REGION_FUZZ_INPUT_H_
#define TOLLGROVE_FUZZ_REGION_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string RegionFuzzBytes(const uint8_t* data, size_t size) {
  std::string bytes;
  if (size > 0 && (data[0] & 1) == 0) {
    bytes = "\xFF\xFE";
    ++data;
    --size;
  }
  bytes.append(reinterpret_cast<const char*>(data), size);
  return bytes;
}

#endif  // TOLLGROVE_FUZZ_REGION_FUZZ_INPUT_H_
