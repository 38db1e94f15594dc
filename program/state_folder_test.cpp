// The state folder follows the XDG rule: XDG_STATE_HOME only when it is an
// absolute path, else ~/.local/state; no home, no folder.
#include "program/state_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/testing/environment.h"

namespace {

#ifndef _WIN32
// Runs every case in this one process by changing its environment, and puts the first values back
// after the last case.
TEST(StateFolderTest, FollowsTheXdgRule) {
  struct Case {
    const char* state;  // null: unset
    const char* home;
    const char* folder;
  };
  // An empty or relative XDG_STATE_HOME gives way to HOME; when HOME is relative too, the answer
  // is "" and not a path under the current folder.
  const Case cases[] = {
      {"/x/state", "/h", "/x/state/tollgrove"},
      {"relative/state", "/h", "/h/.local/state/tollgrove"},
      {"", "/h", "/h/.local/state/tollgrove"},
      {nullptr, "/h", "/h/.local/state/tollgrove"},
      {nullptr, nullptr, ""},
      {"relative", "also-relative", ""},
  };
  std::vector<std::pair<std::string, const char*>> saved;
  for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    // The value is copied, since changing the variable later may invalidate getenv's pointer; a
    // null second member marks a variable that was unset, not merely empty.
    saved.push_back({value != nullptr ? value : "", value != nullptr ? name : nullptr});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state != nullptr ? c.state : "(unset)") + " " +
                 (c.home != nullptr ? c.home : "(unset)"));
    if (c.state != nullptr) {
      ASSERT_TRUE(tgtest::SetEnv("XDG_STATE_HOME", c.state));
    } else {
      ASSERT_TRUE(tgtest::UnsetEnv("XDG_STATE_HOME"));
    }
    if (c.home != nullptr) {
      ASSERT_TRUE(tgtest::SetEnv("HOME", c.home));
    } else {
      ASSERT_TRUE(tgtest::UnsetEnv("HOME"));
    }
    std::string folder = RuntimeStateFolder();
    // RuntimeStateFolder joins with a backslash; the cases are written with '/'.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    EXPECT_EQ(folder, c.folder);
  }
  // In the order of the loop that filled saved, as the index pairs the two.
  const char* names[] = {"XDG_STATE_HOME", "HOME"};
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second != nullptr) {
      tgtest::SetEnv(names[i], saved[i].first);
    } else {
      tgtest::UnsetEnv(names[i]);
    }
  }
}
#endif

}  // namespace
