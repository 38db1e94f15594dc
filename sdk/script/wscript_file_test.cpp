#include "sdk/script/wscript_file.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/file/file_image.h"
#include "sdk/script/script_test_util.h"
#include "sdk/testing/environment.h"

namespace {

using script_test::MemFile;
using script_test::Utf16Bytes;
using script_test::Widen;

class WScriptFileTest : public script_test::ScriptDirTest {};

std::u16string Token(const VWScriptFile& r) { return std::u16string(r.token); }

TEST_F(WScriptFileTest, OpenByFileObject) {
  struct Case {
    const char* name;
    std::string bytes;
    int short_by;
    bool result;
    bool open;
    const char* message;  // expected in the error log, or null
  };
  const Case cases[] = {
      {"mark_only", "\xFF\xFE", 0, true, true, nullptr},
      {"empty", "", 0, true, false, "VWScriptFile::Open, Empty ini file"},
      {"no_mark", Utf16Bytes(u"ab", false), 0, false, false,
       "VWScriptFile::Open, Couldn't handle non-unicode file !"},
      {"big_endian_mark", std::string("\xFE\xFF\0a", 4), 0, false, false,
       "VWScriptFile::Open, Couldn't handle non-unicode file !"},
      {"one_byte", "\xFF", 0, false, false, "VWScriptFile::Open, Couldn't handle non-unicode file !"},
      {"utf8_mark", "\xEF\xBB\xBF" "a", 0, false, false,
       "VWScriptFile::Open, Couldn't handle non-unicode file !"},
      {"short_read", Utf16Bytes(u"abc"), 1, false, false,
       "VWScriptFile::Open, Failed to read file content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartLog();
    VWScriptFile r;
    MemFile file(c.bytes, c.short_by);
    EXPECT_EQ(c.result, r.Open(&file));
    EXPECT_EQ(c.open, r.IsOpen());
    EXPECT_FALSE(r.ReadToken(true));
    std::string log = LogText();
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, log.find(c.message)) << log;
    } else {
      EXPECT_EQ(std::string::npos, log.find("VWScriptFile::Open")) << log;
    }
  }
}

TEST_F(WScriptFileTest, MessagesAreDroppedWithoutErrorLog) {
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"x", false));
  EXPECT_FALSE(r.Open(&file));
  EXPECT_FALSE(r.IsOpen());
}

TEST_F(WScriptFileTest, OddLengthIgnoresTrailingByte) {
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"ab") + "c");
  ASSERT_TRUE(r.Open(&file));
  EXPECT_EQ(2, r.GetRemainingLength());
  ASSERT_TRUE(r.ReadToken(false));
  EXPECT_EQ(u"ab", Token(r));
  EXPECT_FALSE(r.ReadToken(true));
  EXPECT_EQ(2, r.GetPosition());
}

TEST_F(WScriptFileTest, OpenByPath) {
  std::string good = Write("good.txt", Utf16Bytes(u"version 7\r\n\"North Gate\""));
  VWScriptFile r;
  ASSERT_TRUE(r.Open(good.c_str()));
  EXPECT_TRUE(r.SeekToken(u"VERSION", false));
  EXPECT_EQ(7, r.ReadInt(false));
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(u"North Gate", Token(r));
  EXPECT_EQ(1, r.line);
  r.Close();

  StartLog();
  // A missing file and an empty file both fail in the file image.
  EXPECT_FALSE(r.Open((dir_ + "/missing.txt").c_str()));
  EXPECT_FALSE(r.Open(Write("empty.txt", "").c_str()));
  // A kind tag is counted in the length but skipped by the read.
  EXPECT_FALSE(r.Open(Write("tagged.txt", "MOXB" + Utf16Bytes(u"a b")).c_str()));
  EXPECT_FALSE(r.Open(Write("plain.txt", "plain text").c_str()));
  EXPECT_FALSE(r.IsOpen());
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("VWScriptFile::Open, Failed to read file content")) << log;
  EXPECT_NE(std::string::npos, log.find("VWScriptFile::Open, Couldn't handle non-unicode file !"))
      << log;
}

TEST_F(WScriptFileTest, OpenByFileImage) {
  std::string path = Write("image.txt", Utf16Bytes(u"alpha beta"));
  VFileImage image;
  ASSERT_TRUE(image.Open("", path.c_str(), VFO_READ | VFO_BINARY | VFO_TEMPMEMORY));
  VWScriptFile r;
  ASSERT_TRUE(r.Open(&image));
  image.Close();  // the reader holds its own copy
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(u"alpha", Token(r));
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(u"beta", Token(r));
}

TEST_F(WScriptFileTest, DiscardTextBehindKeepsWhatIsStillToRead) {
  // About 8 MiB of text: several 2 MiB stretches lie behind the position.
  std::u16string text;
  const int count = 500000;
  for (int i = 0; i < count; ++i) text += Widen("word" + std::to_string(i)) + u" \r\n";
  const std::string path = Write("big.txt", Utf16Bytes(text));
  VWScriptFile r;
  ASSERT_TRUE(r.Open(path.c_str()));
  r.DiscardTextBehind();  // nothing behind yet
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(r.ReadToken(true)) << i;
    ASSERT_EQ(Widen("word" + std::to_string(i)), Token(r)) << i;
    r.DiscardTextBehind();
  }
  EXPECT_FALSE(r.ReadToken(true));
  // Rewind goes back only to what is still held: the last stretch or so.
  r.Rewind();
  const int back = r.GetPosition();
  EXPECT_GT(back, 0);
  EXPECT_EQ(r.line, 0);
  EXPECT_LE(static_cast<size_t>(r.GetRemainingLength()), (size_t{4} << 20) / 2);
  // The stretch may start inside a word: what is read is the end of one.
  ASSERT_TRUE(r.ReadToken(true));
  const std::u16string tail = Token(r);
  ASSERT_FALSE(tail.empty());
  EXPECT_TRUE(tail.back() >= u'0' && tail.back() <= u'9');
  // A reader that never discards rewinds to the start.
  VWScriptFile whole;
  ASSERT_TRUE(whole.Open(path.c_str()));
  while (whole.ReadToken(true)) {
  }
  whole.Rewind();
  EXPECT_EQ(0, whole.GetPosition());
  ASSERT_TRUE(whole.ReadToken(true));
  EXPECT_EQ(u"word0", Token(whole));
}

TEST_F(WScriptFileTest, SecondOpenReplacesText) {
  VWScriptFile r;
  MemFile first(Utf16Bytes(u"one"));
  MemFile second(Utf16Bytes(u"two"));
  ASSERT_TRUE(r.Open(&first));
  ASSERT_TRUE(r.Open(&second));
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(u"two", Token(r));
  // A failed open keeps the text held.
  MemFile bad(Utf16Bytes(u"x", false));
  EXPECT_FALSE(r.Open(&bad));
  EXPECT_TRUE(r.IsOpen());
  r.Rewind();
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(u"two", Token(r));
}

TEST_F(WScriptFileTest, WideCharacters) {
  // Only units up to U+0020, ',' and ';' separate; everything above is a
  // character, compared unsigned.
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"北门 南\u3000x\u00A0y\uFF0Cz\uFFFF;\U0001F600 \"区域 音乐\""));
  ASSERT_TRUE(r.Open(&file));
  const std::u16string expected[] = {u"北门", u"南\u3000x\u00A0y\uFF0Cz\uFFFF", u"\U0001F600",
                                     u"区域 音乐"};
  for (const std::u16string& e : expected) {
    ASSERT_TRUE(r.ReadToken(false));
    EXPECT_EQ(e, Token(r));
  }
  EXPECT_FALSE(r.ReadToken(true));
}

TEST_F(WScriptFileTest, TokensOfEveryLengthAndSeparator) {
  // Long enough that tokens are found in blocks as well as one by one; every
  // token length meets every separator at every offset.
  const std::u16string separators[] = {u" ", u",", u";", u"\t", u"\r\n", u"\x01", std::u16string(1, u'\0'), u" ,; "};
  const char16_t letters[] = {u'a', u'\x21', u'\x7F', u'\x8000', u'\xFFFF', u'\x2C00', u'\x3B00', u'\x0120'};
  std::u16string text;
  std::vector<std::u16string> expected;
  for (int round = 0; round < 3; ++round) {
    for (int length = 1; length <= 20; ++length) {
      for (size_t s = 0; s < std::size(separators); ++s) {
        std::u16string word;
        for (int i = 0; i < length; ++i) word += letters[(i + s + round) % std::size(letters)];
        expected.push_back(word);
        text += word + separators[(s + length) % std::size(separators)];
      }
    }
  }
  VWScriptFile r;
  MemFile file(Utf16Bytes(text));
  ASSERT_TRUE(r.Open(&file));
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(r.ReadToken(true)) << i;
    ASSERT_EQ(expected[i], Token(r)) << i;
  }
  EXPECT_FALSE(r.ReadToken(true));
}

TEST_F(WScriptFileTest, LineCounting) {
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"a\r\nb /* \n\n */ c // x\n d \"q\nq\" e\n"));
  ASSERT_TRUE(r.Open(&file));
  const struct {
    const char16_t* token;
    int line;
  } expected[] = {{u"a", 0}, {u"b", 1}, {u"c", 3}, {u"d", 4}, {u"q\nq", 4}, {u"e", 4}};
  for (const auto& e : expected) {
    ASSERT_TRUE(r.ReadToken(true));
    EXPECT_EQ(e.token, Token(r));
    EXPECT_EQ(e.line, r.line);
  }
  EXPECT_FALSE(r.ReadToken(true));
  EXPECT_EQ(5, r.line);
}

TEST_F(WScriptFileTest, PeekRestoresPositionAndLine) {
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"\n\n first second"));
  ASSERT_TRUE(r.Open(&file));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(r.PeekToken(true));
    EXPECT_EQ(u"first", Token(r));
    EXPECT_EQ(0, r.line);
    EXPECT_EQ(0, r.GetPosition());
  }
  EXPECT_EQ(15, r.GetRemainingLength());
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ(2, r.line);
  EXPECT_EQ(7, r.GetRemainingLength());
}

TEST_F(WScriptFileTest, ReadInt) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"12abc", 12}, {u"abc", 0},      {u"-7", -7},          {u"+5", 5},
      {u"007", 7},    {u"\" 42\"", 42}, {u"1.9", 1},          {u"--1", 0},
      {u"-", 0},      {u"2147483647", 2147483647},            {u"-2147483648", -2147483647 - 1},
      {u"99999999999999999999", 2147483647},                  {u"-99999999999", -2147483647 - 1},
      {u"\uFF11", 0},  // a full-width digit is no digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(script_test::Narrow(c.text));
    VWScriptFile r;
    MemFile file(Utf16Bytes(c.text));
    ASSERT_TRUE(r.Open(&file));
    EXPECT_EQ(c.value, r.ReadInt(true));
  }
}

TEST_F(WScriptFileTest, ReadIntRepeatsTokenOfFailedRead) {
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"5 6\n7"));
  ASSERT_TRUE(r.Open(&file));
  EXPECT_EQ(5, r.ReadInt(false));
  EXPECT_EQ(6, r.ReadInt(false));
  EXPECT_EQ(6, r.ReadInt(false));  // line end
  EXPECT_EQ(6, r.ReadInt(false));
  EXPECT_EQ(7, r.ReadInt(true));
  EXPECT_EQ(7, r.ReadInt(true));  // text end
  EXPECT_FLOAT_EQ(7.0f, r.ReadFloat(true));
}

struct FloatCase {
  const char16_t* text;
  float value;
};

const FloatCase kFloatCases[] = {
    {u"1.5", 1.5f},       {u"-2.25e2", -225.0f}, {u"abc", 0.0f},    {u"3.", 3.0f},
    {u".5", 0.5f},        {u"1e", 1.0f},         {u"1e+", 1.0f},    {u"2E-1", 0.2f},
    {u"0.1", 0.1f},       {u"+4", 4.0f},         {u"-40.0", -40.0f}, {u"20.5", 20.5f},
    {u"100.0x", 100.0f},  {u".", 0.0f},          {u"-", 0.0f},      {u"1.5.5", 1.5f},
    {u"0x10", 0.0f},      {u"inf", 0.0f},        {u"nan", 0.0f},    {u"\" 7.25\"", 7.25f},
    {u"16777217", 16777216.0f}, {u"3.4028235e38", 3.4028235e38f},
};

void ExpectFloats() {
  for (const FloatCase& c : kFloatCases) {
    SCOPED_TRACE(script_test::Narrow(c.text));
    VWScriptFile r;
    MemFile file(Utf16Bytes(c.text));
    ASSERT_TRUE(r.Open(&file));
    EXPECT_EQ(c.value, r.ReadFloat(true));
  }
  VWScriptFile r;
  MemFile file(Utf16Bytes(u"1e999 -1e999"));
  ASSERT_TRUE(r.Open(&file));
  EXPECT_TRUE(std::isinf(r.ReadFloat(true)));
  EXPECT_LT(r.ReadFloat(true), 0.0f);
}

TEST_F(WScriptFileTest, ReadFloat) { ExpectFloats(); }

// Reads `words`, each followed by `separator`, with ReadFloat and expects
// strtof's value for each, bit for bit.
void ExpectFloatsReadAsStrtof(const std::vector<std::string>& words, const char16_t* separator) {
  std::u16string text;
  for (const std::string& w : words) text += Widen(w) + separator;
  VWScriptFile r;
  MemFile file(Utf16Bytes(text));
  ASSERT_TRUE(r.Open(&file));
  for (const std::string& w : words) {
    const float expected = std::strtof(w.c_str(), nullptr);
    const float got = r.ReadFloat(true);
    ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof(float))) << w << " " << expected << " " << got;
  }
}

TEST_F(WScriptFileTest, ReadFloatMatchesStrtofBitForBit) {
  // Short decimals take a quick path; it must agree with the full conversion.
  std::vector<std::string> words;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int i = 0; i < 30000; ++i) {
    std::string w;
    if (next() % 3 == 0) w += "-";
    const int digits = 1 + static_cast<int>(next() % 9);
    const int point = static_cast<int>(next() % (digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) w += ".";
      w += static_cast<char>('0' + next() % 10);
    }
    if (point == digits) w += ".";
    if (next() % 10 == 0) {
      w += 'e';
      w += std::to_string(static_cast<int>(next() % 20) - 10);
    }
    words.push_back(w);
  }
  ExpectFloatsReadAsStrtof(words, u" ");
}

// strtof where it converts something; 0.0 where nothing forms a number
// (one C runtime gives -0.0 for "-x").
float ScanOrZero(const std::string& text) {
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  return end == text.c_str() ? 0.0f : value;
}

TEST_F(WScriptFileTest, NumbersAtTheEdgesOfTheShortForm) {
  // Tokens on every edge of the short decimal form that is converted in one
  // pass (length, digits, sign, point, units that are no digits, the text
  // end, quotes, failed reads) read as atoi and strtof read them (0.0 where
  // nothing forms a number).
  const char16_t* const tokens[] = {
      u"0", u"-0", u"+0", u"-0.0", u"7", u"12345678", u"-12345678", u"+1234567", u"123456789",
      u"-1234567", u"1234567.", u"-1234567.", u"1234.567", u"-123.4567", u".1234567", u"-.1234567",
      u"12345678.", u"1.2345678", u"0000000000000001", u"000000000000001", u"1.5.", u"..5", u".",
      u"-", u"+", u"-+1", u"1-", u"1e5", u"1.5E-3", u"12a", u"1\u0130", u"1\u8030", u"\u0131",
      u"9999999", u"99999999", u"0.0000001", u"000000000.5", u"00000000.50", u"\"12\"", u"(3.5)",
      u"\"-1.25\"",
  };
  std::u16string text;
  for (const char16_t* t : tokens) text += std::u16string(t) + u" ";
  // The last tokens lie within 16 units of the text end.
  text += u"42 -7.5";
  auto narrow = [](const std::u16string& w) {
    std::string out;
    for (char16_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  };
  for (bool as_float : {false, true}) {
    VWScriptFile r;
    MemFile file(Utf16Bytes(text));
    ASSERT_TRUE(r.Open(&file));
    std::vector<std::u16string> all(std::begin(tokens), std::end(tokens));
    all.push_back(u"42");
    all.push_back(u"-7.5");
    for (const std::u16string& t : all) {
      std::string n = narrow(t);
      if (n.size() >= 2 && (n[0] == '"' || n[0] == '(')) n = n.substr(1, n.size() - 2);
      SCOPED_TRACE(n);
      if (as_float) {
        const float expected = ScanOrZero(n);
        const float got = r.ReadFloat(true);
        EXPECT_EQ(0, std::memcmp(&expected, &got, sizeof(float))) << expected << " " << got;
      } else {
        EXPECT_EQ(std::atoi(n.c_str()), r.ReadInt(true));
      }
    }
    // Failed reads repeat the last token.
    EXPECT_EQ(-7, as_float ? static_cast<int>(r.ReadFloat(true)) : r.ReadInt(true));
  }
}

TEST_F(WScriptFileTest, NumbersOfRandomShapeReadAsTheirTokenSays) {
  // Random short runs of digits, signs, points, exponents, letters, quotes
  // and separators: every ReadInt and ReadFloat gives what atoi and strtof
  // give for the token it leaves behind (integers saturated at 32 bits, 0.0
  // where nothing forms a number), whichever way it was read.
  const char16_t kAlphabet[] = u"0123456789012345678901234567890123456789..--+e,; \r\n\"()a\u0130";
  const int kLetters = static_cast<int>(sizeof(kAlphabet) / sizeof(kAlphabet[0])) - 1;
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  std::u16string text;
  for (int i = 0; i < 40000; ++i) {
    const int length = 1 + static_cast<int>(next() % 11);
    for (int k = 0; k < length; ++k) text += kAlphabet[next() % kLetters];
    text += next() % 4 == 0 ? u"\r\n" : u" ";
  }
  VWScriptFile r;
  MemFile file(Utf16Bytes(text));
  ASSERT_TRUE(r.Open(&file));
  int reads = 0;
  while (r.GetRemainingLength() > 0 && reads < 100000) {
    const bool as_float = next() % 2 == 0;
    const bool cross = next() % 4 != 0;
    const float f = as_float ? r.ReadFloat(cross) : 0.0f;
    const int n = as_float ? 0 : r.ReadInt(cross);
    if (!cross && next() % 2 == 0) r.SkipToNextLine();
    std::string narrow;
    for (const char16_t* t = r.token; *t != 0; ++t) narrow += *t < 0x80 ? static_cast<char>(*t) : '?';
    SCOPED_TRACE(narrow);
    if (as_float) {
      const float expected = ScanOrZero(narrow);
      ASSERT_EQ(0, std::memcmp(&expected, &f, sizeof(float))) << expected << " " << f;
    } else {
      // atoi's digits, saturated at 32 bits as the reader does.
      const long long wide = std::strtoll(narrow.c_str(), nullptr, 10);
      ASSERT_EQ(wide > INT_MAX ? INT_MAX : (wide < INT_MIN ? INT_MIN : static_cast<int>(wide)), n);
    }
    ++reads;
  }
  EXPECT_GT(reads, 10000);
}

TEST_F(WScriptFileTest, NumberReadsMoveAsReadTokenDoes) {
  // ReadInt and ReadFloat take the common short number in one pass of their
  // own; beside a twin reader that uses ReadToken they must leave the same
  // token, read position and line count, and give the value of that token,
  // for every
  // kind of text before and after the number: runs of blanks longer than
  // its window, line feeds in same-line reads, comments, quotes, commas,
  // units that are no digits, and the text end.
  const char16_t* const kPieces[] = {
      u"-1234.567", u"20.25", u"+7", u".5", u"5.", u"1234567", u"12345678", u"-0", u"1.2.3",
      u"--1", u"1e3", u"12a", u"\u8030", u"1\u0130", u"(1.5)", u"\"2\"", u"//c\n", u"/*x*/",
      u"/*\n*/", u"/", u" ", u"  ", u"\t", u"\r\n", u"\n", u",", u";", u"                  ",
      u"\n\n\n", u"9999999", u"0.0000001", u"-.25", u"99999999", u"-12345678", u"123456789",
      u"+0", u"007", u"\r"};
  const int kinds = static_cast<int>(std::size(kPieces));
  uint32_t seed = 77;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int round = 0; round < 40; ++round) {
    std::u16string text;
    const int pieces = 50 + static_cast<int>(next() % 400);
    for (int i = 0; i < pieces; ++i) {
      text += kPieces[next() % kinds];
      if (next() % 2 == 0) text += u" ";
    }
    VWScriptFile fast;
    VWScriptFile plain;
    MemFile fast_file(Utf16Bytes(text));
    MemFile plain_file(Utf16Bytes(text));
    ASSERT_TRUE(fast.Open(&fast_file));
    ASSERT_TRUE(plain.Open(&plain_file));
    for (int read = 0; read < 2 * pieces && plain.GetRemainingLength() > 0; ++read) {
      const bool cross = next() % 3 != 0;
      const bool as_float = next() % 2 == 0;
      const float value = as_float ? fast.ReadFloat(cross) : 0.0f;
      const int integer = as_float ? 0 : fast.ReadInt(cross);
      plain.ReadToken(cross);
      if (!cross && next() % 2 == 0) {
        fast.SkipToNextLine();
        plain.SkipToNextLine();
      }
      std::string narrow;
      for (const char16_t* t = plain.token; *t != 0; ++t) narrow += *t < 0x80 ? static_cast<char>(*t) : '?';
      SCOPED_TRACE(narrow);
      ASSERT_EQ(std::u16string(plain.token), std::u16string(fast.token));
      ASSERT_EQ(plain.GetPosition(), fast.GetPosition());
      ASSERT_EQ(plain.line, fast.line);
      if (as_float) {
        const float expected = ScanOrZero(narrow);
        ASSERT_EQ(0, std::memcmp(&expected, &value, sizeof(float))) << expected << " " << value;
      } else {
        const long long wide = std::strtoll(narrow.c_str(), nullptr, 10);
        ASSERT_EQ(wide > INT_MAX ? INT_MAX : (wide < INT_MIN ? INT_MIN : static_cast<int>(wide)), integer);
      }
    }
  }
}

TEST_F(WScriptFileTest, ShortDecimalsOfEverySizeAreCorrectlyRounded) {
  // Every count of digits and of decimals the one-pass conversion takes,
  // with mantissas spread over their whole range, against strtof.
  std::vector<std::string> words;
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 4; };
  for (int digits = 1; digits <= 8; ++digits) {
    for (int fraction = 0; fraction <= digits; ++fraction) {
      for (int i = 0; i < 2000; ++i) {
        std::string mantissa = std::to_string(next() % 100000000);
        mantissa = std::string(8 - mantissa.size(), '0') + mantissa;
        mantissa = mantissa.substr(8 - digits);
        std::string word = i % 2 != 0 ? "-" : "";
        word.append(mantissa, 0, static_cast<size_t>(digits - fraction));
        if (fraction > 0) {
          word += '.';
          word.append(mantissa, static_cast<size_t>(digits - fraction), std::string::npos);
        }
        words.push_back(word);
      }
    }
  }
  ExpectFloatsReadAsStrtof(words, u"\r\n");
}

TEST_F(WScriptFileTest, ReadFloatIgnoresUserLocale) {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr &&
      std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  // The locale really uses a decimal comma here.
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%.1f", 1.5);
  EXPECT_STREQ("1,5", buf);
  ExpectFloats();
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
