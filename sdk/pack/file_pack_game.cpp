#include "sdk/pack/file_pack_game.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sdk/base/crt.h"
#include "sdk/file/file_module.h"
#include "sdk/file/split_file.h"
#include "sdk/memory/critical_section_guard.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

constexpr char kClass[] = "VFilePackGame";
// zlib never inflates more than 1032 bytes out of one stored byte.
constexpr uint64_t kMaxInflateRatio = 1032;

// Copies at most 259 bytes of text into a 260-byte buffer.
void CopyName(char* out, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < 259 && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
  }
  out[n] = '\0';
}

void LowerAscii(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 0x20);
  }
}

}  // namespace

VFilePackGame::VFilePackGame()
    : read_only_(false),
      strip_folder_(false),
      header_(),
      open_mode_(0),
      entries_(nullptr),
      entry_count_(0),
      id_table_(2048),
      split_file_(nullptr),
      has_safe_header_(false),
      safe_header_() {
  PlatInitCriticalSection(&read_lock_);
  path_[0] = '\0';
  folder_[0] = '\0';
}

VFilePackGame::~VFilePackGame() {
  Close();
  PlatDeleteCriticalSection(&read_lock_);
}

bool VFilePackGame::Open(const char* path, const char* folder, int mode, bool encrypt) {
  return OpenWith(path, folder, mode, encrypt, true);
}

bool VFilePackGame::Open(const char* path, int mode, bool encrypt) {
  char copy[260];
  CopyName(copy, path);
  if (copy[0] == '\0') {
    PackLog("VFilePackGame::Open(), can not open a null or empty file name!");
    return false;
  }
  // A dot in the first position does not make an extension.
  int dot = -1;
  for (int i = static_cast<int>(strlen(copy)) - 1; i >= 1; --i) {
    if (copy[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot < 0) {
    PackLog("VFilePackGame::Open(), only file with extension can be opened!");
    return false;
  }
  copy[dot] = '\\';
  copy[dot + 1] = '\0';
  return OpenWith(path, copy, mode, encrypt, false);
}

bool VFilePackGame::OpenWith(const char* path, const char* folder, int mode, bool encrypt,
                             bool strip_folder) {
  Close();
  char full_path[VFILE_MAX_PATH];
  if (!MakeFullPath(path != nullptr ? path : "", full_path)) full_path[0] = '\0';
  strip_folder_ = strip_folder;

  CopyName(folder_, folder);
  LowerAscii(folder_);
  NormalizeFileName(folder_);
  size_t folder_length = strlen(folder_);
  if (folder_length > 0 && folder_[folder_length - 1] != '\\') {
    if (folder_length < sizeof(folder_) - 1) {
      folder_[folder_length] = '\\';
      folder_[folder_length + 1] = '\0';
    } else {
      folder_[folder_length - 1] = '\\';  // keep the terminator inside the buffer
    }
  }

  if (mode != 0) {
    PackLog("VFilePackGame::Open(), Unknown open mode [%d]!", mode);
    return false;
  }

  read_only_ = false;
  split_file_ = new (std::nothrow) VSplitFile();
  if (split_file_ == nullptr) {
    PackLog("VFilePackGame::Open(), Can not open file [%s]", full_path);
    return false;
  }
  if (!split_file_->Open(full_path, "r+b")) {
    if (!split_file_->Open(full_path, "rb")) {
      delete split_file_;
      split_file_ = nullptr;
      PackLog("VFilePackGame::Open(), Can not open file [%s]", full_path);
      return false;
    }
    read_only_ = true;
  }
  CopyName(path_, path);

  PackTrailer trailer;
  if (!ReadPackTrailer(split_file_, kClass, path_, encrypt, &trailer)) return false;
  header_ = trailer.header;
  has_safe_header_ = trailer.has_safe_header;
  safe_header_ = trailer.safe_header;

  if (!ReadEntries(trailer)) return false;
  if (!BuildIdTable()) {
    PackLog("VFilePackGame::Open(), Not enough memory !");
    return false;
  }
  open_mode_ = 0;
  return true;
}

bool VFilePackGame::ReadEntries(const PackTrailer& trailer) {
  split_file_->Seek(trailer.header.entry_offset, SEEK_SET);
  uint32_t count = static_cast<uint32_t>(trailer.entry_count);
  // The on-disk rule allows 16 bytes per entry in a 32-bit size; larger
  // counts (every negative one among them) cannot be had.
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(FILEENTRY);
  if (static_cast<uint64_t>(count) * 16 > 0xFFFFFFFFu) {
    PackLog("VFilePackGame::Open(), Not enough memory for entries [%s]", path_);
    return false;
  }
  // Every record takes at least 9 bytes, so a count the table cannot hold is a
  // lie; refuse it before the entries array is sized by it.
  int64_t room = PackEntryTableRoom(trailer);
  if (static_cast<int64_t>(count) * 9 > room) {
    PackLog("VFilePackGame::Open(), Check Byte Error!");
    return false;
  }
  if (count > 0) {
    entries_ = static_cast<FILEENTRY*>(MemAlloc(static_cast<size_t>(bytes)));
    if (entries_ == nullptr) {
      PackLog("VFilePackGame::Open(), Not enough memory for entries [%s]", path_);
      return false;
    }
    memset(entries_, 0, static_cast<size_t>(bytes));
  }
  entry_count_ = static_cast<int32_t>(count);

  ::FILEENTRY scratch;
  for (int i = 0; i < entry_count_; ++i) {
    uint32_t packed_size = 0;
    if (!ReadPackRecordHead(split_file_, kClass, &room, &packed_size)) return false;
    uint8_t* packed = static_cast<uint8_t*>(MemAllocTemp(packed_size));
    if (packed == nullptr) {
      PackLog("VFilePackGame::Open(), Not enough memory !");
      return false;
    }
    if (split_file_->Read(packed, 1, packed_size) != packed_size) {
      MemFreeTemp(packed);
      PackLog("VFilePackGame::Open(), decode file entry fail!");
      return false;
    }
    bool decoded = UnpackFileEntry(packed, packed_size, &scratch, kClass);
    MemFreeTemp(packed);
    if (!decoded) return false;
    NormalizeFileName(scratch.name);
    char* name = AllocName(scratch.name, i, entry_count_);
    if (name == nullptr) {
      PackLog("VFilePackGame::Open(), Not enough memory !");
      return false;
    }
    entries_[i].name = name;
    entries_[i].offset = scratch.offset;
    entries_[i].length = scratch.length;
    entries_[i].stored_size = scratch.stored_size;
  }
  return true;
}

char* VFilePackGame::AllocName(const char* name, int index, int count) {
  uint32_t need = static_cast<uint32_t>(strlen(name)) + 1;
  int blocks = name_pool_.GetSize();
  NAMEBUFFER* block = nullptr;
  if (blocks > 0) {
    NAMEBUFFER& last = name_pool_[blocks - 1];
    if (static_cast<uint64_t>(last.used) + need <= last.size) block = &last;
  }
  if (block == nullptr) {
    uint64_t size = static_cast<uint64_t>(count > index ? count - index : 0) * 32;
    if (size < need) size = static_cast<uint64_t>(need) * 10;
    if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
    NAMEBUFFER fresh;
    fresh.buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
    if (fresh.buffer == nullptr) return nullptr;
    fresh.size = static_cast<uint32_t>(size);
    fresh.used = 0;
    if (name_pool_.Add(fresh) < 0 || name_pool_.GetSize() != blocks + 1) {
      MemFree(fresh.buffer);
      return nullptr;
    }
    block = &name_pool_[blocks];
  }
  char* copy = reinterpret_cast<char*>(block->buffer + block->used);
  memcpy(copy, name, need);
  block->used += need;
  return copy;
}

bool VFilePackGame::BuildIdTable() {
  id_table_.Clear();
  for (int i = 0; i < entry_count_; ++i) {
    FILEENTRY* file_entry = &entries_[i];
    uint32_t id = MakeFileId(file_entry->name);
    if (!id_table_.Grow(id_table_.size() + 1)) return false;
    if (id_table_.Insert(id, file_entry)) continue;
    FILEENTRY** holder = id_table_.Find(id);
    if (holder == nullptr) return false;  // the insertion failed for memory
    if (vcrt::_stricmp((*holder)->name, file_entry->name) != 0) {
      if (collisions_.Add(file_entry) < 0) return false;
    }
    // A second entry of an equal name is left out; the first one stays
    // reachable and indexing goes on with the entries behind it.
  }
  return true;
}

bool VFilePackGame::PrepareFileName(char* name, bool strip_folder) {
  return PreparePackFileName(name, folder_, strip_folder);
}

VFilePackGame::FILEENTRY* VFilePackGame::GetFileEntry(const char* name) {
  char prepared[260];
  // Copy, normalisation, folding, folder and id in one pass over the name;
  // the folded copy halves the work of checking the entry's name.
  uint32_t id = PrepareFileNameAndId(name, folder_, strip_folder_, prepared, true);
  if (id == 0) {
    PackLog("VFilePackGame::GetFileEntry, failed to generate file id for [%s%s] !", folder_,
            prepared);
    return nullptr;
  }
  FILEENTRY** holder = id_table_.Find(id);
  if (holder == nullptr) return nullptr;
  if (CompareFoldedName(prepared, (*holder)->name) == 0) return *holder;
  for (int i = 0; i < collisions_.GetSize(); ++i) {
    FILEENTRY* candidate = collisions_[i];
    if (CompareFoldedName(prepared, candidate->name) == 0) return candidate;
  }
  return nullptr;
}

const VFilePackGame::FILEENTRY* VFilePackGame::GetFileEntryByIndex(int index) const {
  if (index < 0 || index >= entry_count_ || entries_ == nullptr) return nullptr;
  return &entries_[index];
}

bool VFilePackGame::ContainsFile(const char* name) { return GetFileEntry(name) != nullptr; }

bool VFilePackGame::EntryReadable(const FILEENTRY& file_entry) const {
  if (split_file_ == nullptr) return false;
  if (file_entry.length <= file_entry.stored_size) {
    return PackRangeInFile(split_file_, file_entry.offset, file_entry.length);
  }
  return PackRangeInFile(split_file_, file_entry.offset, file_entry.stored_size) &&
         file_entry.length <= static_cast<uint64_t>(file_entry.stored_size) * kMaxInflateRatio + 64;
}

bool VFilePackGame::ReadFile(const char* name, uint8_t* buffer, uint32_t* size) {
  FILEENTRY* file_entry = GetFileEntry(name);
  if (file_entry == nullptr) {
    PackLog("VFilePackage::ReadFile(), Can not find file entry [%s]!", name != nullptr ? name : "");
    return false;
  }
  return ReadFile(file_entry, buffer, size);
}

bool VFilePackGame::ReadFile(const FILEENTRY* file_entry, uint8_t* buffer, uint32_t* size) {
  if (file_entry == nullptr || size == nullptr) return false;
  if (*size < file_entry->length) {
    PackLog("VFilePackGame::ReadFile(), Buffer is too small!");
    return false;
  }
  // Blocks that lie outside the package cannot be read; asking the split file
  // for them would only spin in the retry loop.
  if (!EntryReadable(*file_entry)) return false;
  if (file_entry->length <= file_entry->stored_size) {
    {
      CriticalSectionGuard guard(&read_lock_);
      split_file_->Seek(file_entry->offset, SEEK_SET);
      if (split_file_->Read(buffer, 1, file_entry->length) != file_entry->length) return false;
      UnmaskData(header_.flags, buffer, file_entry->length);
    }
    *size = file_entry->length;
    return true;
  }
  uint8_t* staging = static_cast<uint8_t*>(MemAllocTemp(file_entry->stored_size));
  if (staging == nullptr) return false;
  {
    CriticalSectionGuard guard(&read_lock_);
    split_file_->Seek(file_entry->offset, SEEK_SET);
    if (split_file_->Read(staging, 1, file_entry->stored_size) != file_entry->stored_size) {
      MemFreeTemp(staging);
      return false;
    }
    UnmaskData(header_.flags, staging, file_entry->stored_size);
  }
  uint32_t inflated = file_entry->length;
  if (UncompressBlock(staging, file_entry->stored_size, buffer, &inflated) != 0) {
    DumpBadBlock(staging, file_entry->stored_size);
    MemFreeTemp(staging);
    return false;
  }
  MemFreeTemp(staging);
  *size = inflated;
  return true;
}

bool VFilePackGame::ReadCompressedFile(const FILEENTRY* file_entry, uint8_t* buffer,
                                       uint32_t* size) {
  if (file_entry == nullptr || size == nullptr) return false;
  if (*size < file_entry->stored_size) {
    PackLog("VFilePackGame::ReadCompressedFile(), Buffer is too small!");
    return false;
  }
  if (split_file_ == nullptr ||
      !PackRangeInFile(split_file_, file_entry->offset, file_entry->stored_size)) {
    return false;
  }
  CriticalSectionGuard guard(&read_lock_);
  split_file_->Seek(file_entry->offset, SEEK_SET);
  *size = split_file_->Read(buffer, 1, file_entry->stored_size);
  UnmaskData(header_.flags, buffer, file_entry->stored_size);
  return true;
}

void* VFilePackGame::OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                                    bool temp_memory) {
  const char* shown = name != nullptr ? name : "";
  FILEENTRY* file_entry = GetFileEntry(name);
  if (file_entry == nullptr) {
    if (strstr(shown, "Textures") == nullptr && strstr(shown, "Tex_") == nullptr) {
      PackLog("VFilePackGame::OpenSharedFile, Failed to find file [%s] in package !", shown);
    }
    return nullptr;
  }
  // The block is sized by the entry, so an entry that cannot be read is
  // refused before anything is allocated for it.
  if (!EntryReadable(*file_entry)) {
    PackLog("VFilePackGame::OpenSharedFile, Failed to read file data [%s] !", shown);
    return nullptr;
  }
  uint32_t length = file_entry->length;
  uint8_t* block = static_cast<uint8_t*>(temp_memory ? MemAllocTemp(length) : MemAlloc(length));
  if (block == nullptr) {
    PackLog("VFilePackGame::OpenSharedFile, Not enough memory!");
    return nullptr;
  }
  uint32_t got = length;
  if (!ReadFile(file_entry, block, &got)) {
    if (temp_memory) MemFreeTemp(block); else MemFree(block);
    PackLog("VFilePackGame::OpenSharedFile, Failed to read file data [%s] !", shown);
    return nullptr;
  }
  SHAREDFILE* handle = new (std::nothrow) SHAREDFILE{temp_memory, block, got, file_entry};
  if (handle == nullptr) {
    if (temp_memory) MemFreeTemp(block); else MemFree(block);
    PackLog("VFilePackGame::OpenSharedFile, Not enough memory!");
    return nullptr;
  }
  if (data != nullptr) *data = block;
  if (size != nullptr) *size = got;
  return handle;
}

void VFilePackGame::CloseSharedFile(void* handle) {
  SHAREDFILE* shared = static_cast<SHAREDFILE*>(handle);
  if (shared == nullptr) return;
  if (shared->temporary) MemFreeTemp(shared->data); else MemFree(shared->data);
  delete shared;
}

void VFilePackGame::FreeNames() {
  for (int i = 0; i < name_pool_.GetSize(); ++i) MemFree(name_pool_[i].buffer);
  name_pool_.RemoveAll(true);
}

bool VFilePackGame::Close() {
  if (split_file_ != nullptr) {
    split_file_->Close();
    delete split_file_;
    split_file_ = nullptr;
  }
  if (entries_ != nullptr) {
    MemFree(entries_);
    entries_ = nullptr;
  }
  entry_count_ = 0;
  id_table_.Clear();
  collisions_.RemoveAll(true);
  FreeNames();
  return true;
}
