// The error sink: per-thread ring of the error log's last messages.
#include "sdk/file/error_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "sdk/file/file_module.h"
#include "sdk/file/file_test_util.h"
#include "sdk/log/vlog.h"
#include "sdk/platform/platform.h"

namespace {

using filetest::TempDirTest;

// Combines the temporary directory of TempDirTest with an empty sink for each test.
class ErrorSinkTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The ring lives as long as its thread, so messages logged by an earlier test on this thread
    // would otherwise be counted.
    ErrorSinkClear();
  }
};

TEST_F(ErrorSinkTest, KeepsTheLastMessagesOldestFirst) {
  EXPECT_EQ(ErrorSinkCount(), 0);
  EXPECT_EQ(ErrorSinkMessage(0), nullptr);
  // 19 messages, m0 to m18, go into 16 slots; m0 to m2 drop out, so index 0 is m3 and index 15 is
  // m18.
  for (int i = 0; i < kErrorSinkCapacity + 3; ++i) ErrorSinkAdd(("m" + std::to_string(i)).c_str());
  ASSERT_EQ(ErrorSinkCount(), kErrorSinkCapacity);
  EXPECT_STREQ(ErrorSinkMessage(0), "m3");
  EXPECT_STREQ(ErrorSinkMessage(kErrorSinkCapacity - 1),
               ("m" + std::to_string(kErrorSinkCapacity + 2)).c_str());
  EXPECT_EQ(ErrorSinkMessage(kErrorSinkCapacity), nullptr);
  EXPECT_EQ(ErrorSinkMessage(-1), nullptr);
  // Long messages are cut, never overrun.
  ErrorSinkAdd(std::string(3000, 'x').c_str());
  EXPECT_EQ(std::string(ErrorSinkMessage(kErrorSinkCapacity - 1)).size(),
            static_cast<size_t>(kErrorSinkMessageSize - 1));
  // A null text is stored as an empty message and still takes a slot.
  ErrorSinkAdd(nullptr);
  EXPECT_STREQ(ErrorSinkMessage(kErrorSinkCapacity - 1), "");
  ErrorSinkClear();
  EXPECT_EQ(ErrorSinkCount(), 0);
}

TEST_F(ErrorSinkTest, EachThreadSeesOnlyItsOwnMessages) {
  ErrorSinkAdd("main");
  int other_count = -1;
  std::string other_first;
  std::thread worker([&] {
    ErrorSinkAdd("worker");
    other_count = ErrorSinkCount();
    // Copied into a string while the worker runs, because the returned pointer leads into a ring
    // that ends with its thread.
    other_first = ErrorSinkMessage(0);
  });
  // The join must come before the checks: it makes the worker's writes to the captured variables
  // visible here.
  worker.join();
  EXPECT_EQ(other_count, 1);
  EXPECT_EQ(other_first, "worker");
  ASSERT_EQ(ErrorSinkCount(), 1);
  EXPECT_STREQ(ErrorSinkMessage(0), "main");
}

TEST_F(ErrorSinkTest, TheErrorLogFeedsTheSinkAndStillWritesItsFile) {
  ASSERT_TRUE(FileModuleInit(dir_.c_str()));
  ASSERT_NE(GetFileErrorLog(), nullptr);
  LogPrintf(GetFileErrorLog(), "VFilePackage::Open(), Can not open file [%s]!", "a.pkg");
  ASSERT_EQ(ErrorSinkCount(), 1);
  // The sink holds the bare message, while the file line checked below has a prefix ending in "]
  // ".
  EXPECT_STREQ(ErrorSinkMessage(0), "VFilePackage::Open(), Can not open file [a.pkg]!");
  // Shutting down closes the log, so the file is complete, closing line included, before it is
  // read back.
  FileModuleShutdown();
  // Closing adds nothing to the sink; the file holds the line and the closing line.
  EXPECT_EQ(ErrorSinkCount(), 1);
  const std::string log = ReadRaw("Logs/VF.log");
  EXPECT_NE(log.find("] VFilePackage::Open(), Can not open file [a.pkg]!\n"), std::string::npos);
  EXPECT_NE(log.find("] Log file closed successfully!\n"), std::string::npos);
}

TEST_F(ErrorSinkTest, WithoutLogFileOnlyTheSinkHears) {
  ASSERT_TRUE(FileModuleInitWithoutLogFile(dir_.c_str()));
  // There is still a log object without a file, so callers can log the same way in both modes.
  ASSERT_NE(GetFileErrorLog(), nullptr);
  EXPECT_STREQ(GetBaseDir(), dir_.c_str());
  LogPrintf(GetFileErrorLog(), "message %d", 7);
  ASSERT_EQ(ErrorSinkCount(), 1);
  EXPECT_STREQ(ErrorSinkMessage(0), "message 7");
  FileModuleShutdown();
  // Invalid attributes show that no log file was created at all, not just that it stayed empty.
  EXPECT_EQ(PlatGetFileAttributes((dir_ + "/Logs/VF.log").c_str()), PLAT_ATTR_INVALID);
}

}  // namespace
