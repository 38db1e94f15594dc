#include "region/output_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The sink keeps the order of text() and Room() bytes, takes a piece larger
// than its buffer, and remembers a stream that refuses.
TEST(OutputSinkTest, OrderAndLargePiecesAndRefusal) {
  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  {
    OutputSink sink(file);
    sink.text() += "a";
    char* p = sink.Room(2);
    *p++ = 'b';
    sink.Advance(p);
    sink.text() += "c";
    sink.MaybeFlush();
    const std::string big(3 << 20, 'x');
    p = sink.Room(big.size());
    std::memcpy(p, big.data(), big.size());
    sink.Advance(p + big.size());
    p = sink.Room(1);
    *p++ = 'd';
    sink.Advance(p);
    ASSERT_TRUE(sink.Finish());
  }
  std::rewind(file);
  std::string back;
  char buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof(buf), file)) > 0) back.append(buf, got);
  std::fclose(file);
  EXPECT_EQ("abc" + std::string(3 << 20, 'x') + "d", back);

  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  OutputSink refused(full);
  for (int i = 0; i < 4; ++i) {
    char* q = refused.Room(1 << 19);
    std::memset(q, 'y', 1 << 19);
    refused.Advance(q + (1 << 19));
  }
  EXPECT_FALSE(refused.Finish());
  EXPECT_EQ(ENOSPC, refused.error());
  std::fclose(full);
}

}  // namespace
