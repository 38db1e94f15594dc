// Plain-text log files whose lines carry the local time of day to the
// millisecond. All log files live in one process-wide log directory, "Logs"
// unless SetLogDir chose another; a relative directory is taken relative to
// the process's current directory.
//
// File layout (text mode):
//   "%s\nCreated(or opened) on %02d/%02d/%04d %02d:%02d:%02d\n\n"  (Create)
//   "[%02d:%02d:%02d.%03d] %s\n"                                   (each Log)
//   "[..] Log file closed successfully!\n"                          (Close)
//
// No operation reports failure: a log that cannot be opened writes nothing.
// VLog takes no lock; each line is one formatted write followed by a flush.
#ifndef TOLLGROVE_SDK_LOG_VLOG_H_
#define TOLLGROVE_SDK_LOG_VLOG_H_

#include <cstdio>

// printf-style argument checking where the compiler offers it.
#ifndef TOLLGROVE_PRINTF_FORMAT
#if defined(__GNUC__)
#define TOLLGROVE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define TOLLGROVE_PRINTF_FORMAT(f, a)
#endif
#endif

// One log file. Not copyable. The owner calls Close before destroying it; the
// destructor releases nothing (a stream still open at destruction stays open).
class VLog {
 public:
  VLog();
  virtual ~VLog();

  VLog(const VLog&) = delete;
  VLog& operator=(const VLog&) = delete;

  // Creates the log directory (one level) when missing, opens
  // "<log dir>\<file_name>" for appending or replacing and writes the header.
  // Always true, also when the file did not open.
  bool Create(const char* file_name, const char* title, bool append);
  // Writes one time-stamped line and flushes it. Always true; does nothing
  // without an open stream. Virtual so an owner can also keep the message
  // elsewhere (the file module's error sink).
  virtual bool Log(const char* text);
  // Writes "Log file closed successfully!" and closes the stream. Always true.
  bool Close();

  // True while a stream is open.
  bool IsOpen() const { return file_ != nullptr; }

 private:
  FILE* file_;  // the open log stream, or null
};

// Formats the message (C-locale numbers, at most 2047 characters kept) and
// writes it with log->Log. The caller makes sure log is not null.
bool LogPrintf(VLog* log, const char* format, ...)
    TOLLGROVE_PRINTF_FORMAT(2, 3);

// Sets the log directory (259 characters at most, one trailing '\' removed)
// and creates it (one level) when it cannot be accessed.
void SetLogDir(const char* dir);
// The current log directory (initially "Logs").
const char* GetLogDir();
// The path of file_name inside the log directory (created, one level, when it
// cannot be accessed) into out; false when it does not fit in capacity.
bool MakeLogFilePath(const char* file_name, char* out, size_t capacity);
// Opens file_name in the log directory as fopen does with mode ("wb", "at",
// ...), making the directory first as MakeLogFilePath does; null when it
// cannot be opened. In the private mode the file is opened without following
// a link (PlatOpenPrivateFile).
FILE* OpenLogFile(const char* file_name, const char* mode);

// Private log files, for a program that keeps them in the user's state
// folder: the log directory becomes "<folder>\Logs". Nothing is made now;
// when a log file is first opened, folder and its Logs are made private to
// the user (PlatMakePrivateFolder: a link at either is refused, and then no
// file is written). A null or empty folder, or one too long to hold, means
// no log file is ever opened. SetLogDir ends the private mode.
void SetPrivateLogFolder(const char* folder);

#endif  // TOLLGROVE_SDK_LOG_VLOG_H_
