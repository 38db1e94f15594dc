// Runs tollgrove-debugwin as a child process and sends it records.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "sdk/log/debug_output.h"
#include "sdk/platform/testing/window_test_util.h"

namespace {

namespace fs = std::filesystem;

// Starts the tool with args, its standard output into a pipe.
pid_t Start(const char* arg1, const char* arg2, int* out_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(DEBUGWIN_PATH, DEBUGWIN_PATH, arg1, arg2, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

class DebugWinToolTest : public tollgrove_testing::RuntimeDirTest {
 protected:
  DebugWinToolTest() : RuntimeDirTest("debugwin_tool_") {}
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX-only: starts the tool with fork/exec, stops it with signals";
#endif
    RuntimeDirTest::SetUp();
  }
};

TEST_F(DebugWinToolTest, HelpExitsWithUsage) {
  int out = -1;
  const pid_t pid = Start("--help", nullptr, &out);
  ASSERT_GT(pid, 0);
  const std::string text = ReadAll(out);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("Usage: tollgrove-debugwin"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DebugWinToolTest, PrintsRecordsAnswersAndStopsOnSignal) {
  for (int sig : {SIGINT, SIGTERM}) {
    int out = -1;
    const pid_t pid = Start("--answer", "77", &out);
    ASSERT_GT(pid, 0);
    const std::string socket_path = dir_ + "/Velkaris Debug Window";
    // Wait (bounded) for the tool to start listening.
    for (int i = 0; i < 1000 && !fs::exists(socket_path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(socket_path));
    EXPECT_EQ(DebugWindowPrint(5, "hello %d", 3), 77);
    EXPECT_EQ(DebugWindowPrint(-2, "%s", "second\x01"), 77);
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string text = ReadAll(out);
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("[kind 5, length 7] hello 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[kind -2, length 7] second\\x01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Stopped."), std::string::npos);
    EXPECT_FALSE(fs::exists(socket_path));  // removed on the way out
  }
}

TEST_F(DebugWinToolTest, BadArgumentsFail) {
  int out = -1;
  const pid_t pid = Start("--answer", "x", &out);
  ASSERT_GT(pid, 0);
  ReadAll(out);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
