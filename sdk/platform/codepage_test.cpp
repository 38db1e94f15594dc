#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sdk/platform/platform.h"

namespace {

TEST(PlatCodePageTest, SizeQueryAndTerminator) {
  // -1 converts and counts the terminator; an explicit length does not.
  EXPECT_EQ(PlatMultiByteToWide(936, "\xD6\xD0\xCE\xC4", -1, nullptr, 0), 3);
  EXPECT_EQ(PlatMultiByteToWide(936, "\xD6\xD0\xCE\xC4", 4, nullptr, 0), 2);
  EXPECT_EQ(PlatWideToMultiByte(936, u"\u4e2d\u6587", -1, nullptr, 0), 5);
  char16_t w[3];
  ASSERT_EQ(PlatMultiByteToWide(936, "\xD6\xD0\xCE\xC4", -1, w, 3), 3);
  EXPECT_EQ(std::u16string(w, 2), u"\u4e2d\u6587");
  EXPECT_EQ(w[2], 0);
  char n[5];
  ASSERT_EQ(PlatWideToMultiByte(936, u"\u4e2d\u6587", -1, n, 5), 5);
  EXPECT_STREQ(n, "\xD6\xD0\xCE\xC4");
}

TEST(PlatCodePageTest, FailuresGiveZero) {
  char16_t w[2];
  char n[2];
  EXPECT_EQ(PlatMultiByteToWide(936, "\xD6\xD0\xCE\xC4", -1, w, 2), 0);  // no room
  EXPECT_EQ(PlatWideToMultiByte(936, u"\u4e2d", -1, n, 2), 0);
  EXPECT_EQ(PlatMultiByteToWide(777, "a", -1, w, 2), 0);                // unknown code page
  EXPECT_EQ(PlatWideToMultiByte(777, u"a", -1, n, 2), 0);
  EXPECT_EQ(PlatMultiByteToWide(936, "a", 0, w, 2), 0);                 // nothing to convert
  EXPECT_EQ(PlatMultiByteToWide(936, "a", -2, w, 2), 0);
  EXPECT_EQ(PlatMultiByteToWide(936, "a", 1, w, -1), 0);
  EXPECT_EQ(PlatMultiByteToWide(936, "a", 1, nullptr, 2), 0);
}

TEST(PlatCodePageTest, Replacements) {
  char16_t w[8];
  ASSERT_EQ(PlatMultiByteToWide(936, "\xFF" "a", 2, w, 8), 2);
  EXPECT_EQ(w[0], 0xFFFD);
  EXPECT_EQ(w[1], u'a');
  char n[8];
  ASSERT_EQ(PlatWideToMultiByte(936, u"\u0e01a", 2, n, 8), 2);
  EXPECT_EQ(std::string(n, 2), "?a");
  const char16_t lone[] = {0xDC00, 0};
  ASSERT_EQ(PlatWideToMultiByte(65001, lone, 1, n, 8), 3);
  EXPECT_EQ(std::string(n, 3), "\xEF\xBF\xBD");
  // Many replacements in one text, measured and converted alike.
  std::string bad(3000, '\xFF');
  EXPECT_EQ(PlatMultiByteToWide(936, bad.data(), 3000, nullptr, 0), 3000);
}

TEST(PlatCodePageTest, MeasuredSizeAlwaysConverts) {
  // Where the buffer ends, iconv calls it full before it looks at the next
  // character: one 936 cannot hold still takes its one-byte '?'. A tag
  // character (U+E0008), which glibc would drop, is one of those too.
  const struct {
    const char16_t* text;
    int units;
    const char* expected;
  } cases[] = {
      {u"\u4e2d\U0001F600", 3, "\xD6\xD0?"},
      {u"\u4e2d\u4668\U000E0008", 4, "\xD6\xD0??"},
      {u"\u4e2d\u4e2d\u0e01", 3, "\xD6\xD0\xD6\xD0?"},
      {u"\U000E0041a\U000E007F", 5, "?a?"},
  };
  for (const auto& c : cases) {
    const int need = PlatWideToMultiByte(936, c.text, c.units, nullptr, 0);
    ASSERT_EQ(need, static_cast<int>(std::strlen(c.expected)));
    std::string out(static_cast<size_t>(need), '\0');
    ASSERT_EQ(PlatWideToMultiByte(936, c.text, c.units, out.data(), need), need);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(PlatWideToMultiByte(936, c.text, c.units, out.data(), need - 1), 0);
  }
  // UTF-8 holds the tag characters and keeps them.
  char n[8];
  ASSERT_EQ(PlatWideToMultiByte(65001, u"\U000E0041", 2, n, 8), 4);
  EXPECT_EQ(std::string(n, 4), "\xF3\xA0\x81\x81");
}

}  // namespace
