// The whole road of a region file: file image -> package manager -> package,
// and the disk when no package serves the path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "region/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/pack/file_package.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// UTF-16 LE with byte-order mark, CR LF line ends; ASCII text only.
std::string RegionFile(const std::string& region_name) {
  const std::string text = "version 7\r\n3\r\n(" + region_name +
                           ")\r\n12 1 0 5 0 1 30 1 1 0 1\r\n1 2 3\r\n4 5 6\r\n"
                           "theme.mp3\r\nday.mp3\r\nnight.mp3\r\n";
  std::string out = "\xFF\xFE";
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

class PrecinctPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("road");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    SetLogDir((dir_ + "/Logs").c_str());
    FileModuleInit(dir_.c_str());
  }
  void TearDown() override {
    GetFilePackMan()->CloseAllPackages();
    FileModuleShutdown();
    SetLogDir("Logs");
    temp_->Remove();
  }
  std::unique_ptr<tgtest::TempDir> temp_;
  std::string dir_;
};

TEST_F(PrecinctPackageTest, RegionFileComesFromAPackageThenFromDisk) {
  const std::string package = dir_ + "/maps.pck";
  {
    VFilePackage p;
    ASSERT_TRUE(p.Open(package.c_str(), "", 1, true));
    std::string bytes = RegionFile("Packed Gate");
    ASSERT_TRUE(p.AppendFile("maps\\world\\precinct.clt", reinterpret_cast<uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), true));
    ASSERT_TRUE(p.Close());
  }
  const std::string region_path = dir_ + "/maps/world/precinct.clt";
  ASSERT_FALSE(fs::exists(region_path));

  // No package yet: nothing on disk, nothing read.
  {
    Precinct root;
    EXPECT_FALSE(root.Load(region_path.c_str()));
    EXPECT_EQ(root.regions.size(), 0);
  }

  ASSERT_TRUE(GetFilePackMan()->OpenFilePackage(package.c_str(), "", VPM_ENCRYPT));
  {
    Precinct root;
    ASSERT_TRUE(root.Load(region_path.c_str()));
    ASSERT_EQ(root.regions.size(), 1);
    EXPECT_EQ(ToNarrowString(root.regions[0]->name), VString("Packed Gate"));
    EXPECT_EQ(root.regions[0]->number, 12);
    EXPECT_EQ(root.fileValue, 3);
  }

  // The same path on disk is used once no package serves it.
  GetFilePackMan()->CloseAllPackages();
  fs::create_directories(dir_ + "/maps/world");
  std::ofstream(region_path, std::ios::binary) << RegionFile("Disk Gate");
  {
    Precinct root;
    ASSERT_TRUE(root.Load(region_path.c_str()));
    ASSERT_EQ(root.regions.size(), 1);
    EXPECT_EQ(ToNarrowString(root.regions[0]->name), VString("Disk Gate"));
  }

  // A package still wins over the disk while it serves the path.
  ASSERT_TRUE(GetFilePackMan()->OpenFilePackage(package.c_str(), "", VPM_ENCRYPT));
  {
    Precinct root;
    ASSERT_TRUE(root.Load(region_path.c_str()));
    ASSERT_EQ(root.regions.size(), 1);
    EXPECT_EQ(ToNarrowString(root.regions[0]->name), VString("Packed Gate"));
  }
}

}  // namespace
