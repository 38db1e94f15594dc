// Files on Windows: the system calls. Narrow paths are converted to UTF-16 by
// the portable rule of file.cpp (with the path code page, whatever the
// system's ANSI code page is) and opened through the wide calls, so a path
// with Chinese characters opens the same file on every system.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

namespace {

using platform_internal::kMaxNarrowPath;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600ll;

// A converted path on the stack: this layer never allocates, so the memory
// manager may call it.
struct SystemPath {
  wchar_t text[kMaxNarrowPath + 1];
};

// Converts a narrow path to UTF-16 with '\' separators; false when the
// portable conversion refuses it.
bool ToSystemPath(const char* path, SystemPath* out) {
  out->text[0] = L'\0';
  return platform_internal::PathToWide(path, u'\\', reinterpret_cast<char16_t*>(out->text)) > 0;
}

int64_t FileTimeToUnixSeconds(const FILETIME& ft) {
  const int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return ticks / 10000000 - kFileTimeEpochOffset;
}

}  // namespace

FILE* PlatOpenFile(const char* path, const char* mode) {
  // Always binary, as on POSIX: the files the SDK writes hold the same bytes
  // on both systems (logs end lines with "\n"). The text-mode letter is dropped.
  char narrow[16];
  if (!platform_internal::FilterOpenMode(mode, true, narrow, sizeof(narrow))) return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  wchar_t m[16];
  size_t n = 0;
  for (; narrow[n] != '\0'; ++n) m[n] = static_cast<unsigned char>(narrow[n]);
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
  return platform_internal::WideToPath(reinterpret_cast<const char16_t*>(wide), units, buffer,
                                      capacity);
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

bool PlatSyncFolder(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  // The file system's journal keeps renames; a folder handle cannot be
  // flushed here, so the folder only has to exist.
  const DWORD attributes = GetFileAttributesW(sys.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PlatSeekFile(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return false;
  int whence;
  if (!platform_internal::SeekWhence(origin, &whence)) return false;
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
