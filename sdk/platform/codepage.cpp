// The portable part of code-page conversion: the Win32 result rules of
// MultiByteToWideChar / WideCharToMultiByte. A length of -1 converts and
// counts the terminator, a capacity of 0 asks for the size, 0 means failure
// (unknown code page, bad arguments, no room). Text of bytes below 0x80 is the
// same in every supported code page and is copied here; the rest goes to the
// system's conversion (codepage_posix.cpp / codepage_windows.cpp).
#include <climits>
#include <cstring>
#include <type_traits>

#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

namespace {

// The units a source of length (-1: up to and with its terminator) holds.
template <typename Unit>
size_t SourceUnits(const Unit* src, int length) {
  if (length != -1) return static_cast<size_t>(length);
  size_t n = 0;
  while (src[n] != 0) ++n;
  return n + 1;
}

// Converts the source with convert unless it is plain ASCII, which is copied.
template <typename In, typename Out, typename Convert>
int ConvertWithRules(uint32_t code_page, const In* src, int src_length, Out* dst,
                     int dst_capacity, Convert convert) {
  if (src == nullptr || src_length == 0 || src_length < -1 || dst_capacity < 0) return 0;
  if (dst_capacity > 0 && dst == nullptr) return 0;
  if (!platform_internal::CodePageSupported(code_page)) return 0;
  const size_t in_units = SourceUnits(src, src_length);
  bool ascii = true;
  for (size_t i = 0; i < in_units; ++i) {
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<In>>(src[i])) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    if (in_units > static_cast<size_t>(INT_MAX)) return 0;
    if (dst_capacity == 0) return static_cast<int>(in_units);
    if (in_units > static_cast<size_t>(dst_capacity)) return 0;
    for (size_t i = 0; i < in_units; ++i) dst[i] = static_cast<Out>(src[i]);
    return static_cast<int>(in_units);
  }
  const int64_t used = convert(code_page, src, in_units, dst_capacity == 0 ? nullptr : dst,
                               static_cast<size_t>(dst_capacity));
  return used < 0 || used > INT_MAX ? 0 : static_cast<int>(used);
}

}  // namespace

int PlatMultiByteToWide(uint32_t code_page, const char* src, int src_length, char16_t* dst,
                        int dst_capacity) {
  return ConvertWithRules(code_page, src, src_length, dst, dst_capacity,
                          platform_internal::NarrowToWide);
}

int PlatWideToMultiByte(uint32_t code_page, const char16_t* src, int src_length, char* dst,
                        int dst_capacity) {
  return ConvertWithRules(code_page, src, src_length, dst, dst_capacity,
                          platform_internal::WideToNarrow);
}
