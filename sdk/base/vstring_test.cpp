/*
 * Exercises VString, a copy-on-write byte string whose text pointer is preceded by a header
 * holding its reference count and capacity. The tests reach that header through small helpers, so
 * they can check sharing and buffer sizes as well as the visible text. A count of 1 or more means
 * ordinary ownership, -1 a locked buffer and 0 the common empty buffer. Most of the formatting
 * tests compare three numbers: the length estimated before formatting, the length the C library
 * really produces, and the capacity chosen. The byte values in the case and wide text tests hold
 * only under code page 936.
 */
#include "sdk/base/vstring.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/codepage.h"
#include "sdk/base/vstring_buffer.h"
#include "sdk/testing/environment.h"

namespace {

// The header is found from the text pointer alone, so these helpers work on any VString, the
// shared empty one included.
const VStringHeader* Header(const VString& s) { return VStringHeaderOf(static_cast<const char*>(s)); }
int Refs(const VString& s) { return Header(s)->refs; }
int Capacity(const VString& s) { return Header(s)->capacity; }
// Built from pointer and length rather than up to the first NUL, so a wrong stored length or an
// embedded NUL shows in the comparison.
std::string Text(const VString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// Wraps the va_list interface so that a test can pass arguments directly. Nothing is formatted
// into a buffer here; only the predicted length comes back.
int Estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = VString::EstimateFormatLength(format, args);
  va_end(args);
  return n;
}

// The real length of a format's output, measured by the C library for
// formats both understand.
int RealLength(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // With a null buffer and size 0, vsnprintf writes nothing and returns the length the full text
  // would have, without the terminator.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  return n;
}

TEST(VStringTest, CopySharesUntilChanged) {
  VString a("hello");
  VString b(a);
  // EXPECT_EQ on two char pointers compares addresses, not text, which is what proves that the
  // buffer is shared.
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  EXPECT_EQ(Refs(a), 2);

  // The append must detach b first. It takes a buffer of its own and gives up its share, so a's
  // count falls from 2 back to 1.
  b += " world";
  EXPECT_EQ(Text(a), "hello");
  EXPECT_EQ(Text(b), "hello world");
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Refs(b), 1);
  EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
}

TEST(VStringTest, EveryModifierUnshares) {
  // Each change is a captureless lambda, which converts to a plain function pointer, and name
  // labels the failing row.
  struct Case {
    const char* name;
    void (*change)(VString&);
    const char* expected;
  };
  // A new method that modifies the text belongs in this table: a row fails if the change is
  // written through to the buffer the copy shares with the original.
  const Case cases[] = {
      {"index", [](VString& s) { s[0] = 'J'; }, "Jello"},
      {"upper", [](VString& s) { s.MakeUpper(); }, "HELLO"},
      {"cut left", [](VString& s) { s.CutLeft(2); }, "llo"},
      {"cut right", [](VString& s) { s.CutRight(2); }, "hel"},
      {"trim", [](VString& s) { s.TrimLeft('h'); }, "ello"},
      {"assign char", [](VString& s) { s = 'x'; }, "x"},
      {"append char", [](VString& s) { s += '!'; }, "hello!"},
      {"format", [](VString& s) { s.Format("%d", 42); }, "42"},
      {"get buffer", [](VString& s) { s.GetBuffer(200)[0] = 'y'; s.ReleaseBuffer(); }, "yello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VString original("hello");
    VString copy(original);
    c.change(copy);
    EXPECT_EQ(Text(original), "hello");
    // A count of 1 shows that the copy released its share. If it had detached without doing so,
    // the text would still be right but the old buffer would never be freed.
    EXPECT_EQ(Refs(original), 1);
    EXPECT_EQ(Text(copy), c.expected);
  }
}

TEST(VStringTest, AssignmentShares) {
  VString a("text");
  VString b;
  b = a;
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  EXPECT_EQ(Refs(a), 2);
  b = "other";  // b's buffer is shared: it gets a buffer of its own
  EXPECT_EQ(Text(a), "text");
  EXPECT_EQ(Refs(a), 1);
  // Self-assignment has to leave the text intact; releasing the old buffer before taking the new
  // one would destroy the only copy.
  b = b;
  EXPECT_EQ(Text(b), "other");
}

TEST(VStringTest, EmptyIsTheSharedBufferOnly) {
  // The pointer stays usable after the temporary is gone, because a default string points at the
  // common empty buffer and owns nothing.
  const char* shared = static_cast<const char*>(VString());
  struct Case {
    const char* name;
    VString (*make)();
    bool empty;
  };
  // IsEmpty is not the same as length 0. The last three rows have length 0 but own a buffer, so
  // they report false; the others end on the common buffer and report true.
  const Case cases[] = {
      {"default", [] { return VString(); }, true},
      {"null pointer", [] { return VString(static_cast<const char*>(nullptr)); }, true},
      {"empty text", [] { return VString(""); }, true},
      {"count 0", [] { return VString("abc", 0); }, true},
      {"assign empty", [] { VString s("abc"); s = ""; return s; }, true},
      {"assign NUL", [] { VString s("abc"); s = '\0'; return s; }, true},
      {"cut whole", [] { VString s("abc"); s.CutLeft(3); return s; }, true},
      {"cut more", [] { VString s("abc"); s.CutRight(9); return s; }, true},
      {"release 0", [] { VString s; s.GetBuffer(10); s.ReleaseBuffer(0); return s; }, true},
      {"Empty", [] { VString s("abc"); s.Empty(); return s; }, true},
      {"NUL then string", [] { return '\0' + VString("abc"); }, true},
      {"copy of empty", [] { VString e; return VString(e); }, true},
      {"get buffer", [] { VString s; s.GetBuffer(10); return s; }, false},
      {"repeat 0", [] { return VString('x', 0); }, false},
      {"format empty", [] { VString s; s.Format(""); return s; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VString s = c.make();
    EXPECT_EQ(s.IsEmpty(), c.empty);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(static_cast<const char*>(s)[0], '\0');
    // Ties IsEmpty to the address: it is true exactly when the string sits on the common empty
    // buffer.
    EXPECT_EQ(static_cast<const char*>(s) == shared, c.empty);
  }
  // The count is still 0 after all the strings above were made and destroyed, so the common buffer
  // is not reference counted. Its capacity of 0 leaves room for the terminator only.
  EXPECT_EQ(VStringHeaderOf(shared)->refs, 0);
  EXPECT_EQ(VStringHeaderOf(shared)->capacity, 0);
}

TEST(VStringTest, CapacityClasses) {
  // Lengths up to 511 round up to a class of 63, 127, 255 or 511, so 64 gives 127 and 256 gives
  // 511. From 512 on, the capacity is the length itself.
  const struct {
    int length;
    int capacity;
  } cases[] = {{0, 63}, {1, 63}, {63, 63}, {64, 127}, {127, 127}, {128, 255}, {255, 255},
               {256, 511}, {511, 511}, {512, 512}, {1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The fill constructor takes the character first and the count second. A count of 0 still
    // allocates a buffer of the smallest class.
    VString s('a', c.length);
    EXPECT_EQ(s.GetLength(), c.length);
    EXPECT_EQ(Capacity(s), c.capacity);
  }
  // The block is the 12-byte header plus capacity + 1 characters.
  EXPECT_EQ(VStringBlockBytes<char>(63), 76u);
  // 12 + 127 + 1 = 140. The sizes are literals, so a change to the header layout shows up here.
  EXPECT_EQ(VStringBlockBytes<char>(127), 140u);
  EXPECT_EQ(VStringBlockBytes<char>(255), 268u);
  EXPECT_EQ(VStringBlockBytes<char>(511), 524u);
  EXPECT_EQ(VStringBlockBytes<char>(600), 613u);
}

TEST(VStringTest, SixtyFourthCharacterMovesToNextClass) {
  // Exactly fills the smallest class, so the next character is the first that cannot be stored in
  // place.
  VString s('x', 63);
  EXPECT_EQ(Capacity(s), 63);
  const char* before = s;
  s += 'y';
  EXPECT_EQ(Capacity(s), 127);
  EXPECT_EQ(s.GetLength(), 64);
  EXPECT_NE(static_cast<const char*>(s), before);
  EXPECT_EQ(Text(s), std::string(63, 'x') + "y");
  // Within the class the buffer grows in place.
  const char* now = s;
  s += "abc";
  EXPECT_EQ(static_cast<const char*>(s), now);
}

TEST(VStringTest, GetBufferAndReleaseBuffer) {
  VString s;
  // The argument asks for room, not length: the length stays 0, yet the string now owns a buffer
  // and IsEmpty turns false.
  char* p = s.GetBuffer(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_FALSE(s.IsEmpty());
  // Four bytes, so the terminator is copied too. ReleaseBuffer without an argument finds the new
  // length by looking for it.
  std::memcpy(p, "abc", 4);
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(Text(s), "abc");

  // A negative size is refused with a null pointer and the text is left as it was.
  EXPECT_EQ(s.GetBuffer(-1), nullptr);
  EXPECT_EQ(Text(s), "abc");

  s.ReleaseBuffer(Capacity(s) + 1);  // beyond capacity: nothing
  EXPECT_EQ(s.GetLength(), 3);
  s.ReleaseBuffer(-2);
  EXPECT_EQ(s.GetLength(), 3);
  // An explicit length within the capacity cuts the text there, so "abc" becomes "ab". Length 0
  // then puts the string back on the common empty buffer.
  s.ReleaseBuffer(2);
  EXPECT_EQ(Text(s), "ab");
  s.ReleaseBuffer(0);
  EXPECT_TRUE(s.IsEmpty());

  // Growing keeps the text and the length.
  VString t("keep");
  // 300 falls in the class that ends at 511. The four characters must be carried over to the new
  // buffer.
  p = t.GetBuffer(300);
  EXPECT_EQ(Capacity(t), 511);
  EXPECT_EQ(t.GetLength(), 4);
  EXPECT_STREQ(p, "keep");

  // A shared buffer is copied first; ReleaseBuffer acts only on a sole owner.
  VString a("shared");
  VString b(a);
  // The request of 3 is shorter than the six-character text, but detaching still copies all of it,
  // as the result "Shared" shows.
  p = b.GetBuffer(3);
  p[0] = 'S';
  b.ReleaseBuffer();
  EXPECT_EQ(Text(a), "shared");
  EXPECT_EQ(Text(b), "Shared");
  VString c(b);
  // c and b share one buffer here, so cutting it to length 1 would also shorten b. The call has to
  // do nothing.
  c.ReleaseBuffer(1);
  EXPECT_EQ(Text(b), "Shared");

  // An edit that writes no terminator ends at the capacity.
  VString d;
  p = d.GetBuffer(63);
  // Fills the 63 characters and the terminator's slot, 64 bytes in all, so no NUL is left. The
  // search for the end must stop at the capacity and give 63.
  std::memset(p, 'z', 64);
  d.ReleaseBuffer();
  EXPECT_EQ(d.GetLength(), 63);
}

TEST(VStringTest, LockedBuffersAreCopiedNotShared) {
  VString s("locked");
  // Locking marks the buffer with a count of -1. The caller may write through p until
  // UnlockBuffer, so no other string may share it meanwhile.
  char* p = s.LockBuffer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Refs(s), -1);
  EXPECT_EQ(s.LockBuffer(), nullptr);  // already locked

  VString copy(s);
  EXPECT_NE(static_cast<const char*>(copy), static_cast<const char*>(s));
  EXPECT_EQ(Refs(copy), 1);
  VString assigned("xx");
  // Assigning from a locked string copies the text as well, or later writes through p would show
  // up in the other string.
  assigned = s;
  EXPECT_NE(static_cast<const char*>(assigned), static_cast<const char*>(s));
  VString big('q', 300);
  big = s;  // in place: own buffer is big enough
  EXPECT_EQ(Text(big), "locked");

  p[0] = 'L';
  // Writes a NUL into the middle of the text. UnlockBuffer measures the length again, so "Loc" is
  // what remains, and the count goes back to 1.
  p[3] = '\0';
  EXPECT_EQ(Text(copy), "locked");
  s.UnlockBuffer();
  EXPECT_EQ(Refs(s), 1);
  EXPECT_EQ(Text(s), "Loc");

  VString empty;
  // An empty string has no buffer of its own to lock; marking the common one would affect all
  // empty strings.
  EXPECT_EQ(empty.LockBuffer(), nullptr);

  // A shared buffer of length 0 locks into a buffer of its own.
  VString zero;
  // Gives the string an owned buffer of length 0, which unlike the common empty buffer can be
  // shared, counted and locked.
  zero.GetBuffer(4);
  VString other(zero);
  ASSERT_EQ(Refs(zero), 2);
  char* q = other.LockBuffer();
  ASSERT_NE(q, nullptr);
  EXPECT_FALSE(other.IsEmpty());
  EXPECT_EQ(Refs(zero), 1);
  EXPECT_EQ(Refs(other), -1);
  other.UnlockBuffer();
  // The destructor unlocks a buffer still locked.
  VString still("x");
  still.LockBuffer();
}

TEST(VStringTest, NulCharacterConcatenation) {
  VString s("abc");
  // Adding a NUL on the right adds no character, but the result is still a separate buffer rather
  // than a share of s.
  VString a = s + '\0';
  EXPECT_EQ(Text(a), "abc");
  EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(s));
  EXPECT_EQ(Refs(s), 1);
  EXPECT_EQ(Refs(a), 1);

  // The two sides differ: a NUL on the left makes the whole result empty, while one on the right
  // is ignored.
  VString b = '\0' + s;
  EXPECT_TRUE(b.IsEmpty());

  VString c = 'x' + s;
  EXPECT_EQ(Text(c), "xabc");
  VString d = s + 'y';
  EXPECT_EQ(Text(d), "abcy");

  // Counted texts keep their NUL bytes through concatenation.
  VString e("a\0b", 3);
  VString f = e + e;
  EXPECT_EQ(f.GetLength(), 6);
  // memcmp covers all six bytes; a C string comparison would stop at the first NUL.
  EXPECT_EQ(std::memcmp(static_cast<const char*>(f), "a\0ba\0b", 6), 0);
  VString g = VString() + "" + static_cast<const char*>(nullptr);
  EXPECT_TRUE(g.IsEmpty());
}

TEST(VStringTest, OperatorPlusForms) {
  VString a("ab");
  EXPECT_EQ(Text(a + VString("cd")), "abcd");
  EXPECT_EQ(Text(a + "cd"), "abcd");
  EXPECT_EQ(Text("cd" + a), "cdab");
  EXPECT_EQ(Text(a + VString()), "ab");
  EXPECT_EQ(Text(VString() + a), "ab");
}

TEST(VStringTest, AppendForms) {
  VString s;
  s += "";
  s += static_cast<const char*>(nullptr);
  s += '\0';
  s += VString();
  EXPECT_TRUE(s.IsEmpty());
  s += 'a';
  s += "bc";
  s += VString("de");
  EXPECT_EQ(Text(s), "abcde");
  // Source and destination are the same object, so the number of characters to copy must be fixed
  // before the length changes.
  s += s;
  EXPECT_EQ(Text(s), "abcdeabcde");
  // Offset 5 of "abcdeabcde" is "abcde". Fifteen characters still fit in capacity 63, so the
  // source lies in the very buffer being extended.
  s += static_cast<const char*>(s) + 5;  // a tail of its own text
  EXPECT_EQ(Text(s), "abcdeabcdeabcde");
  VString big('b', 60);
  // 60 + 60 = 120 characters exceed capacity 63, so the text moves to class 127. The old buffer is
  // also the source and must live until the copy is done.
  big += static_cast<const char*>(big);  // crosses a class border
  EXPECT_EQ(Text(big), std::string(120, 'b'));
  VString assign("xyz");
  // The text moves down over itself by one character, so source and destination may overlap.
  assign = static_cast<const char*>(assign) + 1;  // a tail of its own text
  EXPECT_EQ(Text(assign), "yz");
}

TEST(VStringTest, TrimmingLeavesHighBytes) {
  // 0xA1 0xA1 is the full-width space in code page 936, yet default trimming leaves it alone, as
  // it does other bytes from 0x80 up.
  VString a("\xA1\xA1x");
  a.TrimLeft();
  EXPECT_EQ(Text(a), "\xA1\xA1x");
  VString b("  \t x");
  b.TrimLeft();
  EXPECT_EQ(Text(b), "x");
  VString c("x\x80 \r\n");
  c.TrimRight();
  EXPECT_EQ(Text(c), "x\x80");
  VString d("\xFFxx\xFF");
  d.TrimRight();
  d.TrimLeft();
  EXPECT_EQ(Text(d), "\xFFxx\xFF");

  VString e("xxabcxx");
  e.TrimLeft('x');
  EXPECT_EQ(Text(e), "abcxx");
  e.TrimRight('x');
  EXPECT_EQ(Text(e), "abc");
  VString f("-+abc+-");
  // The argument is a set of characters, not a prefix: "+-" removes "-+" in either order. An empty
  // set removes nothing.
  f.TrimLeft("+-");
  f.TrimRight("+-");
  EXPECT_EQ(Text(f), "abc");
  f.TrimLeft("");
  f.TrimRight("");
  EXPECT_EQ(Text(f), "abc");
  VString g("   ");
  // Trimming everything away returns the string to the common empty buffer, which IsEmpty
  // confirms.
  g.TrimLeft();
  EXPECT_TRUE(g.IsEmpty());
  VString h;
  h.TrimRight();
  EXPECT_TRUE(h.IsEmpty());
}

TEST(VStringTest, FindRules) {
  VString five("abcde");
  VString four("abcd");
  VString empty;
  // The start index must lie inside the text: 5 is already past the end of "abcde", and a negative
  // start finds nothing.
  EXPECT_EQ(five.Find('a', 5), -1);
  EXPECT_EQ(five.Find('e', 4), 4);
  EXPECT_EQ(five.Find('a', -1), -1);
  EXPECT_EQ(five.Find('c'), 2);
  EXPECT_EQ(empty.Find('\0'), -1);
  // An empty pattern matches at the start index itself, but on an empty string there is no valid
  // start, so that search gives -1.
  EXPECT_EQ(four.Find("", 2), 2);
  EXPECT_EQ(four.Find("cd"), 2);
  EXPECT_EQ(four.Find("cd", 3), -1);
  EXPECT_EQ(four.Find("a", 4), -1);
  EXPECT_EQ(four.Find("a", -1), -1);
  EXPECT_EQ(empty.Find(""), -1);
  EXPECT_EQ(VString("abab").ReverseFind('a'), 2);
  // Searching backwards for NUL finds the terminator, so the result equals the length, 4. An empty
  // string answers -1 even for this.
  EXPECT_EQ(four.ReverseFind('\0'), 4);
  EXPECT_EQ(four.ReverseFind('z'), -1);
  EXPECT_EQ(empty.ReverseFind('\0'), -1);
  EXPECT_EQ(four.FindOneOf("xd"), 0);
  EXPECT_EQ(four.FindOneOf("xyz"), -1);
  EXPECT_EQ(empty.FindOneOf("a"), -1);
}

TEST(VStringTest, Comparisons) {
  VString a("a");
  // Compare returns exactly -1, 0 or 1, not just a value with the right sign.
  EXPECT_EQ(a.Compare("b"), -1);
  EXPECT_EQ(a.Compare(static_cast<const char*>(a)), 0);
  EXPECT_EQ(VString("b").Compare("a"), 1);
  EXPECT_EQ(VString("\x80").Compare("a"), 1);  // unsigned bytes
  EXPECT_EQ(VString("abc").Compare("abcd"), -1);
  EXPECT_EQ(VString("Hello").CompareNoCase("hELLO"), 0);
  EXPECT_LT(VString("abc").CompareNoCase("ABD"), 0);
  EXPECT_EQ(a.CompareNoCase(static_cast<const char*>(a)), 0);

  EXPECT_TRUE(VString("abc") == "abc");
  EXPECT_FALSE(VString("abc") == "abcd");
  EXPECT_FALSE(VString("abc") == "ab");
  EXPECT_TRUE(VString() == "");
  VString x("same");
  VString y(x);
  EXPECT_TRUE(x == y);
  EXPECT_TRUE(VString("same") == x);
  EXPECT_FALSE(VString("samE") == x);
  EXPECT_FALSE(VString("sam") == x);
  // A counted text with a NUL never reads past the shorter argument.
  VString n("ab\0cd", 5);
  // The lengths are 5 and 2, so the strings differ even though their bytes agree up to the first
  // NUL.
  EXPECT_FALSE(n == "ab");
}

TEST(VStringTest, CaseConversionSkipsDoubleByteCharacters) {
  // The bytes below form a double-byte character only in code page 936, so under another one the
  // expectations would mean nothing.
  ASSERT_EQ(GetCodePage(), 936);
  // 0x81 0x61 is one double-byte character whose trail byte is an ASCII letter.
  VString s("a\x81\x61z");
  VString copy(s);
  // Changing case byte by byte would turn the trail byte 0x61 into 0x41 and so produce a different
  // character. The conversion has to step over lead and trail byte together.
  s.MakeUpper();
  EXPECT_EQ(Text(s), "A\x81\x61Z");
  EXPECT_EQ(Text(copy), "a\x81\x61z");
  s.MakeLower();
  EXPECT_EQ(Text(s), "a\x81\x61z");
  VString e;
  EXPECT_STREQ(e.MakeUpper(), "");
  EXPECT_TRUE(e.IsEmpty());
}

TEST(VStringTest, FormatEstimateExamples) {
  // The estimate is the sum of its parts: 3 for "abc", 1 for the equals sign and a flat 32 for the
  // integer make 36.
  EXPECT_EQ(Estimate("%s=%d", "abc", 7), 36);
  EXPECT_EQ(Estimate("%E", 1.0), 128);
  EXPECT_EQ(Estimate(""), 0);
  EXPECT_EQ(Estimate(nullptr), 0);
  EXPECT_EQ(Estimate("%%"), 1);
  EXPECT_EQ(Estimate("ab%"), 2);
  // A null text pointer is counted as 6 characters, the length of "(null)".
  EXPECT_EQ(Estimate("%s", static_cast<const char*>(nullptr)), 6);
  // A text directive counts at least 1, even for an empty argument.
  EXPECT_EQ(Estimate("%s", ""), 1);
  // Width is a minimum and precision a maximum: "ab" in width 10 counts 10, and "abcdef" cut to
  // precision 2 counts 2.
  EXPECT_EQ(Estimate("%10s", "ab"), 10);
  EXPECT_EQ(Estimate("%.2s", "abcdef"), 2);
  EXPECT_EQ(Estimate("%c", 'x'), 2);
  EXPECT_EQ(Estimate("%#x", 1), 34);
  // Width and precision are added for integers, 20 + 20 = 40, and the sum replaces the flat 32
  // because it is larger.
  EXPECT_EQ(Estimate("%20.20d", 1), 40);
  EXPECT_EQ(Estimate("%*d", 40, 1), 40);
  EXPECT_EQ(Estimate("%I64d", 1LL), 32);
  EXPECT_EQ(Estimate("%n", nullptr), 0);
  EXPECT_EQ(Estimate("%S", u"\u4e2d\u6587"), 2);
  // The buffer is chosen from the estimate: 128 + 1 characters need class 255.
  VString e;
  e.Format("%E", 1.0);
  EXPECT_EQ(Text(e), "1.000000E+00");
  EXPECT_EQ(Capacity(e), 255);
  // "%f" is measured with six more decimals than asked for.
  EXPECT_EQ(Estimate("%f", 1.5), static_cast<int>(std::strlen("1.500000")));
  // Two decimals asked for plus six make eight, so 1.5 is measured as ten characters. With no
  // precision given, six decimals are counted, as in the line above.
  EXPECT_EQ(Estimate("%.2f", 1.5), static_cast<int>(std::strlen("1.50000000")));
  EXPECT_EQ(Estimate("%f", 1e300), RealLength("%.6f", 1e300));
}

TEST(VStringTest, FormatEstimateCoversOutput) {
  VString s;
  s.Format("%s=%d", "abc", 7);
  EXPECT_EQ(Text(s), "abc=7");
  // The capacity follows the estimate of 36, not the five characters written, and 36 fits the
  // smallest class.
  EXPECT_EQ(Capacity(s), 63);

  // Formats inside the grammar: the estimate is at least the real length.
  struct Case {
    const char* format;
    int estimate;
    int real;
  };
  const long long big = 1234567890123456789LL;
  const Case cases[] = {
      {"%d", Estimate("%d", -2147483647 - 1), RealLength("%d", -2147483647 - 1)},
      {"%+08d", Estimate("%+08d", 5), RealLength("%+08d", 5)},
      {"%.30d", Estimate("%.30d", 5), RealLength("%.30d", 5)},
      {"%40.35x", Estimate("%40.35x", 5u), RealLength("%40.35x", 5u)},
      {"%#o", Estimate("%#o", 0777u), RealLength("%#o", 0777u)},
      {"%I64d", Estimate("%I64d", big), RealLength("%lld", big)},
      {"%I64u", Estimate("%I64u", ~0ULL), RealLength("%llu", ~0ULL)},
      {"%f max", Estimate("%f", 1.7976931348623157e308), RealLength("%f", 1.7976931348623157e308)},
      {"%.10f -max", Estimate("%.10f", -1.7976931348623157e308), RealLength("%.10f", -1.7976931348623157e308)},
      {"%400f", Estimate("%400f", 1.0), RealLength("%400f", 1.0)},
      {"%e", Estimate("%e", -1e-300), RealLength("%e", -1e-300)},
      {"%g", Estimate("%g", 1e100), RealLength("%g", 1e100)},
      {"%.100e", Estimate("%.100e", 1.0), RealLength("%.100e", 1.0)},
      {"%s", Estimate("[%s]", "abcdef"), RealLength("[%s]", "abcdef")},
      {"%5c", Estimate("%5c", 'x'), RealLength("%5c", 'x')},
      {"%p", Estimate("%p", &big), RealLength("%p", &big)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The estimate may be too large but must not be too small here, because the buffer is sized
    // from it.
    EXPECT_GE(c.estimate, c.real);
  }

  // Format's text matches the C library's for those formats.
  s.Format("%I64d|%.10f|%e|%5c|%-4d|%s", big, -2.5, 1e-300, 'x', 7, "end");
  char expected[256];
  std::snprintf(expected, sizeof(expected), "%lld|%.10f|%e|%5c|%-4d|%s", big, -2.5, 1e-300, 'x', 7, "end");
  EXPECT_EQ(Text(s), expected);
  s.Format("%f", 1.7976931348623157e308);
  // The largest double has 309 digits before the point, so "%f" gives 316 characters and 400
  // leaves room for the terminator. The resize then drops the unused tail.
  std::string max_text(400, '\0');
  max_text.resize(std::snprintf(&max_text[0], max_text.size(), "%f", 1.7976931348623157e308));
  EXPECT_EQ(Text(s), max_text);
  EXPECT_GE(Capacity(s), s.GetLength());
}

TEST(VStringTest, FormatOutsideTheGrammarNeverOverruns) {
  VString s;
  // A doubled size prefix: measured exactly, and the later text argument is
  // still read from the right place.
  s.Format("%lld %s", 123456789012345LL, "tail");
  EXPECT_EQ(Text(s), "123456789012345 tail");
  // The hh prefix narrows the argument to a signed char: 300 - 256 = 44.
  s.Format("%zu/%hhd", static_cast<size_t>(77), 300);
  EXPECT_EQ(Text(s), "77/44");
  // A negative '*' width pads to the left more than the estimate counts.
  s.Format("%*s|", -100, "a");
  EXPECT_EQ(s.GetLength(), 101);
  EXPECT_EQ(Text(s), "a" + std::string(99, ' ') + "|");
  // Wide text converted to 936 takes two bytes per character.
  s.Format("%S", u"\u4e2d\u6587\u4e2d\u6587");
  EXPECT_EQ(Text(s), "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4");
  // More precision than the table counts.
  s.Format("%.200e", 1.0);
  // One digit, the point, 200 decimals and the four characters of "e+00" make 206.
  EXPECT_EQ(s.GetLength(), 206);
  EXPECT_GE(Capacity(s), s.GetLength());
  // Unknown conversions print themselves.
  s.Format("%y%k");
  EXPECT_EQ(Text(s), "yk");
  // %n stores nothing.
  int count = -5;
  s.Format("ab%n", &count);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(Text(s), "ab");
}

TEST(VStringTest, FormatReusesOrReplacesBuffer) {
  VString s('x', 100);
  const char* before = s;
  s.Format("%d", 1);  // estimate 32: capacity 127 holds it in place
  EXPECT_EQ(static_cast<const char*>(s), before);
  EXPECT_EQ(Text(s), "1");
  // Now two strings share the buffer. Its capacity would do, but formatting in place would change
  // both, so s must take a new one.
  VString shared(s);
  s.Format("%d", 2);
  EXPECT_EQ(Text(shared), "1");
  EXPECT_EQ(Text(s), "2");
  // An argument that is the string's own text survives a new buffer.
  VString self("abc");
  self.Format("%s%s%s", static_cast<const char*>(self), "0123456789012345678901234567890123456789"
              "0123456789012345678901234567890123456789", static_cast<const char*>(self));
  // 3 + 80 + 3 = 86 characters do not fit the original capacity of 63. The old buffer is replaced
  // while two arguments still point into it.
  EXPECT_EQ(self.GetLength(), 86);
}

TEST(VStringTest, FormatIsCLocaleWhateverSetlocaleSays) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string the first one
  // returned.
  std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) == nullptr) {
    GTEST_SKIP() << "de_DE.UTF-8 not installed (scripts/setup.sh generates it)";
  }
  char c_text[64];
  std::snprintf(c_text, sizeof(c_text), "%f", 100.0);
  const bool comma_locale = std::strchr(c_text, ',') != nullptr;
  VString s;
  s.Format("%f|%d|%.2e|%g|%#.0f|%5.1f", 100.0, 1234567, 12345.678, 0.5, 100.0, -2.25);
  // Restored before the checks, so the rest of the run does not inherit the decimal comma.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(comma_locale) << "the locale was expected to use a decimal comma";
  // The last value is a tie: -2.25 is exact in binary and rounds to the even digit, -2.2, padded
  // to width 5.
  EXPECT_EQ(Text(s), "100.000000|1234567|1.23e+04|0.5|100.| -2.2");
}

TEST(VStringTest, ConstructionForms) {
  VString a("abc", 2);
  EXPECT_EQ(Text(a), "ab");
  VString b('z', 3);
  EXPECT_EQ(Text(b), "zzz");
  // A null pointer gives an empty string whatever the count says; the count must not lead to a
  // read.
  VString c(static_cast<const char*>(nullptr), 5);
  EXPECT_TRUE(c.IsEmpty());
  VString d("x");
  d = 'q';
  EXPECT_EQ(Text(d), "q");
  VString e;
  e = 'r';
  EXPECT_EQ(Text(e), "r");
  EXPECT_EQ(Capacity(e), 63);
}

}  // namespace

// Arguments that point into the string being formatted are read whole: the
// text is built in a fresh buffer and the old one goes only afterwards.
TEST(VStringTest, FormatReadsArgumentsThatPointIntoItsOwnText) {
  struct Case {
    const char* start;
    const char* format;
    int uses;  // how many times the string is passed
    const char* expected;
  };
  const Case cases[] = {
      {"hello", "%s %s", 2, "hello hello"},
      {"abc", "<%s>", 1, "<abc>"},
      {"abcdefghijklmnopqrstuvwxyz", "%s", 1, "abcdefghijklmnopqrstuvwxyz"},
      {"xy", "%s%s%s", 3, "xyxyxy"},
  };
  for (const Case& c : cases) {
    VString s(c.start);
    s.GetBuffer(256);  // room enough that formatting in place would be possible
    s.ReleaseBuffer();
    // Taken only after GetBuffer, which moves the text to a larger buffer; an earlier pointer
    // would refer to the old one.
    const char* own = s;
    // The number of variadic arguments is fixed at compile time, so each count needs its own call.
    if (c.uses == 1) s.Format(c.format, own);
    if (c.uses == 2) s.Format(c.format, own, own);
    if (c.uses == 3) s.Format(c.format, own, own, own);
    EXPECT_STREQ(s, c.expected) << c.format;
  }
  // A pointer into the middle of the text, too.
  VString t("0123456789");
  // One argument starts at the sixth character and the other at the first. Writing the opening
  // bracket in place would already spoil the text that both still have to supply.
  t.Format("[%s|%s]", static_cast<const char*>(t) + 5, static_cast<const char*>(t));
  EXPECT_STREQ(t, "[56789|0123456789]");
  // Behind a directive the estimate cannot follow (%a), the string argument
  // is not seen, and is taken to point inside.
  VString expected;
  // Builds the reference text with the same formatter but with literals, which cannot overlap the
  // target. That also avoids spelling out the "%a" text, which may differ between C libraries.
  expected.Format("%a|%s|%s", 0.5, "0123456789abcdef", "0123456789abcdef");
  VString u("0123456789abcdef");
  u.GetBuffer(256);
  u.ReleaseBuffer();
  u.Format("%a|%s|%s", 0.5, static_cast<const char*>(u), static_cast<const char*>(u));
  EXPECT_STREQ(u, expected);
}
