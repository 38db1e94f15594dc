// Removing a temporary folder on POSIX.
#include <filesystem>
#include <system_error>

#include "sdk/testing/testing_internal.h"

namespace tgtest::testing_internal {

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec;
}

}  // namespace tgtest::testing_internal
