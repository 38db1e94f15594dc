// The package classes and the manager with each of their allocations failing
// in turn: no crash, no leak, a failure result or the right one, and a
// package on disk that is always in its old or its new state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "sdk/memory/mem_fault_sweep.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_test_support.h"

namespace {

using packtest::Bytes;

class PackFaultTest : public packtest::PackageTest {
 protected:
  void SetUp() override {
    packtest::PackageTest::SetUp();
    // Built before any sweep: the error log is opened on first use.
    VFilePackage pack;
    pack.Open("missing.pck", "", 0, false);
  }

  // A package of a few files, raw and compressed, under two folders.
  void MakePackage(const char* name) {
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(name, "", 1, false));
    for (int i = 0; i < kFiles; ++i) {
      Bytes data = Content(i);
      ASSERT_TRUE(pack.AppendFile(FileName(i).c_str(), data.data(), data.size(), i % 2 == 0));
    }
    ASSERT_TRUE(pack.Close());
  }
  static std::string FileName(int i) {
    return std::string(i < 3 ? "maps\\" : "models\\") + "file" + std::to_string(i) + ".bin";
  }
  static Bytes Content(int i) {
    return i % 2 == 0 ? packtest::Compressible(3000 + 100 * i, i) : packtest::Noise(500 + i, i);
  }

  static constexpr int kFiles = 6;
};

// Whether every file of the package reads back as made (files beyond
// `files` are the one added by the edit below).
bool ReadsBack(VFilePackage& pack, int files) {
  static uint8_t buffer[8192];  // not from the manager: the sweep counts only the package
  for (int i = 0; i < files; ++i) {
    std::string name = i < 6 ? std::string(i < 3 ? "maps\\" : "models\\") + "file" +
                                   std::to_string(i) + ".bin"
                             : "added\\new.bin";
    FILEENTRY e;
    if (!pack.GetFileEntry(name.c_str(), &e)) return false;
    uint32_t size = sizeof(buffer);
    if (!pack.ReadFile(e, buffer, &size)) return false;
  }
  return true;
}

TEST_F(PackFaultTest, PackageOpenAndRead) {
  MakePackage("read.pck");
  const std::string path = Path("read.pck");
  // Names built once, outside the sweep (std::string allocates).
  std::string names[kFiles];
  Bytes contents[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    names[i] = FileName(i);
    contents[i] = Content(i);
  }
  FaultSweepPair sweep = SweepBothWays("package open and read", [&] {
    VFilePackage pack;
    if (!pack.Open(path.c_str(), "", 0, false)) return kFaultRunFailed;
    FaultRunResult result = kFaultRunRight;
    for (int i = 0; i < kFiles && result == kFaultRunRight; ++i) {
      FILEENTRY e;
      // Every file of an opened package is found: a tree that lost a name
      // to a failed allocation would be a wrong open.
      if (!pack.GetFileEntry(names[i].c_str(), &e)) {
        result = kFaultRunWrong;
        break;
      }
      uint8_t* data = nullptr;
      uint32_t size = 0;
      void* handle = pack.OpenSharedFile(names[i].c_str(), &data, &size, i % 2 == 0);
      if (handle == nullptr) {
        result = kFaultRunFailed;
        break;
      }
      if (size != contents[i].size() || std::memcmp(data, contents[i].data(), size) != 0) {
        result = kFaultRunWrong;
      }
      pack.CloseSharedFile(handle);
    }
    pack.Close();
    return result;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
  // Memory running short is never reported as a damaged package.
  EXPECT_EQ(LogText().find("decode file entry fail"), std::string::npos);
  EXPECT_NE(LogText().find("Not enough memory"), std::string::npos);
}

TEST_F(PackFaultTest, PackageAppendReplaceRemoveAndSave) {
  MakePackage("edit.pck");
  const Bytes original = ReadDisk("edit.pck");
  const std::string path = Path("edit.pck");
  Bytes added = packtest::Compressible(7000, 9);
  Bytes replaced = packtest::Noise(800, 4);
  const std::string replaced_name = FileName(1), removed_name = FileName(4);
  // The two states the package may be in after any run.
  const Bytes old_disk = original;
  std::map<std::string, Bytes> old_state, new_state;
  auto snapshot = [&](std::map<std::string, Bytes>* out) {
    out->clear();
    VFilePackage pack;
    if (!pack.Open(path.c_str(), "", 0, false)) return false;
    for (int i = 0; i < pack.GetFileCount(); ++i) {
      FILEENTRY* e = pack.GetFileEntryByIndex(i);
      if (e == nullptr) continue;
      Bytes data;
      if (!ReadAll(pack, e->name, &data)) return false;
      (*out)[e->name] = data;
    }
    return pack.Close();
  };
  ASSERT_TRUE(snapshot(&old_state));
  int old_seen = 0, new_seen = 0;
  auto restore = [&] { WriteDisk("edit.pck", old_disk); };
  auto session = [&] {
    FaultRunResult result = kFaultRunRight;
    VFilePackage pack;
    if (!pack.Open(path.c_str(), "", 0, false)) return kFaultRunFailed;
    if (!pack.AppendFile("added\\new.bin", added.data(), added.size(), true) ||
        !pack.ReplaceFile(replaced_name.c_str(), replaced.data(), replaced.size(), false) ||
        !pack.RemoveFile(removed_name.c_str())) {
      result = kFaultRunFailed;
    }
    if (!pack.Close()) result = kFaultRunFailed;
    return result;
  };
  restore();
  ASSERT_EQ(session(), kFaultRunRight);
  ASSERT_TRUE(snapshot(&new_state));
  ASSERT_NE(old_state, new_state);
  // After a run that failed, the package is in its old state or (when only
  // a later step failed, after a save of the earlier ones) a state that
  // holds no file but the old ones and the new ones.
  auto on_disk = [&](FaultRunResult result) {
    std::map<std::string, Bytes> now;
    if (!snapshot(&now)) return false;
    if (now == old_state) {
      ++old_seen;
      return result != kFaultRunRight;
    }
    if (now == new_state) {
      ++new_seen;
      return true;
    }
    // A partial session: every file is either its old or its new content.
    for (const auto& [name, data] : now) {
      bool as_old = old_state.count(name) != 0 && old_state.at(name) == data;
      bool as_new = new_state.count(name) != 0 && new_state.at(name) == data;
      if (!as_old && !as_new) return false;
    }
    return result == kFaultRunFailed;
  };
  FaultSweepPair sweep =
      SweepBothWays("package append, replace, remove, save", session, restore, on_disk);
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

TEST_F(PackFaultTest, GamePackageOpenAndRead) {
  MakePackage("game.pck");
  const std::string path = Path("game.pck");
  std::string names[kFiles];
  Bytes contents[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    names[i] = FileName(i);
    contents[i] = Content(i);
  }
  FaultSweepPair sweep = SweepBothWays("game package open and read", [&] {
    VFilePackGame pack;
    if (!pack.Open(path.c_str(), "", 0, false)) return kFaultRunFailed;
    FaultRunResult result = kFaultRunRight;
    for (int i = 0; i < kFiles && result == kFaultRunRight; ++i) {
      if (pack.GetFileEntry(names[i].c_str()) == nullptr) {
        result = kFaultRunWrong;
        break;
      }
      uint8_t* data = nullptr;
      uint32_t size = 0;
      void* handle = pack.OpenSharedFile(names[i].c_str(), &data, &size, i % 2 == 0);
      if (handle == nullptr) {
        result = kFaultRunFailed;
        break;
      }
      if (size != contents[i].size() || std::memcmp(data, contents[i].data(), size) != 0) {
        result = kFaultRunWrong;
      }
      pack.CloseSharedFile(handle);
    }
    pack.Close();
    return result;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
  EXPECT_EQ(LogText().find("decode file entry fail"), std::string::npos);
}

TEST_F(PackFaultTest, ManagerOpenAndLookups) {
  MakePackage("maps.pck");
  MakePackage("models.pck");
  const std::string maps = Path("maps.pck"), models = Path("models.pck");
  FaultSweepPair sweep = SweepBothWays("manager open and lookups", [&] {
    VFilePackMan man;
    FaultRunResult result = kFaultRunRight;
    if (!man.OpenFilePackage(maps.c_str(), "maps", 0) ||
        !man.OpenFilePackageInGame(models.c_str(), "models", 0)) {
      result = kFaultRunFailed;
    } else if (man.GetNumPackages() != 2 ||
               man.FindPackage("maps\\file0.bin", false) != man.package(0) ||
               man.FindPackage("Models\\file4.bin", false) != man.package(1) ||
               man.FindPackage("other\\file4.bin", false) != nullptr) {
      result = kFaultRunWrong;
    }
    man.CloseAllPackages();
    return result;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}

TEST_F(PackFaultTest, CacheFileNameList) {
  WriteDisk("cache.txt", packtest::ToBytes("alpha.dds, beta.dds; gamma.dds\r\n// note\r\ndelta.dds"));
  const std::string list = Path("cache.txt");
  FaultSweepPair sweep = SweepBothWays("cache file name list", [&] {
    VFilePackage pack;
    if (!pack.ReadCacheFileNameList(list.c_str())) return kFaultRunFailed;
    int found = 0;
    for (const char* name : {"alpha.dds", "beta.dds", "gamma.dds", "delta.dds"}) {
      VFilePackage::CACHEFILENAME* record = pack.FindCacheFileName(name);
      if (record != nullptr) {
        if (!(record->name == name)) return kFaultRunWrong;
        ++found;
      }
    }
    // A name whose record could not be made is left out (the list reads on).
    return found == 4 ? kFaultRunRight : kFaultRunFailed;
  });
  EXPECT_TRUE(sweep.Clean()) << sweep.Describe();
}

}  // namespace
