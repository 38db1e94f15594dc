// PackNameIndex against a plain map: sets, changes, removals (the backward
// shift, also across the end of the slots), packing of the key blocks, Clear.
#include "sdk/pack/pack_name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sdk/pack/pack_names.h"

namespace {

uint32_t Next(uint32_t* x) {
  *x ^= *x << 13;
  *x ^= *x >> 17;
  *x ^= *x << 5;
  return *x;
}

int Find(const PackNameIndex& index, const std::string& key) {
  return index.Find(key.data(), key.size(), MakeFileId(key.c_str()));
}

// Every key of keys gives what the model says (-1 for absent ones).
void ExpectAgrees(const PackNameIndex& index, const std::map<std::string, int>& model,
                  const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto it = model.find(key);
    ASSERT_EQ(Find(index, key), it == model.end() ? -1 : it->second) << key;
  }
  ASSERT_EQ(index.size(), model.size());
}

TEST(PackNameIndex, AgreesWithAMapThroughSetsRemovesAndPacking) {
  // Keys of 1 to 250 bytes, some sharing long prefixes, some differing only at the end.
  std::vector<std::string> keys;
  uint32_t x = 20270102;
  for (int i = 0; i < 3000; ++i) {
    std::string key = "d" + std::to_string(i % 17) + "\\f" + std::to_string(i);
    key.append(Next(&x) % 240, static_cast<char>('a' + i % 26));
    keys.push_back(i % 5 == 0 ? key.substr(0, 1 + i % 3) : key);
  }
  PackNameIndex index;
  std::map<std::string, int> model;
  // A handful of keys first, so the slots stay at their smallest and removals
  // shift keys around the end of the array.
  for (int step = 0; step < 20000; ++step) {
    const std::string& key = keys[Next(&x) % (step < 5000 ? 7 : keys.size())];
    if (Next(&x) % 3 != 0) {
      ASSERT_TRUE(index.Set(key.c_str(), step));
      model[key] = step;
    } else {
      ASSERT_EQ(index.Remove(key.c_str()), model.erase(key) == 1) << key;
    }
    ASSERT_EQ(Find(index, key), model.count(key) != 0 ? model[key] : -1) << step;
    if (step % 2500 == 0) ExpectAgrees(index, model, keys);
  }
  ExpectAgrees(index, model, keys);

  // Removing nearly all leaves more dead key bytes than live ones: the keys
  // are packed again and stay findable.
  for (const std::string& key : keys) ASSERT_TRUE(index.Set(key.c_str(), 1));
  for (const std::string& key : keys) model[key] = 1;
  size_t most_dead = 0;
  for (size_t i = 0; i + 10 < keys.size(); ++i) {
    if (model.erase(keys[i]) == 0) continue;
    ASSERT_TRUE(index.Remove(keys[i].c_str()));
    if (index.dead_bytes() > most_dead) most_dead = index.dead_bytes();
  }
  EXPECT_GT(most_dead, index.dead_bytes());
  ExpectAgrees(index, model, keys);

  index.Clear();
  model.clear();
  ExpectAgrees(index, model, keys);
  ASSERT_TRUE(index.Set("a\\b", 3));
  EXPECT_EQ(Find(index, "a\\b"), 3);
  EXPECT_EQ(Find(index, "a\\"), -1);
  // A key the package never makes (longer than a name can be) is refused.
  EXPECT_FALSE(index.Set(std::string(260, 'k').c_str(), 1));
}

TEST(PackNameIndex, ReserveMakesRoomAndKeepsTheKeys) {
  PackNameIndex index;
  EXPECT_EQ(Find(index, "x"), -1);  // no slots yet
  ASSERT_TRUE(index.Set("x", 1));
  ASSERT_TRUE(index.Reserve(5000));
  ASSERT_TRUE(index.Set("y", 2));
  EXPECT_EQ(Find(index, "x"), 1);
  EXPECT_EQ(Find(index, "y"), 2);
  EXPECT_FALSE(index.Remove("z"));
  EXPECT_EQ(index.size(), 2u);
}

}  // namespace
