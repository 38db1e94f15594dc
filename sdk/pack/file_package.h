// VFilePackage: the read-write package. It opens an existing package file
// (mode 0) or creates a new one (mode 1), finds files through a directory
// tree of their names, reads them (raw, masked, zlib-compressed), takes new,
// replaced and removed files, and saves by writing a new entry table and
// trailer behind the data when it is closed.
//
// Beside the tree a name index holds every file path of the tree, kept in
// step by every insertion into and removal from the tree and by each
// rebuild, so GetFileEntry is one hash probe; the tree stays the record of
// what is in the package and answers when the index ran short of memory.
//
// Data blocks are only ever appended; replaced and removed blocks are dead
// space. In a package with a safe header the new data, table and trailer all
// go behind the old logical end, and the 12-byte safe header is rewritten last,
// so an interrupted save leaves the previous state readable.
//
// Ownership: the package owns its split file, its entries and their packed
// caches, the directory tree and the cache file name records. A SHAREDFILE
// handle owns its block until CloseSharedFile. Not copyable.
//
// Threads: ReadFile, ReadCompressedFile and OpenSharedFile may run on several
// threads at once (the read lock serialises each seek-read-unmask); lookups
// take no lock. Open, Close and every edit must run alone.
#ifndef TOLLGROVE_SDK_PACK_FILE_PACKAGE_H_
#define TOLLGROVE_SDK_PACK_FILE_PACKAGE_H_

#include <cstdint>

#include "sdk/base/varray.h"
#include "sdk/base/vector.h"
#include "sdk/base/vstring.h"
#include "sdk/file/split_file.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/pack/id_table.h"
#include "sdk/pack/pack_format.h"
#include "sdk/pack/pack_name_index.h"
#include "sdk/pack/pack_read_core.h"
#include "sdk/platform/platform.h"

class VFilePackage : public VFilePackBase {
 public:
  // Abstract node of the directory tree. Owns its name (a copy; null for the root).
  class entry {
   public:
    explicit entry(const char* name);
    virtual ~entry();
    entry(const entry&) = delete;
    entry& operator=(const entry&) = delete;

    // Whether the node is a directory.
    virtual bool IsContainer() = 0;
    // Entry index of a file node; -1 for a directory.
    virtual int GetIndex() = 0;
    // The child of that name (case folded), or null.
    virtual entry* FindChild(const char* name) = 0;

    // The node's name; null only for the root (and when the copy failed).
    const char* name() const { return name_; }

   protected:
    char* name_;
  };

  // A file node: the name and the position of its entry.
  class file : public entry {
   public:
    file(const char* name, int index);
    bool IsContainer() override { return false; }
    int GetIndex() override { return index_; }
    entry* FindChild(const char*) override { return nullptr; }
    // Points the node at another entry (a later entry of the same name wins).
    void SetIndex(int index) { index_ = index; }

   private:
    int32_t index_;
  };

  // A directory node. Children are kept sorted by name (ASCII case folded)
  // with no two of equal name; the directory owns and destroys them.
  class directory : public entry {
   public:
    explicit directory(const char* name);
    ~directory() override;
    bool IsContainer() override { return true; }
    int GetIndex() override { return -1; }
    entry* FindChild(const char* name) override;

    // Binary search; the position of the child or -1. *nearest receives the
    // last position probed (0 for an empty directory).
    int SearchChild(const char* name, int* nearest = nullptr);
    // 0 when inserted; -1 when a child of equal name exists or the list cannot
    // grow (node not taken).
    int Insert(entry* node);
    // Destroys and erases the child of that name: 0, or -1 when there is none.
    int Remove(const char* name);
    // Destroys all children.
    void Clear();
    // The child at pos, or null when pos is out of range.
    entry* GetChild(int pos);
    // Number of children.
    int GetChildCount() { return children_.size(); }

   private:
    vsdk::vector<entry*> children_;
  };

  // Handle of OpenSharedFile; owns its block.
  struct SHAREDFILE {
    bool temporary;    // block from MemAllocTemp, else MemAlloc
    uint8_t* data;
    uint32_t size;
    FILEENTRY* entry;  // the package entry that was read
  };

  // Record of the cache file name set.
  struct CACHEFILENAME {
    VString name;
    uint32_t id;
  };

  VFilePackage();
  // Closes the package when it is still open, then frees the tree and tables.
  ~VFilePackage() override;

  VFilePackage(const VFilePackage&) = delete;
  VFilePackage& operator=(const VFilePackage&) = delete;

  // Opens (mode 0) or creates (mode 1) the package at path; names are stripped
  // of folder before lookup. encrypt: expected (mode 0) or chosen (mode 1) mask flag.
  bool Open(const char* path, const char* folder, int mode, bool encrypt);
  // The same with the folder taken from the path (models.dat gives models\),
  // and names used as given.
  bool Open(const char* path, int mode, bool encrypt);
  // Saves when needed and releases everything. False only when the entry
  // table cannot be written; the package then stays open.
  bool Close() override;

  // The folder prefix: lower case, normalised, ending with '\' (or empty).
  const char* GetFolder() override { return folder_; }
  // Whether GetFileEntry finds the name.
  bool ContainsFile(const char* name) override;
  // Reads the whole file into a new block (temporary allocation when
  // temp_memory); null on failure.
  void* OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                       bool temp_memory) override;
  // Frees the handle's block and the handle.
  void CloseSharedFile(void* handle) override;

  // The file's content into buffer; *size: capacity in, content size out.
  bool ReadFile(const char* name, uint8_t* buffer, uint32_t* size);
  bool ReadFile(const FILEENTRY& file_entry, uint8_t* buffer, uint32_t* size);
  // The data block as stored (unmasked, not inflated).
  bool ReadCompressedFile(const char* name, uint8_t* buffer, uint32_t* size);
  bool ReadCompressedFile(const FILEENTRY& file_entry, uint8_t* buffer, uint32_t* size);

  // Adds a new file; compress asks for zlib. buffer is masked in place for
  // the write and restored before the call returns.
  bool AppendFile(const char* name, uint8_t* buffer, uint32_t size, bool compress);
  // Adds a block already in stored form (raw when stored_size == size).
  bool AppendFileCompressed(const char* name, uint8_t* block, uint32_t size,
                            uint32_t stored_size);
  // Gives an existing file new content; the old block becomes dead space.
  bool ReplaceFile(const char* name, uint8_t* buffer, uint32_t size, bool compress);
  bool ReplaceFileCompressed(const char* name, uint8_t* block, uint32_t size,
                             uint32_t stored_size);
  // Removes a file; its block becomes dead space.
  bool RemoveFile(const char* name);
  // Sets the reserved word of a file's entry (saved with the table; readers
  // ignore it). False when the file is not there or memory runs out.
  bool SetFileReserved(const char* name, uint32_t reserved);
  // Releases everything without saving: the edits since the last save are
  // dropped, and a package with a safe header still reads as it was saved
  // (blocks written since are dead bytes behind its end). For a caller whose
  // edit failed half way, where Close (or the destructor) would save it.
  void Discard();

  // Writes the entry table at the data end; *total_size gets its byte count.
  bool SaveEntries(uint32_t* total_size);

  // Reads names from a text file into the cache file name set.
  bool ReadCacheFileNameList(const char* path);
  // Adds one name; false when its id is already present.
  bool AddCacheFileName(const char* name);
  // Look-ups in the cache file name set; null when absent.
  CACHEFILENAME* FindCacheFileName(const char* name);
  CACHEFILENAME* FindCacheFileName(uint32_t id);

  // Directory tree and names.
  bool InsertFileToDir(const char* name, int index);
  int FindFileIndex(const char* name);
  bool GetFileEntry(const char* name, FILEENTRY* file_entry, int* index = nullptr);
  bool RemoveFileFromDir(const char* name);
  directory* FindDirectory(const char* name);
  // Builds the tree from the entries; false when memory ran short on the way.
  bool RebuildDirectory();
  // Normalises name in place; with strip_folder, removes the folder prefix.
  bool PrepareFileName(char* name, bool strip_folder);

  // Masks / unmasks a block in place when the package is encrypted.
  void MaskData(uint8_t* buffer, uint32_t size);
  void UnmaskData(uint8_t* buffer, uint32_t size);

  // Accessors.
  int GetFileCount() { return entries_.GetSize(); }
  // The entry at index, or null (removed, or out of range).
  FILEENTRY* GetFileEntryByIndex(int index);
  const PACKAGEHEADER& header() const { return header_; }
  bool is_read_only() const { return read_only_; }
  bool has_changed() const { return changed_; }
  bool has_safe_header() const { return has_safe_header_; }
  const SAFEHEADER& safe_header() const { return safe_header_; }
  int open_mode() const { return open_mode_; }
  const char* path() const { return path_; }
  // The tree, to be read: nodes changed through it (or through FindDirectory)
  // bypass the name index, which only the operations above keep in step.
  directory* GetRoot() { return &root_; }
  // The read path, which holds the rule for which blocks can be read.
  const PackReadCore& read_core() const { return core_; }

 private:
  bool OpenImpl(const char* path, const char* folder, int mode, bool encrypt,
                bool strip_folder);
  bool OpenExisting(const char* full_path, const char* path, bool encrypt);
  bool CreateNew(const char* full_path, const char* path, bool encrypt);
  bool ReadEntries(int32_t count, int64_t room);
  // The stored entry of a name (prepared, then found through the name index)
  // and its index, or null. The entry is not checked.
  const FILEENTRY* FindEntry(const char* name, int* index);
  // Empties the tree and the name index.
  void ClearDirectory();
  bool WriteSafeHeader();
  // After a save that could not be written, cuts the file back to the end its
  // safe header still records (the refused bytes would keep the disk full).
  void DropUnsavedTail();
  void ReleaseAll();
  void ClearCacheFileNames();

  bool changed_;
  bool read_only_;
  bool strip_folder_;
  PACKAGEHEADER header_;
  int32_t open_mode_;
  VPtrArray<FILEENTRY*> entries_;
  VPtrArray<FILEENTRYCACHE*> caches_;
  VIdTable<CACHEFILENAME*> cache_file_names_;
  // The records of the set in insertion order, so they can be destroyed
  // (the id table is not walked).
  VPtrArray<CACHEFILENAME*> cache_file_records_;
  // The split file, read lock and mask flags; split_file_ names the core's
  // file for the write paths.
  PackReadCore core_;
  VSplitFile*& split_file_;
  char path_[260];
  char folder_[260];
  directory root_;
  bool has_safe_header_;
  SAFEHEADER safe_header_;
  // Set when InsertFileToDir ran short of memory (RebuildDirectory reports it).
  bool dir_out_of_memory_ = false;
  // Every file path of the tree and its index (see the class comment).
  PackNameIndex names_;
  // False from when the index could not take a path until the tree is next
  // emptied or rebuilt; look-ups walk the tree meanwhile.
  bool names_ok_ = true;
};

#endif  // TOLLGROVE_SDK_PACK_FILE_PACKAGE_H_
