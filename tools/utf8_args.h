// The command line as UTF-8 on every system. On Windows the narrow argv is in
// the ANSI code page, which cannot hold every file name; this takes the UTF-16
// command line instead and gives main UTF-8 arguments, as Linux does. Also
// switches standard output and error to binary mode there, so the tools
// print the same bytes as on Linux. Nothing to do elsewhere.
#ifndef TOLLGROVE_TOOLS_UTF8_ARGS_H_
#define TOLLGROVE_TOOLS_UTF8_ARGS_H_

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
// The system's A/W names must not rename the SDK's methods.
#undef ReplaceFile
#undef CreateDirectory
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef GetFileAttributes
#undef GetCurrentDirectory

#include <cstdio>
#include <string>
#include <vector>
#endif

// Replaces *argc / *argv for as long as it lives; not copyable.
class Utf8Arguments {
 public:
#ifdef _WIN32
  Utf8Arguments(int* argc, char*** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
      for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 1 ? static_cast<size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args_.push_back(std::move(arg));
      }
      LocalFree(wide);
      for (std::string& arg : args_) pointers_.push_back(arg.data());
      pointers_.push_back(nullptr);
      *argc = count;
      *argv = pointers_.data();
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
#else
  Utf8Arguments(int*, char***) {}
#endif
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

#ifdef _WIN32
 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
#endif
};

#endif  // TOLLGROVE_TOOLS_UTF8_ARGS_H_
