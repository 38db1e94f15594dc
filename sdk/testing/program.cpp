// The portable part of running programs: the captured streams go through
// files of a private temporary folder, read back once the program has ended.
#include "sdk/testing/program.h"

#include <cstdio>

#include "sdk/testing/testing_internal.h"
#include "sdk/testing/temp_dir.h"

namespace tgtest {

// Each step runs only if the one before it worked; the first failure puts its reason in error_ and
// leaves child_ negative, which started() reads as not started.
StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options)
    : streams_(new TempDir("tollgrove_run_")) {
  if (streams_->path().empty()) {
    error_ = "cannot make a temporary folder for its streams";
  } else if (!WriteFileText(streams_->Path("in"), options.input)) {
    error_ = "cannot write " + streams_->Path("in");
  } else {
    const std::string out =
        options.output_path.empty() ? streams_->Path("out") : options.output_path;
    child_ = testing_internal::Start(program, args, options, streams_->Path("in"), out,
                                     streams_->Path("err"), &error_);
    if (child_ < 0 && error_.empty()) error_ = "not started";
  }
  if (started()) return;
  // Said where the test's output shows it: a failed start is otherwise only
  // a status of -1.
  std::fprintf(stderr, "tgtest: cannot start %s: %s\n", program.c_str(), error_.c_str());
}

StartedProgram::~StartedProgram() {
  if (started() && !Ended()) {
    // The child is reaped before streams_ goes, since destroying that removes the folder its
    // output is written to.
    Kill(9);
    Wait();
  }
}

bool StartedProgram::Ended() {
  if (!started()) return true;
  // Poll gives up the child once it reports the end, so ended_ keeps it from being asked twice
  // about the same one.
  if (!ended_) ended_ = testing_internal::Poll(child_, false, &exit_code_, &signal_);
  return ended_;
}

bool StartedProgram::Kill(int signal) {
  // Ended() may have just reaped the child, and its pid could then belong to another process, so
  // no signal is sent.
  if (Ended()) return false;
  return testing_internal::Signal(child_, signal);
}

ProgramResult StartedProgram::Wait() {
  ProgramResult result;
  if (!started()) {
    result.error = error_;
    return result;
  }
  if (!ended_) ended_ = testing_internal::Poll(child_, true, &exit_code_, &signal_);
  if (!ended_) result.error = "the wait for its end failed";
  result.started = true;
  result.exit_code = exit_code_;
  result.signal = signal_;
  // With output_path set there is no "out" file in the folder, and ReadFileText gives "" for a
  // missing file.
  result.out = ReadFileText(streams_->Path("out"));
  result.err = ReadFileText(streams_->Path("err"));
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  // Wait() copies the output into the result before child's destructor deletes the files.
  StartedProgram child(program, args, options);
  return child.Wait();
}

}  // namespace tgtest
