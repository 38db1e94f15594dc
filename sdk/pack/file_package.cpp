// VFilePackage: construction, opening and creating, and reading files.
#include "sdk/pack/file_package.h"

#include <cstring>
#include <new>

#include "sdk/text/ascii_text.h"
#include "sdk/file/file_module.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

constexpr const char* kClassName = "VFilePackage";

// The block of a found entry as GetFileEntry's checked copy has it: an entry
// that fails the check (logged) reads as an empty file.
PackBlock CheckedBlockOf(const FILEENTRY* file_entry) {
  PackBlock block = PackBlockOf(*file_entry);
  if (!CheckFileEntryValid(file_entry)) {
    block.length = 0;
    block.stored_size = 0;
  }
  return block;
}

}  // namespace

VFilePackage::VFilePackage()
    : changed_(false),
      read_only_(false),
      strip_folder_(false),
      open_mode_(0),
      cache_file_names_(128),
      core_(kClassName),
      split_file_(core_.file_slot()),
      root_(nullptr),
      has_safe_header_(false) {
  std::memset(&header_, 0, sizeof(header_));
  std::memset(&safe_header_, 0, sizeof(safe_header_));
  entries_.SetSize(0, 100);
  caches_.SetSize(0, 100);
  path_[0] = '\0';
  folder_[0] = '\0';
}

VFilePackage::~VFilePackage() {
  // A package still open is closed (and saved) here rather than leaked; when
  // the save cannot be written, everything is released all the same.
  if (split_file_ != nullptr && !Close()) {
    DropUnsavedTail();
    ReleaseAll();
  }
  ReleaseAll();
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
  core_.Close();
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
  ClearDirectory();
}

void VFilePackage::MaskData(uint8_t* buffer, uint32_t size) { core_.Mask(buffer, size); }

void VFilePackage::UnmaskData(uint8_t* buffer, uint32_t size) { core_.Unmask(buffer, size); }

bool VFilePackage::Open(const char* path, int mode, bool encrypt) {
  char folder[VFILE_MAX_PATH];
  if (!PackFolderFromPath(kClassName, path, folder)) return false;
  return OpenImpl(path, folder, mode, encrypt, false);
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

  MakePackFolder(folder, folder_);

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
  if (!core_.OpenExisting(full_path, &read_only_)) return false;
  vtext::CopyBounded(path_, sizeof(path_), path);

  PackTrailer trailer;
  if (!ReadPackTrailer(split_file_, kClassName, path_, encrypt, &trailer)) return false;
  header_ = trailer.header;
  core_.set_mask_flags(header_.flags);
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
  if (!core_.Create(full_path)) return false;
  vtext::CopyBounded(path_, sizeof(path_), path);
  has_safe_header_ = true;
  safe_header_.tag1 = kSafeHeaderTag1;
  safe_header_.end = 0;
  safe_header_.tag2 = kSafeHeaderTag2;
  InitPackHeader(&header_, encrypt);
  core_.set_mask_flags(header_.flags);
  entries_.RemoveAll();
  caches_.RemoveAll();
  open_mode_ = 1;
  changed_ = false;
  return true;
}

// The look-ups by name below use the stored entry where GetFileEntry would
// hand out a checked copy, and check it the same way.

bool VFilePackage::ContainsFile(const char* name) {
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) return false;
  CheckFileEntryValid(stored);
  return true;
}

bool VFilePackage::ReadFile(const char* name, uint8_t* buffer, uint32_t* size) {
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) {
    PackLog("VFilePackage::ReadFile(), Can not find file entry [%s]!", name);
    return false;
  }
  return core_.Read(CheckedBlockOf(stored), buffer, size);
}

bool VFilePackage::ReadFile(const FILEENTRY& file_entry, uint8_t* buffer, uint32_t* size) {
  return core_.Read(PackBlockOf(file_entry), buffer, size);
}

bool VFilePackage::ReadCompressedFile(const char* name, uint8_t* buffer, uint32_t* size) {
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) {
    PackLog("VFilePackage::ReadCompressedFile(), Can not find file entry [%s]!", name);
    return false;
  }
  return core_.ReadStored(CheckedBlockOf(stored), buffer, size);
}

bool VFilePackage::ReadCompressedFile(const FILEENTRY& file_entry, uint8_t* buffer,
                                      uint32_t* size) {
  return core_.ReadStored(PackBlockOf(file_entry), buffer, size);
}

void* VFilePackage::OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                                   bool temp_memory) {
  const char* shown = name != nullptr ? name : "";
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) {
    if (std::strstr(shown, "Textures") == nullptr && std::strstr(shown, "Tex_") == nullptr) {
      PackLog("VFilePackage::OpenSharedFile, Failed to find file [%s] in package !", shown);
    }
    return nullptr;
  }
  // The block is the checked one; the handle names the package's entry.
  return core_.OpenShared<SHAREDFILE>(CheckedBlockOf(stored), entries_[index], temp_memory,
                                      shown, data, size);
}

void VFilePackage::CloseSharedFile(void* handle) { PackReadCore::CloseShared<SHAREDFILE>(handle); }
