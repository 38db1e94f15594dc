// The forms of a region diff: the text pinned for a diff holding each kind
// of change (the JSON, SVG and GeoJSON are parsed and checked against their
// schema by the tool's format test).
#include "region/diff_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "region/precinct.h"
#include "region/region_diff.h"
#include "region/region_test_util.h"

namespace {

// What write(sink) writes.
template <class Write>
std::string Written(Write write) {
  // The sink writes to a C stream, so the output goes through a temporary file that the system
  // removes once it is closed.
  FILE* file = std::tmpfile();
  EXPECT_NE(nullptr, file);
  if (file == nullptr) return "";
  {
    // The inner block ends the sink's life before the file is read, so that nothing it holds can
    // still be written afterwards. Finish must report success, or the text read back could be
    // incomplete.
    OutputSink sink(file);
    write(sink);
    EXPECT_TRUE(sink.Finish());
  }
  // C requires a repositioning call between writing to a stream and reading from it; this one also
  // returns to the start.
  std::rewind(file);
  std::string back;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof(buf), file)) > 0) back.append(buf, got);
  std::fclose(file);
  return back;
}

// Starts each test with two sets of equal content, so that the differences found are just the ones
// the test makes.
class DiffFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Precinct* set : {&old_, &new_}) {
      set->fileValue = 3;
      region_test::AddRegion(set, u"North Gate").number = 12;
      region_test::AddMark(set->regions[0], u"Old Well", {50, 10, 60});
      region_test::AddRegion(set, u"South").number = 13;
    }
    sides_.old_set = &old_;
    sides_.new_set = &new_;
    sides_.old_name = "a.clt";
    sides_.new_name = "b.clt";
  }

  // Both sides get version 7, so no Version lines appear in the expected text. The result holds
  // indices into the sets, so call this after the edits and leave the sets alone until the output
  // is written.
  SetDiff Diff() { return DiffRegionSets(old_, 7, new_, 7, DiffOptions()); }

  Precinct old_, new_;
  DiffSides sides_;
};

// Pins the whole text, including column padding and block order: the file block, then the changed,
// removed and added regions. Adding or relabelling a field in kRegionFields means updating the
// expected lines here.
TEST_F(DiffFormatTest, TextReadsLikeAUnifiedDiffOfFields) {
  new_.fileValue = 4;
  // The list holds pointers, so this reference stays good when another entry is erased and a new
  // one is added below.
  Precinct& gate = *new_.regions[0];
  gate.priority = 6;
  // In x and z the triangle goes from (0,0), (10,0), (10,10) to (0,0), (20,0), (10,10), so its
  // base doubles while its height stays 10.
  gate.points[1].x = 20;                               // moved: area 50 -> 100
  gate.marks[0]->name = u"New Well";                   // Old Well removed, New Well added
  // Erasing the entry drops only the pointer, so the region has to be deleted first, and the entry
  // must go before anything reads the list again.
  delete new_.regions[1];                              // South removed
  new_.regions.erase(new_.regions.begin() + 1);
  // East takes the position South had, yet the two are expected as a removal and an addition, so
  // sharing an index does not make them one region.
  region_test::AddRegion(&new_, u"East").number = 14;  // East added
  const SetDiff diff = Diff();
  EXPECT_EQ(
      "--- a.clt\n"
      "+++ b.clt\n"
      "@@ file @@\n"
      "-  File value:      3\n"
      "+  File value:      4\n"
      "@@ -0 +0 @@ region \"North Gate\" (number 12)\n"
      "-  Priority:        0\n"
      "+  Priority:        6\n"
      "   Points (3 -> 3): 1 moved\n"
      "-    1: 10 0 0\n"
      "+    1: 20 0 0\n"
      "-  Area:            50\n"
      "+  Area:            100\n"
      "   Marks (1 -> 1): 1 added, 1 removed\n"
      "+    New Well: 50 10 60\n"
      "-    Old Well: 50 10 60\n"
      "@@ -1 @@ removed region \"South\" (number 13)\n"
      "-  Name:            South\n"
      "-  Number:          13\n"
      "-  Priority:        0\n"
      "-  Target instance: 0\n"
      "-  Music interval:  0\n"
      "-  Loop type:       0\n"
      "-  Instance:        1\n"
      "-  Domain:          0\n"
      "-  PK protection:   off\n"
      "-  Respawn:         1 2 3\n"
      "-  Points (3):\n"
      "-    0 0 0\n"
      "-    10 0 0\n"
      "-    10 0 10\n"
      "-  Marks (0):\n"
      "-  Music path:      music\\a.mp3\n"
      "-  Music path 2:    music\\b.mp3\n"
      "-  Music list (0):\n"
      "@@ +1 @@ added region \"East\" (number 14)\n"
      "+  Name:            East\n"
      "+  Number:          14\n"
      "+  Priority:        0\n"
      "+  Target instance: 0\n"
      "+  Music interval:  0\n"
      "+  Loop type:       0\n"
      "+  Instance:        1\n"
      "+  Domain:          0\n"
      "+  PK protection:   off\n"
      "+  Respawn:         1 2 3\n"
      "+  Points (3):\n"
      "+    0 0 0\n"
      "+    10 0 0\n"
      "+    10 0 10\n"
      "+  Marks (0):\n"
      "+  Music path:      music\\a.mp3\n"
      "+  Music path 2:    music\\b.mp3\n"
      "+  Music list (0):\n",
      Written([&](OutputSink& sink) { WriteDiffText(diff, sides_, sink); }));
}

// The two forms treat equality differently: the text is entirely empty, without even the name
// lines, while the JSON remains a full document.
TEST_F(DiffFormatTest, SameSetsWriteNoTextAndSayTheyAreSame) {
  const SetDiff diff = Diff();
  EXPECT_EQ("", Written([&](OutputSink& sink) { WriteDiffText(diff, sides_, sink); }));
  const std::string json = Written([&](OutputSink& sink) { WriteDiffJson(diff, sides_, 0, sink); });
  EXPECT_NE(std::string::npos, json.find("\"same\":true"));
  EXPECT_NE(std::string::npos, json.find("\"regions\":[]"));
}

// Unescaped, the line break in this name would put "@@ -9 +9 @@" at the start of a line, where it
// would read as the header of another block. Only the control characters are replaced; the rest of
// the name stays as it is.
TEST_F(DiffFormatTest, NamesAreShownWithTheirControlCharactersEscaped) {
  new_.regions[0]->name = u"Gate\n@@ -9 +9 @@";
  sides_.new_name = "b\r.clt";
  const std::string text =
      Written([&](OutputSink& sink) { WriteDiffText(Diff(), sides_, sink); });
  EXPECT_NE(std::string::npos, text.find("+++ b\\x0D.clt\n"));
  EXPECT_NE(std::string::npos, text.find("+  Name:            Gate\\x0A@@ -9 +9 @@\n"));
}

}  // namespace
