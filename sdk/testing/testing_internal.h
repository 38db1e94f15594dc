// The per-system parts of sdk/testing (*_posix.cpp / *_windows.cpp).
#ifndef TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_
#define TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_

#include <string>
#include <vector>

namespace tgtest::testing_internal {

// Starts program with args in working_dir ("" : the current one), standard
// input from in_path and output / error into out_path / err_path, and waits.
// False when it could not be started; *exit_code its exit status.
bool Spawn(const std::string& program, const std::vector<std::string>& args,
           const std::string& working_dir, const std::string& in_path,
           const std::string& out_path, const std::string& err_path, int* exit_code);

// Removes a folder and everything below it (names past the system's path
// limit included); true when it is gone.
bool RemoveTree(const std::string& path);

}  // namespace tgtest::testing_internal

#endif  // TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_
