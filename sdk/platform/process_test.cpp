// Process facts: terminal test and processor count.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "sdk/platform/platform.h"

namespace {

TEST(PlatProcessTest, OnlyStandardStreamsCanBeTerminals) {
  for (int fd : {-1, 3, 100}) EXPECT_FALSE(PlatIsTerminal(fd)) << fd;
}

TEST(PlatProcessTest, ProcessorCountIsWithinTheMachine) {
  const int count = PlatProcessorCount();
  EXPECT_GE(count, 1);
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine > 0) EXPECT_LE(count, static_cast<int>(machine));
}

}  // namespace
