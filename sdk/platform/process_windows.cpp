// The process functions on Windows: the system calls.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

// If Windows cannot split the command line, argc and argv stay as the caller passed them.
void PlatUseUtf8Arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  platform_internal::KeepUtf8Arguments(reinterpret_cast<const char16_t* const*>(wide), count,
                                       argc, argv);
  // CommandLineToArgvW puts the pointers and their strings in one block, so a single LocalFree
  // releases both, and it must come after the conversion has read them.
  LocalFree(wide);
}

void PlatSetBinaryStandardStreams() {
  // Text mode would write each "\n" as "\r\n" and so change binary output.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// In text mode the runtime turns "\r\n" into "\n" and takes byte 0x1A as the end of input.
void PlatSetBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

bool PlatIsTerminal(FILE* stream) { return stream != nullptr && _isatty(_fileno(stream)) != 0; }

int PlatProcessorCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    int count = 0;
    // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts three
    // processors.
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++count;
    if (count > 0) return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

size_t PlatMakeTemporaryFolder(const char* prefix, char* buffer, size_t capacity) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH is the size needed, not a length written, so base holds no usable
  // path.
  if (n == 0 || n > MAX_PATH) return 0;
  char16_t wide_prefix[64];
  // Zero units make "%.*ls" print nothing, so wide_prefix is not read when there is no prefix.
  int prefix_units = 0;
  if (prefix != nullptr && prefix[0] != '\0') {
    prefix_units = PlatMultiByteToWide(65001, prefix, -1, wide_prefix, 64);
    if (prefix_units <= 0) return 0;
    --prefix_units;  // the terminator
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const unsigned value = static_cast<unsigned>(counter.QuadPart) ^
                           (GetCurrentProcessId() << 16) ^ static_cast<unsigned>(attempt * 7919);
    wchar_t path[MAX_PATH + 80];
    // The array fits the longest case: 260 units of base, 63 of prefix, 8 hex digits and the
    // terminator make 332 of 340.
    int length = swprintf(path, MAX_PATH + 80, L"%ls%.*ls%08x", base, prefix_units,
                          reinterpret_cast<const wchar_t*>(wide_prefix), value);
    if (length <= 0) return 0;
    // The folder under the user's own temporary folder inherits its access
    // rules, which keep other users out.
    if (CreateDirectoryW(path, nullptr)) {
      const size_t got = platform_internal::WideToPath(reinterpret_cast<const char16_t*>(path),
                                                       static_cast<size_t>(length), buffer,
                                                       capacity);
      // The caller could not learn the name of this folder, so it is not left behind.
      if (got == 0) RemoveDirectoryW(path);
      return got;
    }
    // Only a name already taken is worth another attempt with a new value.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
  return 0;
}

bool PlatRemoveFolder(const char* path) {
  wchar_t wide[platform_internal::kMaxNarrowPath + 1];
  if (platform_internal::PathToWide(path, u'\\', reinterpret_cast<char16_t*>(wide)) == 0) {
    return false;
  }
  // RemoveDirectoryW deletes an empty folder only; one with content stays and gives false.
  return RemoveDirectoryW(wide) != FALSE;
}
