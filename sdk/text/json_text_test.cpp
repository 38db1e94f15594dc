#include "sdk/text/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte class in both forms: the dump's (short forms, DEL escaped) and
// the one with every control as \u00XX and DEL as itself.
TEST(JsonTextTest, EscapesInEachForm) {
  const vtext::JsonEscapes kLong{false, false};
  struct Case {
    std::string text;
    const char* dump;
    const char* long_form;
  } cases[] = {
      {"plain / text", "\"plain / text\"", "\"plain / text\""},
      {"q\"b\\", "\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\\u0008\\u000c\\u000a\\u000d\\u0009\""},
      {std::string("\0\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\"", "\"\\u0000\\u0001\\u001f\""},
      {"\x7F", "\"\\u007f\"", "\"\x7F\""},
      {"\xC3\xA9\xE5\x8C\xBA\xFF", "\"\xC3\xA9\xE5\x8C\xBA\xFF\"", "\"\xC3\xA9\xE5\x8C\xBA\xFF\""},
      {"", "\"\"", "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vtext::JsonString(c.text), c.dump) << c.dump;
    EXPECT_EQ(vtext::JsonString(c.text, kLong), c.long_form) << c.long_form;
  }
}

// Every byte, in both forms, reads back from its literal as JSON reads it.
TEST(JsonTextTest, EveryByteReadsBack) {
  auto read_back = [](const std::string& literal) {
    std::string out;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
      if (literal[i] != '\\') {
        out += literal[i];
        continue;
      }
      const char e = literal[++i];
      const char* const kLetters = "\"\\/bfnrt";
      const char* const kBytes = "\"\\/\b\f\n\r\t";
      if (e == 'u') {
        out += static_cast<char>(std::stoi(literal.substr(i + 1, 4), nullptr, 16));
        i += 4;
      } else {
        out += kBytes[std::string(kLetters).find(e)];
      }
    }
    return out;
  };
  for (const vtext::JsonEscapes escapes : {vtext::JsonEscapes{}, vtext::JsonEscapes{false, false}}) {
    for (int c = 0; c < 256; ++c) {
      const std::string text(1, static_cast<char>(c));
      const std::string literal = vtext::JsonString(text, escapes);
      EXPECT_EQ(read_back(literal), text) << c;
      EXPECT_EQ(literal.size() == 3, vtext::IsJsonPlain(static_cast<unsigned char>(c), escapes)) << c;
    }
  }
}

}  // namespace
