// Runs the `tollgrove` program itself: options that need no display, the
// plain message without one, and the screenshot modes.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/viewer_test_util.h"
#include "sdk/pack/file_package.h"
#include "sdk/testing/environment.h"
#include "sdk/testing/program.h"

namespace {

// What one run of the program left behind. `code` is the exit code, or -1 when the child could not
// be started, which no test here takes for a result it expects.
struct RunResult {
  int code;
  std::string out;
  std::string err;
};

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  return f.readAll().toStdString();
}

// Runs the program with no display and no platform chosen, the arguments as
// they are (no shell). The child inherits this process's environment, so the
// display variables are taken out for the run and put back after.
RunResult RunTollgrove(const viewer_test::TempDir& dir, const std::vector<std::string>& args) {
  (void)dir;
  // Holds only the variables that were set, so one that was unset stays unset after the run
  // instead of coming back empty.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    // The value is copied into a string before the variable is removed, because the pointer from
    // getenv need not stay valid once the environment changes.
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    tgtest::UnsetEnv(name);
  }
  const tgtest::ProgramResult result = tgtest::RunProgram(TOLLGROVE_BINARY, args);
  for (const auto& [name, value] : saved) tgtest::SetEnv(name, value);
  RunResult r;
  r.code = result.started ? result.exit_code : -1;
  r.out = result.out;
  r.err = result.err;
  return r;
}

// The version is compared whole, newline included, so a new version number has to be changed here
// too. The help is only searched for fragments and may be reworded around them.
TEST(TollgroveMainTest, VersionAndHelpNeedNoDisplay) {
  viewer_test::TempDir dir;
  RunResult v = RunTollgrove(dir, {"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "1.0.0.1\n");
  RunResult h = RunTollgrove(dir, {"--help"});
  EXPECT_EQ(h.code, 0);
  EXPECT_NE(h.out.find("Usage: tollgrove [FILE]"), std::string::npos);
  EXPECT_NE(h.out.find("--screenshot"), std::string::npos);
  EXPECT_TRUE(h.err.empty()) << h.err;
}

// An empty argument list asks for the window. Exit code 1 marks a well-formed command that cannot
// be carried out; 2 is kept for arguments that are refused.
TEST(TollgroveMainTest, NoDisplaySaysSoPlainly) {
  viewer_test::TempDir dir;
  RunResult r = RunTollgrove(dir, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--screenshot"), std::string::npos) << r.err;
  // No toolkit error: the program stopped before starting Qt.
  EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("xcb"), std::string::npos) << r.err;
}

TEST(TollgroveMainTest, BadArgumentsAreRefused) {
  viewer_test::TempDir dir;
  // The test makes none of the files named here, so the expected code 2 has to come from the
  // arguments alone.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--screenshot"}, {"--screenshot", "x.png"}, {"a", "b"},
      {"--region", "1", "file"}, {"--screenshot", "x.png", "--region", "-1", "f"}};
  for (const std::vector<std::string>& args : cases) {
    RunResult r = RunTollgrove(dir, args);
    // Each case has at least one word, so args[0] can be read. The word count tells apart the
    // three cases that begin with --screenshot: 1, 2 and 5 words.
    EXPECT_EQ(r.code, 2) << args[0] << " (" << args.size() << " words)";
    EXPECT_NE(r.err.find("tollgrove: "), std::string::npos) << args[0];
  }
  // The message names what was not understood, as the other tools do.
  const std::pair<std::vector<std::string>, const char*> named[] = {
      {{"--bogus"}, "tollgrove: unknown option '--bogus'\nTry 'tollgrove --help'.\n"},
      {{"file", "-x"}, "tollgrove: unknown option '-x'\nTry 'tollgrove --help'.\n"},
      {{"--screenshot"}, "tollgrove: --screenshot needs a value\nTry 'tollgrove --help'.\n"},
  };
  // The whole error output is compared, so an extra line fails too. The case with `file` first
  // shows that an option is still recognised after a file name.
  for (const auto& [args, message] : named) {
    RunResult r = RunTollgrove(dir, args);
    EXPECT_EQ(r.code, 2) << message;
    EXPECT_EQ(r.err, message);
  }
}

TEST(TollgroveMainTest, ScreenshotRendersTheChosenRegion) {
  viewer_test::TempDir dir;
  QString file = dir.File(QStringLiteral("precinct.clt"));
  ASSERT_TRUE(viewer_test::WriteRegionFile(file, viewer_test::ExampleLines()));
  QString shot0 = dir.File(QStringLiteral("r0.png"));
  QString shot1 = dir.File(QStringLiteral("r1.png"));
  RunResult r0 = RunTollgrove(dir, {"--screenshot", shot0.toStdString(), file.toStdString()});
  ASSERT_EQ(r0.code, 0) << r0.err;
  RunResult r1 = RunTollgrove(dir, {"--screenshot", shot1.toStdString(), "--region", "1",
                                     file.toStdString()});
  ASSERT_EQ(r1.code, 0) << r1.err;
  QImage a(shot0), b(shot1);
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  // QImage counts pictures of different sizes as unequal, so equal sizes are needed for the
  // inequality below to speak of the pixels.
  EXPECT_EQ(a.size(), b.size());
  EXPECT_GT(a.width(), 400);
  EXPECT_GT(a.width(), a.height());
  EXPECT_NE(a, b);  // another region shows other values

  // Regions count from 0 and the example file has two, so 2 is the first number past the end. The
  // arguments themselves are well formed, hence code 1 and not 2.
  RunResult missing = RunTollgrove(dir, {"--screenshot", shot1.toStdString(), "--region", "2",
                                          file.toStdString()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("region 2 does not exist"), std::string::npos) << missing.err;
}

TEST(TollgroveMainTest, ScreenshotOfTheAboutBox) {
  viewer_test::TempDir dir;
  QString shot = dir.File(QStringLiteral("about.png"));
  RunResult r = RunTollgrove(dir, {"--screenshot-about", shot.toStdString()});
  ASSERT_EQ(r.code, 0) << r.err;
  // Reading the picture back shows that a usable image was written, which the exit code alone
  // would not.
  QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), image.height());
}

}  // namespace

namespace {

// A package at `path` holding the sample file under two names and a text.
void WritePackage(const QString& path) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : viewer_test::ExampleLines()) {
    for (QChar c : line + QStringLiteral("\r\n")) {
      // Low byte first, whatever the machine's own order: 'v' (U+0076) is stored as 76 00.
      bytes.append(static_cast<char>(c.unicode() & 0xFF));
      bytes.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  VFilePackage p;
  // The ASSERT_ macros return without a value, so this helper must return void. A failure ends the
  // helper, not the test that called it.
  ASSERT_TRUE(p.Open(path.toLocal8Bit().constData(), "", 1, true));
  for (const char* name : {"maps\\north.clt", "maps\\copy.clt"}) {
    // AppendFile takes a pointer to bytes it could change, so each entry gets its own copy and
    // both start from the same contents.
    QByteArray copy = bytes;
    ASSERT_TRUE(p.AppendFile(name, reinterpret_cast<uint8_t*>(copy.data()),
                             static_cast<uint32_t>(copy.size()), true));
  }
  QByteArray text("hello");
  // 5 is the length of "hello" without its closing null.
  ASSERT_TRUE(p.AppendFile("readme.txt", reinterpret_cast<uint8_t*>(text.data()), 5, true));
  ASSERT_TRUE(p.Close());
}

TEST(TollgroveMainTest, ScreenshotOfARegionFileInsideAPackage) {
  viewer_test::TempDir dir;
  const QString pkg = dir.File(QStringLiteral("maps.pck"));
  WritePackage(pkg);
  const std::string shot = dir.File(QStringLiteral("p.png")).toStdString();
  // The entry is stored as maps\north.clt but asked for in other letter case and with a forward
  // slash; the lookup has to match it all the same.
  RunResult r = RunTollgrove(dir, {"--screenshot", shot, "--region", "1", pkg.toStdString(),
                                      "MAPS/North.CLT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
  // A package alone with several region files: the picture cannot ask.
  RunResult alone = RunTollgrove(dir, {"--screenshot", shot, pkg.toStdString()});
  // Two .clt entries leave no single one to draw. The command is well formed, so this is code 1,
  // while the two plain names below are refused with 2.
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.err.find("several region files"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("maps\\copy.clt"), std::string::npos) << alone.err;
  // Two names are only a package and an entry.
  RunResult two = RunTollgrove(dir, {"--screenshot", shot, "a.clt", "b.clt"});
  EXPECT_EQ(two.code, 2);
  EXPECT_NE(two.err.find("PACKAGE.pck ENTRY"), std::string::npos) << two.err;
}

}  // namespace
