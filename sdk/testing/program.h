// Running one of our programs from a test and reading what it printed,
// without the shell: the arguments go to the program as they are (no quoting,
// no expansion), standard output and error are captured separately.
#ifndef TOLLGROVE_SDK_TESTING_PROGRAM_H_
#define TOLLGROVE_SDK_TESTING_PROGRAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tgtest {

class TempDir;

struct ProgramResult {
  bool started = false;  // false: the program could not be run at all
  int exit_code = -1;    // its exit status (-1 when it did not exit normally)
  int signal = 0;        // the signal that ended it (POSIX), else 0
  std::string out;       // standard output, byte for byte
  std::string err;       // standard error, byte for byte
  std::string error;     // why it could not be run or waited for ("" when it was)
};

struct ProgramOptions {
  std::string working_dir;  // "" for the test's own
  std::string input;        // standard input ("" : empty)
  std::string output_path;  // "": standard output captured; else written to this
                            // file (a device such as /dev/full included), out stays ""
  // Limits of the child's resources (0: none). POSIX only: elsewhere a
  // program asked to run under a limit is not started.
  uint64_t address_space_limit = 0;  // bytes of address space (ulimit -v)
  uint64_t file_size_limit = 0;      // bytes per file (ulimit -f); writes past it
                                     // fail with EFBIG instead of raising SIGXFSZ
};

// Runs program (a path, UTF-8) with args and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// A program started without waiting for it, for tests that stop it at a
// moment of their choosing. Output is captured as by RunProgram.
//
// Ownership: the child belongs to the object; one still running when the
// object goes is killed and waited for. Not copyable.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const ProgramOptions& options = {});
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  // Whether the program could be started.
  bool started() const { return child_ >= 0; }
  // Why it could not be started (the step and the system's reason); "" when it was.
  const std::string& error() const { return error_; }
  // True once the program has ended; never blocks.
  bool Ended();
  // Sends signal (a POSIX signal number) to a running program; on Windows the
  // program is ended at once with exit code 128 + signal. False when it has
  // already ended.
  bool Kill(int signal);
  // Waits for the end and returns how it ended and what it printed.
  ProgramResult Wait();

 private:
  std::unique_ptr<TempDir> streams_;
  intptr_t child_ = -1;  // the system's handle of the child; -1 when none
  std::string error_;
  bool ended_ = false;
  int exit_code_ = -1;
  int signal_ = 0;
};

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_PROGRAM_H_
