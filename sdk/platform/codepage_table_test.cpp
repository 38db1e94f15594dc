// One table of code page 936 texts, checked by every build: the iconv-based
// conversion (POSIX) and the system-table one (Windows) must turn the same
// bytes into the same text and back, replacements included.
#include <gtest/gtest.h>

#include <string>

#include "sdk/platform/platform.h"

namespace {

// One row: the bytes, the text they must become, and a label printed when a check fails. The
// strings are built from literals and end at the first zero byte, so a row cannot hold one.
struct ToWideCase {
  const char* what;
  std::string bytes;
  std::u16string text;
};

// A refused sequence costs one byte, and the next byte is tried afresh: A1 40 gives U+FFFD and
// then 40 as '@'. The literal "\xD6" "0" is split because a hex escape would otherwise take in the
// 0 as a further digit.
const ToWideCase kToWide[] = {
    {"two characters", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {"ASCII", "precinct.clt", u"precinct.clt"},
    {"mixed", "\xC7\xF8\xD3\xF2 A1", u"\u533A\u57DF A1"},
    {"file name", "\xB5\xD8\xCD\xBC.clt", u"\u5730\u56FE.clt"},
    {"trail byte equal to '\\\\'", "\x95\x5C", u"\u661E"},
    {"ideographic space", "\xA1\xA1", u"\u3000"},
    {"punctuation", "\xA1\xA4\xA1\xAA\xA1\xAB\xA1\xAD", u"\u00B7\u2014\uFF5E\u2026"},
    {"pinyin letter", "\xA8\xA6", u"\u00E9"},
    {"euro at 0x80", "\x80", u"\u20AC"},
    {"byte 0xFF", "\xFF", u"\uFFFD"},
    {"lead byte at the end", "a\xD6", u"a\uFFFD"},
    {"lead byte before an invalid trail", "\xD6" "0", u"\uFFFD" "0"},
    {"invalid pair skips one byte", "\xA1\x40", u"\uFFFD@"},
    {"user-defined area", "\xAA\xA1", u"\uFFFD\uFFFD"},
    {"user-defined area, last rows", "\xFE\xFE\xF8\xA1", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"replacement between characters", "\xD6\xD0\xFF\xCE\xC4", u"\u4E2D\uFFFD\u6587"},
};

// The opposite direction, with lengths in UTF-16 units going in and in bytes coming out.
struct ToNarrowCase {
  const char* what;
  std::u16string text;
  std::string bytes;
};

const ToNarrowCase kToNarrow[] = {
    {"two characters", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
    {"ASCII", u"a\\b/c.txt", "a\\b/c.txt"},
    {"file name", u"\u5730\u56FE.clt", "\xB5\xD8\xCD\xBC.clt"},
    {"punctuation", u"\u3000\u00B7\u2014\uFF5E\u2026\u3001", "\xA1\xA1\xA1\xA4\xA1\xAA\xA1\xAB\xA1\xAD\xA1\xA2"},
    {"pinyin letter", u"\u00E9", "\xA8\xA6"},
    {"euro", u"\u20AC", "\x80"},
    {"Thai letter", u"\u0E01a", "?a"},
    {"no best fit: yen, bullet, katakana dot", u"\u00A5\u2022\u30FB", "???"},
    {"replacement character", u"\uFFFD", "?"},
    {"private use", u"\uE000", "?"},
    {"pair outside the code page is one '?'", u"\U0001F600x", "?x"},
    {"lone high surrogate", std::u16string(1, char16_t{0xD800}) + u"b", "?b"},
    {"lone low surrogate", std::u16string(1, char16_t{0xDC00}) + u"b", "?b"},
};

TEST(PlatCodePageTable, BytesToText) {
  for (const ToWideCase& c : kToWide) {
    const int length = static_cast<int>(c.bytes.size());
    // A capacity of 0 only asks for the size. The length is passed explicitly, so no terminator is
    // counted.
    const int needed = PlatMultiByteToWide(936, c.bytes.data(), length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(c.text.size())) << c.what;
    // Four spare units let a conversion that gives too much text show up as a wrong result and not
    // as a lack of room.
    std::u16string out(c.text.size() + 4, u'\0');
    const int got = PlatMultiByteToWide(936, c.bytes.data(), length, out.data(),
                                        static_cast<int>(out.size()));
    // 0 means failure, so the row stops here before the result is used as a size.
    ASSERT_GT(got, 0) << c.what;
    out.resize(static_cast<size_t>(got));
    EXPECT_EQ(out, c.text) << c.what;
    // The default code page is the same table.
    std::u16string again(c.text.size() + 4, u'\0');
    const int got0 = PlatMultiByteToWide(0, c.bytes.data(), length, again.data(),
                                         static_cast<int>(again.size()));
    // A failed call leaves an empty string, which the comparison then reports with the row's
    // label.
    again.resize(got0 > 0 ? static_cast<size_t>(got0) : 0);
    EXPECT_EQ(again, c.text) << c.what;
  }
}

TEST(PlatCodePageTable, TextToBytes) {
  for (const ToNarrowCase& c : kToNarrow) {
    const int length = static_cast<int>(c.text.size());
    // Measuring and converting must agree, replacements included, or a caller that sizes its
    // buffer by the first call would fail in the second.
    const int needed = PlatWideToMultiByte(936, c.text.data(), length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(c.bytes.size())) << c.what;
    std::string out(c.bytes.size() + 4, '\0');
    const int got = PlatWideToMultiByte(936, c.text.data(), length, out.data(),
                                        static_cast<int>(out.size()));
    ASSERT_GT(got, 0) << c.what;
    out.resize(static_cast<size_t>(got));
    EXPECT_EQ(out, c.bytes) << c.what;
  }
}

TEST(PlatCodePageTable, RoundTripOfTheMappableRows) {
  // Every text without replacements comes back unchanged.
  for (const ToWideCase& c : kToWide) {
    // A replacement loses the original byte: FF becomes U+FFFD, which goes back as '?', so such
    // rows cannot return to their bytes.
    if (c.text.find(u'\uFFFD') != std::u16string::npos) continue;
    std::string back(c.bytes.size() + 4, '\0');
    const int got = PlatWideToMultiByte(936, c.text.data(), static_cast<int>(c.text.size()),
                                        back.data(), static_cast<int>(back.size()));
    ASSERT_GT(got, 0) << c.what;
    back.resize(static_cast<size_t>(got));
    EXPECT_EQ(back, c.bytes) << c.what;
  }
}

TEST(PlatCodePageTable, ExactRoomAndOneShort) {
  const std::string bytes = "\xD6\xD0\xCE\xC4";
  char16_t exact[2];
  EXPECT_EQ(PlatMultiByteToWide(936, bytes.data(), 4, exact, 2), 2);
  char16_t short_by_one[1];
  // Two characters do not fit in one unit, and the result is 0 and not a shortened text.
  EXPECT_EQ(PlatMultiByteToWide(936, bytes.data(), 4, short_by_one, 1), 0);
  char narrow_exact[4];
  EXPECT_EQ(PlatWideToMultiByte(936, u"\u4E2D\u6587", 2, narrow_exact, 4), 4);
  char narrow_short[3];
  // Room is counted in bytes here: three would hold the first character and half of the second, so
  // the whole call fails.
  EXPECT_EQ(PlatWideToMultiByte(936, u"\u4E2D\u6587", 2, narrow_short, 3), 0);
}

}  // namespace
