#include "program/read_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "sdk/base/utf8_text.h"
#include "sdk/platform/platform.h"

namespace {

// The first read of a stream whose length is not known; later reads double
// up to the largest.
const size_t kFirstRead = size_t{1} << 16;
const size_t kLargestRead = size_t{1} << 24;

// Lengths from this on are not believed: a folder may report the largest
// offset there is.
const int64_t kUnbelievable = int64_t{1} << 40;

// What is left of `stream` when it can tell (a file, not a pipe), else 0.
// The position is left where it was.
size_t LengthLeft(std::FILE* stream) {
  const int64_t at = PlatTellFile(stream);
  if (at < 0 || !PlatSeekFile(stream, 0, 2)) return 0;
  const int64_t end = PlatTellFile(stream);
  if (!PlatSeekFile(stream, at, 0)) return 0;
  return end > at && end - at < kUnbelievable ? static_cast<size_t>(end - at) : 0;
}

// The errno value of a read that ended in an error, else 0.
int ReadError(std::FILE* stream) {
  if (std::ferror(stream) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

}  // namespace

bool ReadStreamInPieces(std::FILE* stream, std::string* bytes, int* error) {
  errno = 0;
  try {
    std::vector<std::unique_ptr<char[]>> pieces;
    std::vector<size_t> filled;
    size_t size = kFirstRead;
    size_t total = 0;
    for (;;) {
      pieces.emplace_back(new char[size]);
      const size_t got = std::fread(pieces.back().get(), 1, size, stream);
      filled.push_back(got);
      total += got;
      if (got < size) break;
      if (size < kLargestRead) size *= 2;
    }
    size_t to = bytes->size();
    bytes->resize(to + total);
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::memcpy(bytes->data() + to, pieces[i].get(), filled[i]);
      to += filled[i];
    }
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return false;
  }
  *error = ReadError(stream);
  return *error == 0;
}

bool ReadWholeStream(std::FILE* stream, std::string* bytes, int* error) {
  const size_t left = LengthLeft(stream);
  if (left == 0) return ReadStreamInPieces(stream, bytes, error);
  errno = 0;
  size_t got = 0;
  try {
    // One byte more than the length is asked for, so that the end shows at
    // once.
    const size_t at = bytes->size();
    bytes->resize(at + left + 1);
    got = std::fread(bytes->data() + at, 1, left + 1, stream);
    bytes->resize(at + got);
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return false;
  } catch (const std::length_error&) {
    *error = ENOMEM;
    return false;
  }
  *error = ReadError(stream);
  if (*error != 0) return false;
  // A stream that grew since it told its length: the rest as from a pipe.
  return got <= left || ReadStreamInPieces(stream, bytes, error);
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
  // The length the file tells is read in one piece; whatever follows it (a
  // file that grew, or one that tells no length) as it comes.
  in.seekg(0, std::ios::end);
  const std::streamoff told = in.tellg();
  in.seekg(0, std::ios::beg);
  if (told > 0 && in) {
    const size_t at = bytes->size();
    bytes->resize(at + static_cast<size_t>(told));
    in.read(bytes->data() + at, told);
    bytes->resize(at + static_cast<size_t>(in.gcount()));
    if (in.eof() && !in.bad()) in.clear();
  } else {
    in.clear();
    in.seekg(0, std::ios::beg);
  }
  if (!in.bad() && in.good()) {
    bytes->append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) {
    *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}
