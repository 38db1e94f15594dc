// The POSIX calls of win_test_compat.h on Windows (test builds only).
// The header is force-included; its renaming macros must not reach the
// system headers or the definitions below.
#undef fopen
#undef unlink
#undef system
#undef popen
#undef pclose
#undef setlocale

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::wstring Wide(const char* utf8) {
  if (utf8 == nullptr) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// The thread's affinity: setting a mask answers the previous one.
DWORD_PTR ThreadMask() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), process);
  if (previous != 0) SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

// ---- the small shell ------------------------------------------------------------

struct Word {
  std::string text;
  bool quoted;
};

// Splits a command line into words and operators ("&&", ">", "2>", "2>&1").
std::vector<Word> Split(const std::string& line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    if (line.compare(i, 2, "&&") == 0) {
      words.push_back({"&&", false});
      i += 2;
      continue;
    }
    if (line.compare(i, 4, "2>&1") == 0) {
      words.push_back({"2>&1", false});
      i += 4;
      continue;
    }
    if (line.compare(i, 2, "2>") == 0) {
      words.push_back({"2>", false});
      i += 2;
      continue;
    }
    if (line[i] == '>') {
      words.push_back({">", false});
      ++i;
      continue;
    }
    Word w{"", false};
    while (i < line.size() && line[i] != ' ' && line[i] != '>' && line.compare(i, 2, "&&") != 0) {
      if (line[i] == '\'' || line[i] == '"') {
        const char q = line[i++];
        while (i < line.size() && line[i] != q) w.text += line[i++];
        if (i < line.size()) ++i;
        w.quoted = true;
      } else {
        w.text += line[i++];
      }
    }
    words.push_back(w);
  }
  return words;
}

// Windows command-line quoting of one argument (the runtime's parsing rules).
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

HANDLE OpenForWriting(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  const std::wstring w = path == "/dev/null" ? std::wstring(L"NUL") : Wide(path.c_str());
  return CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Removes a file or a folder with everything in it; true when nothing is
// left (or nothing was there).
bool RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != FALSE;
  }
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  bool ok = true;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!RemoveTree(path + L"\\" + name)) ok = false;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

// Runs one simple command; returns its exit code (127 when it cannot start).
int RunSimple(std::vector<Word> words, std::wstring* cwd, HANDLE default_out) {
  std::string out_path, err_path;
  bool err_to_out = false;
  std::vector<std::string> args;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!words[i].quoted && (words[i].text == ">" || words[i].text == "2>") &&
        i + 1 < words.size()) {
      (words[i].text == ">" ? out_path : err_path) = words[i + 1].text;
      ++i;
    } else if (!words[i].quoted && words[i].text == "2>&1") {
      err_to_out = true;
    } else {
      args.push_back(words[i].text);
    }
  }
  if (args.empty()) return 0;
  if (args[0] == "cd" && args.size() == 2) {
    std::error_code ec;
    std::filesystem::path p(Wide(args[1].c_str()));
    if (p.is_relative() && !cwd->empty()) p = std::filesystem::path(*cwd) / p;
    if (!std::filesystem::is_directory(p, ec)) return 1;
    *cwd = p.wstring();
    return 0;
  }
  if (args[0] == "rm") {
    std::error_code ec;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i][0] == '-') continue;
      // The extended form reaches paths longer than MAX_PATH.
      std::wstring target = Wide(args[i].c_str());
      for (wchar_t& c : target) {
        if (c == L'/') c = L'\\';
      }
      if (target.size() > 2 && target[1] == L':') target = L"\\\\?\\" + target;
      if (!RemoveTree(target)) return 1;
    }
    return 0;
  }
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += L' ';
    line += Quote(Wide(args[i].c_str()));
  }
  HANDLE out = out_path.empty() ? default_out : OpenForWriting(out_path);
  HANDLE err = err_path.empty() ? GetStdHandle(STD_ERROR_HANDLE) : OpenForWriting(err_path);
  if (err_to_out) err = out;
  STARTUPINFOW si;
  std::memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi;
  const std::wstring program = Wide(args[0].c_str());
  const BOOL started =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     cwd->empty() ? nullptr : cwd->c_str(), &si, &pi);
  DWORD code = 127;
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  if (!out_path.empty() && out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!err_path.empty() && err != INVALID_HANDLE_VALUE && !err_to_out) CloseHandle(err);
  return static_cast<int>(code & 0xff);
}

// Runs "a && b && ...": stops at the first failure.
int RunLine(const char* command, HANDLE default_out) {
  std::vector<Word> words = Split(command);
  std::wstring cwd;
  int code = 0;
  std::vector<Word> current;
  for (size_t i = 0; i <= words.size(); ++i) {
    if (i == words.size() || (!words[i].quoted && words[i].text == "&&")) {
      code = RunSimple(current, &cwd, default_out);
      if (code != 0) return code;
      current.clear();
    } else {
      current.push_back(words[i]);
    }
  }
  return code;
}

std::mutex g_pipes_lock;
struct Pipe {
  FILE* stream;
  int status;
};
std::vector<Pipe> g_pipes;

}  // namespace

int sched_getaffinity(int pid, size_t, cpu_set_t* set) {
  if (pid != 0 || set == nullptr) return -1;
  set->bits = ThreadMask();
  return set->bits == 0 ? -1 : 0;
}

int sched_setaffinity(int pid, size_t, const cpu_set_t* set) {
  if (pid != 0 || set == nullptr) return -1;
  return SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(set->bits)) != 0 ? 0
                                                                                           : -1;
}

char* mkdtemp(char* pattern) {
  const size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = n - 6; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      pattern[i] = kLetters[(seed >> 16) % 36];
    }
    if (CreateDirectoryW(Wide(pattern).c_str(), nullptr)) return pattern;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EEXIST;
  return nullptr;
}

FILE* tgc_fopen(const char* path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

long long pwrite(int fd, const void* data, size_t size, long long offset) {
  const long long saved = _lseeki64(fd, 0, SEEK_CUR);
  if (saved < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int n = _write(fd, data, static_cast<unsigned>(size));
  _lseeki64(fd, saved, SEEK_SET);
  return n;
}

long long pread(int fd, void* data, size_t size, long long offset) {
  const long long saved = _lseeki64(fd, 0, SEEK_CUR);
  if (saved < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int n = _read(fd, data, static_cast<unsigned>(size));
  _lseeki64(fd, saved, SEEK_SET);
  return n;
}

char* tgc_setlocale(int category, const char* name) {
  if (name != nullptr && std::strcmp(name, "de_DE.UTF-8") == 0) name = "German_Germany.1252";
  return std::setlocale(category, name);
}

int tgc_remove(const char* path) { return _wremove(Wide(path).c_str()); }
int tgc_unlink(const char* path) { return _wunlink(Wide(path).c_str()); }

int tgc_system(const char* command) {
  if (command == nullptr) return 1;
  std::fflush(nullptr);
  return RunLine(command, GetStdHandle(STD_OUTPUT_HANDLE)) << 8;
}

FILE* tgc_popen(const char* command, const char* mode) {
  if (command == nullptr || mode == nullptr || mode[0] != 'r') return nullptr;
  // The command runs to its end with its output in a temporary file, which
  // is then read as the pipe.
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"tgp", 0, name) == 0) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE out = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (out == INVALID_HANDLE_VALUE) return nullptr;
  std::fflush(nullptr);
  const int code = RunLine(command, out);
  CloseHandle(out);
  FILE* stream = _wfopen(name, L"rbD");  // 'D': removed when closed
  if (stream == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(g_pipes_lock);
  g_pipes.push_back({stream, code << 8});
  return stream;
}

int tgc_pclose(FILE* stream) {
  int status = -1;
  {
    std::lock_guard<std::mutex> hold(g_pipes_lock);
    for (size_t i = 0; i < g_pipes.size(); ++i) {
      if (g_pipes[i].stream == stream) {
        status = g_pipes[i].status;
        g_pipes.erase(g_pipes.begin() + static_cast<long>(i));
        break;
      }
    }
  }
  std::fclose(stream);
  return status;
}
