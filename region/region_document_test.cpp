// The region document: files of every version and of awkward text written
// back byte for byte, and edits that change only the text of what changed.
#include "region/region_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "region/clt_format.h"
#include "region/precinct.h"
#include "region/region_document_test_util.h"
#include "region/region_test_util.h"

namespace {

using region_document_test::FileBytes;
using region_document_test::Lines;
using region_document_test::Sample;
using region_document_test::SampleFile;
using region_document_test::Samples;
using region_document_test::Text;

TEST(RegionDocumentTest, UnchangedFilesAreWrittenByteForByte) {
  std::vector<std::string> files;
  for (const Sample& s : Samples()) files.push_back(FileBytes(SampleFile(s.version, s.awkward)));
  // Odd shapes: text before the keyword, a count line too short, a compact
  // record on one line, quoted tokens side by side, an odd last byte.
  files.push_back(FileBytes(u"junk \"x y\" VERSION 2\r\nA 1 0 0 0 0 0 0 0\r\n1 2 3 a.mp3 B 2 0"
                            u" 0 0 0 0 0 0 0 0 0 b.mp3"));
  files.push_back(FileBytes(u"version 7\r\n0\r\nA\r\n12 4\r\n1 2 3\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n4 4 4\r\n"
                            u"(m)1 2 3\r\n(n)1 2 3\r\n\"o\" 1 2 3\r\np 1 2 3\r\nx.mp3\r\ny.mp3\r\nz.mp3\r\nw.mp3\r\n"
                            u"v.mp3\r\nu.mp3\r\n"));
  files.push_back(FileBytes(u"version 3\n\"A\"(B)\"C\" 1 0 0 0 0 0 0 0\n0 0 0 (m.mp3)\"n.mp3\"") + "x");
  files.push_back(FileBytes(u"version 7\r\n0\r\n"));
  // Regions that touch: a quoted last token, the next name right after it.
  files.push_back(FileBytes(u"version 1\n\"A\" 1 0 0 0 0 0 0\n0 0 0 0 0 0 (a.mp3)\"B\" 1 0 0 0 0 0 0"
                            u" 0 0 0 0 0 0 (b.mp3)/* end */"));
  for (const std::string& file : files) {
    SCOPED_TRACE(std::string(file.begin() + 2, file.end()));
    RegionDocument document;
    std::string error;
    ASSERT_TRUE(document.Load(file, &error)) << error;
    Precinct loaded;
    ASSERT_TRUE(loaded.LoadFromMemory(file.data(), file.size()));
    EXPECT_TRUE(SameRegions(loaded, document.set(), &error)) << error;
    std::string written;
    ASSERT_TRUE(document.Write(&written, &error)) << error;
    EXPECT_EQ(written, file);
  }
}

// A set's regions as the file of `bytes` reads.
void ExpectReadsAs(const std::string& bytes, const Precinct& set) {
  Precinct loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(SameRegions(loaded, set, &error)) << error;
}

TEST(RegionDocumentTest, AChangedValueChangesItsTokenOnly) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(std::to_string(s.version) + (s.awkward ? " awkward" : ""));
    const std::string file = FileBytes(SampleFile(s.version, s.awkward));
    RegionDocument document;
    std::string error;
    ASSERT_TRUE(document.Load(file, &error)) << error;
    std::unique_ptr<Precinct> edited = CopyRegion(document.region(1));
    edited->priority = 77;
    edited->points[1].x = 0.25f;
    document.Replace(1, std::move(edited));
    std::string written;
    ASSERT_TRUE(document.Write(&written, &error)) << error;
    ExpectReadsAs(written, document.set());
    EXPECT_TRUE(document.CheckWritten(written, &error)) << error;
    // A file changed after it was written does not pass.
    std::string spoiled = written;
    spoiled[spoiled.size() / 2 & ~size_t{1}] = '9';
    EXPECT_FALSE(document.CheckWritten(spoiled, &error));
    // Two lines of the second region differ, each in its one token.
    const std::vector<std::u16string> before = Lines(Text(file));
    const std::vector<std::u16string> after = Lines(Text(written));
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::u16string> changed;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) changed.push_back(after[i]);
    }
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_NE(changed[0].find(u" 77 "), std::u16string::npos);
    EXPECT_EQ(changed[1].substr(0, 5), u"0.25 ");
    // The other spellings of the region stay.
    if (s.awkward) EXPECT_NE(Text(written).find(u"\"Well (old)\"\n"), std::u16string::npos);
  }
}

TEST(RegionDocumentTest, InsertedRemovedAndReshapedRegionsGoInPlace) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(std::to_string(s.version) + (s.awkward ? " awkward" : ""));
    const std::string file = FileBytes(SampleFile(s.version, s.awkward));
    RegionDocument document;
    std::string error;
    ASSERT_TRUE(document.Load(file, &error)) << error;
    // The first region loses a point: laid out again, its unchanged
    // values keep their spellings.
    std::unique_ptr<Precinct> fewer = CopyRegion(document.region(0));
    fewer->points.erase(fewer->points.begin() + 2, fewer->points.end());
    document.Replace(0, std::move(fewer));
    document.Remove(1);
    std::unique_ptr<Precinct> added = CopyRegion(document.region(1));
    added->name = u"New one";
    document.Insert(2, std::move(added));
    std::string written;
    ASSERT_TRUE(document.Write(&written, &error)) << error;
    ASSERT_EQ(document.region_count(), 3);
    ExpectReadsAs(written, document.set());
    const std::u16string text = Text(written);
    if (s.awkward) {
      EXPECT_EQ(text.find(u"\r"), std::u16string::npos) << "the file's LF line ends";
      EXPECT_NE(text.find(u"(North Gate)\n"), std::u16string::npos);
      EXPECT_NE(text.find(u"1.50 3e2 -0.0"), std::u16string::npos);
    }
    EXPECT_EQ(text.find(u"Well (old)"), std::u16string::npos);
    // The third region's text is there as it was, the new region after it.
    const std::u16string original = Text(file);
    const size_t from = original.find(u"South_Field");
    const size_t to = s.awkward ? original.find(u"// end") : original.size();
    const size_t at = text.find(original.substr(from, to - from));
    EXPECT_NE(at, std::u16string::npos);
    EXPECT_GT(text.find(u"\"New one\""), at);
  }
}

// A text that ends inside its last region, in an unclosed quote or inside
// its header reads as whole, but nothing written after it as it stands
// would be read apart from it: a region added after it is read as a region.
TEST(RegionDocumentTest, ATextThatEndsOpenIsClosedBeforeARegionFollows) {
  const std::u16string endings[] = {
      u"version 7\r\n0\r\nA 1 0 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\nm.mp3\r\n(n.mp3",
      u"version 7\r\n0\r\nA 1 2 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\n1 1",
      u"version 7\r\n0\r\nA 1 0 0 0 0 0 0 0 0 0 0\r\n0 0 0\r\nm.mp3 \"n.mp3",
      u"version 5\r\n",
      u"version 6\r\n\"4",
  };
  for (const std::u16string& text : endings) {
    SCOPED_TRACE(region_document_test::FileBytes(text).substr(2));
    const std::string file = FileBytes(text);
    RegionDocument document;
    std::string error;
    ASSERT_TRUE(document.Load(file, &error)) << error;
    std::string written;
    ASSERT_TRUE(document.Write(&written, &error)) << error;
    EXPECT_EQ(written, file);
    Precinct template_set;
    Precinct& added = region_test::AddRegion(&template_set, u"Added");
    added.domain = 0;
    document.Insert(document.region_count(), CopyRegion(added));
    ASSERT_TRUE(document.Write(&written, &error)) << error;
    ExpectReadsAs(written, document.set());
  }
}

TEST(RegionDocumentTest, VersionsConvertAndRefuseWhatTheyCannotHold) {
  const std::string v3 = FileBytes(SampleFile(3, true));
  RegionDocument document;
  std::string error;
  ASSERT_TRUE(document.Load(v3, &error)) << error;
  document.set_version(7);
  std::string written;
  ASSERT_TRUE(document.Write(&written, &error)) << error;
  ExpectReadsAs(written, document.set());
  const std::u16string text = Text(written);
  EXPECT_NE(text.find(u"version 7\n0\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"1.50 3e2 -0.0"), std::u16string::npos) << "spellings kept";
  // Version 1 holds no region numbers: each is refused by name.
  document.set_version(1);
  EXPECT_FALSE(document.Write(&written, &error));
  EXPECT_EQ(error, "regions[0].number: 10 cannot be held by a version 1 file (region numbers come with version 2)");
  const std::vector<std::string> lines = VersionConflicts(document.set(), 1);
  ASSERT_EQ(lines.size(), 6u);  // a number and a second music path in each region
  EXPECT_EQ(lines[1].substr(0, 23), "regions[0].musicPath2: ");
}

TEST(RegionDocumentTest, AdoptKeepsTheSourceOfMatchedRegionsWithTheSameValues) {
  const std::string file = FileBytes(SampleFile(7, true));
  RegionDocument document;
  std::string error;
  ASSERT_TRUE(document.Load(file, &error)) << error;
  // The same regions in another order, the middle one renamed.
  Precinct incoming;
  for (int i : {2, 0, 1}) incoming.regions.push_back(CopyRegion(document.region(i)).release());
  incoming.regions[2]->name = u"Renamed";
  incoming.fileValue = 3;
  document.Adopt(&incoming, SetInfo());
  EXPECT_EQ(incoming.regions.size(), 0);
  EXPECT_TRUE(document.IsOriginal(0));
  EXPECT_TRUE(document.IsOriginal(1));
  EXPECT_FALSE(document.IsOriginal(2));
  std::string written;
  ASSERT_TRUE(document.Write(&written, &error)) << error;
  ExpectReadsAs(written, document.set());
  EXPECT_EQ(Text(written).find(u"Well (old)"), std::u16string::npos);
}

TEST(RegionDocumentTest, FilesThatAreNotWholeAreRefused) {
  const std::string cases[] = {"", "\xFF\xFE", FileBytes(u"no keyword"), FileBytes(u"version 8\r\n"),
                               FileBytes(u"version 7\r\n0\r\nA 1 0 0 0 0 2 0 0 0 0 0\r\n0 0 0\r\nm.mp3\r\n")};
  for (const std::string& file : cases) {
    RegionDocument document;
    std::string error;
    EXPECT_FALSE(document.Load(file, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(document.region_count(), 0);
  }
}

TEST(RegionDocumentTest, CopyRegionCopiesEveryField) {
  Precinct set;
  Precinct& r = region_test::AddRegion(&set, u"A b");
  r.priority = 3;
  r.targetInstance = 4;
  r.musicInterval = 5;
  r.loopType = 6;
  r.instance = 7;
  r.domain = 8;
  r.pkProtect = true;
  region_test::AddMark(&r, u"m", {1, 2, 3});
  region_test::AddMusic(&r, u"x.mp3");
  EXPECT_TRUE(SameRegion(*CopyRegion(r), r));
}

}  // namespace
