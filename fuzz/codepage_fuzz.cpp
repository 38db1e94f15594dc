// Arbitrary bytes through both conversions in several code pages, and the
// strings built from them: nothing may crash or read past its input. Inputs
// whose first byte has the high bit set are used as formats instead: Format
// must never write past its buffer, whatever the estimate said.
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

// Read as a narrow text it is "w"; as a wide one "wide".
const char16_t kArgText[] = u"wide";

// Keeps a fuzzed format to what a fixed argument list can serve: at most
// eight directives, no '*' (it would take a pointer as a width), numbers of
// at most three digits.
std::vector<char> TameFormat(const uint8_t* data, size_t size) {
  std::vector<char> format;
  int directives = 0;
  int digits = 0;
  for (size_t i = 0; i < size && i < 96; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0') break;
    if (c == '*') c = '1';
    if (c == '%' && ++directives > 8) break;
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 3) continue;
    format.push_back(c);
  }
  format.push_back('\0');
  return format;
}

void FuzzFormat(const uint8_t* data, size_t size) {
  std::vector<char> format = TameFormat(data, size);
  const char16_t* t = kArgText;
  VString s;
  s.Format(format.data(), t, t, t, t, t, t, t, t, t, t, 1.5, -2.0, 1e300, 0.0, 3.25, 1e-300, 7.0, 8.0);
  const int capacity = reinterpret_cast<const int32_t*>(static_cast<const char*>(s))[-1];
  if (!s.IsEmpty() && s.GetLength() > capacity) __builtin_trap();
  std::vector<char16_t> wide(format.begin(), format.end());
  VWString w;
  w.Format(wide.data(), t, t, t, t, t, t, t, t, t, t, 1.5, -2.0, 1e300, 0.0, 3.25, 1e-300, 7.0, 8.0);
  const int wide_capacity = reinterpret_cast<const int32_t*>(static_cast<const char16_t*>(w))[-1];
  if (!w.IsEmpty() && w.GetLength() > wide_capacity) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 0x80) {
    FuzzFormat(data + 1, size - 1);
    return 0;
  }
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
