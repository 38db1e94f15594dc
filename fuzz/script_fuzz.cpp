// Arbitrary bytes through every read operation of VScriptFile, in an order
// chosen by the input. Layout: byte 0 = number of operations n (mod 64),
// bytes 1..n = operations, the rest = the file.
// fuzz-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/file/vfile.h"
#include "sdk/script/script_file.h"

namespace {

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

void Check(const VScriptFile& r, int size) {
  int len = 0;
  while (len <= VScriptFile::kMaxTokenLength && r.token[len] != 0) ++len;
  if (len > VScriptFile::kMaxTokenLength) std::abort();
  if (r.GetPosition() < 0 || r.GetPosition() > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t n = data[0] % 64;
  if (n + 1 > size) n = size - 1;
  const uint8_t* ops = data + 1;
  const uint8_t* file = data + 1 + n;
  const size_t file_size = size - 1 - n;

  VScriptFile r;
  MemFile f(file, file_size);
  if (!r.Open(&f) || !r.IsOpen()) return 0;
  static const char* const kWords[] = {"version", "a", "", "(", "//"};
  for (size_t i = 0; i < n; ++i) {
    const bool cross = (ops[i] & 0x80) != 0;
    switch (ops[i] & 0x07) {
      case 0: r.ReadToken(cross); break;
      case 1: r.PeekToken(cross); break;
      case 2: r.SeekToken(kWords[(ops[i] >> 3) % 5], cross); break;
      case 3: r.SkipToNextLine(); break;
      case 4: r.Rewind(); break;
      default: r.ReadToken(true); break;
    }
    Check(r, static_cast<int>(file_size));
  }
  int last = -1;
  while (r.ReadToken(true)) {
    if (r.GetPosition() <= last) std::abort();
    last = r.GetPosition();
    Check(r, static_cast<int>(file_size));
  }
  r.Close();
  if (r.IsOpen() || r.ReadToken(true)) std::abort();
  return 0;
}
