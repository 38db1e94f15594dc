// Float text: the short fixed forms written directly must be the very text
// std::to_chars gives (the outputs are pinned byte for byte).
#include "sdk/text/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Float(float f) {
  std::string out;
  vtext::AppendFloat(out, f);
  return out;
}

std::string ToChars(float f) {
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), f);
  return std::string(buf, r.ptr);
}

TEST(AppendFloatTest, Table) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.5f, "1.5"},          {-3656.358f, "-3656.358"},   {0.1f, "0.1"},
      {0.3f, "0.3"},          {20.25f, "20.25"},           {-40.5f, "-40.5"},
      {0.21f, "0.21"},        {1e-3f, "0.001"},            {0.0015f, "0.0015"},
      {1e-4f, "1e-04"},       {99999.5f, "99999.5"},       {10000.0f, "10000"},
      {100000.0f, "1e+05"},   {123456.0f, "123456"},       {1234567.0f, "1234567"},
      {16777216.0f, "16777216"}, {16777217.0f, "16777216"}, {0.0f, "0"},
      {-0.0f, "-0"},          {3.4028235e38f, "3.4028235e+38"}, {1e-45f, "1e-45"},
      {4014.275f, "4014.275"}, {8388607.5f, "8388607.5"},  {0.1234567f, "0.1234567"},
      {std::numeric_limits<float>::infinity(), "1e999"},
      {-std::numeric_limits<float>::infinity(), "-1e999"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float(c.value), c.text) << c.text;
}

TEST(AppendFloatTest, SameTextAsToCharsForRandomFloats) {
  std::mt19937 random(20261220);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_int_distribution<int> digits(1, 9);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 300000; ++i) {
    float f;
    if (i % 2 == 0) {
      // Any finite float.
      uint32_t b = bits(random);
      if ((b & 0x7F800000u) == 0x7F800000u) b &= 0xBFFFFFFFu;
      std::memcpy(&f, &b, sizeof(f));
    } else {
      // A short decimal as a region file holds it, read as the loader would.
      std::string text = i % 3 == 0 ? "-" : "";
      const int n = digits(random);
      const int point = std::uniform_int_distribution<int>(0, n)(random);
      for (int d = 0; d < n; ++d) {
        if (d == point && d > 0) text += '.';
        text += static_cast<char>('0' + digit(random));
      }
      f = std::strtof(text.c_str(), nullptr);
    }
    ASSERT_EQ(Float(f), ToChars(f)) << i;
  }
}

// Every float of whole binades (a stride through them) where the fast form
// handles most values: below 1 with zeros after the point, the middle, and
// up to the last value it takes.
TEST(AppendFloatTest, SameTextAsToCharsThroughWholeBinades) {
  const float starts[] = {0x1p-10f, 0x1p-3f, 1024.0f, 65536.0f};
  for (float start : starts) {
    uint32_t first;
    std::memcpy(&first, &start, sizeof(first));
    for (uint32_t b = first; b < first + 0x800000u; b += 7) {
      for (uint32_t sign : {0u, 0x80000000u}) {
        const uint32_t bits = b | sign;
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        ASSERT_EQ(Float(f), ToChars(f)) << bits;
      }
    }
  }
}

}  // namespace
