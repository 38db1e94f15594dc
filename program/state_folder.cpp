/*
 * Joins the program's folder name to the user state folder the platform reports, and hands the
 * result to the SDK's logging.
 */
#include "program/state_folder.h"

#include "sdk/log/vlog.h"
#include "sdk/platform/platform.h"

std::string RuntimeStateFolder() {
  char folder[1024];
  if (PlatGetUserStateFolder(folder, sizeof(folder)) == 0) return "";
#ifdef _WIN32
  return std::string(folder) + "\\Tollgrove";
#else
  return std::string(folder) + "\\tollgrove";
#endif
}

void UseStateFolderForRuntimeFiles() { SetPrivateLogFolder(RuntimeStateFolder().c_str()); }
