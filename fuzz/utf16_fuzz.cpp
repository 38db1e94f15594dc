// Arbitrary bytes as UTF-8 and as UTF-16 through the text library's
// conversions: nothing may crash or read past its input, the fixed-buffer
// forms agree with the string forms, and what comes out as UTF-16 converts
// to UTF-8 and back unchanged (every broken sequence became U+FFFD).
// fuzz-libs: tollgrove_text
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/text/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = vtext::Utf8ToUtf16(narrow.c_str());
  const std::string back = vtext::Utf16ToUtf8(wide.c_str());
  if (vtext::Utf8ToUtf16(back.c_str()) != wide) std::abort();

  std::vector<char16_t> fixed(wide.size() + 1);
  if (vtext::Utf8ToUtf16(narrow.c_str(), fixed.data(), fixed.size()) !=
      static_cast<int>(wide.size())) {
    std::abort();
  }
  if (!wide.empty() && vtext::Utf8ToUtf16(narrow.c_str(), fixed.data(), wide.size()) != -1) {
    std::abort();
  }

  // The same bytes as UTF-16 units, unpaired surrogates and all.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) {
    units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const std::string utf8 = vtext::Utf16ToUtf8(units.data(), units.size());
  const std::u16string round = vtext::Utf8ToUtf16(utf8.c_str());
  if (vtext::Utf16ToUtf8(round.c_str()) != vtext::Utf16ToUtf8(units.c_str())) std::abort();
  std::vector<char> buffer(utf8.size() + 1);
  vtext::Utf16ToUtf8(units.c_str(), buffer.data(), buffer.size());
  return 0;
}
