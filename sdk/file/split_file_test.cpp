/*
 * Checks the split stream and the checked transfers against real files in a temporary folder. The
 * stream tests reach the limit by extending the main part with SetSize, then write, seek and cut
 * around that point and compare the reported sizes and position with the bytes on disk. The
 * transfer tests install hooks that record piece sizes, refuse large pieces and advance a fake
 * clock, so halving and time-outs can be followed exactly. Several of them also match the text in
 * the error log.
 */
#include "sdk/file/split_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/file/file_test_util.h"
#include "sdk/log/vlog.h"
#include "sdk/testing/temp_dir.h"

namespace {

constexpr int64_t kLimit = kSplitPartLimit;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Returns -1 for a missing file, which keeps it apart from an empty one.
int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Returns fewer than count bytes when the file ends early, so asking for 100 and getting 6 also
// proves that nothing follows them.
std::string ReadAt(const std::string& path, int64_t offset, size_t count) {
  std::string out(count, '\0');
  FILE* f = tgtest::OpenFile(path.c_str(), "rb");
  if (f == nullptr) return "";
  fseeko(f, offset, SEEK_SET);
  size_t got = fread(&out[0], 1, count, f);
  fclose(f);
  out.resize(got);
  return out;
}

// A temporary folder holding the files of one test and the error log; a
// transfer that fails by mistake gives up at once instead of after 120 s.
class SplitFileTest : public filetest::FileModuleDirTest {
 protected:
  SplitFileTest() : FileModuleDirTest({"packa_split_", "", true, true}) {}
};

TEST_F(SplitFileTest, SmallPackageNeverTouchesSecondPart) {
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("pack.dat").c_str(), "wb"));
  std::vector<char> data(5000, 'x');
  EXPECT_EQ(file.Write(data.data(), 1, 5000), 5000u);
  EXPECT_EQ(file.GetPos(), 5000u);
  // 5000 lies below the part limit, so the call succeeds without opening or creating a file.
  EXPECT_TRUE(file.OpenSecondPart(5000));
  file.Close();
  ASSERT_TRUE(file.Open(Path("pack.dat").c_str(), "rb"));
  EXPECT_EQ(file.main_size(), 5000);
  std::vector<char> back(5000);
  // Ten-byte elements times 500 give the same 5000 bytes, and the result counts bytes rather than
  // elements.
  EXPECT_EQ(file.Read(back.data(), 10, 500), 5000u);
  EXPECT_EQ(back, data);
  file.Close();
  EXPECT_FALSE(Exists(Path("pack.pkx")));
  EXPECT_EQ(SizeOf(Path("pack.dat")), 5000);
}

TEST_F(SplitFileTest, SecondPartNames) {
  ASSERT_TRUE(tgtest::MakeDir(Path("a.b")));
  // The last case has its only dot after the temporary folder in the name a.b. The extension is
  // cut at that dot although a slash follows it, so "a.b/pack" becomes "a.pkx".
  struct Case {
    const char* main;
    const char* second;
  } cases[] = {{"pack.dat", "pack.pkx"}, {"pack", "pack.pkx"}, {"a.b/pack", "a.pkx"}};
  for (const Case& c : cases) {
    VSplitFile file;
    ASSERT_TRUE(file.Open(Path(c.main).c_str(), "wb")) << c.main;
    EXPECT_EQ(std::string(file.second_path()), Path(c.second)) << c.main;
    EXPECT_EQ(std::string(file.main_path()), Path(c.main));
  }
}

TEST_F(SplitFileTest, OpenRefusesPathWhoseSecondNameDoesNotFit) {
  // 255 characters without a dot: ".pkx" would need 259 + 1.
  std::string name(255 - dir_.size() - 1, 'n');
  // The folder, one separator and the name add up to exactly 255 characters.
  std::string path = Path(name.c_str());
  ASSERT_EQ(path.size(), 255u);
  VSplitFile file;
  EXPECT_TRUE(file.Open(path.c_str(), "wb"));  // 255 + 4 = 259 fits
  file.Close();
  // With 256 characters the second name would need 260 plus its terminating zero, one more than
  // the 260-byte buffer holds.
  std::string longer = path + "m";
  EXPECT_FALSE(file.Open(longer.c_str(), "wb"));
  EXPECT_FALSE(file.is_open());
  // The main file was not created either, because Open settles the second name before it opens
  // anything.
  EXPECT_FALSE(Exists(longer));
}

TEST_F(SplitFileTest, OpenMissingFileFails) {
  VSplitFile file;
  EXPECT_FALSE(file.Open(Path("missing.dat").c_str(), "rb"));
  // "r+b" creates a missing second part, but not a missing main part.
  EXPECT_FALSE(file.Open(Path("missing.dat").c_str(), "r+b"));
}

// Builds a main part that is full (sparse) so writes go across the limit.
class SplitAcrossLimitTest : public SplitFileTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(SplitAcrossLimitTest, WriteAndRead16BytesAcrossLimit) {
  const char* mode = GetParam();
  std::string main = Path("pack.dat");
  VSplitFile file;
  // "wb" empties the file on opening, so the size has to be set through the same object. "r+b"
  // needs an existing file, which a separate object prepares.
  if (strcmp(mode, "wb") == 0) {
    ASSERT_TRUE(file.Open(main.c_str(), mode));
    // Extending by size avoids writing almost 2 GiB of data.
    file.SetSize(static_cast<uint32_t>(kLimit - 10));
  } else {
    VSplitFile make;
    ASSERT_TRUE(make.Open(main.c_str(), "wb"));
    make.SetSize(static_cast<uint32_t>(kLimit - 10));
    make.Close();
    ASSERT_TRUE(file.Open(main.c_str(), mode));
  }
  // In the "r+b" run this is the size Open measured on disk; in the "wb" run it is the one SetSize
  // stored.
  EXPECT_EQ(file.main_size(), kLimit - 10);
  file.Seek(kLimit - 10, SEEK_SET);
  const char data[17] = "0123456789ABCDEF";
  // Ten bytes fill the main part and the other six open the second one, giving position limit + 6
  // and a second size of 6.
  EXPECT_EQ(file.Write(data, 1, 16), 16u);
  EXPECT_EQ(file.position(), kLimit + 6);
  EXPECT_EQ(file.main_size(), kLimit);
  EXPECT_EQ(file.second_size(), 6);
  EXPECT_TRUE(file.has_second_part());
  file.Close();

  ASSERT_TRUE(file.Open(main.c_str(), "rb"));
  // Open leaves the second part closed, so without this call the read below would stop at the
  // limit after 10 bytes.
  ASSERT_TRUE(file.OpenSecondPart(static_cast<uint32_t>(kLimit + 6)));
  file.Seek(kLimit - 10, SEEK_SET);
  char back[16] = {};
  EXPECT_EQ(file.Read(back, 1, 16), 16u);
  EXPECT_EQ(std::string(back, 16), std::string(data, 16));
  EXPECT_EQ(file.position(), kLimit + 6);
  file.Close();

  EXPECT_EQ(SizeOf(main), kLimit);
  EXPECT_EQ(ReadAt(main, kLimit - 10, 10), "0123456789");
  EXPECT_EQ(ReadAt(Path("pack.pkx"), 0, 100), "ABCDEF");
}

INSTANTIATE_TEST_SUITE_P(Modes, SplitAcrossLimitTest, ::testing::Values("wb", "r+b"));

TEST_F(SplitFileTest, ReadOnlyModeCannotCreateSecondPart) {
  std::string main = Path("pack.dat");
  {
    // The destructor at the end of this block closes the file before it is opened again for
    // reading.
    VSplitFile make;
    ASSERT_TRUE(make.Open(main.c_str(), "wb"));
    make.SetSize(static_cast<uint32_t>(kLimit));
  }
  VSplitFile file;
  ASSERT_TRUE(file.Open(main.c_str(), "rb"));
  // The size calls for a second part, but "rb" can neither find nor create one.
  EXPECT_FALSE(file.OpenSecondPart(static_cast<uint32_t>(kLimit) + 20));
  EXPECT_FALSE(Exists(Path("pack.pkx")));
  // Below the limit nothing is needed.
  EXPECT_TRUE(file.OpenSecondPart(static_cast<uint32_t>(kLimit) - 1));
  file.Close();

  // The same request now creates an empty second part, because "r+b" falls back to "wb+" when the
  // file is missing.
  ASSERT_TRUE(file.Open(main.c_str(), "r+b"));
  EXPECT_TRUE(file.OpenSecondPart(static_cast<uint32_t>(kLimit) + 20));
  EXPECT_TRUE(Exists(Path("pack.pkx")));
  EXPECT_EQ(file.second_size(), 0);
}

TEST_F(SplitFileTest, WriteEndingAtLimitThenNextWrite) {
  std::string main = Path("pack.dat");
  VSplitFile file;
  ASSERT_TRUE(file.Open(main.c_str(), "wb"));
  file.SetSize(static_cast<uint32_t>(kLimit - 4));
  file.Seek(kLimit - 4, SEEK_SET);
  // Ends exactly at the limit, which still counts as a write inside the main part, so no second
  // file appears yet.
  EXPECT_EQ(file.Write("wxyz", 1, 4), 4u);
  EXPECT_FALSE(file.has_second_part());
  EXPECT_FALSE(Exists(Path("pack.pkx")));
  // Starts at the limit with no second part open, so Write has to open it before it can store
  // these bytes.
  EXPECT_EQ(file.Write("ABCDEF", 1, 6), 6u);
  EXPECT_TRUE(file.has_second_part());
  EXPECT_EQ(file.second_size(), 6);

  // Second part open: a write ending at the limit leaves its stream at 0.
  file.Seek(kLimit - 4, SEEK_SET);
  EXPECT_EQ(file.Write("WXYZ", 1, 4), 4u);
  EXPECT_EQ(file.position(), kLimit);
  // Replaces "AB" and leaves the size at 6. Without the rewind at the limit the stream would still
  // stand at 6 and the bytes would land behind "ABCDEF".
  EXPECT_EQ(file.Write("12", 1, 2), 2u);
  EXPECT_EQ(file.second_size(), 6);
  file.Close();
  EXPECT_EQ(ReadAt(Path("pack.pkx"), 0, 100), "12CDEF");
  EXPECT_EQ(ReadAt(main, kLimit - 4, 4), "WXYZ");
}

TEST_F(SplitFileTest, ReadEndingAtLimitRewindsSecondPart) {
  std::string main = Path("pack.dat");
  VSplitFile file;
  // The same object writes and then reads back, so the mode has to allow both.
  ASSERT_TRUE(file.Open(main.c_str(), "w+b"));
  file.SetSize(static_cast<uint32_t>(kLimit - 4));
  file.Seek(kLimit - 4, SEEK_SET);
  // Leaves the second stream at offset 6, its end, so the later read from the limit succeeds only
  // if the stream was rewound.
  ASSERT_EQ(file.Write("wxyzABCDEF", 1, 10), 10u);
  file.Seek(kLimit - 4, SEEK_SET);
  char back[6] = {};
  EXPECT_EQ(file.Read(back, 1, 4), 4u);
  EXPECT_EQ(file.Read(back, 1, 6), 6u);
  EXPECT_EQ(std::string(back, 6), "ABCDEF");
}

TEST_F(SplitFileTest, SeekClampsWithSecondPart) {
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("pack.dat").c_str(), "w+b"));
  file.SetSize(static_cast<uint32_t>(kLimit));
  file.Seek(kLimit, SEEK_SET);
  ASSERT_EQ(file.Write("0123456789", 1, 10), 10u);
  ASSERT_TRUE(file.has_second_part());
  // The cases run in order on one file and build on each other: the step of -4 starts from limit +
  // 2 and arrives at limit - 2, and the unknown origin then keeps that position.
  struct Case {
    int64_t offset;
    int origin;
    int64_t expected;
  } cases[] = {
      {-5, SEEK_SET, 0},
      {0, SEEK_END, kLimit + 10},
      {100, SEEK_END, kLimit + 10},
      {-3, SEEK_END, kLimit + 7},
      {kLimit + 2, SEEK_SET, kLimit + 2},
      {-4, SEEK_CUR, kLimit - 2},
      {77, 9, kLimit - 2},  // unknown origin keeps the position
  };
  for (const Case& c : cases) {
    file.Seek(c.offset, c.origin);
    EXPECT_EQ(file.position(), c.expected) << c.offset << " " << c.origin;
  }
  // The streams stand where the position says.
  file.Seek(kLimit + 7, SEEK_SET);
  char back[3];
  EXPECT_EQ(file.Read(back, 1, 3), 3u);
  EXPECT_EQ(std::string(back, 3), "789");
  file.Seek(kLimit - 2, SEEK_SET);
  char across[4];
  // Two bytes come from the main part and two from the second; only the latter were written by
  // this test, so only they are compared.
  EXPECT_EQ(file.Read(across, 1, 4), 4u);
  EXPECT_EQ(std::string(across + 2, 2), "01");
}

TEST_F(SplitFileTest, SeekWithoutSecondPartFollowsMainStream) {
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("pack.dat").c_str(), "wb"));
  ASSERT_EQ(file.Write("0123456789", 1, 10), 10u);
  // With ten bytes in the file, three back from the end is position 7, which is read back from the
  // main stream.
  file.Seek(-3, SEEK_END);
  EXPECT_EQ(file.position(), 7);
  EXPECT_EQ(file.GetPos(), 7u);
  file.Seek(2, SEEK_SET);
  file.Seek(1, SEEK_CUR);
  EXPECT_EQ(file.position(), 3);
}

TEST_F(SplitFileTest, SetSizeAtAndBeyondLimit) {
  std::string main = Path("pack.dat");
  std::string second = Path("pack.pkx");
  VSplitFile file;
  ASSERT_TRUE(file.Open(main.c_str(), "wb"));
  file.SetSize(static_cast<uint32_t>(kLimit));
  file.Seek(kLimit, SEEK_SET);
  std::vector<char> data(500, 'q');
  ASSERT_EQ(file.Write(data.data(), 1, 500), 500u);
  ASSERT_EQ(file.second_size(), 500);

  // Above the limit only the second part changes: limit + 100 leaves 100 of its 500 bytes.
  file.SetSize(static_cast<uint32_t>(kLimit) + 100);
  EXPECT_EQ(file.second_size(), 100);
  EXPECT_EQ(file.main_size(), kLimit);
  EXPECT_EQ(file.position(), kLimit + 500);  // SetSize leaves the position
  EXPECT_EQ(SizeOf(second), 100);

  // Exactly at the limit the second part would be empty, so it is closed and deleted.
  file.SetSize(static_cast<uint32_t>(kLimit));
  EXPECT_FALSE(file.has_second_part());
  EXPECT_FALSE(Exists(second));
  EXPECT_EQ(file.second_size(), 0);
  EXPECT_EQ(SizeOf(main), kLimit);

  // No second part is open any more, so this takes the single-part path and cuts the main file
  // directly.
  file.SetSize(1000);
  EXPECT_EQ(file.main_size(), 1000);
  EXPECT_EQ(SizeOf(main), 1000);
}

TEST_F(SplitFileTest, SetSizeBelowLimitCutsMainAndDropsSecond) {
  std::string main = Path("pack.dat");
  VSplitFile file;
  ASSERT_TRUE(file.Open(main.c_str(), "wb"));
  file.SetSize(static_cast<uint32_t>(kLimit));
  file.Seek(kLimit, SEEK_SET);
  ASSERT_EQ(file.Write("abc", 1, 3), 3u);
  // Both steps happen in one call: the main part is cut to 4096 and the second file with its three
  // bytes is removed.
  file.SetSize(4096);
  EXPECT_FALSE(Exists(Path("pack.pkx")));
  EXPECT_EQ(SizeOf(main), 4096);
  EXPECT_EQ(file.total_size(), 4096);
}

TEST_F(SplitFileTest, OpenSecondPartOfExistingPackage) {
  std::string main = Path("pack.dat");
  {
    VSplitFile make;
    ASSERT_TRUE(make.Open(main.c_str(), "wb"));
    make.SetSize(static_cast<uint32_t>(kLimit));
    make.Seek(kLimit, SEEK_SET);
    ASSERT_EQ(make.Write("second!", 1, 7), 7u);
  }
  VSplitFile file;
  ASSERT_TRUE(file.Open(main.c_str(), "rb"));
  EXPECT_FALSE(file.has_second_part());
  ASSERT_TRUE(file.OpenSecondPart(static_cast<uint32_t>(kLimit) + 7));
  EXPECT_EQ(file.second_size(), 7);
  // The end is limit + 7, so the target is the limit itself, which belongs to the second part at
  // offset 0.
  file.Seek(-7, SEEK_END);
  char back[7];
  EXPECT_EQ(file.Read(back, 1, 7), 7u);
  EXPECT_EQ(std::string(back, 7), "second!");
}

// ---- Checked transfers ----

struct PieceLog {
  // Holds the requested size of each attempt, refused ones included.
  std::vector<size_t> sizes;
  size_t refuse_above;  // pieces larger than this fail
  uint32_t clock;
};

size_t PickyRead(void* context, void* buffer, size_t count, FILE* stream) {
  auto* log = static_cast<PieceLog*>(context);
  log->sizes.push_back(count);
  // Refuses without touching the stream, so the position stays where the piece began.
  if (count > log->refuse_above) return 0;
  return fread(buffer, 1, count, stream);
}

uint32_t FastClock(void* context) {
  auto* log = static_cast<PieceLog*>(context);
  // Each query adds one second. With no success in between, the 121st failed attempt sees 121000
  // ms and is the first to exceed the limit of 120000.
  log->clock += 1000;
  return log->clock;
}

TEST_F(SplitFileTest, TransfersUsePiecesOfAtMostOneMebibyte) {
  std::string path = Path("big.bin");
  std::vector<uint8_t> data(3 * kTransferPieceSize + 5);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  FILE* f = tgtest::OpenFile(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WriteWithRetry(data.data(), static_cast<uint32_t>(data.size()), f), data.size());
  rewind(f);
  // SIZE_MAX as the threshold means that no piece is refused on purpose.
  PieceLog log{{}, SIZE_MAX, 0};
  TransferHooks hooks{&PickyRead, nullptr, &FastClock, &log};
  SetTransferHooks(&hooks);
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(ReadWithRetry(back.data(), static_cast<uint32_t>(back.size()), f), back.size());
  fclose(f);
  EXPECT_EQ(back, data);
  // 3 * 1048576 + 5 bytes make three full pieces and a rest of 5.
  std::vector<size_t> expected = {kTransferPieceSize, kTransferPieceSize, kTransferPieceSize, 5};
  EXPECT_EQ(log.sizes, expected);
}

TEST_F(SplitFileTest, FailedPiecesHalveAndStayReduced) {
  std::string path = Path("data.bin");
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  FILE* f = tgtest::OpenFile(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  // Starting at 100 rather than 0 shows that the seek after a failed piece counts from the
  // stream's starting offset.
  fseek(f, 100, SEEK_SET);
  PieceLog log{{}, 4096, 0};
  TransferHooks hooks{&PickyRead, nullptr, &FastClock, &log};
  SetTransferHooks(&hooks);
  std::vector<uint8_t> back(9000);
  EXPECT_EQ(ReadWithRetry(back.data(), 9000, f), 9000u);
  fclose(f);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 100));
  // 9000 at 1 MiB, 512 KiB, ... fail (min(9000, piece) > 4096) until 4096.
  std::vector<size_t> expected;
  for (uint32_t piece = kTransferPieceSize; piece > 4096; piece /= 2) {
    expected.push_back(piece < 9000 ? piece : 9000);
  }
  // Two pieces of 4096 make 8192, which leaves 808 of the 9000 bytes. The size does not go back up
  // after the first success.
  expected.insert(expected.end(), {4096, 4096, 808});
  EXPECT_EQ(log.sizes, expected);
  // Eight refusals take about eight seconds on the fake clock, well inside the time-out, so
  // nothing is logged.
  EXPECT_EQ(LogText().find("ERROR"), std::string::npos);
}

TEST_F(SplitFileTest, ReadPastEndTimesOutWithCountAndMessage) {
  std::string path = Path("short.bin");
  FILE* f = tgtest::OpenFile(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> data(100, 0x5A);
  fwrite(data.data(), 1, data.size(), f);
  rewind(f);
  PieceLog log{{}, SIZE_MAX, 0};
  TransferHooks hooks{&PickyRead, nullptr, &FastClock, &log};
  SetTransferHooks(&hooks);
  std::vector<uint8_t> back(300);
  // The 200 missing bytes lie past the end of the file. The count still includes the 100 bytes
  // read in full pieces before the time-out.
  EXPECT_EQ(ReadWithRetry(back.data(), 300, f), 100u);
  fclose(f);
  // Pieces shrink to 64, 32, 4 bytes on the way to 100, then down to 1.
  EXPECT_EQ(log.sizes.back(), 1u);
  // OFFSET is the number of bytes done and TRY_READ the last piece size. The format string ends in
  // two line breaks, and the third comes from the log.
  EXPECT_NE(LogText().find("] Read ERROR: SIZE:300, OFFSET:100, TRY_READ:1\n\n\n"),
            std::string::npos)
      << LogText();
}

TEST_F(SplitFileTest, UnseekableStreamWritesFtellMessage) {
  int fds[2];
#ifdef _WIN32
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
#else
  ASSERT_EQ(pipe(fds), 0);
#endif
  FILE* in = fdopen(fds[0], "rb");
  ASSERT_NE(in, nullptr);
  // Four bytes are waiting in the pipe, so the zero below comes from the failed position query and
  // not from a lack of data.
  ASSERT_EQ(write(fds[1], "abcd", 4), 4);
  char back[4] = {};
  EXPECT_EQ(ReadWithRetry(back, 4, in), 0u);
  EXPECT_EQ(back[0], '\0');  // nothing was read
  fclose(in);
  close(fds[1]);
  EXPECT_NE(LogText().find("] ftell ERROR, check whether devices support file seeking!!\n\n\n"),
            std::string::npos)
      << LogText();
}

TEST_F(SplitFileTest, NullArgumentsTransferNothing) {
  char buffer[4];
  EXPECT_EQ(ReadWithRetry(buffer, 4, nullptr), 0u);
  FILE* f = tgtest::OpenFile(Path("x.bin").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  // The stream is valid here, so the missing buffer alone causes the zero.
  EXPECT_EQ(ReadWithRetry(nullptr, 4, f), 0u);
  EXPECT_EQ(WriteWithRetry(nullptr, 4, f), 0u);
  fclose(f);
}

TEST_F(SplitFileTest, ScopedTransferLimitStopsWritesAtBudget) {
  std::string path = Path("limited.bin");
  FILE* f = tgtest::OpenFile(path.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> data(1000, 0x33);
  {
    ScopedTransferLimit limit(300);
    EXPECT_EQ(WriteWithRetry(data.data(), 200, f), 200u);
    // The second write runs into the budget: its partial piece does not count.
    EXPECT_EQ(WriteWithRetry(data.data(), 800, f), 0u);
    EXPECT_TRUE(limit.refused());
    // The 200 bytes of the first write plus the 100 that still fitted, although the second call
    // reported 0.
    EXPECT_EQ(limit.written(), 300u);
  }
  // Hooks are gone again: writes go through.
  EXPECT_EQ(WriteWithRetry(data.data(), 10, f), 10u);
  fclose(f);
  // OFFSET is 0 because the short piece did not count. TRY_WRITE still shows the full 1 MiB
  // because the time-out is checked before the piece is halved.
  EXPECT_NE(LogText().find("] Write ERROR: SIZE:800, OFFSET:0, TRY_WRITE:1048576\n\n\n"),
            std::string::npos)
      << LogText();
}

TEST_F(SplitFileTest, SplitWriteReportsShortCountWhenDeviceRefuses) {
  VSplitFile file;
  ASSERT_TRUE(file.Open(Path("pack.dat").c_str(), "wb"));
  ASSERT_EQ(file.Write("0123456789", 1, 10), 10u);
  {
    // With a budget of 0 the first byte is refused and nothing reaches the file.
    ScopedTransferLimit limit(0);
    EXPECT_EQ(file.Write("abc", 1, 3), 0u);
  }
  // Position and size follow the bytes reported as written, so the failed write leaves both at 10.
  EXPECT_EQ(file.position(), 10);
  EXPECT_EQ(file.main_size(), 10);
}

}  // namespace
