// VFilePackage: what tools need beyond the editing calls: the entry's reserved
// word, which a tool may use for its own check value (a CRC-32 of the content)
// without changing the format, and dropping an edit that failed half way.
#include <cstring>

#include "sdk/memory/memory.h"
#include "sdk/pack/file_package.h"

bool VFilePackage::SetFileReserved(const char* name, uint32_t reserved) {
  if (read_only_) {
    PackLog("VFilePackage::SetFileReserved(), Read only package, can not change!");
    return false;
  }
  int index = -1;
  const FILEENTRY* stored = FindEntry(name, &index);
  if (stored == nullptr) {
    PackLog("VFilePackage::SetFileReserved(), Can not find file %s", name);
    return false;
  }
  CheckFileEntryValid(stored);  // logged as the look-up logs it
  FILEENTRY* file_entry = entries_[index];
  FILEENTRYCACHE* cache = caches_[index];
  if (file_entry->reserved == reserved) return true;
  // The packed record is what the save writes, so it is rebuilt too.
  FILEENTRY updated = *file_entry;
  updated.reserved = reserved;
  uint8_t packed[kPackEntrySize];
  const uint32_t packed_size = PackFileEntry(&updated, packed);
  uint8_t* cache_data = static_cast<uint8_t*>(MemAlloc(packed_size));
  if (cache_data == nullptr) {
    PackLog("VFilePackage::SetFileReserved(), Not enough memory!");
    return false;
  }
  std::memcpy(cache_data, packed, packed_size);
  MemFree(cache->data);
  cache->data = cache_data;
  cache->size = packed_size;
  *file_entry = updated;
  changed_ = true;
  return true;
}

void VFilePackage::Discard() {
  ReleaseAll();
  changed_ = false;
}
