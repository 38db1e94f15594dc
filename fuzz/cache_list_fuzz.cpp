// The package's cache file name list read from arbitrary bytes, then looked
// up with names taken from the same input.
// fuzz-libs: tollgrove_pack
#include <stdio.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_temp_dir.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzTempDir("cache_list_fuzz") + "/cache.txt";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
  VFilePackage pack;
  pack.ReadCacheFileNameList(path.c_str());
  // Every line of the input is also a name to look up.
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start).c_str();
    VFilePackage::CACHEFILENAME* record = pack.FindCacheFileName(name.c_str());
    if (record != nullptr && pack.FindCacheFileName(record->id) != record) __builtin_trap();
    pack.AddCacheFileName(name.c_str());
    start = end + 1;
  }
  pack.ReadCacheFileNameList(path.c_str());  // twice: every name already there
  return 0;
}
