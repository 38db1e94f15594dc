/*
 * Pins down how package names are normalised, stripped of a folder, hashed and compared. Small
 * tables of fixed inputs state the rules, and wider sweeps compare the fast code with slower or
 * independent references: zlib's crc32, vcrt::_stricmp, and the separate steps run one after the
 * other. ExpectSameAsSteps carries most of the second kind, putting a name through the one-pass
 * functions in both their case-keeping and folded forms. The tests share no state, so their order
 * does not matter.
 */
#include "sdk/pack/pack_names.h"

#include "sdk/base/crt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

// NormalizeFileName rewrites its argument, so the text goes into a local buffer first; snprintf
// cuts it to 259 characters and always terminates it.
std::string Normalized(const std::string& in) {
  char buffer[260];
  snprintf(buffer, sizeof(buffer), "%s", in.c_str());
  EXPECT_TRUE(NormalizeFileName(buffer));
  return buffer;
}

// The "more than two characters" condition is measured before slashes collapse. Thus ".//a" (4)
// becomes ".\a" and then "a", while "./" (2) only has its slash turned.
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

// zlib's crc32 applies the preset and the final complement itself, so its result compares directly
// with ours. The length comes from the string's size, so zero bytes would count too.
uint32_t ZlibCrc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()),
                                     static_cast<uInt>(s.size())));
}

TEST(MakeFileIdTest, KnownValueInEitherCase) {
  EXPECT_EQ(MakeFileId("abc"), 0x352441C2u);
  EXPECT_EQ(MakeFileId("ABC"), 0x352441C2u);
  EXPECT_EQ(MakeFileId("aBc"), 0x352441C2u);
  // With no bytes the preset 0xFFFFFFFF is simply complemented, which gives 0.
  EXPECT_EQ(MakeFileId(""), 0u);
}

// Bytes from 0x80 up need their own case because the word-wise fold works on the low seven bits:
// 0xC4 without its high bit is 0x44, 'D', and would turn into 0xE4 if the high bit were not
// checked. The GBK name is exactly eight bytes, so it passes through as one whole word.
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
  // The embedded zero separates the overloads: the sized one hashes three bytes, where the text
  // one would stop after 'a'.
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
    // Filled beforehand so that the failing rows prove dest is reset to "" and not merely left
    // alone.
    char dest[260] = "junk";
    EXPECT_EQ(StripPrefix(c.text, c.prefix, dest), c.result) << c.text << " " << c.prefix;
    EXPECT_STREQ(dest, c.dest);
  }
  // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc". The result
  // is still true: a caller is not told of the cut.
  char small[4];
  EXPECT_TRUE(StripPrefix("p-abcdef", "p-", small, sizeof(small)));
  EXPECT_STREQ(small, "abc");
}

// The last row shows the order of the steps: "./data//maps/a.txt " must first become
// "data\maps\a.txt", or the folder "data\" would not match its front.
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

namespace {

// The look-up's three steps one after the other: the reference for the one-pass form.
uint32_t PreparedStepByStep(const char* name, const char* folder, bool strip, char* out) {
  // Stops at 259 bytes so the terminator still fits the 260-byte buffer. A null name leaves n at 0
  // and so yields "" and id 0.
  size_t n = 0;
  if (name != nullptr) {
    while (n < 259 && name[n] != '\0') {
      out[n] = name[n];
      ++n;
    }
  }
  out[n] = '\0';
  PreparePackFileName(out, folder, strip);
  return MakeFileId(out);
}

void ExpectSameAsSteps(const std::string& name, const char* folder, bool strip) {
  char expected[260];
  char got[260];
  // Non-zero filler, so a terminator the first call failed to write would show up in the
  // comparison.
  std::memset(got, 0x7F, sizeof(got));
  const uint32_t want = PreparedStepByStep(name.c_str(), folder, strip, expected);
  EXPECT_EQ(PrepareFileNameAndId(name.c_str(), folder, strip, got), want) << name;
  EXPECT_STREQ(got, expected) << name;
  // The folded form: the same text with A-Z folded (the folder compares without case).
  for (char* p = expected; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
  }
  // Here the folder is stripped from an already folded name, while the reference folded after
  // stripping. The id wanted stays the same in the next call, since ids ignore ASCII case.
  PrepareFoldedFileName(name.c_str(), folder, strip, got);
  EXPECT_STREQ(got, expected) << name;
  EXPECT_EQ(PrepareFileNameAndId(name.c_str(), folder, strip, got, true), want) << name;
  EXPECT_STREQ(got, expected) << name;
}

}  // namespace

TEST(PrepareFileNameAndIdTest, SameAsTheStepsOnTheRules) {
  const char* cases[] = {
      "./Maps//a b/c.txt  ", ".\\", "./", ".//", ".\\\\", "x\\\\", "a/b\\\\\\c", ".\\.\\x",
      ".//a", "ab \t ", "\\\\server\\x", "..\\a", "c:\\A", "   ", "", ".\\ ", ".", ".a",
      "Models\\Area03\\Sub2\\Object_00042.TXT", "MODELS//AREA03//SUB2//OBJECT_00042.BIN   ",
      "abcdefgh/ijklmnop", "abcdefg\\\\hijklmno", "abcdefgh        ", "abcdefghABCDEFGH\\",
      "\xC4\xE3\xBA\xC3\\TEXTURES\\@[`{Z.DDS", "/leading/slash/and/more/than/eight",
  };
  for (const char* name : cases) {
    ExpectSameAsSteps(name, "", false);
    ExpectSameAsSteps(name, "models\\", true);
    ExpectSameAsSteps(name, "", true);
  }
  char got[260];
  EXPECT_EQ(PrepareFileNameAndId(nullptr, "", false, got), 0u);
  EXPECT_STREQ(got, "");
  EXPECT_EQ(PrepareFileNameAndId("ABC", "", false, got), 0x352441C2u);
  EXPECT_STREQ(got, "ABC");  // the copy keeps the case
}

TEST(PrepareFileNameAndIdTest, SameAsTheStepsOnMixedNames) {
  // Names from the bytes that matter to the rules, every length up to past
  // the 259-byte cut, so every alignment of the eight-byte steps is seen.
  const char alphabet[] = {'a', 'Z', 'q', '.', '/', '\\', ' ', 'M', '\xC4', '@', '[', '`', '{'};
  // A fixed seed makes the names the same on each run, so a failure can be repeated.
  uint32_t state = 12345;
  for (int round = 0; round < 4000; ++round) {
    state = state * 1103515245u + 12345u;
    const size_t length = (state >> 8) % 300;
    std::string name;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // Mostly letters, so long plain stretches occur between the special bytes.
      const unsigned pick = (state >> 16) % 40;
      // Picks 0 to 12 take a byte from alphabet and 13 to 39 a letter, upper case when divisible
      // by 3: 27 gives 'B', 28 gives 'c'.
      name += pick < sizeof(alphabet) ? alphabet[pick] : static_cast<char>('a' + pick % 26 - (pick % 3 == 0 ? 32 : 0));
    }
    ExpectSameAsSteps(name, "", false);
    if (round % 8 == 0) ExpectSameAsSteps("models\\" + name, "models\\", true);
  }
}

// '[', '_' and '`' lie between 'Z' and 'a', so the sign depends on folding to lower case: 'Z'
// sorts after '_' as 'z', but would sort before it unfolded. "\xC4" checks that bytes compare as
// unsigned.
TEST(CompareFoldedNameTest, SignOfStricmp) {
  const char* names[] = {"", "a", "A", "ab", "AB", "b", "[", "_", "`", "z", "Z{", "\xC4", "models\\x"};
  for (const char* a : names) {
    std::string folded = a;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    for (const char* b : names) {
      const int want = vcrt::_stricmp(folded.c_str(), b);
      const int got = CompareFoldedName(folded.c_str(), b);
      EXPECT_EQ(got < 0, want < 0) << a << " / " << b;
      EXPECT_EQ(got == 0, want == 0) << a << " / " << b;
    }
  }
  EXPECT_EQ(CompareFoldedName("", nullptr), 0);
}

// "\xC4" and "\xE4" differ by 0x20 like a letter pair but must stay different. The 22-byte texture
// names take words at 0 and 8, then the last eight bytes from 14, which is where "oak.ddt" is told
// apart.
TEST(SameFoldedNameTest, EqualityOfStricmp) {
  // Lengths around the eight-byte steps, with differences at the start, in
  // the middle, in the last byte, and in length only.
  const char* names[] = {"", "a", "A", "ab", "b", "[", "{", "\xC4", "\xE4",
                         "models\\x", "MODELS\\X", "models\\y", "abcdefg", "ABCDEFGH",
                         "abcdefgh", "abcdefgi", "abcdefghi", "Textures\\Trees\\Oak.dds",
                         "textures\\trees\\oak.ddt", "textures\\trees\\oak.dd",
                         "xextures\\trees\\oak.dds", "textures\\trees\\oak.dds\xC4"};
  for (const char* a : names) {
    std::string folded = a;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    for (const char* b : names) {
      const bool want = vcrt::_stricmp(folded.c_str(), b) == 0;
      EXPECT_EQ(SameFoldedName(folded.c_str(), folded.size(), b), want) << a << " / " << b;
    }
  }
  EXPECT_TRUE(SameFoldedName("", 0, nullptr));
  EXPECT_FALSE(SameFoldedName("a", 1, nullptr));
}

TEST(PrepareFileNameAndIdTest, IdOfEveryLengthMatchesZlib) {
  // Every length to the 259-byte cut, so every mix of sixteen-byte blocks,
  // words and single bytes is taken, against an independent CRC.
  std::string name;
  // The name grows by one byte at the end of each round, so its size equals length here. At 259
  // three bytes remain after the whole words, which exercises the tail step.
  for (int length = 0; length <= 259; ++length) {
    std::string folded = name;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    const uint32_t want = folded.empty() ? 0u : ZlibCrc(folded);
    char got[260];
    // A value no prepared name can reach, so a length that was never stored is noticed.
    size_t got_length = 999;
    EXPECT_EQ(PrepareFileNameAndId(name.c_str(), "", false, got, true, &got_length), want)
        << length;
    EXPECT_EQ(got_length, name.size());
    EXPECT_EQ(PrepareFileNameAndId(name.c_str(), "", false, got, false), want) << length;
    EXPECT_EQ(MakeFileId(name.c_str()), want) << length;
    // Cycles through an upper-case letter, a lower-case letter and a byte from 0xC0 up: 'A', 'b',
    // 0xC2 and so on. None is a slash, dot or space, so normalising leaves the name and its length
    // unchanged.
    name += static_cast<char>(length % 3 == 0 ? 'A' + length % 26 : length % 3 == 1 ? 'a' + length % 26 : 0xC0 + length % 64);
  }
}

TEST(PrepareFileNameAndIdTest, FolderGoesBeforeTheId) {
  char got[260];
  size_t length = 0;
  EXPECT_EQ(PrepareFileNameAndId("Models\\Area01\\Tree.DDS", "models\\", true, got, true, &length),
            MakeFileId("area01\\tree.dds"));
  EXPECT_STREQ(got, "area01\\tree.dds");
  EXPECT_EQ(length, strlen(got));
  // With an empty folder only the leading backslash goes. The copy keeps its case, yet the id
  // equals that of the lower-case name.
  EXPECT_EQ(PrepareFileNameAndId("\\Area01\\Tree.DDS", "", true, got, false, &length),
            MakeFileId("area01\\tree.dds"));
  EXPECT_STREQ(got, "Area01\\Tree.DDS");
  EXPECT_EQ(length, strlen(got));
  // Not stripped: the folder is part of the name.
  EXPECT_EQ(PrepareFileNameAndId("Models\\Tree.DDS", "models\\", false, got, true),
            MakeFileId("models\\tree.dds"));
}
