// Runs a program's real main and turns what escapes it into an exit status:
// memory running short (std::bad_alloc out of a container or the throwing
// new) prints "PROGRAM: out of memory" on standard error and exits 1, any
// other exception prints its text and exits 1, instead of ending the program
// with a signal. Use once per program:
//
//   static int ToolMain(int argc, char** argv) { ... }
//   TOLLGROVE_GUARDED_MAIN("tollgrove-dump", ToolMain)
#ifndef TOLLGROVE_PROGRAM_GUARDED_MAIN_H_
#define TOLLGROVE_PROGRAM_GUARDED_MAIN_H_

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

// The guard itself; prints with stdio calls that need no memory of their own.
inline int RunGuardedMain(const char* program, int (*real_main)(int, char**), int argc,
                          char** argv) {
  // The C++ runtime sets aside its emergency room for exceptions before main;
  // when even that could not be had, a throw would end the program on
  // std::terminate. A program started with less room than this cannot do its
  // work anyway, so it says so at once.
  void* volatile room = std::malloc(size_t{1} << 20);  // volatile: the pair must not be elided
  if (room == nullptr) {
    std::fputs(program, stderr);
    std::fputs(": out of memory\n", stderr);
    return 1;
  }
  std::free(room);
  try {
    return real_main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs(program, stderr);
    std::fputs(": out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fputs(program, stderr);
    std::fputs(": ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
  }
  std::fflush(stdout);
  return 1;
}

// For programs whose own code cannot pass an exception on (a window event
// loop): from now on a throwing new that finds no memory prints
// "PROGRAM: out of memory" and ends the program with status 1 at once. The
// SDK's new (std::nothrow) still answers null and is not affected.
inline const char*& OutOfMemoryProgramName() {
  static const char* name = "program";
  return name;
}
inline void ExitOutOfMemory() {
  std::fputs(OutOfMemoryProgramName(), stderr);
  std::fputs(": out of memory\n", stderr);
  std::_Exit(1);
}
inline void ExitWhenOutOfMemory(const char* program) {
  OutOfMemoryProgramName() = program;
  std::set_new_handler(ExitOutOfMemory);
}

#define TOLLGROVE_GUARDED_MAIN(program, real_main) \
  int main(int argc, char** argv) { return RunGuardedMain(program, real_main, argc, argv); }

#endif  // TOLLGROVE_PROGRAM_GUARDED_MAIN_H_
