// Linked into every Windows program of the project: standard output and
// standard error switch to binary mode before main, so the programs write the
// same bytes as their Linux builds ("\n" line ends; binary data unchanged).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryStdio {
  BinaryStdio() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
};

BinaryStdio g_binary_stdio;

}  // namespace
#endif
