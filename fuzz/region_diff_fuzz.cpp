// The region diff over two region texts cut from one input: the first byte
// picks the epsilon, the next two (little endian) where the old text ends,
// the rest is the new text; each gets the region fuzz framing. Whatever the
// loads give, the diff must hold together: a set is the same as itself,
// the diff one way mirrors the diff the other way (the regions added and
// removed, the pairs that differ and the number that moved), every index is
// in range, a point alignment accounts for every old and new point, and
// every form (text, JSON, SVG, GeoJSON, textconv) writes without fault.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform tollgrove_text
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/region_fuzz_input.h"
#include "region/diff_format.h"
#include "region/precinct.h"
#include "region/region_diff.h"
#include "region/textconv_format.h"

namespace {

void CheckEdits(const RegionChange& c, const Precinct& a, const Precinct& b) {
  int last_old = -1, last_new = -1, moved = 0, inserted = 0, removed = 0;
  for (const PointEdit& e : c.points) {
    if (e.old_index >= a.points.size() || e.new_index >= b.points.size()) std::abort();
    if (e.old_index >= 0) {
      if (e.old_index <= last_old) std::abort();
      last_old = e.old_index;
    }
    if (e.new_index >= 0) {
      if (e.new_index <= last_new) std::abort();
      last_new = e.new_index;
    }
    moved += e.kind == PointEdit::Kind::kMoved;
    inserted += e.kind == PointEdit::Kind::kInserted;
    removed += e.kind == PointEdit::Kind::kRemoved;
  }
  // What no edit touches is kept on both sides alike.
  if (a.points.size() - moved - removed != b.points.size() - moved - inserted) std::abort();
  for (const MarkEdit& e : c.marks) {
    if (e.old_index >= a.marks.GetSize() || e.new_index >= b.marks.GetSize()) std::abort();
    if ((e.old_index < 0) != (e.kind == MarkEdit::Kind::kAdded)) std::abort();
    if ((e.new_index < 0) != (e.kind == MarkEdit::Kind::kRemoved)) std::abort();
  }
}

void CheckDiff(const SetDiff& d, const Precinct& a, const Precinct& b) {
  int added = 0, removed = 0, changed = 0;
  for (const RegionChange& c : d.regions) {
    if (c.old_index >= a.regions.size() || c.new_index >= b.regions.size()) std::abort();
    switch (c.kind) {
      case RegionChange::Kind::kAdded:
        ++added;
        if (c.old_index != -1 || c.new_index < 0) std::abort();
        break;
      case RegionChange::Kind::kRemoved:
        ++removed;
        if (c.new_index != -1 || c.old_index < 0) std::abort();
        break;
      case RegionChange::Kind::kChanged:
        ++changed;
        if (c.old_index < 0 || c.new_index < 0 || (c.fields == 0 && !c.moved)) std::abort();
        CheckEdits(c, *a.regions[c.old_index], *b.regions[c.new_index]);
        break;
    }
  }
  if (added != d.added || removed != d.removed || changed != d.changed) std::abort();
  if (b.regions.size() - added != a.regions.size() - removed) std::abort();
}

// The changes whose `member` is set.
template <class T>
int Count(const SetDiff& d, T RegionChange::*member) {
  int n = 0;
  for (const RegionChange& c : d.regions) n += (c.*member) != T{};
  return n;
}

void WriteAll(const SetDiff& d, const Precinct& a, const Precinct& b, FILE* sink_file) {
  DiffSides sides;
  sides.old_set = &a;
  sides.new_set = &b;
  sides.old_name = "old";
  sides.new_name = "new";
  OutputSink sink(sink_file);
  WriteDiffText(d, sides, sink);
  WriteDiffJson(d, sides, 0, sink);
  WriteDiffSvg(d, sides, sink);
  WriteDiffGeoJson(d, sides, sink);
  SetInfo info;
  WriteTextconv(b, info, sink);
  sink.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const double kEpsilons[] = {0, 0.001, 0.5, 10};
  DiffOptions options;
  options.epsilon = kEpsilons[data[0] & 3];
  size_t cut = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
  data += 3;
  size -= 3;
  if (cut > size) cut = size;
  const std::string old_bytes = RegionFuzzBytes(data, cut);
  const std::string new_bytes = RegionFuzzBytes(data + cut, size - cut);

  Precinct a, b;
  Precinct::LoadRecord ra, rb;
  a.LoadFromMemory(old_bytes.data(), old_bytes.size(), &ra);
  b.LoadFromMemory(new_bytes.data(), new_bytes.size(), &rb);
  const int va = ra.version_read ? ra.version : -1;
  const int vb = rb.version_read ? rb.version : -1;

  if (!DiffRegionSets(a, va, a, va, options).Same()) std::abort();
  const SetDiff forward = DiffRegionSets(a, va, b, vb, options);
  const SetDiff backward = DiffRegionSets(b, vb, a, va, options);
  CheckDiff(forward, a, b);
  CheckDiff(backward, b, a);
  if (forward.Same() != backward.Same() || forward.added != backward.removed ||
      forward.removed != backward.added) {
    std::abort();
  }
  // The same pairs differ in their fields either way, and as many of them
  // left their place; which ones did is a choice (of two regions that
  // swapped places either is the one that moved).
  if (Count(forward, &RegionChange::fields) != Count(backward, &RegionChange::fields) ||
      Count(forward, &RegionChange::moved) != Count(backward, &RegionChange::moved)) {
    std::abort();
  }
  static FILE* null_file = std::fopen("/dev/null", "wb");
  if (null_file != nullptr) WriteAll(forward, a, b, null_file);
  return 0;
}
