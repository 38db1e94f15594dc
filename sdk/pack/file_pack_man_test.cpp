/*
 * Tests the package manager against real package files in a temporary folder. Tests write their
 * packages with MakePackage or through the manager, register them, and check which package
 * FindPackage picks, what stays registered and what the error log says. They use the fixture's own
 * manager except for the last, which needs the process-wide one because the file layer's lookups
 * end there. Set-up points the log and the file module at the folder, and tear-down closes the
 * packages before the folder is removed.
 */
#include "sdk/pack/file_pack_man.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sdk/file/file_image.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_package.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, the file module's base and error log in
// it, and a manager of the test's own (the process-wide one stays untouched).
class FilePackManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<tgtest::TempDir>("packman");
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    // ErrorLog reads from this folder, so each test sees only its own messages.
    SetLogDir((dir_ + "/Logs").c_str());
    FileModuleInit(dir_.c_str());
  }
  void TearDown() override {
    // Packages are closed while the file module is still up and their folder still exists; the
    // manager's destructor then finds nothing left to close.
    man_.CloseAllPackages();
    FileModuleShutdown();
    SetLogDir("Logs");
    temp_->Remove();
  }

  std::unique_ptr<tgtest::TempDir> temp_;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes a package holding the given names (content = the name itself).
  void MakePackage(const std::string& file, std::initializer_list<const char*> names,
                   bool encrypt = false) {
    VFilePackage p;
    // Mode 1 creates the file. A failed ASSERT here leaves only this helper, so the calling test
    // goes on and fails at its own open.
    ASSERT_TRUE(p.Open(Path(file).c_str(), "", 1, encrypt));
    for (const char* n : names) {
      // AppendFile takes a non-const pointer, so the name is copied into a string that can be
      // handed over.
      std::string content = n;
      ASSERT_TRUE(p.AppendFile(n, reinterpret_cast<uint8_t*>(content.data()),
                               static_cast<uint32_t>(content.size()), false));
    }
    ASSERT_TRUE(p.Close());
  }

  // Returns the whole log, or an empty string when the file can't be opened.
  std::string ErrorLog() const {
    std::ifstream in(dir_ + "/Logs/VF.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  VFilePackMan man_;
};

TEST_F(FilePackManTest, NothingRegisteredAnswersNone) {
  EXPECT_EQ(man_.FindPackage("a\\b.txt", true), nullptr);
  EXPECT_EQ(man_.FindPackage("", false), nullptr);
  EXPECT_EQ(man_.GetNumPackages(), 0);
}

TEST_F(FilePackManTest, FolderMatching) {
  MakePackage("models.pck", {"a.dds"});
  ASSERT_TRUE(man_.OpenFilePackage(Path("models.pck").c_str(), "Models", 0));
  VFilePackBase* models = man_.package(0);
  EXPECT_STREQ(models->GetFolder(), "models\\");
  struct Case {
    const char* path;
    bool served;
  } cases[] = {
      {"Models/Trees/a.dds", true}, {".\\models\\a.dds", true}, {"models\\a.dds", true},
      {"MODELS\\\\x", true},        {"models2\\a.dds", false},  {"model\\a.dds", false},
      {"textures\\models\\a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(man_.FindPackage(c.path, false) == models, c.served) << c.path;
  }
}

TEST_F(FilePackManTest, FirstRegisteredWinsAndEmptyFolderServesAll) {
  MakePackage("one.pck", {"x"});
  MakePackage("two.pck", {"x"});
  MakePackage("all.pck", {"x"});
  MakePackage("late.pck", {"x"});
  ASSERT_TRUE(man_.OpenFilePackage(Path("one.pck").c_str(), "a\\", 0));
  ASSERT_TRUE(man_.OpenFilePackage(Path("two.pck").c_str(), "a\\b\\", 0));
  ASSERT_TRUE(man_.OpenFilePackage(Path("all.pck").c_str(), "", 0));
  ASSERT_TRUE(man_.OpenFilePackage(Path("late.pck").c_str(), "z\\", 0));
  EXPECT_EQ(man_.FindPackage("a\\b\\c.txt", false), man_.package(0));
  EXPECT_EQ(man_.FindPackage("q\\r.txt", false), man_.package(2));
  // Registered after the empty folder: never found by folder.
  EXPECT_EQ(man_.FindPackage("z\\y.txt", false), man_.package(2));
}

TEST_F(FilePackManTest, FolderFromFileName) {
  // The path is taken relative to the base directory and its folder is the
  // path cut at the extension.
  MakePackage("Models.pck", {"x"});
  // With neither a folder nor the localization flag, the manager calls the Open that leaves the
  // folder to the package.
  ASSERT_TRUE(man_.OpenFilePackage("Models.pck", 0));
  EXPECT_STREQ(man_.package(0)->GetFolder(), "models\\");
  EXPECT_EQ(man_.FindPackage("models\\x", false), man_.package(0));
}

TEST_F(FilePackManTest, LocalizationRules) {
  MakePackage("loc.pck", {"a\\x.txt"});
  MakePackage("a.pck", {"x.txt", "y.txt"});
  // No folder is given, yet the result is the empty folder and not one made from the file name,
  // because the flag makes the manager pass an empty one.
  ASSERT_TRUE(man_.OpenFilePackage(Path("loc.pck").c_str(), VPM_LOCALIZATION));
  ASSERT_TRUE(man_.OpenFilePackage(Path("a.pck").c_str(), "a\\", 0));
  VFilePackBase* loc = man_.GetLocalizationPackage();
  ASSERT_NE(loc, nullptr);
  EXPECT_STREQ(loc->GetFolder(), "");
  EXPECT_EQ(man_.GetNumPackages(), 1);
  VFilePackBase* regular = man_.package(0);
  // Three cases: a file the localization package holds, the same file with localization off, and
  // a\y.txt, which the localization package lacks, so the search goes on to the folder a\.
  EXPECT_EQ(man_.FindPackage("a\\x.txt", true), loc);
  EXPECT_EQ(man_.FindPackage("a\\x.txt", false), regular);
  EXPECT_EQ(man_.FindPackage("a\\y.txt", true), regular);

  // A second localization open fails and the first stays.
  MakePackage("loc2.pck", {"b.txt"});
  // The slot is shared by both package kinds and by create, so each of these calls is refused
  // while loc is held.
  EXPECT_FALSE(man_.OpenFilePackageInGame(Path("loc2.pck").c_str(), VPM_LOCALIZATION));
  EXPECT_FALSE(man_.CreateFilePackage(Path("new.pck").c_str(), "", VPM_LOCALIZATION));
  EXPECT_EQ(man_.GetLocalizationPackage(), loc);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("VFilePackMan::OpenFilePackageInGame(), Localization package has existed!"),
            std::string::npos);
  EXPECT_NE(log.find("VFilePackMan::CreateFilePackage(), Localization package has existed!"),
            std::string::npos);
  // The refusal comes before the open, so the create has not made its file.
  EXPECT_FALSE(fs::exists(Path("new.pck")));
}

TEST_F(FilePackManTest, ClosePackageOfTheMiddleKeepsOrder) {
  MakePackage("1.pck", {"x"});
  MakePackage("2.pck", {"x"});
  MakePackage("3.pck", {"x"});
  ASSERT_TRUE(man_.OpenFilePackage(Path("1.pck").c_str(), "one\\", 0));
  // A game package sits between two read-write ones, as both kinds share one list.
  ASSERT_TRUE(man_.OpenFilePackageInGame(Path("2.pck").c_str(), "two\\", 0));
  ASSERT_TRUE(man_.OpenFilePackage(Path("3.pck").c_str(), "three\\", 0));
  VFilePackBase* first = man_.package(0);
  VFilePackBase* third = man_.package(2);
  EXPECT_TRUE(man_.ClosePackage(man_.package(1)));
  ASSERT_EQ(man_.GetNumPackages(), 2);
  EXPECT_EQ(man_.package(0), first);
  // The third package has moved from index 2 to index 1, so an index kept across a close may name
  // another package.
  EXPECT_EQ(man_.package(1), third);
  // Not held: nothing happens.
  VFilePackage stranger;
  // The stranger lives on the stack, so deleting it would be an error; the manager must only
  // compare its address.
  EXPECT_TRUE(man_.ClosePackage(&stranger));
  EXPECT_TRUE(man_.ClosePackage(nullptr));
  EXPECT_EQ(man_.GetNumPackages(), 2);
  EXPECT_TRUE(man_.CloseAllPackages());
  EXPECT_EQ(man_.GetNumPackages(), 0);
}

TEST_F(FilePackManTest, MissingPackageWritesBothMessagesAndRegistersNothing) {
  EXPECT_FALSE(man_.OpenFilePackage(Path("missing.pck").c_str(), 0));
  EXPECT_FALSE(man_.OpenFilePackageInGame(Path("missing.pck").c_str(), "x\\", 0));
  EXPECT_EQ(man_.GetNumPackages(), 0);
  EXPECT_EQ(man_.GetLocalizationPackage(), nullptr);
  const std::string log = ErrorLog();
  const size_t own = log.find("VFilePackage::Open(), Can not open file [");
  const size_t mine = log.find("VFilePackMan::OpenFilePackage(), Can not open package [" +
                               Path("missing.pck") + "]");
  ASSERT_NE(own, std::string::npos) << log;
  ASSERT_NE(mine, std::string::npos) << log;
  // The package logs its own failure inside Open, before the manager adds its message, so the
  // cause stands above the summary.
  EXPECT_LT(own, mine);
  EXPECT_NE(log.find("VFilePackMan::OpenFilePackageInGame(), Can not open package ["),
            std::string::npos);
}

TEST_F(FilePackManTest, CreateRegistersAndSavesOnClose) {
  ASSERT_TRUE(man_.CreateFilePackage(Path("made.pck").c_str(), "made", VPM_ENCRYPT));
  // The cast holds because CreateFilePackage builds the read-write kind.
  auto* pack = static_cast<VFilePackage*>(man_.package(0));
  std::string content = "payload";
  ASSERT_TRUE(pack->AppendFile("f.txt", reinterpret_cast<uint8_t*>(content.data()),
                               static_cast<uint32_t>(content.size()), true));
  // Closing is what writes the package out here, as nothing else saves it. It also deletes the
  // object, so pack must not be used afterwards.
  EXPECT_TRUE(man_.CloseAllPackages());
  // Encrypted: opens only with the flag.
  EXPECT_FALSE(man_.OpenFilePackage(Path("made.pck").c_str(), "made", 0));
  // The failed open above registered nothing, so this package gets index 0.
  ASSERT_TRUE(man_.OpenFilePackage(Path("made.pck").c_str(), "made", VPM_ENCRYPT));
  // The file was appended as f.txt but is asked for with the folder in front: ContainsFile takes
  // the full path.
  EXPECT_TRUE(man_.package(0)->ContainsFile("made\\f.txt"));
}

// The whole road: a file image asks the process-wide manager first, then the disk.
TEST_F(FilePackManTest, FileImageAndFileExistsTakePackagedFilesFirst) {
  MakePackage("data.pck", {"notes\\inside.txt"});
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(Path("disk.txt")) << "from disk";
  // The fixture's manager would not do here: the installed finder asks GetFilePackMan, not the
  // manager that installed it.
  VFilePackMan* global = GetFilePackMan();
  ASSERT_TRUE(global->OpenFilePackage(Path("data.pck").c_str(), "data", 0));

  // No data folder exists on disk, so a true answer can come only from the package.
  EXPECT_TRUE(FileExists((dir_ + "/data/notes/inside.txt").c_str()));
  EXPECT_TRUE(FileExists((dir_ + "/disk.txt").c_str()));
  EXPECT_FALSE(FileExists((dir_ + "/data/notes/absent.txt").c_str()));

  VFileImage image;
  ASSERT_TRUE(image.Open((dir_ + "/data/notes/inside.txt").c_str(),
                         VFO_READ | VFO_BINARY | VFO_TEMPMEMORY));
  char buffer[64] = {};
  int32_t read = 0;
  EXPECT_TRUE(image.Read(buffer, sizeof(buffer), &read));
  // MakePackage stores each name as the content, so the text read back shows which entry was
  // served.
  EXPECT_EQ(std::string(buffer, read), "notes\\inside.txt");
  image.Close();

  VFileImage disk;
  // This path does not begin with data\, so no package claims it and the image reads from disk.
  ASSERT_TRUE(disk.Open((dir_ + "/disk.txt").c_str(), VFO_READ | VFO_BINARY));
  std::memset(buffer, 0, sizeof(buffer));
  EXPECT_TRUE(disk.Read(buffer, sizeof(buffer), &read));
  EXPECT_EQ(std::string(buffer, read), "from disk");
  disk.Close();

  // The process-wide manager outlives the test and tear-down closes only the fixture's, so its
  // package is closed here before the folder is removed.
  EXPECT_TRUE(global->CloseAllPackages());
  EXPECT_FALSE(FileExists((dir_ + "/data/notes/inside.txt").c_str()));
}

}  // namespace
