#include "sdk/script/script_file.h"

#include "sdk/file/file_image.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"

namespace {

const uint32_t kScriptOpenFlags = VFO_READ | VFO_BINARY | VFO_TEMPMEMORY;  // 0x51

// Separators: every byte up to 0x20, ',' and ';'.
constexpr uint64_t kSeparatorMask = 0x1FFFFFFFFull | (1ull << ',') | (1ull << ';');
inline bool IsSeparator(uint8_t c) { return c < 64 && ((kSeparatorMask >> c) & 1) != 0; }

inline uint8_t FoldAsciiUpper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

void LogError(const char* message) {
  if (VLog* log = GetFileErrorLog()) LogPrintf(log, "%s", message);
}

}  // namespace

VScriptFile::VScriptFile() : buffer_(nullptr), end_(nullptr), pos_(nullptr), line(0) {
  token[0] = '\0';
}

VScriptFile::~VScriptFile() { Close(); }

bool VScriptFile::Open(VFile* file) {
  int32_t length = file->GetFileLength();
  if (length == 0) {
    LogError("VScriptFile::Open, Empty ini file");
    return true;
  }
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (buffer == nullptr) {
    LogError("VScriptFile::Open, Not enough memory");
    return false;
  }
  int32_t read = 0;
  if (length < 0 || !file->Read(buffer, length, &read) || read < length) {
    MemFree(buffer);
    LogError("VScriptFile::Open, Failed to read file content");
    return false;
  }
  // A text still held from an earlier Open would otherwise be lost.
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = buffer;
  end_ = buffer + length;
  pos_ = buffer;
  line = 0;
  return true;
}

bool VScriptFile::Open(const char* path) {
  VFileImage image;
  bool result = false;
  if (image.Open("", path, kScriptOpenFlags)) result = Open(&image);
  image.Close();
  return result;
}

void VScriptFile::Close() {
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = nullptr;
  end_ = nullptr;
  pos_ = nullptr;
  line = 0;
}

void VScriptFile::Rewind() {
  pos_ = buffer_;
  line = 0;
}

int VScriptFile::GetPosition() const {
  return buffer_ == nullptr ? 0 : static_cast<int>(pos_ - buffer_);
}

bool VScriptFile::ReadToken(bool crossLine) {
  if (buffer_ == nullptr) return false;
  const uint8_t* const end = end_;
  const uint8_t* p = pos_;
  for (;;) {
    if (p >= end) {
      pos_ = p;
      return false;
    }
    while (IsSeparator(*p)) {
      if (*p == '\n') {
        if (!crossLine) {
          pos_ = p;
          return false;
        }
        ++line;
      }
      if (++p == end) break;
    }
    if (p >= end) {
      pos_ = p;
      return false;
    }
    if (*p != '/' || p + 1 >= end) break;
    if (p[1] == '/') {
      p += 2;
      while (p < end && *p != '\n') ++p;
      if (p >= end || !crossLine) {
        pos_ = p;
        return false;
      }
      ++p;
      ++line;
      continue;
    }
    if (p[1] != '*') break;
    p += 2;
    bool crossed = false;
    bool closed = false;
    while (p < end) {
      if (*p == '\n') {
        ++line;
        if (!crossLine) crossed = true;
      } else if (*p == '*' && p + 1 < end && p[1] == '/') {
        p += 2;
        closed = true;
        break;
      }
      ++p;
    }
    if (!closed) {
      pos_ = end;
      return false;
    }
    if (crossed) {
      pos_ = p;
      return false;
    }
  }

  // At most kMaxTokenLength units are copied; reaching that bound with
  // another character to copy fails the read on that character.
  const uint8_t first = *p;
  const bool quoted = first == '"' || first == '(';
  if (quoted) ++p;
  const uint8_t* const limit = end - p > kMaxTokenLength ? p + kMaxTokenLength : end;
  char* out = token;
  if (quoted) {
    const uint8_t closer = first == '"' ? '"' : ')';
    while (p < limit && *p != closer) *out++ = static_cast<char>(*p++);
    if (p < end && *p != closer) {
      *out = 0;
      pos_ = p;
      return false;
    }
    if (p < end) ++p;
  } else {
    while (p < limit && !IsSeparator(*p)) *out++ = static_cast<char>(*p++);
    if (p < end && !IsSeparator(*p)) {
      *out = 0;
      pos_ = p;
      return false;
    }
  }
  *out = 0;
  pos_ = p;
  return true;
}

bool VScriptFile::PeekToken(bool crossLine) {
  const uint8_t* saved_pos = pos_;
  int32_t saved_line = line;
  bool result = ReadToken(crossLine);
  pos_ = saved_pos;
  line = saved_line;
  return result;
}

bool VScriptFile::SeekToken(const char* text, bool /*flag*/) {
  for (;;) {
    if (!ReadToken(true)) return false;
    const uint8_t* a = reinterpret_cast<const uint8_t*>(token);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
    while (*a != 0 && FoldAsciiUpper(*a) == FoldAsciiUpper(*b)) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) return true;
  }
}

bool VScriptFile::SkipToNextLine() {
  if (buffer_ != nullptr) {
    const uint8_t* p = pos_;
    while (p < end_ && *p != '\n') ++p;
    if (p < end_) ++p;
    pos_ = p;
  }
  ++line;
  return true;
}
