// Exit-status macros for the Windows test build: the compat system() and
// pclose() return the exit code shifted as a POSIX wait status.
#ifndef TOLLGROVE_WIN_COMPAT_SYS_WAIT_H_
#define TOLLGROVE_WIN_COMPAT_SYS_WAIT_H_
#define WIFEXITED(s) (((s) & 0x7f) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
#define WIFSIGNALED(s) (((s) & 0x7f) != 0)
#define WTERMSIG(s) ((s) & 0x7f)
#endif
