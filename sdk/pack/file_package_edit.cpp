// VFilePackage: appending, replacing and removing files, saving on Close, and
// the cache file name set.
#include <cstring>
#include <new>

#include "sdk/memory/memory.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_names.h"
#include "sdk/script/script_file.h"

namespace {

constexpr uint32_t kStagingSize = 0x100000;
// The largest entry record: two words and 276 packed bytes.
constexpr uint32_t kLargestRecord = 8 + kPackEntrySize;
constexpr uint64_t kLargestOffset = 0xFFFFFFFFu;

// Compresses data into a new MemAlloc block when that is shorter; otherwise
// *block is data itself and *stored is size. False only when the buffer
// cannot be had. *owned is the block to free afterwards (or null).
bool MakeStoredForm(uint8_t* data, uint32_t size, bool compress, uint8_t** block,
                    uint32_t* stored, uint8_t** owned) {
  *block = data;
  *stored = size;
  *owned = nullptr;
  if (!compress) return true;
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(size > 0 ? size : 1));
  if (buffer == nullptr) return false;
  const uint32_t packed = CompressIfShorter(data, size, buffer);
  if (packed < size) {
    *block = buffer;
    *stored = packed;
  }
  *owned = buffer;
  return true;
}

}  // namespace

bool VFilePackage::AppendFile(const char* name, uint8_t* buffer, uint32_t size, bool compress) {
  if (read_only_) {
    PackLog("VFilePackage::AppendFile(), Read only package, can not append!");
    return false;
  }
  if (ContainsFile(name)) {
    PackLog("VFilePackage::AppendFile(), file entry [%s] already exist!", name);
    return false;
  }
  uint8_t* block;
  uint32_t stored;
  uint8_t* owned;
  if (!MakeStoredForm(buffer, size, compress, &block, &stored, &owned)) return false;
  bool ok = AppendFileCompressed(name, block, size, stored);
  MemFree(owned);
  return ok;
}

bool VFilePackage::AppendFileCompressed(const char* name, uint8_t* block, uint32_t size,
                                        uint32_t stored_size) {
  if (split_file_ == nullptr) return false;
  char prepared[kPackNameSize];
  std::strncpy(prepared, name != nullptr ? name : "", kPackNameSize - 1);
  prepared[kPackNameSize - 1] = '\0';
  PrepareFileName(prepared, strip_folder_);

  FILEENTRY* file_entry = new (std::nothrow) FILEENTRY;
  if (file_entry == nullptr) {
    PackLog("VFilePackage::AppendFile(), Not enough memory!");
    return false;
  }
  std::memset(file_entry, 0, sizeof(FILEENTRY));
  std::strncpy(file_entry->name, prepared, kPackNameSize);
  uint32_t data_end = header_.entry_offset;
  file_entry->offset = data_end;
  file_entry->length = size;
  file_entry->stored_size = stored_size;
  file_entry->reserved = 0;
  // Offsets are 32-bit: a block that would end past 4 GiB (with room for the
  // table and trailer) cannot be addressed and is refused like a bad entry.
  if (!CheckFileEntryValid(file_entry) ||
      static_cast<uint64_t>(data_end) + stored_size + kLargestRecord + kPackTrailerSize >
          kLargestOffset) {
    delete file_entry;
    PackLog("VFilePackage::AppendFile(), Invalid File Entry!");
    return false;
  }

  uint8_t packed[kPackEntrySize];
  uint32_t packed_size = PackFileEntry(file_entry, packed);
  FILEENTRYCACHE* cache = new (std::nothrow) FILEENTRYCACHE;
  uint8_t* cache_data = static_cast<uint8_t*>(MemAlloc(packed_size));
  if (cache == nullptr || cache_data == nullptr) {
    delete file_entry;
    delete cache;
    MemFree(cache_data);
    PackLog("VFilePackage::AppendFile(), Not enough memory!");
    return false;
  }
  std::memcpy(cache_data, packed, packed_size);
  cache->size = packed_size;
  cache->data = cache_data;

  int before = entries_.GetSize();
  int index = entries_.Add(file_entry);
  if (index != before || caches_.Add(cache) != before) {
    if (entries_.GetSize() > before) entries_.RemoveAt(before, 1);
    if (caches_.GetSize() > before) caches_.RemoveAt(before, 1);
    delete file_entry;
    MemFree(cache_data);
    delete cache;
    PackLog("VFilePackage::AppendFile(), Not enough memory!");
    return false;
  }

  split_file_->Seek(data_end, 0);
  MaskData(block, stored_size);
  bool written = split_file_->Write(block, 1, stored_size) == stored_size;
  UnmaskData(block, stored_size);
  if (!written) {
    // A block that did not reach the file (a full disk) is not kept: the
    // data end stays, so the next block or the table overwrites what got out.
    entries_.RemoveAt(index, 1);
    caches_.RemoveAt(index, 1);
    delete file_entry;
    MemFree(cache_data);
    delete cache;
    PackLog("VFilePackage::AppendFile(), Can not write file data!");
    return false;
  }
  header_.entry_offset = data_end + stored_size;

  if (!InsertFileToDir(prepared, index)) {
    // The name collides with a directory of the tree (or a file stands where
    // its directory should be): the file could never be found, so it is not
    // kept. Its bytes are dead space that the next block overwrites.
    entries_.RemoveAt(index, 1);
    caches_.RemoveAt(index, 1);
    delete file_entry;
    MemFree(cache_data);
    delete cache;
    header_.entry_offset = data_end;
    return false;
  }
  changed_ = true;
  return true;
}

bool VFilePackage::ReplaceFile(const char* name, uint8_t* buffer, uint32_t size, bool compress) {
  uint8_t* block;
  uint32_t stored;
  uint8_t* owned;
  if (!MakeStoredForm(buffer, size, compress, &block, &stored, &owned)) return false;
  bool ok = ReplaceFileCompressed(name, block, size, stored);
  MemFree(owned);
  return ok;
}

bool VFilePackage::ReplaceFileCompressed(const char* name, uint8_t* block, uint32_t size,
                                         uint32_t stored_size) {
  if (read_only_) {
    PackLog("VFilePackage::ReplaceFileCompressed(), Read only package, can not replace!");
    return false;
  }
  int index = -1;
  const FILEENTRY* stored = split_file_ != nullptr ? FindEntry(name, &index) : nullptr;
  if (stored == nullptr) {
    PackLog("VFilePackage::ReplaceFile(), Can not find file %s", name);
    return false;
  }
  CheckFileEntryValid(stored);  // logged as the look-up logs it
  FILEENTRY* file_entry = entries_[index];
  FILEENTRYCACHE* cache = caches_[index];
  uint32_t data_end = header_.entry_offset;
  FILEENTRY updated = *file_entry;
  updated.offset = data_end;
  updated.length = size;
  updated.stored_size = stored_size;
  if (!CheckFileEntryValid(&updated) ||
      static_cast<uint64_t>(data_end) + stored_size + kLargestRecord + kPackTrailerSize >
          kLargestOffset) {
    PackLog("VFilePackage::ReplaceFile(), Invalid File Entry");
    return false;
  }
  uint8_t packed[kPackEntrySize];
  uint32_t packed_size = PackFileEntry(&updated, packed);
  uint8_t* cache_data = static_cast<uint8_t*>(MemAlloc(packed_size));
  if (cache_data == nullptr) {
    PackLog("VFilePackage::ReplaceFile(), Not enough memory!");
    return false;
  }
  std::memcpy(cache_data, packed, packed_size);

  // The entry changes only once its new block is in the file: a refused
  // write leaves the file reading as its old content.
  split_file_->Seek(data_end, 0);
  MaskData(block, stored_size);
  bool written = split_file_->Write(block, 1, stored_size) == stored_size;
  UnmaskData(block, stored_size);
  if (!written) {
    MemFree(cache_data);
    PackLog("VFilePackage::ReplaceFile(), Can not write file data!");
    return false;
  }
  MemFree(cache->data);
  cache->data = cache_data;
  cache->size = packed_size;
  *file_entry = updated;
  header_.entry_offset = data_end + stored_size;
  changed_ = true;
  return true;
}

bool VFilePackage::RemoveFile(const char* name) {
  if (read_only_) {
    PackLog("VFilePackage::RemoveFile(), Read only package, can not remove file!");
    return false;
  }
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) {
    PackLog("VFilePackage::RemoveFile(), Can not find file %s", name);
    return false;
  }
  CheckFileEntryValid(stored);  // logged as the look-up logs it
  FILEENTRY* file_entry = entries_[index];
  FILEENTRYCACHE* cache = caches_[index];
  RemoveFileFromDir(file_entry->name);
  delete file_entry;
  if (cache != nullptr) {
    MemFree(cache->data);
    delete cache;
  }
  entries_.SetAt(index, nullptr);
  caches_.SetAt(index, nullptr);
  changed_ = true;
  return true;
}

bool VFilePackage::SaveEntries(uint32_t* total_size) {
  if (split_file_ == nullptr) return false;
  bool dropped = false;
  for (int i = entries_.GetSize() - 1; i >= 0; --i) {
    if (entries_[i] == nullptr || caches_[i] == nullptr) {
      delete entries_[i];
      if (caches_[i] != nullptr) {
        MemFree(caches_[i]->data);
        delete caches_[i];
      }
      entries_.RemoveAt(i, 1);
      caches_.RemoveAt(i, 1);
      dropped = true;
    }
  }
  // Indices moved: the tree must follow in case the package stays open.
  if (dropped) RebuildDirectory();

  uint8_t* staging = static_cast<uint8_t*>(MemAlloc(kStagingSize));
  if (staging == nullptr) return false;
  split_file_->Seek(header_.entry_offset, 0);
  uint32_t staged = 0;
  uint32_t total = 0;
  bool ok = true;
  for (int i = 0; i < caches_.GetSize() && ok; ++i) {
    if (staged + kLargestRecord > kStagingSize) {
      ok = split_file_->Write(staging, 1, staged) == staged;
      staged = 0;
    }
    const FILEENTRYCACHE* cache = caches_[i];
    uint32_t masked = cache->size ^ PackKey1;
    uint32_t check = masked ^ PackKey2;
    std::memcpy(staging + staged, &masked, 4);
    std::memcpy(staging + staged + 4, &check, 4);
    std::memcpy(staging + staged + 8, cache->data, cache->size);
    staged += 8 + cache->size;
    total += 8 + cache->size;
  }
  if (ok && staged > 0) ok = split_file_->Write(staging, 1, staged) == staged;
  MemFree(staging);
  // A table that did not reach the file is a failed save: the caller keeps the
  // package open and the safe header is left alone.
  if (!ok) return false;
  *total_size = total;
  return true;
}

bool VFilePackage::WriteSafeHeader() {
  split_file_->Seek(0, 2);
  uint32_t end = static_cast<uint32_t>(split_file_->total_size());
  bool ok = WritePackSafeHeader(split_file_, end);
  if (ok) safe_header_.end = end;
  split_file_->Seek(0, 0);
  return ok;
}

bool VFilePackage::Close() {
  if (split_file_ != nullptr) {
    if (open_mode_ == 1 || changed_) {
      uint32_t data_end = header_.entry_offset;
      uint32_t table_size = 0;
      if (!SaveEntries(&table_size)) return false;
      // The trailer goes right behind the table; the safe header, rewritten
      // last, is what makes the new state the package's state.
      if (!WritePackTrailer(split_file_, header_, entries_.GetSize())) return false;
      if (open_mode_ == 0 &&
          !split_file_->SetSize(data_end + table_size + kPackTrailerSize)) {
        return false;
      }
      // A buffered write that "succeeded" proves nothing: the table and the
      // trailer must be on the device before the safe header points at them,
      // or a full disk (or a power cut) leaves a header aimed at nothing.
      if (!split_file_->Flush()) {
        PackLog("VFilePackage::Close(), Can not write the file entries!");
        return false;
      }
      // Until the safe header is on disk the package still reads as before:
      // a refused safe header is a failed save, not a success.
      if (has_safe_header_ && (!WriteSafeHeader() || !split_file_->Flush())) {
        PackLog("VFilePackage::Close(), Can not write the safe header!");
        return false;
      }
      changed_ = false;
    }
  }
  ReleaseAll();
  return true;
}

// ---------------------------------------------------------------------------
// Cache file name set
// ---------------------------------------------------------------------------

bool VFilePackage::ReadCacheFileNameList(const char* path) {
  VScriptFile script;
  if (!script.Open(path)) {
    PackLog("VFilePackage::ReadCacheFileNameList, Failed to open file %s !", path);
    return false;
  }
  while (script.ReadToken(true)) AddCacheFileName(script.token);
  script.Close();
  return true;
}

bool VFilePackage::AddCacheFileName(const char* name) {
  CACHEFILENAME* record = new (std::nothrow) CACHEFILENAME;
  if (record == nullptr) {
    PackLog("VFilePackage::ReadCacheFileNameList, Not enough memory !");
    return false;
  }
  record->name = name;
  if (record->name.IsEmpty() && name != nullptr && name[0] != '\0') {
    // The copy of the name could not be had: a record without it is no use.
    delete record;
    PackLog("VFilePackage::ReadCacheFileNameList, Not enough memory !");
    return false;
  }
  record->id = MakeFileId(name);
  int before = cache_file_records_.GetSize();
  if (!cache_file_names_.Grow(cache_file_names_.size() + 1) ||
      cache_file_records_.Add(record) != before) {
    delete record;
    PackLog("VFilePackage::ReadCacheFileNameList, Not enough memory !");
    return false;
  }
  if (!cache_file_names_.Insert(record->id, record)) {
    cache_file_records_.RemoveAt(before, 1);
    delete record;
    return false;
  }
  return true;
}

VFilePackage::CACHEFILENAME* VFilePackage::FindCacheFileName(const char* name) {
  return FindCacheFileName(MakeFileId(name));
}

VFilePackage::CACHEFILENAME* VFilePackage::FindCacheFileName(uint32_t id) {
  CACHEFILENAME** found = cache_file_names_.Find(id);
  return found != nullptr ? *found : nullptr;
}

void VFilePackage::ClearCacheFileNames() {
  cache_file_names_.Clear();
  for (int i = 0; i < cache_file_records_.GetSize(); ++i) delete cache_file_records_[i];
  cache_file_records_.RemoveAll();
}
