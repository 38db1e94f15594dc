/*
 * Starts a child with its standard streams on files, then waits for it or signals it by pid. Start
 * uses posix_spawn, or fork and ExecLimited when a resource limit is asked for. Once forked, a
 * step that fails in the child shows only as exit code 127, while a failed spawn gives -1 and a
 * reason. Poll reaps the child, and after that its pid must not be used again.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sdk/testing/testing_internal.h"

extern char** environ;

namespace tgtest::testing_internal {

namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecLimited(const char* program, char** argv, const ProgramOptions& options,
                              const char* in, const char* out, const char* err) {
  const int fds[3] = {open(in, O_RDONLY), open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(127);
    // A descriptor from 0 to 2 is itself a standard stream's number and stays open; a higher one
    // is a spare once duplicated.
    if (fds[i] > 2) close(fds[i]);
  }
  // Done after the opens, so a relative stream path is taken from the test's own directory; the
  // spawn actions below keep the same order.
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(127);
  if (options.address_space_limit != 0) {
    struct rlimit limit;
    // The hard limit is lowered too, so an unprivileged program cannot raise its own limit again.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  if (options.file_size_limit != 0) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    signal(SIGXFSZ, SIG_IGN);  // kept across exec: the write fails with EFBIG instead
  }
  execve(program, argv, environ);
  _exit(127);
}

}  // namespace

intptr_t Start(const std::string& program, const std::vector<std::string>& args,
               const ProgramOptions& options, const std::string& in_path,
               const std::string& out_path, const std::string& err_path, std::string* error) {
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  // argv needs writable strings, so it points into name and copies; neither may change or go
  // before the program is started.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (options.address_space_limit != 0 || options.file_size_limit != 0) {
    // posix_spawn cannot set limits for the child alone.
    if (access(program.c_str(), X_OK) != 0) {
      *error = std::string("not executable: ") + std::strerror(errno);
      return -1;
    }
    pid = fork();
    if (pid < 0) {
      *error = std::string("fork: ") + std::strerror(errno);
      return -1;
    }
    if (pid == 0) {
      ExecLimited(program.c_str(), argv.data(), options, in_path.c_str(), out_path.c_str(),
                  err_path.c_str());
    }
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    *error = std::string("posix_spawn: ") + std::strerror(spawned);
    return -1;
  }
  return pid;
}

// False means still running, with the outputs untouched. An exit with status 3 gives exit_code 3
// and signal 0; a death by signal 9 gives -1 and 9.
bool Poll(intptr_t child, bool block, int* exit_code, int* signal) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(static_cast<pid_t>(child), &status, block ? 0 : WNOHANG);
    if (done == 0) return false;
    if (done > 0) break;
    // A signal caught by the test itself can interrupt the wait, which is then simply repeated.
    if (errno == EINTR) continue;
    *exit_code = -1;  // not our child (any more): nothing to wait for
    *signal = 0;
    return true;
  }
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

// Only for a child Poll has not reported as ended: until it is reaped, the system does not give
// its pid to another process.
bool Signal(intptr_t child, int signal) { return kill(static_cast<pid_t>(child), signal) == 0; }

}  // namespace tgtest::testing_internal
