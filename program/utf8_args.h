// The command line as UTF-8 on every system (see PlatUseUtf8Arguments); also
// standard output and error in binary mode, so the tools print the same bytes
// as on Linux.
#ifndef TOLLGROVE_PROGRAM_UTF8_ARGS_H_
#define TOLLGROVE_PROGRAM_UTF8_ARGS_H_

#include "sdk/platform/platform.h"

// Replaces *argc / *argv on construction; not copyable.
class Utf8Arguments {
 public:
  Utf8Arguments(int* argc, char*** argv) {
    PlatUseUtf8Arguments(argc, argv);
    PlatSetBinaryStandardStreams();
  }
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;
};

#endif  // TOLLGROVE_PROGRAM_UTF8_ARGS_H_
