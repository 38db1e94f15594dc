#include "sdk/pack/pack_names.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

std::string Normalized(const std::string& in) {
  char buffer[260];
  snprintf(buffer, sizeof(buffer), "%s", in.c_str());
  EXPECT_TRUE(NormalizeFileName(buffer));
  return buffer;
}

TEST(NormalizeFileNameTest, Rules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"./Maps//a b/c.txt  ", "Maps\\a b\\c.txt"},
      {".\\", ".\\"},          // two characters: left alone
      {"./", ".\\"},
      {"x\\\\", "x\\"},
      {"a/b\\\\\\c", "a\\b\\c"},
      {".\\.\\x", ".\\x"},     // only the first ".\" goes
      {".//a", "a"},           // collapsed first, then removed
      {"ab \t ", "ab \t"},     // only spaces are trailing blanks
      {"\\\\server\\x", "\\server\\x"},
      {"..\\a", "..\\a"},
      {"c:\\A", "c:\\A"},      // no case change, drive letters stay
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Normalized(c.in), c.out) << c.in;
}

uint32_t ZlibCrc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()),
                                     static_cast<uInt>(s.size())));
}

TEST(MakeFileIdTest, KnownValueInEitherCase) {
  EXPECT_EQ(MakeFileId("abc"), 0x352441C2u);
  EXPECT_EQ(MakeFileId("ABC"), 0x352441C2u);
  EXPECT_EQ(MakeFileId("aBc"), 0x352441C2u);
  EXPECT_EQ(MakeFileId(""), 0u);
}

TEST(MakeFileIdTest, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* name;
    const char* folded;
  } cases[] = {
      {"Textures\\Trees\\OAK.dds", "textures\\trees\\oak.dds"},
      {"\xC4\xE3\xBA\xC3.TXT", "\xC4\xE3\xBA\xC3.txt"},  // GBK bytes enter unchanged
      {"@[`{Z", "@[`{z"},                               // neighbours of A-Z and a-z
  };
  for (const Case& c : cases) EXPECT_EQ(MakeFileId(c.name), ZlibCrc(c.folded)) << c.name;
}

TEST(MakeCrc32Test, NoFolding) {
  EXPECT_EQ(MakeCrc32("ABC"), ZlibCrc("ABC"));
  EXPECT_NE(MakeCrc32("ABC"), MakeFileId("ABC"));
  EXPECT_EQ(MakeCrc32("abc"), 0x352441C2u);
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(MakeCrc32(bytes, 3), static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes), 3)));
}

TEST(StripPrefixTest, Cases) {
  struct Case {
    const char* text;
    const char* prefix;
    bool result;
    const char* dest;
  } cases[] = {
      {"models\\x.ski", "models\\", true, "x.ski"},
      {"models\\x.ski", "", true, "models\\x.ski"},
      {"models\\x.ski", "MODELS\\", false, ""},  // exact, not case-folded
      {"mod", "models", false, ""},
      {"abc", "abc", true, ""},
  };
  for (const Case& c : cases) {
    char dest[260] = "junk";
    EXPECT_EQ(StripPrefix(c.text, c.prefix, dest), c.result) << c.text << " " << c.prefix;
    EXPECT_STREQ(dest, c.dest);
  }
  char small[4];
  EXPECT_TRUE(StripPrefix("p-abcdef", "p-", small, sizeof(small)));
  EXPECT_STREQ(small, "abc");
}

TEST(PreparePackFileNameTest, FolderStripping) {
  struct Case {
    const char* name;
    const char* folder;
    bool strip;
    const char* out;
  } cases[] = {
      {"MODELS\\x.ski", "models\\", true, "x.ski"},
      {"models/x.ski", "models\\", true, "x.ski"},
      {"x.ski", "models\\", true, "x.ski"},
      {"MODELS\\x.ski", "models\\", false, "MODELS\\x.ski"},
      {"\\a.txt", "", true, "a.txt"},
      {"\\a.txt", "", false, "\\a.txt"},
      {"data\\maps\\a.txt", "data\\", true, "maps\\a.txt"},
      {"./data//maps/a.txt ", "data\\", true, "maps\\a.txt"},
  };
  for (const Case& c : cases) {
    char name[260];
    snprintf(name, sizeof(name), "%s", c.name);
    EXPECT_TRUE(PreparePackFileName(name, c.folder, c.strip));
    EXPECT_STREQ(name, c.out) << c.name << " | " << c.folder;
  }
}

}  // namespace
