// tollgrove-make: writes a region file (precinct.clt) from the JSON that
// tollgrove-dump --json prints, so that a region set can be changed by a
// script and written back: in the version the JSON names (7 when it names
// none) or the one asked for, and with --base over the original file's text,
// whose bytes stay wherever the JSON leaves a region as it was.
//
// The file is written to a temporary file beside OUT, read back with the
// region loader and compared value by value, and only then renamed to OUT:
// a refused or failed run leaves OUT as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "region/precinct.h"
#include "program/guarded_main.h"
#include "program/replace_file.h"
#include "program/state_folder.h"
#include "program/read_input.h"
#include "sdk/base/codepage.h"
#include "sdk/file/file_module.h"
#include "sdk/platform/platform.h"
#include "region/clt_format.h"
#include "region/json_format.h"
#include "region/parallel.h"
#include "region/region_document.h"
#include "region/region_fields.h"
#include "program/utf8_args.h"
#include "sdk/base/utf8_text.h"

#ifndef TOLLGROVE_VERSION
// Stands in when the build does not define the version, so --version then prints "tollgrove-make
// (Tollgrove) unknown".
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "tollgrove-make";

const char kUsage[] =
    "Usage: tollgrove-make [--base ORIGINAL.clt] [--version N] IN.json OUT.clt\n"
    "\n"
    "Writes the region set described by IN.json (the JSON output of tollgrove-dump;\n"
    "schema: /usr/share/tollgrove/tollgrove-dump.schema.json) as a region file OUT.clt\n"
    "(UTF-16 LE with byte-order mark, CR LF line ends) of the version IN.json names, or\n"
    "version 7 when it names none. IN.json - reads standard input.\n"
    "\n"
    "With --base, OUT.clt is written over the text of ORIGINAL.clt. Each region of\n"
    "IN.json is matched to one of ORIGINAL.clt as tollgrove-diff matches them (by number,\n"
    "then by name for regions without a number). A region left as it was keeps its bytes\n"
    "(comments, number spellings, quotes, separators, line ends); a changed one is written\n"
    "over its old text in the file's line ends, each unchanged value keeping its\n"
    "spelling; added and removed regions go in and out in place. The version is then\n"
    "ORIGINAL.clt's unless IN.json or --version names one. OUT.clt may be ORIGINAL.clt.\n"
    "\n"
    "Every value is written so that it reads back unchanged; the file is read back and\n"
    "compared before it replaces OUT.clt. Values a region file cannot hold (NaN, a name\n"
    "longer than 2047 characters or holding both '\"' and ')', music text outside code\n"
    "page 936) are refused and nothing is written; so are values the version cannot hold\n"
    "(a region number before version 2, say), one line per region and field. An existing\n"
    "OUT.clt must be a regular file other than IN.json; it keeps its permissions.\n"
    "\n"
    "  --base ORIGINAL.clt  write over the text of ORIGINAL.clt\n"
    "  --version N          write a version N file (N from 1 to 7)\n"
    "  --help               show this help and exit\n"
    "  --version            (with no number after it) show the version and exit\n"
    "\n"
    "Exit status: 0 when OUT.clt was written; 1 when the input was refused or the file\n"
    "could not be written (OUT.clt is then unchanged); 2 for a usage error.\n";

// Prints the message and returns exit status 2, so that MakeMain can report and leave in one
// return statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return 2;
}

// The counterpart with exit status 1, for input or files that were refused; `name` is the file the
// message blames.
int Failure(const std::string& name, const std::string& message) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), message.c_str());
  return 1;
}

// A new file beside `out` (UTF-8 path), created exclusively; its UTF-8 and
// narrow names come back. Null when none can be made.
FILE* CreateTemporary(const std::string& out, std::string* temp, std::string* narrow, int* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = out + ".tmp-" + TemporaryTag();
    if (!NarrowPath(*temp, narrow)) {
      *error = EINVAL;
      return nullptr;
    }
    errno = 0;
    FILE* file = PlatOpenFile(narrow->c_str(), "wbx");
    if (file != nullptr) return file;
    if (errno != EEXIST) {
      *error = errno != 0 ? errno : EIO;
      return nullptr;
    }
  }
  *error = EEXIST;
  return nullptr;
}

}  // namespace

static int MakeMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);  // Windows: argv in UTF-8 too
  UseStateFolderForRuntimeFiles();  // the SDK's log folder: never the current folder
  // A file-size limit fails the write, so the temporary file is removed.
  PlatFailWritesPastFileSizeLimit();
  std::vector<std::string> operands;
  bool options_done = false;
  std::string base_name;
  bool has_base = false;
  int target_version = 0;  // 0: not asked for
  // A version number as --version takes it: 1 to 7.
  auto version_number = [](const std::string& text, int* out) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + Precinct::kMaxVersion) return false;
    *out = text[0] - '0';
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (arg == "--base" || arg.rfind("--base=", 0) == 0) {
      if (arg == "--base") {
        if (i + 1 >= argc) return UsageError("--base needs ORIGINAL.clt");
        base_name = argv[++i];
      } else {
        base_name = arg.substr(7);
      }
      if (base_name.empty() || base_name == "-") {
        return UsageError("--base needs a file (ORIGINAL.clt), not '" + base_name + "'");
      }
      has_base = true;
    } else if (arg.rfind("--version=", 0) == 0) {
      if (!version_number(arg.substr(10), &target_version)) {
        return UsageError("--version takes a version from 1 to 7, not '" + arg.substr(10) + "'");
      }
    } else if (arg == "--version") {
      // With a number after it the version to write; alone, the program's.
      const std::string next = i + 1 < argc ? argv[i + 1] : "";
      if (!next.empty() && next.find_first_not_of("0123456789") == std::string::npos) {
        if (!version_number(next, &target_version)) {
          return UsageError("--version takes a version from 1 to 7, not '" + next + "'");
        }
        ++i;
        continue;
      }
      std::printf("%s (Tollgrove) %s\n", kProgram, TOLLGROVE_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (operands.size() < 2) {
    return UsageError(operands.empty() ? "no IN.json and OUT.clt given" : "no OUT.clt given");
  }
  if (operands.size() > 2) return UsageError("too many operands ('" + operands[2] + "')");
  const std::string& in_name = operands[0];
  const std::string& out_name = operands[1];
  const std::string shown_in = in_name == "-" ? "(standard input)" : in_name;
  if (out_name == "-") return UsageError("OUT.clt must name a file, not standard output");

  // The original's text, when the file is written over it: read while the
  // JSON is, on a thread of its own. Joined on every way out. Held apart so
  // that it can be freed while the new file is synced.
  auto document = std::make_unique<RegionDocument>();
  std::string base_error;
  bool base_loaded = true;
  BackgroundJob base_loader;
  if (has_base) {
    base_loader.Start([&] {
      std::string base_bytes;
      base_loaded = ReadInput(base_name, &base_bytes, &base_error) &&
                    document->Load(std::move(base_bytes), &base_error);
    });
  }

  std::string text;
  std::string error;
  if (!ReadInput(in_name, &text, &error)) return Failure(shown_in, error);
  Precinct set;
  SetInfo info;
  if (!ReadJson(text.data(), text.size(), &set, &info, &error)) return Failure(shown_in, error);
  text.clear();
  text.shrink_to_fit();
  if (has_base) {
    base_loader.Join();
    if (!base_loaded) return Failure(base_name, base_error);
  }
  // The version written: asked for, else named by the input, else the
  // original's, else the highest.
  const int version = target_version != 0 ? target_version
                      : info.version_known ? info.version
                      : has_base           ? document->version()
                                           : Precinct::kMaxVersion;
  const std::vector<std::string> conflicts = VersionConflicts(set, version);
  if (!conflicts.empty()) {
    for (const std::string& line : conflicts) Failure(shown_in, line);
    return 1;
  }
  info.version_known = true;
  info.version = version;

  std::string bytes;
  const Precinct* expected = &set;
  if (has_base) {
    document->set_version(version);
    document->Adopt(&set, info);
    if (!document->Write(&bytes, &error)) return Failure(shown_in, error);
    expected = &document->set();
  } else if (!EncodeRegionFile(set, info, &bytes, &error)) {
    return Failure(shown_in, error);
  }

  std::string narrow_out;
  if (!NarrowPath(out_name, &narrow_out)) {
    return Failure(out_name, "the name holds characters outside code page 936, which the region "
                             "loader cannot open");
  }
  std::error_code ec;
  if (std::filesystem::is_directory(PathFromUtf8(out_name), ec)) {
    return Failure(out_name, "is a folder");
  }
  // What OUT is now: only a regular file is replaced, never the input, and
  // the new file gets its permissions and owner.
  PlatFileStatus out_status;
  const bool out_exists = PlatGetFileStatus(narrow_out.c_str(), &out_status);
  if (out_exists && !out_status.regular) return Failure(out_name, "is not a regular file");
  std::string narrow_in;
  PlatFileStatus in_status;
  if (out_exists && in_name != "-" && NarrowPath(in_name, &narrow_in) &&
      PlatGetFileStatus(narrow_in.c_str(), &in_status) && in_status.device == out_status.device &&
      in_status.inode == out_status.inode) {
    return Failure(out_name, "is the input file; nothing written");
  }

  std::string temp;
  std::string narrow_temp;
  int create_error = 0;
  FILE* file = CreateTemporary(out_name, &temp, &narrow_temp, &create_error);
  if (file == nullptr) return Failure(out_name, std::strerror(create_error));
  // Removed on every way out that does not rename it into place.
  ReplacementFile replacement(PathFromUtf8(out_name), PathFromUtf8(temp));
  auto discard = [&](const std::string& message) { return Failure(out_name, message); };
  if (out_exists && !PlatCopyFileAccess(file, out_status)) {
    const int access_error = errno != 0 ? errno : EPERM;
    std::fclose(file);
    return discard(std::strerror(access_error));
  }
  // On the device before it can replace OUT, so a crash leaves one or the
  // other: synced on a thread while the file is read back and compared, a
  // large one's first half already while the rest is written, and closed
  // once synced. Waited for on every way out.
  struct Sync {
    explicit Sync(FILE* f) : file(f) {}
    FILE* file;
    bool ok = true;
    int error = 0;
    // One job per sync; each waits for the one before, so only the last is
    // waited for here.
    std::vector<std::unique_ptr<BackgroundJob>> jobs;
    // Syncs what is written so far, after the sync before.
    void Start() {
      BackgroundJob* before = jobs.empty() ? nullptr : jobs.back().get();
      jobs.push_back(std::make_unique<BackgroundJob>());
      jobs.back()->Start([this, before] {
        if (before != nullptr) before->Join();
        errno = 0;
        if (!PlatFlushFile(file, true) && ok) {
          ok = false;
          error = errno != 0 ? errno : EIO;
        }
      });
    }
    // Waits for the syncs and closes the file: whether all went well.
    bool Finish() {
      if (!jobs.empty()) jobs.back()->Join();
      if (file == nullptr) return false;
      errno = 0;
      const bool closed = std::fclose(file) == 0;
      file = nullptr;
      if (!closed && error == 0) error = errno != 0 ? errno : EIO;
      return ok && closed;
    }
    ~Sync() { Finish(); }
  } sync{file};
  const size_t kEarlySync = size_t{8} << 20;
  const size_t first = bytes.size() >= kEarlySync ? bytes.size() / 2 : 0;
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, first, file) == first;
  if (first > 0 && written && PlatFlushFile(file, false)) sync.Start();
  written = written && std::fwrite(bytes.data() + first, 1, bytes.size() - first, file) == bytes.size() - first;
  written = PlatFlushFile(file, false) && written;
  if (!written) {
    const int write_error = errno != 0 ? errno : EIO;
    sync.Finish();
    return discard(std::strerror(write_error));
  }
  sync.Start();
  // The buffer is kept for the read-back over an original: its memory is
  // already the process's.
  bytes.clear();
  if (!has_base) bytes.shrink_to_fit();

  // Read back with the region loader: as the viewer reads it, or over an
  // original in runs of regions on all processors, each read from the
  // file's own bytes.
  FileModuleInitFromCurrentDir();
  if (has_base) {
    if (!ReadInput(temp, &bytes, &error)) return discard(error);
    if (!document->CheckWritten(bytes, &error)) return discard(error + "; nothing written");
    bytes.clear();
    bytes.shrink_to_fit();
  } else {
    Precinct loaded;
    if (!loaded.Load(narrow_temp.c_str())) {
      return discard("the written file does not read back as a whole; nothing written");
    }
    if (!SameRegions(loaded, *expected, &error)) return discard(error + "; nothing written");
  }
  // The regions are not needed any more: freed while the file is synced.
  const int region_count = expected->regions.size();
  expected = nullptr;
  BackgroundJob freeing([gone = std::move(document)]() mutable { gone.reset(); });
  if (!sync.Finish()) return discard(std::strerror(sync.error != 0 ? sync.error : EIO));
  if (!replacement.Commit(&ec)) return discard(ec.message());
  // The rename is kept across a crash once the folder is synced. OUT is
  // already the new file, so a folder that cannot be synced is no failure.
  const std::filesystem::path out_folder = PathFromUtf8(out_name).parent_path();
  std::string narrow_folder;
  if (NarrowPath(out_folder.empty() ? std::string(".") : Utf8FromPath(out_folder), &narrow_folder)) {
    PlatSyncFolder(narrow_folder.c_str());
  }
  if (!info.complete) {
    std::fprintf(stderr,
                 "%s: %s: note: the input says its dump was incomplete; %s holds only the %d "
                 "regions listed\n",
                 kProgram, shown_in.c_str(), out_name.c_str(), region_count);
  }
  return 0;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-make", MakeMain)
