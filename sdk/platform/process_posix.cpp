// The process functions on POSIX: arguments are UTF-8 already and streams
// have no text mode; the rest are system calls.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sdk/text/utf16.h"
#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

// Arguments and standard streams pass through untouched, while the other functions ask the system
// directly. The two folder functions convert between the caller's path code page and the UTF-8
// given to the system calls, with UTF-16 as the middle step.
void PlatUseUtf8Arguments(int*, char***) {}

void PlatSetBinaryStandardStreams() {}

void PlatSetBinaryStandardInput() {}

bool PlatIsTerminal(FILE* stream) { return stream != nullptr && isatty(fileno(stream)) != 0; }

int PlatProcessorCount() {
#ifdef __linux__
  // The affinity, not the machine: "taskset -c 0-3" means four.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  // Reached off Linux or when the affinity call fails; sysconf's -1 on failure becomes 1.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

size_t PlatMakeTemporaryFolder(const char* prefix, char* buffer, size_t capacity) {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  char pattern[platform_internal::kMaxNarrowPath];
  const int n = snprintf(pattern, sizeof(pattern), "%s/%sXXXXXX", base,
                         prefix != nullptr ? prefix : "");
  // snprintf returns the length it wanted, so 2048 or more means the pattern was cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(pattern)) return 0;
  // mkdtemp makes the folder with mode 0700.
  if (mkdtemp(pattern) == nullptr) return 0;
  char16_t wide[platform_internal::kMaxNarrowPath + 1];
  const int units = vtext::Utf8ToUtf16(pattern, wide, platform_internal::kMaxNarrowPath + 1);
  const size_t length =
      units < 0 ? 0 : platform_internal::WideToPath(wide, static_cast<size_t>(units), buffer, capacity);
  // Without a converted name the caller could never find the folder, so it is removed again.
  if (length == 0) rmdir(pattern);
  return length;
}

bool PlatRemoveFolder(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  char16_t wide[platform_internal::kMaxNarrowPath + 1];
  if (platform_internal::PathToWide(path, u'/', wide) == 0) return false;
  // A UTF-16 unit needs at most three UTF-8 bytes, so 2048 units fit in 6144 plus the NUL.
  char system_path[platform_internal::kMaxNarrowPath * 3 + 1];
  if (!vtext::Utf16ToUtf8(wide, system_path, sizeof(system_path))) return false;
  return rmdir(system_path) == 0;
}
