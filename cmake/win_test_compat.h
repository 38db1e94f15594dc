// Force-included into every test source of the Windows build: the POSIX calls
// some tests still make (error cases of the file layer on descriptors, the
// affinity of the counter tests) and, for the vpack and tollgrove-dump tests
// until they run their programs through sdk/testing, mkdtemp and the shell
// forms below, over the Windows runtime. Temporary folders, running programs,
// the current directory and environment variables are sdk/testing's. Narrow paths in test code are UTF-8 (as on Linux), so the
// file calls that tests make with non-ASCII names take UTF-8 here too.
// system() and popen() understand the few shell forms the tests write
// ("cd 'dir' && 'prog' args >'out' 2>'err'", "2>/dev/null", "rm -rf 'dir'").
// fork() and the socket calls do not exist: tests about them are POSIX-only.
#ifndef TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_
#define TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_

#ifdef _WIN32

#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 1  // localtime_r, gmtime_r
#endif

#ifdef __cplusplus
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <ctime>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// ---- processor sets (thread affinity) ----
struct tgc_cpu_set {
  uint64_t bits;
};
typedef tgc_cpu_set cpu_set_t;
#define CPU_SETSIZE 64
#define CPU_ZERO(set) ((set)->bits = 0)
#define CPU_SET(cpu, set) ((set)->bits |= (uint64_t{1} << (cpu)))
#define CPU_CLR(cpu, set) ((set)->bits &= ~(uint64_t{1} << (cpu)))
#define CPU_ISSET(cpu, set) (((set)->bits >> (cpu)) & 1)
#define CPU_COUNT(set) __builtin_popcountll((set)->bits)
#define CPU_AND(dst, a, b) ((dst)->bits = (a)->bits & (b)->bits)
#define CPU_EQUAL(a, b) ((a)->bits == (b)->bits)
// The calling thread's affinity (pid 0 only).
int sched_getaffinity(int pid, size_t size, cpu_set_t* set);
int sched_setaffinity(int pid, size_t size, const cpu_set_t* set);

// ---- users, folders ----
inline int geteuid() { return 1000; }  // never root: Windows has no such bypass
char* mkdtemp(char* pattern);

// UTF-8 names for the calls the tests make with Chinese names.
FILE* tgc_fopen(const char* path, const char* mode);
int tgc_remove(const char* path);
int tgc_unlink(const char* path);
int tgc_system(const char* command);
FILE* tgc_popen(const char* command, const char* mode);
int tgc_pclose(FILE* stream);
namespace std {
using ::tgc_fopen;
using ::tgc_remove;
using ::tgc_system;
}  // namespace std
// The tests switch to "de_DE.UTF-8" for a decimal comma: Windows calls it
// "German_Germany.1252".
char* tgc_setlocale(int category, const char* name);
namespace std {
using ::tgc_setlocale;
}  // namespace std
#define setlocale tgc_setlocale
#define fopen tgc_fopen
#define unlink tgc_unlink
#define system tgc_system
#undef popen
#define popen tgc_popen
#undef pclose
#define pclose tgc_pclose

// ---- descriptors ----
// POSIX descriptors carry bytes; the runtime's open() is text mode by default.
#undef O_RDONLY
#undef O_WRONLY
#undef O_RDWR
#define O_RDONLY (_O_RDONLY | _O_BINARY)
#define O_WRONLY (_O_WRONLY | _O_BINARY)
#define O_RDWR (_O_RDWR | _O_BINARY)
// 64-bit sizes (the runtime's ftruncate takes a 32-bit offset).
inline int tgc_ftruncate(int fd, long long size) { return _chsize_s(fd, size) == 0 ? 0 : -1; }
#define ftruncate tgc_ftruncate
inline int pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY); }
long long pwrite(int fd, const void* data, size_t size, long long offset);
long long pread(int fd, void* data, size_t size, long long offset);

// ---- processes: no fork on Windows ----
inline int setuid(int) { return 0; }
inline int setgid(int) { return 0; }
inline int execl(const char*, const char*, ...) {
  errno = ENOSYS;
  return -1;
}
inline int fork() {
  errno = ENOSYS;
  return -1;
}
inline int waitpid(int, int*, int) {
  errno = ECHILD;
  return -1;
}
inline int kill(int, int) {
  errno = ENOSYS;
  return -1;
}
#endif  // __cplusplus

#endif  // _WIN32

#endif  // TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_
