// Linked into every Windows program of the project: standard output and
// standard error switch to binary mode before main, so the programs write the
// same bytes as their Linux builds ("\n" line ends; binary data unchanged).
#ifdef _WIN32
#include "sdk/platform/platform.h"

namespace {

struct BinaryStdio {
  BinaryStdio() { PlatSetBinaryStandardStreams(); }
};

BinaryStdio g_binary_stdio;

}  // namespace
#endif
