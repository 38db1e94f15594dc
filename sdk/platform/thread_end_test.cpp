#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sdk/platform/platform.h"

namespace {

std::atomic<void*> g_seen{nullptr};
std::atomic<int> g_calls{0};

void Ended(void* value) {
  g_seen = value;
  ++g_calls;
}

TEST(ThreadEndTest, FunctionRunsWithTheThreadsValueWhenItEnds) {
  PlatThreadEndSlot slot;
  ASSERT_TRUE(PlatCreateThreadEndSlot(Ended, &slot));
  int marker = 0;
  std::thread([&] { EXPECT_TRUE(PlatSetThreadEndValue(slot, &marker)); }).join();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen, &marker);
  // A thread whose value is null again, and one that never set one: nothing runs.
  std::thread([&] {
    EXPECT_TRUE(PlatSetThreadEndValue(slot, &marker));
    EXPECT_TRUE(PlatSetThreadEndValue(slot, nullptr));
  }).join();
  std::thread([] {}).join();
  EXPECT_EQ(g_calls, 1);
}

}  // namespace
