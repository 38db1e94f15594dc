// vpack: builds, inspects and unpacks packages with the SDK's own package
// classes. Names inside a package are narrow texts in the process code page
// with '\' separators; names on disk and on the command line are UTF-8.
#ifdef _WIN32
#include <windows.h>
#include <io.h>
// The system's A/W names must not rename the SDK's methods.
#undef ReplaceFile
#undef CreateDirectory
#undef DeleteFile
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/base/codepage.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"
#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"
#include "tools/utf8_args.h"
#include "tools/guarded_main.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUtf8CodePage = 65001;

const char kUsage[] =
    "Usage: vpack COMMAND PACKAGE [ARGS] [OPTIONS]\n"
    "\n"
    "Builds, inspects and unpacks Velkaris file packages.\n"
    "\n"
    "Commands:\n"
    "  vpack create PACKAGE DIR [--compress] [--encrypt]\n"
    "      new package with every file under DIR, named by its path relative to DIR\n"
    "      with backslashes (an existing PACKAGE is replaced)\n"
    "  vpack list PACKAGE [--encrypt] [--game]\n"
    "      one line per file: name TAB length TAB stored size\n"
    "  vpack extract PACKAGE DIR [--encrypt] [--game]\n"
    "      every file written under DIR (created when missing); names that are\n"
    "      absolute, hold a drive or climb out with '..' are refused\n"
    "  vpack cat PACKAGE NAME [--encrypt] [--game]\n"
    "      one file's content to standard output\n"
    "  vpack add PACKAGE NAME FILE [--compress] [--encrypt]\n"
    "  vpack replace PACKAGE NAME FILE [--compress] [--encrypt]\n"
    "  vpack remove PACKAGE NAME [--encrypt]\n"
    "  vpack verify PACKAGE [--encrypt] [--game]\n"
    "      reads every file; reports each one that fails\n"
    "\n"
    "Options:\n"
    "  --compress  store files zlib-compressed (when that is shorter)\n"
    "  --encrypt   the package's data is masked (must match the package)\n"
    "  --game      read through the read-only game variant (lookup by file id)\n"
    "  --seed N    calls SetPackageKeys(N) first (packages written with other keys)\n"
    "  --help      shows this text\n"
    "\n"
    "Names inside packages are stored in the process code page (936); file names\n"
    "on disk are UTF-8. Exit status: 0 success, 1 failure, 2 usage error.\n";

struct Options {
  std::string command;
  std::vector<std::string> args;
  bool compress = false;
  bool encrypt = false;
  bool game = false;
  bool has_seed = false;
  uint32_t seed = 0;
};

// ---- SDK messages ----------------------------------------------------------

// The SDK writes its failure messages to the file module's error log. vpack
// keeps that log in a private temporary folder and shows its new lines on
// standard error whenever a command fails.
class SdkMessages {
 public:
  bool Start() {
#ifdef _WIN32
    // The folders come from the system in UTF-16; the SDK takes them as
    // narrow text in the process code page.
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return false;
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
      wchar_t name[32];
      swprintf(name, 32, L"vpack-log-%08lx%04x", static_cast<unsigned long>(GetTickCount()),
               static_cast<unsigned>((GetCurrentProcessId() + attempt) & 0xFFFF));
      dir_ = fs::path(temp) / name;
      made = CreateDirectoryW(dir_.c_str(), nullptr) != FALSE;
      if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    if (!made) return false;
    const std::wstring dir_text = dir_.wstring();
    SetLogDir(ToNarrowString(VWString(reinterpret_cast<const char16_t*>(dir_text.c_str()))));
    wchar_t cwd[VFILE_MAX_PATH];
    const DWORD units = GetCurrentDirectoryW(VFILE_MAX_PATH, cwd);
    if (units == 0 || units >= VFILE_MAX_PATH) return false;
    VString base = ToNarrowString(VWString(reinterpret_cast<const char16_t*>(cwd)));
#else
    char pattern[] = "/tmp/vpack-log-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return false;
    dir_ = dir;
    SetLogDir(dir_.c_str());
    char cwd[VFILE_MAX_PATH];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
    // The base directory is narrow text in the process code page.
    VString base = ToNarrowString(ToWideString(kUtf8CodePage, cwd));
#endif
    FileModuleInit(base);
    return true;
  }

  // Everything logged since the previous call, without the time stamps.
  std::string TakeNew() {
    std::ifstream in(dir_ / "VF.log", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string fresh = all.size() > seen_ ? all.substr(seen_) : std::string();
    seen_ = all.size();
    std::string out;
    size_t pos = 0;
    while (pos < fresh.size()) {
      size_t end = fresh.find('\n', pos);
      if (end == std::string::npos) end = fresh.size();
      std::string line = fresh.substr(pos, end - pos);
      pos = end + 1;
      if (line.size() > 2 && line[0] == '[') {
        size_t close = line.find("] ");
        if (close != std::string::npos) line = line.substr(close + 2);
        if (line == "Log file closed successfully!") continue;
        out += ToUtf8(line.c_str()) + "\n";
      }
    }
    return out;
  }

  void Stop() {
    FileModuleShutdown();
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  static std::string ToUtf8(const char* narrow) {
    VString utf8 = ToNarrowString(kUtf8CodePage, ToWideString(narrow));
    return std::string(utf8, utf8.GetLength());
  }

 private:
  fs::path dir_;
  size_t seen_ = 0;
};

SdkMessages g_messages;

// Prints "vpack: what" and the SDK's messages for it; returns 1.
int Fail(const std::string& what) {
  std::fprintf(stderr, "vpack: %s\n", what.c_str());
  std::string sdk = g_messages.TakeNew();
  if (!sdk.empty()) std::fprintf(stderr, "%s", sdk.c_str());
  return 1;
}

int Usage(const char* what) {
  std::fprintf(stderr, "vpack: %s\nTry 'vpack --help'.\n", what);
  return 2;
}

// ---- Names -----------------------------------------------------------------

// UTF-8 text into the process code page; false when a character has no form
// there (it would be stored as '?', a different name).
bool Utf8ToNarrow(const std::string& utf8, VString* narrow) {
  VWString wide = ToWideString(kUtf8CodePage, utf8.c_str());
  *narrow = ToNarrowString(wide);
  VWString back = ToWideString(*narrow);
  return back == wide;
}

std::string NarrowToUtf8(const char* narrow) { return SdkMessages::ToUtf8(narrow); }

// A package entry name becomes a relative path under the extraction folder
// only when it stays inside it: no absolute name, no drive, no "..".
bool SafeRelativePath(const std::string& utf8_name, fs::path* relative, std::string* why) {
  if (utf8_name.empty()) {
    *why = "empty name";
    return false;
  }
  if (utf8_name[0] == '\\' || utf8_name[0] == '/') {
    *why = "absolute name";
    return false;
  }
  if (utf8_name.find(':') != std::string::npos) {
    *why = "name holds a drive or stream";
    return false;
  }
  fs::path result;
  size_t pos = 0;
  while (pos <= utf8_name.size()) {
    size_t end = utf8_name.find_first_of("\\/", pos);
    if (end == std::string::npos) end = utf8_name.size();
    std::string part = utf8_name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      *why = "name climbs out with '..'";
      return false;
    }
    result /= fs::u8path(part);
  }
  if (result.empty()) {
    *why = "empty name";
    return false;
  }
  *relative = result;
  return true;
}

// ---- Files on disk ---------------------------------------------------------

// A path as UTF-8 text (on Windows the narrow form would be the ANSI code page).
std::string Utf8Of(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

bool ReadDiskFile(const fs::path& path, std::vector<uint8_t>* data, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot open " + Utf8Of(path) + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFFFull) {
    *why = Utf8Of(path) + " is too large for a package entry";
    return false;
  }
  data->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(data->data()), size)) {
    *why = "cannot read " + Utf8Of(path);
    return false;
  }
  return true;
}

bool WriteDiskFile(const fs::path& path, const uint8_t* data, size_t size, std::string* why) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || (size > 0 && !out.write(reinterpret_cast<const char*>(data), size)) ||
      !out.flush()) {
    *why = "cannot write " + Utf8Of(path);
    return false;
  }
  return true;
}

// Progress on standard error, only when it is a terminal.
class Progress {
 public:
#ifdef _WIN32
  Progress(const char* verb, int total) : verb_(verb), total_(total), tty_(_isatty(2) != 0) {}
#else
  Progress(const char* verb, int total) : verb_(verb), total_(total), tty_(isatty(2) != 0) {}
#endif
  ~Progress() { Done(); }
  void Step(int done) {
    if (!tty_ || total_ <= 0) return;
    if (done != total_ && (done % 64) != 0) return;
    std::fprintf(stderr, "\r%s %d/%d files", verb_, done, total_);
    shown_ = true;
  }
  void Done() {
    if (shown_) std::fprintf(stderr, "\n");
    shown_ = false;
  }

 private:
  const char* verb_;
  int total_;
  bool tty_;
  bool shown_ = false;
};

// ---- Opening ---------------------------------------------------------------


// What the commands need of an entry, whichever class read it.
struct EntryInfo {
  const char* name;
  uint32_t length;
  uint32_t stored_size;
  const void* entry;  // the class's own entry record
};

// A read view over either package class.
class Reader {
 public:
  bool Open(const VString& path, bool encrypt, bool game) {
    game_ = game;
    if (game) {
      game_pack_.reset(new (std::nothrow) VFilePackGame);
      return game_pack_ && game_pack_->Open(path, "", 0, encrypt);
    }
    pack_.reset(new (std::nothrow) VFilePackage);
    return pack_ && pack_->Open(path, "", 0, encrypt);
  }
  void Close() {
    if (game_pack_) game_pack_->Close();
    if (pack_) pack_->Close();
  }
  int Count() { return game_ ? game_pack_->GetFileCount() : pack_->GetFileCount(); }
  // The entry at index; false for a removed slot.
  bool Entry(int index, EntryInfo* info) {
    if (game_) {
      const VFilePackGame::FILEENTRY* e = game_pack_->GetFileEntryByIndex(index);
      if (e == nullptr) return false;
      *info = EntryInfo{e->name, e->length, e->stored_size, e};
    } else {
      const FILEENTRY* e = pack_->GetFileEntryByIndex(index);
      if (e == nullptr) return false;
      *info = EntryInfo{e->name, e->length, e->stored_size, e};
    }
    return true;
  }
  bool Find(const char* name, EntryInfo* info) {
    if (game_) {
      const VFilePackGame::FILEENTRY* e = game_pack_->GetFileEntry(name);
      if (e == nullptr) return false;
      *info = EntryInfo{e->name, e->length, e->stored_size, e};
      return true;
    }
    int index = -1;
    FILEENTRY scratch;
    if (!pack_->GetFileEntry(name, &scratch, &index) || index < 0) return false;
    return Entry(index, info);
  }
  bool Read(const EntryInfo& info, std::vector<uint8_t>* data) {
    data->resize(info.length > 0 ? info.length : 1);
    uint32_t size = info.length;
    bool ok = game_ ? game_pack_->ReadFile(static_cast<const VFilePackGame::FILEENTRY*>(info.entry),
                                           data->data(), &size)
                    : pack_->ReadFile(*static_cast<const FILEENTRY*>(info.entry), data->data(),
                                      &size);
    if (!ok) return false;
    data->resize(size);
    return true;
  }

 private:
  bool game_ = false;
  std::unique_ptr<VFilePackGame> game_pack_;
  std::unique_ptr<VFilePackage> pack_;
};

// Opens PACKAGE (the first argument, UTF-8) for reading with the command's
// options; 0, or the exit status of the failure (its message written).
int OpenReader(const Options& o, Reader* reader) {
  VString path;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail("package path has no form in the code page");
  if (!reader->Open(path, o.encrypt, o.game)) return Fail("cannot open " + o.args[0]);
  return 0;
}

// ---- Commands --------------------------------------------------------------

int Create(const Options& o) {
  if (o.args.size() != 2) return Usage("create takes PACKAGE DIR");
  const fs::path root = fs::u8path(o.args[1]);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Fail("not a directory: " + o.args[1]);

  // Collect first so a bad name is reported before anything is written.
  struct Item {
    fs::path path;
    VString name;
  };
  std::vector<Item> items;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = Utf8Of(fs::relative(it->path(), root, ec));
    for (char& c : relative) {
      if (c == '/') c = '\\';
    }
    Item item;
    item.path = it->path();
    if (!Utf8ToNarrow(relative, &item.name)) {
      return Fail("file name has no form in code page " + std::to_string(GetCodePage()) +
                  ": " + relative);
    }
    if (item.name.GetLength() >= VFILE_MAX_PATH) return Fail("file name too long: " + relative);
    items.push_back(std::move(item));
  }
  if (ec) return Fail("cannot walk " + o.args[1] + ": " + ec.message());

  VString path;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail("package path has no form in the code page");
  std::unique_ptr<VFilePackage> pack(new (std::nothrow) VFilePackage);
  if (!pack || !pack->Open(path, "", 1, o.encrypt)) return Fail("cannot create " + o.args[0]);

  Progress progress("packing", static_cast<int>(items.size()));
  std::vector<uint8_t> data;
  int done = 0;
  for (const Item& item : items) {
    std::string why;
    if (!ReadDiskFile(item.path, &data, &why)) {
      pack->Close();
      return Fail(why);
    }
    uint8_t empty = 0;
    uint8_t* bytes = data.empty() ? &empty : data.data();
    if (!pack->AppendFile(item.name, bytes, static_cast<uint32_t>(data.size()), o.compress)) {
      pack->Close();
      return Fail("cannot add " + Utf8Of(item.path));
    }
    progress.Step(++done);
  }
  progress.Done();
  if (!pack->Close()) return Fail("cannot save " + o.args[0]);
  return 0;
}

int List(const Options& o) {
  if (o.args.size() != 1) return Usage("list takes PACKAGE");
  Reader reader;
  if (const int status = OpenReader(o, &reader); status != 0) return status;
  const int count = reader.Count();
  for (int i = 0; i < count; ++i) {
    EntryInfo entry;
    if (!reader.Entry(i, &entry)) continue;
    std::printf("%s\t%u\t%u\n", NarrowToUtf8(entry.name).c_str(), entry.length,
                entry.stored_size);
  }
  reader.Close();
  return 0;
}

int Extract(const Options& o) {
  if (o.args.size() != 2) return Usage("extract takes PACKAGE DIR");
  Reader reader;
  if (const int status = OpenReader(o, &reader); status != 0) return status;

  const fs::path root = fs::u8path(o.args[1]);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) {
    reader.Close();
    return Fail("cannot create " + o.args[1]);
  }

  int failures = 0;
  const int count = reader.Count();
  Progress progress("extracting", count);
  std::vector<uint8_t> data;
  for (int i = 0; i < count; ++i) {
    progress.Step(i + 1);
    EntryInfo entry;
    if (!reader.Entry(i, &entry)) continue;
    const std::string name = NarrowToUtf8(entry.name);
    fs::path relative;
    std::string why;
    if (!SafeRelativePath(name, &relative, &why)) {
      progress.Done();
      std::fprintf(stderr, "vpack: refused %s: %s\n", name.c_str(), why.c_str());
      ++failures;
      continue;
    }
    if (!reader.Read(entry, &data)) {
      progress.Done();
      Fail("cannot read " + name);
      ++failures;
      continue;
    }
    const fs::path target = root / relative;
    fs::create_directories(target.parent_path(), ec);
    if (!WriteDiskFile(target, data.data(), data.size(), &why)) {
      progress.Done();
      Fail(why);
      ++failures;
    }
  }
  progress.Done();
  reader.Close();
  return failures == 0 ? 0 : 1;
}

int Cat(const Options& o) {
  if (o.args.size() != 2) return Usage("cat takes PACKAGE NAME");
  VString name;
  if (!Utf8ToNarrow(o.args[1], &name)) return Fail("name has no form in the code page");
  Reader reader;
  if (const int status = OpenReader(o, &reader); status != 0) return status;
  EntryInfo entry;
  std::vector<uint8_t> data;
  if (!reader.Find(name, &entry)) {
    reader.Close();
    return Fail("no such file in the package: " + o.args[1]);
  }
  if (!reader.Read(entry, &data)) {
    reader.Close();
    return Fail("cannot read " + o.args[1]);
  }
  reader.Close();
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
    return Fail("cannot write to standard output");
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write to standard output");
}

int Edit(const Options& o) {
  const bool remove = o.command == "remove";
  if (remove ? o.args.size() != 2 : o.args.size() != 3) {
    return Usage(remove ? "remove takes PACKAGE NAME" : "add and replace take PACKAGE NAME FILE");
  }
  VString path, name;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail("package path has no form in the code page");
  if (!Utf8ToNarrow(o.args[1], &name)) return Fail("name has no form in the code page");
  if (name.GetLength() >= VFILE_MAX_PATH) return Fail("name too long: " + o.args[1]);
  std::vector<uint8_t> data;
  if (!remove) {
    std::string why;
    if (!ReadDiskFile(fs::u8path(o.args[2]), &data, &why)) return Fail(why);
  }
  std::unique_ptr<VFilePackage> pack(new (std::nothrow) VFilePackage);
  if (!pack || !pack->Open(path, "", 0, o.encrypt)) return Fail("cannot open " + o.args[0]);
  if (pack->IsReadOnly()) {
    pack->Close();
    return Fail(o.args[0] + " is read-only");
  }
  uint8_t empty = 0;
  uint8_t* bytes = data.empty() ? &empty : data.data();
  const uint32_t size = static_cast<uint32_t>(data.size());
  bool ok;
  if (o.command == "add") {
    ok = pack->AppendFile(name, bytes, size, o.compress);
  } else if (o.command == "replace") {
    ok = pack->ReplaceFile(name, bytes, size, o.compress);
  } else {
    ok = pack->RemoveFile(name);
  }
  if (!ok) {
    pack->Close();
    return Fail("cannot " + o.command + " " + o.args[1]);
  }
  if (!pack->Close()) return Fail("cannot save " + o.args[0]);
  return 0;
}

int Verify(const Options& o) {
  if (o.args.size() != 1) return Usage("verify takes PACKAGE");
  Reader reader;
  if (const int status = OpenReader(o, &reader); status != 0) return status;
  int failures = 0;
  int files = 0;
  const int count = reader.Count();
  Progress progress("verifying", count);
  std::vector<uint8_t> data;
  for (int i = 0; i < count; ++i) {
    progress.Step(i + 1);
    EntryInfo entry;
    if (!reader.Entry(i, &entry)) continue;
    ++files;
    if (!reader.Read(entry, &data) || data.size() != entry.length) {
      progress.Done();
      Fail("bad file: " + NarrowToUtf8(entry.name));
      ++failures;
    }
  }
  progress.Done();
  reader.Close();
  if (failures != 0) {
    std::fprintf(stderr, "vpack: %d of %d files failed\n", failures, files);
    return 1;
  }
  std::printf("%d files OK\n", files);
  return 0;
}

// Returns 0 when parsed, else the exit status (help: -1).
int ParseArguments(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return -1;
    if (a == "--compress") {
      o->compress = true;
    } else if (a == "--encrypt") {
      o->encrypt = true;
    } else if (a == "--game") {
      o->game = true;
    } else if (a == "--seed") {
      if (i + 1 >= argc) return Usage("--seed needs a number");
      char* end = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(argv[++i], &end, 0);
      if (errno != 0 || end == argv[i] || *end != '\0' || v > 0xFFFFFFFFull) {
        return Usage("--seed needs a number from 0 to 4294967295");
      }
      o->has_seed = true;
      o->seed = static_cast<uint32_t>(v);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage(("unknown option " + a).c_str());
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->args.push_back(a);
    }
  }
  if (o->command.empty()) return Usage("no command given");
  const std::string& c = o->command;
  const bool writes = c == "create" || c == "add" || c == "replace" || c == "remove";
  const bool reads = c == "list" || c == "extract" || c == "cat" || c == "verify";
  if (!writes && !reads) return Usage(("unknown command " + c).c_str());
  if (o->game && writes) return Usage("--game reads only; it cannot be used with this command");
  if (o->compress && c != "create" && c != "add" && c != "replace") {
    return Usage("--compress is for create, add and replace");
  }
  return 0;
}

}  // namespace

static int VpackMain(int argc, char** argv) {
  const Utf8Arguments utf8_arguments(&argc, &argv);
  Options options;
  const int parsed = ParseArguments(argc, argv, &options);
  if (parsed == -1) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed != 0) return parsed;

  if (!g_messages.Start()) {
    std::fprintf(stderr, "vpack: cannot make a temporary folder for the SDK's messages\n");
    return 1;
  }
  if (options.has_seed) SetPackageKeys(options.seed);

  int status;
  const std::string& c = options.command;
  if (c == "create") {
    status = Create(options);
  } else if (c == "list") {
    status = List(options);
  } else if (c == "extract") {
    status = Extract(options);
  } else if (c == "cat") {
    status = Cat(options);
  } else if (c == "verify") {
    status = Verify(options);
  } else {
    status = Edit(options);
  }
  g_messages.Stop();
  return status;
}

TOLLGROVE_GUARDED_MAIN("vpack", VpackMain)
