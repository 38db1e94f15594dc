/*
 * Checks the conversions between code-page text and UTF-16, both the ones that return strings and
 * the ones that fill a caller's buffer. Results are compared unit by unit through Bytes and Units.
 * The process code page is shared state, so the tests run on a fixture that sets it back to 936; a
 * call without a page argument means 936 unless the test has switched. The last tests also read
 * the string header for the reference count and capacity.
 */
#include "sdk/base/codepage.h"
#include "sdk/platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/vstring_buffer.h"

namespace {

// Takes the length from the string rather than from a terminator, so a wrong GetLength or an
// embedded NUL shows in the comparison.
std::string Bytes(const VString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }
std::u16string Units(const VWString& s) {
  return std::u16string(static_cast<const char16_t*>(s), s.GetLength());
}

// Restores the conversion code page a test changes.
class CodePageTest : public testing::Test {
 protected:
  // Runs even after a fatal assertion has ended the test early, so a changed page cannot reach the
  // next test.
  void TearDown() override { SetCodePage(936); }
};

TEST_F(CodePageTest, DefaultIs936) {
  EXPECT_EQ(GetCodePage(), 936);
  EXPECT_EQ(PlatGetPathCodePage(), 936u);
  SetCodePage(65001);
  EXPECT_EQ(GetCodePage(), 65001);
  // Paths follow the process code page.
  EXPECT_EQ(PlatGetPathCodePage(), 65001u);
  SetCodePage(936);
  EXPECT_EQ(PlatGetPathCodePage(), 936u);
}

TEST_F(CodePageTest, ExactNarrowFormsAreTheOnesThatComeBack) {
  const struct {
    int code_page;
    const char16_t* text;
    bool held;
    const char* narrow;
  } cases[] = {
      {936, u"", true, ""},
      {936, u"maps\\a.clt", true, "maps\\a.clt"},
      {936, u"\u533a\u57df", true, "\xC7\xF8\xD3\xF2"},
      {936, u"a\u0E01b", false, "a?b"},  // Thai is not in the page
      {65001, u"a\u0E01b", true, "a\xE0\xB8\x81" "b"},
      {65001, u"a\xD800", false, nullptr},  // a lone surrogate comes back as U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    SetCodePage(c.code_page);
    VString narrow;
    EXPECT_EQ(ToNarrowExact(c.text, &narrow), c.held);
    // A null narrow form marks a case where only the verdict is checked, not the replacement text.
    if (c.narrow != nullptr) {
      EXPECT_EQ(Bytes(narrow), c.narrow);
    }
    EXPECT_EQ(CodePageHolds(c.text), c.held);
  }
  SetCodePage(936);
  VString narrow;
  EXPECT_TRUE(ToNarrowExact(nullptr, &narrow));
  EXPECT_EQ(narrow.GetLength(), 0);
  // Counted text: a NUL inside cannot survive the narrow form.
  EXPECT_TRUE(ToNarrowExact(u"ab\0c", 2, &narrow));
  // Four units are claimed, but the conversion stops at the NUL after "ab"; two units come back
  // and the lengths differ.
  EXPECT_FALSE(ToNarrowExact(u"ab\0c", 4, &narrow));
}

TEST_F(CodePageTest, ChineseIn936) {
  VString n = ToNarrowString(u"\u4e2d\u6587");
  EXPECT_EQ(Bytes(n), "\xD6\xD0\xCE\xC4");
  VWString w = ToWideString("\xD6\xD0\xCE\xC4");
  EXPECT_EQ(Units(w), u"\u4e2d\u6587");
}

TEST_F(CodePageTest, DoubleByteCharacterRoundTrips) {
  VWString w = ToWideString("\xC7\xF8");  // 区
  ASSERT_EQ(w.GetLength(), 1);
  EXPECT_EQ(static_cast<const char16_t*>(w)[0], u'\u533a');
  VString n = ToNarrowString(w);
  EXPECT_EQ(n.GetLength(), 2);
  EXPECT_EQ(Bytes(n), "\xC7\xF8");
}

TEST_F(CodePageTest, CharacterOutside936BecomesQuestionMark) {
  EXPECT_EQ(Bytes(ToNarrowString(u"a\u0e01b")), "a?b");       // Thai
  // The character is a surrogate pair in UTF-16, yet its two units give one "?", not two.
  EXPECT_EQ(Bytes(ToNarrowString(u"\U0001F600")), "?");       // outside the BMP
  EXPECT_EQ(Bytes(ToNarrowString(1252, u"\u4e2d\u00e9")), "?\xE9");
}

TEST_F(CodePageTest, NullAndEmptyGiveEmptyStrings) {
  EXPECT_TRUE(ToWideString(nullptr).IsEmpty());
  EXPECT_TRUE(ToWideString("").IsEmpty());
  EXPECT_TRUE(ToNarrowString(nullptr).IsEmpty());
  EXPECT_TRUE(ToNarrowString(u"").IsEmpty());
  // An empty result can be passed straight on to the next conversion.
  EXPECT_TRUE(ToNarrowString(ToWideString(nullptr)).IsEmpty());
  EXPECT_TRUE(ToWideString(936, nullptr).IsEmpty());
  EXPECT_TRUE(ToNarrowString(936, u"").IsEmpty());
}

TEST_F(CodePageTest, UnknownCodePageFails) {
  // A failed conversion looks like empty input here; the buffer form below reports it as 0.
  EXPECT_TRUE(ToWideString(12345, "abc").IsEmpty());
  EXPECT_TRUE(ToNarrowString(-1, u"abc").IsEmpty());
  char16_t w[8];
  EXPECT_EQ(ConvertMultiByteToWide(12345, "abc", -1, w, 8), 0);
}

TEST_F(CodePageTest, CodePages) {
  const struct {
    int code_page;
    const char16_t* wide;
    const char* narrow;
  } cases[] = {
      {936, u"\u4e2d", "\xD6\xD0"},
      {950, u"\u4e2d", "\xA4\xA4"},
      {932, u"\u65e5", "\x93\xFA"},
      {949, u"\ud55c", "\xC7\xD1"},
      {1252, u"\u00e9\u20ac", "\xE9\x80"},
      {65001, u"\u4e2d\U0001F600", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {936, u"\u20ac", "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(Bytes(ToNarrowString(c.code_page, c.wide)), c.narrow);
    EXPECT_EQ(Units(ToWideString(c.code_page, c.narrow)), c.wide);
    // The same text again through the overload without a page argument, which must follow the
    // process code page.
    SetCodePage(c.code_page);
    EXPECT_EQ(Bytes(ToNarrowString(c.wide)), c.narrow);
    SetCodePage(936);
  }
}

TEST_F(CodePageTest, Win32ResultRules) {
  // -1 converts and counts the terminator; capacity 0 asks for the size.
  EXPECT_EQ(ConvertMultiByteToWide("\xD6\xD0" "a", -1, nullptr, 0), 3);
  // With a counted length no terminator is added: three bytes give two units, against three with
  // -1 above.
  EXPECT_EQ(ConvertMultiByteToWide("\xD6\xD0" "a", 3, nullptr, 0), 2);
  // Two bytes for the Chinese character, one for the letter and one for the terminator.
  EXPECT_EQ(ConvertWideToMultiByte(u"\u4e2da", -1, nullptr, 0), 4);
  EXPECT_EQ(ConvertWideToMultiByte(u"\u4e2da", 2, nullptr, 0), 3);
  // Filled with 9 so that the zero checked in w[2] must have been written by the conversion.
  char16_t w[4] = {9, 9, 9, 9};
  EXPECT_EQ(ConvertMultiByteToWide("\xD6\xD0" "a", -1, w, 4), 3);
  EXPECT_EQ(w[0], u'\u4e2d');
  EXPECT_EQ(w[1], u'a');
  EXPECT_EQ(w[2], 0);
  // No room: 0.
  EXPECT_EQ(ConvertMultiByteToWide("\xD6\xD0" "a", -1, w, 2), 0);
  char n[3];
  EXPECT_EQ(ConvertWideToMultiByte(u"\u4e2da", -1, n, 3), 0);
  // The letters fit and only the terminator does not, which is still a failure.
  EXPECT_EQ(ConvertWideToMultiByte(u"ab", -1, n, 2), 0);
  // Length 0 and a null source fail.
  EXPECT_EQ(ConvertMultiByteToWide("a", 0, w, 4), 0);
  EXPECT_EQ(ConvertMultiByteToWide(nullptr, -1, w, 4), 0);
  EXPECT_EQ(ConvertWideToMultiByte(nullptr, -1, n, 3), 0);
  // An explicit code page replaces the conversion code page.
  char u8[8];
  EXPECT_EQ(ConvertWideToMultiByte(65001, u"\u4e2d", 1, u8, 8), 3);
  // Built with a length because the counted conversion wrote no terminator into u8.
  EXPECT_EQ(std::string(u8, 3), "\xE4\xB8\xAD");
}

TEST_F(CodePageTest, InvalidInputIsReplaced) {
  EXPECT_EQ(Units(ToWideString("a\xFF" "b")), u"a\ufffdb");
  EXPECT_EQ(Units(ToWideString("ab\xD6")), u"ab\ufffd");  // truncated double-byte character
  // In UTF-8 the cut-off sequence gives one replacement for each of its two bytes, while the
  // cut-off 936 character above gives one in all.
  EXPECT_EQ(Units(ToWideString(65001, "\xE4\xB8")), u"\ufffd\ufffd");
  // Only the first unit is checked; how many replacements the bad bytes give is left open.
  EXPECT_EQ(Units(ToWideString(65001, "x\xC0\xAFy")).front(), u'x');
  const char16_t lone_high[] = {u'a', 0xD800, u'b', 0};
  const char16_t lone_low[] = {0xDC00, u'c', 0};
  EXPECT_EQ(Bytes(ToNarrowString(lone_high)), "a?b");
  EXPECT_EQ(Bytes(ToNarrowString(lone_low)), "?c");
  // UTF-8 can hold U+FFFD itself, so the lone surrogate becomes its three bytes instead of "?".
  EXPECT_EQ(Bytes(ToNarrowString(65001, lone_high)), "a\xEF\xBF\xBD" "b");
  const char16_t high_at_end[] = {u'a', 0xDBFF, 0};
  EXPECT_EQ(Bytes(ToNarrowString(high_at_end)), "a?");
}

TEST_F(CodePageTest, CountedInputIsNotReadPastItsEnd) {
  // Exactly sized heap blocks: a read past them is caught by the sanitizer.
  std::unique_ptr<char[]> lead(new char[1]{'\xD6'});
  char16_t w[4];
  // The lone lead byte asks for a second one that lies outside the block; it must become one
  // U+FFFD without being looked for.
  EXPECT_EQ(ConvertMultiByteToWide(lead.get(), 1, w, 4), 1);
  EXPECT_EQ(w[0], u'\ufffd');
  std::unique_ptr<char16_t[]> high(new char16_t[1]{0xD83D});
  char n[4];
  EXPECT_EQ(ConvertWideToMultiByte(high.get(), 1, n, 4), 1);
  EXPECT_EQ(n[0], '?');
  EXPECT_EQ(ConvertWideToMultiByte(65001, high.get(), 1, n, 4), 3);
  std::unique_ptr<char[]> utf8(new char[2]{'\xF0', '\x9F'});
  EXPECT_EQ(ConvertMultiByteToWide(65001, utf8.get(), 2, w, 4), 2);
}

TEST_F(CodePageTest, LongTextsTakeTheMeasuredPath) {
  std::u16string wide;
  for (int i = 0; i < 1500; ++i) wide += (i % 3 == 0) ? u'\u4e2d' : u'x';
  VString narrow = ToNarrowString(wide.c_str());
  // 500 Chinese characters at two bytes and 1000 letters at one make 2000. Both 1500 units and
  // 2000 bytes are above the limits for the stack buffer, so each direction is measured first.
  EXPECT_EQ(narrow.GetLength(), 2000);
  VWString back = ToWideString(narrow);
  EXPECT_EQ(Units(back), wide);
  EXPECT_EQ(VStringHeaderOf(static_cast<const char16_t*>(back))->refs, 1);
  // The capacity equals the text's length, so nothing is left over from the measured size, which
  // counts the terminator.
  EXPECT_EQ(VStringHeaderOf(static_cast<const char16_t*>(back))->capacity, 1500);
}

TEST_F(CodePageTest, ResultIsSoleOwnerInItsClass) {
  VWString w = ToWideString("abc");
  EXPECT_EQ(VStringHeaderOf(static_cast<const char16_t*>(w))->refs, 1);
  // Three characters get room for 63, so a short text's capacity is larger than its length, unlike
  // the long text's above.
  EXPECT_EQ(VStringHeaderOf(static_cast<const char16_t*>(w))->capacity, 63);
  VString n = ToNarrowString(u"abc");
  EXPECT_EQ(VStringHeaderOf(static_cast<const char*>(n))->refs, 1);
  EXPECT_EQ(Bytes(n), "abc");
}

}  // namespace
