// The conversion code page and the conversions over the platform layer.
#include "sdk/base/codepage.h"

#include <climits>
#include <cstring>

#include "sdk/base/crt.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"

namespace {

int g_code_page = 936;

// Texts up to this many source units are converted once into a stack block;
// longer ones are measured first and converted into a block of the exact size.
constexpr size_t kStackUnits = 512;

}  // namespace

// Paths are narrow text in the process code page too: the platform layer,
// which sits below this one, converts them from the same page.
void SetCodePage(int code_page) {
  g_code_page = code_page;
  PlatSetPathCodePage(static_cast<uint32_t>(code_page));
}

int GetCodePage() { return g_code_page; }

int ConvertMultiByteToWide(const char* src, int src_length, char16_t* dst, int dst_capacity) {
  return ConvertMultiByteToWide(g_code_page, src, src_length, dst, dst_capacity);
}

int ConvertMultiByteToWide(int code_page, const char* src, int src_length, char16_t* dst,
                           int dst_capacity) {
  return PlatMultiByteToWide(static_cast<uint32_t>(code_page), src, src_length, dst, dst_capacity);
}

int ConvertWideToMultiByte(const char16_t* src, int src_length, char* dst, int dst_capacity) {
  return ConvertWideToMultiByte(g_code_page, src, src_length, dst, dst_capacity);
}

int ConvertWideToMultiByte(int code_page, const char16_t* src, int src_length, char* dst,
                           int dst_capacity) {
  return PlatWideToMultiByte(static_cast<uint32_t>(code_page), src, src_length, dst, dst_capacity);
}

VWString ToWideString(const char* s) { return ToWideString(g_code_page, s); }

VWString ToWideString(int code_page, const char* s) {
  if (s == nullptr || s[0] == 0) return VWString();
  const size_t length = std::strlen(s);
  if (length <= kStackUnits) {
    // Every code page gives at most one 16-bit unit per byte.
    char16_t text[kStackUnits];
    const int n = ConvertMultiByteToWide(code_page, s, static_cast<int>(length), text,
                                         static_cast<int>(kStackUnits));
    if (n <= 0) return VWString();
    return VWString(text, n);
  }
  const int n = ConvertMultiByteToWide(code_page, s, -1, nullptr, 0);
  if (n <= 0) return VWString();
  char16_t* scratch = static_cast<char16_t*>(MemAlloc(static_cast<size_t>(n) * 2));
  if (scratch == nullptr) return VWString();
  const int written = ConvertMultiByteToWide(code_page, s, -1, scratch, n);
  VWString result;
  if (written > 0) {
    scratch[written - 1] = 0;
    result = VWString(scratch);
  }
  MemFree(scratch);
  return result;
}

VString ToNarrowString(const char16_t* s) { return ToNarrowString(g_code_page, s); }

VString ToNarrowString(int code_page, const char16_t* s) {
  if (s == nullptr || s[0] == 0) return VString();
  const size_t length = vcrt::wcslen(s);
  if (length <= kStackUnits / 4) {
    // At most four bytes per 16-bit unit (GB18030; UTF-8 needs three).
    char text[kStackUnits];
    const int n = ConvertWideToMultiByte(code_page, s, static_cast<int>(length), text,
                                         static_cast<int>(kStackUnits));
    if (n <= 0) return VString();
    return VString(text, n);
  }
  const int n = ConvertWideToMultiByte(code_page, s, -1, nullptr, 0);
  if (n <= 0) return VString();
  char* scratch = static_cast<char*>(MemAlloc(static_cast<size_t>(n)));
  if (scratch == nullptr) return VString();
  const int written = ConvertWideToMultiByte(code_page, s, -1, scratch, n);
  VString result;
  if (written > 0) {
    scratch[written - 1] = 0;
    result = VString(scratch);
  }
  MemFree(scratch);
  return result;
}

bool ToNarrowExact(const char16_t* s, VString* narrow) {
  return ToNarrowExact(s, s != nullptr ? vcrt::wcslen(s) : 0, narrow);
}

// The round trip is the test: a conversion may map several characters to
// one narrow form (best fit, the default character), and only the way back
// tells.
bool ToNarrowExact(const char16_t* s, size_t length, VString* narrow) {
  *narrow = ToNarrowString(s);
  const VWString back = ToWideString(static_cast<const char*>(*narrow));
  if (static_cast<size_t>(back.GetLength()) != length) return false;
  const char16_t* b = back;
  for (size_t i = 0; i < length; ++i) {
    if (b[i] != s[i]) return false;
  }
  return true;
}

bool CodePageHolds(const char16_t* s) {
  VString narrow;
  return ToNarrowExact(s, &narrow);
}
