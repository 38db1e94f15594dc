// VFilePackage: construction, opening and creating, and reading files.
#include "sdk/pack/file_package.h"

#include <cstring>
#include <new>

#include "sdk/file/file_module.h"
#include "sdk/memory/critical_section_guard.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

constexpr const char* kClassName = "VFilePackage";

// zlib cannot inflate to more than about 1032 times its input; a length beyond
// that cannot be the content of the block, whatever the entry says.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;

// Copies at most 259 bytes and terminates.
void CopyText(char* out, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < VFILE_MAX_PATH - 1 && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = '\0';
}

}  // namespace

VFilePackage::VFilePackage()
    : changed_(false),
      read_only_(false),
      strip_folder_(false),
      open_mode_(0),
      cache_file_names_(128),
      split_file_(nullptr),
      root_(nullptr),
      has_safe_header_(false) {
  std::memset(&header_, 0, sizeof(header_));
  std::memset(&safe_header_, 0, sizeof(safe_header_));
  entries_.SetSize(0, 100);
  caches_.SetSize(0, 100);
  path_[0] = '\0';
  folder_[0] = '\0';
  PlatInitCriticalSection(&read_lock_);
}

VFilePackage::~VFilePackage() {
  // A package still open is closed (and saved) here rather than leaked; when
  // the save cannot be written, everything is released all the same.
  if (split_file_ != nullptr && !Close()) {
    DropUnsavedTail();
    ReleaseAll();
  }
  ReleaseAll();
  PlatDeleteCriticalSection(&read_lock_);
}

void VFilePackage::DropUnsavedTail() {
  // Only a package whose safe header on disk still records the old end: the
  // bytes behind that end belong to no state, and a full disk keeps them.
  if (split_file_ == nullptr || read_only_ || open_mode_ != 0 || !has_safe_header_) return;
  if (safe_header_.end < kPackSafeHeaderSize || split_file_->total_size() <= safe_header_.end) return;
  SAFEHEADER on_disk;
  split_file_->Seek(0, 0);
  if (split_file_->Read(&on_disk, 1, sizeof(on_disk)) != sizeof(on_disk) ||
      std::memcmp(&on_disk, &safe_header_, sizeof(on_disk)) != 0) {
    return;
  }
  split_file_->SetSize(safe_header_.end);
  split_file_->Flush();
}

void VFilePackage::ReleaseAll() {
  if (split_file_ != nullptr) {
    split_file_->Close();
    delete split_file_;
    split_file_ = nullptr;
  }
  for (int i = 0; i < entries_.GetSize(); ++i) delete entries_[i];
  for (int i = 0; i < caches_.GetSize(); ++i) {
    FILEENTRYCACHE* cache = caches_[i];
    if (cache != nullptr) {
      MemFree(cache->data);
      delete cache;
    }
  }
  entries_.RemoveAll();
  caches_.RemoveAll();
  ClearCacheFileNames();
  root_.Clear();
}

void VFilePackage::MaskData(uint8_t* buffer, uint32_t size) {
  ::MaskData(header_.flags, buffer, size);
}

void VFilePackage::UnmaskData(uint8_t* buffer, uint32_t size) {
  ::UnmaskData(header_.flags, buffer, size);
}

bool VFilePackage::Open(const char* path, int mode, bool encrypt) {
  char copy[VFILE_MAX_PATH];
  CopyText(copy, path);
  if (copy[0] == '\0') {
    PackLog("VFilePackage::Open(), can not open a null or empty file name!");
    return false;
  }
  int dot = -1;
  for (int i = static_cast<int>(std::strlen(copy)) - 1; i >= 1; --i) {
    if (copy[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot < 0) {
    PackLog("VFilePackage::Open(), only file with extension can be opened!");
    return false;
  }
  copy[dot] = '\\';
  copy[dot + 1] = '\0';
  return OpenImpl(path, copy, mode, encrypt, false);
}

bool VFilePackage::Open(const char* path, const char* folder, int mode, bool encrypt) {
  return OpenImpl(path, folder, mode, encrypt, true);
}

bool VFilePackage::OpenImpl(const char* path, const char* folder, int mode, bool encrypt,
                            bool strip_folder) {
  if (path == nullptr) path = "";
  // Opening an object that is still open closes (and saves) it first rather
  // than leaking its split file.
  if (split_file_ != nullptr && !Close()) ReleaseAll();
  char full_path[VFILE_MAX_PATH];
  MakeFullPath(path, full_path);
  strip_folder_ = strip_folder;

  folder_[0] = '\0';
  if (folder != nullptr && folder[0] != '\0') {
    CopyText(folder_, folder);
    for (char* p = folder_; *p != '\0'; ++p) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
    }
    NormalizeFileName(folder_);
    size_t n = std::strlen(folder_);
    if (n > 0 && folder_[n - 1] != '\\') {
      if (n + 1 < VFILE_MAX_PATH) {
        folder_[n] = '\\';
        folder_[n + 1] = '\0';
      } else {
        // No room for the separator: replace the last character rather than
        // overrun; such a folder matches no name anyway.
        folder_[n - 1] = '\\';
      }
    }
  }

  // A failed open releases what it took at once, so the object is closed again.
  if (mode == 0) {
    if (OpenExisting(full_path, path, encrypt)) return true;
    ReleaseAll();
    return false;
  }
  if (mode == 1) return CreateNew(full_path, path, encrypt);
  PackLog("VFilePackage::Open(), Unknown open mode [%d]!", mode);
  return false;
}

bool VFilePackage::OpenExisting(const char* full_path, const char* path, bool encrypt) {
  read_only_ = false;
  split_file_ = new (std::nothrow) VSplitFile();
  bool opened = false;
  if (split_file_ != nullptr) {
    opened = split_file_->Open(full_path, "r+b");
    if (!opened) {
      opened = split_file_->Open(full_path, "rb");
      if (opened) read_only_ = true;
    }
  }
  if (!opened) {
    delete split_file_;
    split_file_ = nullptr;
    PackLog("VFilePackage::Open(), Can not open file [%s]", full_path);
    return false;
  }
  CopyText(path_, path);

  PackTrailer trailer;
  if (!ReadPackTrailer(split_file_, kClassName, path_, encrypt, &trailer)) return false;
  header_ = trailer.header;
  std::memset(header_.title, 0, sizeof(header_.title));
  std::strncpy(header_.title, kPackTitle, sizeof(header_.title) - 1);
  has_safe_header_ = trailer.has_safe_header;
  safe_header_ = trailer.safe_header;

  int32_t count = trailer.entry_count < 0 ? 0 : trailer.entry_count;
  split_file_->Seek(header_.entry_offset, 0);
  if (!ReadEntries(count, PackEntryTableRoom(trailer))) return false;

  if (!RebuildDirectory()) {
    PackLog("VFilePackage::Open(), Not enough memory!");
    return false;
  }
  if (has_safe_header_) header_.entry_offset = static_cast<uint32_t>(trailer.end);
  open_mode_ = 0;
  changed_ = false;
  return true;
}

bool VFilePackage::ReadEntries(int32_t count, int64_t room) {
  // Every record takes at least 9 bytes, so a count that the table cannot
  // hold is never used to size the arrays; the read below then fails at the
  // first record that runs out of room.
  int64_t most = room > 0 ? room / 9 : 0;
  int32_t slots = count < most ? count : static_cast<int32_t>(most);
  if (!entries_.SetSize(slots, 100) || !caches_.SetSize(slots, 100)) {
    entries_.RemoveAll();
    caches_.RemoveAll();
    PackLog("VFilePackage::Open(), Not enough memory!");
    return false;
  }
  for (int32_t i = 0; i < slots; ++i) {
    entries_.SetAt(i, nullptr);
    caches_.SetAt(i, nullptr);
  }

  uint8_t repacked[kPackEntrySize];
  for (int32_t i = 0; i < count; ++i) {
    uint32_t packed_size = 0;
    if (!ReadPackRecordHead(split_file_, kClassName, &room, &packed_size)) return false;
    if (i >= slots) {
      // Cannot happen for a record that fitted in the room; kept as a guard.
      PackLog("VFilePackage::Open(), Check Byte Error!");
      return false;
    }
    FILEENTRY* file_entry = new (std::nothrow) FILEENTRY;
    FILEENTRYCACHE* cache = new (std::nothrow) FILEENTRYCACHE;
    if (file_entry == nullptr || cache == nullptr) {
      delete file_entry;
      delete cache;
      PackLog("VFilePackage::Open(), Not enough memory!");
      return false;
    }
    std::memset(file_entry, 0, sizeof(FILEENTRY));
    cache->size = packed_size;
    cache->data = static_cast<uint8_t*>(MemAlloc(packed_size > 0 ? packed_size : 1));
    if (cache->data == nullptr) {
      delete file_entry;
      delete cache;
      PackLog("VFilePackage::Open(), Not enough memory !");
      return false;
    }
    entries_.SetAt(i, file_entry);
    caches_.SetAt(i, cache);
    if (split_file_->Read(cache->data, 1, packed_size) != packed_size) {
      PackLog("VFilePackage::Open(), decode file entry fail!");
      return false;
    }
    if (!UnpackFileEntry(cache->data, packed_size, file_entry, kClassName)) return false;
    if (packed_size == kPackEntrySize) {
      // A raw record is stored the way a writer packs it, which is usually shorter.
      uint32_t length = PackFileEntry(file_entry, repacked);
      std::memcpy(cache->data, repacked, length);
      cache->size = length;
    }
    NormalizeFileName(file_entry->name);
  }
  return true;
}

bool VFilePackage::CreateNew(const char* full_path, const char* path, bool encrypt) {
  read_only_ = false;
  split_file_ = new (std::nothrow) VSplitFile();
  // "wb+" rather than "wb": the file is emptied all the same, and files
  // already appended can be read back before the package is closed (a
  // write-only stream would fail every read).
  if (split_file_ == nullptr || !split_file_->Open(full_path, "wb+")) {
    delete split_file_;
    split_file_ = nullptr;
    PackLog("VFilePackage::Open(), Can not create file [%s]", full_path);
    return false;
  }
  CopyText(path_, path);
  has_safe_header_ = true;
  safe_header_.tag1 = kSafeHeaderTag1;
  safe_header_.end = 0;
  safe_header_.tag2 = kSafeHeaderTag2;
  InitPackHeader(&header_, encrypt);
  entries_.RemoveAll();
  caches_.RemoveAll();
  open_mode_ = 1;
  changed_ = false;
  return true;
}

bool VFilePackage::ContainsFile(const char* name) {
  FILEENTRY scratch;
  return GetFileEntry(name, &scratch);
}

bool VFilePackage::EntryReadable(const FILEENTRY& file_entry) {
  if (split_file_ == nullptr) return false;
  if (file_entry.length <= file_entry.stored_size) {
    return PackRangeInFile(split_file_, file_entry.offset, file_entry.length);
  }
  if (!PackRangeInFile(split_file_, file_entry.offset, file_entry.stored_size)) return false;
  return file_entry.length <=
         static_cast<uint64_t>(file_entry.stored_size) * kMaxInflateRatio + kInflateSlack;
}

bool VFilePackage::ReadFile(const char* name, uint8_t* buffer, uint32_t* size) {
  FILEENTRY file_entry;
  if (!GetFileEntry(name, &file_entry)) {
    PackLog("VFilePackage::ReadFile(), Can not find file entry [%s]!", name);
    return false;
  }
  return ReadFile(file_entry, buffer, size);
}

bool VFilePackage::ReadFile(const FILEENTRY& file_entry, uint8_t* buffer, uint32_t* size) {
  if (*size < file_entry.length) {
    PackLog("VFilePackage::ReadFile(), Buffer is too small!");
    return false;
  }
  if (split_file_ == nullptr) return false;
  if (file_entry.length <= file_entry.stored_size) {
    if (file_entry.length == 0) {
      *size = 0;
      return true;
    }
    // A block outside the file cannot be read (and reading into the void
    // would only wait for the transfer time-out).
    if (!PackRangeInFile(split_file_, file_entry.offset, file_entry.length)) return false;
    uint32_t got;
    {
      CriticalSectionGuard guard(&read_lock_);
      split_file_->Seek(file_entry.offset, 0);
      got = split_file_->Read(buffer, 1, file_entry.length);
      UnmaskData(buffer, file_entry.length);
    }
    if (got != file_entry.length) return false;
    *size = file_entry.length;
    return true;
  }

  if (!PackRangeInFile(split_file_, file_entry.offset, file_entry.stored_size)) return false;
  uint8_t* staged = static_cast<uint8_t*>(MemAllocTemp(file_entry.stored_size));
  if (staged == nullptr) return false;
  uint32_t got;
  {
    CriticalSectionGuard guard(&read_lock_);
    split_file_->Seek(file_entry.offset, 0);
    got = split_file_->Read(staged, 1, file_entry.stored_size);
    UnmaskData(staged, file_entry.stored_size);
  }
  uint32_t inflated = file_entry.length;
  if (got == file_entry.stored_size &&
      UncompressBlock(staged, file_entry.stored_size, buffer, &inflated) == 0) {
    *size = inflated;
    MemFreeTemp(staged);
    return true;
  }
  DumpBadBlock(staged, got);
  MemFreeTemp(staged);
  return false;
}

bool VFilePackage::ReadCompressedFile(const char* name, uint8_t* buffer, uint32_t* size) {
  FILEENTRY file_entry;
  if (!GetFileEntry(name, &file_entry)) {
    PackLog("VFilePackage::ReadCompressedFile(), Can not find file entry [%s]!", name);
    return false;
  }
  return ReadCompressedFile(file_entry, buffer, size);
}

bool VFilePackage::ReadCompressedFile(const FILEENTRY& file_entry, uint8_t* buffer,
                                      uint32_t* size) {
  if (*size < file_entry.stored_size) {
    PackLog("VFilePackage::ReadCompressedFile(), Buffer is too small!");
    return false;
  }
  if (split_file_ == nullptr) return false;
  // Only the bytes the file really has are asked for; the size reports them.
  int64_t total = split_file_->total_size();
  uint32_t wanted = 0;
  if (static_cast<int64_t>(file_entry.offset) < total) {
    int64_t left = total - file_entry.offset;
    wanted = left < file_entry.stored_size ? static_cast<uint32_t>(left) : file_entry.stored_size;
  }
  CriticalSectionGuard guard(&read_lock_);
  uint32_t got = 0;
  if (wanted > 0) {
    split_file_->Seek(file_entry.offset, 0);
    got = split_file_->Read(buffer, 1, wanted);
  }
  *size = got;
  UnmaskData(buffer, file_entry.stored_size);
  return true;
}

void* VFilePackage::OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                                   bool temp_memory) {
  FILEENTRY file_entry;
  int index = -1;
  if (!GetFileEntry(name, &file_entry, &index)) {
    if (std::strstr(name, "Textures") == nullptr && std::strstr(name, "Tex_") == nullptr) {
      PackLog("VFilePackage::OpenSharedFile, Failed to find file [%s] in package !", name);
    }
    return nullptr;
  }
  // The block is sized by the entry's length: refuse lengths the package
  // cannot hold before allocating them.
  if (!EntryReadable(file_entry)) {
    PackLog("VFilePackage::OpenSharedFile, Failed to read file data [%s] !", name);
    return nullptr;
  }
  size_t bytes = file_entry.length > 0 ? file_entry.length : 1;
  uint8_t* block = static_cast<uint8_t*>(temp_memory ? MemAllocTemp(bytes) : MemAlloc(bytes));
  if (block == nullptr) {
    PackLog("VFilePackage::OpenSharedFile, Not enough memory!");
    return nullptr;
  }
  uint32_t got = file_entry.length;
  if (!ReadFile(file_entry, block, &got)) {
    if (temp_memory) MemFreeTemp(block);
    else MemFree(block);
    PackLog("VFilePackage::OpenSharedFile, Failed to read file data [%s] !", name);
    return nullptr;
  }
  SHAREDFILE* shared = new (std::nothrow) SHAREDFILE;
  if (shared == nullptr) {
    if (temp_memory) MemFreeTemp(block);
    else MemFree(block);
    PackLog("VFilePackage::OpenSharedFile, Not enough memory!");
    return nullptr;
  }
  shared->temporary = temp_memory;
  shared->data = block;
  shared->size = got;
  shared->entry = entries_[index];
  *data = block;
  *size = got;
  return shared;
}

void VFilePackage::CloseSharedFile(void* handle) {
  SHAREDFILE* shared = static_cast<SHAREDFILE*>(handle);
  if (shared == nullptr) return;
  if (shared->temporary) MemFreeTemp(shared->data);
  else MemFree(shared->data);
  delete shared;
}
