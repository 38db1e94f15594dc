// Packages laid out byte by byte without the code under test: the records,
// the trailer and the safe header are written here from the format's layout
// (not with PackFileEntry / InitPackHeader), so package tests pin the format
// rather than echo it. Only the format's constants (keys, guards, tags) come
// from sdk/pack. Header-only: a test binary that uses it links tollgrove_pack.
//
// Layout: [safe header 12][blocks][records][header 272][count 4][version 4].
// A record is its packed size ^ PackKey1, that ^ PackKey2, then the 276-byte
// entry, zlib-compressed (level 1) when that is shorter.
#ifndef TOLLGROVE_SDK_TESTING_PACKAGE_BUILDER_H_
#define TOLLGROVE_SDK_TESTING_PACKAGE_BUILDER_H_

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/pack/pack_format.h"

namespace tgtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Little-endian words.
inline void Put32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// zlib at level 1, as the packages are written.
inline Bytes Deflate(const Bytes& in) {
  uLongf size = compressBound(in.size());
  Bytes out(size);
  compress2(out.data(), &size, in.data(), in.size(), 1);
  out.resize(size);
  return out;
}

// The data mask, written out independently of MaskData: each whole 32-bit
// big-endian word is xored with size + mask_base and its halves swapped.
inline void MaskBytes(Bytes* b, uint32_t size, uint32_t mask_base) {
  uint32_t m = size + mask_base;
  for (size_t i = 0; i + 3 < b->size(); i += 4) {
    uint8_t* p = b->data() + i;
    uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    w ^= m;
    w = (w << 16) | (w >> 16);
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
  }
}

// One entry of the table as the builder writes it.
struct PackRecord {
  std::string name;  // copied into the 260-byte field (no terminator when 260 long)
  uint32_t offset;
  uint32_t length;
  uint32_t stored;
};

// Appends one record: the two size words and the entry, raw (276 bytes) when
// raw is set or compression does not make it shorter.
inline void PutPackRecord(Bytes* out, const PackRecord& record, bool raw) {
  Bytes entry(276, 0);
  std::memcpy(entry.data(), record.name.data(), std::min<size_t>(record.name.size(), 260));
  Bytes tail;
  Put32(&tail, record.offset);
  Put32(&tail, record.length);
  Put32(&tail, record.stored);
  Put32(&tail, 0);
  std::memcpy(entry.data() + 260, tail.data(), 16);
  Bytes packed = entry;
  if (!raw) {
    Bytes z = Deflate(entry);
    if (z.size() < 276) packed = z;
  }
  const uint32_t l = static_cast<uint32_t>(packed.size());
  Put32(out, l ^ PackKey1);
  Put32(out, l ^ PackKey1 ^ PackKey2);
  out->insert(out->end(), packed.begin(), packed.end());
}

// Appends the 272-byte header, the count and the version words.
inline void PutPackTrailer(Bytes* out, uint32_t table, uint32_t flags, const std::string& title,
                           uint32_t count, uint32_t version) {
  Put32(out, PackGuard1);
  Put32(out, kPackVersion);
  Put32(out, table ^ PackKey1);
  Put32(out, flags);
  Bytes text(252, 0);
  std::memcpy(text.data(), title.data(), std::min<size_t>(title.size(), 252));
  out->insert(out->end(), text.begin(), text.end());
  Put32(out, PackGuard2);
  Put32(out, count);
  Put32(out, version);
}

// Writes the 12-byte safe header at the front (room for it already made).
inline void PutSafeHeader(Bytes* out, uint32_t end) {
  Bytes safe;
  Put32(&safe, kSafeHeaderTag1);
  Put32(&safe, end);
  Put32(&safe, kSafeHeaderTag2);
  std::memcpy(out->data(), safe.data(), 12);
}

// ---- files given by content --------------------------------------------------

struct SourceFile {
  std::string name;
  Bytes content;
  bool compress = false;
};

constexpr int64_t kFileCount = INT64_MIN;

struct LayoutOptions {
  bool safe_header = true;
  bool encrypt = false;
  bool raw_records = false;       // store every record as 276 raw bytes
  int64_t count = kFileCount;     // the count word; kFileCount: the number of files
  uint32_t version = kPackVersion;
  std::string title = kPackTitle;
  Bytes trailing;                 // after the version word
};

// A package of the files' contents, compressed when asked and shorter, and
// masked when encrypt is set.
inline Bytes LayOut(const std::vector<SourceFile>& files, const LayoutOptions& opt = {}) {
  Bytes out;
  if (opt.safe_header) out.resize(12);
  std::vector<PackRecord> records;
  for (const SourceFile& f : files) {
    Bytes block = f.content;
    if (f.compress) {
      Bytes z = Deflate(f.content);
      if (z.size() < f.content.size()) block = z;
    }
    if (opt.encrypt) MaskBytes(&block, static_cast<uint32_t>(block.size()), PackMaskBase);
    records.push_back({f.name, static_cast<uint32_t>(out.size()),
                       static_cast<uint32_t>(f.content.size()), static_cast<uint32_t>(block.size())});
    out.insert(out.end(), block.begin(), block.end());
  }
  const uint32_t table = static_cast<uint32_t>(out.size());
  for (const PackRecord& r : records) PutPackRecord(&out, r, opt.raw_records);
  PutPackTrailer(&out, table, opt.encrypt ? kPackFlagEncrypt : 0, opt.title,
                 opt.count == kFileCount ? static_cast<uint32_t>(files.size())
                                         : static_cast<uint32_t>(opt.count),
                 opt.version);
  if (opt.safe_header) PutSafeHeader(&out, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), opt.trailing.begin(), opt.trailing.end());
  return out;
}

// ---- files given by their stored block and entry -------------------------------

struct RawFile {
  std::string name;  // copied into the 260-byte field (no terminator when 260 long)
  Bytes block;       // the data block as stored (already masked if needed)
  uint32_t length;
  uint32_t stored;
  int64_t offset = -1;  // -1: where the block is placed
};

struct BuildOptions {
  bool safe_header = true;
  uint32_t flags = 0;
  int64_t count = -1;         // -1: the number of files
  uint32_t version = kPackVersion;
  int64_t safe_end = -1;      // -1: the real end
  bool raw_records = false;   // records as 276 raw bytes instead of packed
  Bytes trailing;             // after the version word
};

// A package whose entries say what the files say, whatever the blocks hold.
inline Bytes BuildPackage(const std::vector<RawFile>& files, const BuildOptions& opt = {}) {
  Bytes out;
  if (opt.safe_header) out.resize(12);
  std::vector<uint32_t> offsets;
  for (const RawFile& f : files) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), f.block.begin(), f.block.end());
  }
  const uint32_t table = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const uint32_t offset =
        files[i].offset >= 0 ? static_cast<uint32_t>(files[i].offset) : offsets[i];
    PutPackRecord(&out, {files[i].name, offset, files[i].length, files[i].stored},
                  opt.raw_records);
  }
  PutPackTrailer(&out, table, opt.flags, kPackTitle,
                 static_cast<uint32_t>(opt.count >= 0 ? opt.count : files.size()), opt.version);
  if (opt.safe_header) {
    PutSafeHeader(&out, static_cast<uint32_t>(opt.safe_end >= 0 ? opt.safe_end : out.size()));
  }
  out.insert(out.end(), opt.trailing.begin(), opt.trailing.end());
  return out;
}

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_PACKAGE_BUILDER_H_
