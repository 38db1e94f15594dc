#include "tools/vpack/dead_space.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/pack/pack_format.h"
#include "sdk/pack/package_view.h"
#include "tools/vpack/vpack_support.h"

namespace vpack {

bool MeasureDeadSpace(const char* path, bool encrypt, const VPackageView& view, DeadSpace* out) {
  VSplitFile file;
  if (!file.Open(path, "rb")) return false;
  PackTrailer trailer;
  const bool read = ReadPackTrailer(&file, "VFilePackage", path, encrypt, &trailer);
  const uint64_t total = static_cast<uint64_t>(file.total_size());
  file.Close();
  if (!read) return false;
  // The used ranges; blocks may overlap or repeat in packages written elsewhere.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  used.reserve(static_cast<size_t>(std::max(view.GetFileCount(), 0)) + 2);
  if (trailer.has_safe_header) used.emplace_back(0, kPackSafeHeaderSize);
  used.emplace_back(trailer.header.entry_offset, static_cast<uint64_t>(trailer.end));
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    if (!view.GetEntry(i, &e) || e.stored_size == 0) continue;
    used.emplace_back(e.offset, static_cast<uint64_t>(e.offset) + e.stored_size);
  }
  std::sort(used.begin(), used.end());
  uint64_t covered = 0, reach = 0;
  for (auto [from, to] : used) {
    from = std::max(from, reach);
    to = std::min(to, total);
    if (to > from) {
      covered += to - from;
      reach = to;
    }
  }
  out->total = total;
  out->dead = total - covered;
  return true;
}

std::string DeadSpaceLine(const DeadSpace& space) {
  if (space.dead == 0 || space.total == 0) return "";
  char text[160];
  std::snprintf(text, sizeof(text), "dead space: %llu bytes (%.0f%% of the package); "
                "vpack compact gives it back",
                static_cast<unsigned long long>(space.dead), 100.0 * space.dead / space.total);
  return text;
}

void PrintDeadSpace(const Options& o, const VPackageView& view, bool as_note) {
  VString path;
  DeadSpace space;
  if (o.verbosity == 0 || o.args.empty() || !Utf8ToNarrow(o.args[0], &path)) return;
  ClearSdkMessages();
  const bool measured = MeasureDeadSpace(path, o.encrypt, view, &space);
  ClearSdkMessages();
  const std::string line = measured ? DeadSpaceLine(space) : "";
  if (line.empty()) return;
  if (as_note) {
    Note(line);
  } else {
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace vpack
