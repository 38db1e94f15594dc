// VFilePackGame: the read-only package of a running game. It opens existing
// packages (the format of pack_format.h), keeps per entry only a pooled name,
// the block offset and the two sizes, and finds files by their file id (the
// CRC-32 of the folded name) through an id table: one hash probe and one name
// comparison per lookup. Names that share an id with an earlier entry of a
// different name go to a collision list that is searched after the table.
//
// Nothing is ever written to the package file.
//
// Ownership: the package owns its split file, the entries array and the name
// blocks. A SHAREDFILE handle owns its block until CloseSharedFile. Not
// copyable. The destructor closes the package.
//
// Threads: after Open, lookups need no lock; ReadFile, ReadCompressedFile and
// OpenSharedFile may run on several threads (the read lock serialises each
// seek-read-unmask). Open and Close must run alone.
#ifndef TOLLGROVE_SDK_PACK_FILE_PACK_GAME_H_
#define TOLLGROVE_SDK_PACK_FILE_PACK_GAME_H_

#include <cstdint>

#include "sdk/base/varray.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/pack/id_table.h"
#include "sdk/pack/pack_format.h"
#include "sdk/pack/pack_read_core.h"
#include "sdk/platform/platform.h"

class VSplitFile;

class VFilePackGame : public VFilePackBase {
 public:
  // In-memory entry; the name points into the name pool.
  struct FILEENTRY {
    char* name;
    uint32_t offset;
    uint32_t length;
    uint32_t stored_size;
  };

  // One block of the name pool, from the general allocation.
  struct NAMEBUFFER {
    uint8_t* buffer;
    uint32_t size;
    uint32_t used;
  };

  // Handle of OpenSharedFile; owns its block.
  struct SHAREDFILE {
    bool temporary;  // block from MemAllocTemp, else MemAlloc
    uint8_t* data;
    uint32_t size;
    FILEENTRY* entry;
  };

  VFilePackGame();
  ~VFilePackGame() override;

  // Opens an existing package; names are stripped of folder before lookup.
  // Only mode 0 exists. encrypt: the expected mask flag.
  bool Open(const char* path, const char* folder, int mode, bool encrypt);
  // The same with the folder taken from the path (models.dat gives models\)
  // and names used as given.
  bool Open(const char* path, int mode, bool encrypt);
  // Releases the split file, entries, id table, collision list and names. True.
  bool Close() override;

  // The folder prefix: lower case, normalised, ending with '\' (or empty).
  const char* GetFolder() override { return folder_; }
  // Whether GetFileEntry finds the name.
  bool ContainsFile(const char* name) override;
  // Reads the whole file into a new block (temporary allocation when
  // temp_memory); null on failure.
  void* OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                       bool temp_memory) override;
  // Frees the handle's block with the allocation it came from, then the handle.
  void CloseSharedFile(void* handle) override;

  // The entry of a name (prepared, then looked up by id), or null.
  FILEENTRY* GetFileEntry(const char* name);
  // The file's content into buffer; *size: capacity in, content size out.
  bool ReadFile(const char* name, uint8_t* buffer, uint32_t* size);
  bool ReadFile(const FILEENTRY* file_entry, uint8_t* buffer, uint32_t* size);
  // The data block as stored (unmasked, not inflated).
  bool ReadCompressedFile(const FILEENTRY* file_entry, uint8_t* buffer, uint32_t* size);

  // Normalises name (a 260-byte buffer) in place; with strip_folder, removes
  // the folder prefix. True.
  bool PrepareFileName(char* name, bool strip_folder);

  // Accessors.
  int GetFileCount() const { return entry_count_; }
  // The entry at index, or null when out of range.
  const FILEENTRY* GetFileEntryByIndex(int index) const;
  const PACKAGEHEADER& header() const { return header_; }
  bool is_read_only() const { return read_only_; }
  bool has_safe_header() const { return has_safe_header_; }
  const SAFEHEADER& safe_header() const { return safe_header_; }
  int open_mode() const { return open_mode_; }
  const char* path() const { return path_; }
  // The read path, which holds the rule for which blocks can be read.
  const PackReadCore& read_core() const { return core_; }
  uint32_t GetIdTableBucketCount() const { return id_table_.bucket_count(); }
  int GetCollisionCount() const { return collisions_.GetSize(); }
  int GetNameBlockCount() const { return name_pool_.GetSize(); }

 private:
  bool OpenWith(const char* path, const char* folder, int mode, bool encrypt,
                bool strip_folder);
  bool ReadEntries(const PackTrailer& trailer);
  // Copies name into the pool; index and count size a new block for the
  // entries still to come. Null when no block can be had.
  char* AllocName(const char* name, int index, int count);
  // Indexes every entry by id; equal ids of different names go to collisions.
  bool BuildIdTable();
  void FreeNames();

  bool read_only_;
  bool strip_folder_;
  PACKAGEHEADER header_;
  int32_t open_mode_;
  FILEENTRY* entries_;
  int32_t entry_count_;
  VIdTable<FILEENTRY*> id_table_;
  VPtrArray<FILEENTRY*> collisions_;
  VArray<NAMEBUFFER, NAMEBUFFER&> name_pool_;
  PackReadCore core_;  // the split file, read lock and mask flags
  char path_[260];
  char folder_[260];
  bool has_safe_header_;
  SAFEHEADER safe_header_;
};

#endif  // TOLLGROVE_SDK_PACK_FILE_PACK_GAME_H_
