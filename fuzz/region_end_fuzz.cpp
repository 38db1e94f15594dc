// Where a region text ends, over arbitrary bytes. A load never makes more
// points and marks than the text has tokens. A text read as whole stops
// being whole when its last token is taken away, and a token added after it
// on a new line is a region the text ends inside. An input whose first byte
// is even gets the UTF-16 byte-order mark in front so most runs reach the
// region records.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/script_fuzz_util.h"
#include "fuzz/region_fuzz_input.h"
#include "region/precinct.h"
#include "region/region_source.h"
#include "sdk/script/wscript_file.h"

namespace {

// The tokens of `bytes` as a reader hands them out: where each ends (code
// units from the text start). `clean` is false when a token was too long to
// be read whole.
std::vector<int> TokenEnds(const std::string& bytes, bool* clean) {
  std::vector<int> ends;
  *clean = true;
  script_fuzz::MemFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  VWScriptFile script;
  if (!script.Open(&file) || !script.IsOpen()) return ends;
  for (;;) {
    const int before = script.GetPosition();
    if (script.ReadToken(true)) {
      ends.push_back(script.GetPosition());
      continue;
    }
    if (script.AtTextEnd()) break;
    *clean = false;
    if (script.GetPosition() == before) break;
    ends.push_back(script.GetPosition());
  }
  return ends;
}

LoadDiagnosis Diagnose(const std::string& bytes, Precinct* set) {
  LoadDiagnosis why;
  const bool loaded = LoadRegionBytes(*set, bytes.data(), bytes.size(), &why);
  const bool succeeded = why.problem == LoadProblem::kNone || why.problem == LoadProblem::kTextEndsEarly;
  if (loaded != succeeded) std::abort();
  if (why.problem == LoadProblem::kTextEndsEarly) {
    if (why.ended_at == Precinct::LoadValue::kNone) std::abort();
    const bool in_header = why.ended_at == Precinct::LoadValue::kVersion ||
                           why.ended_at == Precinct::LoadValue::kFileValue;
    if (in_header != (why.failed_region < 0)) std::abort();
    // The text ends in the last region read, or before any.
    if (why.failed_region != (in_header ? -1 : why.regions_read - 1)) std::abort();
    if (in_header && why.regions_read != 0) std::abort();
  } else if (why.ended_at != Precinct::LoadValue::kNone) {
    std::abort();
  }
  return why;
}

std::string Utf16(const char* ascii) {
  std::string out;
  for (const char* p = ascii; *p != 0; ++p) {
    out.push_back(*p);
    out.push_back('\0');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = RegionFuzzBytes(data, size);
  // An odd trailing byte is never read; keeping it would only make the
  // texts below differ from it by where it stood.
  if (bytes.size() % 2 != 0) bytes.pop_back();

  Precinct set;
  const LoadDiagnosis why = Diagnose(bytes, &set);
  bool clean = true;
  const std::vector<int> ends = TokenEnds(bytes, &clean);
  const int tokens = static_cast<int>(ends.size());

  // Every point and every mark took a token of its own.
  long made = 0;
  for (int i = 0; i < set.regions.size(); ++i) {
    made += set.regions[i]->points.size() + set.regions[i]->marks.GetSize();
  }
  if (made > tokens) std::abort();

  if (why.problem != LoadProblem::kNone || !clean || tokens == 0) return 0;

  // Whole, the text's last token was the last value it needed: without it
  // (cut where the token before it ends) the text ends early, or a region
  // cannot be read, or the version is gone.
  const size_t cut = 2 + 2 * static_cast<size_t>(tokens >= 2 ? ends[tokens - 2] : 0);
  Precinct shorter;
  if (Diagnose(bytes.substr(0, cut), &shorter).problem == LoadProblem::kNone) std::abort();

  // A token added on a line of its own starts a region with nothing more.
  const std::string longer = bytes + Utf16("\r\njunk");
  bool longer_clean = true;
  if (static_cast<int>(TokenEnds(longer, &longer_clean).size()) == tokens + 1 && longer_clean) {
    Precinct more;
    const LoadDiagnosis grown = Diagnose(longer, &more);
    if (grown.problem != LoadProblem::kTextEndsEarly) std::abort();
    if (grown.regions_read != set.regions.size() + 1) std::abort();
    if (grown.failed_region != set.regions.size()) std::abort();
  }
  return 0;
}
