// Arbitrary bytes through every read operation of VWScriptFile, in an order
// chosen by the input. Layout: byte 0 = number of operations n (mod 64),
// bytes 1..n = operations, the rest = the file.
// fuzz-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  script_fuzz::FuzzReader<VWScriptFile>(data, size, op, check);

  // ReadInt and ReadFloat have a one-pass road for short numbers: beside a
  // twin reader that uses ReadToken they must leave the same token, position
  // and line.
  if (size < 2) return 0;
  script_fuzz::MemFile fast_file(data + 1, size - 1);
  script_fuzz::MemFile plain_file(data + 1, size - 1);
  VWScriptFile fast;
  VWScriptFile plain;
  if (!fast.Open(&fast_file) || !plain.Open(&plain_file)) return 0;
  for (int i = 0; i < 4096 && plain.GetRemainingLength() > 0; ++i) {
    const bool cross = ((data[0] >> (i % 8)) & 1) != 0 || i % 3 == 0;
    if (i % 2 == 0) {
      fast.ReadFloat(cross);
    } else {
      fast.ReadInt(cross);
    }
    plain.ReadToken(cross);
    if (!cross) {
      fast.SkipToNextLine();
      plain.SkipToNextLine();
    }
    if (std::u16string_view(fast.token) != std::u16string_view(plain.token)) std::abort();
    if (fast.GetPosition() != plain.GetPosition() || fast.line != plain.line) std::abort();
  }
  return 0;
}
