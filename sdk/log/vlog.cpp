// Log files with time-stamped lines.
#include "sdk/log/vlog.h"

#include <cstdarg>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

constexpr size_t kPathCapacity = 260;  // 259 characters and the terminator
constexpr size_t kMessageCapacity = 2048;

char g_log_dir[kPathCapacity] = "Logs";

// Creates the log directory (one level) when it cannot be accessed.
void EnsureLogDir() {
  if (PlatGetFileAttributes(g_log_dir) == PLAT_ATTR_INVALID) {
    PlatCreateDirectory(g_log_dir);
  }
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
  char path[kPathCapacity * 2];
  if (!MakeLogFilePath(file_name, path, sizeof(path))) return true;
  file_ = PlatOpenFile(path, append ? "at" : "wt");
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
  std::strncpy(g_log_dir, dir, kPathCapacity - 1);
  g_log_dir[kPathCapacity - 1] = 0;
  const size_t length = std::strlen(g_log_dir);
  if (length > 0 && g_log_dir[length - 1] == '\\') g_log_dir[length - 1] = 0;
  EnsureLogDir();
}

const char* GetLogDir() { return g_log_dir; }

bool MakeLogFilePath(const char* file_name, char* out, size_t capacity) {
  EnsureLogDir();
  // Directory and name joined as "%s\\%s".
  const int n = std::snprintf(out, capacity, "%s\\%s", g_log_dir,
                              file_name != nullptr ? file_name : "");
  return n > 0 && static_cast<size_t>(n) < capacity;
}
