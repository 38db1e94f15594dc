// The disk file: each operation maps onto one runtime-library stream.
#include "sdk/file/vfile.h"

#include <cstring>

#include "sdk/base/vstring.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"

namespace {

uint32_t ReadLe32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void WriteLe32(uint32_t v, unsigned char* b) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

// Removes one trailing line feed or carriage return, if there is one.
void StripLineEnd(char* text) {
  const size_t n = std::strlen(text);
  if (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[n - 1] = '\0';
}

}  // namespace

VFile::VFile() : stream_(nullptr), flags_(0), time_stamp_(0), opened_(false) {
  file_name_[0] = '\0';
  relative_name_[0] = '\0';
}

VFile::~VFile() { VFile::Close(); }

bool VFile::Open(const char* folder, const char* file_name, uint32_t flags) {
  char full[VFILE_MAX_PATH];
  if (!MakeFolderFullPath(folder, file_name, full)) {
    // Too long to hold: refused, with the same effect on an open object as a
    // failed open of a missing file.
    if (opened_) Close();
    return false;
  }
  return Open(full, flags);
}

bool VFile::Open(const char* path, uint32_t flags) {
  if (opened_) Close();
  if (path == nullptr) return false;
  // The stream is opened with the stored copy, so a path that does not fit is
  // refused rather than opened under a shortened name.
  const size_t length = std::strlen(path);
  if (length >= static_cast<size_t>(VFILE_MAX_PATH)) return false;
  std::memcpy(file_name_, path, length + 1);
  if (!MakeRelativePath(file_name_, relative_name_)) relative_name_[0] = '\0';

  // Exactly one of r, w, a: the runtime this stands in for refuses "rwb", while
  // glibc would quietly open it for reading only.
  const int kinds = ((flags & VFO_READ) != 0) + ((flags & VFO_WRITE) != 0) +
                    ((flags & VFO_APPEND) != 0);
  if (kinds != 1) return false;
  char mode[4];
  size_t m = 0;
  if (flags & VFO_READ) mode[m++] = 'r';
  if (flags & VFO_WRITE) mode[m++] = 'w';
  if (flags & VFO_APPEND) mode[m++] = 'a';
  mode[m++] = (flags & VFO_TEXT) ? 't' : 'b';
  mode[m] = '\0';

  stream_ = PlatOpenFile(file_name_, mode);
  if (stream_ == nullptr) return false;

  if (flags & VFO_WRITE) {
    flags_ = flags;
    if (!(flags & VFO_NOTAG)) {
      unsigned char tag[4];
      WriteLe32((flags & VFO_TEXT) ? VFILE_TAG_TEXT : VFILE_TAG_BINARY, tag);
      std::fwrite(tag, 1, sizeof(tag), stream_);
    }
  } else {
    flags_ = flags & ~(VFO_TEXT | VFO_BINARY);
    unsigned char tag[4];
    const size_t got = std::fread(tag, 1, sizeof(tag), stream_);
    const uint32_t value = got == sizeof(tag) ? ReadLe32(tag) : 0;
    if (value == VFILE_TAG_BINARY) {
      flags_ |= VFO_BINARY;
    } else {
      flags_ |= VFO_TEXT;
      if (value != VFILE_TAG_TEXT) std::fseek(stream_, 0, SEEK_SET);
    }
    // A short read (or an append-only stream) leaves end/error marks that must
    // not be taken for a failure of the next operation.
    std::clearerr(stream_);
  }

  int64_t seconds = 0;
  time_stamp_ = PlatGetStreamModificationTime(stream_, &seconds) ? static_cast<uint32_t>(seconds) : 0;
  opened_ = true;
  return true;
}

bool VFile::Close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  opened_ = false;
  return true;
}

bool VFile::Read(void* buffer, int32_t count, int32_t* read_count) {
  int32_t got = 0;
  if (stream_ != nullptr && buffer != nullptr && count > 0) {
    got = static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), stream_));
  }
  if (read_count != nullptr) *read_count = got;
  return stream_ != nullptr;
}

bool VFile::Write(const void* buffer, int32_t count, int32_t* written_count) {
  int32_t put = 0;
  if (stream_ != nullptr && buffer != nullptr && count > 0) {
    put = static_cast<int32_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), stream_));
  }
  if (written_count != nullptr) *written_count = put;
  return stream_ != nullptr;
}

bool VFile::ReadLine(char* buffer, int32_t buffer_size, int32_t* length) {
  // A buffer with no room for a character would return the same empty line forever.
  if (stream_ == nullptr || buffer == nullptr || buffer_size < 2) return false;
  if (std::fgets(buffer, buffer_size, stream_) == nullptr) return false;
  StripLineEnd(buffer);
  StripLineEnd(buffer);
  if (length != nullptr) *length = static_cast<int32_t>(std::strlen(buffer)) + 1;
  return true;
}

bool VFile::ReadString(VString& str) {
  if (stream_ == nullptr) return false;
  unsigned char prefix[4];
  if (std::fread(prefix, 1, sizeof(prefix), stream_) != sizeof(prefix)) return false;
  const uint32_t length = ReadLe32(prefix);
  if (length == 0) {
    str.Empty();
    return true;
  }
  char* text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return false;
  if (std::fread(text, 1, length, stream_) != length) {
    MemFree(text);
    return false;
  }
  text[length] = '\0';
  str = text;
  MemFree(text);
  return true;
}

bool VFile::ReadCString(char* buffer, int32_t buffer_size, int32_t* length) {
  if (stream_ == nullptr || buffer == nullptr || buffer_size <= 0) return false;
  int32_t stored = 0;
  for (;;) {
    const int c = std::fgetc(stream_);
    if (c == EOF) return false;
    if (c == 0) {
      buffer[stored] = '\0';
      if (length != nullptr) *length = stored + 1;
      return true;
    }
    buffer[stored++] = static_cast<char>(c);
    if (stored >= buffer_size) return false;
  }
}

bool VFile::WriteLine(const char* text) {
  if (stream_ == nullptr) return false;
  if (text != nullptr && std::fputs(text, stream_) == EOF) return false;
  if (std::fputc('\n', stream_) == EOF) return false;
  return std::ferror(stream_) == 0;
}

bool VFile::WriteString(const VString& str) {
  if (stream_ == nullptr) return false;
  const int32_t length = str.GetLength();
  unsigned char prefix[4];
  WriteLe32(static_cast<uint32_t>(length), prefix);
  std::fwrite(prefix, 1, sizeof(prefix), stream_);
  if (length > 0) {
    std::fwrite(static_cast<const char*>(str), 1, static_cast<size_t>(length), stream_);
  }
  return true;
}

int32_t VFile::GetPos() {
  if (stream_ == nullptr) return -1;
  return static_cast<int32_t>(std::ftell(stream_));
}

bool VFile::Seek(int32_t offset, int32_t origin) {
  // Origins 0, 1, 2 as the runtime's; any other is refused there.
  return PlatSeekFile(stream_, offset, origin);
}

bool VFile::Rewind() {
  if (stream_ != nullptr) std::fseek(stream_, 0, SEEK_SET);
  return true;
}

int32_t VFile::GetFileLength() {
  if (stream_ == nullptr) return 0;
  const long position = std::ftell(stream_);
  std::fseek(stream_, 0, SEEK_END);
  const long length = std::ftell(stream_);
  std::fseek(stream_, position, SEEK_SET);
  return static_cast<int32_t>(length);
}

bool VFile::Flush() {
  if (stream_ != nullptr) std::fflush(stream_);
  return true;
}
