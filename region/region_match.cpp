#include "region/region_match.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::u16string_view NameOf(const Precinct& region) {
  const char16_t* chars = region.name;
  return chars == nullptr ? std::u16string_view()
                          : std::u16string_view(chars, static_cast<size_t>(region.name.GetLength()));
}

struct Key {
  int32_t number;
  std::u16string_view name;
  bool operator==(const Key& other) const {
    return number == other.number && name == other.name;
  }
};

struct KeyHash {
  size_t operator()(const Key& key) const {
    return std::hash<std::u16string_view>()(key.name) * 31u + static_cast<uint32_t>(key.number);
  }
};

// The new set's regions by key, in file order; each key's list is taken
// from the front as old regions claim them.
struct Queue {
  std::vector<int> indices;
  size_t next = 0;
};

// One pass: each unmatched old region that `key_of` gives a key claims the
// first unmatched new region with the same key.
template <typename KeyOf>
void MatchPass(const Precinct& old_set, const Precinct& new_set, KeyOf key_of, RegionMatch* match) {
  std::unordered_map<Key, Queue, KeyHash> waiting;
  const int new_count = static_cast<int>(new_set.regions.size());
  for (int i = 0; i < new_count; ++i) {
    Key key;
    if (match->new_to_old[i] < 0 && key_of(*new_set.regions[i], &key)) {
      waiting[key].indices.push_back(i);
    }
  }
  if (waiting.empty()) return;
  const int old_count = static_cast<int>(old_set.regions.size());
  for (int i = 0; i < old_count; ++i) {
    Key key;
    if (match->old_to_new[i] >= 0 || !key_of(*old_set.regions[i], &key)) continue;
    auto found = waiting.find(key);
    if (found == waiting.end() || found->second.next == found->second.indices.size()) continue;
    const int counterpart = found->second.indices[found->second.next++];
    match->old_to_new[i] = counterpart;
    match->new_to_old[counterpart] = i;
  }
}

}  // namespace

RegionMatch MatchRegions(const Precinct& old_set, const Precinct& new_set) {
  RegionMatch match;
  match.old_to_new.assign(old_set.regions.size(), -1);
  match.new_to_old.assign(new_set.regions.size(), -1);
  // Two sets whose regions hold the same numbers and names in the same
  // order (a set and its edited copy, mostly) match one to one: the k-th
  // holder of each key is then at the same place in both.
  bool same_keys = old_set.regions.size() == new_set.regions.size();
  for (int i = 0; same_keys && i < old_set.regions.size(); ++i) {
    same_keys = old_set.regions[i]->number == new_set.regions[i]->number &&
                NameOf(*old_set.regions[i]) == NameOf(*new_set.regions[i]);
  }
  if (same_keys) {
    for (int i = 0; i < old_set.regions.size(); ++i) match.old_to_new[i] = match.new_to_old[i] = i;
    return match;
  }
  // Numbered regions by number and name, then by number alone.
  MatchPass(old_set, new_set,
            [](const Precinct& r, Key* key) {
              *key = Key{r.number, NameOf(r)};
              return r.number != 0;
            },
            &match);
  MatchPass(old_set, new_set,
            [](const Precinct& r, Key* key) {
              *key = Key{r.number, std::u16string_view()};
              return r.number != 0;
            },
            &match);
  // Regions without a number by name.
  MatchPass(old_set, new_set,
            [](const Precinct& r, Key* key) {
              *key = Key{0, NameOf(r)};
              return r.number == 0;
            },
            &match);
  return match;
}
