/*
 * Checks the process functions against the running test process and real temporary folders. The
 * folder tests follow a chain: make a folder, open a file through the returned path, then remove
 * the file before the folder, since only an empty folder can be removed. What the argument test
 * expects depends on the target system.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/platform/platform.h"

namespace {

TEST(ProcessTest, ProcessorCountIsWithinTheMachine) {
  const int count = PlatProcessorCount();
  EXPECT_GE(count, 1);
  // hardware_concurrency() may return 0 when the number is unknown, so the upper bound is checked
  // only for a positive value.
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine > 0) EXPECT_LE(count, static_cast<int>(machine));
}

TEST(ProcessTest, TemporaryFoldersAreNewAndRemovable) {
  char a[1024];
  char b[1024];
  const size_t la = PlatMakeTemporaryFolder("tollgrove_process_", a, sizeof(a));
  const size_t lb = PlatMakeTemporaryFolder("tollgrove_process_", b, sizeof(b));
  ASSERT_GT(la, 0u);
  ASSERT_GT(lb, 0u);
  EXPECT_EQ(std::strlen(a), la);
  // Both calls used the same prefix, so only the random characters can tell the paths apart.
  EXPECT_STRNE(a, b);
  EXPECT_NE(std::string(a).find("tollgrove_process_"), std::string::npos);
  EXPECT_EQ(PlatGetFileAttributes(a), static_cast<uint32_t>(PLAT_ATTR_DIRECTORY));
  // A file made inside it through the narrow-path calls is found there.
  const std::string file = std::string(a) + "/x.txt";
  FILE* f = PlatOpenFile(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(PlatRemoveFolder(a));  // not empty
  EXPECT_TRUE(PlatRemoveFile(file.c_str()));
  EXPECT_TRUE(PlatRemoveFolder(a));
  EXPECT_TRUE(PlatRemoveFolder(b));
  EXPECT_EQ(PlatGetFileAttributes(a), PLAT_ATTR_INVALID);
  char tiny[4];
  // The prefix alone is longer than 4 bytes, so the path cannot fit and the length must be 0.
  EXPECT_EQ(PlatMakeTemporaryFolder("tollgrove_process_", tiny, sizeof(tiny)), 0u);
  EXPECT_FALSE(PlatRemoveFolder(nullptr));
}

TEST(ProcessTest, AFileIsNoTerminal) {
  char dir[1024];
  ASSERT_GT(PlatMakeTemporaryFolder("tollgrove_tty_", dir, sizeof(dir)), 0u);
  const std::string file = std::string(dir) + "/t";
  FILE* f = PlatOpenFile(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(PlatIsTerminal(f));
  std::fclose(f);
  EXPECT_FALSE(PlatIsTerminal(nullptr));
  PlatRemoveFile(file.c_str());
  PlatRemoveFolder(dir);
}

TEST(ProcessTest, ArgumentsComeBackAsUtf8) {
  char first[] = "prog";
  char second[] = "\xE5\x8C\xBA.clt";
  char* list[] = {first, second, nullptr};
  int argc = 2;
  char** argv = list;
  PlatUseUtf8Arguments(&argc, &argv);
  PlatSetBinaryStandardStreams();
  PlatSetBinaryStandardInput();
#ifndef _WIN32
  // Already UTF-8: nothing changes.
  EXPECT_EQ(argc, 2);
  // Compares the pointers, not the texts: argv must still be the very array passed in.
  EXPECT_EQ(argv, list);
#else
  // The process's own command line, converted.
  ASSERT_GE(argc, 1);
  EXPECT_NE(argv[0], nullptr);
  EXPECT_EQ(argv[argc], nullptr);
#endif
}

}  // namespace
