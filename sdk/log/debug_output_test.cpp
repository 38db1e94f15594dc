/*
 * Checks where diagnostic texts go and what they look like when they arrive. With a hook installed
 * they are collected in a vector, without one standard error is redirected into a temporary file,
 * and for the debug window a listener in a second thread receives the record and answers it. Hook,
 * assertion handler and locale are process-wide, so tests that change them set them back. The
 * window tests use %n as a probe: the variable changes only if the text was really formatted.
 */
#include "sdk/log/debug_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sdk/platform/platform.h"
#include "sdk/platform/testing/window_test_util.h"
#include "sdk/testing/environment.h"

namespace {

namespace fs = std::filesystem;

// The hook is a bare function pointer, so the running test's vector is reached through this
// global. It is set between SetUp and TearDown.
std::vector<std::string>* g_captured = nullptr;
int32_t g_hook_result = 0;

int32_t CaptureHook(const char* text) {
  // Stores a copy, because the text handed over by DebugPrint lives in a buffer on that function's
  // stack.
  g_captured->push_back(text);
  return g_hook_result;
}

// The distinct result shows which hook ran, and nothing is captured.
int32_t OtherHook(const char*) { return -7; }

// Installs the capturing hook for one test and restores the previous one.
class DebugOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    g_captured = &captured_;
    g_hook_result = 0;
    previous_ = SetOutputHook(CaptureHook);
  }
  void TearDown() override {
    // The hook goes first; clearing the pointer while CaptureHook was still installed would let a
    // late text dereference null.
    SetOutputHook(previous_);
    g_captured = nullptr;
  }

  std::vector<std::string> captured_;
  VOutputHook previous_ = nullptr;
};

struct PrefixCase {
  int error;
  const char* text;
  const char* expected;
  const char* expected_raw;
};

// The case with -3 shows that any non-zero error selects the error prefix, and the empty text
// shows that the prefix is sent even with nothing behind it.
TEST_F(DebugOutputTest, PrefixesAndLineFeed) {
  const PrefixCase cases[] = {
      {1, "VArray::Allocate, Not enough memory!",
       "<!> VArray::Allocate, Not enough memory!\n",
       "<!> VArray::Allocate, Not enough memory!"},
      {0, "abc", "<-> abc\n", "<-> abc"},
      {-3, "neg", "<!> neg\n", "<!> neg"},
      {0, "", "<-> \n", "<-> "},
  };
  for (const PrefixCase& c : cases) {
    captured_.clear();
    DebugPrint(c.error, "%s", c.text);
    DebugPrintRaw(c.error, "%s", c.text);
    ASSERT_EQ(captured_.size(), 2u);
    EXPECT_EQ(captured_[0], c.expected);
    EXPECT_EQ(captured_[1], c.expected_raw);
  }
}

TEST_F(DebugOutputTest, HookResultIsReturned) {
  g_hook_result = 42;
  EXPECT_EQ(DebugPrint(0, "x%d", 1), 42);
  EXPECT_EQ(OutputText("plain"), 42);
  ASSERT_EQ(captured_.size(), 2u);
  EXPECT_EQ(captured_[0], "<-> x1\n");
  EXPECT_EQ(captured_[1], "plain");
}

TEST_F(DebugOutputTest, SetOutputHookReturnsTheReplacedHook) {
  EXPECT_EQ(SetOutputHook(OtherHook), &CaptureHook);
  EXPECT_EQ(DebugPrint(1, "y"), -7);
  EXPECT_EQ(SetOutputHook(nullptr), &OtherHook);
  EXPECT_EQ(SetOutputHook(CaptureHook), nullptr);
  // The one print in this test went to OtherHook, so the capturing hook saw nothing.
  EXPECT_TRUE(captured_.empty());
}

struct CutCase {
  size_t text_length;
  size_t kept;      // DebugPrint
  size_t kept_raw;  // DebugPrintRaw
};

// The buffer has 1024 bytes. Four for the prefix and one for the terminator leave 1019 characters,
// and the line feed of DebugPrint takes one more. A text of 1019 is therefore the length at which
// the two functions first differ.
TEST_F(DebugOutputTest, TextIsCutToFitTheBuffer) {
  const CutCase cases[] = {
      {1017, 1017, 1017}, {1018, 1018, 1018}, {1019, 1018, 1019},
      {1020, 1018, 1019}, {5000, 1018, 1019},
  };
  for (const CutCase& c : cases) {
    captured_.clear();
    const std::string text(c.text_length, 'q');
    DebugPrint(1, "%s", text.c_str());
    DebugPrintRaw(1, "%s", text.c_str());
    ASSERT_EQ(captured_.size(), 2u);
    EXPECT_EQ(captured_[0], "<!> " + std::string(c.kept, 'q') + "\n") << c.text_length;
    EXPECT_EQ(captured_[1], "<!> " + std::string(c.kept_raw, 'q')) << c.text_length;
  }
}

TEST_F(DebugOutputTest, NumbersUseTheCLocale) {
  // A locale with a decimal comma would turn the number into 100,000000 if formatting followed the
  // process locale.
  if (std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr) GTEST_SKIP() << "no de_DE";
  DebugPrint(0, "%d %f", 12345, 100.0);
  // Put back before the checks, so a failing assertion cannot leave the locale changed.
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(captured_.size(), 1u);
  EXPECT_EQ(captured_[0], "<-> 12345 100.000000\n");
}

// Standard error redirected to a file for the length of a test.
class StderrCapture {
 public:
  StderrCapture() {
    path_ = testing::TempDir() + "stderr_XXXXXX";
    // mkstemp replaces the X characters in place, so path_ holds the real name afterwards, ready
    // for unlink.
    fd_ = mkstemp(path_.data());
    // Text still buffered belongs to the old target and must leave before the descriptor is
    // switched.
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() {
    Restore();
    close(fd_);
    unlink(path_.c_str());
  }
  // May be called twice: the first call sets saved_ to -1 and the one from the destructor then
  // does nothing.
  void Restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  std::string Text() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Descriptors made with dup2 share one file offset, so the writes to standard error left it at
    // the end.
    lseek(fd_, 0, SEEK_SET);
    while ((n = read(fd_, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    return text;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int saved_ = -1;
};

TEST(DebugOutputNoHook, GoesToStandardError) {
  VOutputHook previous = SetOutputHook(nullptr);
  StderrCapture capture;
  EXPECT_EQ(DebugPrint(1, "VArray::Allocate, Not enough memory!"), 0);
  EXPECT_EQ(OutputText("raw"), 0);
  // Ends the capture before the file is read, so later output goes to the real standard error.
  capture.Restore();
  SetOutputHook(previous);
  EXPECT_EQ(capture.Text(), "<!> VArray::Allocate, Not enough memory!\nraw");
}

// The statement runs in a child process whose standard error is matched against a regular
// expression, which is why the plus sign below is escaped. It works because no hook is installed
// here to take the text.
TEST(DebugAssert, DefaultHandlerPrintsAndAborts) {
  EXPECT_DEATH(AssertFailed("pos >=0 && pos < _cur_size", "vector.h", 77),
               "<!> Assertion failed: pos >=0 && pos < _cur_size, file vector.h, line 77");
  EXPECT_DEATH(VASSERT(1 + 1 == 3), "Assertion failed: 1 \\+ 1 == 3");
}

std::string* g_assert_text = nullptr;

// Keeps just the file name, as __FILE__ may carry a path, and reduces the line to whether it is
// positive, so edits above the test do not break it.
void RecordAssert(const char* text, const char* file, int line) {
  *g_assert_text = std::string(text) + "|" + fs::path(file).filename().string() + "|" +
                   std::to_string(line > 0);
}

TEST(DebugAssert, InstalledHandlerReceivesTextAndMayReturn) {
  std::string text;
  g_assert_text = &text;
  EXPECT_EQ(SetAssertHandler(RecordAssert), nullptr);
  // A check that holds must not call the handler, so the text stays empty.
  VASSERT(2 > 1);
  EXPECT_EQ(text, "");
  VASSERT_TEXT(false, "newdata");
  EXPECT_EQ(text, "newdata|debug_output_test.cpp|1");
  // The default handler returns before the string recorded into goes out of scope.
  EXPECT_EQ(SetAssertHandler(nullptr), &RecordAssert);
  g_assert_text = nullptr;
}

// ---- debug window --------------------------------------------------------------

// A temporary XDG_RUNTIME_DIR for the window sockets.
class DebugWindowTest : public tollgrove_testing::RuntimeDirTest {
 protected:
  DebugWindowTest() : RuntimeDirTest("dbgwin_") {}
};

TEST_F(DebugWindowTest, NoWindowReturnsZeroWithoutFormatting) {
  int formatted = -1;
  // %n would store the number of characters formatted so far, so an untouched -1 proves that the
  // call gave up before formatting.
  EXPECT_EQ(DebugWindowPrint(5, "abc%n", &formatted), 0);
  EXPECT_EQ(formatted, -1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DebugWindowTest, StaleSocketCountsAsNoWindow) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: a dead receiver leaves a socket file";
#else
  // A socket file nobody listens on, as a receiver that died leaves behind.
  const std::string path = dir_ + "/Velkaris Debug Window";
  ASSERT_EQ(tollgrove_testing::BindStaleSocket(path), 0);
  int formatted = -1;
  EXPECT_EQ(DebugWindowPrint(5, "abc%n", &formatted), 0);
  EXPECT_EQ(formatted, -1);
#endif
}

using tollgrove_testing::ReceivedRecord;

// Receives one record in a thread and answers it with answer.
std::thread ReceiveOne(PlatWindowListener listener, int32_t answer, ReceivedRecord* out) {
  // Captures by value, but out is a pointer: its target must outlive the thread and may be read
  // only after join.
  return std::thread([=] { *out = tollgrove_testing::ReceiveRecord(listener, 4096, answer); });
}

TEST_F(DebugWindowTest, WindowReceivesKindCountAndTextAndCallerGetsAnswer) {
  PlatWindowListener listener = PlatCreateWindowListener(kDebugWindowTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(dir_ + "/Velkaris Debug Window"));  // the socket file
#endif

  struct Case {
    int32_t kind;
    int32_t answer;
    std::string expected;
  };
  const Case cases[] = {
      {7, 1234, "hello 42 100.000000"},
      {-1, -99, ""},
      {0x7FFFFFFF, 0, std::string(1023, 'z')},  // 2000 characters cut to 1023
  };
  for (const Case& c : cases) {
    ReceivedRecord got;
    // The receiver has to run in its own thread, because DebugWindowPrint waits on this one until
    // the window has answered.
    std::thread receiver = ReceiveOne(listener, c.answer, &got);
    int formatted = -1;
    int32_t result;
    // The expected text picks the call: 1023 characters for the cut case, none for the empty one,
    // anything else for the formatted numbers.
    if (c.expected.size() == 1023) {
      result = DebugWindowPrint(c.kind, "%s%n", std::string(2000, 'z').c_str(), &formatted);
    } else if (c.expected.empty()) {
      result = DebugWindowPrint(c.kind, "%s%n", "", &formatted);
    } else {
      result = DebugWindowPrint(c.kind, "hello %d %f%n", 42, 100.0, &formatted);
    }
    // Joining first guarantees that the record is completely written before it is compared.
    receiver.join();
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(result, c.answer);
    EXPECT_NE(formatted, -1);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.size, c.expected.size());
    EXPECT_EQ(got.bytes, c.expected);
  }
  PlatDestroyWindowListener(listener);
  EXPECT_FALSE(fs::exists(dir_ + "/Velkaris Debug Window"));
  int formatted = -1;
  // Destroying the listener removed its socket file, so the lookup finds no window and the call
  // returns 0 without formatting.
  EXPECT_EQ(DebugWindowPrint(1, "gone%n", &formatted), 0);
  EXPECT_EQ(formatted, -1);
}

TEST_F(DebugWindowTest, TextIsSentInTheCLocale) {
  if (std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr) GTEST_SKIP() << "no de_DE";
  PlatWindowListener listener = PlatCreateWindowListener(kDebugWindowTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  ReceivedRecord got;
  std::thread receiver = ReceiveOne(listener, 3, &got);
  // The text must arrive as 2.250 with a point, although the process locale uses a comma at this
  // moment.
  EXPECT_EQ(DebugWindowPrint(2, "%.3f", 2.25), 3);
  receiver.join();
  std::setlocale(LC_ALL, "C");
  PlatDestroyWindowListener(listener);
  EXPECT_EQ(got.bytes, "2.250");
}

}  // namespace
