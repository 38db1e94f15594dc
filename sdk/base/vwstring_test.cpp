/*
 * Checks VWString's observable behaviour with gtest: sharing, capacity classes, searching,
 * trimming, locking and formatting. Small helpers read the header in front of the characters, so a
 * test can tell a shared buffer from a copy and one capacity class from the next. The tests build
 * their own strings and do not depend on each other's order. The locale test changes process-wide
 * state and puts it back.
 */
#include "sdk/base/vwstring.h"

#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/vstring.h"
#include "sdk/base/vstring_buffer.h"
#include "sdk/testing/environment.h"

namespace {

// The conversion to const char16_t* returns the pointer without unsharing, so looking at the
// header does not disturb the count being checked.
const VStringHeader* Header(const VWString& s) {
  return VStringHeaderOf(static_cast<const char16_t*>(s));
}
int Refs(const VWString& s) { return Header(s)->refs; }
int Capacity(const VWString& s) { return Header(s)->capacity; }
// Built from the stored length and not up to the first zero, so a wrong length shows up in the
// comparison.
std::u16string Text(const VWString& s) {
  return std::u16string(static_cast<const char16_t*>(s), s.GetLength());
}

// EstimateFormatLength needs a va_list, which only a variadic function can start.
int Estimate(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = VWString::EstimateFormatLength(format, args);
  va_end(args);
  return n;
}

TEST(VWStringTest, CopySharesUntilChanged) {
  VWString a(u"\u533a\u57df");
  VWString b(a);
  EXPECT_EQ(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));
  EXPECT_EQ(Refs(a), 2);
  // b is not const, so this picks the writable operator[], which unshares first. The count of 2
  // becomes 1 for each string.
  b[0] = u'x';
  EXPECT_EQ(Text(a), u"\u533a\u57df");
  EXPECT_EQ(Text(b), u"x\u57df");
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Refs(b), 1);
}

TEST(VWStringTest, OwnSharedEmptyBuffer) {
  VWString w;
  VString n;
  EXPECT_TRUE(w.IsEmpty());
  EXPECT_NE(static_cast<const void*>(static_cast<const char16_t*>(w)),
            static_cast<const void*>(static_cast<const char*>(n)));
  // The static block starts with count 0, and a default-constructed string does not add itself.
  EXPECT_EQ(Refs(w), 0);
  EXPECT_TRUE(VWString(static_cast<const char16_t*>(nullptr)).IsEmpty());
  VWString s(u"abc");
  s.CutLeft(3);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE((u'\0' + VWString(u"abc")).IsEmpty());
  VWString g;
  // Owning a buffer is enough to make IsEmpty false, even with nothing written and no
  // ReleaseBuffer.
  g.GetBuffer(10);
  EXPECT_FALSE(g.IsEmpty());
}

TEST(VWStringTest, CapacityClasses) {
  // The lengths sit on both sides of the class limits: 63 still fits the first class, 64 moves to
  // 127, and from 512 on the capacity equals the length.
  const struct {
    int length;
    int capacity;
  } cases[] = {{0, 63}, {63, 63}, {64, 127}, {127, 127}, {128, 255}, {256, 511}, {511, 511},
               {512, 512}, {700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Capacity(VWString(u'a', c.length)), c.capacity);
  }
  // A block is 12 header bytes plus two bytes for each unit and the terminator: 12 + 2 * 64 = 140.
  EXPECT_EQ(VStringBlockBytes<char16_t>(63), 140u);
  EXPECT_EQ(VStringBlockBytes<char16_t>(127), 268u);
  EXPECT_EQ(VStringBlockBytes<char16_t>(255), 524u);
  EXPECT_EQ(VStringBlockBytes<char16_t>(511), 1036u);
  EXPECT_EQ(VStringBlockBytes<char16_t>(600), 2u * 600 + 14);

  VWString s(u'x', 63);
  EXPECT_EQ(Capacity(s), 63);
  // The buffer is full at 63, so one more unit forces a move to the next class.
  s += u'y';
  EXPECT_EQ(Capacity(s), 127);
  EXPECT_EQ(s.GetLength(), 64);
}

TEST(VWStringTest, FindReportsCharacterIndexes) {
  VWString s(u"\u4e00\u4e8c\u4e09ab");
  EXPECT_EQ(s.Find(u"ab"), 3);
  EXPECT_EQ(s.Find(u'\u4e09'), 2);
  EXPECT_EQ(s.Find(u'a', 5), -1);
  EXPECT_EQ(s.Find(u"", 2), 2);
  EXPECT_EQ(s.ReverseFind(u'\u4e00'), 0);
  EXPECT_EQ(s.ReverseFind(u'\0'), 5);
  // The match is at index 4, yet the result is 0: FindOneOf tells whether, not where.
  EXPECT_EQ(s.FindOneOf(u"zb"), 0);
  EXPECT_EQ(s.FindOneOf(u"z"), -1);
}

TEST(VWStringTest, CompareAndCase) {
  VWString a(u"a");
  EXPECT_EQ(a.Compare(u"b"), -1);
  EXPECT_EQ(a.Compare(static_cast<const char16_t*>(a)), 0);
  // As a signed 16-bit value 0x8000 would be negative and sort before "a".
  EXPECT_EQ(VWString(u"\u8000").Compare(u"a"), 1);  // unsigned units
  EXPECT_EQ(VWString(u"Hello").CompareNoCase(u"hELLO"), 0);
  EXPECT_NE(VWString(u"\u00c9").CompareNoCase(u"\u00e9"), 0);  // ASCII letters only
  EXPECT_TRUE(VWString(u"abc") == u"abc");
  EXPECT_FALSE(VWString(u"abc") == u"ab");
  VWString up(u"ab\u00e9\u4e2dz");
  up.MakeUpper();
  EXPECT_EQ(Text(up), u"AB\u00e9\u4e2dZ");
  up.MakeLower();
  EXPECT_EQ(Text(up), u"ab\u00e9\u4e2dz");
}

TEST(VWStringTest, TrimAndCut) {
  VWString s(u" \t\u3000x\u00a0 ");
  s.TrimLeft();
  s.TrimRight();
  EXPECT_EQ(Text(s), u"\u3000x\u00a0");  // only units 1..32 are whitespace
  VWString t(u"--x--");
  t.TrimLeft(u'-');
  t.TrimRight(u"-+");
  EXPECT_EQ(Text(t), u"x");
  VWString c(u"abcdef");
  // The second owner forces the cuts on c to work on a copy; c goes from "cdef" to "cde" while
  // shared keeps its text.
  VWString shared(c);
  c.CutLeft(2);
  c.CutRight(1);
  EXPECT_EQ(Text(c), u"cde");
  EXPECT_EQ(Text(shared), u"abcdef");
}

TEST(VWStringTest, LockAndBuffer) {
  VWString s(u"lock");
  char16_t* p = s.LockBuffer();
  ASSERT_NE(p, nullptr);
  VWString copy(s);
  EXPECT_NE(static_cast<const char16_t*>(copy), static_cast<const char16_t*>(s));
  // The zero written through the lock becomes the new end when UnlockBuffer recounts.
  p[2] = 0;
  s.UnlockBuffer();
  EXPECT_EQ(Text(s), u"lo");
  EXPECT_EQ(Text(copy), u"lock");
  char16_t* q = s.GetBuffer(200);
  // GetBuffer kept "lo", so this overwrites the old terminator and the next line must supply a new
  // one for ReleaseBuffer to find.
  q[2] = u'!';
  q[3] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(Text(s), u"lo!");
  EXPECT_EQ(Capacity(s), 255);
}

TEST(VWStringTest, FormatTakesWideStringsAndNarrowWithUpperS) {
  // Three units for "abc", one for "=" and 32 set aside for %d: an upper bound, not the exact
  // length of "abc=7".
  EXPECT_EQ(Estimate(u"%s=%d", u"abc", 7), 36);
  EXPECT_EQ(Estimate(u"%E", 1.0), 128);
  EXPECT_EQ(Estimate(u"%S", "\xD6\xD0\xCE\xC4"), 4);  // bytes of the narrow text
  EXPECT_EQ(Estimate(u"%s", u"\u4e2d\u6587"), 2);
  EXPECT_EQ(Estimate(u"%s", static_cast<const char16_t*>(nullptr)), 6);
  EXPECT_EQ(Estimate(u"%f", 1.5), 8);
  EXPECT_EQ(Estimate(u"a%\u4e2d"), 1);  // a conversion above 255: nothing

  VWString s;
  s.Format(u"%s=%d", u"abc", 7);
  EXPECT_EQ(Text(s), u"abc=7");
  EXPECT_EQ(Capacity(s), 63);
  s.Format(u"[%s|%S|%c|%C]", u"\u533a\u57df", "\xD6\xD0\xCE\xC4", u'\u4e2d', 'n');
  EXPECT_EQ(Text(s), u"[\u533a\u57df|\u4e2d\u6587|\u4e2d|n]");
  s.Format(u"%I64d %5.2f %-3d|%x", -9000000000LL, 3.14159, 7, 255u);
  EXPECT_EQ(Text(s), u"-9000000000  3.14 7  |ff");
  s.Format(u"%s", static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(Text(s), u"(null)");
  // A negative * width means left-justified: "w" is padded to 70 units and the bar makes 71.
  s.Format(u"%*s|", -70, u"w");
  EXPECT_EQ(s.GetLength(), 71);
}

TEST(VWStringTest, FormatIsCLocale) {
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr) GTEST_SKIP() << "no de_DE.UTF-8";
  VWString s;
  s.Format(u"%f %d", 100.0, 42);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(Text(s), u"100.000000 42");
}

}  // namespace

// Arguments that point into the string being formatted are read whole.
TEST(VWStringTest, FormatReadsArgumentsThatPointIntoItsOwnText) {
  VWString s(u"hello");
  // The large buffer leaves room for the result in place, the case where writing over the old text
  // would destroy the arguments.
  s.GetBuffer(256);
  s.ReleaseBuffer();
  const char16_t* own = s;
  s.Format(u"%s %s", own, own);
  EXPECT_TRUE(s == VWString(u"hello hello"));
  VWString t(u"abc");
  own = t;
  t.Format(u"<%s>", own);
  EXPECT_TRUE(t == VWString(u"<abc>"));
  VWString u(u"0123456789");
  // The arguments overlap, and the second one starts before the first.
  u.Format(u"[%s|%s]", static_cast<const char16_t*>(u) + 5, static_cast<const char16_t*>(u));
  EXPECT_TRUE(u == VWString(u"[56789|0123456789]"));
}
