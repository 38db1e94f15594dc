// The in-memory file image: one block holding the whole file, every read a copy.
#include "sdk/file/file_image.h"

#include <climits>
#include <cstring>

#include "sdk/base/vstring.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"
#include "sdk/platform/platform.h"

namespace {

// Builds the value byte by byte, so host byte order and alignment do not matter: 34 12 00 00 gives
// 0x1234. The casts come before the shifts so that a high top byte is not shifted into a sign bit.
uint32_t ReadLe32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Textures are looked for speculatively; a miss is normal and not worth a line.
bool IsQuietMiss(const char* path) {
  // The match is case-sensitive and may lie anywhere in the path. It affects just the logging; the
  // open fails all the same.
  return std::strstr(path, "Textures") != nullptr || std::strstr(path, "Tex_") != nullptr;
}

void StripLineEnd(char* text) {
  const size_t n = std::strlen(text);
  if (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[n - 1] = '\0';
}

}  // namespace

VFileImage::VFileImage()
    : package_(nullptr),
      data_(nullptr),
      position_(0),
      size_(0),
      shared_handle_(nullptr),
      temp_memory_(false) {}

// The qualified call names this class's Close explicitly instead of relying on virtual dispatch
// during destruction.
VFileImage::~VFileImage() { VFileImage::Close(); }

bool VFileImage::Open(const char* folder, const char* file_name, uint32_t flags) {
  char full[VFILE_MAX_PATH];
  if (!MakeFolderFullPath(folder, file_name, full)) {
    // A failed open also drops the file opened before, as the other overload does, so the object
    // does not go on serving old contents.
    if (opened_) Close();
    const char* name = file_name != nullptr ? file_name : "";
    VLog* log = GetFileErrorLog();
    if (log != nullptr && !IsQuietMiss(name)) {
      LogPrintf(log, "VFileImage::Can not open file [%s] from disk!", name);
    }
    return false;
  }
  return Open(full, flags);
}

bool VFileImage::Open(const char* path, uint32_t flags) {
  if (opened_) Close();
  // The whole file is loaded before the flags and tag are checked. When a later check fails, the
  // block stays held until the next Init, Close or the destructor releases it.
  if (!Init(path, (flags & VFO_TEMPMEMORY) != 0)) return false;
  if (!(flags & VFO_READ)) {
    if (VLog* log = GetFileErrorLog()) {
      LogPrintf(log, "VFileImage::Open Current we only support read flag to operate a file image");
    }
    return false;
  }
  // The caller's text and binary flags are discarded; the first four bytes of the file decide.
  flags_ = flags & ~(VFO_TEXT | VFO_BINARY);
  unsigned char tag[4];
  int32_t got = 0;
  // An empty file from a package passes Init but has no byte to read, so the open fails here.
  if (!ReadData(tag, sizeof(tag), &got) || got == 0) return false;
  const uint32_t value = got == 4 ? ReadLe32(tag) : 0;
  if (value == VFILE_TAG_BINARY) {
    flags_ |= VFO_BINARY;
  } else {
    flags_ |= VFO_TEXT;
    // A recognised tag stays consumed and reading starts at offset 4. Without a tag these bytes
    // are content, so the position goes back to 0.
    if (value != VFILE_TAG_TEXT) position_ = 0;
  }
  opened_ = true;
  return true;
}

// package_ tells who owns data_. Package bytes go back through the shared handle and must not be
// freed here; otherwise the block is this object's own.
void VFileImage::ReleaseData() {
  if (package_ != nullptr) {
    // The handle is given back even when the package delivered no bytes, so
    // that an empty shared file is never leaked.
    if (shared_handle_ != nullptr) package_->CloseSharedFile(shared_handle_);
    shared_handle_ = nullptr;
    data_ = nullptr;
    package_ = nullptr;
  } else if (data_ != nullptr) {
    // The block must go back to the allocator it came from, so temp_memory_ must not change while
    // a block is held. Init therefore releases first and sets the flag afterwards.
    if (temp_memory_) {
      MemFreeTemp(data_);
    } else {
      MemFree(data_);
    }
    data_ = nullptr;
  }
  size_ = 0;
  position_ = 0;
}

bool VFileImage::Init(const char* path, bool temp_memory) {
  // A block still held from an earlier load (an Open that failed after loading)
  // is released first instead of being lost.
  ReleaseData();
  if (path == nullptr) path = "";
  temp_memory_ = temp_memory;
  const size_t length = std::strlen(path);
  const bool fits = length < static_cast<size_t>(VFILE_MAX_PATH);
  // The stored name is cut to leave room for its zero, but LoadFromDisk below still gets the full
  // path.
  const size_t stored = fits ? length : VFILE_MAX_PATH - 1;
  std::memcpy(file_name_, path, stored);
  file_name_[stored] = '\0';
  if (!MakeRelativePath(file_name_, relative_name_)) relative_name_[0] = '\0';

  // Packages are asked only under the whole name: a shortened name could name
  // another file.
  package_ = fits ? FindPackage(relative_name_, true) : nullptr;
  if (package_ != nullptr) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    void* handle = package_->OpenSharedFile(relative_name_, &data, &size, temp_memory);
    // Null data is accepted just for an empty file, and the size must fit the signed size_. A
    // refused handle is closed and the load falls back to the disk.
    if (handle != nullptr && (data != nullptr || size == 0) &&
        size <= static_cast<uint32_t>(INT32_MAX)) {
      data_ = data;
      size_ = static_cast<int32_t>(size);
      shared_handle_ = handle;
      time_stamp_ = 0;
      return true;
    }
    if (handle != nullptr) package_->CloseSharedFile(handle);
    package_ = nullptr;
  }
  return LoadFromDisk(path);
}

bool VFileImage::LoadFromDisk(const char* path) {
  VLog* log = GetFileErrorLog();
  FILE* stream = PlatOpenFile(path, "rb");
  if (stream == nullptr) {
    if (!IsQuietMiss(path) && log != nullptr) {
      LogPrintf(log, "VFileImage::Can not open file [%s] from disk!", path);
    }
    return false;
  }
  // If the seek to the end fails, length stays -1, no memory is requested and the load ends in the
  // null-data branch below.
  int64_t length = -1;
  if (PlatSeekFile(stream, 0, 2)) length = PlatTellFile(stream);
  if (length == 0) {
    if (log != nullptr) LogPrintf(log, "VFileImage::Init The file [%s] is zero length!", path);
    std::fclose(stream);
    return false;
  }
  unsigned char* data = nullptr;
  // A length a signed 32-bit size cannot hold cannot be loaded either.
  if (length > 0 && length <= INT32_MAX && PlatSeekFile(stream, 0, 0)) {
    const size_t bytes = static_cast<size_t>(length);
    data = static_cast<unsigned char*>(temp_memory_ ? MemAllocTemp(bytes) : MemAlloc(bytes));
  }
  if (data == nullptr) {
    if (log != nullptr) {
      // A length beyond 32 bits is capped for the %d in the message.
      const int32_t shown = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
      LogPrintf(log, "VFileImage::Init Not enough memory! FileName : %s, FileLength : %d", path,
                shown);
    }
    std::fclose(stream);
    return false;
  }
  // A file that shrank between the length query and the read would leave
  // bytes no one wrote; such a load fails.
  if (std::fread(data, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) {
    // data_ has not been set yet, so ReleaseData could not find this block; it has to be freed
    // here.
    if (temp_memory_) {
      MemFreeTemp(data);
    } else {
      MemFree(data);
    }
    std::fclose(stream);
    return false;
  }
  int64_t seconds = 0;
  // The time comes from the open stream, so it is read before fclose. If it cannot be had the
  // stamp is 0, as for package files.
  time_stamp_ = PlatGetStreamModificationTime(stream, &seconds) ? static_cast<uint32_t>(seconds) : 0;
  std::fclose(stream);
  // The members are set after the read has succeeded, so a failed load leaves no half-filled
  // image.
  data_ = data;
  size_ = static_cast<int32_t>(length);
  return true;
}

// Hands the block over to the caller, who then frees it with MemFree. Package bytes and temporary
// memory are refused because they must be given back in other ways. Afterwards the image has size
// 0, and further reads find nothing.
unsigned char* VFileImage::TakeFileBuffer(int32_t* size) {
  if (package_ != nullptr || temp_memory_ || data_ == nullptr) return nullptr;
  unsigned char* data = data_;
  if (size != nullptr) *size = size_;
  data_ = nullptr;
  size_ = 0;
  position_ = 0;
  return data;
}

bool VFileImage::Close() {
  ReleaseData();
  file_name_[0] = '\0';
  opened_ = false;
  return true;
}

// A short read succeeds: at position 90 of 100, asking for 20 copies 10 and returns true, so
// callers that need the full count must check read_count. With nothing left the result is false,
// unless count is 0.
bool VFileImage::ReadData(void* buffer, int32_t count, int32_t* read_count) {
  int64_t n = count;
  // The sum is taken in 64 bits, since position_ + count could overflow a 32-bit integer.
  if (static_cast<int64_t>(position_) + count > size_) n = static_cast<int64_t>(size_) - position_;
  if (n <= 0 || buffer == nullptr) {
    if (read_count != nullptr) *read_count = 0;
    return count == 0;
  }
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += static_cast<int32_t>(n);
  if (read_count != nullptr) *read_count = static_cast<int32_t>(n);
  return true;
}

bool VFileImage::Read(void* buffer, int32_t count, int32_t* read_count) {
  return ReadData(buffer, count, read_count);
}

bool VFileImage::Write(const void* /*buffer*/, int32_t /*count*/, int32_t* /*written_count*/) {
  return false;
}

bool VFileImage::ReadLine(char* buffer, int32_t buffer_size, int32_t* length) {
  if (buffer == nullptr || buffer_size <= 0) return false;
  // The zero fill also terminates the line, because the loop stores at most buffer_size - 1
  // characters.
  std::memset(buffer, 0, static_cast<size_t>(buffer_size));
  // A buffer with no room for a character would return the same empty line forever.
  if (position_ >= size_ || buffer_size < 2) {
    if (length != nullptr) *length = 0;
    return false;
  }
  const int32_t limit = buffer_size - 1;
  int32_t n = 0;
  // A line longer than the buffer comes back in pieces: with a size of 4, "abcdef" is read as
  // "abc" and then "def".
  while (n < limit && position_ < size_) {
    const unsigned char c = data_[position_++];
    buffer[n++] = static_cast<char>(c);
    if (c == '\r') {
      // The line feed of a CR LF pair is skipped here, so the next call does not see it as an
      // empty line.
      if (position_ < size_ && data_[position_] == '\n') ++position_;
      break;
    }
    if (c == '\n') break;
  }
  StripLineEnd(buffer);
  StripLineEnd(buffer);
  // The reported length includes the terminator: "ab" followed by CR LF gives 3.
  if (length != nullptr) *length = static_cast<int32_t>(std::strlen(buffer)) + 1;
  return true;
}

// Reads a 32-bit little-endian byte count followed by that many characters without a terminator. A
// failure after the prefix leaves the position behind the prefix.
bool VFileImage::ReadString(VString& str) {
  unsigned char prefix[4];
  int32_t got = 0;
  if (!ReadData(prefix, sizeof(prefix), &got) || got != 4) return false;
  const uint32_t length = ReadLe32(prefix);
  if (length == 0) {
    str.Empty();
    return true;
  }
  // Fewer bytes left than announced: no scratch block is taken for a read that
  // cannot succeed (a hostile length could ask for gigabytes).
  if (length > static_cast<uint32_t>(size_ - position_)) return false;
  char* text = static_cast<char*>(MemAllocTemp(static_cast<size_t>(length) + 1));
  if (text == nullptr) return false;
  // The result needs no check: the test above ensured that length bytes are left.
  ReadData(text, static_cast<int32_t>(length), &got);
  text[length] = '\0';
  // The assignment measures up to the first zero, so text behind an embedded zero is not kept. The
  // scratch block is freed right after it.
  str = text;
  MemFreeTemp(text);
  return true;
}

// Reads byte by byte up to and including the zero, and counts that zero in length. On failure the
// bytes read so far stay consumed and the buffer has no terminator.
bool VFileImage::ReadCString(char* buffer, int32_t buffer_size, int32_t* length) {
  if (buffer == nullptr || buffer_size <= 0) return false;
  int32_t stored = 0;
  for (;;) {
    char c;
    int32_t got = 0;
    if (!Read(&c, 1, &got) || got != 1) return false;
    if (c == '\0') {
      buffer[stored] = '\0';
      if (length != nullptr) *length = stored + 1;
      return true;
    }
    buffer[stored++] = c;
    // Checked after storing, so there is room left for the zero: a buffer of 4 takes "abc", while
    // "abcd" fails.
    if (stored >= buffer_size) return false;
  }
}

bool VFileImage::WriteLine(const char* /*text*/) { return false; }

bool VFileImage::WriteString(const VString& /*str*/) { return false; }

int32_t VFileImage::GetPos() { return position_; }

// Origins 0, 1 and 2 count from the start, the current position and the end. Targets outside the
// file are clamped and still succeed: with size 100, offset 50 from position 80 gives 100. An
// unknown origin leaves the position unchanged.
bool VFileImage::Seek(int32_t offset, int32_t origin) {
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(position_) + offset; break;
    case 2: target = static_cast<int64_t>(size_) + offset; break;
    default: return false;
  }
  if (target < 0) target = 0;
  if (target > size_) target = size_;
  position_ = static_cast<int32_t>(target);
  return true;
}

bool VFileImage::Rewind() {
  position_ = 0;
  return true;
}

// Counts the whole image, including a leading tag that Open has skipped.
int32_t VFileImage::GetFileLength() { return size_; }
