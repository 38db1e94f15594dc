// Precinct::Load over arbitrary bytes. An input whose first byte is even gets
// the UTF-16 byte-order mark in front so most runs reach the record reader.
// fuzz-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "region/precinct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/precinct_fuzz_" + std::to_string(getpid()) + ".clt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0 && (data[0] & 1) == 0) {
    std::fwrite("\xFF\xFE", 1, 2, f);
    ++data;
    --size;
  }
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Precinct set;
  const bool complete = set.Load(path.c_str());
  // Invariants of a complete read; a failed one keeps only whole regions.
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct* r = set.regions[i];
    if (r == nullptr || r->regions.size() != 0) std::abort();
  }
  (void)complete;
  // A second Load appends to what is held.
  const int before = set.regions.size();
  set.Load(path.c_str());
  if (set.regions.size() < before) std::abort();
  std::remove(path.c_str());
  return 0;
}
