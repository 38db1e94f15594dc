// The region document over arbitrary bytes: it loads every file the region
// loader reads whole, with the same values, and writes it back byte for byte; after random edits (values changed, regions removed and
// inserted) what it writes reads back to the document's regions, and every
// region not edited keeps its source bytes, in order. The last four bytes
// choose the edits; an input whose first byte is even gets the UTF-16
// byte-order mark in front so most runs reach the region records.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fuzz/region_fuzz_input.h"
#include "region/clt_format.h"
#include "region/precinct.h"
#include "region/region_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t seed = 0;
  if (size >= 4) {
    std::memcpy(&seed, data + size - 4, 4);
    size -= 4;
  }
  const std::string bytes = RegionFuzzBytes(data, size);
  RegionDocument document;
  std::string error;
  if (!document.Load(bytes, &error)) {
    if (error.empty() || document.region_count() != 0) std::abort();
    // Every file the loader reads whole, the document takes.
    Precinct loaded;
    if (loaded.LoadFromMemory(bytes.data(), bytes.size())) std::abort();
    return 0;
  }
  // What the loader makes of the bytes is what the document holds.
  {
    Precinct loaded;
    if (!loaded.LoadFromMemory(bytes.data(), bytes.size())) std::abort();
    if (!SameRegions(loaded, document.set(), &error)) std::abort();
  }
  std::string written;
  if (!document.Write(&written, &error) || written != bytes) std::abort();

  std::mt19937 random(seed);
  const int edits = static_cast<int>(random() % 5);
  for (int e = 0; e < edits && document.region_count() > 0; ++e) {
    const int index = static_cast<int>(random() % static_cast<uint32_t>(document.region_count()));
    switch (random() % 4) {
      case 0: {
        std::unique_ptr<Precinct> edited = CopyRegion(document.region(index));
        edited->priority += 1 + static_cast<int32_t>(random() % 100);
        document.Replace(index, std::move(edited));
        break;
      }
      case 1: {
        std::unique_ptr<Precinct> edited = CopyRegion(document.region(index));
        if (edited->points.size() > 0) {
          edited->points[0].x = static_cast<float>(random() % 1000) / 8;
          if (random() % 2 == 0) edited->points.erase(edited->points.begin(), edited->points.begin() + 1);
        } else {
          edited->points.push_back({1.5f, 2, 3});
        }
        document.Replace(index, std::move(edited));
        break;
      }
      case 2: document.Remove(index); break;
      default: {
        std::unique_ptr<Precinct> added = CopyRegion(document.region(index));
        added->name = u"added region";
        added->number = static_cast<int32_t>(random());
        document.Insert(static_cast<int>(random() % static_cast<uint32_t>(document.region_count() + 1)),
                        std::move(added));
      }
    }
  }
  if (!document.Write(&written, &error)) {
    // Only a value no file can hold (a name holding both quote closers,
    // say) is refused.
    if (error.empty()) std::abort();
    return 0;
  }
  Precinct back;
  if (!back.LoadFromMemory(written.data(), written.size())) std::abort();
  if (!SameRegions(back, document.set(), &error)) std::abort();
  if (!document.CheckWritten(written, &error)) std::abort();
  // The regions not edited are there as they were, in order.
  size_t at = 0;
  for (int i = 0; i < document.region_count(); ++i) {
    if (!document.IsOriginal(i)) continue;
    const std::string_view source = document.SourceBytes(i);
    // At a whole code unit.
    size_t found = std::string_view(written).find(source, at);
    while (found != std::string_view::npos && found % 2 != 0) {
      found = std::string_view(written).find(source, found + 1);
    }
    if (found == std::string_view::npos) std::abort();
    at = found + source.size();
  }
  return 0;
}
