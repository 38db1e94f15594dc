/*
 * Gives one read path over two package classes: Open creates one of them, and later calls go to
 * whichever pointer is set, copying that class's entry into a VPackageEntry. The read calls use
 * the entry's index to find the class's own entry again, so an entry is only good for the view
 * that filled it. Open also records the size on disk, against which ReadableLength checks an entry
 * before a caller allocates. With nothing open, the count is 0 and lookups and reads return false.
 */
#include "sdk/pack/package_view.h"

#include <new>

#include "sdk/file/file_module.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/platform/platform.h"

namespace {

constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;

// Size of one file on disk; 0 when it cannot be opened.
uint64_t DiskFileSize(const char* path) {
  FILE* file = PlatOpenFile(path, "rb");
  if (file == nullptr) return 0;
  int64_t size = 0;
  // A failed seek leaves the size at 0, and the last test turns a negative position into 0 too, so
  // an error cannot become a huge unsigned size.
  if (PlatSeekFile(file, 0, SEEK_END)) size = PlatTellFile(file);
  std::fclose(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

uint64_t MaxInflatedLength(uint32_t stored_size) {
  // Widened before the product, which can exceed 32 bits. A stored size of 10 gives 10 * 1032 +
  // 1024 = 11344.
  return static_cast<uint64_t>(stored_size) * kMaxInflateRatio + kInflateSlack;
}

VPackageView::VPackageView() : package_(nullptr), game_(nullptr), file_size_(0) {}

VPackageView::~VPackageView() { Close(); }

bool VPackageView::Open(const char* path, bool encrypt, bool game) {
  // Drops an earlier package first, so a view can be reopened and at most one of the two pointers
  // is set.
  Close();
  if (game) {
    game_ = new (std::nothrow) VFilePackGame;
    if (game_ == nullptr || !game_->Open(path, "", 0, encrypt)) {
      Close();
      return false;
    }
  } else {
    package_ = new (std::nothrow) VFilePackage;
    if (package_ == nullptr || !package_->Open(path, "", 0, encrypt)) {
      Close();
      return false;
    }
  }
  // The parts as the package classes name them: completed by the base
  // directory, the second with the extension ".pkx".
  char full[VFILE_MAX_PATH];
  // Without a full path the size stays 0 and Open still succeeds, but ReadableLength then refuses
  // any block that holds bytes.
  if (MakeFullPath(path, full)) {
    file_size_ = DiskFileSize(full);
    // The extension is replaced in the same buffer, so the first part has to be measured before
    // this. A missing second part adds 0.
    if (ReplaceExtension(full, VFILE_MAX_PATH, ".pkx")) file_size_ += DiskFileSize(full);
  }
  return true;
}

void VPackageView::Close() {
  if (game_ != nullptr) {
    game_->Close();
    delete game_;
    game_ = nullptr;
  }
  if (package_ != nullptr) {
    // Opened for reading only: nothing changed, so closing writes nothing.
    package_->Close();
    delete package_;
    package_ = nullptr;
  }
  file_size_ = 0;
}

int VPackageView::GetFileCount() const {
  if (game_ != nullptr) return game_->GetFileCount();
  return package_ != nullptr ? package_->GetFileCount() : 0;
}

bool VPackageView::GetEntry(int index, VPackageEntry* entry) const {
  if (game_ != nullptr) {
    const VFilePackGame::FILEENTRY* e = game_->GetFileEntryByIndex(index);
    if (e == nullptr) return false;
    *entry = VPackageEntry{index, e->name, e->offset, e->length, e->stored_size, 0};
    return true;
  }
  if (package_ == nullptr) return false;
  const FILEENTRY* e = package_->GetFileEntryByIndex(index);
  if (e == nullptr) return false;
  *entry = VPackageEntry{index, e->name, e->offset, e->length, e->stored_size, e->reserved};
  return true;
}

bool VPackageView::FindEntry(const char* name, VPackageEntry* entry) const {
  if (name == nullptr) return false;
  if (game_ != nullptr) {
    const VFilePackGame::FILEENTRY* e = game_->GetFileEntry(name);
    if (e == nullptr) return false;
    // The game class keeps entries in one array: the index is the position.
    const int index = static_cast<int>(e - game_->GetFileEntryByIndex(0));
    *entry = VPackageEntry{index, e->name, e->offset, e->length, e->stored_size, 0};
    return true;
  }
  if (package_ == nullptr) return false;
  FILEENTRY scratch;
  int index = -1;
  // The lookup serves only to get the index. GetEntry then fills the result, so both ways to an
  // entry give the same fields.
  if (!package_->GetFileEntry(name, &scratch, &index) || index < 0) return false;
  return GetEntry(index, entry);
}

uint64_t VPackageView::ReadableLength(const VPackageEntry& entry) const {
  const bool compressed = entry.stored_size < entry.length;
  const uint64_t block = compressed ? entry.stored_size : entry.length;
  // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 and a block of 0x20 would wrap to 0x10
  // and pass.
  if (static_cast<uint64_t>(entry.offset) + block > file_size_) return 0;
  if (compressed && entry.length > MaxInflatedLength(entry.stored_size)) return 0;
  return entry.length;
}

bool VPackageView::ReadFile(const VPackageEntry& entry, uint8_t* buffer, uint32_t* size) const {
  if (game_ != nullptr) {
    const VFilePackGame::FILEENTRY* e = game_->GetFileEntryByIndex(entry.index);
    return e != nullptr && game_->ReadFile(e, buffer, size);
  }
  if (package_ == nullptr) return false;
  const FILEENTRY* e = package_->GetFileEntryByIndex(entry.index);
  return e != nullptr && package_->ReadFile(*e, buffer, size);
}

bool VPackageView::ReadCompressedFile(const VPackageEntry& entry, uint8_t* buffer,
                                      uint32_t* size) const {
  if (game_ != nullptr) {
    const VFilePackGame::FILEENTRY* e = game_->GetFileEntryByIndex(entry.index);
    return e != nullptr && game_->ReadCompressedFile(e, buffer, size);
  }
  if (package_ == nullptr) return false;
  const FILEENTRY* e = package_->GetFileEntryByIndex(entry.index);
  return e != nullptr && package_->ReadCompressedFile(*e, buffer, size);
}
