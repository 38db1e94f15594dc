// The load diagnosis over arbitrary bytes: LoadRegionSource must give
// Precinct::Load's result for the same file, and a failed load must be named
// consistently. An input whose first byte is even gets the UTF-16 byte-order
// mark in front so most runs reach the region records.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "region/precinct.h"
#include "region/region_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/region_source_fuzz_" + std::to_string(getpid()) + ".clt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0 && (data[0] & 1) == 0) {
    std::fwrite("\xFF\xFE", 1, 2, f);
    ++data;
    --size;
  }
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Precinct direct;
  const bool expected = direct.Load(path.c_str());
  Precinct set;
  LoadDiagnosis why;
  RegionSource source;
  source.path = path;
  const bool loaded = LoadRegionSource(set, source, &why);
  if (loaded != expected || set.regions.size() != direct.regions.size()) std::abort();
  if (loaded != (why.problem == LoadProblem::kNone)) std::abort();
  if (why.regions_read != set.regions.size()) std::abort();
  if (why.problem == LoadProblem::kRegionUnreadable && why.failed_region != why.regions_read) {
    std::abort();
  }
  if (DescribeLoadProblem(why).empty() || DescribeLoadProblemChinese(why).empty()) std::abort();
  return 0;
}
