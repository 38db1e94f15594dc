// Removing a temporary folder on Windows.
#include <windows.h>

#include <filesystem>
#include <string>

#include "sdk/testing/temp_dir.h"
#include "sdk/testing/testing_internal.h"

namespace tgtest::testing_internal {

namespace {

// Depth first with the system's calls: std::filesystem of this runtime cannot
// look into folders past MAX_PATH, which tests make on purpose.
bool RemoveWide(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  bool ok = true;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (!RemoveWide(child)) ok = false;
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(child.c_str())) ok = false;
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

}  // namespace

bool RemoveTree(const std::string& path) {
  std::filesystem::path where = FsPath(path);
  where.make_preferred();
  return RemoveWide(where.wstring());
}

}  // namespace tgtest::testing_internal
