// Region sources: a file on disk or an entry of a package, loaded with
// Precinct::Load, and the diagnosis of a load that stopped short.
#include "region/region_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "region/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/pack/file_package.h"
#include "sdk/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// UTF-16 LE with byte-order mark; ASCII text only; "\n" becomes CR LF.
std::string Utf16File(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (char c : text) {
    if (c == '\n') {
      out += std::string("\r\0", 2);
    }
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

const char kTwoRegions[] =
    "version 7\n3\n(North Gate)\n12 1 1 5 0 1 30 1 1 0 1\n1 2 3\n4 5 6\n(Old Well) 7 8 9\n"
    "theme.mp3\nday.mp3\nnight.mp3\n"
    "South\n13 0 0 1 0 0 0 0 1 0 0\n0 0 0\nfield.mp3\nfield_night.mp3\n";

// The second region's music name is cut off by the end of the text.
const char kCutSecond[] =
    "version 6\n3\nA\n1 0 0 0 0 0 0 0 1 0\n0 0 0\nm.mp3\nn.mp3\n"
    "B\n2 0 0 0 0 3 0 0 1 0\n0 0 0\nfirst.mp3\nonly_one.mp3\n";

class RegionSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    SetLogDir((dir_ + "/Logs").c_str());
    FileModuleInit(dir_.c_str());
  }
  void TearDown() override {
    GetFilePackMan()->CloseAllPackages();
    FileModuleShutdown();
    SetLogDir("Logs");
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A package holding `entries` (name, bytes), masked when `encrypt`.
  std::string Package(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      bool encrypt = true) {
    const std::string path = dir_ + "/" + name;
    VFilePackage p;
    EXPECT_TRUE(p.Open(path.c_str(), "", 1, encrypt));
    for (const auto& entry : entries) {
      std::string bytes = entry.second;
      EXPECT_TRUE(p.AppendFile(entry.first.c_str(), reinterpret_cast<uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), true));
    }
    EXPECT_TRUE(p.Close());
    return path;
  }
  tgtest::TempDir temp_{"source"};
  std::string dir_;
};

struct DiskCase {
  const char* label;
  std::string bytes;  // written as the file unless `folder` or `missing`
  bool folder;
  bool missing;
  LoadProblem problem;
  int version;
  int failed_region;
  int regions_read;
  const char* english;
};

TEST_F(RegionSourceTest, DiagnosisNamesWhatStoppedTheLoad) {
  const std::vector<DiskCase> cases = {
      {"whole", Utf16File(kTwoRegions), false, false, LoadProblem::kNone, 7, -1, 2,
       "read completely, 2 regions"},
      {"missing", "", false, true, LoadProblem::kCannotOpen, 0, -1, 0,
       "No such file or directory"},
      {"folder", "", true, false, LoadProblem::kIsFolder, 0, -1, 0,
       "is a folder, not a region file"},
      {"empty", "", false, false, LoadProblem::kEmpty, 0, -1, 0, "empty file"},
      {"no mark", "version 7\r\n", false, false, LoadProblem::kNoByteOrderMark, 0, -1, 0,
       "no UTF-16 byte-order mark"},
      {"big endian", std::string("\xFE\xFF\0v", 4), false, false, LoadProblem::kNoByteOrderMark,
       0, -1, 0, "no UTF-16 byte-order mark"},
      {"one byte", "\xFF", false, false, LoadProblem::kNoByteOrderMark, 0, -1, 0,
       "no UTF-16 byte-order mark"},
      {"no version", Utf16File("edition 7\n3\n"), false, false, LoadProblem::kNoVersion, 0, -1, 0,
       "no version line"},
      {"version 8", Utf16File("version 8\n3\nA\n"), false, false,
       LoadProblem::kUnsupportedVersion, 8, -1, 0, "unsupported version 8 (at most 7)"},
      {"cut", Utf16File(kCutSecond), false, false, LoadProblem::kRegionUnreadable, 6, 1, 1,
       "region 1 could not be read, 1 regions read"},
      {"header only", Utf16File("// made by hand\nVERSION 5 9\n"), false, false,
       LoadProblem::kNone, 5, -1, 0, "read completely, 0 regions"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_ + "/case.clt";
    fs::remove_all(path);
    if (c.folder) {
      fs::create_directory(path);
    } else if (!c.missing) {
      Write("case.clt", c.bytes);
    }
    Precinct direct;
    const bool direct_result = direct.Load(path.c_str());

    Precinct set;
    LoadDiagnosis why;
    why.failed_region = 99;  // must be overwritten
    RegionSource source;
    source.path = path;
    const bool result = LoadRegionSource(set, source, &why);
    EXPECT_EQ(result, direct_result);
    EXPECT_EQ(result, c.problem == LoadProblem::kNone);
    EXPECT_EQ(set.regions.size(), direct.regions.size());
    EXPECT_EQ(why.problem, c.problem);
    EXPECT_EQ(why.version, c.version);
    EXPECT_EQ(why.failed_region, c.failed_region);
    EXPECT_EQ(why.regions_read, c.regions_read);
    if (c.problem == LoadProblem::kCannotOpen) {
      EXPECT_EQ(why.system_error, ENOENT);
    }
    EXPECT_EQ(DescribeLoadProblem(why), c.english);
    EXPECT_FALSE(DescribeLoadProblemChinese(why).empty());
  }
}

TEST_F(RegionSourceTest, VersionBeyondTheHeadIsReadFromTheWholeFile) {
  // 40,000 comment characters push the version far past the first bytes read.
  const std::string text = "/*" + std::string(40000, 'x') + "*/ version 4\nA\n0 0 0 0 0 0 0 1\n0 0 0\nm\n";
  RegionSource source;
  source.path = Write("far.clt", Utf16File(text));
  Precinct set;
  LoadDiagnosis why;
  ASSERT_TRUE(LoadRegionSource(set, source, &why));
  EXPECT_EQ(why.version, 4);
  EXPECT_EQ(why.regions_read, 1);
}

TEST_F(RegionSourceTest, LoadAppendsAndCountsOnlyWhatItAdded) {
  RegionSource source;
  source.path = Write("precinct.clt", Utf16File(kTwoRegions));
  Precinct set;
  LoadDiagnosis why;
  ASSERT_TRUE(LoadRegionSource(set, source, &why));
  ASSERT_TRUE(LoadRegionSource(set, source, &why));
  EXPECT_EQ(set.regions.size(), 4);
  EXPECT_EQ(why.regions_read, 2);
  EXPECT_TRUE(LoadRegionSource(set, source, nullptr));
  EXPECT_EQ(set.regions.size(), 6);
}

TEST_F(RegionSourceTest, EntryIsReadThroughThePackageAndMatchedAsThePackageMatchesNames) {
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt ? "masked" : "plain");
    const std::string package =
        Package("maps.pck", {{"maps\\world\\precinct.clt", Utf16File(kTwoRegions)},
                             {"readme.txt", "hello"},
                             {"maps\\cut.CLT", Utf16File(kCutSecond)}},
                encrypt);
    for (const char* entry : {"maps\\world\\precinct.clt", "MAPS/World/Precinct.clt",
                              "maps//world\\precinct.clt"}) {
      SCOPED_TRACE(entry);
      Precinct set;
      LoadDiagnosis why;
      RegionSource source;
      source.package = package;
      source.entry = entry;
      ASSERT_TRUE(LoadRegionSource(set, source, &why));
      ASSERT_EQ(set.regions.size(), 2);
      EXPECT_EQ(ToNarrowString(set.regions[0]->name), VString("North Gate"));
      EXPECT_EQ(why.problem, LoadProblem::kNone);
      EXPECT_EQ(why.version, 7);
      EXPECT_EQ(set.fileValue, 3);
      // The package is registered only for the time of the load.
      EXPECT_EQ(GetFilePackMan()->GetNumPackages(), 0);
    }
    Precinct set;
    LoadDiagnosis why;
    RegionSource cut{"", package, "maps/cut.clt"};
    EXPECT_FALSE(LoadRegionSource(set, cut, &why));
    EXPECT_EQ(why.problem, LoadProblem::kRegionUnreadable);
    EXPECT_EQ(why.failed_region, 1);
    EXPECT_EQ(set.regions.size(), 1);

    RegionSource text{"", package, "readme.txt"};
    EXPECT_FALSE(LoadRegionSource(set, text, &why));
    EXPECT_EQ(why.problem, LoadProblem::kNoByteOrderMark);

    std::vector<std::string> names;
    ASSERT_TRUE(ListRegionEntries(package.c_str(), &names, &why));
    EXPECT_EQ(names, (std::vector<std::string>{"maps\\world\\precinct.clt", "maps\\cut.CLT"}));
    fs::remove(package);
  }
}

TEST_F(RegionSourceTest, MissingEntryIsNeverTakenFromTheDisk) {
  const std::string package = Package("maps.pck", {{"a.clt", Utf16File(kTwoRegions)}});
  // Files on disk at the names a fallback could try.
  fs::create_directories(dir_ + "/maps");
  Write("b.clt", Utf16File(kTwoRegions));
  Write("maps/b.clt", Utf16File(kTwoRegions));
  for (const char* entry : {"b.clt", "..\\b.clt", "../b.clt", ""}) {
    SCOPED_TRACE(entry);
    Precinct set;
    LoadDiagnosis why;
    RegionSource source{"", package, entry};
    EXPECT_FALSE(LoadRegionSource(set, source, &why));
    EXPECT_EQ(why.problem, LoadProblem::kEntryNotFound);
    EXPECT_EQ(DescribeLoadProblem(why), "no such entry in the package");
    EXPECT_EQ(set.regions.size(), 0);
    EXPECT_EQ(GetFilePackMan()->GetNumPackages(), 0);
  }
}

TEST_F(RegionSourceTest, PackageThatCannotBeOpenedIsNamed) {
  const std::string not_a_package = Write("fake.pck", std::string(600, 'z'));
  fs::create_directory(dir_ + "/folder.pck");
  struct Case {
    std::string package;
    LoadProblem problem;
    const char* english;
  };
  const std::vector<Case> cases = {
      {not_a_package, LoadProblem::kPackageUnreadable, "not a package that can be read"},
      {dir_ + "/none.pck", LoadProblem::kCannotOpen, "No such file or directory"},
      {dir_ + "/folder.pck", LoadProblem::kIsFolder, "is a folder, not a region file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    Precinct set;
    LoadDiagnosis why;
    RegionSource source{"", c.package, "precinct.clt"};
    EXPECT_FALSE(LoadRegionSource(set, source, &why));
    EXPECT_EQ(why.problem, c.problem);
    EXPECT_EQ(DescribeLoadProblem(why), c.english);
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ListRegionEntries(c.package.c_str(), &names, &why));
    EXPECT_EQ(why.problem, c.problem);
    EXPECT_TRUE(names.empty());
  }
}

// Every field of every region, as text: two sets with the same digest hold
// the same values.
std::string Digest(const Precinct& set) {
  std::string out = "file " + std::to_string(set.fileValue) + "\n";
  auto wide = [&out](const char16_t* text) {
    for (; text != nullptr && *text != 0; ++text) out += std::to_string(*text) + ",";
    out += ";";
  };
  auto point = [&out](const Point3& p) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%a %a %a)", p.x, p.y, p.z);
    out += text;
  };
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    wide(r.name);
    out += std::to_string(r.number) + " " + std::to_string(r.musicInterval) + " " +
           std::to_string(r.loopType) + " " + std::to_string(r.targetInstance) + " " +
           std::to_string(r.instance) + " " + std::to_string(r.priority) + " " +
           std::to_string(r.domain) + " " + (r.pkProtect ? "pk" : "-");
    point(r.respawn);
    for (int p = 0; p < r.points.size(); ++p) point(r.points[p]);
    for (int m = 0; m < r.marks.GetSize(); ++m) {
      wide(r.marks[m]->name);
      point(r.marks[m]->pos);
    }
    out += std::string(r.musicPath) + "|" + std::string(r.musicPath2);
    for (int m = 0; m < r.musicList.GetSize(); ++m) out += "|" + std::string(*r.musicList[m]);
    out += "\n";
  }
  return out;
}

std::string ExampleFile() {
  std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.rfind('/')) + "/../examples/precinct.clt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A region file held in memory loads and is diagnosed as the same bytes on
// disk are, with no file anywhere for the memory load to look at.
TEST_F(RegionSourceTest, MemoryLoadsAndIsDiagnosedAsTheFile) {
  const std::string example = ExampleFile();
  ASSERT_GT(example.size(), 2u);
  struct Case {
    const char* label;
    std::string bytes;
    LoadProblem problem;
    int version;
    int regions_read;
  };
  const std::vector<Case> cases = {
      {"example", example, LoadProblem::kNone, 7, -1},
      {"two regions", Utf16File(kTwoRegions), LoadProblem::kNone, 7, 2},
      {"cut", Utf16File(kCutSecond), LoadProblem::kRegionUnreadable, 6, 1},
      {"no version", Utf16File("edition 7\n3\n"), LoadProblem::kNoVersion, 0, 0},
      {"version 8", Utf16File("version 8\n3\nA\n"), LoadProblem::kUnsupportedVersion, 8, 0},
      {"music name too long",
       Utf16File("version 7\n0\nA\n1 0 0 0 0 1 0 0 0 0 0\n0 0 0\na\n" + std::string(2048, 'x') +
                 "\nb\n"),
       LoadProblem::kRegionUnreadable, 7, 0},
      {"far version",
       Utf16File("/*" + std::string(70000, 'x') + "*/ version 4\nA\n0 0 0 0 0 0 0 1\n0 0 0\nm\nm2\n"),
       LoadProblem::kNone, 4, 1},
      {"empty", "", LoadProblem::kEmpty, 0, 0},
      {"one byte", "\xFF", LoadProblem::kNoByteOrderMark, 0, 0},
      {"no mark", "version 7\r\n", LoadProblem::kNoByteOrderMark, 0, 0},
      {"mark only", "\xFF\xFE", LoadProblem::kNoVersion, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Precinct in_memory;
    LoadDiagnosis memory_why;
    memory_why.failed_region = 99;  // must be overwritten
    const bool memory_result =
        LoadRegionBytes(in_memory, c.bytes.data(), c.bytes.size(), &memory_why);
    EXPECT_EQ(memory_result, c.problem == LoadProblem::kNone);
    EXPECT_EQ(memory_why.problem, c.problem);
    EXPECT_EQ(memory_why.version, c.version);
    if (c.regions_read >= 0) EXPECT_EQ(memory_why.regions_read, c.regions_read);
    EXPECT_EQ(memory_why.regions_read, in_memory.regions.size());
    EXPECT_EQ(memory_why.failed_region,
              c.problem == LoadProblem::kRegionUnreadable ? c.regions_read : -1);

    RegionSource source;
    source.path = Write("case.clt", c.bytes);
    Precinct on_disk;
    LoadDiagnosis disk_why;
    EXPECT_EQ(LoadRegionSource(on_disk, source, &disk_why), memory_result);
    EXPECT_EQ(disk_why.problem, memory_why.problem);
    EXPECT_EQ(disk_why.version, memory_why.version);
    EXPECT_EQ(disk_why.failed_region, memory_why.failed_region);
    EXPECT_EQ(disk_why.regions_read, memory_why.regions_read);
    EXPECT_EQ(DescribeLoadProblem(disk_why), DescribeLoadProblem(memory_why));
    EXPECT_EQ(Digest(on_disk), Digest(in_memory));
  }
  Precinct set;
  LoadDiagnosis why;
  EXPECT_FALSE(LoadRegionBytes(set, nullptr, 0, nullptr));
  EXPECT_FALSE(LoadRegionBytes(set, nullptr, 0, &why));
  EXPECT_EQ(why.problem, LoadProblem::kEmpty);
}

TEST(RegionSourceText, EveryProblemHasBothTexts) {
  const LoadProblem all[] = {LoadProblem::kNone,           LoadProblem::kCannotOpen,
                             LoadProblem::kIsFolder,       LoadProblem::kEmpty,
                             LoadProblem::kNoByteOrderMark, LoadProblem::kNoVersion,
                             LoadProblem::kUnsupportedVersion, LoadProblem::kRegionUnreadable,
                             LoadProblem::kPackageUnreadable, LoadProblem::kEntryNotFound,
                             LoadProblem::kOutOfMemory,    LoadProblem::kTextEndsEarly};
  std::vector<std::string> english;
  for (LoadProblem p : all) {
    LoadDiagnosis why;
    why.problem = p;
    why.system_error = EACCES;
    why.version = 9;
    why.failed_region = 3;
    why.regions_read = 3;
    const std::string e = DescribeLoadProblem(why);
    const std::string c = DescribeLoadProblemChinese(why);
    EXPECT_FALSE(e.empty());
    EXPECT_NE(e, c);
    // The Chinese text holds Chinese characters (3-byte UTF-8 sequences).
    bool cjk = false;
    for (unsigned char b : c) cjk = cjk || (b >= 0xE4 && b <= 0xE9);
    EXPECT_TRUE(cjk) << c;
    for (const std::string& seen : english) EXPECT_NE(seen, e);
    english.push_back(e);
  }
  LoadDiagnosis why;
  why.problem = LoadProblem::kRegionUnreadable;
  why.failed_region = 3;
  why.regions_read = 3;
  EXPECT_EQ(DescribeLoadProblem(why), "region 3 could not be read, 3 regions read");
  why.problem = LoadProblem::kCannotOpen;
  why.system_error = EACCES;
  EXPECT_EQ(DescribeLoadProblem(why), std::strerror(EACCES));
}

// Tokens of `units` UTF-16 units of text (byte-order mark first) as the
// reader splits them: separators are blanks, controls, commas and semicolons;
// "(" opens a token closed by ")" or the text end. Enough for the example,
// which has no comments and no double quotation marks.
int CountTokens(const std::u16string& units) {
  int count = 0;
  size_t i = 1;
  const auto separator = [](char16_t c) { return c <= 0x20 || c == ',' || c == ';'; };
  while (i < units.size()) {
    if (separator(units[i])) {
      ++i;
      continue;
    }
    ++count;
    if (units[i] == '(') {
      while (i < units.size() && units[i] != ')') ++i;
      ++i;
    } else {
      while (i < units.size() && !separator(units[i])) ++i;
    }
  }
  return count;
}

// Every cut of the example at a UTF-16 boundary. A cut reads as whole only
// where the file could have ended: after the header (3 tokens), after the
// first region (35 more) or after the second (26 more), counting a token cut
// in the middle as present, since nothing tells its shorter form from a
// whole one. Every other cut says where the text ends, or fails the load, and
// no cut makes a point or mark of text it does not hold.
TEST_F(RegionSourceTest, EveryCutOfTheExampleIsWholeOnlyWhereAFileCanEnd) {
  const std::string example = ExampleFile();
  ASSERT_GT(example.size(), 2u);
  std::u16string units(example.size() / 2, u'\0');
  std::memcpy(units.data(), example.data(), units.size() * 2);
  ASSERT_EQ(CountTokens(units), 64) << "the example changed: the region ends below need a look";
  const int kWholeAt[] = {3, 38, 64};
  int whole = 0;
  int ended = 0;
  for (size_t length = 0; length <= units.size(); ++length) {
    SCOPED_TRACE(length);
    const std::u16string cut = units.substr(0, length);
    Precinct set;
    LoadDiagnosis why;
    const bool loaded = LoadRegionBytes(set, cut.data(), cut.size() * 2, &why);
    const int tokens = length == 0 ? 0 : CountTokens(cut);
    const bool can_end = std::find(std::begin(kWholeAt), std::end(kWholeAt), tokens) !=
                         std::end(kWholeAt);
    EXPECT_EQ(loaded && why.problem == LoadProblem::kNone, can_end)
        << tokens << " tokens: " << DescribeLoadProblem(why);
    whole += loaded && why.problem == LoadProblem::kNone;
    if (why.problem == LoadProblem::kTextEndsEarly) {
      ++ended;
      EXPECT_TRUE(loaded);  // the load itself keeps its result
      EXPECT_EQ(why.failed_region, set.regions.size() - 1);
    }
    int made = 0;
    for (int r = 0; r < set.regions.size(); ++r) {
      made += set.regions[r]->points.size() + set.regions[r]->marks.GetSize();
    }
    EXPECT_LE(made, tokens);
  }
  // The header's last token "3" with none, one or both units of its line
  // end; the first region's "gate_night.mp3" at each of its 14 lengths, then
  // with its CR and with CR LF; the second's "field_night.mp3" (the last
  // line, without a line end) at each of its 15.
  EXPECT_EQ(whole, 3 + 16 + 15);
  EXPECT_GT(ended, 100);
}

// Where the text ends is named: the region and its value, or the header.
TEST_F(RegionSourceTest, TextEndingEarlyNamesTheRegionAndTheValue) {
  struct Case {
    const char* label;
    std::string text;
    int regions;
    const char* english;
    const char* chinese;
  };
  const char kRegion[] = "A\n1 4 0 0 0 0 0 0 1 0 0\n9 9 9\n";
  const std::vector<Case> cases = {
      {"version keyword last", "version", 0, "the text ends inside the header (at its version number)",
       "文件在文件头中途结束（缺少版本号及其后的数值），已读取 0 个区域"},
      {"version 7 alone", "version 7", 0,
       "the text ends inside the header (at its file-level number)", nullptr},
      {"version 7 and a line end", "version 7\n", 0,
       "the text ends inside the header (at its file-level number)", nullptr},
      {"version 7 and a name", "version 7\n3\nxyz", 1, "the text ends inside region 0 (at its number)",
       "文件在区域 0 中途结束（缺少区域编号及其后的数值），已读取 1 个区域"},
      {"version 7 and junk", "version 7 junk words\nmore", 1,
       "the text ends inside region 0 (at its point count)", nullptr},
      {"short count line", "version 7\n3\nA\n1 4 0 0", 1,
       "the text ends inside region 0 (at its target instance)", nullptr},
      {"respawn cut", "version 7\n3\nA\n1 4 0 0 0 0 0 0 1 0 0\n9 9", 1,
       "the text ends inside region 0 (at its respawn point)", nullptr},
      {"points cut", std::string("version 7\n3\n") + kRegion + "1 1 1\n2 2 2\n", 1,
       "the text ends inside region 0 (at its points)", nullptr},
      {"point cut inside", std::string("version 7\n3\n") + kRegion + "1 1 1\n2 2", 1,
       "the text ends inside region 0 (at its points)", nullptr},
      {"music missing", std::string("version 7\n3\n") + kRegion + "1 1 1\n2 2 2\n3 3 3\n4 4 4\n",
       1, "the text ends inside region 0 (at its first music)", nullptr},
      {"last music missing",
       std::string("version 7\n3\n") + kRegion + "1 1 1\n2 2 2\n3 3 3\n4 4 4\nm.mp3\n", 1,
       "the text ends inside region 0 (at its last music)", nullptr},
      {"second region", std::string("version 7\n3\n") + kRegion +
                            "1 1 1\n2 2 2\n3 3 3\n4 4 4\nm.mp3\nn.mp3\nB\n2 0 0",
       2, "the text ends inside region 1 (at its priority)", nullptr},
      {"marks cut", "version 7\n3\nM\n1 0 3 0 0 0 0 0 1 0 0\n9 9 9\nk 1 2 3\nl 4 5 6\n", 1,
       "the text ends inside region 0 (at its marks)", nullptr},
      {"in a comment", std::string("version 7\n3\n") + kRegion + "1 1 1 /* 2 2 2", 1,
       "the text ends inside region 0 (at its points)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = Utf16File(c.text);
    Precinct set;
    LoadDiagnosis why;
    EXPECT_TRUE(LoadRegionBytes(set, bytes.data(), bytes.size(), &why));
    EXPECT_EQ(why.problem, LoadProblem::kTextEndsEarly);
    EXPECT_EQ(set.regions.size(), c.regions);
    EXPECT_EQ(why.regions_read, c.regions);
    EXPECT_EQ(DescribeLoadProblem(why), c.english);
    if (c.chinese != nullptr) EXPECT_EQ(DescribeLoadProblemChinese(why), c.chinese);
    // SDK callers see the designed result.
    Precinct direct;
    EXPECT_TRUE(direct.LoadFromMemory(bytes.data(), bytes.size()));
  }
  // Points and marks stop where their text does.
  const std::string points = Utf16File(std::string("version 7\n3\n") + kRegion + "1 1 1\n2 2 2\n");
  Precinct set;
  LoadDiagnosis why;
  ASSERT_TRUE(LoadRegionBytes(set, points.data(), points.size(), &why));
  ASSERT_EQ(set.regions.size(), 1);
  EXPECT_EQ(set.regions[0]->points.size(), 2);
  const std::string marks =
      Utf16File("version 7\n3\nM\n1 0 3 0 0 0 0 0 1 0 0\n9 9 9\nk 1 2 3\nl 4 5 6\n");
  Precinct mark_set;
  ASSERT_TRUE(LoadRegionBytes(mark_set, marks.data(), marks.size(), &why));
  ASSERT_EQ(mark_set.regions.size(), 1);
  EXPECT_EQ(mark_set.regions[0]->marks.GetSize(), 2);
}

// Whole files that end without a line end, or with blanks and comments after
// their last value, read completely.
TEST_F(RegionSourceTest, WholeFilesEndingAnyWayReadCompletely) {
  const std::string body =
      "version 7\n3\nA\n1 1 1 0 0 1 0 0 1 0 0\n9 9 9\n1 1 1\nk 1 2 3\nm.mp3\nn.mp3\no.mp3";
  for (const std::string tail : {"", "\n", " \n\n\t", "\n// done", "\n/* done */\n", ","}) {
    SCOPED_TRACE(tail);
    const std::string bytes = Utf16File(body + tail);
    Precinct set;
    LoadDiagnosis why;
    EXPECT_TRUE(LoadRegionBytes(set, bytes.data(), bytes.size(), &why));
    EXPECT_EQ(why.problem, LoadProblem::kNone) << DescribeLoadProblem(why);
    EXPECT_EQ(set.regions.size(), 1);
  }
  for (const std::string header : {"version 4", "version 4\n", "version 7 3", "version 5\n9\n"}) {
    SCOPED_TRACE(header);
    const std::string bytes = Utf16File(header);
    Precinct set;
    LoadDiagnosis why;
    EXPECT_TRUE(LoadRegionBytes(set, bytes.data(), bytes.size(), &why));
    EXPECT_EQ(why.problem, LoadProblem::kNone) << DescribeLoadProblem(why);
  }
}

// A count the text backs only with blanks makes no entries past the text:
// the load takes time and memory for what is there, not for what is claimed.
TEST_F(RegionSourceTest, ClaimedCountsBeyondTheTextMakeNothing) {
  struct Case {
    const char* label;
    std::string counts;
    int points;
    int marks;
  };
  // 10 entries of each kind are in the text; two million blanks follow, so
  // the counts pass the check against what the rest of the text could hold.
  const std::vector<Case> cases = {
      {"points", "1 2000000 0 0 0 0 0 0 1 0 0", 10, 0},
      {"marks", "1 0 2000000 0 0 0 0 0 1 0 0", 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string text = "version 7\n3\nR\n" + c.counts + "\n9 9 9\n";
    for (int i = 0; i < 10; ++i) {
      text += c.points > 0 ? std::to_string(i) + " 0 0\n" : "m" + std::to_string(i) + " 1 2 3\n";
    }
    text += std::string(2000000, ' ');
    const std::string bytes = Utf16File(text);
    Precinct set;
    LoadDiagnosis why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LoadRegionBytes(set, bytes.data(), bytes.size(), &why));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(why.problem, LoadProblem::kTextEndsEarly);
    EXPECT_EQ(DescribeLoadProblem(why), c.points > 0
                                            ? "the text ends inside region 0 (at its points)"
                                            : "the text ends inside region 0 (at its marks)");
    ASSERT_EQ(set.regions.size(), 1);
    EXPECT_EQ(set.regions[0]->points.size(), c.points);
    EXPECT_EQ(set.regions[0]->marks.GetSize(), c.marks);
    // Reading the text twice over is well under a second; making two
    // million entries is not what is measured here, so the bound is loose.
    EXPECT_LT(seconds, 5.0);
  }
  // Far beyond the rest of the text the record fails, as before.
  const std::string far = Utf16File("version 7\n3\nR\n1 0 50000000 0 0 0 0 0 1 0 0\n9 9 9\nm 1 2 3\n");
  Precinct set;
  LoadDiagnosis why;
  EXPECT_FALSE(LoadRegionBytes(set, far.data(), far.size(), &why));
  EXPECT_EQ(why.problem, LoadProblem::kRegionUnreadable);
  EXPECT_EQ(set.regions.size(), 0);
}

}  // namespace
