/*
 * Checks the growth, resizing, removal and failure rules of VArray and the pointer handling of
 * VPtrArray. The fixture routes debug output into a vector, so tests can compare the exact
 * messages or show that none came. Capacities and block addresses are compared to tell a reused
 * block from a new one.
 */
#include "sdk/base/varray.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The hook is a plain function without a context argument, so it reaches the running test's vector
// through this pointer.
std::vector<std::string>* g_output = nullptr;

int32_t CaptureOutput(const char* text) {
  g_output->push_back(text);
  return 0;
}

// Captures the debug output of one test.
class VArrayTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the hook is installed, because the hook writes through it unchecked; TearDown
    // undoes the two in reverse order.
    g_output = &output_;
    previous_ = SetOutputHook(CaptureOutput);
  }
  void TearDown() override {
    SetOutputHook(previous_);
    g_output = nullptr;
  }

  std::vector<std::string> output_;
  VOutputHook previous_ = nullptr;
};

// A trivially copyable record, as VArray requires, used below with elements passed by reference.
struct NAMEBUFFER {
  unsigned char* buffer;
  uint32_t size;
  uint32_t used;
};

TEST_F(VArrayTest, NewArrayIsEmpty) {
  VArray<void*, void*> a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.grow_by(), 16);
  EXPECT_EQ(a.data(), nullptr);
}

TEST_F(VArrayTest, AddGrowsLinearlyByTheStep) {
  VArray<int, int> a;
  std::vector<int> capacities;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(a.Add(i * 3), i);
    capacities.push_back(a.capacity());
  }
  for (int i = 0; i < 50; ++i) {
    // Index 15 still fits in 16 elements; index 16 brings the capacity to 32.
    EXPECT_EQ(capacities[i], (i / 16 + 1) * 16) << i;
    EXPECT_EQ(a[i], i * 3);
  }
  EXPECT_EQ(a.GetSize(), 50);
  EXPECT_TRUE(output_.empty());
}

TEST_F(VArrayTest, SetSizeRules) {
  VArray<int, int> a;
  a.Add(1);
  ASSERT_EQ(a.capacity(), 16);
  int* block = a.data();
  EXPECT_TRUE(a.SetSize(5));  // within the capacity: only the count changes
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.capacity(), 16);
  EXPECT_EQ(a.data(), block);
  EXPECT_EQ(a[0], 1);
  EXPECT_TRUE(a.SetSize(40));  // beyond: exactly 40, the elements kept
  EXPECT_EQ(a.GetSize(), 40);
  EXPECT_EQ(a.capacity(), 40);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a.Add(9), 40);  // the next growth is one step
  EXPECT_EQ(a.capacity(), 56);
  EXPECT_TRUE(a.SetSize(0));  // frees the storage
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.data(), nullptr);
  // The negative size is refused before the step is looked at, so 7 is not taken over.
  EXPECT_FALSE(a.SetSize(-1, 7));  // caller error: nothing changes
  EXPECT_EQ(a.grow_by(), 16);
}

TEST_F(VArrayTest, SetSizeGrowStepChangesLaterGrowth) {
  VPtrArray<int*> a;
  // The step is stored before size 0 frees the storage, so it takes effect although nothing is
  // allocated.
  EXPECT_TRUE(a.SetSize(0, 100));
  EXPECT_EQ(a.grow_by(), 100);
  int x = 0;
  a.Add(&x);
  EXPECT_EQ(a.capacity(), 100);
  // Makes 101 elements in all; the last one exceeds 100 and adds a second step.
  for (int i = 0; i < 100; ++i) a.Add(&x);
  EXPECT_EQ(a.capacity(), 200);
  EXPECT_TRUE(a.SetSize(3, 0));  // zero keeps the step
  EXPECT_EQ(a.grow_by(), 100);
}

TEST_F(VArrayTest, RemoveAtMovesLaterElementsDownAndKeepsStorage) {
  VArray<char, char> a;
  for (char c : std::string("abcde")) a.Add(c);
  char* block = a.data();
  // The tail is 5 - 1 - 2 = 2 elements, so d and e move down to index 1.
  a.RemoveAt(1, 2);
  ASSERT_EQ(a.GetSize(), 3);
  EXPECT_EQ(std::string(a.data(), 3), "ade");
  EXPECT_EQ(a.data(), block);
  // Removing the last element leaves no tail to move; just the count drops.
  a.RemoveAt(2);
  EXPECT_EQ(std::string(a.data(), 2), "ad");
  a.RemoveAt(0, 2);
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.capacity(), 16);
  a.Add('z');
  a.RemoveAll(false);
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.data(), block);
  a.RemoveAll();
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
}

TEST_F(VArrayTest, AllocateAddsToTheCapacity) {
  VArray<NAMEBUFFER, NAMEBUFFER&> a;
  NAMEBUFFER b = {nullptr, 4096, 17};
  a.Add(b);
  EXPECT_TRUE(a.Allocate(0));
  EXPECT_EQ(a.capacity(), 16);
  EXPECT_TRUE(a.Allocate(5));
  // Allocate adds exactly what is asked, 16 + 5, without rounding to the step.
  EXPECT_EQ(a.capacity(), 21);
  EXPECT_EQ(a[0].size, 4096u);
  EXPECT_EQ(a[0].used, 17u);
}

TEST_F(VArrayTest, AddOfAnOwnElementSurvivesGrowth) {
  VArray<NAMEBUFFER, NAMEBUFFER&> a;
  for (uint32_t i = 0; i < 16; ++i) {
    NAMEBUFFER b = {nullptr, i, i * 2};
    a.Add(b);
  }
  ASSERT_EQ(a.capacity(), 16);
  // The argument refers to slot 3 of the full block. Add copies the value before growing frees
  // that block, so 3 and 6 arrive intact.
  EXPECT_EQ(a.Add(a[3]), 16);  // the block a[3] lives in is replaced
  EXPECT_EQ(a[16].size, 3u);
  EXPECT_EQ(a[16].used, 6u);
}

TEST_F(VArrayTest, TooLargeRequestsReportNotEnoughMemory) {
  VArray<int64_t, int64_t> a;
  a.Add(5);
  // INT32_MAX elements of 8 bytes do not fit a 32-bit byte size.
  EXPECT_FALSE(a.SetSize(INT32_MAX));
  // 16 + 2147483646 exceeds INT32_MAX; the sum is formed in 64 bits, so it is refused instead of
  // wrapping to a negative count.
  EXPECT_FALSE(a.Allocate(INT32_MAX - 1));
  EXPECT_FALSE(a.Allocate(INT32_MAX));  // the capacity itself would overflow
  ASSERT_EQ(output_.size(), 3u);
  EXPECT_EQ(output_[0], "<!> VArray::SetSize, Not enough memory!\n");
  EXPECT_EQ(output_[1], "<!> VArray::Allocate, Not enough memory!\n");
  EXPECT_EQ(output_[2], "<!> VArray::Allocate, Not enough memory!\n");
  // The array is unchanged.
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a.capacity(), 16);
  EXPECT_EQ(a[0], 5);
}

TEST_F(VArrayTest, AddWhenGrowthFailsStoresNothing) {
  VArray<int64_t, int64_t> a;
  // Allocates one element but stores the huge step, so the next Add asks for 1 + INT32_MAX
  // elements and is refused.
  ASSERT_TRUE(a.SetSize(1, INT32_MAX));  // a step that can never be allocated
  EXPECT_EQ(a.Add(1), -1);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a.capacity(), 1);
  ASSERT_EQ(output_.size(), 1u);
  EXPECT_EQ(output_[0], "<!> VArray::Allocate, Not enough memory!\n");
}

std::string* g_assert_text = nullptr;
// Returns instead of ending the program, which lets Allocate reach its own check for a negative n
// and give false.
void RecordAssert(const char* text, const char*, int) { *g_assert_text = text; }

TEST_F(VArrayTest, NegativeAllocateIsAsserted) {
  std::string text;
  g_assert_text = &text;
  VAssertHandler previous = SetAssertHandler(RecordAssert);
  VArray<int, int> a;
  EXPECT_FALSE(a.Allocate(-1));
  SetAssertHandler(previous);
  g_assert_text = nullptr;
  EXPECT_EQ(text, "n >= 0");
  EXPECT_EQ(a.capacity(), 0);
  // Runs with the previous handler back in place. The death test uses a child process, so the
  // failed assertion ends that and not the test run.
  EXPECT_DEATH(a.Allocate(-3), "Assertion failed: n >= 0");
}

// Counts living objects, so a delete by the array would show as a lower number.
struct Tracked {
  static int alive;
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST_F(VArrayTest, PtrArrayNeverOwnsThePointees) {
  Tracked* objects[3];
  // A failed allocation would run no constructor, so the count of 3 also proves that the pointers
  // are set.
  for (Tracked*& t : objects) t = new (std::nothrow) Tracked();
  ASSERT_EQ(Tracked::alive, 3);
  {
    VPtrArray<Tracked*> a;
    for (Tracked* t : objects) a.Add(t);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[1], objects[1]);
    a.SetAt(1, objects[2]);
    EXPECT_EQ(a[1], objects[2]);
    a.RemoveAt(0);
    EXPECT_EQ(a[0], objects[2]);
    a.RemoveAll();
    // Gives the array a block and an element again, so its destructor has something to release
    // when the scope ends.
    a.Add(objects[0]);
  }
  EXPECT_EQ(Tracked::alive, 3);
  for (Tracked* t : objects) delete t;
  EXPECT_EQ(Tracked::alive, 0);

  // A pointer to const passes through the void* storage and comes back with its own type.
  VPtrArray<const char*> names;
  const char* text = "text";
  names.Add(text);
  EXPECT_EQ(names[0], text);
}

}  // namespace
