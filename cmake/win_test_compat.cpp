// The calls of win_test_compat.h on Windows (test builds only). The header is
// force-included; its renaming macros must not reach the system headers or
// the definitions below.
#undef fopen
#undef unlink
#undef setlocale

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

FILE* tgc_fopen(const char* path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

int tgc_remove(const char* path) { return _wremove(Wide(path).c_str()); }
int tgc_unlink(const char* path) { return _wunlink(Wide(path).c_str()); }

char* tgc_setlocale(int category, const char* name) {
  if (name != nullptr && std::strcmp(name, "de_DE.UTF-8") == 0) name = "German_Germany.1252";
  return std::setlocale(category, name);
}
