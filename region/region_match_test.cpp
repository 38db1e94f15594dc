// The region match: a table of old and new sets (number and name per region)
// and the pairing the rule gives.
#include "region/region_match.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "region/precinct.h"

namespace {

struct Entry {
  // 0 means the region has no number and can be paired by name only.
  int number;
  const char16_t* name;
};

// One row of the table. old_to_new has one entry per old region: the index of its counterpart in
// new_regions, or -1 for none.
struct MatchCase {
  const char* what;
  std::vector<Entry> old_regions;
  std::vector<Entry> new_regions;
  std::vector<int> old_to_new;
};

// Appends in the order of the entries, so an entry's place in the table is its region's index in
// the match.
void FillSet(Precinct* set, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    Precinct* r = new Precinct;
    r->number = e.number;
    r->name = e.name;
    set->regions.push_back(r);
  }
}

TEST(RegionMatchTest, PairsByTheRule) {
  // Only "same set" takes the one-to-one shortcut; the other rows go through the passes. In
  // "duplicate number, renamed ones in file order", x pairs with x first (1 to 2), then p and q
  // take the leftover r and s in order, giving {0, 2, 1}.
  const MatchCase cases[] = {
      {"same set", {{1, u"a"}, {2, u"b"}}, {{1, u"a"}, {2, u"b"}}, {0, 1}},
      {"reordered", {{1, u"a"}, {2, u"b"}, {3, u"c"}}, {{3, u"c"}, {1, u"a"}, {2, u"b"}}, {1, 2, 0}},
      {"renamed keeps its number", {{1, u"a"}, {2, u"b"}}, {{1, u"a"}, {2, u"z"}}, {0, 1}},
      {"renumbered is removed and added", {{1, u"a"}, {2, u"b"}}, {{1, u"a"}, {5, u"b"}}, {0, -1}},
      {"removed", {{1, u"a"}, {2, u"b"}, {3, u"c"}}, {{1, u"a"}, {3, u"c"}}, {0, -1, 1}},
      {"added", {{1, u"a"}, {3, u"c"}}, {{1, u"a"}, {2, u"b"}, {3, u"c"}}, {0, 2}},
      {"duplicate number, pair first",
       {{4, u"x"}, {4, u"y"}},
       {{4, u"y"}, {4, u"x"}},
       {1, 0}},
      {"duplicate pair in file order",
       {{4, u"x"}, {4, u"x"}, {4, u"x"}},
       {{4, u"x"}, {4, u"x"}},
       {0, 1, -1}},
      {"duplicate number, renamed ones in file order",
       {{4, u"p"}, {4, u"x"}, {4, u"q"}},
       {{4, u"r"}, {4, u"s"}, {4, u"x"}},
       {0, 2, 1}},
      {"no numbers: by name",
       {{0, u"a"}, {0, u"b"}, {0, u"c"}},
       {{0, u"c"}, {0, u"a"}},
       {1, -1, 0}},
      {"no numbers: renamed is removed and added", {{0, u"a"}}, {{0, u"b"}}, {-1}},
      {"no numbers: duplicate names in file order",
       {{0, u"a"}, {0, u"a"}},
       {{0, u"a"}, {0, u"b"}, {0, u"a"}},
       {0, 2}},
      {"number 0 never matches a numbered region", {{0, u"a"}, {3, u"b"}}, {{3, u"a"}, {0, u"b"}}, {-1, 0}},
      {"names compare exactly", {{0, u"A"}, {0, u"a "}}, {{0, u"a"}, {0, u"a"}}, {-1, -1}},
      {"empty old", {}, {{1, u"a"}}, {}},
      {"empty new", {{1, u"a"}, {0, u""}}, {}, {-1, -1}},
      {"empty name", {{0, u""}, {0, u""}}, {{0, u""}}, {0, -1}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    // New sets for each row, because FillSet adds to what a set already holds.
    Precinct old_set;
    Precinct new_set;
    FillSet(&old_set, c.old_regions);
    FillSet(&new_set, c.new_regions);
    const RegionMatch match = MatchRegions(old_set, new_set);
    EXPECT_EQ(match.old_to_new, c.old_to_new);
    // The reverse is the same pairing seen from the new set.
    std::vector<int> reverse(c.new_regions.size(), -1);
    // Inverts the expected list: {0, -1, 1} for "removed" becomes {0, 2}. New regions that no old
    // one claims keep -1, as in "added", where {0, 2} becomes {0, -1, 1}.
    for (size_t i = 0; i < c.old_to_new.size(); ++i) {
      if (c.old_to_new[i] >= 0) reverse[c.old_to_new[i]] = static_cast<int>(i);
    }
    EXPECT_EQ(match.new_to_old, reverse);
  }
}

}  // namespace
