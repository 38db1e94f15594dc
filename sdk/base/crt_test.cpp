/*
 * Runs the vcrt string, formatting and number functions against fixed expected values, and checks
 * numeric directives against std::snprintf given the same arguments. Narrow text is read in the
 * current code page: the double-byte cases need 936, so the test that switches to 1252 sets 936
 * again for those after it. The locale test likewise restores the C locale it found.
 */
#include "sdk/base/crt.h"

#include <clocale>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/codepage.h"
#include "sdk/testing/environment.h"

namespace {

TEST(CrtTest, CaseInsensitiveComparison) {
  EXPECT_EQ(vcrt::_stricmp("Maps\\A.TXT", "maps\\a.txt"), 0);
  EXPECT_LT(vcrt::_stricmp("abc", "ABD"), 0);
  EXPECT_GT(vcrt::_stricmp("\xC0", "a"), 0);  // high bytes by value
  // 0xC0 and 0xE0 differ by 0x20, just as 'A' and 'a' do, yet must stay distinct because folding
  // covers ASCII letters only.
  EXPECT_NE(vcrt::_stricmp("\xC0", "\xE0"), 0);
  EXPECT_LT(vcrt::_stricmp("ab", "abc"), 0);
  // Letters fold to lower case, so '_' (0x5F) sorts before them.
  EXPECT_LT(vcrt::_stricmp("_", "A"), 0);
  EXPECT_EQ(vcrt::_strnicmp("ABCx", "abcy", 3), 0);
  EXPECT_NE(vcrt::_strnicmp("ABCx", "abcy", 4), 0);
  EXPECT_EQ(vcrt::_wcsicmp(u"Region", u"rEGION"), 0);
  EXPECT_LT(vcrt::_wcsicmp(u"a", u"\u4e2d"), 0);
  EXPECT_EQ(vcrt::_wcsnicmp(u"ABz", u"abq", 2), 0);
}

TEST(CrtTest, MultibyteCaseLeavesDoubleByteCharacters) {
  ASSERT_EQ(GetCodePage(), 936);
  // In 936, 0x81 leads a double-byte character whose trail byte here is 'z', so that 'z' must not
  // become 'Z'. The closing 0xD6 is a lead byte with only the terminator after it, which must
  // survive too.
  char s[] = "ab\x81zcd\xD6";
  vcrt::_mbsupr(s);
  EXPECT_STREQ(s, "AB\x81zCD\xD6");
  vcrt::_mbslwr(s);
  EXPECT_STREQ(s, "ab\x81zcd\xD6");
  // Lead bytes in 936 run from 0x81 to 0xFE; 0x80 and 0xFF lie just outside.
  EXPECT_TRUE(vcrt::_ismbblead(0x81));
  EXPECT_FALSE(vcrt::_ismbblead(0x80));
  EXPECT_FALSE(vcrt::_ismbblead(0xFF));
  // In 1252 the byte 0x81 leads nothing, so the same 'z' is now a letter of its own and folds.
  SetCodePage(1252);
  char t[] = "\x81z";
  vcrt::_mbsupr(t);
  EXPECT_STREQ(t, "\x81Z");
  SetCodePage(936);
  char16_t w[] = u"ab\u00e9Z";
  vcrt::_wcsupr(w);
  EXPECT_EQ(std::u16string(w), u"AB\u00e9Z");
  vcrt::_wcslwr(w);
  EXPECT_EQ(std::u16string(w), u"ab\u00e9z");
}

TEST(CrtTest, WideStringFunctions) {
  const char16_t* s = u"a\\b\\c";
  EXPECT_EQ(vcrt::wcslen(s), 5u);
  EXPECT_EQ(vcrt::wcslen(u""), 0u);
  EXPECT_EQ(vcrt::wcsrchr(s, u'\\'), s + 3);
  EXPECT_EQ(vcrt::wcschr(s, u'\\'), s + 1);
  // The terminator counts as part of the string, so searching for it gives its position, not null.
  EXPECT_EQ(vcrt::wcschr(s, u'\0'), s + 5);
  EXPECT_EQ(vcrt::wcschr(s, u'z'), nullptr);
  EXPECT_EQ(vcrt::wcsstr(s, u"b\\c"), s + 2);
  EXPECT_EQ(vcrt::wcsstr(s, u""), s);
  EXPECT_EQ(vcrt::wcsstr(s, u"cc"), nullptr);
  const char16_t* aab = u"aab";
  // The match begun at index 0 fails on the second 'a'; the search has to resume at index 1, not
  // after the failed part.
  EXPECT_EQ(vcrt::wcsstr(aab, u"ab"), aab + 1);
  // 0x8000 would be negative as a signed 16-bit value and sort first; units compare unsigned.
  EXPECT_LT(vcrt::wcscmp(u"a", u"\u8000"), 0);
  EXPECT_EQ(vcrt::wcscmp(u"ab", u"ab"), 0);
  EXPECT_EQ(vcrt::wcsncmp(u"abx", u"aby", 2), 0);
  char16_t buf[8];
  vcrt::wcscpy(buf, u"xy");
  vcrt::wcscat(buf, u"z");
  EXPECT_EQ(std::u16string(buf), u"xyz");
  char16_t pad[6];
  // Makes each unit 0x7F7F, so the checks can tell written zeros (up to index 4) from the
  // untouched unit at index 5.
  std::memset(pad, 0x7F, sizeof(pad));
  vcrt::wcsncpy(pad, u"ab", 5);
  EXPECT_EQ(pad[1], u'b');
  EXPECT_EQ(pad[4], 0);
  EXPECT_EQ(pad[5], 0x7F7F);
}

TEST(CrtTest, WideFormatting) {
  char16_t buf[64];
  // In a wide format %S takes narrow text, and the 936 bytes D6 D0 become one unit: 1+1+1+1+2+1+3
  // = 10. 2.25 is an exact tie and rounds to the even digit, 2.2.
  EXPECT_EQ(vcrt::_swprintf(buf, u"%s/%S/%d/%.1f", u"\u533a", "\xD6\xD0", -3, 2.25), 10);
  EXPECT_EQ(std::u16string(buf), u"\u533a/\u4e2d/-3/2.2");
  // Bounded: at most capacity units with the terminator, the needed length back.
  char16_t small[4];
  EXPECT_EQ(vcrt::snwprintf(small, 4, u"%d", 123456), 6);
  EXPECT_EQ(std::u16string(small), u"123");
  EXPECT_EQ(vcrt::snwprintf(nullptr, 0, u"%s", u"abcd"), 4);
  char narrow[8];
  // In a narrow format %S takes wide text; each of the two characters becomes two bytes, hence 4.
  EXPECT_EQ(vcrt::snprintf(narrow, sizeof(narrow), "%S", u"\u4e2d\u6587"), 4);
  EXPECT_STREQ(narrow, "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(vcrt::snprintf(narrow, sizeof(narrow), "%hs|%ls", "a", u"b"), 3);
  EXPECT_STREQ(narrow, "a|b");
}

TEST(CrtTest, NumberScanning) {
  // Covers leading blanks, signs, trailing text and no digits at all; values beyond int clamp to
  // its limits.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"-7", -7}, {"  +42", 42}, {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vcrt::atoi(c.text), c.value);
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(vcrt::_wtoi(wide.c_str()), c.value);
  }
  EXPECT_EQ(vcrt::atoi(nullptr), 0);
}

TEST(CrtTest, FloatScanningIsCLocale) {
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // With a decimal comma in force, a scan that followed the locale would stop at the '.' and read
  // -1 from "-1.5e2".
  const bool german = std::setlocale(LC_ALL, tgtest::DecimalCommaLocale()) != nullptr;
  char16_t* end = nullptr;
  const char16_t* text = u"-1.5e2xyz";
  const double v = vcrt::wcstod(text, &end);
  const double f = vcrt::atof("3.25");
  char* nend = nullptr;
  const char* none = "abc";
  vcrt::strtod(none, &nend);
  // Restored before the skip and the checks, so leaving the test early cannot leak the locale into
  // later tests.
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_SKIP() << "no de_DE.UTF-8";
  EXPECT_EQ(v, -150.0);
  EXPECT_EQ(end, text + 6);
  EXPECT_EQ(f, 3.25);
  // With nothing to convert, the end pointer comes back equal to the start.
  EXPECT_EQ(nend, none);
  EXPECT_EQ(vcrt::_wtof(u"0.5"), 0.5);
}

}  // namespace

namespace {

// Every combination of flags, width and precision gives the C library's text.
TEST(CrtTest, NumbersMatchTheCLibrary) {
  const char* flag_sets[] = {"", "-", "+", " ", "0", "#", "-+", "+0", " 0", "#0", "-#", "+ 0#"};
  const char* widths[] = {"", "1", "8", "25"};
  const char* precisions[] = {"", ".0", ".3", ".17"};
  const long long ints[] = {0, 1, -1, 42, -42, 2147483647, -2147483647LL - 1, 07777, 0xBEEF};
  // Includes negative zero, which keeps its sign, 9.9999999, which gains a digit when rounded to
  // 10.000, and both infinities.
  const double doubles[] = {0.0, -0.0, 1.0, -1.5, 0.1, 123456.789, 1e-5, 9.9999999, 1e21,
                            -2.5e-300, 1.7976931348623157e308, 1.0 / 0.0, -1.0 / 0.0};
  int checked = 0;
  for (const char* flags : flag_sets) {
    for (const char* width : widths) {
      for (const char* precision : precisions) {
        for (char conversion : std::string("dioxXu")) {
          // The C standard leaves '#' undefined with d, i and u, so there is no reference output
          // to compare.
          const bool alt = std::strchr(flags, '#') != nullptr;
          if (alt && (conversion == 'd' || conversion == 'i' || conversion == 'u')) continue;
          const std::string format = std::string("%") + flags + width + precision + conversion;
          for (long long v : ints) {
#ifdef _WIN32
            // The reference is wrong here: mingw-w64's printf gives unsigned
            // conversions the sign flags (' ', '+') that apply to signed ones
            // only, and prints nothing for "%#.0o" of 0 (the standard gives "0").
            if (conversion == 'u' && std::strpbrk(flags, " +") != nullptr) continue;
            if (conversion == 'o' && alt && v == 0) continue;
#endif
            char ours[128];
            char theirs[128];
            const int a = vcrt::snprintf(ours, sizeof(ours), format.c_str(), static_cast<int>(v));
            const int b = std::snprintf(theirs, sizeof(theirs), format.c_str(), static_cast<int>(v));
            ASSERT_EQ(a, b) << format << " " << v;
            ASSERT_STREQ(ours, theirs) << format << " " << v;
            const std::string wide_format = std::string("%") + flags + width + precision + "I64" + conversion;
            const std::string c_format = std::string("%") + flags + width + precision + "ll" + conversion;
            // The factor takes the larger values past 32 bits (2147483647 becomes about 2.1e15),
            // so dropping the upper half would show.
            vcrt::snprintf(ours, sizeof(ours), wide_format.c_str(), v * 1000003LL);
            std::snprintf(theirs, sizeof(theirs), c_format.c_str(), v * 1000003LL);
            ASSERT_STREQ(ours, theirs) << wide_format << " " << v;
            ++checked;
          }
        }
        for (char conversion : std::string("eEfgG")) {
          const std::string format = std::string("%") + flags + width + precision + conversion;
          for (double v : doubles) {
            // The longest text is the largest double with "%.17f": 309 digits, a point, 17
            // decimals and perhaps a sign, 328 characters.
            char ours[400];
            char theirs[400];
            const int a = vcrt::snprintf(ours, sizeof(ours), format.c_str(), v);
            const int b = std::snprintf(theirs, sizeof(theirs), format.c_str(), v);
            ASSERT_EQ(a, b) << format << " " << v;
            ASSERT_STREQ(ours, theirs) << format << " " << v;
            ++checked;
          }
        }
      }
    }
  }
  // Guards against the skips or loops leaving little compared; without the Windows skips the count
  // is 8640 + 12480 = 21120.
  EXPECT_GT(checked, 5000);
  // Widths and precisions from the argument list, negative ones included.
  char ours[64];
  char theirs[64];
  // A negative width means left-align and a negative precision counts as absent, giving "[5
  // |3.14     |7]".
  vcrt::snprintf(ours, sizeof(ours), "[%*d|%-*.*f|%.*d]", -6, 5, 9, 2, 3.14159, -1, 7);
  std::snprintf(theirs, sizeof(theirs), "[%*d|%-*.*f|%.*d]", -6, 5, 9, 2, 3.14159, -1, 7);
  EXPECT_STREQ(ours, theirs);
  // The forms handed to the C library directive by directive.
  int x = 0;
#ifdef _WIN32
  // A null "%p" has no fixed form; mingw-w64's printf entry points disagree on it.
  vcrt::snprintf(ours, sizeof(ours), "%#.0f|%#g|%a|%p", 100.0, 2.0, 1.0, &x);
  std::snprintf(theirs, sizeof(theirs), "%#.0f|%#g|%a|%p", 100.0, 2.0, 1.0, &x);
#else
  vcrt::snprintf(ours, sizeof(ours), "%#.0f|%#g|%a|%p|%10p", 100.0, 2.0, 1.0, &x, nullptr);
  std::snprintf(theirs, sizeof(theirs), "%#.0f|%#g|%a|%p|%10p", 100.0, 2.0, 1.0, &x, nullptr);
#endif
  EXPECT_STREQ(ours, theirs);
}

}  // namespace
