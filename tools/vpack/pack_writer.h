// Writes planned files into an open package: worker threads read and
// compress whole files while this thread appends them in input order, so the
// package is byte for byte the same whatever the number of workers. The
// bytes held at once are bounded by a window of about twice the largest file
// plus a constant, never by the sum of the inputs.
#ifndef TOLLGROVE_TOOLS_VPACK_PACK_WRITER_H_
#define TOLLGROVE_TOOLS_VPACK_PACK_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vpack/input_plan.h"

class VFilePackage;

namespace vpack {

struct WriteSettings {
  bool compress = false;
  bool crc = false;      // CRC-32 of each content into its entry's reserved word
  bool replace = false;  // ReplaceFile instead of AppendFile
  int jobs = 1;          // worker threads (at least 1)
  bool verbose = false;  // one line per file on standard output
};

// Stores every file; false at the first failure (its message printed). The
// package is left open either way: the caller decides whether to save it.
bool WriteFiles(VFilePackage* package, const std::vector<InputFile>& files,
                const WriteSettings& settings);

// The CRC-32 of a block (zlib's polynomial).
uint32_t ContentCrc(const uint8_t* data, size_t size);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_PACK_WRITER_H_
