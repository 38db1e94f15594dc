// Runs tollgrove-debugwin as a child process and sends it records.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "sdk/log/debug_output.h"
#include "sdk/platform/testing/window_test_util.h"
#include "sdk/testing/program.h"

namespace {

namespace fs = std::filesystem;

// The receiver tests are POSIX-only: the tool listens on a local socket, is
// started with fork/exec and stopped with signals. Windows builds only the
// version test below.
#ifndef _WIN32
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

// Reads the tool's output up to its first line, "Listening as ...", printed
// once it takes connections: its socket file appears a moment earlier (at
// bind, before listen), when a connect is still refused. False when the tool
// ends or stays silent for a minute.
bool WaitUntilListening(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return false;
    char c = 0;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return line.rfind("Listening as ", 0) == 0;
    line += c;
  }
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
    ASSERT_TRUE(WaitUntilListening(out));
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
#endif  // !_WIN32

}  // namespace

namespace {

// Runs the tool to completion with args; its standard output and exit status.
std::string RunTool(const std::vector<std::string>& args, int* status) {
  const tgtest::ProgramResult result = tgtest::RunProgram(DEBUGWIN_PATH, args);
  *status = result.started ? result.exit_code : -1;
  return result.out;
}

#ifndef _WIN32

// Starts the receiver with `arg`, waits until it listens, and returns its pid.
pid_t StartListening(const std::string& dir, const char* arg1, const char* arg2, int* out) {
  const pid_t pid = Start(arg1, arg2, out);
  if (pid < 0) return -1;
  const std::string socket_path = dir + "/Velkaris Debug Window";
  return WaitUntilListening(*out) && fs::exists(socket_path) ? pid : -1;
}

std::string StopAndRead(pid_t pid, int out) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return ReadAll(out);
}

class DebugWinCodePageTest : public DebugWinToolTest {};

TEST_F(DebugWinCodePageTest, RecordsShowAsUtf8UnlessRaw) {
  // 北门 in code page 936; a control character stays escaped either way.
  const char kGbk[] = "\xB1\xB1\xC3\xC5 gate\x02";
  int out = -1;
  pid_t pid = StartListening(dir_, "--answer", "5", &out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(DebugWindowPrint(3, "%s", kGbk), 5);
  std::string text = StopAndRead(pid, out);
  EXPECT_NE(text.find("[kind 3, length 10] \xE5\x8C\x97\xE9\x97\xA8 gate\\x02\n"), std::string::npos)
      << text;

  pid = StartListening(dir_, "--raw", nullptr, &out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(DebugWindowPrint(3, "%s", kGbk), 1);
  text = StopAndRead(pid, out);
  EXPECT_NE(text.find("[kind 3, length 10] \xB1\xB1\xC3\xC5 gate\\x02\n"), std::string::npos) << text;
}

TEST_F(DebugWinCodePageTest, SendDeliversOneRecordAsTheSdkDoes) {
  int status = -1;
  // Nobody listens yet.
  EXPECT_EQ(RunTool({"--send", "hello"}, &status), "");
  EXPECT_EQ(status, 1);

  int out = -1;
  const pid_t pid = StartListening(dir_, "--answer", "42", &out);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(RunTool({"--send", "\xE5\x8C\x97\xE9\x97\xA8 ok", "--kind", "-7"}, &status), "42\n");
  EXPECT_EQ(status, 0);
  const std::string text = StopAndRead(pid, out);
  // Sent in code page 936 (6 bytes), shown converted back.
  EXPECT_NE(text.find("[kind -7, length 7] \xE5\x8C\x97\xE9\x97\xA8 ok\n"), std::string::npos)
      << text;
  RunTool({"--kind", "x", "--send", "a"}, &status);
  EXPECT_EQ(status, 2);
}

#endif  // !_WIN32

}  // namespace

namespace {

TEST(DebugWinVersionTest, VersionIsPrintedWithTheProgramName) {
  int status = -1;
  const std::string out = RunTool({"--version"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("tollgrove-debugwin (Tollgrove) ", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
