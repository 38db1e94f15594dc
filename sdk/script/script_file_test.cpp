/*
 * Feeds byte strings to the narrow reader, from memory, by path and through a file image, and
 * compares the complete token list with the expected one. The open tests also check the log, which
 * is restarted first so that earlier messages cannot count. The remaining tests fix which bytes
 * separate tokens and which pass through unchanged.
 */
#include "sdk/script/script_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/file/file_image.h"
#include "sdk/script/script_test_util.h"

namespace {

using script_test::MemFile;

class ScriptFileTest : public script_test::ScriptDirTest {};

std::vector<std::string> AllTokens(VScriptFile& r) {
  // Each token is copied into a string because the next read overwrites r.token.
  std::vector<std::string> out;
  while (r.ReadToken(true)) out.push_back(r.token);
  return out;
}

TEST_F(ScriptFileTest, OpenByFileObject) {
  // The result and the open state are separate columns because an empty file succeeds yet leaves
  // the reader closed.
  struct Case {
    const char* name;
    std::string bytes;
    int short_by;
    bool result;
    bool open;
    const char* message;
  };
  const Case cases[] = {
      {"text", "a b", 0, true, true, nullptr},
      {"empty", "", 0, true, false, "VScriptFile::Open, Empty ini file"},
      {"short_read", "abc", 1, false, false, "VScriptFile::Open, Failed to read file content"},
      // No content check: UTF-16 bytes are just bytes here.
      {"utf16", "\xFF\xFE" "a", 0, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLog();
    VScriptFile r;
    MemFile file(c.bytes, c.short_by);
    EXPECT_EQ(c.result, r.Open(&file));
    EXPECT_EQ(c.open, r.IsOpen());
    std::string log = LogText();
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, log.find(c.message)) << log;
    } else {
      // A successful open must log nothing under this name.
      EXPECT_EQ(std::string::npos, log.find("VScriptFile::Open")) << log;
    }
  }
}

TEST_F(ScriptFileTest, Utf8MarkBelongsToFirstToken) {
  VScriptFile r;
  // The literal is split because "f" is a hex digit and would otherwise be read as part of the
  // \xBF escape.
  MemFile file("\xEF\xBB\xBF" "first second");
  ASSERT_TRUE(r.Open(&file));
  std::vector<std::string> expected = {"\xEF\xBB\xBF" "first", "second"};
  EXPECT_EQ(expected, AllTokens(r));
}

TEST_F(ScriptFileTest, MultiByteTextPassesThrough) {
  // "区域 音乐,地图" in code page 936: every byte above 0x20.
  VScriptFile r;
  MemFile file("\xC7\xF8\xD3\xF2 \xD2\xF4\xC0\xD6,\xB5\xD8\xCD\xBC");
  ASSERT_TRUE(r.Open(&file));
  std::vector<std::string> expected = {"\xC7\xF8\xD3\xF2", "\xD2\xF4\xC0\xD6", "\xB5\xD8\xCD\xBC"};
  EXPECT_EQ(expected, AllTokens(r));
}

// Line ends, blanks, commas and semicolons separate alike, and ",," yields no empty token.
// Parentheses keep "c d.dat" together as quotes do, and a comment is skipped even when it spans
// lines.
TEST_F(ScriptFileTest, NameListLayoutsGiveSameTokens) {
  const std::vector<std::string> expected = {"maps\\a.dat", "maps\\b.dat", "c d.dat", "e.dat"};
  const char* layouts[] = {
      "maps\\a.dat\nmaps\\b.dat\n\"c d.dat\"\ne.dat\n",
      "maps\\a.dat maps\\b.dat \"c d.dat\" e.dat",
      "maps\\a.dat,maps\\b.dat;(c d.dat),,e.dat",
      "// cache list\r\nmaps\\a.dat /* first */ maps\\b.dat\r\n/* two\nlines */\"c d.dat\"\r\ne.dat",
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    VScriptFile r;
    MemFile file(text);
    ASSERT_TRUE(r.Open(&file));
    EXPECT_EQ(expected, AllTokens(r));
  }
}

TEST_F(ScriptFileTest, OpenByPath) {
  VScriptFile r;
  ASSERT_TRUE(r.Open(Write("list.txt", "one\ntwo").c_str()));
  std::vector<std::string> expected = {"one", "two"};
  EXPECT_EQ(expected, AllTokens(r));
  // Only the one line feed between the words was passed; reaching the end of the text adds
  // nothing.
  EXPECT_EQ(1, r.line);
  // A failed open keeps the text already held, so without this Close the IsOpen check below would
  // find the reader open.
  r.Close();

  StartLog();
  EXPECT_FALSE(r.Open(Write("empty.txt", "").c_str()));  // the file image rejects it
  EXPECT_FALSE(r.Open((dir_ + "/missing.txt").c_str()));
  EXPECT_FALSE(r.Open(Write("tagged.txt", "MOXTone two").c_str()));
  EXPECT_FALSE(r.IsOpen());
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("VScriptFile::Open, Failed to read file content")) << log;
}

TEST_F(ScriptFileTest, OpenByFileImage) {
  std::string path = Write("image.txt", "alpha beta");
  VFileImage image;
  ASSERT_TRUE(image.Open("", path.c_str(), VFO_READ | VFO_BINARY | VFO_TEMPMEMORY));
  VScriptFile r;
  ASSERT_TRUE(r.Open(&image));
  // The image is closed before the first token is read, which shows that the reader works from its
  // own copy.
  image.Close();
  std::vector<std::string> expected = {"alpha", "beta"};
  EXPECT_EQ(expected, AllTokens(r));
}

TEST_F(ScriptFileTest, HighBytesAreNotSeparators) {
  VScriptFile r;
  // Where char is signed, 0xA0 is -96 and 0xFF is -1, both below the blank's 32, so a signed
  // comparison would wrongly split here. Only the comma may.
  MemFile file("a\xA0" "b\xFF,c");
  ASSERT_TRUE(r.Open(&file));
  std::vector<std::string> expected = {"a\xA0" "b\xFF", "c"};
  EXPECT_EQ(expected, AllTokens(r));
}

}  // namespace
