// The file module's state and path helpers. Every helper builds its result in
// a local buffer first, so a result may share storage with an input, and a
// result that would not fit VFILE_MAX_PATH is refused instead of shortened.
#include "sdk/file/file_module.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sdk/text/ascii_text.h"
#include "sdk/base/vstring.h"
#include "sdk/file/error_sink.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/log/vlog.h"
#include "sdk/platform/platform.h"

namespace {

// Holds no trailing separator except for a lone "/". Empty means not set: the path helpers then
// work without a directory, and only GetBaseDir fills it on demand.
char g_base_dir[VFILE_MAX_PATH] = "";
// Owned by this module and deleted in FileModuleShutdown. Null means that messages have nowhere to
// go.
VLog* g_error_log = nullptr;

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

using vtext::LowerAscii;

// Copies text into out when it fits VFILE_MAX_PATH; else leaves out empty.
bool CopyFitting(const char* text, char* out) {
  const size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(VFILE_MAX_PATH)) {
    out[0] = '\0';
    return false;
  }
  // The source may lie inside out, as when GetFileNamePart shortens a path in place, so the ranges
  // can overlap. The extra byte is the closing zero.
  std::memmove(out, text, n + 1);
  return true;
}

// Joins a and b with an optional separator between them into out; false
// (out empty) when the result does not fit.
bool Join(const char* a, const char* separator, const char* b, char* out) {
  const size_t la = std::strlen(a);
  const size_t ls = std::strlen(separator);
  const size_t lb = std::strlen(b);
  if (la + ls + lb >= static_cast<size_t>(VFILE_MAX_PATH)) {
    out[0] = '\0';
    return false;
  }
  // Either input may be out itself, so nothing is written there before both have been copied. The
  // check above leaves room for the zero: 259 characters fit and 260 are refused.
  char tmp[VFILE_MAX_PATH];
  std::memcpy(tmp, a, la);
  std::memcpy(tmp + la, separator, ls);
  std::memcpy(tmp + la + ls, b, lb);
  tmp[la + ls + lb] = '\0';
  std::memcpy(out, tmp, la + ls + lb + 1);
  return true;
}

// Stores directory as the base directory: at most 259 characters, one trailing
// separator removed. A lone "/" is the POSIX root and stays, since an empty
// base directory means "not set".
void StoreBaseDir(const char* directory) {
  size_t n = 0;
  if (directory != nullptr) {
    while (n < static_cast<size_t>(VFILE_MAX_PATH - 1) && directory[n] != '\0') {
      g_base_dir[n] = directory[n];
      ++n;
    }
  }
  g_base_dir[n] = '\0';
  // Exactly one separator goes: "c:\game\" becomes "c:\game" and "c:\" becomes "c:". The joins put
  // a separator back, so "c:" still leads to "c:\a.txt".
  if (n > 0 && IsSeparator(g_base_dir[n - 1]) && !(n == 1 && g_base_dir[0] == '/')) {
    g_base_dir[n - 1] = '\0';
  }
}

// An absolute name of the drive form "c:\", the network form "\\server" (both
// longer than 3 characters) or the POSIX form "/...".
bool IsAbsoluteName(const char* name, size_t length) {
  if (length >= 1 && name[0] == '/') return true;
  // This length check also makes the reads of the first three characters below valid. The bare
  // "c:\" has exactly three and does not count as absolute.
  if (length <= 3) return false;
  if (name[1] == ':' && IsSeparator(name[2])) return true;
  return name[0] == '\\' && name[1] == '\\';
}

// An absolute name ignores the directory. Otherwise one leading ".\" is dropped and the parts are
// joined: "c:\game" and ".\data\a.txt" give "c:\game\data\a.txt". An empty name is a success with
// an empty result, so callers that need a path must test for that.
bool FullPathInto(const char* directory, const char* name, char* out) {
  if (directory == nullptr) directory = "";
  if (name == nullptr || name[0] == '\0') {
    out[0] = '\0';
    return true;
  }
  size_t length = std::strlen(name);
  if (IsAbsoluteName(name, length)) return CopyFitting(name, out);
  if ((length == 2 || length == 3) && name[0] == '\\') {
    out[0] = '\0';
    return true;
  }
  if (length > 2 && name[0] == '.' && IsSeparator(name[1])) {
    name += 2;
    length -= 2;
  }
  if (directory[0] == '\0') return CopyFitting(name, out);
  const size_t ld = std::strlen(directory);
  // The directory is known not to be empty here, so its last character can be read. A separator is
  // added only when missing, which keeps "/" and "a" as "/a".
  return Join(directory, IsSeparator(directory[ld - 1]) ? "" : "\\", name, out);
}

// The directory of the folder forms: base directory, '\', folder.
bool FolderDirectory(const char* folder, char* out) {
  // An empty or null folder leaves a trailing separator, which FullPathInto does not double and
  // RelativePathInto matches like any other character.
  return Join(g_base_dir, "\\", folder != nullptr ? folder : "", out);
}

// Upper and lower case ASCII letters count as equal, and so do both separators. With
// "C:/Game/data/a.txt" and "c:\game" the loop stops at index 7, the separator there is skipped and
// "data/a.txt" remains in its original spelling.
bool RelativePathInto(const char* full_path, const char* directory, char* out) {
  if (full_path == nullptr) {
    out[0] = '\0';
    return false;
  }
  if (directory == nullptr) directory = "";
  const char* rest = full_path;
  size_t i = 0;
  for (; directory[i] != '\0'; ++i) {
    const char a = full_path[i];
    const char b = directory[i];
    if (a == '\0') break;
    if (LowerAscii(a) == LowerAscii(b) || (IsSeparator(a) && IsSeparator(b))) continue;
    break;
  }
  // Only a directory matched to its end is removed. A path that differs earlier is returned whole,
  // and that is also a success.
  if (directory[i] == '\0') {
    rest = full_path + i;
    if (IsSeparator(rest[0])) ++rest;
  }
  return CopyFitting(rest, out);
}

// The text comes from the caller's own buffer, so the inputs may point into result: it changes
// only after the path is complete. On failure it is emptied, never left with the old text.
bool AssignResult(bool ok, const char* text, VString& result) {
  if (ok) {
    result = text;
  } else {
    result.Empty();
  }
  return ok;
}

}  // namespace

bool FileModuleInit(const char* directory) {
  // The base directory is replaced on every call, even when creating the log fails afterwards,
  // while an existing log is kept. The return value tells only whether the log object exists.
  StoreBaseDir(directory);
  if (g_error_log != nullptr) return true;
  g_error_log = new (std::nothrow) VErrorSinkLog;
  if (g_error_log == nullptr) return false;
  g_error_log->Create("VF.log", "Velkaris File Module Error Log", false);
  return true;
}

bool FileModuleInitWithoutLogFile(const char* directory) {
  StoreBaseDir(directory);
  // A log made earlier by FileModuleInit stays in use together with its file.
  if (g_error_log != nullptr) return true;
  // Never Created: no file is opened, only the sink hears the messages.
  g_error_log = new (std::nothrow) VErrorSinkLog;
  return g_error_log != nullptr;
}

bool FileModuleInitFromCurrentDir() {
  // The shutdown also clears the base directory, so it must come before the new one is stored. No
  // new log is created, and the module has none afterwards.
  if (g_error_log != nullptr) FileModuleShutdown();
  char current[VFILE_MAX_PATH];
  if (PlatGetCurrentDirectory(current, sizeof(current)) == 0) current[0] = '\0';
  StoreBaseDir(current);
  return true;
}

bool FileModuleShutdown() {
  if (g_error_log != nullptr) {
    g_error_log->Close();
    delete g_error_log;
    g_error_log = nullptr;
  }
  g_base_dir[0] = '\0';
  return true;
}

const char* GetBaseDir() {
  // Filling the directory on demand goes through the function above and therefore also closes an
  // existing error log. The returned pointer refers to shared storage that later init and shutdown
  // calls change.
  if (g_base_dir[0] == '\0') FileModuleInitFromCurrentDir();
  return g_base_dir;
}

// Null until an init function creates the log. The pointer must not be kept across a shutdown,
// which deletes the object.
VLog* GetFileErrorLog() { return g_error_log; }

bool MakeFullPath(const char* directory, const char* name, char* result) {
  // The plain character forms take no size, so result must have room for VFILE_MAX_PATH bytes.
  if (result == nullptr) return false;
  return FullPathInto(directory, name, result);
}

bool MakeFullPath(const char* directory, const char* name, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(FullPathInto(directory, name, buffer), buffer, result);
}

bool MakeFullPath(const char* name, char* result) {
  if (result == nullptr) return false;
  return FullPathInto(g_base_dir, name, result);
}

bool MakeFullPath(const char* name, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(FullPathInto(g_base_dir, name, buffer), buffer, result);
}

bool MakeFolderFullPath(const char* folder, const char* name, char* result) {
  if (result == nullptr) return false;
  char directory[VFILE_MAX_PATH];
  // The joined directory must fit by itself, even when the name is absolute and would not use it.
  if (!FolderDirectory(folder, directory)) {
    result[0] = '\0';
    return false;
  }
  return FullPathInto(directory, name, result);
}

bool MakeFolderFullPath(const char* folder, const char* name, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(MakeFolderFullPath(folder, name, buffer), buffer, result);
}

bool MakeRelativePath(const char* full_path, const char* directory, char* result) {
  if (result == nullptr) return false;
  return RelativePathInto(full_path, directory, result);
}

bool MakeRelativePath(const char* full_path, const char* directory, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(RelativePathInto(full_path, directory, buffer), buffer, result);
}

bool MakeRelativePath(const char* full_path, char* result) {
  if (result == nullptr) return false;
  return RelativePathInto(full_path, g_base_dir, result);
}

bool MakeRelativePath(const char* full_path, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(RelativePathInto(full_path, g_base_dir, buffer), buffer, result);
}

bool MakeFolderRelativePath(const char* full_path, const char* folder, char* result) {
  if (result == nullptr) return false;
  char directory[VFILE_MAX_PATH];
  if (!FolderDirectory(folder, directory)) {
    result[0] = '\0';
    return false;
  }
  return RelativePathInto(full_path, directory, result);
}

bool MakeFolderRelativePath(const char* full_path, const char* folder, VString& result) {
  char buffer[VFILE_MAX_PATH];
  return AssignResult(MakeFolderRelativePath(full_path, folder, buffer), buffer, result);
}

bool GetFileNamePart(const char* path, char* result) {
  if (path == nullptr || result == nullptr) return false;
  if (path[0] == '\0') {
    result[0] = '\0';
    return true;
  }
  const size_t n = std::strlen(path);
  // A path that ends in a separator names no file and fails, while an empty path succeeds with an
  // empty name. That case was handled above, so n is at least 1 here.
  if (IsSeparator(path[n - 1])) {
    result[0] = '\0';
    return false;
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return CopyFitting(name, result);
}

bool GetFileNamePart(const char* path, VString& result) {
  char buffer[VFILE_MAX_PATH];
  const bool ok = GetFileNamePart(path, buffer);
  // With a null path the buffer was never written, which is harmless because AssignResult reads it
  // only when ok is true.
  return AssignResult(ok, buffer, result);
}

// The length of the directory part of path: up to its last separator, 0 when
// there is none.
static size_t DirectoryPartLength(const char* path) {
  size_t cut = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsSeparator(path[i])) cut = i;
  }
  return cut;
}

bool GetDirectoryPart(const char* path, char* result, uint16_t buffer_size) {
  if (path == nullptr || result == nullptr || buffer_size == 0) return false;
  const size_t n = DirectoryPartLength(path);
  // A directory that does not fit is refused rather than cut to another directory.
  if (n >= buffer_size) {
    result[0] = '\0';
    return false;
  }
  // The path and the result may be the same storage, which cuts the path down in place.
  std::memmove(result, path, n);
  result[n] = '\0';
  return true;
}

bool GetDirectoryPart(const char* path, VString& result) {
  if (path == nullptr) return false;
  // This form has no length limit. A null path leaves result unchanged, unlike the helpers that go
  // through AssignResult.
  result = VString(path, static_cast<int>(DirectoryPartLength(path)));
  return true;
}

bool EndsWithNoCase(const char* name, const char* ending, int ending_length, int name_length) {
  if (name == nullptr) name = "";
  if (ending == nullptr) ending = "";
  // A negative length asks for the text to be measured; a caller that knows the length can pass
  // it. The comparison then runs backwards from both ends.
  if (ending_length < 0) ending_length = static_cast<int>(std::strlen(ending));
  if (name_length < 0) name_length = static_cast<int>(std::strlen(name));
  if (ending_length == 0) return true;
  int i = name_length - 1;
  int j = ending_length - 1;
  while (j >= 0 && i >= 0) {
    if (LowerAscii(name[i]) != LowerAscii(ending[j])) return false;
    --i;
    --j;
  }
  return true;
}

// Builds path with its extension replaced into out; false when it exceeds 259.
static bool ReplaceExtensionInto(const char* path, const char* extension, char* out) {
  if (path == nullptr) return false;
  if (extension == nullptr) extension = "";
  char copy[VFILE_MAX_PATH];
  if (!CopyFitting(path, copy)) return false;
  // Only the last dot counts and the new extension must bring its own: "a.b.txt" with ".dds" gives
  // "a.b.dds". Without a dot the extension is simply appended.
  char* dot = std::strrchr(copy, '.');
  if (dot != nullptr) *dot = '\0';
  return Join(copy, "", extension, out);
}

bool ReplaceExtension(char* path, int capacity, const char* extension) {
  if (path == nullptr || capacity <= 0) return false;
  char buffer[VFILE_MAX_PATH];
  if (!ReplaceExtensionInto(path, extension, buffer)) return false;
  const size_t n = std::strlen(buffer);
  // The capacity includes the closing zero: "a.json" needs 7, so 6 is refused. The path is
  // overwritten only after this test, so a failure leaves it as it was.
  if (n >= static_cast<size_t>(capacity)) return false;
  std::memcpy(path, buffer, n + 1);
  return true;
}

bool ReplaceExtension(VString& path, const char* extension) {
  char buffer[VFILE_MAX_PATH];
  if (!ReplaceExtensionInto(path, extension, buffer)) return false;
  path = buffer;
  return true;
}

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  char relative[VFILE_MAX_PATH];
  // Packages are asked first, under the name relative to the base directory. If that name does not
  // fit, or no package has the file, the disk decides.
  if (MakeRelativePath(path, relative)) {
    VFilePackBase* package = FindPackage(relative, true);
    if (package != nullptr && package->ContainsFile(relative)) return true;
  }
  char full[VFILE_MAX_PATH];
  // An empty path makes MakeFullPath succeed with an empty result, so that case is excluded
  // separately.
  if (!MakeFullPath(path, full) || full[0] == '\0') return false;
  return PlatGetFileAttributes(full) != PLAT_ATTR_INVALID;
}
