/*
 * Checks the contract of vsdk::vector: how capacity grows, which elements are alive after filling
 * and erasing, and what happens on a bad index or a failed allocation. Object lifetimes are
 * measured with Counted, whose static counter is shared by the tests that use it, so each must
 * bring it back to zero. Reports of failed growth reach the tests through RecordAssert, which
 * writes to the string g_assert_text points at; that pointer is set before the handler goes in and
 * cleared after the previous handler is back.
 */
#include "sdk/base/vector.h"

#include "sdk/memory/mem_fault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three floats take 12 bytes, so growth is also checked for an element size other than int's 4.
struct Point3 {
  float x, y, z;
};

// Counts live copies, to check construction and destruction.
struct Counted {
  static int alive;
  int value;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& o) : value(o.value) { ++alive; }
  // Assignment creates and destroys no object, so the counter stays as it is.
  Counted& operator=(const Counted& o) = default;
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(VVector, EmptyVectorHasNothing) {
  vsdk::vector<int> v;
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.capacity(), 0);
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.end(), nullptr);
  EXPECT_TRUE(v.empty());
}

TEST(VVector, PushBackGrowsByAboutHalf) {
  vsdk::vector<int> v;
  std::vector<int> seen;
  for (int i = 0; i < 80; ++i) {
    v.push_back(i);
    if (seen.empty() || seen.back() != v.capacity()) seen.push_back(v.capacity());
    ASSERT_EQ(v.end() - v.begin(), v.size());
  }
  // After the first 5, each step fits c + c/2 + 3 in whole numbers: 10 + 5 + 3 = 18 and 75 + 37 +
  // 3 = 115. The 76th element forces the last step.
  EXPECT_EQ(seen, (std::vector<int>{5, 10, 18, 30, 48, 75, 115}));
  for (int i = 0; i < 80; ++i) EXPECT_EQ(v[i], i);

  // The capacities after 1, 6, 11 and 19 elements.
  vsdk::vector<Point3> p;
  const int checkpoints[][2] = {{1, 5}, {6, 10}, {11, 18}, {19, 30}};
  int n = 0;
  for (const auto& c : checkpoints) {
    while (n < c[0]) {
      p.push_back(Point3{float(n), 0.5f, -1.0f});
      ++n;
    }
    EXPECT_EQ(p.capacity(), c[1]) << c[0];
  }
  EXPECT_FLOAT_EQ(p[18].x, 18.0f);
}

TEST(VVector, PushBackOfAnOwnElementSurvivesGrowth) {
  vsdk::vector<std::string> v;
  for (int i = 0; i < 5; ++i) v.push_back(std::string(40, char('a' + i)));
  ASSERT_EQ(v.capacity(), 5);
  // The argument refers to storage that this sixth element outgrows, so the value must be read
  // before the old storage is given up.
  v.push_back(v[2]);
  EXPECT_EQ(v[5], std::string(40, 'c'));
}

TEST(VVector, FillConstructor) {
  {
    vsdk::vector<Counted> v(4, Counted(7));
    EXPECT_EQ(v.size(), 4);
    EXPECT_EQ(v.capacity(), 4);
    EXPECT_EQ(v.end(), v.begin() + 4);
    EXPECT_EQ(Counted::alive, 4);
    EXPECT_EQ(v[3].value, 7);
  }
  EXPECT_EQ(Counted::alive, 0);
  vsdk::vector<int> none(0, 1);
  EXPECT_EQ(none.begin(), nullptr);
  EXPECT_EQ(none.capacity(), 0);
}

TEST(VVector, IndexAssertion) {
  vsdk::vector<int> v;
  // EXPECT_DEATH runs the statement in a child process, so v lives on here unchanged.
  EXPECT_DEATH(v[0], "pos >=0 && pos < _cur_size");
  v.push_back(1);
  v.push_back(2);
  EXPECT_EQ(v[1], 2);
  // Storage has room for 5 here, so index 2 fails against the size, not the capacity.
  EXPECT_DEATH(v[2], "Assertion failed: pos >=0 && pos < _cur_size");
  EXPECT_DEATH(v[-1], "pos >=0 && pos < _cur_size");
  const vsdk::vector<int>& c = v;
  EXPECT_DEATH(c[5], "pos >=0 && pos < _cur_size");
}

TEST(VVector, EraseOne) {
  vsdk::vector<int> v;
  EXPECT_EQ(v.erase(v.begin()), v.end());  // empty
  for (int i = 0; i < 5; ++i) v.push_back(i * 10);
  int* p = v.erase(v.begin() + 1);
  EXPECT_EQ(p, v.begin() + 1);
  EXPECT_EQ(*p, 20);
  EXPECT_EQ(v.size(), 4);
  EXPECT_EQ(v.end(), v.begin() + 4);
  EXPECT_EQ((std::vector<int>(v.begin(), v.end())), (std::vector<int>{0, 20, 30, 40}));

  vsdk::vector<int> one;
  one.push_back(9);
  int* storage = one.begin();
  EXPECT_EQ(one.erase(one.begin()), one.begin());
  EXPECT_EQ(one.size(), 0);
  EXPECT_EQ(one.capacity(), 5);
  EXPECT_EQ(one.begin(), storage);  // storage kept
  EXPECT_EQ(one.end(), storage);
}

TEST(VVector, EraseRangeAndClearDestroyAndKeepStorage) {
  {
    vsdk::vector<Counted> v;
    for (int i = 0; i < 6; ++i) v.push_back(Counted(i));
    EXPECT_EQ(Counted::alive, 6);
    v.erase(v.begin() + 1, v.begin() + 1);  // nothing
    EXPECT_EQ(v.size(), 6);
    // Drops the values 1, 2 and 3 and moves 4 and 5 down; the slots left over at the tail must be
    // destroyed, hence 3 alive.
    Counted* first = v.erase(v.begin() + 1, v.begin() + 4);
    EXPECT_EQ(first, v.begin() + 1);
    EXPECT_EQ(v.size(), 3);
    EXPECT_EQ(Counted::alive, 3);
    EXPECT_EQ(v[0].value, 0);
    EXPECT_EQ(v[1].value, 4);
    EXPECT_EQ(v[2].value, 5);
    v.erase(v.begin());
    EXPECT_EQ(Counted::alive, 2);
    const int capacity = v.capacity();
    v.clear();
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.capacity(), capacity);
    EXPECT_EQ(Counted::alive, 0);
    // Leaves one live element for the vector's destructor, which the check after the block relies
    // on.
    v.push_back(Counted(1));
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(VVector, SwapExchangesEverything) {
  vsdk::vector<int> a, b;
  for (int i = 0; i < 7; ++i) a.push_back(i);
  b.push_back(100);
  int* a_begin = a.begin();
  a.swap(b);
  EXPECT_EQ(a.size(), 1);
  EXPECT_EQ(a.capacity(), 5);
  EXPECT_EQ(b.size(), 7);
  EXPECT_EQ(b.capacity(), 10);
  // Equal addresses show that the storage itself changed hands and no element was copied.
  EXPECT_EQ(b.begin(), a_begin);
  EXPECT_EQ(b.end(), a_begin + 7);
}

TEST(VVector, CopiesAreDeep) {
  vsdk::vector<int> a;
  for (int i = 0; i < 3; ++i) a.push_back(i);
  vsdk::vector<int> b(a);
  b[0] = 99;
  EXPECT_EQ(a[0], 0);
  EXPECT_NE(a.begin(), b.begin());
  vsdk::vector<int> c;
  c = b;
  EXPECT_EQ(c[0], 99);
  EXPECT_EQ(c.size(), 3);
  // Self-assignment must not release the storage it is about to read.
  c = c;
  EXPECT_EQ(c.size(), 3);
}

TEST(VVector, PointerElementsAreNotOwned) {
  int* objects[2] = {new (std::nothrow) int(1), new (std::nothrow) int(2)};
  {
    vsdk::vector<int*> v;
    v.push_back(objects[0]);
    v.push_back(objects[1]);
  }
  EXPECT_EQ(*objects[0], 1);  // still alive (ASan would flag a free)
  EXPECT_EQ(*objects[1], 2);
  delete objects[0];
  delete objects[1];
}

std::string* g_assert_text = nullptr;
// Appends instead of assigning, so a second report would show up as doubled text.
void RecordAssert(const char* text, const char*, int) { *g_assert_text += text; }

TEST(VVector, FailedGrowthReportsNewdataAndLeavesTheVectorAlone) {
  std::string text;
  g_assert_text = &text;
  VAssertHandler previous = SetAssertHandler(RecordAssert);
  // 16 GiB of storage is beyond what the memory manager can hand out.
  vsdk::vector<int64_t> big(INT32_MAX, 1);
  SetAssertHandler(previous);
  g_assert_text = nullptr;
  EXPECT_EQ(text, "newdata");
  EXPECT_EQ(big.size(), 0);
  EXPECT_EQ(big.begin(), nullptr);
  // Without a handler the failure is written and the program goes on: memory
  // running short must fail the operation, not end the program.
  vsdk::vector<int64_t> again(INT32_MAX, 1);
  EXPECT_EQ(again.size(), 0);
}

TEST(VVector, PushBackSaysWhetherItGrew) {
  // The storage comes from the program's new, which the switch reaches only
  // when new is the memory manager's.
  if (!MemFaultCoversNew()) GTEST_SKIP() << "this build keeps the runtime's own new";
  std::string text;
  g_assert_text = &text;
  VAssertHandler previous = SetAssertHandler(RecordAssert);
  vsdk::vector<int> v;
  EXPECT_TRUE(v.push_back(1));
  // Filling up to the capacity makes sure that the next push_back has to allocate.
  const int capacity = v.capacity();
  while (v.size() < capacity) EXPECT_TRUE(v.push_back(2));
  MemFaultArm(1, true);  // every allocation from now on fails
  EXPECT_FALSE(v.push_back(3));
  // Disarmed before the checks, which may allocate themselves.
  MemFaultDisarm();
  SetAssertHandler(previous);
  g_assert_text = nullptr;
  EXPECT_EQ(text, "newdata");
  EXPECT_EQ(v.size(), capacity);
  EXPECT_EQ(v[capacity - 1], 2);
  EXPECT_TRUE(v.push_back(3));
}

}  // namespace
