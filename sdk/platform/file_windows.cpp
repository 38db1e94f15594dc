// Files on Windows: the system calls. Narrow paths are converted to UTF-16 by
// the portable rule of file.cpp (with the path code page, whatever the
// system's ANSI code page is) and opened through the wide calls, so a path
// with Chinese characters opens the same file on every system.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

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

size_t PlatGetUserStateFolder(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  wchar_t wide[kMaxNarrowPath + 1];
  const DWORD units = GetEnvironmentVariableW(L"LOCALAPPDATA", wide, kMaxNarrowPath + 1);
  if (units == 0 || units > kMaxNarrowPath) return 0;
  return platform_internal::WideToPath(reinterpret_cast<const char16_t*>(wide), units, buffer,
                                      capacity);
}

bool PlatMakePrivateFolder(const char* path) {
  // The user's own profile folders are closed to others already; the folder
  // only has to be a real one, not a link or junction.
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  size_t length = wcslen(sys.text);
  while (length > 3 && sys.text[length - 1] == L'\\') sys.text[--length] = L'\0';
  if (!CreateDirectoryW(sys.text, nullptr) && GetLastError() == ERROR_PATH_NOT_FOUND) {
    wchar_t* slash = wcsrchr(sys.text, L'\\');
    if (slash != nullptr && slash != sys.text) {
      *slash = L'\0';
      char narrow[kMaxNarrowPath + 1];
      const size_t n = platform_internal::WideToPath(
          reinterpret_cast<const char16_t*>(sys.text), wcslen(sys.text), narrow, sizeof(narrow));
      *slash = L'\\';
      if (n == 0 || !PlatMakePrivateFolder(narrow)) return false;
      CreateDirectoryW(sys.text, nullptr);
    }
  }
  const DWORD attributes = GetFileAttributesW(sys.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

FILE* PlatOpenPrivateFile(const char* path, const char* mode) {
  char m[16];
  if (!platform_internal::FilterOpenMode(mode, true, m, sizeof(m))) return nullptr;
  const bool append = m[0] == 'a';
  if (!append && m[0] != 'w') return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  if (!append && !DeleteFileW(sys.text) && GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  // The link itself is opened, never what it points to, and then refused.
  HANDLE h = CreateFileW(sys.text, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                         nullptr, append ? OPEN_ALWAYS : CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), append ? _O_APPEND : 0);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _fdopen(fd, append ? "ab" : "wb");
  if (f == nullptr) _close(fd);
  return f;
}

bool PlatGetFileStatus(const char* path, PlatFileStatus* out) {
  SystemPath sys;
  if (out == nullptr || !ToSystemPath(path, &sys)) return false;
  HANDLE h = CreateFileW(sys.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != FALSE;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  if (!ok) return false;
  *out = PlatFileStatus();
  out->regular = disk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  out->device = info.dwVolumeSerialNumber;
  out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool PlatCopyFileAccess(FILE* stream, const PlatFileStatus&) { return stream != nullptr; }

void PlatFailWritesPastFileSizeLimit() {}
