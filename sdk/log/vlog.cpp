// Log files with time-stamped lines.
#include "sdk/log/vlog.h"

#include <cstdarg>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

constexpr size_t kPathCapacity = 260;  // 259 characters and the terminator
constexpr size_t kMessageCapacity = 2048;

char g_log_dir[kPathCapacity] = "Logs";

// The private mode (SetPrivateLogFolder): the folder holding the log
// directory, and whether log files may be opened at all.
bool g_private = false;
bool g_private_usable = false;
char g_private_folder[kPathCapacity] = "";

// Creates the log directory (one level) when it cannot be accessed; in the
// private mode the folder holding it and the directory, private to the user.
// False when no log file may be opened there.
bool EnsureLogDir() {
  if (g_private) {
    return g_private_usable && PlatMakePrivateFolder(g_private_folder) &&
           PlatMakePrivateFolder(g_log_dir);
  }
  if (PlatGetFileAttributes(g_log_dir) == PLAT_ATTR_INVALID) {
    PlatCreateDirectory(g_log_dir);
  }
  return true;
}

}  // namespace

VLog::VLog() : file_(nullptr) {}

VLog::~VLog() {}

bool VLog::Create(const char* file_name, const char* title, bool append) {
  if (file_ != nullptr) {
    // Not done by the SDK; closing first keeps the old stream from leaking.
    std::fclose(file_);
    file_ = nullptr;
  }
  // A path that does not fit opens nothing.
  file_ = OpenLogFile(file_name, append ? "at" : "wt");
  if (file_ == nullptr) return true;
  PlatLocalTime now;
  PlatGetLocalTime(&now);
  // Not flushed here: the first Log flushes the header with its line.
  std::fprintf(file_, "%s\nCreated(or opened) on %02d/%02d/%04d %02d:%02d:%02d\n\n",
               title != nullptr ? title : "", now.day, now.month, now.year,
               now.hour, now.minute, now.second);
  return true;
}

bool VLog::Log(const char* text) {
  if (file_ == nullptr) return true;
  PlatLocalTime now;
  PlatGetLocalTime(&now);
  std::fprintf(file_, "[%02d:%02d:%02d.%03d] %s\n", now.hour, now.minute,
               now.second, now.milliseconds, text != nullptr ? text : "");
  std::fflush(file_);
  return true;
}

bool VLog::Close() {
  // The closing line belongs to the file alone, not to a subclass's Log.
  VLog::Log("Log file closed successfully!");
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  return true;
}

bool LogPrintf(VLog* log, const char* format, ...) {
  if (log == nullptr) return false;
  char buffer[kMessageCapacity];
  va_list args;
  va_start(args, format);
  if (PlatFormatTextV(buffer, sizeof(buffer), format, args) < 0) buffer[0] = 0;
  va_end(args);
  return log->Log(buffer);
}

void SetLogDir(const char* dir) {
  if (dir == nullptr) return;
  g_private = false;
  std::strncpy(g_log_dir, dir, kPathCapacity - 1);
  g_log_dir[kPathCapacity - 1] = 0;
  const size_t length = std::strlen(g_log_dir);
  if (length > 0 && g_log_dir[length - 1] == '\\') g_log_dir[length - 1] = 0;
  EnsureLogDir();
}

const char* GetLogDir() { return g_log_dir; }

bool MakeLogFilePath(const char* file_name, char* out, size_t capacity) {
  if (!EnsureLogDir()) return false;
  // Directory and name joined as "%s\\%s".
  const int n = std::snprintf(out, capacity, "%s\\%s", g_log_dir,
                              file_name != nullptr ? file_name : "");
  return n > 0 && static_cast<size_t>(n) < capacity;
}

FILE* OpenLogFile(const char* file_name, const char* mode) {
  char path[kPathCapacity * 2];
  if (!MakeLogFilePath(file_name, path, sizeof(path))) return nullptr;
  return g_private ? PlatOpenPrivateFile(path, mode) : PlatOpenFile(path, mode);
}

void SetPrivateLogFolder(const char* folder) {
  g_private = true;
  g_private_usable = false;
  g_private_folder[0] = 0;
  if (folder == nullptr || folder[0] == 0) return;
  // A folder that does not fit is not cut to another one.
  char dir[kPathCapacity];
  const int n = std::snprintf(dir, sizeof(dir), "%s\\Logs", folder);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(dir)) return;
  std::memcpy(g_log_dir, dir, sizeof(dir));
  std::snprintf(g_private_folder, kPathCapacity, "%s", folder);
  g_private_usable = true;
}
