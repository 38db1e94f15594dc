#include "program/read_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "sdk/base/utf8_text.h"
#include "sdk/platform/platform.h"

namespace {

// Reads come straight into the string, which grows by half its size at least:
// a large input is copied a few times in all, not once per read.
const size_t kFirstRead = size_t{1} << 16;

}  // namespace

bool ReadWholeStream(std::FILE* stream, std::string* bytes, int* error) {
  size_t used = bytes->size();
  errno = 0;
  try {
    for (;;) {
      if (bytes->size() - used < kFirstRead) {
        bytes->resize(used + (used / 2 > kFirstRead ? used / 2 : kFirstRead));
      }
      const size_t room = bytes->size() - used;
      const size_t got = std::fread(bytes->data() + used, 1, room, stream);
      used += got;
      if (got < room) break;
    }
  } catch (const std::bad_alloc&) {
    bytes->resize(used);
    *error = ENOMEM;
    return false;
  }
  bytes->resize(used);
  if (std::ferror(stream) != 0) {
    *error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool ReadStandardInput(std::string* bytes, int* error) {
  PlatSetBinaryStandardInput();
  return ReadWholeStream(stdin, bytes, error);
}

bool ReadInput(const std::string& name, std::string* bytes, std::string* error) {
  if (name == "-") {
    int code = 0;
    if (ReadStandardInput(bytes, &code)) return true;
    *error = std::strerror(code);
    return false;
  }
  const std::filesystem::path path = PathFromUtf8(name);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "is a folder";
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  bytes->append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}
