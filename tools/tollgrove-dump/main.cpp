// tollgrove-dump: loads a region file (precinct.clt) the way the viewer does
// and prints the region set as readable text, JSON, GeoJSON or SVG, or lists
// the problems a map designer must fix (--check).
//
// Output text is UTF-8: wide names are converted from UTF-16, narrow ones
// (music) from the process code page. Floats are written in their shortest
// form that reads back to the same 32-bit value, independent of the locale.
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "program/guarded_main.h"
#include "program/read_input.h"
#include "program/replace_file.h"
#include "program/state_folder.h"
#include "program/utf8_args.h"
#include "region/check_baseline.h"
#include "region/check_format.h"
#include "region/check_music.h"
#include "region/geojson_format.h"
#include "region/json_format.h"
#include "region/output_sink.h"
#include "region/precinct.h"
#include "region/region_check.h"
#include "region/region_source.h"
#include "region/svg_format.h"
#include "region/text_format.h"
#include "region/textconv_format.h"
#include "sdk/base/codepage.h"
#include "sdk/base/utf8_text.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/package_path.h"
#include "sdk/platform/platform.h"

#ifndef TOLLGROVE_VERSION
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "Usage: tollgrove-dump FILE [--json]\n"
    "       tollgrove-dump [--json | --geojson | --svg] FILE\n"
    "       tollgrove-dump --check [--json | --format sarif] [CHECK OPTION]... FILE\n"
    "       tollgrove-dump [OPTION]... PACKAGE.pck ENTRY\n"
    "\n"
    "Loads the region file FILE (UTF-16 text with byte-order mark, as precinct.clt)\n"
    "and prints every region it holds. FILE - reads standard input. With a package\n"
    "(.pck) and the name of an ENTRY in it, the entry is read from the package.\n"
    "\n"
    "  --json      print one JSON document instead of text (schema:\n"
    "              /usr/share/tollgrove/tollgrove-dump.schema.json)\n"
    "  --geojson   print one GeoJSON FeatureCollection (x and z as coordinates)\n"
    "  --geojson-scale S  with --geojson: multiply x and z by S (coordinates are\n"
    "              game units, not longitude and latitude)\n"
    "  --svg       print an SVG picture of the regions\n"
    "  --textconv  print the form git diffs (one block per region, no file name\n"
    "              or place in it; see the manual for the git set-up)\n"
    "  --check     list the problems to fix, one line each, and a count per rule\n"
    "              (with --json: an array, schema:\n"
    "              /usr/share/tollgrove/tollgrove-check.schema.json)\n"
    "\n"
    "Check options (rules: /usr/share/doc/tollgrove/rules/RULE.md):\n"
    "  --format sarif       print a SARIF 2.1.0 log instead (text is the default)\n"
    "  --rules RULE,...     run only these rules\n"
    "  --skip RULE,...      run every rule but these\n"
    "  --package PACK.pck   look music up in this package (repeatable; music-missing\n"
    "                       runs only with a package)\n"
    "  --baseline FILE      report and fail only on problems FILE does not hold\n"
    "  --write-baseline FILE  record the problems found in FILE\n"
    "  --max-per-rule N     show at most N problems of each rule (all are counted)\n"
    "\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when the whole file was read (with --check: and no problem was\n"
    "found, or none beyond the baseline, or the baseline was written); 1 when it could not be opened or read to the end (what was read is\n"
    "still printed, the reason goes to standard error), when --check found problems,\n"
    "or when the output could not be written; 2 for a usage error.\n";

const char kProgram[] = "tollgrove-dump";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return 2;
}

// The narrow form of a command-line path; false with a message when the
// process code page cannot hold it, since the loader could not open it.
bool ToLoaderPath(const std::string& utf8, std::string* narrow) {
  if (NarrowPath(utf8, narrow)) return true;
  std::fprintf(stderr, "%s: %s: the name holds characters outside code page 936\n", kProgram,
               utf8.c_str());
  return false;
}

enum class Format { kText, kJson, kGeoJson, kSvg, kTextconv };

// What the check options asked for.
struct CheckFlags {
  bool sarif = false;
  std::string rules;  // --rules, comma-separated, or empty
  std::string skip;   // --skip
  bool rules_given = false;
  std::vector<std::string> packages;
  std::string baseline;
  std::string write_baseline;
  int max_per_rule = -1;
  const char* first = nullptr;  // the first check option given, for messages
};

// The value of option `name` at argv[*i]: "--name=VALUE", or "--name VALUE"
// (then *i moves past it). False when the argument is not that option; *ok
// false when it is but lacks its value.
bool OptionValue(int argc, char** argv, int* i, const std::string& name, std::string* value,
                 bool* ok) {
  const std::string arg = argv[*i];
  *ok = true;
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (*i + 1 >= argc) {
    *ok = false;
    return true;
  }
  *value = argv[++*i];
  return true;
}

// The rules of a comma-separated list as bits of CheckOptions::rules; false
// with `bad` set to the first id that names no rule.
bool RuleBits(const std::string& list, uint32_t* bits, std::string* bad) {
  *bits = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string id = list.substr(at, end - at);
    RegionProblem p;
    if (!RegionProblemFromCode(id, &p)) {
      *bad = id;
      return false;
    }
    *bits |= 1u << static_cast<int>(p);
    at = end + 1;
  }
  return true;
}

// A file's text in UTF-8 path terms; false with the system's reason.
bool ReadFileBytes(const std::string& utf8, std::string* bytes, std::string* error) {
  return ReadInput(utf8, bytes, error);
}

// Runs --check over the loaded set and writes its report. Returns the exit
// status the check gives (0, 1, or 2 when an option's file is refused), or
// -1 when all went well but the output is yet to be flushed.
int RunCheck(const Precinct& set, const LoadDiagnosis& why, bool complete, bool json,
             const CheckFlags& flags, const std::string& shown, const std::string& uri,
             OutputSink& sink, bool* problems) {
  CheckOptions options;
  std::string bad;
  if (!flags.rules.empty() || flags.rules_given) {
    if (!RuleBits(flags.rules, &options.rules, &bad)) {
      return UsageError("--rules: no rule '" + bad + "'");
    }
  }
  if (!flags.skip.empty()) {
    uint32_t skip = 0;
    if (!RuleBits(flags.skip, &skip, &bad)) return UsageError("--skip: no rule '" + bad + "'");
    options.rules &= ~skip;
  }
  MusicLookup music;
  for (const std::string& package : flags.packages) {
    std::string narrow;
    if (!ToLoaderPath(package, &narrow)) return 2;
    if (!music.AddPackage(narrow.c_str())) {
      std::fprintf(stderr, "%s: %s: not a package that can be opened\n", kProgram,
                   Printable(package).c_str());
      return 2;
    }
  }
  if (!flags.packages.empty()) options.music = &music;
  options.not_numbers = &why.not_numbers;

  std::vector<BaselineEntry> baseline;
  const bool use_baseline = !flags.baseline.empty();
  if (use_baseline) {
    std::string bytes, error;
    if (!ReadFileBytes(flags.baseline, &bytes, &error)) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, Printable(flags.baseline).c_str(), error.c_str());
      return 2;
    }
    int line = 0;
    if (!ReadBaseline(bytes.data(), bytes.size(), &baseline, &line, &error)) {
      std::fprintf(stderr, "%s: %s:%d: malformed baseline: %s\n", kProgram,
                   Printable(flags.baseline).c_str(), line, error.c_str());
      return 2;
    }
  }

  std::vector<RegionFinding> found = CheckRegions(set, options);
  if (why.problem == LoadProblem::kTextEndsEarly) AddTextEnd(why.failed_region, &found);

  if (!flags.write_baseline.empty()) {
    // Written beside the old baseline and renamed onto it, so a failed
    // write never leaves half a baseline.
    ReplacementFile replacement(PathFromUtf8(flags.write_baseline), ".", ".tmp");
    std::ofstream out(replacement.temporary(), std::ios::binary | std::ios::trunc);
    out << FormatBaseline(set, found);
    out.close();
    std::error_code ec;
    if (!out || !replacement.Commit(&ec)) {
      std::fprintf(stderr, "%s: %s: the baseline could not be written\n", kProgram,
                   Printable(flags.write_baseline).c_str());
      return 1;
    }
  }

  CheckReport report;
  report.form = flags.sarif ? CheckReport::Form::kSarif
                            : (json ? CheckReport::Form::kJson : CheckReport::Form::kText);
  report.max_per_rule = flags.max_per_rule;
  BaselineMatch match;
  if (use_baseline) {
    match = MatchBaseline(baseline, set, found);
    report.baseline = &match;
  }
  report.complete = complete;
  if (!complete) report.load_reason = DescribeLoadProblem(why);
  report.load_region = why.problem == LoadProblem::kNone ? -1 : why.failed_region;
  report.artifact_uri = uri;
  report.region_lines = &why.region_lines;
  report.tool_version = TOLLGROVE_VERSION;
  (void)shown;
  WriteCheckReport(set, found, report, sink);
  const int unknown = static_cast<int>(found.size()) - (use_baseline ? match.known_count : 0);
  *problems = unknown > 0 && flags.write_baseline.empty();
  return -1;
}

}  // namespace

static int DumpMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);  // Windows: argv in UTF-8 too
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
#ifdef SIGPIPE
  // A closed pipe is reported as a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> operands;
  Format format = Format::kText;
  bool json = false;
  bool check = false;
  CheckFlags check_flags;
  bool value_ok = true;
  const char* format_option = nullptr;
  double geojson_scale = 1;
  bool geojson_scale_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--version") {
      std::printf("%s (Tollgrove) %s\n", kProgram, TOLLGROVE_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--check") {
      check = true;
    } else if (std::string value; arg.rfind("--", 0) == 0 &&
               (OptionValue(argc, argv, &i, "--format", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--rules", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--skip", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--package", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--baseline", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--write-baseline", &value, &value_ok) ||
                OptionValue(argc, argv, &i, "--max-per-rule", &value, &value_ok))) {
      const std::string name = arg.substr(0, arg.find('='));
      if (!value_ok) return UsageError(name + " needs a value");
      if (check_flags.first == nullptr) check_flags.first = argv[i];
      if (name == "--format") {
        if (value == "sarif") {
          check_flags.sarif = true;
        } else if (value != "text") {
          return UsageError("--format: '" + value + "' is neither text nor sarif");
        }
      } else if (name == "--rules") {
        check_flags.rules = value;
        check_flags.rules_given = true;
      } else if (name == "--skip") {
        check_flags.skip = value;
      } else if (name == "--package") {
        check_flags.packages.push_back(value);
      } else if (name == "--baseline") {
        check_flags.baseline = value;
      } else if (name == "--write-baseline") {
        check_flags.write_baseline = value;
      } else {
        int n = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (error != std::errc() || end != value.data() + value.size() || n < 0) {
          return UsageError("--max-per-rule needs a number of 0 or more, not '" + value + "'");
        }
        check_flags.max_per_rule = n;
      }
    } else if (arg == "--geojson-scale" || arg.rfind("--geojson-scale=", 0) == 0) {
      std::string value;
      if (arg.size() > 15) {
        value = arg.substr(16);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError("--geojson-scale needs a number");
      }
      const char* end = value.data() + value.size();
      const std::from_chars_result r = std::from_chars(value.data(), end, geojson_scale);
      if (value.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(geojson_scale) ||
          geojson_scale <= 0) {
        return UsageError("--geojson-scale needs a positive number, not '" + value + "'");
      }
      geojson_scale_given = true;
    } else if (arg == "--geojson" || arg == "--svg" || arg == "--textconv") {
      if (format_option != nullptr && arg != format_option) {
        return UsageError(std::string(format_option) + " and " + arg + " cannot be combined");
      }
      format = arg == "--svg"        ? Format::kSvg
               : arg == "--textconv" ? Format::kTextconv
                                     : Format::kGeoJson;
      format_option = argv[i];
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (json && format_option != nullptr) {
    return UsageError(std::string("--json and ") + format_option + " cannot be combined");
  }
  if (check && format_option != nullptr) {
    return UsageError(std::string("--check and ") + format_option + " cannot be combined");
  }
  if (!check && check_flags.first != nullptr) {
    return UsageError(std::string(check_flags.first) + " needs --check");
  }
  if (json && check_flags.sarif) return UsageError("--json and --format sarif cannot be combined");
  if (geojson_scale_given && format != Format::kGeoJson) {
    return UsageError("--geojson-scale needs --geojson");
  }
  if (json) format = Format::kJson;
  if (operands.empty()) return UsageError("no FILE given");

  RegionSource source;
  std::string shown;
  std::string input;  // all of standard input, for FILE -
  if (operands.size() == 2 && IsPackagePath(operands[0].c_str())) {
    if (!ToLoaderPath(operands[0], &source.package) || !ToLoaderPath(operands[1], &source.entry)) {
      return 1;
    }
    shown = operands[0] + ": " + operands[1];
  } else if (operands.size() > 2 || operands.size() == 2) {
    return UsageError(operands.size() == 2
                          ? "only one FILE may be given ('" + operands[1] +
                                "' follows '" + operands[0] + "', which is not a .pck package)"
                          : "too many operands ('" + operands[2] + "')");
  } else if (operands[0] == "-") {
    shown = "(standard input)";
  } else {
    if (!ToLoaderPath(operands[0], &source.path)) return 1;
    shown = operands[0];
  }

  // Relative names are taken from the current directory, not the drive root.
  FileModuleInitFromCurrentDir();

  const bool from_input = !source.InPackage() && operands[0] == "-";
  if (from_input) {
    int error = 0;
    if (!ReadStandardInput(&input, &error)) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, shown.c_str(), std::strerror(error));
      return 1;
    }
  }
  if (!source.InPackage() && source.path != "-" && IsPackagePath(operands[0].c_str())) {
    // A package alone: say which entries it has instead of failing on it.
    std::vector<std::string> names;
    LoadDiagnosis why;
    if (ListRegionEntries(source.path.c_str(), &names, &why)) {
      std::string list;
      for (const std::string& n : names) {
        list += list.empty() ? "" : ", ";
        VWString wide = ToWideString(n.c_str());
        list += Utf16ToUtf8(wide);
      }
      return UsageError("'" + operands[0] + "' is a package: name the ENTRY to read" +
                        (list.empty() ? std::string(" (it holds no .clt entry)")
                                      : " (its region files: " + list + ")"));
    }
  }

  // The file's image and the set (about one and a half times the file, in
  // small blocks, all kept to the end) come from a heap grown for them at
  // once, in huge pages where the system has them, instead of faulting in
  // 4 KiB at a time. Room not used is only address space. Not for --check,
  // whose passes allocate and free large indexes after the load: its memory
  // stays lower with the library's usual heap.
  if (!source.InPackage() && !check) {
    std::error_code ignored;
    const uintmax_t file_bytes =
        from_input ? input.size() : std::filesystem::file_size(PathFromUtf8(operands[0]), ignored);
    if (file_bytes != static_cast<uintmax_t>(-1) && file_bytes < (uintmax_t{1} << 30)) {
      PlatReserveHeap(static_cast<size_t>(3 * file_bytes));
    }
  }

  // The set lives until the process ends: tearing down every region one by
  // one would only delay the exit. Held by a static so it is still reachable.
  static Precinct* const kept = new (std::nothrow) Precinct;
  if (kept == nullptr) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }
  Precinct& set = *kept;
  LoadDiagnosis why;
  const bool loaded = from_input ? LoadRegionBytes(set, input.data(), input.size(), &why)
                                 : LoadRegionSource(set, source, &why);
  // A load that ran out of text still succeeds, but the file is not whole.
  const bool complete = loaded && why.problem == LoadProblem::kNone;
  std::string().swap(input);  // the set holds what is needed of it

  SetInfo info;
  info.shown_name = shown;
  info.complete = complete;
  info.version_known = loaded || why.problem == LoadProblem::kUnsupportedVersion ||
                       why.problem == LoadProblem::kRegionUnreadable;
  info.version = why.version;

  OutputSink sink(stdout);
  bool problems = false;
  if (check) {
    // The region file as the log's URI: the entry inside a package, else the
    // file as named, with '/' separators.
    std::string uri = source.InPackage() ? operands[1] : (from_input ? "-" : operands[0]);
    for (char& c : uri) {
      if (c == '\\') c = '/';
    }
    const int status = RunCheck(set, why, complete, json, check_flags, shown, uri, sink, &problems);
    if (status >= 0) {
      sink.Finish();
      return status;
    }
  } else {
    switch (format) {
      case Format::kText: WriteText(set, info, sink); break;
      case Format::kJson: WriteJson(set, info, sink); break;
      case Format::kGeoJson: WriteGeoJson(set, info, sink, geojson_scale); break;
      case Format::kSvg: WriteSvg(set, info, sink); break;
      case Format::kTextconv: WriteTextconv(set, info, sink); break;
    }
  }
  const bool written = sink.Finish();
  if (!complete) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Printable(shown).c_str(),
                 DescribeLoadProblem(why).c_str());
  }
  if (!written) {
    std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(sink.error()));
    return 1;
  }
  return complete && !problems ? 0 : 1;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-dump", DumpMain)
