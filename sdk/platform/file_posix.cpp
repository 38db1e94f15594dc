// Files on POSIX. Narrow paths arrive in the path code page with '\' separators;
// they are converted to UTF-16 with that code page (so a trail byte of a
// double-byte character that happens to equal '\' is never taken for a
// separator), every '\' becomes '/', and the result is encoded as UTF-8 for the
// system. A path that does not convert cleanly is refused rather than opened
// under a different name.
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <climits>

#include "sdk/platform/platform.h"
#include "sdk/platform/utf8.h"

namespace {

std::atomic<uint32_t> g_path_code_page{936};

// Longest narrow path taken; the SDK's own buffers hold 259 characters.
constexpr int kMaxNarrowPath = 2048;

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

// Appends code point cp as UTF-8 at out[*n]; false when it does not fit
// (room for the terminator is kept).
bool PutUtf8(char* out, size_t capacity, size_t* n, uint32_t cp) {
  char b[4];
  const size_t k = static_cast<size_t>(platform_internal::EncodeUtf8(cp, b));
  if (*n + k >= capacity) return false;
  std::memcpy(out + *n, b, k);
  *n += k;
  return true;
}

// Converts a narrow path to the system's UTF-8 form. False when the path is
// null, empty or too long, the code page is unknown, a byte sequence is invalid
// in the code page, or the UTF-16 text holds a lone surrogate.
bool ToSystemPath(const char* path, SystemPath* out) {
  out->text[0] = '\0';
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(kMaxNarrowPath)) return false;
  const uint32_t cp = g_path_code_page.load(std::memory_order_relaxed);
  if (IsAsciiCompatible(cp)) {
    // Plain ASCII converts to itself: no code-page conversion needed.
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
  const int got = PlatMultiByteToWide(cp, path, static_cast<int>(length), wide, kMaxNarrowPath);
  if (got <= 0) return false;
  size_t n = 0;
  for (int i = 0; i < got; ++i) {
    uint32_t c = wide[i];
    if (c == 0 || c == 0xFFFD) return false;  // an invalid sequence in the code page
    if (c == u'\\') c = u'/';
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= got) return false;
      const uint32_t low = wide[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (!PutUtf8(out->text, sizeof(out->text), &n, c)) return false;
  }
  out->text[n] = '\0';
  return true;
}

// Decodes UTF-8 into UTF-16 (invalid sequences become U+FFFD); returns the
// number of units written, terminator excluded, or -1 when it does not fit.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity) {
  int n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p;
    int extra = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, min = 0x10000;
    } else {
      extra = -1;
    }
    ++p;
    bool ok = extra >= 0;
    for (int k = 0; ok && k < extra; ++k) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
      ++p;
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      if (n + 2 >= capacity) return -1;
      c -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 >= capacity) return -1;
      out[n++] = static_cast<char16_t>(c);
    }
  }
  out[n] = u'\0';
  return n;
}

}  // namespace

void PlatSetPathCodePage(uint32_t code_page) {
  g_path_code_page.store(code_page, std::memory_order_relaxed);
}

uint32_t PlatGetPathCodePage() { return g_path_code_page.load(std::memory_order_relaxed); }

FILE* PlatOpenFile(const char* path, const char* mode) {
  if (mode == nullptr) return nullptr;
  SystemPath sys;
  if (!ToSystemPath(path, &sys)) return nullptr;
  // The runtime's text-mode letter has no meaning here; glibc ignores 't' in
  // some positions but not all, so drop it.
  char m[16];
  size_t n = 0;
  for (const char* q = mode; *q != '\0' && n + 1 < sizeof(m); ++q) {
    if (*q != 't') m[n++] = *q;
  }
  m[n] = '\0';
  if (n == 0) return nullptr;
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
  const int units = Utf8ToUtf16(cwd, wide, PATH_MAX + 2);
  if (units < 0) return 0;
  const uint32_t cp = g_path_code_page.load(std::memory_order_relaxed);
  const int needed = PlatWideToMultiByte(cp, wide, units + 1, nullptr, 0);
  if (needed <= 0 || static_cast<size_t>(needed) > capacity) return 0;
  const int got = PlatWideToMultiByte(cp, wide, units + 1, buffer, static_cast<int>(capacity));
  if (got <= 0) return 0;
  buffer[got - 1] = '\0';
  return std::strlen(buffer);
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

bool PlatSeekFile(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return false;
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return false;
  }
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
