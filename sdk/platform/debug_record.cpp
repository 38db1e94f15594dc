// Cutting a sender's byte stream into debug-window records.
#include <cstdlib>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

uint32_t GetLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

PlatDebugRecordReader::~PlatDebugRecordReader() { std::free(text_); }

size_t PlatDebugRecordReader::Feed(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t taken = 0;
  if (failed_ || p == nullptr) return 0;
  if (header_have_ < 8) {
    const size_t n = size < 8 - header_have_ ? size : 8 - header_have_;
    std::memcpy(header_ + header_have_, p, n);
    header_have_ += static_cast<uint32_t>(n);
    taken = n;
    if (header_have_ < 8) return taken;
    kind_ = static_cast<int32_t>(GetLE32(header_));
    size_ = GetLE32(header_ + 4);
  }
  const size_t want = size_ - seen_;
  size_t n = size - taken < want ? size - taken : want;
  if (n == 0) return taken;
  const uint32_t limit = size_ < keep_limit_ ? size_ : keep_limit_;
  const size_t keep = kept_ < limit ? (n < limit - kept_ ? n : limit - kept_) : 0;
  if (keep > 0) {
    if (kept_ + keep > capacity_) {
      // Grown as the text comes, so a header that promises much costs nothing
      // until the bytes are there.
      size_t grown = capacity_ < 256 ? 256 : static_cast<size_t>(capacity_) * 2;
      if (grown < kept_ + keep) grown = kept_ + keep;
      if (grown > limit) grown = limit;
      unsigned char* bigger = static_cast<unsigned char*>(std::realloc(text_, grown));
      if (bigger == nullptr) {
        failed_ = true;
        return taken;
      }
      text_ = bigger;
      capacity_ = static_cast<uint32_t>(grown);
    }
    std::memcpy(text_ + kept_, p + taken, keep);
    kept_ += static_cast<uint32_t>(keep);
  }
  seen_ += static_cast<uint32_t>(n);
  return taken + n;
}

uint32_t PlatDebugRecordReader::Wanted() const {
  if (header_have_ < 8) return 8 - header_have_;
  return size_ - seen_;
}

void PlatDebugRecordReader::Next() {
  if (!complete()) return;
  header_have_ = 0;
  kind_ = 0;
  size_ = 0;
  seen_ = 0;
  kept_ = 0;
}
