// The checker's baseline reader over arbitrary bytes: it either refuses them
// with a line inside the text and a reason, or its entries, written out again
// in the baseline form, read back as the same entries.
// fuzz-libs: tollgrove_region tollgrove_pack tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "region/check_baseline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<BaselineEntry> entries;
  int line = -1;
  std::string reason;
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += text[i] == '\n' ? 1 : 0;
  if (!ReadBaseline(text, size, &entries, &line, &reason)) {
    if (line < 1 || static_cast<size_t>(line) > lines || reason.empty()) std::abort();
    return 0;
  }
  if (line != 0 || !reason.empty()) std::abort();
  std::string again = "tollgrove-check-baseline 1\n";
  char hex[17];
  for (const BaselineEntry& e : entries) {
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(e.fingerprint));
    again += e.rule + " " + std::to_string(e.number) + " " + hex + " " + e.name + "\n";
  }
  std::vector<BaselineEntry> read;
  if (!ReadBaseline(again.data(), again.size(), &read, &line, &reason)) std::abort();
  if (read.size() != entries.size()) std::abort();
  for (size_t i = 0; i < read.size(); ++i) {
    if (!(read[i] == entries[i])) std::abort();
  }
  return 0;
}
