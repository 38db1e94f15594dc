#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/socket.h>
#endif

#include "sdk/platform/platform.h"
#include "sdk/testing/environment.h"
#include "sdk/platform/testing/window_test_util.h"
#include "sdk/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char16_t kTitle[] = u"Velkaris Debug Window";

// Window sockets in a temporary XDG_RUNTIME_DIR.
class PlatWindowTest : public tollgrove_testing::RuntimeDirTest {
 protected:
  PlatWindowTest() : RuntimeDirTest("platwin_") {}
};

using Record = tollgrove_testing::ReceivedRecord;
using tollgrove_testing::ReceiveRecord;

TEST_F(PlatWindowTest, NoListenerMeansNoWindow) {
  EXPECT_EQ(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
  int32_t answer = 5;
  EXPECT_FALSE(PlatSendCopyData(PLAT_NO_WINDOW, 1, "x", 1, &answer));
  // A failed send returns before it stores an answer, so the caller's value survives.
  EXPECT_EQ(answer, 5);
}

TEST_F(PlatWindowTest, RecordRoundTrip) {
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  const std::string path = dir_ + "/Velkaris Debug Window";
#ifndef _WIN32
  // A socket file closed to other users (Windows has a window, no file).
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mode comes from an explicit chmod after bind, so it holds whatever the process umask is.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  // capacity is the room the receiver offers, which may be less than the bytes sent; answer is
  // what it replies.
  struct Case {
    int32_t kind;
    std::string bytes;
    uint32_t capacity;
    int32_t answer;
  };
  const Case cases[] = {
      {7, "hello", 64, 1234},
      {-2147483647 - 1, std::string("a\0b\xff", 4), 64, -1},
      {0, "", 64, 0},
      {3, std::string(100000, 'k'), 10, 77},  // receiver keeps only 10 bytes
  };
  for (const Case& c : cases) {
    // Connecting works before any receive call because the listener's backlog holds the
    // connection. From the second case on, the POSIX receiver still has the previous, closed
    // connection: it reads end of stream there, drops it and then accepts this one.
    PlatWindow window = PlatFindWindow(kTitle);
    ASSERT_NE(window, PLAT_NO_WINDOW);
    Record got;
    std::thread receiver([&] { got = ReceiveRecord(listener, c.capacity, c.answer); });
    int32_t answer = 12345;
    EXPECT_TRUE(PlatSendCopyData(window, c.kind, c.bytes.data(),
                                 static_cast<uint32_t>(c.bytes.size()), &answer));
    receiver.join();
    PlatCloseWindow(window);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(got.kind, c.kind);
    // size reports what was sent, not what was kept: in the last case 100000, while bytes holds
    // 10. The other 99990 are read and discarded before the answer goes out.
    EXPECT_EQ(got.size, c.bytes.size());
    EXPECT_EQ(got.bytes, c.bytes.substr(0, c.capacity));
  }
  PlatDestroyWindowListener(listener);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
}

TEST_F(PlatWindowTest, SeveralRecordsOnOneConnection) {
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  PlatWindow window = PlatFindWindow(kTitle);
  ASSERT_NE(window, PLAT_NO_WINDOW);
  // A served connection stays open in the listener, so the three receive calls take their records
  // from the same sender in order. Answers 100, 101 and 102 tie each reply to its record.
  std::thread receiver([&] {
    for (int i = 0; i < 3; ++i) {
      Record r = ReceiveRecord(listener, 16, 100 + i);
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.kind, i);
      EXPECT_EQ(r.bytes, std::string(1, static_cast<char>('a' + i)));
    }
  });
  for (int i = 0; i < 3; ++i) {
    const char byte = static_cast<char>('a' + i);
    int32_t answer = 0;
    EXPECT_TRUE(PlatSendCopyData(window, i, &byte, 1, &answer));
    EXPECT_EQ(answer, 100 + i);
  }
  receiver.join();
  PlatCloseWindow(window);
  PlatDestroyWindowListener(listener);
}

TEST_F(PlatWindowTest, ReceiveTimesOutWithoutSender) {
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  Record r = ReceiveRecord(listener, 16, 0, 20);
  EXPECT_FALSE(r.ok);
  // A sender that connects and goes away without a record is not a record.
  PlatWindow window = PlatFindWindow(kTitle);
  ASSERT_NE(window, PLAT_NO_WINDOW);
  PlatCloseWindow(window);
  // The closed connection is still queued in the POSIX listener. It is accepted, yields end of
  // stream instead of a header and is dropped, and the wait goes on until the time is up.
  r = ReceiveRecord(listener, 16, 0, 50);
  EXPECT_FALSE(r.ok);
  PlatDestroyWindowListener(listener);
}

TEST_F(PlatWindowTest, StuckReceiverDoesNotHangTheSender) {
  // Listening but never receiving: the sender gives up after its time-out.
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  PlatWindow window = PlatFindWindow(kTitle);
  ASSERT_NE(window, PLAT_NO_WINDOW);
  int32_t answer = 9;
  // On POSIX the 8-byte header and 3 data bytes fit in the socket buffer, so the wait is for the
  // answer. The test therefore takes about the sender's full limit of 5000 ms.
  EXPECT_FALSE(PlatSendCopyData(window, 1, "abc", 3, &answer));
  EXPECT_EQ(answer, 9);
  PlatCloseWindow(window);
  PlatDestroyWindowListener(listener);
}

// Sender s sends its records with kinds s * records + r and the text "s/r";
// the receiver must take every record exactly once and every sender must get
// the answer. Each record comes on a connection of its own, as DebugWindowPrint
// sends it.
TEST_F(PlatWindowTest, ManySendersAtOnceLoseNoRecord) {
  constexpr int32_t kAnswer = 4242;
  constexpr int kSenders = 64;
  constexpr int kRecords = 200;
  constexpr int kTotal = kSenders * kRecords;
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  std::vector<int> seen(kTotal, 0);
  int bad = 0;
  std::atomic<bool> senders_done{false};
  std::thread receiver([&] {
    int received = 0;
    char buffer[64];
    // Until every record came, or the senders are done and nothing more comes.
    while (received < kTotal) {
      int32_t kind = -1;
      uint32_t size = 0;
      if (!PlatReceiveCopyData(listener, 200, &kind, buffer, sizeof(buffer), &size, kAnswer)) {
        if (senders_done.load()) break;
        continue;
      }
      ++received;
      if (kind < 0 || kind >= kTotal || size >= sizeof(buffer)) {
        ++bad;
        continue;
      }
      const std::string expected =
          std::to_string(kind / kRecords) + "/" + std::to_string(kind % kRecords);
      if (std::string(buffer, size) != expected) ++bad;
      ++seen[kind];
    }
  });
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int r = 0; r < kRecords; ++r) {
        const std::string text = std::to_string(s) + "/" + std::to_string(r);
        PlatWindow window = PlatFindWindow(kTitle);
        int32_t answer = 0;
        if (window != PLAT_NO_WINDOW &&
            PlatSendCopyData(window, s * kRecords + r, text.data(),
                             static_cast<uint32_t>(text.size()), &answer) &&
            answer == kAnswer) {
          ++answered;
        }
        PlatCloseWindow(window);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  senders_done = true;
  receiver.join();
  PlatDestroyWindowListener(listener);
  EXPECT_EQ(answered.load(), kTotal);
  EXPECT_EQ(bad, 0);
  int once = 0;
  for (int n : seen) once += n == 1;
  EXPECT_EQ(once, kTotal);
}

#ifndef _WIN32
// A sender that connects and stops (silent, inside the header, inside the
// text) and holds its connection open does not hold up another sender's
// records, though the receiver is waiting with a long time-out.
TEST_F(PlatWindowTest, StalledSenderDoesNotBlockOthers) {
  const std::string stalls[] = {
      "",                                                // connected, silent
      std::string("\x01\x00\x00", 3),                    // part of a header
      std::string("\x01\x00\x00\x00\xE8\x03\x00\x00" "0123456789", 18),  // 10 of 1000 bytes
  };
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  for (const std::string& stall : stalls) {
    std::thread receiver([&] {
      for (int i = 0; i < 3; ++i) {
        const Record r = ReceiveRecord(listener, 16, 40 + i, 4000);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.kind, 9);
        EXPECT_EQ(r.bytes, "ok");
      }
    });
    PlatWindow stalled = PlatFindWindow(kTitle);
    ASSERT_NE(stalled, PLAT_NO_WINDOW);
    if (!stall.empty()) {
      ASSERT_EQ(send(static_cast<int>(stalled), stall.data(), stall.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(stall.size()));
    }
    // The receiver meets the stalled sender's bytes before the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      PlatWindow window = PlatFindWindow(kTitle);
      ASSERT_NE(window, PLAT_NO_WINDOW);
      int32_t answer = 0;
      EXPECT_TRUE(PlatSendCopyData(window, 9, "ok", 2, &answer)) << stall.size();
      EXPECT_EQ(answer, 40 + i);
      PlatCloseWindow(window);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << stall.size();
    receiver.join();
    PlatCloseWindow(stalled);
  }
  PlatDestroyWindowListener(listener);
}

// Open descriptors of this process.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// More silent connections than the receiver serves at once: it holds a
// bounded number of them, and a real sender still gets through (an idle
// connection makes room for it).
TEST_F(PlatWindowTest, SilentConnectionsBeyondTheCapDoNotLockOthersOut) {
  constexpr int kSilent = 300;
  PlatWindowListener listener = PlatCreateWindowListener(kTitle);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  const int before = OpenDescriptors();
  std::thread receiver([&] {
    const Record r = ReceiveRecord(listener, 16, 5, 6000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, "through");
  });
  std::vector<PlatWindow> silent;
  for (int i = 0; i < kSilent; ++i) {
    PlatWindow window = PlatFindWindow(kTitle);
    EXPECT_NE(window, PLAT_NO_WINDOW) << i;
    silent.push_back(window);
  }
  // Let the receiver take all it will take.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(OpenDescriptors() - before - kSilent, 256);
  PlatWindow window = PlatFindWindow(kTitle);
  EXPECT_NE(window, PLAT_NO_WINDOW);
  int32_t answer = 0;
  EXPECT_TRUE(PlatSendCopyData(window, 1, "through", 7, &answer));
  EXPECT_EQ(answer, 5);
  PlatCloseWindow(window);
  receiver.join();
  for (PlatWindow w : silent) PlatCloseWindow(w);
  PlatDestroyWindowListener(listener);
}
#endif  // !_WIN32

TEST_F(PlatWindowTest, OneLiveListenerPerTitleAndStaleSocketsAreReplaced) {
  PlatWindowListener first = PlatCreateWindowListener(kTitle);
  ASSERT_NE(first, PLAT_NO_LISTENER);
  // On POSIX the second create probes the existing socket with a connect; success means a live
  // receiver, so it backs off without touching the file.
  EXPECT_EQ(PlatCreateWindowListener(kTitle), PLAT_NO_LISTENER);
  PlatDestroyWindowListener(first);
#ifdef _WIN32
  // A window dies with its receiver; the title is free again.
  PlatWindowListener again = PlatCreateWindowListener(kTitle);
  ASSERT_NE(again, PLAT_NO_LISTENER);
  EXPECT_NE(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
  PlatDestroyWindowListener(again);
  EXPECT_EQ(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
#else
  // A socket file left by a receiver that died.
  const std::string path = dir_ + "/Velkaris Debug Window";
  ASSERT_EQ(tollgrove_testing::BindStaleSocket(path), 0);
  // The file exists but nobody listens behind it, so the connect is refused. The create below gets
  // the same refusal, unlinks the file and binds its own.
  EXPECT_EQ(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
  PlatWindowListener second = PlatCreateWindowListener(kTitle);
  ASSERT_NE(second, PLAT_NO_LISTENER);
  EXPECT_NE(PlatFindWindow(kTitle), PLAT_NO_WINDOW);
  PlatDestroyWindowListener(second);

  // A plain file of that name is not ours to remove.
  { FILE* f = tgtest::OpenFile(path.c_str(), "w"); fputs("x", f); fclose(f); }
  EXPECT_EQ(PlatCreateWindowListener(kTitle), PLAT_NO_LISTENER);
  EXPECT_TRUE(fs::is_regular_file(path));
#endif
}

TEST_F(PlatWindowTest, TitleBecomesAUtf8FileName) {
  const char16_t title[] = u"调试窗口 \U0001F600";
  PlatWindowListener listener = PlatCreateWindowListener(title);
  ASSERT_NE(listener, PLAT_NO_LISTENER);
#ifdef _WIN32
  // The window carries the UTF-16 title as it is.
  EXPECT_NE(PlatFindWindow(title), PLAT_NO_WINDOW);
#else
  // The title in UTF-8: four characters of 3 bytes, a space and one of 4 bytes, 17 in all.
  EXPECT_TRUE(fs::exists(dir_ + "/\xE8\xB0\x83\xE8\xAF\x95\xE7\xAA\x97\xE5\x8F\xA3 \xF0\x9F\x98\x80"));
#endif
  PlatDestroyWindowListener(listener);
}

TEST_F(PlatWindowTest, TitlesThatAreNotOneFileNameAreRefused) {
  const char16_t* const titles[] = {u"", u".", u"..", u"../escape", u"a/b"};
  for (const char16_t* title : titles) {
    EXPECT_EQ(PlatCreateWindowListener(title), PLAT_NO_LISTENER);
    EXPECT_EQ(PlatFindWindow(title), PLAT_NO_WINDOW);
  }
  EXPECT_EQ(PlatCreateWindowListener(nullptr), PLAT_NO_LISTENER);
  // Refusal comes before a socket is made, so nothing may be left behind, neither here nor one
  // level up where "../escape" would land.
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape"));
}

TEST_F(PlatWindowTest, WithoutRuntimeDirectoryAPrivateTmpFolderIsUsed) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: window sockets live in a folder";
#else
  tgtest::UnsetEnv("XDG_RUNTIME_DIR");
  const std::string folder = "/tmp/tollgrove-" + std::to_string(geteuid());
  // The folder is shared by every process of the user: a name of our own.
  const std::string name = "tollgrove platform test " + std::to_string(getpid());
  // Widening char by char is enough because the name is plain ASCII.
  const std::u16string title(name.begin(), name.end());
  PlatWindowListener listener = PlatCreateWindowListener(title.c_str());
  ASSERT_NE(listener, PLAT_NO_LISTENER);
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  // No group or other bits: a sender refuses a folder that has them, while a receiver first tries
  // to remove them.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(fs::exists(folder + "/" + name));
  PlatWindow window = PlatFindWindow(title.c_str());
  EXPECT_NE(window, PLAT_NO_WINDOW);
  PlatCloseWindow(window);
  PlatDestroyWindowListener(listener);
  EXPECT_FALSE(fs::exists(folder + "/" + name));
#endif
}

// The wire form of one record.
std::string Encoded(int32_t kind, const std::string& text) {
  std::string out;
  const uint32_t fields[2] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(text.size())};
  for (uint32_t v : fields) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return out + text;
}

// Records come out whole and in order however the stream is cut, with the
// text kept up to the limit and the rest only counted.
TEST(PlatDebugRecordReaderTest, RecordsComeOutTheSameHoweverTheStreamIsCut) {
  struct Sent {
    int32_t kind;
    std::string text;
  };
  const Sent sent[] = {
      {7, "hello"}, {-1, ""}, {3, std::string(300, 'k')}, {-2147483647 - 1, std::string("a\0b", 3)}};
  std::string stream;
  for (const Sent& r : sent) stream += Encoded(r.kind, r.text);
  for (uint32_t limit : {0u, 4u, PLAT_DEBUG_RECORD_KEEP}) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{8}, size_t{1000}}) {
      PlatDebugRecordReader reader(limit);
      size_t next = 0;
      for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(chunk, stream.size() - at);
        ASSERT_LE(reader.Wanted(), 8u + 300u);
        const size_t taken = reader.Feed(stream.data() + at, n);
        at += taken;
        if (!reader.complete()) {
          ASSERT_EQ(taken, n);  // a record not yet whole takes all it is given
          continue;
        }
        ASSERT_LT(next, std::size(sent));
        const Sent& want = sent[next++];
        EXPECT_EQ(reader.Feed(stream.data() + at, stream.size() - at), 0u);
        EXPECT_EQ(reader.Wanted(), 0u);
        EXPECT_EQ(reader.kind(), want.kind);
        EXPECT_EQ(reader.size(), want.text.size());
        const std::string kept(reinterpret_cast<const char*>(reader.text()), reader.kept());
        EXPECT_EQ(kept, want.text.substr(0, limit)) << limit << " " << chunk;
        reader.Next();
        EXPECT_FALSE(reader.partial());
      }
      EXPECT_EQ(next, std::size(sent)) << limit << " " << chunk;
    }
  }
  // A stream that ends inside a record leaves it partial, never complete.
  const std::string one = Encoded(1, "abc");
  for (size_t cut = 1; cut < one.size(); ++cut) {
    PlatDebugRecordReader r;
    EXPECT_EQ(r.Feed(one.data(), cut), cut);
    EXPECT_TRUE(r.partial());
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.Wanted(), cut < 8 ? 8 - cut : one.size() - cut);
  }
}

// Supplies the va_list that PlatFormatTextV takes in place of variable arguments.
int FormatC(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = PlatFormatTextV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

TEST(PlatDebugOutput, FormatTextUsesTheCLocale) {
  if (setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr) GTEST_SKIP() << "no de_DE";
  char buffer[64];
  // 21 is 10 for the first number, 2 for -5, 7 for 1.2e+03 and 2 separators.
  EXPECT_EQ(FormatC(buffer, sizeof(buffer), "%f|%d|%.1e", 100.0, -5, 1234.5), 21);
  EXPECT_STREQ(buffer, "100.000000|-5|1.2e+03");
  // The thread's locale is left as it was.
  snprintf(buffer, sizeof(buffer), "%.1f", 0.5);
  // The comma also proves the locale was really in force while the call above wrote points.
  EXPECT_STREQ(buffer, "0,5");
  setlocale(LC_ALL, "C");
  // vsnprintf's result rules: the full length, the text cut to the buffer.
  char small[4];
  // Returns 8, the uncut length, though 4 bytes hold only three characters and the terminator.
  EXPECT_EQ(FormatC(small, sizeof(small), "%s", "abcdefgh"), 8);
  EXPECT_STREQ(small, "abc");
}

}  // namespace
