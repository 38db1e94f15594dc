// Which region of one set is which region of another: the pairing that the
// region diff reports on and that writing over an original file keeps the
// original's text by.
//
// The rule, in three passes over the regions in file order:
//
//  1. A region with a number other than 0 is matched by its number and name
//     together: the k-th region of the old set holding a (number, name)
//     pair is the k-th region of the new set holding the same pair.
//  2. A region with a number other than 0 still unmatched is matched by its
//     number alone: the k-th such region of the old set with number N is
//     the k-th such region of the new set with number N, whatever their
//     names (a renamed region is the same region).
//  3. A region with number 0 (files of version 1 hold no numbers, and read
//     as 0) is matched by its name: the k-th region of the old set with
//     number 0 and a name is the k-th region of the new set with number 0
//     and that name.
//
// Names compare as their UTF-16 code units, exactly. A region matched by
// none of the passes has no counterpart: removed from the old set, or added
// in the new one. A region whose number changed is therefore a removed one
// and an added one.
#ifndef TOLLGROVE_REGION_REGION_MATCH_H_
#define TOLLGROVE_REGION_REGION_MATCH_H_

#include <vector>

#include "region/precinct.h"

// For each region of `old_set`, the index of its counterpart in `new_set` or
// -1, and the reverse.
struct RegionMatch {
  std::vector<int> old_to_new;
  std::vector<int> new_to_old;
};

// The match of the regions of two sets by the rule above. Linear in the
// number of regions (hashing).
RegionMatch MatchRegions(const Precinct& old_set, const Precinct& new_set);

#endif  // TOLLGROVE_REGION_REGION_MATCH_H_
