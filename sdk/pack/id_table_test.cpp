/*
 * Exercises VIdTable and its prime list through public calls, each test on tables of its own.
 * Hints below 53 give 53 buckets, so keys a multiple of 53 apart are used to force one chain.
 * Insert never adds buckets by itself; a caller that wants the table to grow calls Grow with
 * size() + 1 first, as the growth test does. The long-chain tests leave that call out on purpose.
 */
#include "sdk/pack/id_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IdTableTest, StartsWithFirstPrimeAboveHint) {
  struct Case {
    size_t hint;
    // The bound is strict: 52 gives 53, but 53 itself gives 97.
    uint32_t buckets;
  } cases[] = {{0, 53}, {52, 53}, {53, 97}, {128, 193}, {2048, 3079}, {3079, 6151},
               {4294967290u, 4294967291u}};
  for (const Case& c : cases) EXPECT_EQ(IdTableNextPrime(c.hint), c.buckets) << c.hint;
  VIdTable<int> small(128);
  EXPECT_EQ(small.bucket_count(), 193u);
  VIdTable<int> game(2048);
  EXPECT_EQ(game.bucket_count(), 3079u);
}

TEST(IdTableTest, PrimeListIsAscending) {
  for (int i = 1; i < 28; ++i) EXPECT_LT(kIdTablePrimes[i - 1], kIdTablePrimes[i]);
  EXPECT_EQ(kIdTablePrimes[0], 53u);
  EXPECT_EQ(kIdTablePrimes[27], 4294967291u);
}

TEST(IdTableTest, GrowsAtInsertionThatWouldExceedBuckets) {
  VIdTable<uint32_t> table(2048);
  for (uint32_t i = 1; i <= 3079; ++i) {
    ASSERT_TRUE(table.Grow(table.size() + 1));
    // The odd multiplier permutes the 32-bit values, so the keys are scattered yet distinct and no
    // insertion is refused as a duplicate.
    ASSERT_TRUE(table.Insert(i * 2654435761u, i));
  }
  EXPECT_EQ(table.bucket_count(), 3079u);
  // 3079 nodes still fit 3079 buckets; asking for 3080 is the first request that moves the nodes.
  ASSERT_TRUE(table.Grow(table.size() + 1));
  EXPECT_EQ(table.bucket_count(), 6151u);
  ASSERT_TRUE(table.Insert(3080u * 2654435761u, 3080));
  // Every node moved along.
  for (uint32_t i = 1; i <= 3080; ++i) {
    uint32_t* value = table.Find(i * 2654435761u);
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, i);
  }
  EXPECT_EQ(table.size(), 3080u);
}

TEST(IdTableTest, InsertRefusesPresentKeyAndFindMisses) {
  VIdTable<const char*> table(10);
  EXPECT_TRUE(table.Insert(7, "seven"));
  EXPECT_TRUE(table.Insert(7 + 53, "sixty"));  // same bucket
  EXPECT_FALSE(table.Insert(7, "other"));
  EXPECT_STREQ(*table.Find(7), "seven");
  EXPECT_STREQ(*table.Find(60), "sixty");
  EXPECT_EQ(table.Find(8), nullptr);
  EXPECT_EQ(table.size(), 2u);
  *table.Find(7) = "changed";  // the reference is the stored value
  EXPECT_STREQ(*table.Find(7), "changed");
  table.Clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.Find(7), nullptr);
  EXPECT_TRUE(table.Insert(7, "again"));
}

TEST(IdTableTest, GrowToSmallerCountDoesNothing) {
  VIdTable<int> table(100);
  EXPECT_TRUE(table.Grow(50));
  EXPECT_EQ(table.bucket_count(), 193u);
  EXPECT_TRUE(table.Grow(194));
  EXPECT_EQ(table.bucket_count(), 389u);
}

// An empty bucket is marked by its link, not by its key, so key 0 needs no special case.
TEST(IdTableTest, KeyZeroIsAnOrdinaryKey) {
  VIdTable<int> table(0);
  EXPECT_TRUE(table.Insert(0, 5));
  ASSERT_NE(table.Find(0), nullptr);
  EXPECT_EQ(*table.Find(0), 5);
}

TEST(IdTableTest, LongChainsSurviveGrowthAndClear) {
  // Keys 53 apart share a bucket of 53: one chain of 200 nodes, far past the
  // first overflow array, then spread over larger tables as it grows.
  VIdTable<uint32_t> table(0);
  ASSERT_EQ(table.bucket_count(), 53u);
  // One node sits in the bucket and 199 in the overflow array, which doubles from 16 to 256 on the
  // way.
  for (uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(table.Insert(5 + 53 * i, i)) << i;
  EXPECT_FALSE(table.Insert(5 + 53 * 150, 0));
  EXPECT_EQ(table.Find(6), nullptr);
  // Key 10605 also falls in bucket 5, so this miss walks the whole chain, while key 6 stops at an
  // empty bucket.
  EXPECT_EQ(table.Find(5 + 53 * 200), nullptr);
  // The first round reads the single chain, the second the grown table, where the second Grow
  // changes nothing.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 200; ++i) {
      uint32_t* value = table.Find(5 + 53 * i);
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(*value, i);
    }
    EXPECT_EQ(table.size(), 200u);
    ASSERT_TRUE(table.Grow(1000));
    EXPECT_EQ(table.bucket_count(), 1543u);
  }
  table.Clear();
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_EQ(table.bucket_count(), 1543u);
  // Multiples of 1543 all fall in bucket 0, which builds a long chain again after Clear.
  for (uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(table.Insert(1543 * i, i + 1)) << i;
  EXPECT_EQ(*table.Find(1543 * 299), 300u);
  EXPECT_EQ(table.size(), 300u);
}

TEST(IdTableTest, ChainHeadMovesBehindEachNewNode) {
  // Every key lands in one chain; each insertion puts its node in the bucket
  // and moves the old head behind it, so every value must still be found.
  VIdTable<int> table(10);
  ASSERT_TRUE(table.Insert(7, 1));
  for (int i = 1; i < 100; ++i) ASSERT_TRUE(table.Insert(7 + 53 * i, i + 1)) << i;
  for (int i = 0; i < 100; ++i) {
    const int* found = table.Find(7 + 53 * i);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i + 1) << i;
  }
  // Key 7 is now last in its chain, so the duplicate is found only after passing the 99 newer
  // nodes.
  EXPECT_FALSE(table.Insert(7, 5));
  EXPECT_EQ(*table.Find(7), 1);
}

}  // namespace
