// The load diagnosis over arbitrary bytes, from memory: LoadRegionBytes must
// give Precinct's result for the same bytes, and a failed load must be named
// consistently with what the load recorded. An input whose first byte is even
// gets the UTF-16 byte-order mark in front so most runs reach the region
// records.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/region_fuzz_input.h"
#include "region/precinct.h"
#include "region/region_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = RegionFuzzBytes(data, size);

  Precinct direct;
  Precinct::LoadRecord record;
  const bool expected = direct.LoadFromMemory(bytes.data(), bytes.size(), &record);
  Precinct set;
  LoadDiagnosis why;
  const bool loaded = LoadRegionBytes(set, bytes.data(), bytes.size(), &why);
  if (loaded != expected || set.regions.size() != direct.regions.size()) std::abort();
  // A text that ends early still loads; it is told apart only by the diagnosis.
  const bool ended = why.problem == LoadProblem::kTextEndsEarly;
  if (loaded != (why.problem == LoadProblem::kNone || ended)) std::abort();
  if (ended != (record.text_ended_at != Precinct::LoadValue::kNone)) std::abort();
  if (ended && (why.failed_region != record.text_ended_region || why.ended_at != record.text_ended_at)) {
    std::abort();
  }
  if (why.regions_read != set.regions.size()) std::abort();
  if (why.version != (record.version_read ? record.version : 0)) std::abort();
  if (why.problem == LoadProblem::kRegionUnreadable && why.failed_region != why.regions_read) {
    std::abort();
  }
  if ((why.problem == LoadProblem::kRegionUnreadable) !=
      (record.stop == Precinct::LoadStop::kRegionUnreadable)) {
    std::abort();
  }
  // Bytes the reader could not take are named by their first two bytes.
  const bool marked = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0;
  if ((why.problem == LoadProblem::kEmpty) != bytes.empty()) std::abort();
  if ((why.problem == LoadProblem::kNoByteOrderMark) != (!bytes.empty() && !marked)) std::abort();
  // Nothing in memory is a file system's refusal.
  if (why.problem == LoadProblem::kCannotOpen || why.problem == LoadProblem::kIsFolder ||
      why.problem == LoadProblem::kPackageUnreadable ||
      why.problem == LoadProblem::kEntryNotFound) {
    std::abort();
  }
  if (DescribeLoadProblem(why).empty() || DescribeLoadProblemChinese(why).empty()) std::abort();
  return 0;
}
