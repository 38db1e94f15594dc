// The portable part of the file functions: the path code page and the
// conversion of narrow paths to and from the system's form.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sdk/text/utf16.h"
#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

namespace {

// Keeps one process-wide code page and the conversions that the POSIX and Windows file calls
// share. A path goes in through PathToWide, which decodes it with that code page; a directory name
// comes out through WideToPath, which encodes it again. The code page is a lone number that guards
// no other data, so relaxed atomic access is enough.
std::atomic<uint32_t> g_path_code_page{936};

}  // namespace

void PlatSetPathCodePage(uint32_t code_page) {
  g_path_code_page.store(code_page, std::memory_order_relaxed);
}

uint32_t PlatGetPathCodePage() { return g_path_code_page.load(std::memory_order_relaxed); }

namespace platform_internal {

// The caller's wide array needs kMaxNarrowPath + 1 units: the conversion may fill kMaxNarrowPath
// of them and the terminator follows.
int PathToWide(const char* path, char16_t separator, char16_t* wide) {
  if (path == nullptr || path[0] == '\0') return 0;
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kMaxNarrowPath)) return 0;
  const int got = PlatMultiByteToWide(PlatGetPathCodePage(), path, static_cast<int>(length),
                                      wide, kMaxNarrowPath);
  if (got <= 0) return 0;
  for (int i = 0; i < got;) {
    size_t units;
    const uint32_t c = vtext::DecodeUtf16(wide + i, static_cast<size_t>(got - i), &units);
    // A NUL, an invalid sequence in the code page or a lone surrogate.
    if (c == 0 || c == vtext::kReplacementCharacter) return 0;
    if (c == u'\\' || c == u'/') wide[i] = separator;
    i += static_cast<int>(units);
  }
  wide[got] = u'\0';
  return got;
}

size_t WideToPath(const char16_t* wide, size_t units, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0 || units >= static_cast<size_t>(INT_MAX)) return 0;
  const char16_t* text = wide;
  // Read once, so that measuring and writing use the same code page even if another thread changes
  // it in between.
  const uint32_t cp = PlatGetPathCodePage();
  // The count takes in the terminator: two characters of two bytes each need a capacity of 5.
  const int count = static_cast<int>(units) + 1;
  const int needed = PlatWideToMultiByte(cp, text, count, nullptr, 0);
  if (needed <= 0 || static_cast<size_t>(needed) > capacity) return 0;
  const int got = PlatWideToMultiByte(cp, text, count, buffer, static_cast<int>(capacity));
  if (got <= 0) return 0;
  buffer[got - 1] = '\0';
  return std::strlen(buffer);
}

bool FilterOpenMode(const char* mode, bool add_binary, char* out, size_t capacity) {
  if (mode == nullptr || capacity < 2) return false;
  size_t n = 0;
  bool binary = false;
  // Two places stay free for an added 'b' and the NUL, so a capacity of 16 takes at most 14
  // letters and drops the rest.
  for (const char* q = mode; *q != '\0' && n + 2 < capacity; ++q) {
    if (*q == 't') continue;
    if (*q == 'b') binary = true;
    out[n++] = *q;
  }
  if (n == 0) return false;
  if (add_binary && !binary) out[n++] = 'b';
  out[n] = '\0';
  return true;
}

bool SeekWhence(int origin, int* whence) {
  switch (origin) {
    case 0: *whence = SEEK_SET; return true;
    case 1: *whence = SEEK_CUR; return true;
    case 2: *whence = SEEK_END; return true;
    default: return false;
  }
}

}  // namespace platform_internal
