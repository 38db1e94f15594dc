// VFilePackage saving onto a file system that runs out of room: the writes of
// a save fail at every step in turn (a real size limit on the process, so the
// runtime library's buffering is part of what is tested), and after each the
// save reports the failure and the package still opens in its old state.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sdk/file/split_file.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"

namespace {

using packtest::Bytes;
using Contents = std::map<std::string, Bytes>;

class PackageFullDiskTest : public packtest::PackageTest {
 protected:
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

// Outcomes of one edit session, reported by the child as its exit status.
enum Outcome { kSaved = 0, kEditRefused = 1, kSaveRefused = 2, kNotOpened = 3 };

// The session: an append, a replacement and a removal, then the save. Every
// refused step is remembered; the save is still tried (as a tool would).
int EditAndSave(const char* name, const Bytes& added) {
  VFilePackage pack;
  if (!pack.Open(name, "", 0, false)) return kNotOpened;
  Bytes copy = added;
  Bytes small = packtest::ToBytes("replacement text");
  bool edits = pack.AppendFile("big\\added.bin", copy.data(), copy.size(), false);
  edits = pack.ReplaceFile("file3.bin", small.data(), small.size(), false) && edits;
  edits = pack.RemoveFile("file5.bin") && edits;
  bool saved = pack.Close();
  if (!saved) return kSaveRefused;
  return edits ? kSaved : kEditRefused;
}

#ifndef _WIN32
// A clock that lies past the transfer time-out on every query: a refused
// piece is given up at once instead of being retried for two minutes.
uint32_t LeapingTick(void* context) {
  uint32_t* now = static_cast<uint32_t*>(context);
  *now += kTransferTimeoutMs + 1;
  return *now;
}

// Runs the session in a child whose files cannot grow past limit bytes.
int SessionUnderFileLimit(const char* name, const Bytes& added, uint64_t limit) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
    static uint32_t now = 0;
    TransferHooks hooks{nullptr, nullptr, LeapingTick, &now};
    SetTransferHooks(&hooks);
    _exit(EditAndSave(name, added));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
#endif

TEST_F(PackageFullDiskTest, EveryRefusedWriteOfASaveFailsItAndKeepsTheOldState) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: the file size limit is set in a forked child";
#else
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("full.pck", "", 1, false));
    for (int i = 0; i < 8; ++i) {
      Bytes data = packtest::Noise(65536, 10 + i);
      std::string file = "file" + std::to_string(i) + ".bin";
      ASSERT_TRUE(pack.AppendFile(file.c_str(), data.data(), data.size(), false));
    }
    ASSERT_TRUE(pack.Close());
  }
  const Bytes original = ReadDisk("full.pck");
  const Bytes added = packtest::Noise(300000, 77);
  Contents old_state, new_state;
  ASSERT_TRUE(Snapshot("full.pck", &old_state));
  ASSERT_EQ(EditAndSave("full.pck", added), kSaved);
  ASSERT_TRUE(Snapshot("full.pck", &new_state));
  const uint64_t saved_size = ReadDisk("full.pck").size();
  ASSERT_NE(old_state, new_state);
  ASSERT_GT(saved_size, original.size() + added.size());

  // Limits from the old size up: through the new block in steps, then every
  // byte of the new table and trailer, then room enough.
  std::vector<uint64_t> limits;
  for (uint64_t at = original.size(); at < original.size() + added.size(); at += 4096) {
    limits.push_back(at);
  }
  for (uint64_t at = saved_size - 700; at <= saved_size; ++at) limits.push_back(at);
  limits.push_back(saved_size + 4096);
  int refused = 0, saved = 0;
  for (uint64_t limit : limits) {
    WriteDisk("full.pck", original);
    int outcome = SessionUnderFileLimit(Path("full.pck").c_str(), added, limit);
    Contents now;
    ASSERT_TRUE(Snapshot("full.pck", &now)) << "package broken with limit " << limit << " outcome " << outcome
                                         << " size " << ReadDisk("full.pck").size() << " of "
                                         << original.size();
    if (outcome == kSaved) {
      ++saved;
      EXPECT_EQ(now, new_state) << limit;
      EXPECT_GE(limit, saved_size);
    } else {
      ++refused;
      ASSERT_TRUE(outcome == kSaveRefused || outcome == kEditRefused) << outcome;
      // A refused append still lets the rest of the session save (without
      // the file); any other refusal is a failed save and nothing changes.
      if (outcome == kSaveRefused) {
        EXPECT_EQ(now, old_state) << limit;
        // Given up, the package is cut back: the refused bytes do not keep
        // the disk full.
        EXPECT_EQ(ReadDisk("full.pck").size(), original.size()) << limit;
      }
      else EXPECT_EQ(now.count("big\\added.bin"), 0u) << limit;
      EXPECT_LT(limit, saved_size) << "a save that fitted was refused";
    }
  }
  EXPECT_GT(refused, 700);
  EXPECT_EQ(saved, 2);
  std::printf("file size limits tried: %zu (refused %d, saved %d)\n", limits.size(), refused,
              saved);
#endif
}

// The safe header is the last write of a save: when the device refuses it
// (or the flush that proves it), the save fails and the old state stays.
TEST_F(PackageFullDiskTest, ARefusedSafeHeaderFailsTheSave) {
  {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("head.pck", "", 1, false));
    for (int i = 0; i < 8; ++i) {
      Bytes data = packtest::Noise(1000, 30 + i);
      std::string file = "file" + std::to_string(i) + ".bin";
      ASSERT_TRUE(pack.AppendFile(file.c_str(), data.data(), data.size(), false));
    }
    ASSERT_TRUE(pack.Close());
  }
  const Bytes original = ReadDisk("head.pck");
  Contents old_state;
  ASSERT_TRUE(Snapshot("head.pck", &old_state));
  const Bytes added = packtest::Noise(5000, 3);
  // Bytes the session writes; the 12-byte safe header is the last of them.
  uint64_t total = 0;
  {
    ScopedTransferLimit count(~0ull);
    ASSERT_EQ(EditAndSave("head.pck", added), kSaved);
    total = count.written();
  }
  // A 12-byte write inside one sector is all or nothing on a real device, so
  // the header is refused whole; the trailer before it may be cut anywhere.
  for (uint64_t budget : {total - 12, total - 13, total - 12 - 280, total - 12 - 281}) {
    WriteDisk("head.pck", original);
    int outcome;
    {
      ScopedTransferLimit limit(budget);
      outcome = EditAndSave("head.pck", added);
    }
    EXPECT_EQ(outcome, kSaveRefused) << budget;
    Contents now;
    ASSERT_TRUE(Snapshot("head.pck", &now)) << budget;
    EXPECT_EQ(now, old_state) << budget;
  }
}

// A save whose new bytes go to the ".pkx" second part (the main part is at
// its limit) fails as a whole when the second part refuses them, and the
// package still reads as before.
TEST_F(PackageFullDiskTest, ARefusedSecondPartFailsTheSave) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX-only: a sparse main part of 2 GiB";
#else
  const uint32_t start = static_cast<uint32_t>(kSplitPartLimit) - 100;
  auto make = [&] {
    // An empty package whose trailer ends 100 bytes before the limit.
    packtest::BuildOptions bare;
    bare.safe_header = false;
    Bytes trailer = packtest::BuildPackage({}, bare);
    uint32_t table = (start - 280) ^ PackKey1;
    std::memcpy(trailer.data() + 8, &table, 4);
    int fd = open(Path("huge.pck").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    uint32_t safe[3] = {kSafeHeaderTag1, start, kSafeHeaderTag2};
    ASSERT_EQ(pwrite(fd, safe, 12, 0), 12);
    ASSERT_EQ(pwrite(fd, trailer.data(), 280, start - 280), 280);
    close(fd);
    unlink(Path("huge.pkx").c_str());
  };
  const Bytes across = packtest::Noise(1000, 4);
  auto session = [&] {
    VFilePackage pack;
    if (!pack.Open("huge.pck", "", 0, false)) return kNotOpened;
    Bytes copy = across;
    bool edit = pack.AppendFile("across.bin", copy.data(), copy.size(), false);
    if (!pack.Close()) return kSaveRefused;
    return edit ? kSaved : kEditRefused;
  };
  // Budgets that end inside the main part's last 100 bytes, at its end, and
  // inside the second part's block, table and trailer.
  for (uint64_t budget : {50ull, 100ull, 600ull, 1000ull, 1100ull, 1300ull}) {
    make();
    int outcome;
    {
      ScopedTransferLimit limit(budget);
      outcome = session();
    }
    EXPECT_NE(outcome, kSaved) << budget;
    VFilePackage pack;
    ASSERT_TRUE(pack.Open("huge.pck", "", 0, false)) << budget;
    // A refused save, or a save without the refused file: no file either way.
    EXPECT_EQ(pack.GetFileCount(), 0) << budget;
    pack.Close();
  }
  make();
  EXPECT_EQ(session(), kSaved);
  VFilePackage pack;
  ASSERT_TRUE(pack.Open("huge.pck", "", 0, false));
  Bytes back;
  ASSERT_TRUE(ReadAll(pack, "across.bin", &back));
  EXPECT_EQ(back, across);
  pack.Close();
#endif
}

}  // namespace
