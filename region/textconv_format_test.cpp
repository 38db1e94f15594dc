// The textconv form: pinned for one region, and stable under the changes a
// line diff must show small (an inserted region is one new block; nothing
// names a region's place).
#include "region/textconv_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "region/precinct.h"
#include "region/region_test_util.h"

namespace {

// Runs the writer through a real temporary file and returns what landed in it. The file is checked
// with EXPECT and a plain return because a gtest ASSERT cannot be used in a function that returns
// a value.
std::string Textconv(const Precinct& set, bool complete = true) {
  FILE* file = std::tmpfile();
  EXPECT_NE(nullptr, file);
  if (file == nullptr) return "";
  SetInfo info;
  info.complete = complete;
  info.version_known = true;
  info.version = 7;
  // Appears in no expected text, so a writer that printed the name would fail the exact
  // comparison.
  info.shown_name = "never shown";
  {
    // The inner scope finishes and destroys the sink before the file is read back.
    OutputSink sink(file);
    WriteTextconv(set, info, sink);
    EXPECT_TRUE(sink.Finish());
  }
  std::rewind(file);
  std::string back;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof(buf), file)) > 0) back.append(buf, got);
  std::fclose(file);
  return back;
}

TEST(TextconvFormatTest, OneBlockPerRegion) {
  Precinct set;
  set.fileValue = 3;
  Precinct& r = region_test::AddRegion(&set, u"North \"Gate\"");
  r.number = 12;
  region_test::AddMark(&r, u"Old Well", {50, 10, 60});
  region_test::AddMusic(&r, u"day_a.mp3");
  EXPECT_EQ(
      "version 7\n"
      "fileValue 3\n"
      "\n"
      "region 12 \"North \"Gate\"\"\n"
      "  number 12\n"
      "  priority 0\n"
      "  targetInstance 0\n"
      "  musicInterval 0\n"
      "  loopType 0\n"
      "  instance 1\n"
      "  domain 0\n"
      "  pkProtect off\n"
      "  respawn 1 2 3\n"
      "  points 3\n"
      "    0 0 0\n"
      "    10 0 0\n"
      "    10 0 10\n"
      "  marks 1\n"
      "    \"Old Well\" 50 10 60\n"
      "  musicPath music\\a.mp3\n"
      "  musicPath2 music\\b.mp3\n"
      "  musicList 1\n"
      "    day_a.mp3\n",
      Textconv(set));
  EXPECT_EQ("version 7\nfileValue 0\ncomplete no\n", Textconv(Precinct(), false));
}

TEST(TextconvFormatTest, AnInsertedRegionIsOneNewBlock) {
  Precinct before, after;
  for (Precinct* set : {&before, &after}) {
    for (int i = 0; i < 4; ++i) region_test::AddRegion(set, u"r").number = i;
  }
  Precinct* inserted = new Precinct;
  inserted->name = u"new";
  inserted->number = 99;
  // Makes room for a fifth entry; the loop then shifts from the back (3 to 4, 2 to 3, 1 to 2), so
  // no pointer is overwritten before it has been copied.
  after.regions.push_back(nullptr);
  for (int i = after.regions.size() - 1; i > 1; --i) after.regions[i] = after.regions[i - 1];
  after.regions[1] = inserted;
  const std::string a = Textconv(before);
  const std::string b = Textconv(after);
  // b is a with the new block, and nothing else, put in before region 1.
  const size_t at = a.find("\nregion 1 ");
  ASSERT_NE(std::string::npos, at);
  // The two texts may differ only by the block, so the difference in length is the block's length.
  const std::string block = b.substr(at, b.size() - a.size());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(0u, block.rfind("\nregion 99 \"new\"\n", 0));
  EXPECT_EQ(a, b.substr(0, at) + b.substr(at + block.size()));
}

}  // namespace
