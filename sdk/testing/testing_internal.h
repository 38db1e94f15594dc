// The per-system parts of sdk/testing (*_posix.cpp / *_windows.cpp).
#ifndef TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_
#define TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/testing/program.h"

namespace tgtest::testing_internal {

// Starts program with args in options.working_dir ("" : the current one)
// under options' limits, standard input from in_path and output / error into
// out_path / err_path. Returns the system's handle of the child, -1 when it
// could not be started (then *error names the step and the system's reason).
intptr_t Start(const std::string& program, const std::vector<std::string>& args,
               const ProgramOptions& options, const std::string& in_path,
               const std::string& out_path, const std::string& err_path, std::string* error);
// Whether the child has ended (waiting for it when block); then *exit_code
// is its exit status (-1 when killed) and *signal the signal that ended it,
// and the handle is released.
bool Poll(intptr_t child, bool block, int* exit_code, int* signal);
// Sends signal to the child; false on failure.
bool Signal(intptr_t child, int signal);

// Removes a folder and everything below it (names past the system's path
// limit included); true when it is gone.
bool RemoveTree(const std::string& path);

}  // namespace tgtest::testing_internal

#endif  // TOLLGROVE_SDK_TESTING_TESTING_INTERNAL_H_
