/*
 * Gives the vpack commands their common ground: the options in force, messages on standard error,
 * name conversion, whole-file reads, interrupts, progress and parallel work. Failures meet in
 * Complain, which prints the caller's reason or, when that is empty, what the SDK's error sink has
 * gathered, and then empties the sink. Note and the Progress constructor read the stored options,
 * so SetCurrentOptions has to run before them. The signal handler just records the signal; code
 * that can stop early has to poll InterruptSignal and clean up itself.
 */
#include "tools/vpack/vpack_support.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "sdk/base/codepage.h"
#include "sdk/base/vwstring.h"
#include "sdk/file/error_sink.h"
#include "sdk/platform/platform.h"

namespace vpack {

namespace {

constexpr int kUtf8CodePage = 65001;

Options g_options;

}  // namespace

const Options& CurrentOptions() { return g_options; }
void SetCurrentOptions(const Options& options) { g_options = options; }

void ClearSdkMessages() { ErrorSinkClear(); }

std::string TakeSdkMessages() {
  std::string out;
  for (int i = 0; i < ErrorSinkCount(); ++i) {
    if (!out.empty()) out += "; ";
    out += NarrowToUtf8(ErrorSinkMessage(i));
  }
  ErrorSinkClear();
  return out;
}

void Complain(const std::string& what, const std::string& reason) {
  const std::string why = reason.empty() ? TakeSdkMessages() : reason;
  if (why.empty()) {
    std::fprintf(stderr, "vpack: %s\n", what.c_str());
  } else {
    std::fprintf(stderr, "vpack: %s: %s\n", what.c_str(), why.c_str());
  }
  // Needed when the caller gave a reason and the sink was not read: messages left there would be
  // printed as the reason of a later, unrelated failure.
  ErrorSinkClear();
}

int Fail(const std::string& what, const std::string& reason) {
  Complain(what, reason);
  return 1;
}

void Note(const std::string& text) {
  if (g_options.verbosity > 0) std::fprintf(stderr, "vpack: %s\n", text.c_str());
}

int Usage(const std::string& what) {
  std::fprintf(stderr, "vpack: %s\nTry 'vpack --help'.\n", what.c_str());
  return 2;
}

// Later library calls may overwrite errno, so call this straight after the failure, or save errno
// and use the overload. An error of 0 gives "failed", since strerror(0) would read like success.
std::string SystemReason() { return SystemReason(errno); }
std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : "failed"; }

bool Utf8ToNarrow(const std::string& utf8, VString* narrow) {
  const VWString wide = ToWideString(kUtf8CodePage, utf8.c_str());
  return ToNarrowExact(wide, static_cast<size_t>(wide.GetLength()), narrow);
}

std::string NarrowToUtf8(const char* narrow) {
  VString utf8 = ToNarrowString(kUtf8CodePage, ToWideString(narrow));
  return std::string(utf8, utf8.GetLength());
}

std::string DisplayName(const char* narrow) {
  // Converted before the separators are replaced: in some double-byte code pages the second byte
  // of a character can be 0x5C, while in UTF-8 that byte is always a real backslash.
  std::string name = NarrowToUtf8(narrow);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string EscapeControls(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // 0x100 lies above every byte value, so it can mark "copy as is". Byte 1B becomes the four
    // characters \x1B, and the pair C2 9B becomes \x9B; C2 A9 is no control, so both bytes are
    // copied, one per round.
    unsigned code = 0x100;  // none
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
      // U+0080..U+009F: some terminals take U+009B as the start of a sequence.
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        ++i;
      }
    }
    if (code == 0x100) {
      out += static_cast<char>(c);
      continue;
    }
    char text[8];
    std::snprintf(text, sizeof(text), "\\x%02X", code);
    out += text;
  }
  return out;
}

bool ReadDiskFile(const fs::path& path, uint64_t expected_size, std::vector<uint8_t>* data,
                  std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = SystemReason();
    return false;
  }
  // One byte more than expected is asked for, so growth is seen as well.
  data->resize(static_cast<size_t>(expected_size) + 1);
  in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(data->size()));
  const uint64_t got = static_cast<uint64_t>(in.gcount());
  // Reaching the end early sets eofbit and failbit, which is the normal case here because of the
  // extra byte, so bad() is tested and not fail(). With 10 bytes expected 11 are asked for: 10
  // read is right, 11 means the file grew, 9 that it shrank.
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  if (got != expected_size) {
    *why = "file changed while it was read";
    return false;
  }
  data->resize(static_cast<size_t>(got));
  return true;
}

namespace {

// volatile sig_atomic_t is a type the language lets a signal handler write; the handler does
// nothing beyond this store.
volatile std::sig_atomic_t g_interrupt = 0;

extern "C" void OnInterrupt(int signal_number) { g_interrupt = signal_number; }

}  // namespace

void CatchInterrupts() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

int InterruptSignal() { return g_interrupt; }

Progress::Progress(const char* verb, size_t total)
    : verb_(verb), total_(total), enabled_(g_options.verbosity == 1 && PlatIsTerminal(stderr)) {}

Progress::~Progress() { Done(); }

void Progress::Step() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> guard(lock_);
  ++done_;
  // Draws at every 64th file and at the last: a total of 130 gives lines at 64, 128 and 130.
  if (done_ != total_ && done_ % 64 != 0) return;
  std::fprintf(stderr, "\r%s %zu/%zu files", verb_, done_, total_);
  shown_ = true;
}

void Progress::Done() {
  std::lock_guard<std::mutex> guard(lock_);
  // shown_ makes repeated calls harmless: the destructor adds no second newline after an explicit
  // Done, and none at all if nothing was drawn.
  if (shown_) std::fprintf(stderr, "\n");
  shown_ = false;
}

void ForEachParallel(size_t count, int jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  // What a helper thread throws (memory running short) is handed to this
  // thread, which throws it on after every helper has ended.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto run = [&] {
    try {
      // The atomic increment gives each index to one thread. Threads run next past count when they
      // finish, which is harmless.
      for (size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      next = count;  // the others stop at their next item
      std::lock_guard<std::mutex> guard(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  // This thread works too, so helpers are one fewer than jobs and than items: 4 jobs for 3 items
  // start 2 helpers. With jobs at 0 or 1 everything runs here.
  const size_t extra = std::min<size_t>(jobs > 1 ? jobs - 1 : 0, count > 1 ? count - 1 : 0);
  std::vector<std::thread> threads;
  try {
    threads.reserve(extra);  // no growth while helpers run
    for (size_t t = 0; t < extra; ++t) threads.emplace_back(run);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // Fewer helpers than asked (memory or a process limit): this thread and
    // those started share the work.
  }
  run();
  // Helpers use next, failure and work by reference, so all must end before this function returns
  // or throws. After the joins failure can be read without its lock.
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vpack
