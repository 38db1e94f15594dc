// PackReadCore: the read path both package classes share. It owns the split
// file, the read lock and the mask flags, holds the one rule for which blocks
// can be read, and does seek-read-unmask-inflate and the shared-file blocks.
// VFilePackage and VFilePackGame each hold one and keep only their entry
// tables and name lookup.
//
// A block is an entry's (offset, length, stored_size): stored raw when length
// <= stored_size, else a zlib stream of stored_size bytes inflating to length.
//
// Ownership: the core owns its split file (made by OpenExisting / Create,
// freed by Close or the destructor). Not copyable.
//
// Threads: Read, ReadStored and ReadShared may run on several threads at once
// (the read lock serialises each seek-read-unmask). Open, Create, Close and
// set_mask_flags must run alone.
#ifndef TOLLGROVE_SDK_PACK_PACK_READ_CORE_H_
#define TOLLGROVE_SDK_PACK_PACK_READ_CORE_H_

#include <cstdint>
#include <new>

#include "sdk/platform/platform.h"

class VSplitFile;

// Where an entry's data lies and how it is stored.
struct PackBlock {
  uint32_t offset;
  uint32_t length;       // content size
  uint32_t stored_size;  // bytes in the file
};

// The block of any entry type with offset / length / stored_size members.
template <class Entry>
inline PackBlock PackBlockOf(const Entry& entry) {
  return PackBlock{entry.offset, entry.length, entry.stored_size};
}

// The largest length a zlib stream of stored_size bytes can inflate to:
// deflate's best case is about 1032:1, plus slack for the stream's own
// framing around tiny blocks.
uint64_t MaxInflatedLength(uint32_t stored_size);

// The folder a package path implies: the path up to its last '.' (not the
// first character) with a '\' in place of the dot ("models.dat" gives
// "models\"). class_name names the caller in the log. False, logged, for an
// empty path or one without extension. out holds VFILE_MAX_PATH bytes.
bool PackFolderFromPath(const char* class_name, const char* path, char* out);
// The folder prefix of a package: folder (may be null) cut to VFILE_MAX_PATH,
// lower case, normalised, ending with '\'; empty when folder is empty.
void MakePackFolder(const char* folder, char* out);

class PackReadCore {
 public:
  // class_name prefixes the messages the core logs ("VFilePackage").
  explicit PackReadCore(const char* class_name);
  ~PackReadCore();

  PackReadCore(const PackReadCore&) = delete;
  PackReadCore& operator=(const PackReadCore&) = delete;

  // Opens an existing file for update, else read-only (*read_only then
  // true). False, logged "<class>::Open(), Can not open file [path]", when
  // neither works; the core is then closed.
  bool OpenExisting(const char* full_path, bool* read_only);
  // Creates (empties) a file that takes writes and reads them back. False,
  // logged "<class>::Open(), Can not create file [path]".
  bool Create(const char* full_path);
  // Closes and frees the split file; harmless when closed.
  void Close();

  // The split file, or null when closed. The slot form lets an owner keep a
  // named alias of the pointer for its write paths.
  VSplitFile* file() const { return file_; }
  VSplitFile*& file_slot() { return file_; }

  // The header flags that decide masking (kPackFlagEncrypt).
  uint32_t mask_flags() const { return mask_flags_; }
  void set_mask_flags(uint32_t flags) { mask_flags_ = flags; }
  // Masks / unmasks size bytes in place when the flags ask for it.
  void Mask(uint8_t* buffer, uint32_t size) const;
  void Unmask(uint8_t* buffer, uint32_t size) const;

  // Whether the block can be read: the file is open, the stored bytes lie in
  // it and, for a compressed block, the length is at most MaxInflatedLength
  // of its stored size.
  bool Readable(const PackBlock& block) const;

  // The content into buffer; *size: capacity in, content size out. False
  // (logged "<class>::ReadFile(), Buffer is too small!" for a short buffer)
  // when the block is not readable or the read or inflate fails; a block
  // that does not inflate is copied to logs\bad.dat.
  bool Read(const PackBlock& block, uint8_t* buffer, uint32_t* size);
  // The stored bytes, unmasked, not inflated; *size: capacity in, bytes the
  // file really has out (0 for a block past its end, which is not a failure).
  // False only for a short buffer (logged) or a closed file.
  bool ReadStored(const PackBlock& block, uint8_t* buffer, uint32_t* size);

  // The content in a new block (from MemAllocTemp when temporary, else
  // MemAlloc; one byte at least); null, logged "<class>::OpenSharedFile, ..."
  // with the name shown, on failure. *size gets the content size.
  uint8_t* ReadShared(const PackBlock& block, bool temporary, const char* shown, uint32_t* size);
  // Frees a block of ReadShared.
  static void FreeShared(uint8_t* data, bool temporary);

  // OpenSharedFile of a package class: the content of block in a new Handle
  // {temporary, data, size, entry}, the data and size also through data and
  // size (either may be null). Null on failure (logged).
  template <class Handle, class Entry>
  Handle* OpenShared(const PackBlock& where, Entry* entry, bool temporary, const char* shown,
                     uint8_t** data, uint32_t* size) {
    uint32_t got = 0;
    uint8_t* block = ReadShared(where, temporary, shown, &got);
    if (block == nullptr) return nullptr;
    Handle* handle = new (std::nothrow) Handle{temporary, block, got, entry};
    if (handle == nullptr) {
      FreeShared(block, temporary);
      LogNoMemory();
      return nullptr;
    }
    if (data != nullptr) *data = block;
    if (size != nullptr) *size = got;
    return handle;
  }
  // CloseSharedFile of a package class: frees the handle's block and the handle.
  template <class Handle>
  static void CloseShared(void* handle) {
    Handle* shared = static_cast<Handle*>(handle);
    if (shared == nullptr) return;
    FreeShared(shared->data, shared->temporary);
    delete shared;
  }

 private:
  // Seeks and reads count bytes at offset under the read lock and unmasks
  // them; the bytes read.
  uint32_t ReadAt(uint32_t offset, uint8_t* buffer, uint32_t count);
  void LogNoMemory() const;

  const char* class_name_;
  VSplitFile* file_;
  uint32_t mask_flags_;
  PlatCriticalSection read_lock_;
};

#endif  // TOLLGROVE_SDK_PACK_PACK_READ_CORE_H_
