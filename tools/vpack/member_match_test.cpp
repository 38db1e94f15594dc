// Member patterns and entry-name rules, without running the binary.
#include "tools/vpack/member_match.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/vpack/entry_names.h"

namespace {

using vpack::EntryNameProblem;
using vpack::GlobMatch;
using vpack::MemberMatcher;

// "a*c" fails on "abcd" because the pattern is used up while 'd' remains, and the star's retries
// find no later 'c'. "*" must also match empty text.
TEST(MemberMatchTest, Globs) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*", "a\\b", true},      {"?", "", false},
      {"?", "a", true},         {"a*c", "abc", true},     {"a*c", "abcd", false},
      {"*.clt", "m\\w\\a.clt", true}, {"m\\*\\?.clt", "m\\w\\a.clt", true},
      {"m\\*\\?.clt", "m\\w\\ab.clt", false}, {"**a", "bbba", true},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXcYb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
  // A hostile pattern stays linear-ish: no recursion, and it ends.
  EXPECT_FALSE(GlobMatch(std::string(200, '*').append("b").c_str(), std::string(5000, 'a').c_str()));
}

// Matches leaves marks behind, so the Unmatched result depends on the calls made before it.
TEST(MemberMatchTest, FoldedNamesFoldersAndUnmatched) {
  MemberMatcher m({"MAPS/World", "./readme.TXT", "*.wav", "nothing"});
  EXPECT_TRUE(m.Matches("maps\\world\\a.clt"));
  // The folder form is "maps\world\*": the separator must follow "world" directly, so "worlds" is
  // no hit.
  EXPECT_FALSE(m.Matches("maps\\worlds\\a.clt"));
  EXPECT_TRUE(m.Matches("readme.txt"));
  // The star runs across separators, so "*.wav" reaches into folders.
  EXPECT_TRUE(m.Matches("sound\\x.WAV"));
  EXPECT_FALSE(m.Matches("maps\\town.txt"));
  EXPECT_EQ(m.Unmatched(), std::vector<std::string>{"nothing"});
  // Without members every name matches, and there is nothing to report as unmatched.
  MemberMatcher all({});
  EXPECT_TRUE(all.Matches("anything"));
  EXPECT_TRUE(all.Unmatched().empty());
}

// An empty problem text means the name is accepted. Only a whole ".." component counts as
// climbing, so "..a\b.." passes, while "a\.." is refused although it would end at the root.
TEST(EntryNamesTest, WhatExtractWouldRefuse) {
  const struct {
    const char* name;
    const char* problem;
  } cases[] = {
      {"a\\b.txt", ""},
      {"a/./b.txt", ""},
      {"..a\\b..", ""},
      {"", "empty name"},
      {".\\", "empty name"},
      {"\\abs", "absolute name"},
      {"/abs", "absolute name"},
      {"c:\\x", "name holds ':' (a drive or stream)"},
      {"notes: v2.txt", "name holds ':' (a drive or stream)"},
      {"..\\x", "name climbs out with '..'"},
      {"a/../../x", "name climbs out with '..'"},
      {"a\\..", "name climbs out with '..'"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryNameProblem(c.name), c.problem) << c.name;
  std::filesystem::path relative;
  std::string why;
  // Dot and empty components drop out, and generic_string gives '/' on every platform, which keeps
  // the expected text portable.
  ASSERT_TRUE(vpack::SafeRelativePath("a\\.\\b//c.txt", &relative, &why));
  EXPECT_EQ(relative.generic_string(), "a/b/c.txt");
  EXPECT_EQ(vpack::FoldedName("A/B\\C.TXT"), "a\\b\\c.txt");
}

}  // namespace
