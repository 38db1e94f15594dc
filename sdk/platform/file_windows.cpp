// Files on Windows. Narrow paths arrive in the path code page; they are
// converted to UTF-16 with that code page (whatever the system's ANSI code
// page is) and opened through the wide calls, so a path with Chinese
// characters opens the same file on every system. '\' and '/' both separate.
// A path that does not convert cleanly is refused rather than opened under a
// different name.
#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

std::atomic<uint32_t> g_path_code_page{936};

// Longest narrow path taken; the SDK's own buffers hold 259 characters.
constexpr int kMaxNarrowPath = 2048;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600ll;

// A converted path on the stack: this layer never allocates, so the memory
// manager may call it.
struct SystemPath {
  wchar_t text[kMaxNarrowPath + 1];
};

// Converts a narrow path to UTF-16 with '\' separators. False when the path
// is null, empty or too long, the code page is unknown, a byte sequence is
// invalid in the code page, or the text holds a lone surrogate.
bool ToSystemPath(const char* path, SystemPath* out) {
  out->text[0] = L'\0';
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kMaxNarrowPath)) return false;
  const uint32_t cp = g_path_code_page.load(std::memory_order_relaxed);
  char16_t* wide = reinterpret_cast<char16_t*>(out->text);
  const int got = PlatMultiByteToWide(cp, path, static_cast<int>(length), wide, kMaxNarrowPath);
  if (got <= 0) return false;
  for (int i = 0; i < got; ++i) {
    const char16_t c = wide[i];
    if (c == 0 || c == 0xFFFD) return false;  // an invalid sequence in the code page
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= got || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    } else if (c == u'/') {
      wide[i] = u'\\';
    }
  }
  wide[got] = u'\0';
  return true;
}

int64_t FileTimeToUnixSeconds(const FILETIME& ft) {
  const int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return ticks / 10000000 - kFileTimeEpochOffset;
}

}  // namespace

void PlatSetPathCodePage(uint32_t code_page) {
  g_path_code_page.store(code_page, std::memory_order_relaxed);
}

uint32_t PlatGetPathCodePage() { return g_path_code_page.load(std::memory_order_relaxed); }

FILE* PlatOpenFile(const char* path, const char* mode) {
  if (mode == nullptr || mode[0] == '\0') return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  // Always binary, as on POSIX: the files the SDK writes hold the same bytes
  // on both systems (logs end lines with "\n"). The text-mode letter is dropped.
  wchar_t m[16];
  size_t n = 0;
  bool binary = false;
  for (const char* q = mode; *q != '\0' && n + 2 < sizeof(m) / sizeof(m[0]); ++q) {
    if (*q == 't') continue;
    if (*q == 'b') binary = true;
    m[n++] = static_cast<unsigned char>(*q);
  }
  if (n == 0) return nullptr;
  if (!binary) m[n++] = L'b';
  m[n] = L'\0';
  // A directory does not open (the runtime refuses it too).
  return _wfopen(sys.text, m);
}

uint32_t PlatGetFileAttributes(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return PLAT_ATTR_INVALID;
  const DWORD attributes = GetFileAttributesW(sys.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PLAT_ATTR_INVALID;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PLAT_ATTR_DIRECTORY : PLAT_ATTR_NORMAL;
}

bool PlatCreateDirectory(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  return CreateDirectoryW(sys.text, nullptr) != FALSE;
}

size_t PlatGetCurrentDirectory(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  wchar_t wide[kMaxNarrowPath + 1];
  const DWORD units = GetCurrentDirectoryW(kMaxNarrowPath + 1, wide);
  if (units == 0 || units > kMaxNarrowPath) return 0;
  const char16_t* text = reinterpret_cast<const char16_t*>(wide);
  const uint32_t cp = g_path_code_page.load(std::memory_order_relaxed);
  const int needed = PlatWideToMultiByte(cp, text, static_cast<int>(units) + 1, nullptr, 0);
  if (needed <= 0 || static_cast<size_t>(needed) > capacity) return 0;
  const int got =
      PlatWideToMultiByte(cp, text, static_cast<int>(units) + 1, buffer, static_cast<int>(capacity));
  if (got <= 0) return 0;
  buffer[got - 1] = '\0';
  return std::strlen(buffer);
}

bool PlatSetFileSize(FILE* stream, int64_t size) {
  if (stream == nullptr || size < 0) return false;
  if (std::fflush(stream) != 0) return false;
  return _chsize_s(_fileno(stream), size) == 0;
}

bool PlatFlushFile(FILE* stream, bool sync) {
  if (stream == nullptr) return false;
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) return false;
  return !sync || _commit(_fileno(stream)) == 0;
}

bool PlatSeekFile(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return false;
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return false;
  }
  return _fseeki64(stream, offset, whence) == 0;
}

int64_t PlatTellFile(FILE* stream) {
  if (stream == nullptr) return -1;
  return _ftelli64(stream);
}

bool PlatRemoveFile(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  return DeleteFileW(sys.text) != FALSE;
}

bool PlatGetFileModificationTime(const char* path, int64_t* seconds) {
  SystemPath sys;
  if (seconds == nullptr || !ToSystemPath(path, &sys)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(sys.text, GetFileExInfoStandard, &data)) return false;
  *seconds = FileTimeToUnixSeconds(data.ftLastWriteTime);
  return true;
}

bool PlatGetStreamModificationTime(FILE* stream, int64_t* seconds) {
  if (stream == nullptr || seconds == nullptr) return false;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return false;
  FILETIME written;
  if (!GetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &written)) return false;
  *seconds = FileTimeToUnixSeconds(written);
  return true;
}
