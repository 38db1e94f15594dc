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

// Bytes of every value; the longest cross several pieces of a read that does
// not know the length.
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
    // Asking the stream its length, and as from a pipe, which cannot tell it.
    for (auto read_all : {ReadWholeStream, ReadStreamInPieces}) {
      std::FILE* stream = std::fopen(path.c_str(), "rb");
      ASSERT_NE(stream, nullptr);
      std::string read = "kept";
      int error = -1;
      EXPECT_TRUE(read_all(stream, &read, &error));
      std::fclose(stream);
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(read == "kept" + bytes);
    }

    std::string named = "kept";
    std::string message;
    EXPECT_TRUE(ReadInput(path, &named, &message));
    EXPECT_TRUE(named == "kept" + bytes);
  }
}

TEST(ReadInputTest, FailedReadIsNamed) {
  tgtest::TempDir dir("read_input_");
  ASSERT_FALSE(dir.path().empty());
  std::string bytes;
#ifndef _WIN32
  // A stream opened for writing only cannot be read. (Windows' C library
  // reads nothing from it without calling that an error.)
  std::FILE* stream = std::fopen(dir.Path("out.bin").c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  for (auto read_all : {ReadWholeStream, ReadStreamInPieces}) {
    int error = 0;
    EXPECT_FALSE(read_all(stream, &bytes, &error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(bytes.empty());
  }
  std::fclose(stream);
#endif

  std::string message;
  EXPECT_FALSE(ReadInput(dir.path(), &bytes, &message));
  EXPECT_EQ(message, "is a folder");
  EXPECT_FALSE(ReadInput(dir.Path("none.json"), &bytes, &message));
  EXPECT_EQ(message, std::strerror(ENOENT));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
