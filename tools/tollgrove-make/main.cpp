// tollgrove-make: writes a version 7 region file (precinct.clt) from the JSON
// that tollgrove-dump --json prints, so that a region set can be changed by a
// script and written back.
//
// The file is written to a temporary file beside OUT, read back with the
// region loader and compared value by value, and only then renamed to OUT:
// a refused or failed run leaves OUT as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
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
#include "region/region_fields.h"
#include "program/utf8_args.h"
#include "sdk/base/utf8_text.h"

#ifndef TOLLGROVE_VERSION
#define TOLLGROVE_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "tollgrove-make";

const char kUsage[] =
    "Usage: tollgrove-make IN.json OUT.clt\n"
    "\n"
    "Writes the region set described by IN.json (the JSON output of tollgrove-dump;\n"
    "schema: /usr/share/tollgrove/tollgrove-dump.schema.json) as a version 7 region\n"
    "file OUT.clt (UTF-16 LE with byte-order mark, CR LF line ends). IN.json - reads\n"
    "standard input.\n"
    "\n"
    "Every value is written so that it reads back unchanged; the file is read back and\n"
    "compared before it replaces OUT.clt. Values a region file cannot hold (NaN, a name\n"
    "longer than 2047 characters or holding both '\"' and ')', music text outside code\n"
    "page 936) are refused and nothing is written. An existing OUT.clt must be a regular\n"
    "file other than IN.json; it keeps its permissions.\n"
    "\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when OUT.clt was written; 1 when the input was refused or the file\n"
    "could not be written (OUT.clt is then unchanged); 2 for a usage error.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return 2;
}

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

  std::string text;
  std::string error;
  if (!ReadInput(in_name, &text, &error)) return Failure(shown_in, error);
  Precinct set;
  SetInfo info;
  if (!ReadJson(text.data(), text.size(), &set, &info, &error)) return Failure(shown_in, error);
  text.clear();
  text.shrink_to_fit();

  std::string bytes;
  if (!EncodeRegionFile(set, info, &bytes, &error)) return Failure(shown_in, error);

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
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // On the device before it can replace OUT, so a crash leaves one or the other.
  written = PlatFlushFile(file, true) && written;
  const int write_error = errno;
  written = std::fclose(file) == 0 && written;
  if (!written) return discard(std::strerror(write_error != 0 ? write_error : EIO));
  bytes.clear();
  bytes.shrink_to_fit();

  // Read back exactly as the viewer reads it.
  FileModuleInitFromCurrentDir();
  {
    Precinct loaded;
    if (!loaded.Load(narrow_temp.c_str())) {
      return discard("the written file does not read back as a whole; nothing written");
    }
    if (!SameRegions(loaded, set, &error)) return discard(error + "; nothing written");
  }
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
                 kProgram, shown_in.c_str(), out_name.c_str(), set.regions.size());
  }
  return 0;
}

TOLLGROVE_GUARDED_MAIN("tollgrove-make", MakeMain)
