// tollgrove-diff: compares two region files region by region and says what
// was added, removed and changed, field by field, as text, JSON, SVG or
// GeoJSON. Also git's external diff driver (its seven-argument form).
//
// Each input is loaded the way the viewer loads it; an input that cannot be
// read to the end is trouble (exit 2), named with the dump's reason.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "program/guarded_main.h"
#include "program/read_input.h"
#include "program/state_folder.h"
#include "program/utf8_args.h"
#include "region/diff_format.h"
#include "region/output_sink.h"
#include "region/precinct.h"
#include "region/region_diff.h"
#include "region/region_source.h"
#include "region/text_format.h"
#include "sdk/base/utf8_text.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/package_path.h"
#include "sdk/platform/platform.h"

#ifndef TOLLGROVE_VERSION
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "Usage: tollgrove-diff [OPTION]... OLD NEW\n"
    "       tollgrove-diff PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE\n"
    "\n"
    "Compares two region files (UTF-16 text with byte-order mark, as precinct.clt)\n"
    "region by region: which regions were added, removed or changed, and for a\n"
    "changed one each field with its old and new value. OLD and NEW are each a\n"
    "file, - (standard input, for one of them), or a package (.pck) followed by\n"
    "the name of an ENTRY in it. Regions are paired by number and name, then by\n"
    "number, then (number 0) by name; see the manual for the rule.\n"
    "With the seven arguments git gives an external diff (GIT_EXTERNAL_DIFF or\n"
    "diff.DRIVER.command), compares OLD-FILE with NEW-FILE and names them PATH.\n"
    "\n"
    "  --json        print one JSON document (schema:\n"
    "                /usr/share/tollgrove/tollgrove-diff.schema.json)\n"
    "  --svg         print an SVG picture of the old and new outlines of the\n"
    "                regions that differ\n"
    "  --geojson     print those outlines as a GeoJSON FeatureCollection\n"
    "  -q, --brief   say only whether the files differ\n"
    "  --epsilon E   coordinates at most E apart are the same (default 0: only\n"
    "                the same value is)\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when the region sets are the same, 1 when they differ, 2 for\n"
    "trouble (an input that cannot be read to the end, a usage error, an output\n"
    "that cannot be written). Called by git: 0 unless there is trouble.\n";

const char kProgram[] = "tollgrove-diff";

enum class Format { kText, kJson, kSvg, kGeoJson, kBrief };

// One line on standard error; trouble.
int Trouble(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, Printable(what).c_str(), reason.c_str());
  return 2;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", kProgram, message.c_str(), kProgram);
  return 2;
}

// One side of the comparison as the command line gives it.
struct Input {
  std::string file;     // UTF-8 path, or "-"
  std::string package;  // UTF-8 package path, with entry; else empty
  std::string entry;
  std::string shown;    // how the output names it
  bool absent = false;  // git's /dev/null side: no file, an empty set
};

// A blob's hex name or a mode as git gives them; "." for a side that does
// not exist.
bool IsHexOrDot(const std::string& s) {
  if (s == ".") return true;
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
bool IsModeOrDot(const std::string& s) {
  if (s == ".") return true;
  if (s.size() != 6) return false;
  for (char c : s) {
    if (c < '0' || c > '7') return false;
  }
  return true;
}

// Whether the operands are git's external diff arguments: path, then old
// and new file, hex and mode (and, after a rename, the new path and a note).
bool IsGitForm(const std::vector<std::string>& ops) {
  return (ops.size() == 7 || ops.size() == 9) && IsHexOrDot(ops[2]) && IsModeOrDot(ops[3]) &&
         IsHexOrDot(ops[5]) && IsModeOrDot(ops[6]);
}

// The side of git's form at ops[at] (file, hex, mode), shown as `shown`.
Input GitSide(const std::vector<std::string>& ops, size_t at, const std::string& shown) {
  Input in;
  in.file = ops[at];
  in.shown = shown;
  // A file in the work tree comes with a hex of zeros: it is there all the same.
  in.absent = ops[at + 1] == "." && ops[at + 2] == ".";
  return in;
}

// Splits the operands into the two inputs; false with a usage message.
bool ParseInputs(const std::vector<std::string>& ops, Input* old_input, Input* new_input,
                 std::string* message) {
  std::vector<Input> inputs;
  for (size_t i = 0; i < ops.size(); ++i) {
    Input in;
    if (IsPackagePath(ops[i].c_str()) && ops[i] != "-") {
      if (i + 1 == ops.size()) {
        *message = "'" + ops[i] + "' is a package: name the ENTRY to read after it";
        return false;
      }
      in.package = ops[i];
      in.entry = ops[++i];
      in.shown = in.package + ": " + in.entry;
    } else {
      in.file = ops[i];
      in.shown = ops[i] == "-" ? "(standard input)" : ops[i];
    }
    inputs.push_back(in);
  }
  if (inputs.size() < 2) {
    *message = inputs.empty() ? "no OLD and NEW given" : "no NEW given after '" + ops.back() + "'";
    return false;
  }
  if (inputs.size() > 2) {
    *message = "too many operands (from '" + inputs[2].shown + "' on)";
    return false;
  }
  if (inputs[0].package.empty() && inputs[1].package.empty() && inputs[0].file == "-" &&
      inputs[1].file == "-") {
    *message = "standard input (-) can be only one of OLD and NEW";
    return false;
  }
  *old_input = inputs[0];
  *new_input = inputs[1];
  return true;
}

// A loaded side: its set (kept to the end of the process) and version.
struct Side {
  Precinct* set = nullptr;
  int version = -1;
};

// The sets live until the process ends: tearing every region down one by one
// would only delay the exit. Held in plain pointers, which nothing tears down,
// so they stay reachable.
Precinct* kept_sets[2] = {nullptr, nullptr};

// Loads `in` into a new set, the old side's (slot 0) or the new side's (1);
// false after one line of trouble.
bool LoadInput(const Input& in, int slot, Side* side, int* status) {
  kept_sets[slot] = side->set = new Precinct;
  if (in.absent) return true;
  RegionSource source;
  const std::string& name = in.package.empty() ? in.file : in.package;
  std::string* narrow = in.package.empty() ? &source.path : &source.package;
  if (!NarrowPath(name, narrow) || (!in.package.empty() && !NarrowPath(in.entry, &source.entry))) {
    *status = Trouble(in.shown, "the name holds characters outside code page 936");
    return false;
  }
  LoadDiagnosis why;
  bool loaded = false;
  if (in.package.empty() && in.file == "-") {
    std::string bytes;
    int error = 0;
    if (!ReadStandardInput(&bytes, &error)) {
      *status = Trouble(in.shown, std::strerror(error));
      return false;
    }
    loaded = LoadRegionBytes(*side->set, bytes.data(), bytes.size(), &why);
  } else {
    loaded = LoadRegionSource(*side->set, source, &why);
  }
  if (!loaded || why.problem != LoadProblem::kNone) {
    *status = Trouble(in.shown, DescribeLoadProblem(why));
    return false;
  }
  side->version = why.version;
  return true;
}

// The bytes of a file input, or 0 when not known.
uintmax_t InputBytes(const Input& in) {
  if (in.absent || !in.package.empty() || in.file == "-") return 0;
  std::error_code ignored;
  const uintmax_t bytes = std::filesystem::file_size(PathFromUtf8(in.file), ignored);
  return bytes == static_cast<uintmax_t>(-1) ? 0 : bytes;
}

bool ParseEpsilon(const std::string& text, double* epsilon) {
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, *epsilon);
  return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(*epsilon) &&
         *epsilon >= 0;
}

}  // namespace

static int DiffMain(int argc, char** argv);

// Memory that runs short is trouble too, as the other failures are.
static int GuardedDiffMain(int argc, char** argv) {
  try {
    return DiffMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
    return 2;
  }
}

static int DiffMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);  // Windows: argv in UTF-8 too
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
#ifdef SIGPIPE
  // A closed pipe is reported as a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> operands;
  Format format = Format::kText;
  const char* format_option = nullptr;
  DiffOptions options;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (arg == "--version") {
      std::printf("%s (Tollgrove) %s\n", kProgram, TOLLGROVE_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (arg == "--epsilon" || arg.rfind("--epsilon=", 0) == 0) {
      std::string value;
      if (arg.size() > 9) {
        value = arg.substr(10);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError("--epsilon needs a number");
      }
      if (!ParseEpsilon(value, &options.epsilon)) {
        return UsageError("--epsilon needs a number of 0 or more, not '" + value + "'");
      }
    } else if (arg == "--json" || arg == "--svg" || arg == "--geojson" || arg == "-q" ||
               arg == "--brief") {
      const Format chosen = arg == "--json"    ? Format::kJson
                            : arg == "--svg"   ? Format::kSvg
                            : arg == "--geojson" ? Format::kGeoJson
                                                 : Format::kBrief;
      if (format_option != nullptr && chosen != format) {
        return UsageError(std::string(format_option) + " and " + arg + " cannot be combined");
      }
      format = chosen;
      format_option = argv[i];
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }

  Input old_input, new_input;
  const bool git_form = IsGitForm(operands);
  if (git_form) {
    const std::string& path = operands[0];
    old_input = GitSide(operands, 1, "a/" + path);
    new_input = GitSide(operands, 4, "b/" + (operands.size() == 9 ? operands[7] : path));
  } else {
    std::string message;
    if (!ParseInputs(operands, &old_input, &new_input, &message)) return UsageError(message);
  }

  // Relative names are taken from the current directory, not the drive root.
  FileModuleInitFromCurrentDir();
  // Both sets stay to the end: room for them at once (see tollgrove-dump).
  const uintmax_t bytes = InputBytes(old_input) + InputBytes(new_input);
  if (bytes > 0 && bytes < (uintmax_t{1} << 30)) PlatReserveHeap(static_cast<size_t>(3 * bytes));

  Side old_side, new_side;
  int status = 2;
  if (!LoadInput(old_input, 0, &old_side, &status) || !LoadInput(new_input, 1, &new_side, &status)) {
    return status;
  }
  const SetDiff diff =
      DiffRegionSets(*old_side.set, old_side.version, *new_side.set, new_side.version, options);

  DiffSides sides;
  sides.old_set = old_side.set;
  sides.new_set = new_side.set;
  sides.old_name = old_input.shown;
  sides.new_name = new_input.shown;
  OutputSink sink(stdout);
  switch (format) {
    case Format::kText: WriteDiffText(diff, sides, sink); break;
    case Format::kJson: WriteDiffJson(diff, sides, options.epsilon, sink); break;
    case Format::kSvg: WriteDiffSvg(diff, sides, sink); break;
    case Format::kGeoJson: WriteDiffGeoJson(diff, sides, sink); break;
    case Format::kBrief:
      if (!diff.Same()) WriteDiffBrief(sides, sink);
      break;
  }
  if (!sink.Finish()) return Trouble("(standard output)", std::strerror(sink.error()));
  // git stops at an external diff that does not exit 0.
  if (git_form) return 0;
  return diff.Same() ? 0 : 1;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-diff", GuardedDiffMain)
