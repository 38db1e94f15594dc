#include "program/read_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/testing/temp_dir.h"

namespace {

// Bytes of every value, longer than several reads, so that the growth of the
// string is crossed more than once.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

TEST(ReadInputTest, StreamIsReadWholeAndAppended) {
  tgtest::TempDir dir("read_input_");
  ASSERT_FALSE(dir.path().empty());
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{1000003}}) {
    SCOPED_TRACE(size);
    const std::string path = dir.Path("in.bin");
    const std::string bytes = Pattern(size);
    std::ofstream(tgtest::FsPath(path), std::ios::binary) << bytes;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::string read = "kept";
    int error = -1;
    EXPECT_TRUE(ReadWholeStream(stream, &read, &error));
    std::fclose(stream);
    EXPECT_EQ(error, -1);
    EXPECT_TRUE(read == "kept" + bytes);

    std::string named = "kept";
    std::string message;
    EXPECT_TRUE(ReadInput(path, &named, &message));
    EXPECT_TRUE(named == "kept" + bytes);
  }
}

TEST(ReadInputTest, FailedReadIsNamed) {
  tgtest::TempDir dir("read_input_");
  ASSERT_FALSE(dir.path().empty());
  // A stream opened for writing only cannot be read.
  std::FILE* stream = std::fopen(dir.Path("out.bin").c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  std::string bytes;
  int error = 0;
  EXPECT_FALSE(ReadWholeStream(stream, &bytes, &error));
  std::fclose(stream);
  EXPECT_NE(error, 0);
  EXPECT_TRUE(bytes.empty());

  std::string message;
  EXPECT_FALSE(ReadInput(dir.path(), &bytes, &message));
  EXPECT_EQ(message, "is a folder");
  EXPECT_FALSE(ReadInput(dir.Path("none.json"), &bytes, &message));
  EXPECT_EQ(message, std::strerror(ENOENT));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
