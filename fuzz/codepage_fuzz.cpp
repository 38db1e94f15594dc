// Arbitrary bytes through both conversions in several code pages, and the
// strings built from them: nothing may crash or read past its input.
// fuzz-libs: tollgrove_base
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/base/codepage.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

namespace {

const int kCodePages[] = {936, 950, 932, 949, 1252, 65001, 54936, 12345};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int code_page = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
  ++data;
  --size;
  if (size > 4096) size = 4096;

  // Counted narrow input, in an exactly sized block.
  std::vector<char> narrow(data, data + size);
  const int n = static_cast<int>(size);
  if (n > 0) {
    const int need = ConvertMultiByteToWide(code_page, narrow.data(), n, nullptr, 0);
    if (need > 0) {
      std::vector<char16_t> wide(static_cast<size_t>(need));
      const int got = ConvertMultiByteToWide(code_page, narrow.data(), n, wide.data(), need);
      if (got != need) __builtin_trap();
      // Back again, measured and converted.
      const int back = ConvertWideToMultiByte(code_page, wide.data(), got, nullptr, 0);
      if (back > 0) {
        std::vector<char> out(static_cast<size_t>(back));
        if (ConvertWideToMultiByte(code_page, wide.data(), got, out.data(), back) != back) {
          __builtin_trap();
        }
      }
      // Too small a destination fails without writing past it.
      if (need > 1) {
        std::vector<char16_t> small(static_cast<size_t>(need - 1));
        if (ConvertMultiByteToWide(code_page, narrow.data(), n, small.data(), need - 1) != 0) {
          __builtin_trap();
        }
      }
    }
  }

  // The same bytes read as counted UTF-16 (unpaired surrogates included).
  const size_t units = size / 2;
  if (units > 0) {
    std::vector<char16_t> wide(units);
    std::memcpy(wide.data(), data, units * 2);
    const int need = ConvertWideToMultiByte(code_page, wide.data(), static_cast<int>(units), nullptr, 0);
    if (need > 0) {
      std::vector<char> out(static_cast<size_t>(need));
      if (ConvertWideToMultiByte(code_page, wide.data(), static_cast<int>(units), out.data(), need) != need) {
        __builtin_trap();
      }
    }
  }

  // Zero-terminated forms through the strings.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  VWString w = ToWideString(code_page, text.data());
  VString s = ToNarrowString(code_page, w);
  std::vector<char16_t> wtext(units + 1, 0);
  std::memcpy(wtext.data(), data, units * 2);
  VString s2 = ToNarrowString(code_page, wtext.data());
  VWString w2 = ToWideString(code_page, s2);
  // Exercise the formatters on converted text.
  VString f;
  f.Format("%s|%S|%d", static_cast<const char*>(s), static_cast<const char16_t*>(w2), n);
  VWString g;
  g.Format(u"%s|%S", static_cast<const char16_t*>(w), static_cast<const char*>(s2));
  if (f.GetLength() < 0 || g.GetLength() < 0) __builtin_trap();
  return 0;
}
