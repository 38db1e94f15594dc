// What every vpack command shares: the parsed options, messages in the form
// "vpack: WHAT: REASON" (the SDK's own reason taken from the file module's
// error sink), and the conversions between UTF-8 names on disk and on the
// command line and the package's narrow names in the process code page.
#ifndef TOLLGROVE_TOOLS_VPACK_VPACK_SUPPORT_H_
#define TOLLGROVE_TOOLS_VPACK_VPACK_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/base/vstring.h"

namespace vpack {

namespace fs = std::filesystem;

// How existing files are treated by extract.
enum class Overwrite { kAsk, kAlways, kNever };

struct Options {
  std::string command;            // the full command name (aliases resolved)
  std::vector<std::string> args;  // positional arguments after the command
  bool compress = false;
  bool encrypt = false;
  bool game = false;
  bool has_seed = false;
  uint32_t seed = 0;
  bool follow_links = true;       // --no-follow clears it
  bool crc = false;               // --crc: CRC-32 in the entry's reserved word
  bool check_crc = true;          // --no-crc-check clears it (extract, cat)
  int jobs = 0;                   // -j N; 0: the number of processors
  std::string dir;                // -d DIR for extract ("" : not given)
  bool dir_given = false;
  Overwrite overwrite = Overwrite::kAsk;
  bool json = false;              // list --json
  bool tsv = false;               // list --tsv (the older tab-separated form)
  int verbosity = 1;              // 0 with -q, 2 with -v
};

// The options of the running command (set once by main).
const Options& CurrentOptions();
void SetCurrentOptions(const Options& options);

// Forgets the SDK messages seen so far.
void ClearSdkMessages();
// The SDK's messages since the last clear, joined with "; " (empty if none).
std::string TakeSdkMessages();

// Prints "vpack: what: reason" on standard error (": reason" left out when
// empty) and returns 1. A reason of "" falls back to the SDK's messages.
int Fail(const std::string& what, const std::string& reason = "");
// The same without deciding the exit status.
void Complain(const std::string& what, const std::string& reason);
// A note on standard error ("vpack: text"), not shown with -q.
void Note(const std::string& text);
// A usage error: the message, "Try 'vpack --help'." and exit status 2.
int Usage(const std::string& what);
// The reason of the last failed system call (strerror of errno).
std::string SystemReason();
std::string SystemReason(int error);

// UTF-8 text into the process code page; false when a character has no form
// there (it would be stored as '?', a different name).
bool Utf8ToNarrow(const std::string& utf8, VString* narrow);
// Process code page text as UTF-8.
std::string NarrowToUtf8(const char* narrow);
// A package name for people: UTF-8 with '/' separators.
std::string DisplayName(const char* narrow);
// A path as UTF-8 text with '/' separators.
std::string Utf8Of(const fs::path& path);
// UTF-8 text safe to show on a terminal: control characters (C0, DEL and
// C1) written as \xHH, so a name cannot send escape sequences.
std::string EscapeControls(const std::string& utf8);

// Reads a whole regular file into data, sized by the file as it is now:
// a file that grows or shrinks while it is read is an error.
bool ReadDiskFile(const fs::path& path, uint64_t expected_size, std::vector<uint8_t>* data,
                  std::string* why);

// "verb N/M files" on standard error while a command runs, only when it is
// a terminal and not with -q or -v. Step may be called from any thread.
class Progress {
 public:
  Progress(const char* verb, size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // One more file done.
  void Step();
  // Ends the line (before other messages, and at the end).
  void Done();

 private:
  const char* verb_;
  size_t total_;
  bool shown_ = false;
  bool enabled_;
  size_t done_ = 0;
  std::mutex lock_;
};

// From here on SIGINT and SIGTERM only ask the writing command to stop at the
// next file, so it can remove its temporary file (and leave an edited
// package unsaved) before it ends with 128 + the signal's number.
void CatchInterrupts();
// The signal that asked to stop, or 0.
int InterruptSignal();

// Runs work(i) for i in [0, count) on jobs threads (this one included);
// each index once, in no particular order.
void ForEachParallel(size_t count, int jobs, const std::function<void(size_t)>& work);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_VPACK_SUPPORT_H_
