// vpack: Tollgrove's package tool. Builds, inspects and unpacks packages with
// the SDK's own package classes. Names inside a package are narrow texts in
// the process code page with '\' separators; names on disk and on the command
// line are UTF-8.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/file/file_module.h"
#include "sdk/log/debug_output.h"
#include "sdk/platform/platform.h"
#include "sdk/pack/pack_format.h"
#include "program/utf8_args.h"
#include "program/guarded_main.h"
#include "program/state_folder.h"
#include "tools/vpack/commands.h"

#ifndef TOLLGROVE_VERSION
// Turns the command line into one Options value, prepares the SDK's file module and hands control
// to the function for the chosen command, whose result becomes the exit status. ParseArguments
// settles the syntax first, so help, version and usage errors return before the file module is
// started. The command then runs between FileModuleInitWithoutLogFile and FileModuleShutdown.
// Meanwhile OutOfMemoryNoted may set g_out_of_memory, which VpackMain reads once the command is
// done to decide whether a failure is reported as memory running short.
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

using vpack::Options;
using vpack::Usage;

// Printed with fputs and not as a format, so a '%' in here would be plain text. The short forms
// and the rules on which option goes with which command are coded separately in ParseArguments; a
// change to either has to be made in both.
const char kUsage[] =
    "Usage: vpack COMMAND PACKAGE [ARGS] [OPTIONS]\n"
    "\n"
    "Tollgrove's package tool: builds, inspects and unpacks the packages of the\n"
    "Tollgrove SDK.\n"
    "\n"
    "Commands (short forms in brackets):\n"
    "  vpack create PACKAGE DIR [--compress] [--encrypt] [--crc] [-j N] [--no-follow]   [c]\n"
    "      new package with every file under DIR, named by its path relative to DIR\n"
    "      with backslashes. Every name is checked first (case twins, names the\n"
    "      package cannot hold or extract would refuse, the package itself); any\n"
    "      problem is listed and nothing is written. The package is written under\n"
    "      a temporary name and renamed into place (an existing PACKAGE is replaced)\n"
    "  vpack list PACKAGE [--json | --tsv | -q] [--encrypt] [--game]                 [l]\n"
    "      a table of stored size, size, ratio and name, with totals; --json one\n"
    "      JSON document; --tsv name TAB size TAB stored size; -q the names only\n"
    "  vpack extract PACKAGE [MEMBER...] [-d DIR] [-o | -n] [--encrypt] [--game]   [x]\n"
    "      the files (all, or the MEMBERs: names, globs with * and ?, folders)\n"
    "      written under DIR (default: the current folder). Existing files are\n"
    "      kept unless -o; -n skips them; otherwise a terminal is asked and\n"
    "      anything else refused. Names that are absolute, hold a drive or climb\n"
    "      out with '..' are refused, as are links that lead out of DIR. A MEMBER\n"
    "      that matches nothing is an error. Each file is written under a\n"
    "      temporary name and renamed when complete; a stored CRC-32 must match\n"
    "  vpack cat PACKAGE MEMBER... [--encrypt] [--game] [--no-crc-check]\n"
    "      the content of the MEMBERs to standard output\n"
    "  vpack add PACKAGE NAME FILE|DIR [--compress] [--encrypt] [--crc] [-j N]\n"
    "      one file as NAME, or every file under DIR below the folder NAME\n"
    "  vpack replace PACKAGE NAME FILE [--compress] [--encrypt] [--crc]\n"
    "  vpack remove PACKAGE NAME [--encrypt]\n"
    "  vpack compact PACKAGE [--encrypt] [-q]\n"
    "      rewrites the package (both parts) without its dead space: the blocks\n"
    "      left by replace, remove and stopped edits. Written under a temporary\n"
    "      name, read back, compared and renamed into place\n"
    "  vpack verify PACKAGE [--encrypt] [--game]                                    [t]\n"
    "      reads every file; reports each one that fails, and checks the CRC-32\n"
    "      of files stored with --crc\n"
    "\n"
    "Options:\n"
    "  --compress     store files zlib-compressed (when that is shorter)\n"
    "  --encrypt      the package's data is masked (must match the package)\n"
    "  --game         read through the read-only game variant (lookup by file id)\n"
    "  --seed N       calls SetPackageKeys(N) first (packages written with other keys)\n"
    "  --crc          store each file's CRC-32 in its entry's reserved word\n"
    "  --no-crc-check extract and cat write files whose CRC-32 does not match\n"
    "  -j, --jobs N   worker threads for compression, extract and verify\n"
    "                 (default: the processors this process may use)\n"
    "  --no-follow    skip symbolic links instead of storing their targets\n"
    "  -d DIR         extract into DIR\n"
    "  -o             extract overwrites existing files\n"
    "  -n             extract never overwrites (skips existing files)\n"
    "  --json, --tsv  list formats (above)\n"
    "  -q, --quiet    fewer messages (list: names only)\n"
    "  -v, --verbose  one line per file written by create, add and replace\n"
    "  --version      shows the version\n"
    "  -h, --help     shows this text\n"
    "  --             ends the options (a following '-x' is a name)\n"
    "\n"
    "Names inside packages are stored in the process code page (936); file names\n"
    "on disk are UTF-8. A link is stored under its own name with its target's\n"
    "content. Exit status: 0 success, 1 failure, 2 usage error.\n";

// Parses a number from 0 to max; false when it is not one.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would make a good number look out of range.
  errno = 0;
  // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while "010" is octal and
  // gives 8.
  const unsigned long long v = std::strtoull(text, &end, 0);
  // end == text means no digits were found, and a character left at end refuses texts such as
  // "8x". A leading '-' needs its own test because strtoull accepts it and wraps the result into
  // the unsigned range. *out keeps its old value on each of these failures.
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) return false;
  *out = v;
  return true;
}

// Returns 0 when parsed, else the exit status (help and version: -1, -3).
int ParseArguments(int argc, char** argv, Options* o) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The value of an option that takes one; null when none follows.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    // A lone "-" is too short to be an option and counts as a plain word. The first plain word is
    // the command and later ones are its arguments, so options may stand before, between or after
    // them: "-q list p.pkg" equals "list p.pkg -q".
    if (options_end || a.size() < 2 || a[0] != '-') {
      if (o->command.empty()) {
        o->command = a;
      } else {
        o->args.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      // Returns at once, so nothing after --help is checked, while a mistake before it is still
      // reported as a usage error.
      return -1;
    } else if (a == "--version") {
      return -3;
    } else if (a == "--compress") {
      o->compress = true;
    } else if (a == "--encrypt") {
      o->encrypt = true;
    } else if (a == "--game") {
      o->game = true;
    } else if (a == "--crc") {
      o->crc = true;
    } else if (a == "--no-crc-check") {
      o->check_crc = false;
    } else if (a == "--no-follow") {
      o->follow_links = false;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--tsv") {
      o->tsv = true;
    } else if (a == "-o") {
      // -o and -n write the same field, so when both are given the last one wins. The same holds
      // for -q and -v below.
      o->overwrite = vpack::Overwrite::kAlways;
    } else if (a == "-n") {
      o->overwrite = vpack::Overwrite::kNever;
    } else if (a == "-q" || a == "--quiet") {
      o->verbosity = 0;
    } else if (a == "-v" || a == "--verbose") {
      o->verbosity = 2;
    } else if (a == "-d") {
      const char* v = value();
      if (v == nullptr || v[0] == '\0') return Usage("-d needs a folder");
      o->dir = v;
      // Kept apart from dir so that the check after the loop can refuse -d for commands other than
      // extract.
      o->dir_given = true;
    } else if (a == "-j" || a == "--jobs" || (a.rfind("-j", 0) == 0 && a.size() > 2)) {
      // "-j8" has 'j' second and a size of 3, so its value is the text after the first two
      // characters. "--jobs" has '-' second and takes the next argument, as a bare "-j" does.
      const bool attached = a[1] == 'j' && a.size() > 2;  // -j8
      const char* v = attached ? argv[i] + 2 : value();
      const std::string name = a == "--jobs" ? "--jobs" : "-j";
      unsigned long long n = 0;
      if (v == nullptr) return Usage(name + " needs a number from 1 to 1024");
      // ParseNumber accepts 0, so zero workers must be refused here. The limit of 1024 also keeps
      // the cast to int below from losing anything.
      if (!ParseNumber(v, 1024, &n) || n == 0) {
        return Usage(name + " needs a number from 1 to 1024, not '" + v + "'");
      }
      o->jobs = static_cast<int>(n);
    } else if (a == "--seed") {
      const char* v = value();
      unsigned long long n = 0;
      if (v == nullptr || !ParseNumber(v, 0xFFFFFFFFull, &n)) {
        return Usage("--seed needs a number from 0 to 4294967295");
      }
      // 0 is a valid seed, so a separate flag has to tell "--seed 0" from no --seed at all.
      o->has_seed = true;
      o->seed = static_cast<uint32_t>(n);
    } else {
      return Usage("unknown option '" + a + "'");
    }
  }
  if (o->command.empty()) return Usage("no command given");
  // A reference into the options: the short forms are replaced in place, so the checks below and
  // the dispatch in VpackMain need to know the long names only.
  std::string& c = o->command;
  if (c == "c") c = "create";
  if (c == "l") c = "list";
  if (c == "x") c = "extract";
  if (c == "t") c = "verify";
  // A new command has to be added to writes or reads, or it is refused as unknown. It also needs
  // its own branch in VpackMain, where the final else would otherwise pass it to EditCommand.
  const bool writes =
      c == "create" || c == "add" || c == "replace" || c == "remove" || c == "compact";
  const bool reads = c == "list" || c == "extract" || c == "cat" || c == "verify";
  if (!writes && !reads) return Usage("unknown command '" + c + "'");
  if (o->args.empty()) return Usage(c + " needs a PACKAGE");
  if (o->game && writes) return Usage("--game reads only; it cannot be used with " + c);
  if (o->compress && c != "create" && c != "add" && c != "replace") {
    return Usage("--compress is for create, add and replace");
  }
  if (o->crc && c != "create" && c != "add" && c != "replace") {
    return Usage("--crc is for create, add and replace");
  }
  // These checks run after the loop because an option may come before the command it belongs to.
  // They detect an option by its field having left the default, so changing a default in Options
  // would upset them.
  if (!o->check_crc && c != "extract" && c != "cat") {
    return Usage("--no-crc-check is for extract and cat");
  }
  if ((o->dir_given || o->overwrite != vpack::Overwrite::kAsk) && c != "extract") {
    return Usage("-d, -o and -n are for extract");
  }
  if ((o->json || o->tsv) && c != "list") return Usage("--json and --tsv are for list");
  if (o->json && o->tsv) return Usage("--json and --tsv exclude each other");
  return 0;
}

// Set when an SDK container could not grow.
std::atomic<bool> g_out_of_memory{false};

// "newdata" is a failed growth, which the container survives: noted, and the
// command's failure is then reported as memory running short. Every other
// assertion ends the program as the default handler does.
void OutOfMemoryNoted(const char* text, const char* file, int line) {
  // The handler learns the kind of assertion only from its text, so this must match the SDK's
  // wording exactly. Returning lets the container go on; the flag stays set for the rest of the
  // run.
  if (std::strcmp(text, "newdata") == 0) {
    g_out_of_memory.store(true);
    return;
  }
  SetOutputHook(nullptr);  // seen on standard error whatever took the messages
  DebugPrint(1, "Assertion failed: %s, file %s, line %d", text, file, line);
  // Returning instead would let the caller run on past a condition that does not hold.
  std::abort();
}

}  // namespace

static int VpackMain(int argc, char** argv) {
  // Gets the addresses of argc and argv, so it has to stand before anything reads them. It is a
  // named object so that it lives until VpackMain returns, as argv is still in use after this
  // line.
  const Utf8Arguments utf8_arguments(&argc, &argv);
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
  Options options;
  const int parsed = ParseArguments(argc, argv, &options);
  // -1 and -3 are signals between ParseArguments and this function, not exit statuses, so both
  // must be dealt with before parsed is returned as it is.
  if (parsed == -1) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed == -3) {
    std::printf("vpack (Tollgrove) %s\n", TOLLGROVE_VERSION);
    return 0;
  }
  if (parsed != 0) return parsed;
  vpack::SetCurrentOptions(options);

  // The SDK's messages reach vpack through the error sink; no log file is
  // written anywhere. Paths are completed by the current folder.
  char cwd[VFILE_MAX_PATH];
  // Returns before the file module is started, so there is nothing to shut down on this path.
  if (PlatGetCurrentDirectory(cwd, sizeof(cwd)) == 0) {
    return vpack::Fail("cannot read the current folder", vpack::SystemReason());
  }
  FileModuleInitWithoutLogFile(cwd);
  // Has to come before the command runs, since the keys must be in place when it first reads or
  // writes package data.
  if (options.has_seed) SetPackageKeys(options.seed);

  int status;
  const std::string& c = options.command;
  if (c == "create" || c == "add" || c == "replace" || c == "compact") vpack::CatchInterrupts();
  // The SDK's containers report a growth that found no memory to the
  // assertion handler and go on with their fallback; vpack says so itself.
  SetAssertHandler(&OutOfMemoryNoted);
  if (c == "create") {
    status = vpack::CreateCommand(options);
  } else if (c == "compact") {
    status = vpack::CompactCommand(options);
  } else if (c == "list") {
    status = vpack::ListCommand(options);
  } else if (c == "extract") {
    status = vpack::ExtractCommand(options);
  } else if (c == "cat") {
    status = vpack::CatCommand(options);
  } else if (c == "verify") {
    status = vpack::VerifyCommand(options);
  } else {
    // Takes what the branches above leave over: add, replace and remove. ParseArguments has
    // already refused unknown names.
    status = vpack::EditCommand(options);
  }
  // The assertion handler stays in place until the shutdown is over, so a failed growth during it
  // is noted as well.
  FileModuleShutdown();
  SetAssertHandler(nullptr);
  // A command that succeeded in spite of a failed growth keeps its status 0. Only a failure is put
  // down to memory, and it then exits with 1 whatever status the command gave.
  if (status != 0 && g_out_of_memory.load()) {
    std::fputs("vpack: out of memory\n", stderr);
    return 1;
  }
  return status;
}

TOLLGROVE_GUARDED_MAIN("vpack", VpackMain)
