#include "sdk/pack/pack_read_core.h"

#include <cstdio>
#include <cstring>

#include "sdk/text/ascii_text.h"
#include "sdk/file/file_module.h"
#include "sdk/file/split_file.h"
#include "sdk/memory/critical_section_guard.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_format.h"
#include "sdk/pack/pack_names.h"

namespace {

// zlib cannot inflate to more than about 1032 times its input. The slack lets
// tiny blocks through; a length beyond the bound cannot be the block's content
// whatever the entry says, and is refused before anything is sized by it.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;

}  // namespace

uint64_t MaxInflatedLength(uint32_t stored_size) {
  return static_cast<uint64_t>(stored_size) * kMaxInflateRatio + kInflateSlack;
}

bool PackFolderFromPath(const char* class_name, const char* path, char* out) {
  vtext::CopyBounded(out, VFILE_MAX_PATH, path);
  if (out[0] == '\0') {
    PackLog("%s::Open(), can not open a null or empty file name!", class_name);
    return false;
  }
  // A dot in the first position does not make an extension.
  char* dot = std::strrchr(out + 1, '.');
  if (dot == nullptr) {
    PackLog("%s::Open(), only file with extension can be opened!", class_name);
    return false;
  }
  dot[0] = '\\';
  dot[1] = '\0';
  return true;
}

void MakePackFolder(const char* folder, char* out) {
  vtext::CopyBounded(out, VFILE_MAX_PATH, folder);
  vtext::LowerAscii(out);
  NormalizeFileName(out);
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] != '\\') {
    if (n + 1 < VFILE_MAX_PATH) {
      out[n] = '\\';
      out[n + 1] = '\0';
    } else {
      // No room for the separator: replace the last character rather than
      // overrun; such a folder matches no name anyway.
      out[n - 1] = '\\';
    }
  }
}

PackReadCore::PackReadCore(const char* class_name)
    : class_name_(class_name), file_(nullptr), mask_flags_(0) {
  PlatInitCriticalSection(&read_lock_);
}

PackReadCore::~PackReadCore() {
  Close();
  PlatDeleteCriticalSection(&read_lock_);
}

bool PackReadCore::OpenExisting(const char* full_path, bool* read_only) {
  Close();
  *read_only = false;
  file_ = new (std::nothrow) VSplitFile();
  bool opened = false;
  if (file_ != nullptr) {
    opened = file_->Open(full_path, "r+b");
    if (!opened) {
      opened = file_->Open(full_path, "rb");
      if (opened) *read_only = true;
    }
  }
  if (!opened) {
    Close();
    PackLog("%s::Open(), Can not open file [%s]", class_name_, full_path);
    return false;
  }
  return true;
}

bool PackReadCore::Create(const char* full_path) {
  Close();
  file_ = new (std::nothrow) VSplitFile();
  // "wb+" rather than "wb": the file is emptied all the same, and files
  // already appended can be read back before the package is closed (a
  // write-only stream would fail every read).
  if (file_ == nullptr || !file_->Open(full_path, "wb+")) {
    Close();
    PackLog("%s::Open(), Can not create file [%s]", class_name_, full_path);
    return false;
  }
  return true;
}

void PackReadCore::Close() {
  if (file_ == nullptr) return;
  file_->Close();
  delete file_;
  file_ = nullptr;
}

void PackReadCore::Mask(uint8_t* buffer, uint32_t size) const {
  MaskData(mask_flags_, buffer, size);
}

void PackReadCore::Unmask(uint8_t* buffer, uint32_t size) const {
  UnmaskData(mask_flags_, buffer, size);
}

bool PackReadCore::Readable(const PackBlock& block) const {
  if (file_ == nullptr) return false;
  if (block.length <= block.stored_size) {
    return PackRangeInFile(file_, block.offset, block.length);
  }
  return PackRangeInFile(file_, block.offset, block.stored_size) &&
         block.length <= MaxInflatedLength(block.stored_size);
}

uint32_t PackReadCore::ReadAt(uint32_t offset, uint8_t* buffer, uint32_t count) {
  CriticalSectionGuard guard(&read_lock_);
  file_->Seek(offset, SEEK_SET);
  uint32_t got = file_->Read(buffer, 1, count);
  Unmask(buffer, count);
  return got;
}

bool PackReadCore::Read(const PackBlock& block, uint8_t* buffer, uint32_t* size) {
  if (size == nullptr) return false;
  if (*size < block.length) {
    PackLog("%s::ReadFile(), Buffer is too small!", class_name_);
    return false;
  }
  // A block outside the file cannot be read (asking the split file for it
  // would only spin in its retry loop until the transfer time-out).
  if (!Readable(block)) return false;
  if (block.length <= block.stored_size) {
    if (block.length > 0 && ReadAt(block.offset, buffer, block.length) != block.length) {
      return false;
    }
    *size = block.length;
    return true;
  }
  uint8_t* staged = static_cast<uint8_t*>(MemAllocTemp(block.stored_size));
  if (staged == nullptr) return false;
  bool ok = ReadAt(block.offset, staged, block.stored_size) == block.stored_size;
  if (ok) {
    uint32_t inflated = block.length;
    ok = UncompressBlock(staged, block.stored_size, buffer, &inflated) == 0;
    if (ok) *size = inflated;
    else DumpBadBlock(staged, block.stored_size);
  }
  MemFreeTemp(staged);
  return ok;
}

bool PackReadCore::ReadStored(const PackBlock& block, uint8_t* buffer, uint32_t* size) {
  if (size == nullptr) return false;
  if (*size < block.stored_size) {
    PackLog("%s::ReadCompressedFile(), Buffer is too small!", class_name_);
    return false;
  }
  if (file_ == nullptr) return false;
  // Only the bytes the file really has are asked for; the size reports them.
  // The mask covers the whole stored size, as it was applied.
  int64_t total = file_->total_size();
  uint32_t wanted = 0;
  if (static_cast<int64_t>(block.offset) < total) {
    int64_t left = total - block.offset;
    wanted = left < block.stored_size ? static_cast<uint32_t>(left) : block.stored_size;
  }
  CriticalSectionGuard guard(&read_lock_);
  uint32_t got = 0;
  if (wanted > 0) {
    file_->Seek(block.offset, SEEK_SET);
    got = file_->Read(buffer, 1, wanted);
  }
  *size = got;
  Unmask(buffer, block.stored_size);
  return true;
}

uint8_t* PackReadCore::ReadShared(const PackBlock& block, bool temporary, const char* shown,
                                  uint32_t* size) {
  // The block is sized by the entry's length: refuse lengths the package
  // cannot hold before allocating them.
  if (!Readable(block)) {
    PackLog("%s::OpenSharedFile, Failed to read file data [%s] !", class_name_, shown);
    return nullptr;
  }
  size_t bytes = block.length > 0 ? block.length : 1;
  uint8_t* data = static_cast<uint8_t*>(temporary ? MemAllocTemp(bytes) : MemAlloc(bytes));
  if (data == nullptr) {
    LogNoMemory();
    return nullptr;
  }
  uint32_t got = block.length;
  if (!Read(block, data, &got)) {
    FreeShared(data, temporary);
    PackLog("%s::OpenSharedFile, Failed to read file data [%s] !", class_name_, shown);
    return nullptr;
  }
  *size = got;
  return data;
}

void PackReadCore::FreeShared(uint8_t* data, bool temporary) {
  if (temporary) MemFreeTemp(data);
  else MemFree(data);
}

void PackReadCore::LogNoMemory() const {
  PackLog("%s::OpenSharedFile, Not enough memory!", class_name_);
}
