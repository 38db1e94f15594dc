// Arbitrary bytes through every read operation of VScriptFile, in an order
// chosen by the input. Layout: byte 0 = number of operations n (mod 64),
// bytes 1..n = operations, the rest = the file.
// fuzz-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/script_fuzz_util.h"
#include "sdk/script/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kWords[] = {"version", "a", "", "(", "//"};
  auto op = [](VScriptFile& r, uint8_t code) {
    const bool cross = (code & 0x80) != 0;
    switch (code & 0x07) {
      case 0: r.ReadToken(cross); break;
      case 1: r.PeekToken(cross); break;
      case 2: r.SeekToken(kWords[(code >> 3) % 5], cross); break;
      case 3: r.SkipToNextLine(); break;
      case 4: r.Rewind(); break;
      default: r.ReadToken(true); break;
    }
  };
  auto check = [](const VScriptFile& r, size_t file_size) {
    script_fuzz::CheckToken(r);
    if (r.GetPosition() < 0 || r.GetPosition() > static_cast<int>(file_size)) std::abort();
  };
  return script_fuzz::FuzzReader<VScriptFile>(data, size, op, check);
}
