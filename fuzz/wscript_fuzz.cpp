// Arbitrary bytes through every read operation of VWScriptFile, in an order
// chosen by the input. Layout: byte 0 = number of operations n (mod 64),
// bytes 1..n = operations, the rest = the file.
// fuzz-libs: tollgrove_script tollgrove_file tollgrove_log tollgrove_base tollgrove_memory tollgrove_platform
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/file/vfile.h"
#include "sdk/script/wscript_file.h"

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

void Check(const VWScriptFile& r, int units) {
  int len = 0;
  while (len <= VWScriptFile::kMaxTokenLength && r.token[len] != 0) ++len;
  if (len > VWScriptFile::kMaxTokenLength) std::abort();  // unterminated
  if (r.GetPosition() < 0 || r.GetPosition() > units) std::abort();
  if (r.GetPosition() + r.GetRemainingLength() != (r.IsOpen() ? units : 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t n = data[0] % 64;
  if (n + 1 > size) n = size - 1;
  const uint8_t* ops = data + 1;
  const uint8_t* file = data + 1 + n;
  const size_t file_size = size - 1 - n;
  const int units = file_size >= 2 ? static_cast<int>((file_size - 2) / 2) : 0;

  VWScriptFile r;
  MemFile f(file, file_size);
  if (!r.Open(&f) || !r.IsOpen()) return 0;
  static const char16_t* const kWords[] = {u"version", u"a", u"", u"(", u"//"};
  for (size_t i = 0; i < n; ++i) {
    const bool cross = (ops[i] & 0x80) != 0;
    switch (ops[i] & 0x0F) {
      case 0: r.ReadToken(cross); break;
      case 1: r.PeekToken(cross); break;
      case 2: r.SeekToken(kWords[(ops[i] >> 4) % 5], cross); break;
      case 3: r.SkipToNextLine(); break;
      case 4: r.ReadInt(cross); break;
      case 5: r.ReadFloat(cross); break;
      case 6: r.Rewind(); break;
      default: r.ReadToken(true); break;
    }
    Check(r, units);
  }
  // Every read terminates: each success moves forward.
  int last = -1;
  while (r.ReadToken(true)) {
    if (r.GetPosition() <= last) std::abort();
    last = r.GetPosition();
    Check(r, units);
  }
  r.Close();
  if (r.IsOpen() || r.ReadToken(true)) std::abort();
  return 0;
}
