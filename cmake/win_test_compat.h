// Force-included into every test source of the Windows build: what the tests
// need that mingw's runtime lacks. Temporary folders, running programs, the
// current directory, environment variables and thread affinity are
// sdk/testing's; tests about fork, signals and file modes are POSIX-only.
// - localtime_r and gmtime_r (declared only on request);
// - UTF-8 narrow paths in fopen/remove/unlink, as on Linux: the tests name
//   files in Chinese and the runtime reads narrow paths in the ANSI code page;
// - "de_DE.UTF-8", the tests' locale with a decimal comma, is
//   "German_Germany.1252" here.
#ifndef TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_
#define TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_

#ifdef _WIN32

#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 1  // localtime_r, gmtime_r
#endif

#ifdef __cplusplus
#include <clocale>
#include <cstdio>

FILE* tgc_fopen(const char* path, const char* mode);
int tgc_remove(const char* path);
int tgc_unlink(const char* path);
char* tgc_setlocale(int category, const char* name);
namespace std {
using ::tgc_fopen;
using ::tgc_remove;
using ::tgc_setlocale;
}  // namespace std
#define fopen tgc_fopen
#define unlink tgc_unlink
#define setlocale tgc_setlocale
#endif  // __cplusplus

#endif  // _WIN32

#endif  // TOLLGROVE_CMAKE_WIN_TEST_COMPAT_H_
