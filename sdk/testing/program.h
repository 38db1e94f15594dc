// Running one of our programs from a test and reading what it printed,
// without the shell: the arguments go to the program as they are (no quoting,
// no expansion), standard output and error are captured separately.
#ifndef TOLLGROVE_SDK_TESTING_PROGRAM_H_
#define TOLLGROVE_SDK_TESTING_PROGRAM_H_

#include <string>
#include <vector>

namespace tgtest {

struct ProgramResult {
  bool started = false;  // false: the program could not be run at all
  int exit_code = -1;    // its exit status (-1 when it did not exit normally)
  std::string out;       // standard output, byte for byte
  std::string err;       // standard error, byte for byte
};

struct ProgramOptions {
  std::string working_dir;  // "" for the test's own
  std::string input;        // standard input ("" : empty)
};

// Runs program (a path, UTF-8) with args and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_PROGRAM_H_
