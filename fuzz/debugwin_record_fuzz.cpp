// The debug-window record reader against arbitrary sender bytes: the first
// two bytes choose the kept-text limit and how the rest is cut into pieces,
// the rest is the stream. The records must come out as a plain reading of
// the whole stream gives them, nothing may be read past a piece, and a
// piece no longer than Wanted() says is always taken whole.
// fuzz-libs: tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/platform/platform.h"

namespace {

struct Record {
  int32_t kind;
  uint32_t size;
  std::string kept;
};

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The whole records of stream, read in one go; *rest is the length of a
// record cut short at the end (0 when none).
std::vector<Record> ReadWhole(const uint8_t* p, size_t size, uint32_t limit, size_t* rest) {
  std::vector<Record> out;
  size_t at = 0;
  while (size - at >= 8) {
    const uint32_t count = GetLE32(p + at + 4);
    if (size - at - 8 < count) break;
    const uint32_t keep = count < limit ? count : limit;
    out.push_back({static_cast<int32_t>(GetLE32(p + at)), count,
                   std::string(reinterpret_cast<const char*>(p + at + 8), keep)});
    at += 8 + static_cast<size_t>(count);
  }
  *rest = size - at;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Limits around the small sizes the input can reach, and the real one.
  const uint32_t limits[] = {0, 1, 7, 64, 1000, PLAT_DEBUG_RECORD_KEEP};
  const uint32_t limit = limits[data[0] % 6];
  const unsigned cut = data[1];
  const uint8_t* stream = data + 2;
  const size_t length = size - 2;

  size_t rest = 0;
  const std::vector<Record> want = ReadWhole(stream, length, limit, &rest);

  PlatDebugRecordReader reader(limit);
  size_t next = 0;
  size_t at = 0;
  unsigned piece = 0;
  while (at < length) {
    // Pieces of 1 to 16 bytes in a pattern taken from the cut byte, or all.
    size_t n = cut == 0 ? length - at : 1 + ((cut * 7 + piece++ * 13) % 16);
    if (n > length - at) n = length - at;
    // Copied, so a read past the piece is a read past a heap block.
    std::vector<uint8_t> copy(stream + at, stream + at + n);
    const uint32_t wanted = reader.Wanted();
    const size_t taken = reader.Feed(copy.data(), copy.size());
    if (taken > n || (n <= wanted && taken != n)) std::abort();
    at += taken;
    if (!reader.complete()) {
      if (taken != n || reader.failed()) std::abort();
      continue;
    }
    if (next >= want.size()) std::abort();
    const Record& r = want[next++];
    if (reader.kind() != r.kind || reader.size() != r.size || reader.kept() != r.kept.size() ||
        (r.kept.size() > 0 && std::memcmp(reader.text(), r.kept.data(), r.kept.size()) != 0)) {
      std::abort();
    }
    if (reader.Wanted() != 0 || reader.Feed(copy.data(), copy.size()) != 0) std::abort();
    reader.Next();
    if (reader.partial() || reader.complete()) std::abort();
  }
  if (next != want.size()) std::abort();
  if (reader.partial() != (rest > 0)) std::abort();
  return 0;
}
