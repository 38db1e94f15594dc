// vpack's own look at a package's bytes (why an open failed; how many
// records the entry table holds) over arbitrary files: it must answer
// without crashing or reading past what it was given, with or without the
// table's encryption.
// fuzz-libs: tollgrove_pack
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_temp_dir.h"
#include "tools/vpack/package_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzTempDir("package_probe_fuzz") + "/p.pck";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::string reason = vpack::OpenFailureReason(path.c_str());
  for (bool encrypt : {false, true}) {
    int32_t count = 0;
    int64_t records = -1;
    if (vpack::CountTableRecords(path.c_str(), encrypt, &count, &records) &&
        (records < 0 || static_cast<uint64_t>(records) * 8 > size)) {
      __builtin_trap();  // every record takes at least its 8-byte head
    }
  }
  (void)reason;
  return 0;
}
