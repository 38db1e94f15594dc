// The file layer's path helpers with arbitrary names and directories, into
// caller buffers of the documented size and into strings. The results must
// stay terminated within their buffers (AddressSanitizer sees the rest).
// fuzz-libs: tollgrove_file
#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/base/vstring.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"

namespace {

void Terminated(const char* buffer, size_t capacity) {
  if (std::memchr(buffer, 0, capacity) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // [split 1][flags 1][first ...][second ...]
  if (size < 2) return 0;
  size_t split = 2 + data[0] % (size - 1);
  const uint8_t flags = data[1];
  std::string first(reinterpret_cast<const char*>(data + 2), split - 2);
  std::string second(reinterpret_cast<const char*>(data + split), size - split);
  first = first.c_str();
  second = second.c_str();
  // Inputs longer than a path are legal too; the helpers must refuse or cut them.
  if ((flags & 1) != 0) FileModuleInit(first.c_str());

  char result[VFILE_MAX_PATH];
  VString text;
  MakeFullPath(first.c_str(), second.c_str(), result);
  Terminated(result, sizeof(result));
  MakeFullPath(first.c_str(), second.c_str(), text);
  MakeFullPath(second.c_str(), result);
  Terminated(result, sizeof(result));
  MakeFolderFullPath(first.c_str(), second.c_str(), result);
  Terminated(result, sizeof(result));
  MakeFolderFullPath(first.c_str(), second.c_str(), text);
  MakeRelativePath(second.c_str(), first.c_str(), result);
  Terminated(result, sizeof(result));
  MakeRelativePath(second.c_str(), first.c_str(), text);
  MakeRelativePath(second.c_str(), result);
  Terminated(result, sizeof(result));
  MakeFolderRelativePath(second.c_str(), first.c_str(), result);
  Terminated(result, sizeof(result));
  GetFileNamePart(second.c_str(), result);
  GetFileNamePart(second.c_str(), text);
  GetDirectoryPart(second.c_str(), result, static_cast<uint16_t>(1 + flags % sizeof(result)));
  GetDirectoryPart(second.c_str(), text);
  EndsWithNoCase(second.c_str(), first.c_str());
  EndsWithNoCase(second.c_str(), first.c_str(), static_cast<int>(first.size()),
                 static_cast<int>(second.size()));

  // In place: the result may be the input buffer.
  char in_place[VFILE_MAX_PATH];
  size_t n = second.size() < sizeof(in_place) - 1 ? second.size() : sizeof(in_place) - 1;
  std::memcpy(in_place, second.data(), n);
  in_place[n] = '\0';
  MakeRelativePath(in_place, first.c_str(), in_place);
  Terminated(in_place, sizeof(in_place));
  MakeFullPath(first.c_str(), in_place, in_place);
  Terminated(in_place, sizeof(in_place));
  int capacity = 1 + flags % VFILE_MAX_PATH;
  if (static_cast<int>(std::strlen(in_place)) < capacity) {
    ReplaceExtension(in_place, capacity, first.c_str());
    Terminated(in_place, static_cast<size_t>(capacity));
  }
  VString name(second.c_str());
  ReplaceExtension(name, first.c_str());
  if ((flags & 1) != 0) FileModuleShutdown();
  return 0;
}
