// The driver both script reader fuzz targets share: arbitrary bytes through
// every read operation of a reader, in an order chosen by the input.
// Layout: byte 0 = number of operations n (mod 64), bytes 1..n = operations,
// the rest = the file.
#ifndef TOLLGROVE_FUZZ_SCRIPT_FUZZ_UTIL_H_
#define TOLLGROVE_FUZZ_SCRIPT_FUZZ_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/file/vfile.h"

namespace script_fuzz {

// A file object over the fuzzer's bytes; it does not own them.
class MemFile : public VFile {
 public:
  MemFile(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int32_t>(size)) {}
  int32_t GetFileLength() override { return size_; }
  bool Read(void* buffer, int32_t count, int32_t* read_count) override {
    int32_t n = count < size_ - pos_ ? count : size_ - pos_;
    if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n > 0 ? n : 0;
    *read_count = n > 0 ? n : 0;
    return true;
  }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_ = 0;
};

// Aborts unless `token` is terminated within the reader's limit.
template <class Reader>
void CheckToken(const Reader& r) {
  int len = 0;
  while (len <= Reader::kMaxTokenLength && r.token[len] != 0) ++len;
  if (len > Reader::kMaxTokenLength) std::abort();  // unterminated
}

// Opens a Reader on the file part of the input, applies op(reader, byte) for
// each operation byte and check(reader, file_size) after each, then reads to
// the end (each success must move forward) and closes.
template <class Reader, class Op, class Check>
int FuzzReader(const uint8_t* data, size_t size, Op op, Check check) {
  if (size == 0) return 0;
  size_t n = data[0] % 64;
  if (n + 1 > size) n = size - 1;
  const uint8_t* ops = data + 1;
  const uint8_t* file = data + 1 + n;
  const size_t file_size = size - 1 - n;

  Reader r;
  MemFile f(file, file_size);
  if (!r.Open(&f) || !r.IsOpen()) return 0;
  for (size_t i = 0; i < n; ++i) {
    op(r, ops[i]);
    check(r, file_size);
  }
  // Every read terminates: each success moves forward.
  int last = -1;
  while (r.ReadToken(true)) {
    if (r.GetPosition() <= last) std::abort();
    last = r.GetPosition();
    check(r, file_size);
  }
  r.Close();
  if (r.IsOpen() || r.ReadToken(true)) std::abort();
  return 0;
}

}  // namespace script_fuzz

#endif  // TOLLGROVE_FUZZ_SCRIPT_FUZZ_UTIL_H_
