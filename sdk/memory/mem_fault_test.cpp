// The allocation-failure injection switch and the sweep built on it.
#include "sdk/memory/mem_fault.h"

#include <gtest/gtest.h>

#include <new>

#include "sdk/memory/mem_fault_sweep.h"
#include "sdk/memory/memory.h"

namespace {

int* volatile g_escape = nullptr;  // keeps the compiler from eliding new/delete

TEST(MemFault, TheNthAllocationFailsAndOnlyIt) {
  MemFreeTemp(MemAllocTemp(1));  // the temporary arena is set up on first use
  MemFaultArm(3, false);
  void* a = MemAlloc(10);
  void* b = MemAlloc(2000);
  void* c = MemAlloc(10);      // the third
  void* d = MemAllocTemp(100);
  void* e = MemRealloc(nullptr, 50);
  MemFaultDisarm();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_NE(e, nullptr);
  EXPECT_TRUE(MemFaultTriggered());
  EXPECT_EQ(MemFaultAllocations(), 5);
  EXPECT_EQ(MemFaultLiveBlocks(), 4);
  MemFree(a);
  MemFree(b);
  MemFreeTemp(d);
  MemFree(e);
  EXPECT_EQ(MemFaultLiveBlocks(), 0);  // frees after disarming still count
}

TEST(MemFault, PersistentModeFailsEveryAllocationFromTheNth) {
  MemFaultArm(2, true);
  void* a = MemAlloc(16);
  void* grown = MemRealloc(a, 5000);   // growing needs a new block: fails
  void* b = MemAlloc(16);
  void* t = MemAllocTemp(64);
  void* aligned = MemAllocAligned(64, 64);
  MemFaultDisarm();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(grown, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(aligned, nullptr);
  EXPECT_EQ(MemFaultLiveBlocks(), 1);  // a stays valid after the failed growth
  MemFree(a);
  EXPECT_EQ(MemFaultLiveBlocks(), 0);
  // Disarmed, nothing fails.
  void* c = MemAlloc(16);
  EXPECT_NE(c, nullptr);
  MemFree(c);
}

TEST(MemFault, TheThrowingNewStillThrowsWhenItReachesTheManager) {
  if (!MemFaultCoversNew()) GTEST_SKIP() << "this build keeps the runtime's own new";
  MemFaultArm(1, false);
  bool threw = false;
  try {
    g_escape = new int(5);
    delete g_escape;
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  MemFaultDisarm();
  EXPECT_TRUE(threw);
}

// Whether allocating (one form of new, freed by its own delete) failed:
// returned null or threw std::bad_alloc. The block passes through g_sink so
// that the pair is not elided.
void* volatile g_sink = nullptr;
template <typename Allocate, typename Release>
bool AllocationFails(Allocate allocate, Release release) {
  try {
    auto* p = allocate();
    const bool failed = p == nullptr;
    g_sink = p;
    release(p);
    return failed;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

constexpr auto kDeleteOne = [](auto* p) { delete p; };
constexpr auto kDeleteArray = [](auto* p) { delete[] p; };

struct alignas(64) Aligned {
  char bytes[64];
};

// A program that links the manager's new must have every form of it failed
// by the switch: a sanitizer's or the runtime's new winning the link instead
// would leave the sweeps skipping every allocation made with new.
TEST(MemFault, EveryFormOfNewIsFailedWhereTheProgramReplacesIt) {
#ifndef TOLLGROVE_NEW_REPLACED
  GTEST_SKIP() << "this build keeps the runtime's own new";
#else
  struct Form {
    const char* name;
    bool (*fails)();
  };
  const Form forms[] = {
      {"new (nothrow)",
       [] { return AllocationFails([] { return new (std::nothrow) char; }, kDeleteOne); }},
      {"new[] (nothrow)",
       [] { return AllocationFails([] { return new (std::nothrow) char[40]; }, kDeleteArray); }},
      {"aligned new (nothrow)",
       [] { return AllocationFails([] { return new (std::nothrow) Aligned; }, kDeleteOne); }},
      {"aligned new[] (nothrow)",
       [] { return AllocationFails([] { return new (std::nothrow) Aligned[3]; }, kDeleteArray); }},
      {"new", [] { return AllocationFails([] { return new int(1); }, kDeleteOne); }},
      {"new[]", [] { return AllocationFails([] { return new int[50]; }, kDeleteArray); }},
      {"aligned new", [] { return AllocationFails([] { return new Aligned; }, kDeleteOne); }},
      {"aligned new[]",
       [] { return AllocationFails([] { return new Aligned[2]; }, kDeleteArray); }},
  };
  for (const Form& form : forms) {
    MemFaultArm(1, false);
    const bool failed = form.fails();
    const int64_t asked = MemFaultAllocations();
    MemFaultDisarm();
    EXPECT_TRUE(failed) << form.name;
    EXPECT_EQ(asked, 1) << form.name;
  }
  EXPECT_TRUE(MemFaultCoversNew());
#endif
}

TEST(MemFault, SweepFindsLeaksAndWrongResults) {
  // A careful operation: every failure is handled and everything freed.
  FaultSweep good = SweepAllocationFailures([] {
    void* a = MemAlloc(100);
    void* b = MemAlloc(3000);
    FaultRunResult r = a != nullptr && b != nullptr ? kFaultRunRight : kFaultRunFailed;
    MemFree(a);
    MemFree(b);
    return r;
  });
  EXPECT_TRUE(good.Clean());
  EXPECT_EQ(good.points, 2);
  // One that leaks its first block when the second fails (kept aside here
  // and freed afterwards).
  static void* left_behind = nullptr;
  FaultSweep leaky = SweepAllocationFailures([] {
    void* a = MemAlloc(100);
    if (a == nullptr) return kFaultRunFailed;
    void* b = MemAlloc(100);
    if (b == nullptr) {
      left_behind = a;
      return kFaultRunFailed;
    }
    MemFree(a);
    MemFree(b);
    return kFaultRunRight;
  });
  EXPECT_FALSE(leaky.Clean());
  EXPECT_EQ(leaky.leaking_runs, 1);
  EXPECT_EQ(leaky.first_bad, 2);
  MemFree(left_behind);
}

}  // namespace
