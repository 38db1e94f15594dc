#include <windows.h>

#include <string>

#include "sdk/testing/testing_internal.h"
#include "sdk/testing/temp_dir.h"

namespace tgtest::testing_internal {

namespace {

// Starts of one program before a start-up failure is taken as final.
constexpr int kStartAttempts = 5;

// One argument quoted the way CommandLineToArgvW reads it back.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += arg;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line->append(backslashes * 2 + 1, L'\\');
    else line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// "step: error N (the system's text)" for the system's error code.
std::string Failure(const std::string& step, DWORD code) {
  std::string text = step + ": error " + std::to_string(code);
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (n > 0 && message != nullptr) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(n), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
      WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(n), utf8.data(), bytes, nullptr,
                          nullptr);
    }
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) {
      utf8.pop_back();
    }
    text += " (" + utf8 + ")";
  }
  if (message != nullptr) LocalFree(message);
  return text;
}

HANDLE OpenStream(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(FsPath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

intptr_t Start(const std::string& program, const std::vector<std::string>& args,
               const ProgramOptions& options, const std::string& in_path,
               const std::string& out_path, const std::string& err_path, std::string* error) {
  // Limits of a single child would need a job object; no test asks for them here.
  if (options.address_space_limit != 0 || options.file_size_limit != 0) {
    *error = "resource limits are not supported here";
    return -1;
  }
  std::wstring line;
  AppendQuoted(&line, FsPath(program).wstring());
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(&line, FsPath(arg).wstring());
  }
  HANDLE streams[3];
  const std::string* paths[3] = {&in_path, &out_path, &err_path};
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    streams[i] = OpenStream(*paths[i], i != 0);
    if (streams[i] == INVALID_HANDLE_VALUE && ok) {
      const DWORD code = GetLastError();
      *error = Failure("open " + *paths[i], code);
      ok = false;
    }
  }
  HANDLE in = streams[0], out = streams[1], err = streams[2];
  PROCESS_INFORMATION info{};
  if (ok) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    const std::wstring dir =
        options.working_dir.empty() ? std::wstring() : FsPath(options.working_dir).wstring();
    // Under wine a new process can end in its own start-up, before any of
    // its code runs: ntdll finds the fixed address of the shared user data
    // taken in the address space the kernel laid out at random for that one
    // exec ("failed to map the shared user data": conflicting addresses), and
    // CreateProcessW fails with ERROR_INTERNAL_ERROR. Nothing of the program
    // ran and the next exec gets another layout, so it is started again, a
    // few times at most; any other failure, or one that repeats, is reported.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          dir.empty() ? nullptr : dir.c_str(), &startup, &info) != FALSE;
      if (ok) break;
      const DWORD code = GetLastError();
      *error = Failure("CreateProcessW", code);
      if (code != ERROR_INTERNAL_ERROR) break;
    }
  }
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!ok) return -1;
  CloseHandle(info.hThread);
  return reinterpret_cast<intptr_t>(info.hProcess);
}

bool Poll(intptr_t child, bool block, int* exit_code, int* signal) {
  HANDLE process = reinterpret_cast<HANDLE>(child);
  if (WaitForSingleObject(process, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  *exit_code = static_cast<int>(code);
  *signal = 0;
  CloseHandle(process);
  return true;
}

bool Signal(intptr_t child, int signal) {
  return TerminateProcess(reinterpret_cast<HANDLE>(child), 128 + static_cast<UINT>(signal)) != FALSE;
}

}  // namespace tgtest::testing_internal
