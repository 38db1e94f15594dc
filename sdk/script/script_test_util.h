// Test helpers shared by the two script reader tests: an in-memory file
// object, a temporary folder fixture with the error log, and byte builders.
#ifndef TOLLGROVE_SDK_SCRIPT_SCRIPT_TEST_UTIL_H_
#define TOLLGROVE_SDK_SCRIPT_SCRIPT_TEST_UTIL_H_

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"
#include "sdk/log/vlog.h"
#include "sdk/testing/temp_dir.h"

namespace script_test {

// A file object over a byte string. `short_by` makes Read deliver that many
// bytes fewer than asked, as a file that shrank would.
class MemFile : public VFile {
 public:
  explicit MemFile(std::string bytes, int short_by = 0)
      : bytes_(std::move(bytes)), short_by_(short_by) {}

  int32_t GetFileLength() override { return static_cast<int32_t>(bytes_.size()); }
  bool Read(void* buffer, int32_t count, int32_t* read_count) override {
    int32_t n = count - short_by_;
    if (n < 0) n = 0;
    if (static_cast<size_t>(pos_ + n) > bytes_.size()) n = static_cast<int32_t>(bytes_.size()) - pos_;
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    *read_count = n;
    return true;
  }
  int reads() const { return pos_; }

 private:
  std::string bytes_;
  int short_by_;
  int32_t pos_ = 0;
};

// A temporary folder, removed after the test, that also receives the file
// module's error log.
class ScriptDirTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("script_");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
  }
  void TearDown() override {
    FileModuleShutdown();
    ASSERT_TRUE(temp_->Remove());
  }
  std::unique_ptr<tgtest::TempDir> temp_;

  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Starts the error log in the folder; LogText then returns what it holds.
  void StartLog() {
    SetLogDir(dir_.c_str());
    ASSERT_TRUE(FileModuleInit(dir_.c_str()));
  }
  std::string LogText() {
    FileModuleShutdown();
    std::ifstream in(dir_ + "/VF.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
};

// UTF-16 LE bytes of `text`, with the byte-order mark FF FE in front when
// `mark` is set.
inline std::string Utf16Bytes(const std::u16string& text, bool mark = true) {
  std::string out;
  if (mark) out += "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// ASCII text widened one byte per code unit.
inline std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// UTF-16 text narrowed for messages (ASCII only, others as '?').
inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out += (*s < 0x80) ? static_cast<char>(*s) : '?';
  return out;
}

}  // namespace script_test

#endif  // TOLLGROVE_SDK_SCRIPT_SCRIPT_TEST_UTIL_H_
