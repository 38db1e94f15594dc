// The token rules shared by both script readers, run through each of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/script/script_file.h"
#include "sdk/script/script_test_util.h"
#include "sdk/script/script_tokenizer.h"
#include "sdk/script/wscript_file.h"

namespace {

using script_test::MemFile;

// Plays one table of texts and expected reads through both script readers, then checks the length
// limit, skipping, rewinding, seeking and the rule queries in the same way. The checks are
// templates over the reader, and Glue hides what differs: it opens a reader from ASCII text held
// in memory and hands its token back as ASCII. The steps of a row share one reader, so each starts
// from the position, line and token the step before it left. A step's kind chooses ReadToken or
// PeekToken and the crossLine argument.
enum Kind { kSame, kCross, kPeekSame, kPeekCross };

struct Step {
  Kind kind;
  bool ok;
  // A read that finds no token keeps the previous one, so a failing step repeats the last token,
  // or "" if none was read yet: the fourth step of "a, b;c" still expects "c".
  std::string token;  // `token` after the call
  // Counted in units, with one figure for both readers, so the wide reader must count neither
  // bytes nor its byte-order mark. In "1 2\n3" the failed same-line read stays at 3, on the line
  // feed, and the cross-line read ends at 5. After a peek it is the position from before the call.
  int pos;            // read position after the call, -1 = not checked
};

struct Row {
  const char* name;
  // Bytes must stay below 0x80: Narrow turns larger units into '?', while the narrow reader
  // returns them as they are, so one expected token could not serve both.
  std::string text;  // ASCII; widened one unit per byte for the wide reader
  std::vector<Step> steps;
  int line;          // `line` after the last step
};

const std::vector<Row>& Rows() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and both readers walk the same rows.
  static const std::vector<Row> rows = {
      {"comma_semicolon", "a, b;c",
       {{kSame, true, "a", 1}, {kSame, true, "b", 4}, {kSame, true, "c", 6}, {kSame, false, "c", 6}}, 0},
      {"same_line_fails_on_lf", "1 2\n3",
       {{kSame, true, "1", 1}, {kSame, true, "2", 3}, {kSame, false, "2", 3},
        {kSame, false, "2", 3}, {kCross, true, "3", 5}}, 1},
      {"line_comment", "x // note\ny",
       {{kSame, true, "x", 1}, {kSame, false, "x", 9}, {kCross, true, "y", 11}}, 1},
      {"block_comment_crossing_line_same", "p /* two\nlines */ q",
       {{kSame, true, "p", 1}, {kSame, false, "p", 17}, {kSame, true, "q", 19}}, 1},
      {"block_comment_crossing_line_cross", "p /* two\nlines */ q",
       {{kCross, true, "p", 1}, {kCross, true, "q", 19}}, 1},
      {"quoted", "\"a b\"", {{kSame, true, "a b", 5}, {kCross, false, "a b", 5}}, 0},
      {"parenthesised", "(x, y)", {{kSame, true, "x, y", 6}}, 0},
      {"no_nesting", "((a))", {{kSame, true, "(a", 4}, {kSame, true, ")", 5}}, 0},
      {"openers_inside_plain", "a//b x/*y*/", {{kSame, true, "a//b", 4}, {kSame, true, "x/*y*/", 11}}, 0},
      {"unclosed_quote", "\"abc", {{kSame, true, "abc", 4}, {kCross, false, "abc", 4}}, 0},
      {"empty_text", "", {{kCross, false, "", 0}, {kSame, false, "", 0}}, 0},
      {"lone_slash_at_end", "/", {{kSame, true, "/", 1}}, 0},
      {"slash_after_token", "a /", {{kSame, true, "a", 1}, {kSame, true, "/", 3}}, 0},
      {"slash_word", "/x", {{kSame, true, "/x", 2}}, 0},
      {"unterminated_block", "/*never closed\n", {{kCross, false, "", 15}}, 1},
      {"unterminated_block_same", "k /*x\n", {{kSame, true, "k", 1}, {kSame, false, "k", 6}}, 1},
      {"star_at_end_not_closed", "/* *", {{kCross, false, "", 4}}, 0},
      {"block_then_token", "/*a*/b", {{kSame, true, "b", 6}}, 0},
      {"block_same_line", "/* a */ b", {{kSame, true, "b", 9}}, 0},
      {"block_opener_not_closer", "/*/ x */y", {{kSame, true, "y", 9}}, 0},
      {"empty_block", "/**/z", {{kSame, true, "z", 5}}, 0},
      {"empty_quotes", "\"\" x", {{kSame, true, "", 2}, {kSame, true, "x", 4}}, 0},
      {"empty_parens", "() x", {{kSame, true, "", 2}, {kSame, true, "x", 4}}, 0},
      {"quoted_line_feed_uncounted", "\"a\nb\" c", {{kSame, true, "a\nb", 5}, {kSame, true, "c", 7}}, 0},
      {"other_quote_inside", "\"a(b)\" (a\"b)", {{kSame, true, "a(b)", 6}, {kSame, true, "a\"b", 12}}, 0},
      {"quote_inside_plain", "a\"b", {{kSame, true, "a\"b", 3}}, 0},
      {"crlf", "a\r\nb", {{kSame, true, "a", 1}, {kSame, false, "a", 2}, {kCross, true, "b", 4}}, 1},
      {"comment_only", "//only", {{kCross, false, "", 6}}, 0},
      {"comment_lines", "//c\n//d\nx", {{kCross, true, "x", 9}}, 2},
      {"comment_same_rests_on_lf", "//c\n",
       {{kSame, false, "", 3}, {kSame, false, "", 3}, {kCross, false, "", 4}}, 1},
      {"comment_at_text_end", "a //c", {{kSame, true, "a", 1}, {kSame, false, "a", 5}}, 0},
      {"separator_runs", "a,,;;\t b", {{kSame, true, "a", 1}, {kSame, true, "b", 8}}, 0},
      {"control_chars", "\x01" "a\x7f\x1f" "b",
       {{kSame, true, "a\x7f", 3}, {kSame, true, "b", 5}}, 0},
      {"blank_lines", "x\n\n\ny", {{kCross, true, "x", 1}, {kCross, true, "y", 5}}, 3},
      {"closer_in_plain", "x*/ y)", {{kSame, true, "x*/", 3}, {kSame, true, "y)", 6}}, 0},
      {"trailing_lf", "a\n",
       {{kSame, true, "a", 1}, {kSame, false, "a", 1}, {kCross, false, "a", 2}}, 1},
      {"peek_twice", "a\nb",
       {{kPeekCross, true, "a", 0}, {kPeekCross, true, "a", 0}, {kSame, true, "a", 1},
        {kPeekSame, false, "a", 1}, {kPeekCross, true, "b", 1}, {kCross, true, "b", 3}}, 1},
  };
  return rows;
}

// Per-reader glue: open from ASCII text and read the token back as ASCII.
template <class Reader>
struct Glue;

// The text goes in behind a byte-order mark, so even the empty text is a file of two bytes here.
template <>
struct Glue<VWScriptFile> {
  // The MemFile is gone when this returns; later reads work only because the reader keeps its own
  // copy of the text.
  static bool Open(VWScriptFile& r, const std::string& text) {
    MemFile file(script_test::Utf16Bytes(script_test::Widen(text)));
    return r.Open(&file);
  }
  // Narrow stops at the terminator, so units that the block copy stored beyond the token's end are
  // not seen.
  static std::string Token(const VWScriptFile& r) { return script_test::Narrow(r.token); }
};

// An empty text is a file of no bytes here. Open still succeeds but takes no text, so such a row
// runs the reader in its closed state.
template <>
struct Glue<VScriptFile> {
  static bool Open(VScriptFile& r, const std::string& text) {
    MemFile file(text);
    return r.Open(&file);
  }
  static std::string Token(const VScriptFile& r) { return r.token; }
};

template <class Reader>
void RunRows() {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    Reader reader;
    // A failed ASSERT returns from the function, so the remaining rows are not run; the EXPECT
    // checks below let them go on.
    ASSERT_TRUE(Glue<Reader>::Open(reader, row.text));
    int index = 0;
    for (const Step& step : row.steps) {
      SCOPED_TRACE(index++);
      bool ok = false;
      switch (step.kind) {
        case kSame: ok = reader.ReadToken(false); break;
        case kCross: ok = reader.ReadToken(true); break;
        case kPeekSame: ok = reader.PeekToken(false); break;
        case kPeekCross: ok = reader.PeekToken(true); break;
      }
      EXPECT_EQ(step.ok, ok);
      // Compared after failed reads too, which is what proves that the previous token was kept.
      EXPECT_EQ(step.token, Glue<Reader>::Token(reader));
      if (step.pos >= 0) {
        EXPECT_EQ(step.pos, reader.GetPosition());
      }
    }
    EXPECT_EQ(row.line, reader.line);
  }
}

TEST(TokenRulesTest, WideReader) { RunRows<VWScriptFile>(); }
TEST(TokenRulesTest, NarrowReader) { RunRows<VScriptFile>(); }

template <class Reader>
void RunLengthLimit() {
  const std::string max(2047, 'a');
  {
    Reader r;
    // The token fills the array exactly and succeeds because the unit at the limit is a separator.
    // Where the wide reader copies in blocks of eight, 255 blocks take 2040 units and the
    // unit-by-unit loop the last 7.
    ASSERT_TRUE(Glue<Reader>::Open(r, max + " z"));
    EXPECT_TRUE(r.ReadToken(false));
    EXPECT_EQ(max, Glue<Reader>::Token(r));
    EXPECT_TRUE(r.ReadToken(false));
    EXPECT_EQ("z", Glue<Reader>::Token(r));
  }
  {
    // One more character fails after 2047, resting on the one that did not fit.
    Reader r;
    ASSERT_TRUE(Glue<Reader>::Open(r, "k " + max + "bc"));
    EXPECT_TRUE(r.ReadToken(false));
    EXPECT_FALSE(r.ReadToken(false));
    // Unlike a read that finds no token, an over-long one replaces the previous token: "k" is gone
    // and the first 2047 units are there.
    EXPECT_EQ(max, Glue<Reader>::Token(r));
    EXPECT_EQ(2 + 2047, r.GetPosition());
    // The next read starts on the unit that did not fit, so the rest of the long word comes back
    // as a token of its own.
    EXPECT_TRUE(r.ReadToken(false));
    EXPECT_EQ("bc", Glue<Reader>::Token(r));
  }
  {
    // Quoted tokens have the same limit; the opener is not counted.
    Reader r;
    ASSERT_TRUE(Glue<Reader>::Open(r, "\"" + max + "x y\""));
    EXPECT_FALSE(r.ReadToken(true));
    EXPECT_EQ(max, Glue<Reader>::Token(r));
    // The limit is measured from behind the opener: it lies at 1 + 2047 = 2048, on the 'x', which
    // is not the closer.
    EXPECT_EQ(1 + 2047, r.GetPosition());
  }
  {
    // SeekToken stops at an over-long token.
    Reader r;
    // The 2048 letters make the first read fail, and that ends the search as the text end would,
    // so false does not mean that the word is absent further on.
    ASSERT_TRUE(Glue<Reader>::Open(r, max + "a version"));
    // The readers take different string types; in a template the branch not chosen is never
    // instantiated, so the other literal need not convert.
    if constexpr (std::is_same_v<Reader, VWScriptFile>) {
      EXPECT_FALSE(r.SeekToken(u"version", false));
    } else {
      EXPECT_FALSE(r.SeekToken("version", false));
    }
  }
}

TEST(TokenRulesTest, WideLengthLimit) { RunLengthLimit<VWScriptFile>(); }
TEST(TokenRulesTest, NarrowLengthLimit) { RunLengthLimit<VScriptFile>(); }

template <class Reader>
void RunSkipAndRewind() {
  Reader r;
  ASSERT_TRUE(Glue<Reader>::Open(r, "a b\nc d"));
  ASSERT_TRUE(r.ReadToken(false));
  EXPECT_TRUE(r.SkipToNextLine());
  EXPECT_EQ(1, r.line);
  // From position 1 the skip passes "b" and the line feed at 3, resting on "c" at 4.
  EXPECT_EQ(4, r.GetPosition());
  ASSERT_TRUE(r.ReadToken(false));
  EXPECT_EQ("c", Glue<Reader>::Token(r));
  // On the last line: to the text end, and the line still counts.
  EXPECT_TRUE(r.SkipToNextLine());
  // The text has a single line feed, so after a skip at the text end the line exceeds the number
  // of line feeds passed.
  EXPECT_EQ(2, r.line);
  EXPECT_EQ(7, r.GetPosition());
  EXPECT_FALSE(r.ReadToken(true));
  r.Rewind();
  EXPECT_EQ(0, r.line);
  EXPECT_EQ(0, r.GetPosition());
  EXPECT_EQ("c", Glue<Reader>::Token(r));  // Rewind keeps the token
  ASSERT_TRUE(r.ReadToken(true));
  EXPECT_EQ("a", Glue<Reader>::Token(r));
  r.Close();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(0, r.line);
  EXPECT_FALSE(r.ReadToken(true));
  EXPECT_TRUE(r.SkipToNextLine());  // harmless when closed
  r.Close();
}

TEST(TokenRulesTest, WideSkipAndRewind) { RunSkipAndRewind<VWScriptFile>(); }
TEST(TokenRulesTest, NarrowSkipAndRewind) { RunSkipAndRewind<VScriptFile>(); }

// A match needs the whole token: "versions" and "version_x" do not count, a word in a comment is
// passed over, and a quoted token is compared without its quotes.
template <class Reader>
void RunSeek() {
  struct Case {
    const char* text;
    const char* wanted;
    bool found;
    // Shows that the seek stopped right behind the match; not looked at when found is false.
    const char* next;  // token read cross-line after a successful seek
  };
  const Case cases[] = {
      {"// head\nfoo version 7", "VERSION", true, "7"},
      {"Version 3", "version", true, "3"},
      {"\"vErSiOn\" 5", "version", true, "5"},
      {"(version)\n6", "version", true, "6"},
      {"versions 1 version_x 2", "version", false, ""},
      {"/* version */ nothing", "version", false, ""},
      {"", "version", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r;
    ASSERT_TRUE(Glue<Reader>::Open(r, c.text));
    // Both values of the flag must give the same answer. The rewind is needed because the first
    // pass leaves the position behind the match or at the text end.
    for (bool flag : {false, true}) {
      r.Rewind();
      bool found;
      if constexpr (std::is_same_v<Reader, VWScriptFile>) {
        // The widened string is a temporary that lives only until this statement ends, so the
        // pointer serves for the call alone.
        found = r.SeekToken(script_test::Widen(c.wanted).c_str(), flag);
      } else {
        found = r.SeekToken(c.wanted, flag);
      }
      EXPECT_EQ(c.found, found);
      if (c.found) {
        // Cross-line, because in "(version)\n6" the next token stands on the following line.
        ASSERT_TRUE(r.ReadToken(true));
        EXPECT_EQ(c.next, Glue<Reader>::Token(r));
      }
    }
  }
}

TEST(TokenRulesTest, WideSeek) { RunSeek<VWScriptFile>(); }
TEST(TokenRulesTest, NarrowSeek) { RunSeek<VScriptFile>(); }

// The rules a writer asks the tokenizer (IsSeparator, OpensQuote,
// QuoteCloser, OpensComment) are the ones both readers apply: every ASCII
// start of a token reads back as the answers say.
template <class Reader, class Char>
void RunRuleQueries() {
  using Rules = script_internal::ScriptTokenizer<Char>;
  for (const auto opener : Rules::kQuoteOpeners) EXPECT_TRUE(Rules::OpensQuote(opener));
  for (int c = 0; c < 0x80; ++c) {
    Reader r;
    // With 'a' in front, quote openers and '/' fall inside a plain token and are ordinary: '"'
    // gives the token a"b, while ',' cuts it to "a".
    ASSERT_TRUE(Glue<Reader>::Open(r, std::string("a") + static_cast<char>(c) + "b"));
    ASSERT_TRUE(r.ReadToken(true));
    EXPECT_EQ(Rules::IsSeparator(static_cast<typename Rules::Unit>(c)),
              Glue<Reader>::Token(r) == "a") << c;
  }
  for (int a = 0x21; a < 0x7F; ++a) {
    for (int b = 0x21; b < 0x7F; ++b) {
      const auto ua = static_cast<typename Rules::Unit>(a);
      const auto ub = static_cast<typename Rules::Unit>(b);
      // A separator in first place would be skipped and one in second place would end the token
      // after one unit, so neither fits the two-unit expectations below. That leaves 92 * 92 =
      // 8464 pairs.
      if (Rules::IsSeparator(ua) || Rules::IsSeparator(ub)) continue;
      const std::string text = {static_cast<char>(a), static_cast<char>(b), ' ', 'z'};
      SCOPED_TRACE(text);
      Reader r;
      ASSERT_TRUE(Glue<Reader>::Open(r, text));
      const bool read = r.ReadToken(true);
      if (Rules::OpensComment(ua, ub)) {
        EXPECT_FALSE(read);
        continue;
      }
      ASSERT_TRUE(read);
      if (!Rules::OpensQuote(ua)) {
        EXPECT_EQ(Glue<Reader>::Token(r), text.substr(0, 2));
      } else {
        // Either the second unit closes the quote at once, as in "()", or, with no closer
        // following, the token runs to the text end: "(x z" reads as "x z".
        EXPECT_EQ(Glue<Reader>::Token(r), ub == Rules::QuoteCloser(ua) ? "" : text.substr(1));
      }
    }
  }
}

TEST(TokenRulesTest, WideRuleQueries) { RunRuleQueries<VWScriptFile, char16_t>(); }
TEST(TokenRulesTest, NarrowRuleQueries) { RunRuleQueries<VScriptFile, char>(); }

}  // namespace
