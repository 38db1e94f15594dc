// Arbitrary bytes through every read operation of VWScriptFile, in an order
// chosen by the input. Layout: byte 0 = number of operations n (mod 64),
// bytes 1..n = operations, the rest = the file.
// fuzz-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/script_fuzz_util.h"
#include "sdk/script/wscript_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char16_t* const kWords[] = {u"version", u"a", u"", u"(", u"//"};
  auto op = [](VWScriptFile& r, uint8_t code) {
    const bool cross = (code & 0x80) != 0;
    switch (code & 0x0F) {
      case 0: r.ReadToken(cross); break;
      case 1: r.PeekToken(cross); break;
      case 2: r.SeekToken(kWords[(code >> 4) % 5], cross); break;
      case 3: r.SkipToNextLine(); break;
      case 4: r.ReadInt(cross); break;
      case 5: r.ReadFloat(cross); break;
      case 6: r.Rewind(); break;
      default: r.ReadToken(true); break;
    }
  };
  // Whole code units after the byte-order mark.
  auto check = [](const VWScriptFile& r, size_t file_size) {
    const int units = file_size >= 2 ? static_cast<int>((file_size - 2) / 2) : 0;
    script_fuzz::CheckToken(r);
    if (r.GetPosition() < 0 || r.GetPosition() > units) std::abort();
    if (r.GetPosition() + r.GetRemainingLength() != (r.IsOpen() ? units : 0)) std::abort();
  };
  return script_fuzz::FuzzReader<VWScriptFile>(data, size, op, check);
}
