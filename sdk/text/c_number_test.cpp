/*
 * Checks number formatting and scanning while the process locale, where the machine offers one,
 * uses a decimal comma. The fixture changes the global locale before each test and puts it back
 * afterwards, so a result with a point shows that the code under test did not follow the process
 * locale.
 */
#include "sdk/text/c_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// A locale with a decimal comma, when the machine has one.
class CNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because a later setlocale call may overwrite the text returned here.
    saved_ = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "German_Germany.1252"}) {
      // A failed setlocale changes nothing, so with none of these names installed the tests run in
      // the locale already set.
      if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
  std::string saved_;
};

TEST_F(CNumberTest, FormatsWithAPoint) {
  char buffer[64];
  EXPECT_EQ(vtext::Format(buffer, sizeof(buffer), "%f|%.2f|%g|%zu", 100.0, 1.5, 2.5e-7,
                          static_cast<size_t>(7)),
            static_cast<int>(std::strlen("100.000000|1.50|2.5e-07|7")));
  EXPECT_STREQ(buffer, "100.000000|1.50|2.5e-07|7");
  // The full length comes back when it is cut.
  EXPECT_EQ(vtext::Format(buffer, 4, "%f", 1.0), 8);
  EXPECT_STREQ(buffer, "1.0");
}

TEST_F(CNumberTest, ScansWithAPoint) {
  const struct {
    const char* in;
    double value;
    // Bytes consumed, blanks included: "  -2.25e2x" uses 2 + 7 = 9. "3,5" must stop after 1, where
    // a comma locale would read 3.5.
    size_t used;
  } cases[] = {{"1.5", 1.5, 3}, {"  -2.25e2x", -225.0, 9}, {"3,5", 3.0, 1}, {"x", 0.0, 0}};
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(vtext::ScanDouble(c.in, &end), c.value) << c.in;
    EXPECT_EQ(static_cast<size_t>(end - c.in), c.used) << c.in;
    EXPECT_FLOAT_EQ(vtext::ScanFloat(c.in, nullptr), static_cast<float>(c.value)) << c.in;
  }
}

TEST_F(CNumberTest, ScansIntegersAsAtoiDoes) {
  const struct {
    const char* in;
    int value;
  } cases[] = {
      {"12abc", 12}, {"\t\n\v\f\r +42", 42}, {"-7", -7}, {"+-1", 0}, {"abc", 0}, {"", 0},
      {"0x10", 0}, {"1 2", 1}, {"-0", 0}, {"000000000000000000000123", 123},
      // Exact up to the ends of int, saturated past them however long the digits run.
      {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1}, {"4294967296", 2147483647},
      {"-4294967297", -2147483647 - 1}, {"99999999999999999999999", 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vtext::ScanDecimalInt(c.in), c.value);
    // Widens byte by byte, which is enough because the table holds only ASCII.
    const std::u16string wide(c.in, c.in + std::strlen(c.in));
    EXPECT_EQ(vtext::ScanDecimalInt(wide.c_str()), c.value);
  }
  EXPECT_EQ(vtext::ScanDecimalInt(static_cast<const char*>(nullptr)), 0);
  // A full-width digit is no digit.
  EXPECT_EQ(vtext::ScanDecimalInt(u"\uFF11"), 0);
}

TEST_F(CNumberTest, ScopeRestoresTheThreadsLocale) {
  const std::string before = std::localeconv()->decimal_point;
  {
    vtext::ScopedCLocale outer;
    {
      vtext::ScopedCLocale inner;
      EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    }
    // Leaving the inner scope must return to the outer one's C locale, not to the process locale.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
  EXPECT_EQ(std::localeconv()->decimal_point, before);
}

}  // namespace
