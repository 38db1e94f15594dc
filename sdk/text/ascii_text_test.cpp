/*
 * Checks the bounded copies and the ASCII folding against tables and a sweep over the byte values,
 * including truncation, null input and zero capacity.
 */
#include "sdk/text/ascii_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AsciiTextTest, BoundedCopies) {
  const struct {
    const char* in;
    size_t capacity;
    const char* copied;
    const char* lowered;
  } cases[] = {
      {"Maps\\A.TXT", 64, "Maps\\A.TXT", "maps\\a.txt"},
      {"Maps\\A.TXT", 5, "Maps", "maps"},
      {"AB", 1, "", ""},
      {nullptr, 8, "", ""},
      {"\xC7\xF8Z", 8, "\xC7\xF8Z", "\xC7\xF8z"},  // bytes of a double-byte character stay
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(vtext::CopyBounded(out, c.capacity, c.in), std::strlen(c.copied));
    EXPECT_STREQ(out, c.copied);
    EXPECT_EQ(vtext::CopyBoundedLower(out, c.capacity, c.in), std::strlen(c.lowered));
    EXPECT_STREQ(out, c.lowered);
  }
  // With capacity 0 there is no room even for a terminator, so the single byte must survive.
  char untouched = 'x';
  EXPECT_EQ(vtext::CopyBounded(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(AsciiTextTest, FoldsOnlyAsciiLetters) {
  std::string all;
  // Starts at 1 because a NUL would end the in-place fold early; byte c therefore sits at index c
  // - 1. The int c also keeps the range tests below independent of whether char is signed.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string lowered = all;
  vtext::LowerAscii(lowered.data());
  for (int c = 1; c < 256; ++c) {
    const char want = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    EXPECT_EQ(lowered[c - 1], want) << c;
    EXPECT_EQ(vtext::LowerAscii(static_cast<char>(c)), want) << c;
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    EXPECT_EQ(vtext::UpperAscii(static_cast<char>(c)), up) << c;
  }
}

}  // namespace
