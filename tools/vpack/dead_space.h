// Dead space of a package: bytes of its parts that no entry's data block,
// the entry table, the trailer or the safe header uses (blocks left by
// replacements and removals, old tables and trailers, the tail of an edit
// that was killed). `vpack compact` gives them back.
#ifndef TOLLGROVE_TOOLS_VPACK_DEAD_SPACE_H_
#define TOLLGROVE_TOOLS_VPACK_DEAD_SPACE_H_

#include <cstdint>
#include <string>

class VPackageView;

namespace vpack {

struct Options;

struct DeadSpace {
  uint64_t dead = 0;   // bytes no reader looks at
  uint64_t total = 0;  // bytes of both parts
};

// Measures the package at path (narrow, the process code page) whose entries
// view holds; false when its trailer cannot be read again.
bool MeasureDeadSpace(const char* path, bool encrypt, const VPackageView& view, DeadSpace* out);

// The line list and verify print, "" when nothing is dead:
// "dead space: N bytes (P% of the package); vpack compact gives it back".
std::string DeadSpaceLine(const DeadSpace& space);

// Prints that line for the package named by the first argument (read
// through view): on standard output, or as a note on standard error
// (verify, whose standard output is its verdict). Nothing when none is dead
// or with -q.
void PrintDeadSpace(const Options& o, const VPackageView& view, bool as_note = false);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_DEAD_SPACE_H_
