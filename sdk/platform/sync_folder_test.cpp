// PlatSyncFolder: a folder's names reach the device; anything that is not a
// folder is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sdk/platform/platform.h"
#include "sdk/testing/temp_dir.h"

namespace {

TEST(PlatSyncFolderTest, SyncsAFolderAndRefusesWhatIsNone) {
  tgtest::TempDir temp("syncfolder");
  ASSERT_FALSE(temp.path().empty());
  const std::string file = temp.path() + "/file.bin";
  FILE* f = PlatOpenFile(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("data", f);
  ASSERT_TRUE(PlatFlushFile(f, true));
  std::fclose(f);
  EXPECT_TRUE(PlatSyncFolder(temp.path().c_str()));
  EXPECT_FALSE(PlatSyncFolder(file.c_str()));
  EXPECT_FALSE(PlatSyncFolder((temp.path() + "/missing").c_str()));
  EXPECT_FALSE(PlatSyncFolder(""));
}

}  // namespace
