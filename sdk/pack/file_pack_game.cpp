/*
 * Serves files from an existing package. Opening drops any earlier state, reads the trailer,
 * unpacks the entry table into a flat array with pooled names, and then indexes that array by file
 * id. A lookup turns the name into a prepared, folded form and its id, and the reads pass the
 * found entry's offset and sizes to core_, which does the file access. The id table and the
 * collision list hold pointers into the entries array, so the array must be complete before it is
 * indexed and must not move afterwards.
 */
#include "sdk/pack/file_pack_game.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sdk/base/crt.h"
#include "sdk/text/ascii_text.h"
#include "sdk/file/file_module.h"
#include "sdk/file/split_file.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

constexpr char kClass[] = "VFilePackGame";

}  // namespace

VFilePackGame::VFilePackGame()
    : read_only_(false),
      strip_folder_(false),
      header_(),
      open_mode_(0),
      entries_(nullptr),
      entry_count_(0),
      id_table_(2048),
      core_(kClass),
      has_safe_header_(false),
      safe_header_() {
  path_[0] = '\0';
  folder_[0] = '\0';
}

VFilePackGame::~VFilePackGame() { Close(); }

bool VFilePackGame::Open(const char* path, const char* folder, int mode, bool encrypt) {
  return OpenWith(path, folder, mode, encrypt, true);
}

bool VFilePackGame::Open(const char* path, int mode, bool encrypt) {
  char folder[VFILE_MAX_PATH];
  // A path that yields no folder fails before OpenWith runs, so a package that is already open
  // stays open.
  if (!PackFolderFromPath(kClass, path, folder)) return false;
  return OpenWith(path, folder, mode, encrypt, false);
}

// A failure returns with whatever was taken so far still held; Close, the next open or the
// destructor releases it. The id table is filled last, so lookups by name find nothing after a
// failure in an earlier step.
bool VFilePackGame::OpenWith(const char* path, const char* folder, int mode, bool encrypt,
                             bool strip_folder) {
  Close();
  char full_path[VFILE_MAX_PATH];
  if (!MakeFullPath(path != nullptr ? path : "", full_path)) full_path[0] = '\0';
  strip_folder_ = strip_folder;

  MakePackFolder(folder, folder_);

  // The mode is tested after Close, so an unknown mode still ends the earlier package.
  if (mode != 0) {
    PackLog("VFilePackGame::Open(), Unknown open mode [%d]!", mode);
    return false;
  }

  if (!core_.OpenExisting(full_path, &read_only_)) return false;
  vtext::CopyBounded(path_, sizeof(path_), path);

  PackTrailer trailer;
  if (!ReadPackTrailer(core_.file(), kClass, path_, encrypt, &trailer)) return false;
  header_ = trailer.header;
  // Masking follows the flags stored in the header, so core_ needs them before the first data
  // block is read.
  core_.set_mask_flags(header_.flags);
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
  VSplitFile* split_file = core_.file();
  split_file->Seek(trailer.header.entry_offset, SEEK_SET);
  uint32_t count = static_cast<uint32_t>(trailer.entry_count);
  // The on-disk rule allows 16 bytes per entry in a 32-bit size; larger
  // counts (every negative one among them) cannot be had.
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(FILEENTRY);
  // The largest count that passes is 268435455: times 16 it gives 4294967280, while one more gives
  // 4294967296. The 64-bit cast keeps the product from wrapping.
  if (static_cast<uint64_t>(count) * 16 > 0xFFFFFFFFu) {
    PackLog("VFilePackGame::Open(), Not enough memory for entries [%s]", path_);
    return false;
  }
  // Every record takes at least 9 bytes, so a count the table cannot hold is a
  // lie; refuse it before the entries array is sized by it.
  int64_t room = PackEntryTableRoom(trailer);
  // With 90 bytes of room, 10 entries pass (90) and 11 are refused (99).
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
    // entry_count_ is set before the records are read, so when one fails, the entries behind it
    // can still be fetched by index; zeroing gives them a null name and zero sizes.
    memset(entries_, 0, static_cast<size_t>(bytes));
  }
  entry_count_ = static_cast<int32_t>(count);

  ::FILEENTRY scratch;
  // scratch is the global ::FILEENTRY, not the nested type of the same name. It is reused for each
  // record, and only the name, offset and two sizes are carried over.
  for (int i = 0; i < entry_count_; ++i) {
    uint32_t packed_size = 0;
    if (!ReadPackRecordHead(split_file, kClass, &room, &packed_size)) return false;
    uint8_t* packed = static_cast<uint8_t*>(MemAllocTemp(packed_size));
    if (packed == nullptr) {
      PackLog("VFilePackGame::Open(), Not enough memory !");
      return false;
    }
    if (split_file->Read(packed, 1, packed_size) != packed_size) {
      MemFreeTemp(packed);
      PackLog("VFilePackGame::Open(), decode file entry fail!");
      return false;
    }
    bool decoded = UnpackFileEntry(packed, packed_size, &scratch, kClass);
    // Freed before the result is tested, so a failed decode releases the buffer too.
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

// Only the last block is tried; space left in earlier blocks is not used again. Blocks are not
// resized, so the returned pointers stay good until FreeNames.
char* VFilePackGame::AllocName(const char* name, int index, int count) {
  uint32_t need = static_cast<uint32_t>(strlen(name)) + 1;
  int blocks = name_pool_.GetSize();
  NAMEBUFFER* block = nullptr;
  if (blocks > 0) {
    NAMEBUFFER& last = name_pool_[blocks - 1];
    if (static_cast<uint64_t>(last.used) + need <= last.size) block = &last;
  }
  if (block == nullptr) {
    // Reserves 32 bytes for each entry still to come: the first of 1000 entries gets a block of
    // 32000. A name that does not fit that estimate gets ten times its own need, so a last name of
    // 100 characters gets 1010 bytes.
    uint64_t size = static_cast<uint64_t>(count > index ? count - index : 0) * 32;
    if (size < need) size = static_cast<uint64_t>(need) * 10;
    if (size > 0xFFFFFFFFu) size = 0xFFFFFFFFu;
    NAMEBUFFER fresh;
    fresh.buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
    if (fresh.buffer == nullptr) return nullptr;
    fresh.size = static_cast<uint32_t>(size);
    fresh.used = 0;
    // Until the pool records the block nothing else owns it, so a failed Add must free it here.
    if (name_pool_.Add(fresh) < 0 || name_pool_.GetSize() != blocks + 1) {
      MemFree(fresh.buffer);
      return nullptr;
    }
    // Fetched only after Add, which may move the array of block records.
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
    // Insert refuses an id that is already present as well as running out of memory; the Find
    // below tells the two apart.
    if (id_table_.Insert(id, file_entry)) continue;
    FILEENTRY** holder = id_table_.Find(id);
    if (holder == nullptr) return false;  // the insertion failed for memory
    // Names that differ only in case count as equal here, as lookups compare folded names.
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
  size_t length = 0;
  // Copy, normalisation, folding and folder in one pass over the name, then
  // the id; the folded copy halves the work of checking the entry's name.
  uint32_t id = PrepareFileNameAndId(name, folder_, strip_folder_, prepared, true, &length);
  if (id == 0) {
    PackLog("VFilePackGame::GetFileEntry, failed to generate file id for [%s%s] !", folder_,
            prepared);
    return nullptr;
  }
  FILEENTRY** holder = id_table_.Find(id);
  // A collision entry is added only when its id is already in the table, so a miss here means the
  // list need not be searched.
  if (holder == nullptr) return nullptr;
  // Different names can share an id, so a matching id alone does not prove the right file.
  if (SameFoldedName(prepared, length, (*holder)->name)) return *holder;
  for (int i = 0; i < collisions_.GetSize(); ++i) {
    FILEENTRY* candidate = collisions_[i];
    if (SameFoldedName(prepared, length, candidate->name)) return candidate;
  }
  return nullptr;
}

const VFilePackGame::FILEENTRY* VFilePackGame::GetFileEntryByIndex(int index) const {
  if (index < 0 || index >= entry_count_ || entries_ == nullptr) return nullptr;
  return &entries_[index];
}

bool VFilePackGame::ContainsFile(const char* name) { return GetFileEntry(name) != nullptr; }

bool VFilePackGame::ReadFile(const char* name, uint8_t* buffer, uint32_t* size) {
  FILEENTRY* file_entry = GetFileEntry(name);
  if (file_entry == nullptr) {
    PackLog("VFilePackage::ReadFile(), Can not find file entry [%s]!", name != nullptr ? name : "");
    return false;
  }
  return ReadFile(file_entry, buffer, size);
}

// The offset is applied to this package's split file, so the entry must come from this package. A
// null entry fails without a log line, unlike an unknown name in the overload above.
bool VFilePackGame::ReadFile(const FILEENTRY* file_entry, uint8_t* buffer, uint32_t* size) {
  if (file_entry == nullptr) return false;
  return core_.Read(PackBlockOf(*file_entry), buffer, size);
}

bool VFilePackGame::ReadCompressedFile(const FILEENTRY* file_entry, uint8_t* buffer,
                                       uint32_t* size) {
  if (file_entry == nullptr) return false;
  return core_.ReadStored(PackBlockOf(*file_entry), buffer, size);
}

void* VFilePackGame::OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                                    bool temp_memory) {
  const char* shown = name != nullptr ? name : "";
  FILEENTRY* file_entry = GetFileEntry(name);
  if (file_entry == nullptr) {
    // Missing textures are not logged. The test is case-sensitive: a missing Textures\a.dds stays
    // silent, while textures\a.dds is logged.
    if (strstr(shown, "Textures") == nullptr && strstr(shown, "Tex_") == nullptr) {
      PackLog("VFilePackGame::OpenSharedFile, Failed to find file [%s] in package !", shown);
    }
    return nullptr;
  }
  // The handle is given file_entry, which points into entries_ and dies with Close, whereas the
  // data block belongs to the handle.
  return core_.OpenShared<SHAREDFILE>(PackBlockOf(*file_entry), file_entry, temp_memory, shown,
                                      data, size);
}

void VFilePackGame::CloseSharedFile(void* handle) { PackReadCore::CloseShared<SHAREDFILE>(handle); }

// The pool array holds only records of the blocks, so each buffer must be freed before the records
// are removed.
void VFilePackGame::FreeNames() {
  for (int i = 0; i < name_pool_.GetSize(); ++i) MemFree(name_pool_[i].buffer);
  name_pool_.RemoveAll(true);
}

// OpenWith calls this first even on a new object, so each step has to accept an empty package.
bool VFilePackGame::Close() {
  core_.Close();
  if (entries_ != nullptr) {
    MemFree(entries_);
    entries_ = nullptr;
  }
  entry_count_ = 0;
  // The table and the collision list still point into the freed array; emptying them makes later
  // lookups miss instead of following those pointers.
  id_table_.Clear();
  collisions_.RemoveAll(true);
  FreeNames();
  return true;
}
