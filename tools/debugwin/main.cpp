// tollgrove-debugwin: listens as the debug window "Velkaris Debug Window" and
// prints every record it receives (kind, length, text), answering each with a
// number. Ends cleanly on SIGINT or SIGTERM. Records are text in the process
// code page (936): they are shown converted to UTF-8, or as they came with
// --raw. With --send it is the other end: it sends one record as the SDK does.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/base/codepage.h"
#include "sdk/log/debug_output.h"
#include "sdk/platform/platform.h"
#include "program/utf8_args.h"
#include "sdk/base/utf8_text.h"
#include "program/guarded_main.h"
#include "program/state_folder.h"

#ifndef TOLLGROVE_VERSION
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: tollgrove-debugwin [--answer N] [--raw]\n"
               "       tollgrove-debugwin --send TEXT [--kind K]\n"
               "Listens as the debug window \"Velkaris Debug Window\" and prints each\n"
               "record it receives as: [kind K, length L] text\n"
               "  --answer N  the number sent back for each record (default 1)\n"
               "  --raw       print the text's bytes as they came (code page 936) instead\n"
               "              of converting them to UTF-8\n"
               "  --send TEXT send TEXT (UTF-8, converted to code page 936) as one record,\n"
               "              as the SDK does, print the window's answer and exit\n"
               "  --kind K    the record kind for --send (default 0)\n"
               "  --help      this text\n"
               "  --version   show the version and exit\n"
               "Stop with Ctrl+C (SIGINT) or SIGTERM.\n"
               "Exit status of --send: 0 when a window answered the record, 1 when none\n"
               "listens or it did not answer.\n");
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

// Writes code-page text converted to UTF-8; control characters (C0 other than
// line feed and tab, DEL and C1) are shown as \xNN or \uNNNN.
void PrintConverted(const unsigned char* text, size_t length) {
  std::string utf8;
  if (length > 0) {
    const char* bytes = reinterpret_cast<const char*>(text);
    const int code_page = GetCodePage();
    const int units = ConvertMultiByteToWide(code_page, bytes, static_cast<int>(length), nullptr, 0);
    std::u16string wide(units > 0 ? static_cast<size_t>(units) : 0, u'\0');
    if (units > 0) {
      ConvertMultiByteToWide(code_page, bytes, static_cast<int>(length), wide.data(), units);
    }
    // A unit at a time, so that U+0000 inside a record is shown, not an end.
    for (size_t i = 0; i < wide.size(); ++i) {
      char16_t unit[3] = {wide[i], 0, 0};
      if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) unit[1] = wide[++i];
      const char32_t c = unit[0];
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(c));
        utf8 += escaped;
      } else if (c >= 0x80 && c <= 0x9F) {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
        utf8 += escaped;
      } else {
        AppendUtf16AsUtf8(utf8, unit);
      }
    }
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

// --send: one record to the listening window, cut as DebugWindowPrint cuts
// it (its 1024-byte buffer). Fails unless the window answers the record.
int Send(const std::string& utf8, long kind) {
  PlatWindow window = PlatFindWindow(kDebugWindowTitle);
  if (window == PLAT_NO_WINDOW) {
    std::fprintf(stderr, "tollgrove-debugwin: no window \"Velkaris Debug Window\" is listening\n");
    return 1;
  }
  const std::u16string wide = Utf8ToUtf16(utf8.c_str());
  VString narrow = ToNarrowString(wide.c_str());
  const char* text = static_cast<const char*>(narrow);
  const size_t length = std::min<size_t>(std::strlen(text), 1023);
  int32_t answer = 0;
  const bool answered = PlatSendCopyData(window, static_cast<int32_t>(kind), text,
                                         static_cast<uint32_t>(length), &answer);
  PlatCloseWindow(window);
  if (!answered) {
    std::fprintf(stderr,
                 "tollgrove-debugwin: the window \"Velkaris Debug Window\" did not answer the record\n");
    return 1;
  }
  std::printf("%d\n", answer);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

bool ParseNumber(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtol(text, &end, 10);
  return end != text && *end == 0 && errno == 0 && *out >= INT32_MIN && *out <= INT32_MAX;
}

}  // namespace

static int DebugWinMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);  // Windows: argv in UTF-8 too
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
  long answer = 1;
  long kind = 0;
  bool raw = false;
  const char* send = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tollgrove-debugwin (Tollgrove) %s\n", TOLLGROVE_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &answer)) {
        std::fprintf(stderr, "tollgrove-debugwin: bad number for --answer: %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--kind") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &kind)) {
        std::fprintf(stderr, "tollgrove-debugwin: bad number for --kind: %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--send") == 0 && i + 1 < argc) {
      send = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
      continue;
    }
    std::fprintf(stderr, "tollgrove-debugwin: unknown argument: %s\n", argv[i]);
    PrintUsage(stderr);
    return 2;
  }

  if (send != nullptr) return Send(send, kind);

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

  // The most of one record the receiver keeps; the rest is only counted.
  static unsigned char buffer[PLAT_DEBUG_RECORD_KEEP];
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
    if (raw) {
      PrintText(buffer, kept);
    } else {
      PrintConverted(buffer, kept);
    }
    if (kept < size) std::fprintf(stdout, "... (%u bytes not shown)", size - static_cast<uint32_t>(kept));
    if (kept == 0 || buffer[kept - 1] != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  PlatDestroyWindowListener(listener);
  std::fprintf(stdout, "Stopped.\n");
  return 0;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-debugwin", DebugWinMain)
