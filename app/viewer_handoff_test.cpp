// The hand-off of a file from a viewer started by the desktop to the one
// running: the message both ways, and a real socket between two ends.
#include "app/viewer_handoff.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "app/handoff_message.h"
#include "app/viewer_test_util.h"
#include "ui/test_application.h"

namespace {

TEST(HandOffMessageTest, ReadsWhatIsWrittenAndNothingElse) {
  const std::string m = EncodeHandOff("/home/u/地图/precinct.clt", "maps\\a.clt");
  ASSERT_FALSE(m.empty());
  std::string path, entry;
  // Every beginning of a message asks for more, the whole one is read.
  for (size_t n = 0; n < m.size(); ++n) {
    EXPECT_EQ(ParseHandOff(std::string_view(m).substr(0, n), &path, &entry), HandOffRead::kNeedMore) << n;
  }
  ASSERT_EQ(ParseHandOff(m, &path, &entry), HandOffRead::kDone);
  EXPECT_EQ(path, "/home/u/地图/precinct.clt");
  EXPECT_EQ(entry, "maps\\a.clt");
  ASSERT_EQ(ParseHandOff(EncodeHandOff("a b", ""), &path, &entry), HandOffRead::kDone);
  EXPECT_EQ(path, "a b");
  EXPECT_EQ(entry, "");

  const std::string bad[] = {
      std::string("tollgrove-open 2\0a\0\0", 20),      // another tag
      std::string("GET / HTTP/1.1\r\n"),               // another peer
      std::string("tollgrove-open 1\0\0\0", 19),       // no path
      m + "x",                                          // bytes past the end
      std::string("tollgrove-open 1\0", 17) + std::string(kMaxHandOffBytes, 'a'),  // too long
  };
  for (const std::string& b : bad) EXPECT_EQ(ParseHandOff(b, &path, &entry), HandOffRead::kInvalid);
  // What cannot be sent is not written.
  EXPECT_TRUE(EncodeHandOff("", "e").empty());
  EXPECT_TRUE(EncodeHandOff(std::string("a\0b", 3), "").empty());
  EXPECT_TRUE(EncodeHandOff(std::string(kMaxHandOffBytes, 'a'), "").empty());
}

TEST(ViewerHandOffTest, AFileHandedOverReachesTheListeningViewer) {
  ui::TestApplication();
  viewer_test::TempDir dir;
  const QString socket = dir.File(QStringLiteral("viewer.sock"));
  EXPECT_FALSE(ViewerHandOff::HandTo(socket, QStringLiteral("/x.clt"), QString(), 200));  // nobody listens
  // A socket an ended viewer left behind is taken over.
  { QFile stale(socket); ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); }
  QString got_path, got_entry;
  int calls = 0;
  ViewerHandOff first;
  ASSERT_TRUE(first.Listen(socket, [&](const QString& p, const QString& e) {
    got_path = p;
    got_entry = e;
    ++calls;
  }));
  EXPECT_TRUE(first.listening());
  // A second viewer finds the name taken.
  ViewerHandOff second;
  EXPECT_FALSE(second.Listen(socket, [](const QString&, const QString&) {}));
  EXPECT_FALSE(second.listening());
  // The sender blocks on the socket: it runs beside this thread's loop.
  std::atomic<int> taken{-1};
  std::thread sender([&] {
    taken = ViewerHandOff::HandTo(socket, QString::fromUtf16(u"/地图/precinct.clt"), QStringLiteral("a.clt"), 5000) ? 1 : 0;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1 && taken.load() >= 0; }, 10000));
  sender.join();
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(got_path, QString::fromUtf16(u"/地图/precinct.clt"));
  EXPECT_EQ(got_entry, QStringLiteral("a.clt"));
  // Junk is dropped without an answer, and the viewer keeps listening.
  std::atomic<int> junk{-1};
  std::thread junker([&] {
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(5000)) return;
    peer.write("GET / HTTP/1.1\r\n\r\n");
    peer.waitForBytesWritten(5000);
    junk = peer.waitForReadyRead(3000) ? 1 : 0;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return junk.load() >= 0; }, 10000));
  junker.join();
  EXPECT_EQ(junk.load(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(first.listening());
}

}  // namespace
