// Runs tollgrove-debugwin as a child process and sends it records.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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

// 64 senders at once, 200 records each, every one on a connection of its
// own as DebugWindowPrint sends it: every sender gets the answer, and every
// record is printed exactly once, whole, on a line of its own.
TEST_F(DebugWinCodePageTest, ManySendersAtOnceAreAllPrintedOnce) {
  constexpr int kSenders = 64;
  constexpr int kRecords = 200;
  int out = -1;
  const pid_t pid = StartListening(dir_, "--answer", "77", &out);
  ASSERT_GT(pid, 0);
  // Read while the senders run: the tool must never wait on a full pipe.
  std::string text;
  std::thread reader([&] { text = ReadAll(out); });
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int r = 0; r < kRecords; ++r) {
        if (DebugWindowPrint(s * kRecords + r, "sender %d record %d", s, r) == 77) ++answered;
      }
    });
  }
  for (std::thread& t : senders) t.join();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  reader.join();
  EXPECT_EQ(answered.load(), kSenders * kRecords);

  std::map<std::string, int> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) ++lines[line];
  int once = 0;
  for (int s = 0; s < kSenders; ++s) {
    for (int r = 0; r < kRecords; ++r) {
      const std::string body = "sender " + std::to_string(s) + " record " + std::to_string(r);
      const std::string line = "[kind " + std::to_string(s * kRecords + r) + ", length " +
                               std::to_string(body.size()) + "] " + body;
      const auto it = lines.find(line);
      if (it != lines.end() && it->second == 1) ++once;
      if (it != lines.end()) lines.erase(it);
    }
  }
  EXPECT_EQ(once, kSenders * kRecords);
  // Nothing else: no record cut, merged or printed twice.
  lines.erase("Stopped.");
  EXPECT_TRUE(lines.empty()) << lines.size() << " other lines, first: " << lines.begin()->first;
}

// A receiver of our own at the window's socket that takes one record and
// answers it with reply_bytes bytes of the answer 5 (0 to 4), then closes.
void FakeReceiver(int listen_fd, size_t reply_bytes) {
  const int fd = accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  unsigned char header[8];
  size_t have = 0;
  while (have < sizeof(header)) {
    const ssize_t n = read(fd, header + have, sizeof(header) - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  // The text too: closing with unread bytes would reset the connection, and
  // the sender could then miss even a whole answer.
  size_t text = have == sizeof(header) ? (size_t{header[4]} | size_t{header[5]} << 8 |
                                          size_t{header[6]} << 16 | size_t{header[7]} << 24)
                                       : 0;
  char sink[256];
  while (text > 0) {
    const ssize_t n = read(fd, sink, text < sizeof(sink) ? text : sizeof(sink));
    if (n <= 0) break;
    text -= static_cast<size_t>(n);
  }
  const unsigned char reply[4] = {5, 0, 0, 0};
  if (reply_bytes > 0) (void)write(fd, reply, reply_bytes);
  close(fd);
}

TEST_F(DebugWinCodePageTest, SendFailsUnlessTheRecordIsAnswered) {
  // Nobody listens.
  tgtest::ProgramResult result = tgtest::RunProgram(DEBUGWIN_PATH, {"--send", "x"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("is listening"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;

  // A window that takes the record but closes before answering, or answers
  // short.
  const std::string path = dir_ + "/Velkaris Debug Window";
  for (size_t reply_bytes : {size_t{0}, size_t{2}, size_t{4}}) {
    const int listen_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listen_fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listen_fd, 4), 0);
    std::thread receiver(FakeReceiver, listen_fd, reply_bytes);
    result = tgtest::RunProgram(DEBUGWIN_PATH, {"--send", "x"});
    receiver.join();
    close(listen_fd);
    unlink(path.c_str());
    if (reply_bytes == 4) {  // the whole answer: a success, so the fake is sound
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, "5\n");
      EXPECT_EQ(result.err, "");
      continue;
    }
    EXPECT_EQ(result.exit_code, 1) << reply_bytes;
    EXPECT_EQ(result.out, "") << reply_bytes;
    EXPECT_NE(result.err.find("did not answer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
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
