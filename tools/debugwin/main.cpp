// tollgrove-debugwin: listens as the debug window "Velkaris Debug Window" and
// prints every record it receives (kind, length, text), answering each with a
// number. Ends cleanly on SIGINT or SIGTERM.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/log/debug_output.h"
#include "sdk/platform/platform.h"
#include "tools/guarded_main.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: tollgrove-debugwin [--answer N]\n"
               "Listens as the debug window \"Velkaris Debug Window\" and prints each\n"
               "record it receives as: [kind K, length L] text\n"
               "  --answer N  the number sent back for each record (default 1)\n"
               "  --help      this text\n"
               "Stop with Ctrl+C (SIGINT) or SIGTERM.\n");
}

// Writes the text with control characters (other than line feed and tab)
// shown as \xNN, so a record cannot drive the terminal.
void PrintText(const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = text[i];
    if (c == '\n' || c == '\t' || c >= 0x20) {
      std::fputc(c == 0x7F ? '?' : c, stdout);
    } else {
      std::fprintf(stdout, "\\x%02X", c);
    }
  }
}

}  // namespace

static int DebugWinMain(int argc, char** argv) {
  long answer = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      char* end = nullptr;
      answer = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || answer < INT32_MIN || answer > INT32_MAX) {
        std::fprintf(stderr, "tollgrove-debugwin: bad number for --answer: %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    std::fprintf(stderr, "tollgrove-debugwin: unknown argument: %s\n", argv[i]);
    PrintUsage(stderr);
    return 2;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  PlatWindowListener listener = PlatCreateWindowListener(kDebugWindowTitle);
  if (listener == PLAT_NO_LISTENER) {
    std::fprintf(stderr,
                 "tollgrove-debugwin: cannot listen as \"Velkaris Debug Window\" "
                 "(another receiver running, or no runtime directory)\n");
    return 1;
  }
  std::fprintf(stdout, "Listening as \"Velkaris Debug Window\"; Ctrl+C ends.\n");
  std::fflush(stdout);

  static unsigned char buffer[65536];
  while (!g_stop) {
    int32_t kind = 0;
    uint32_t size = 0;
    // A short wait, so a stop request is seen promptly.
    if (!PlatReceiveCopyData(listener, 250, &kind, buffer, sizeof(buffer), &size,
                             static_cast<int32_t>(answer))) {
      continue;
    }
    const size_t kept = size < sizeof(buffer) ? size : sizeof(buffer);
    std::fprintf(stdout, "[kind %d, length %u] ", kind, size);
    PrintText(buffer, kept);
    if (kept < size) std::fprintf(stdout, "... (%u bytes not shown)", size - static_cast<uint32_t>(kept));
    if (kept == 0 || buffer[kept - 1] != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  PlatDestroyWindowListener(listener);
  std::fprintf(stdout, "Stopped.\n");
  return 0;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-debugwin", DebugWinMain)
