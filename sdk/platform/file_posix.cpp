// Files on POSIX: the system calls. Narrow paths are converted to UTF-16 by
// the portable rule of file.cpp (so a trail byte of a double-byte character
// that happens to equal '\' is never taken for a separator), with '/' as the
// separator, and encoded as UTF-8 for the system.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <climits>

#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"
#include "sdk/text/utf16.h"

namespace {

using platform_internal::kMaxNarrowPath;

// A converted path on the stack: this layer never allocates, so the memory
// manager may call it.
struct SystemPath {
  char text[kMaxNarrowPath * 3 + 1];
};

// Code pages whose bytes below 0x80 are ASCII (the ANSI, OEM, ISO and UTF-8
// pages a narrow path may be in).
bool IsAsciiCompatible(uint32_t cp) {
  switch (cp) {
    case 437: case 850: case 866: case 874: case 932: case 936: case 949: case 950:
    case 20127: case 20936: case 54936: case 65001:
      return true;
    default:
      return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28605);
  }
}

// Converts a narrow path to the system's UTF-8 form with '/' separators;
// false when the portable conversion refuses it.
bool ToSystemPath(const char* path, SystemPath* out) {
  out->text[0] = '\0';
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kMaxNarrowPath)) return false;
  if (IsAsciiCompatible(PlatGetPathCodePage())) {
    // Plain ASCII is its own UTF-8: no code-page conversion needed.
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(path[i]);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      out->text[i] = c == '\\' ? '/' : static_cast<char>(c);
    }
    if (ascii) {
      out->text[length] = '\0';
      return true;
    }
  }
  char16_t wide[kMaxNarrowPath + 1];
  if (platform_internal::PathToWide(path, u'/', wide) == 0) return false;
  return vtext::Utf16ToUtf8(wide, out->text, sizeof(out->text));
}

}  // namespace

FILE* PlatOpenFile(const char* path, const char* mode) {
  // The runtime's text-mode letter has no meaning here; glibc ignores 't' in
  // some positions but not all, so it goes.
  char m[16];
  if (!platform_internal::FilterOpenMode(mode, false, m, sizeof(m))) return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  FILE* f = std::fopen(sys.text, m);
  if (f == nullptr) return nullptr;
  // A directory opens for reading on POSIX; on the system this stands in for it does not.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

uint32_t PlatGetFileAttributes(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return PLAT_ATTR_INVALID;
  struct stat st;
  if (stat(sys.text, &st) != 0) return PLAT_ATTR_INVALID;
  return S_ISDIR(st.st_mode) ? PLAT_ATTR_DIRECTORY : PLAT_ATTR_NORMAL;
}

bool PlatCreateDirectory(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  return mkdir(sys.text, 0777) == 0;
}

size_t PlatGetCurrentDirectory(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  char cwd[PATH_MAX + 1];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return 0;
  char16_t wide[PATH_MAX + 2];
  const int units = vtext::Utf8ToUtf16(cwd, wide, PATH_MAX + 2);
  if (units < 0) return 0;
  return platform_internal::WideToPath(wide, static_cast<size_t>(units), buffer, capacity);
}

bool PlatSetFileSize(FILE* stream, int64_t size) {
  if (stream == nullptr || size < 0) return false;
  if (std::fflush(stream) != 0) return false;
  return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

bool PlatFlushFile(FILE* stream, bool sync) {
  if (stream == nullptr) return false;
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) return false;
  if (!sync) return true;
  // Devices that cannot sync (pipes, some virtual files) have nothing to lose.
  return fsync(fileno(stream)) == 0 || errno == EINVAL || errno == EROFS;
}

bool PlatSyncFolder(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  const int fd = open(sys.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // File systems that cannot sync a folder have nothing to lose.
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  close(fd);
  return ok;
}

bool PlatSeekFile(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return false;
  int whence;
  if (!platform_internal::SeekWhence(origin, &whence)) return false;
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

int64_t PlatTellFile(FILE* stream) {
  if (stream == nullptr) return -1;
  return static_cast<int64_t>(ftello(stream));
}

bool PlatRemoveFile(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  return unlink(sys.text) == 0;
}

bool PlatGetFileModificationTime(const char* path, int64_t* seconds) {
  SystemPath sys;
  if (seconds == nullptr || !ToSystemPath(path, &sys)) return false;
  struct stat st;
  if (stat(sys.text, &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool PlatGetStreamModificationTime(FILE* stream, int64_t* seconds) {
  if (stream == nullptr || seconds == nullptr) return false;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

namespace {

// Makes the folder sys (system form, changed in place while it works) and
// every missing one above it, each for this user only; true when it is there.
bool MakeFolderLevels(char* sys) {
  if (mkdir(sys, 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  char* slash = std::strrchr(sys, '/');
  if (slash == nullptr || slash == sys) return false;
  *slash = '\0';
  const bool above = MakeFolderLevels(sys);
  *slash = '/';
  return above && (mkdir(sys, 0700) == 0 || errno == EEXIST);
}

}  // namespace

size_t PlatGetUserStateFolder(char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  char folder[PATH_MAX + 1];
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  int n;
  if (state != nullptr && state[0] == '/') {
    n = std::snprintf(folder, sizeof(folder), "%s", state);
  } else if (home != nullptr && home[0] == '/') {
    n = std::snprintf(folder, sizeof(folder), "%s/.local/state", home);
  } else {
    return 0;
  }
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(folder)) return 0;
  char16_t wide[PATH_MAX + 2];
  const int units = vtext::Utf8ToUtf16(folder, wide, PATH_MAX + 2);
  if (units < 0) return 0;
  return platform_internal::WideToPath(wide, static_cast<size_t>(units), buffer, capacity);
}

bool PlatMakePrivateFolder(const char* path) {
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return false;
  size_t length = std::strlen(sys.text);
  while (length > 1 && sys.text[length - 1] == '/') sys.text[--length] = '\0';
  if (!MakeFolderLevels(sys.text)) return false;
  // Opened without following a link, so what is checked is what was named.
  const int fd = open(sys.text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 0700) == 0;
  close(fd);
  return ok;
}

FILE* PlatOpenPrivateFile(const char* path, const char* mode) {
  char m[16];
  if (!platform_internal::FilterOpenMode(mode, false, m, sizeof(m))) return nullptr;
  const bool append = m[0] == 'a';
  if (!append && m[0] != 'w') return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (append) {
    flags |= O_APPEND;
  } else {
    // A new file in place of whatever name is there: a link is removed, not
    // followed, and a name made again between the two calls is refused.
    if (unlink(sys.text) != 0 && errno != ENOENT) return nullptr;
    flags |= O_EXCL;
  }
  const int fd = open(sys.text, flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, append ? "a" : "w");
  if (f == nullptr) close(fd);
  return f;
}

bool PlatGetFileStatus(const char* path, PlatFileStatus* out) {
  SystemPath sys;
  if (out == nullptr || !ToSystemPath(path, &sys)) return false;
  struct stat st;
  if (stat(sys.text, &st) != 0) return false;
  out->regular = S_ISREG(st.st_mode);
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->permissions = static_cast<uint32_t>(st.st_mode & 07777);
  out->owner = static_cast<uint32_t>(st.st_uid);
  out->group = static_cast<uint32_t>(st.st_gid);
  return true;
}

bool PlatCopyFileAccess(FILE* stream, const PlatFileStatus& status) {
  if (stream == nullptr) return false;
  const int fd = fileno(stream);
  // Owner first: a change of owner may clear the set-id bits set after it.
  // Only the superuser may give a file away; a group of this user's is kept.
  struct stat st;
  if (fstat(fd, &st) == 0 &&
      (st.st_uid != status.owner || st.st_gid != status.group) &&
      fchown(fd, static_cast<uid_t>(status.owner), static_cast<gid_t>(status.group)) != 0) {
    (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(status.group));
  }
  return fchmod(fd, static_cast<mode_t>(status.permissions)) == 0;
}

void PlatFailWritesPastFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }
