/*
 * Checks the suffix rule against a table of paths, with null tested apart from it.
 */
#include "sdk/pack/package_path.h"

#include <gtest/gtest.h>

namespace {

TEST(PackagePathTest, TheExtensionDecidesInAnyCase) {
  const struct {
    const char* path;
    bool package;
  } cases[] = {
      {"data.pck", true},   {"DATA.PCK", true},  {"d/x.Pck", true},    {".pck", true},
      {"dir\\.pck", true},  {"data.pkg", false}, {"data.pck ", false}, {"datapck", false},
      {"data.pckx", false}, {"pck", false},      {"", false},          {"\xD6\xD0.pck", true},
  };
  for (const auto& c : cases) {
    // Names the path in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsPackagePath(c.path), c.package);
  }
  EXPECT_FALSE(IsPackagePath(nullptr));
}

}  // namespace
