// VFilePackage under interrupted saves, and packages that reach into the
// second part file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"
#include "sdk/testing/temp_dir.h"

namespace {

using packtest::Bytes;
using Contents = std::map<std::string, Bytes>;

class PackageCrashTest : public packtest::PackageTest {
 protected:
  // Every file of the package at name, or false when it does not open or a
  // file does not read back.
  bool Snapshot(const char* name, Contents* out) {
    out->clear();
    VFilePackage pack;
    if (!pack.Open(name, "", 0, false)) return false;
    bool ok = true;
    for (int i = 0; i < pack.GetFileCount() && ok; ++i) {
      FILEENTRY* e = pack.GetFileEntryByIndex(i);
      if (e == nullptr) continue;
      Bytes data;
      ok = ReadAll(pack, e->name, &data);
      (*out)[e->name] = data;
    }
    pack.Close();
    return ok;
  }
};

// The edit session that gets interrupted: appends, a replacement, a removal
// and the save.
bool EditSession(const char* name) {
  VFilePackage pack;
  if (!pack.Open(name, "", 0, false)) return false;
  Bytes big = packtest::Noise(40000, 11);
  Bytes text = packtest::Compressible(30000, 5);
  Bytes small = packtest::ToBytes("a new small file");
  pack.AppendFile("new\\big.bin", big.data(), big.size(), true);
  pack.AppendFile("new\\text.txt", text.data(), text.size(), true);
  pack.AppendFile("new\\small.txt", small.data(), small.size(), false);
  pack.ReplaceFile("old\\b.txt", small.data(), small.size(), false);
  pack.RemoveFile("old\\c.bin");
  return pack.Close();
}

// POSIX-only: the save is cut by ending a forked child.
#ifndef _WIN32
// Kills the process once `budget` bytes have reached the file. Bytes are
// flushed write by write so the kernel has exactly what was handed over. A
// write of at most 512 bytes inside one 512-byte sector is all or nothing, as
// a disk sector is; every other write may be cut at any byte.
struct KillSwitch {
  uint64_t budget;
  uint64_t written;
};

size_t KillingWrite(void* context, const void* buffer, size_t count, FILE* stream) {
  KillSwitch* k = static_cast<KillSwitch*>(context);
  if (k->written + count <= k->budget) {
    size_t n = fwrite(buffer, 1, count, stream);
    fflush(stream);
    k->written += n;
    return n;
  }
  size_t part = static_cast<size_t>(k->budget - k->written);
  long at = ftell(stream);
  bool atomic = count <= 512 && at >= 0 &&
                (static_cast<size_t>(at) / 512) == ((static_cast<size_t>(at) + count - 1) / 512);
  if (atomic) part = 0;
  if (part > 0) fwrite(buffer, 1, part, stream);
  fflush(stream);
  _exit(0);
}

size_t CountingWrite(void* context, const void* buffer, size_t count, FILE* stream) {
  size_t n = fwrite(buffer, 1, count, stream);
  *static_cast<uint64_t*>(context) += n;
  return n;
}

TEST_F(PackageCrashTest, InterruptedSaveGivesTheOldOrTheNewStateNeverABrokenOne) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("crash.pck", "", 1, false));
    Bytes a = packtest::Compressible(5000, 1), b = packtest::Noise(3000, 2),
          c = packtest::Noise(100, 3);
    ASSERT_TRUE(pack.AppendFile("old\\a.txt", a.data(), a.size(), true));
    ASSERT_TRUE(pack.AppendFile("old\\b.txt", b.data(), b.size(), false));
    ASSERT_TRUE(pack.AppendFile("old\\c.bin", c.data(), c.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  const Bytes original = ReadDisk("crash.pck");
  Contents old_state, new_state;
  ASSERT_TRUE(Snapshot("crash.pck", &old_state));

  // One full run, counting the bytes the session writes.
  uint64_t total = 0;
  {
    TransferHooks hooks{nullptr, CountingWrite, nullptr, &total};
    SetTransferHooks(&hooks);
    bool saved = EditSession("crash.pck");
    SetTransferHooks(nullptr);
    ASSERT_TRUE(saved);
  }
  ASSERT_TRUE(Snapshot("crash.pck", &new_state));
  ASSERT_NE(old_state, new_state);
  ASSERT_GT(total, 40000u);

  // Every byte near both ends of the session's writes (the table, trailer and
  // safe header), every 97th byte in between.
  std::vector<uint64_t> points;
  for (uint64_t k = 0; k <= total; ++k) {
    if (k < 600 || k + 3000 > total || k % 97 == 0) points.push_back(k);
  }
  int old_seen = 0, new_seen = 0;
  for (uint64_t k : points) {
    WriteDisk("crash.pck", original);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillSwitch kill{k, 0};
      TransferHooks hooks{nullptr, KillingWrite, nullptr, &kill};
      SetTransferHooks(&hooks);
      EditSession("crash.pck");
      _exit(1);  // ran to the end: budget not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    Contents now;
    ASSERT_TRUE(Snapshot("crash.pck", &now)) << "broken package after " << k << " bytes";
    if (now == old_state) {
      ++old_seen;
    } else {
      ASSERT_EQ(now, new_state) << "mixed state after " << k << " bytes";
      ++new_seen;
    }
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  RecordProperty("interruption_points", static_cast<int>(points.size()));
  std::printf("interrupted saves tried: %zu (old state %d, new state %d), %llu bytes per save\n",
              points.size(), old_seen, new_seen, static_cast<unsigned long long>(total));
}
#endif  // !_WIN32

TEST_F(PackageCrashTest, RefusedWritesFailTheSaveAndKeepTheOldState) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("full.pck", "", 1, false));
    Bytes a = packtest::Compressible(2000);
    ASSERT_TRUE(pack.AppendFile("old\\a.txt", a.data(), a.size(), true));
    Bytes b = packtest::Noise(500);
    ASSERT_TRUE(pack.AppendFile("old\\b.txt", b.data(), b.size(), false));
    Bytes c = packtest::Noise(50);
    ASSERT_TRUE(pack.AppendFile("old\\c.bin", c.data(), c.size(), false));
    ASSERT_TRUE(pack.Close());
  }
  Contents old_state, new_state;
  ASSERT_TRUE(Snapshot("full.pck", &old_state));
  const Bytes original = ReadDisk("full.pck");
  ASSERT_TRUE(EditSession("full.pck"));
  ASSERT_TRUE(Snapshot("full.pck", &new_state));
  int failed_saves = 0, good_saves = 0;
  for (uint64_t budget : {0ull, 100ull, 20000ull, 40000ull, 40800ull, 1000000ull}) {
    WriteDisk("full.pck", original);
    bool saved;
    {
      ScopedTransferLimit limit(budget);
      saved = EditSession("full.pck");
    }
    Contents now;
    ASSERT_TRUE(Snapshot("full.pck", &now)) << budget;
    if (saved) {
      ++good_saves;
      EXPECT_EQ(now, new_state) << budget;
    } else {
      ++failed_saves;
      EXPECT_EQ(now, old_state) << budget;
    }
  }
  EXPECT_EQ(failed_saves, 5);
  EXPECT_EQ(good_saves, 1);
}

// A package whose logical end lies past the main part's limit of 0x7FFFFF00
// bytes continues in a ".pkx" file; the main part is kept sparse here.
TEST_F(PackageCrashTest, DataCrossingIntoTheSecondPartReadsBack) {
  const uint32_t start = static_cast<uint32_t>(kSplitPartLimit) - 100;
  {
    // An empty package whose trailer ends 100 bytes before the limit.
    packtest::BuildOptions bare;
    bare.safe_header = false;
    Bytes trailer = packtest::BuildPackage({}, bare);
    ASSERT_EQ(trailer.size(), 280u);
    uint32_t table = (start - 280) ^ PackKey1;
    std::memcpy(trailer.data() + 8, &table, 4);
    uint32_t safe[3] = {kSafeHeaderTag1, start, kSafeHeaderTag2};
    ASSERT_TRUE(tgtest::WriteFileAt(Path("huge.pck"), 0,
                                    std::string(reinterpret_cast<const char*>(safe), 12)));
    ASSERT_TRUE(tgtest::WriteFileAt(
        Path("huge.pck"), start - 280,
        std::string(reinterpret_cast<const char*>(trailer.data()), 280)));
  }
  Bytes across = packtest::Noise(1000, 4);
  Bytes text = packtest::Compressible(5000, 2);
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("huge.pck", "", 0, false));
    EXPECT_EQ(uint32_t{pack.header().entry_offset}, start);
    ASSERT_TRUE(pack.AppendFile("across.bin", across.data(), across.size(), false));
    ASSERT_TRUE(pack.AppendFile("beyond.txt", text.data(), text.size(), true));
    ASSERT_TRUE(pack.Close());
  }
  Bytes second = ReadDisk("huge.pkx");
  ASSERT_GT(second.size(), 900u + 280u);
  EXPECT_TRUE(std::equal(across.begin() + 100, across.end(), second.begin()));
  {
    FILE* f = tgtest::OpenFile(Path("huge.pck").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t safe[3];
    ASSERT_EQ(fread(safe, 4, 3, f), 3u);
    EXPECT_EQ(safe[1], static_cast<uint64_t>(kSplitPartLimit) + second.size());
    fseeko(f, 0, SEEK_END);
    EXPECT_EQ(ftello(f), kSplitPartLimit);
    fclose(f);
  }
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("huge.pck", "", 0, false));
  FILEENTRY e;
  ASSERT_TRUE(pack.GetFileEntry("across.bin", &e));
  EXPECT_EQ(uint32_t{e.offset}, start);
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "across.bin", &back));
  EXPECT_EQ(back, across);
  ASSERT_TRUE(ReadAll(pack, "beyond.txt", &back));
  EXPECT_EQ(back, text);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  void* h = pack.OpenSharedFile("across.bin", &data, &size, true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Bytes(data, data + size), across);
  pack.CloseSharedFile(h);
  ASSERT_TRUE(pack.Close());
  EXPECT_EQ(ReadDisk("huge.pkx"), second);  // unchanged close writes nothing
}

}  // namespace
