// tollgrove-make's JSON reader and the region file writer over arbitrary
// bytes: a document that reads must encode or be refused with a message, and
// an encoded file must read back through the region loader to the same set
// (loaded from memory, no file per input).
// fuzz-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform tollgrove_text
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "region/clt_format.h"
#include "region/json_format.h"
#include "region/precinct.h"
#include "region/region_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Precinct set;
  SetInfo info;
  std::string error;
  if (!ReadJson(reinterpret_cast<const char*>(data), size, &set, &info, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  std::string bytes;
  if (!EncodeRegionFile(set, info, &bytes, &error)) {
    if (error.empty() || !bytes.empty()) std::abort();
    return 0;
  }
  if (!info.unheld.empty()) std::abort();  // text the set cannot hold is refused
  Precinct loaded;
  if (!loaded.LoadFromMemory(bytes.data(), bytes.size()) || !SameRegions(loaded, set, &error)) {
    std::abort();
  }
  return 0;
}
