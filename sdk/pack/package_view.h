// VPackageView: a read-only view of a package through either package class,
// VFilePackage (the read-write one) or VFilePackGame (lookup by file id), so a
// reader lists, finds and reads entries without caring which one is behind.
//
// Ownership: the view owns the package object it opened; entries it hands out
// point at names the package owns and stay valid until Close. Not copyable.
//
// Threads: ReadFile and ReadCompressedFile may run on several threads at once
// (the package's read lock serialises each seek-read); Open and Close alone.
#ifndef TOLLGROVE_SDK_PACK_PACKAGE_VIEW_H_
#define TOLLGROVE_SDK_PACK_PACKAGE_VIEW_H_

#include <cstdint>

class VFilePackage;
class VFilePackGame;

// One file of an open package, whichever class read it.
struct VPackageEntry {
  int index;             // position in the package's entry list
  const char* name;      // '\' separators; owned by the package
  uint32_t offset;       // data block position
  uint32_t length;       // content size
  uint32_t stored_size;  // data block size; < length means zlib-compressed
  uint32_t reserved;     // the entry's reserved word (0 through the game class)
};

class VPackageView {
 public:
  VPackageView();
  ~VPackageView();
  VPackageView(const VPackageView&) = delete;
  VPackageView& operator=(const VPackageView&) = delete;

  // Opens an existing package at path (narrow, process code page) with names
  // used as given; game chooses VFilePackGame. encrypt: the expected mask
  // flag. False when it does not open (the class has logged why).
  bool Open(const char* path, bool encrypt, bool game);
  // Releases the package; entries handed out become invalid.
  void Close();

  // Whether the view reads through VFilePackGame.
  bool IsGame() const { return game_ != nullptr; }
  // Number of entry slots (removed slots included).
  int GetFileCount() const;
  // The entry at index; false for a removed slot or an index out of range.
  bool GetEntry(int index, VPackageEntry* entry) const;
  // The entry of a name, looked up as the package looks names up (case and
  // separators folded); false when there is none.
  bool FindEntry(const char* name, VPackageEntry* entry) const;
  // The largest content an entry's block could really give: its length, or 0
  // when the package's read path would refuse the block (it does not lie in
  // the package's file, or could not inflate to that length). A caller sizes
  // its buffer by this, never by the length alone.
  uint64_t ReadableLength(const VPackageEntry& entry) const;
  // The entry's content into buffer; *size: capacity in, content size out.
  bool ReadFile(const VPackageEntry& entry, uint8_t* buffer, uint32_t* size) const;
  // The data block as stored (unmasked, not inflated); *size as ReadFile.
  bool ReadCompressedFile(const VPackageEntry& entry, uint8_t* buffer, uint32_t* size) const;

 private:
  VFilePackage* package_;
  VFilePackGame* game_;
};

#endif  // TOLLGROVE_SDK_PACK_PACKAGE_VIEW_H_
