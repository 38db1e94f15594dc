/*
 * Checks the conversions by their results: round trips through the NUL-terminated forms, exact
 * bytes for known characters, U+FFFD for malformed input in both directions, and the capacity
 * limits of the fixed-buffer forms. The tests share no state, so they can run in any order.
 */
#include "sdk/text/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Test, RoundTripsEveryPlane) {
  const std::u16string texts[] = {u"", u"abc", u"\u00E9t\u00E9", u"\u533A\u57DF",
                                  u"\U0001F600x", u"\uFFFD"};
  for (const std::u16string& text : texts) {
    const std::string utf8 = vtext::Utf16ToUtf8(text.c_str());
    EXPECT_EQ(vtext::Utf8ToUtf16(utf8.c_str()), text);
  }
  // Exact bytes, since a round trip alone would also pass if both directions shared the same
  // mistake.
  EXPECT_EQ(vtext::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(vtext::Utf16ToUtf8(u"\u533A"), "\xE5\x8C\xBA");
}

TEST(Utf16Test, UnpairedSurrogatesBecomeReplacement) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {std::u16string(1, u'\xD800'), "\xEF\xBF\xBD"},
      {std::u16string(1, u'\xDC00') + u"a", "\xEF\xBF\xBD" "a"},
      {std::u16string{u'\xDC00', u'\xD800'}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{u'\xD83D', u'\xDE00'}, "\xF0\x9F\x98\x80"},
  };
  // The counted and the NUL-terminated overloads must agree; no input here holds a zero unit,
  // which would end only the second early.
  for (const auto& c : cases) {
    EXPECT_EQ(vtext::Utf16ToUtf8(c.in.data(), c.in.size()), c.out);
    EXPECT_EQ(vtext::Utf16ToUtf8(c.in.c_str()), c.out);
  }
}

TEST(Utf16Test, EachByteOfABrokenSequenceBecomesOneReplacement) {
  const struct {
    const char* in;
    std::u16string out;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate in UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xE5\x8C", u"a\uFFFD\uFFFD"},          // cut short
      {"\xFF" "b", u"\uFFFD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(vtext::Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf16Test, FixedBuffersRefuseWhatDoesNotFit) {
  char narrow[4];
  EXPECT_TRUE(vtext::Utf16ToUtf8(u"abc", narrow, sizeof(narrow)));
  EXPECT_STREQ(narrow, "abc");
  // U+533A takes three bytes, so with the NUL it needs capacity 4.
  EXPECT_FALSE(vtext::Utf16ToUtf8(u"\u533A", narrow, 3));
  EXPECT_FALSE(vtext::Utf16ToUtf8(nullptr, narrow, sizeof(narrow)));
  char16_t wide[3];
  EXPECT_EQ(vtext::Utf8ToUtf16("ab", wide, 3), 2);
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(vtext::Utf8ToUtf16("\xF0\x9F\x98\x80", wide, 3), 2);  // the pair and the NUL
  // Two units hold the pair but leave no place for the NUL.
  EXPECT_EQ(vtext::Utf8ToUtf16("\xF0\x9F\x98\x80", wide, 2), -1);
}

}  // namespace
