// Precinct's load over arbitrary bytes, from memory and from an open reader.
// An input whose first byte is even gets the UTF-16 byte-order mark in front
// so most runs reach the record reader.
// fuzz-libs: tollgrove_region tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/script_fuzz_util.h"
#include "fuzz/region_fuzz_input.h"
#include "region/precinct.h"
#include "sdk/script/wscript_file.h"

namespace {

using Stop = Precinct::LoadStop;

bool SameRecord(const Precinct::LoadRecord& a, const Precinct::LoadRecord& b) {
  return a.stop == b.stop && a.version_read == b.version_read && a.version == b.version &&
         a.regions_appended == b.regions_appended && a.failed_region == b.failed_region &&
         a.text_ended_at == b.text_ended_at && a.text_ended_region == b.text_ended_region;
}

// What every record must say of the load that filled it.
void CheckRecord(const Precinct::LoadRecord& record, bool loaded, int appended) {
  if (loaded != (record.stop == Stop::kComplete)) std::abort();
  if (record.regions_appended != appended) std::abort();
  const bool in_regions = record.stop == Stop::kRegionUnreadable || record.stop == Stop::kOutOfMemory;
  if (record.failed_region != (in_regions ? appended : -1)) std::abort();
  // Regions come only after a version the load accepts.
  const bool past_header = loaded || in_regions;
  if (record.version_read != (past_header || record.stop == Stop::kUnsupportedVersion)) std::abort();
  if (past_header && record.version > Precinct::kMaxVersion) std::abort();
  if (record.stop == Stop::kUnsupportedVersion && record.version <= Precinct::kMaxVersion) {
    std::abort();
  }
  if (!past_header && appended != 0) std::abort();
  // Only a load that got through can have run out of text, in its last
  // region or in the header before any.
  if (record.text_ended_at != Precinct::LoadValue::kNone) {
    if (!loaded) std::abort();
    if (record.text_ended_region != (record.text_ended_region < 0 ? -1 : appended - 1)) std::abort();
    if (record.text_ended_region < 0 && appended != 0) std::abort();
  } else if (record.text_ended_region != -1) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = RegionFuzzBytes(data, size);

  Precinct set;
  Precinct::LoadRecord record;
  const bool complete = set.LoadFromMemory(bytes.data(), bytes.size(), &record);
  CheckRecord(record, complete, set.regions.size());
  // A failed load keeps only whole regions.
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct* r = set.regions[i];
    if (r == nullptr || r->regions.size() != 0) std::abort();
  }

  // The same text through a reader the caller opened: the same record, the
  // regions appended to those already held, the reader still open.
  const int before = set.regions.size();
  script_fuzz::MemFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  VWScriptFile script;
  script.Open(&file);
  Precinct::LoadRecord again;
  const bool complete_again = set.LoadFromReader(script, &again);
  if (complete_again != complete || !SameRecord(record, again)) std::abort();
  if (set.regions.size() != before + again.regions_appended) std::abort();
  if (script.IsOpen() != (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)) std::abort();
  return 0;
}
