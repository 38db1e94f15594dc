/*
 * Forwards each call to whichever package object is open, game_ or package_. Open closes the old
 * package and then fills one of the two pointers, so at most one is non-null at any time, and both
 * are null while nothing is open. Lookups test game_ first, then package_, and report 0 or false
 * when neither is set. Reads find the package's own entry again through the index in the caller's
 * copy, so an entry must be used with the package it came from.
 */
#include "sdk/pack/package_view.h"

#include <new>

#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_read_core.h"

VPackageView::VPackageView() : package_(nullptr), game_(nullptr) {}

VPackageView::~VPackageView() { Close(); }

bool VPackageView::Open(const char* path, bool encrypt, bool game) {
  Close();
  if (game) {
    game_ = new (std::nothrow) VFilePackGame;
    // A null from the nothrow new counts as a failed open; Close then also deletes an object whose
    // own Open failed.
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
  return true;
}

void VPackageView::Close() {
  if (game_ != nullptr) {
    game_->Close();
    delete game_;
    // Reset to null so that a later Close, from Open or the destructor, does not delete it twice.
    game_ = nullptr;
  }
  if (package_ != nullptr) {
    // Opened for reading only: nothing changed, so closing writes nothing.
    package_->Close();
    delete package_;
    package_ = nullptr;
  }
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
  // Serves only to obtain the index; GetEntry then fills the result from the package's list entry,
  // not from this local.
  FILEENTRY scratch;
  int index = -1;
  if (!package_->GetFileEntry(name, &scratch, &index) || index < 0) return false;
  return GetEntry(index, entry);
}

uint64_t VPackageView::ReadableLength(const VPackageEntry& entry) const {
  // Judged by the offset and sizes in the caller's copy, whereas the reads below use only its
  // index.
  const PackBlock block{entry.offset, entry.length, entry.stored_size};
  const PackReadCore* core = game_ != nullptr      ? &game_->read_core()
                             : package_ != nullptr ? &package_->read_core()
                                                   : nullptr;
  return core != nullptr && core->Readable(block) ? entry.length : 0;
}

bool VPackageView::ReadFile(const VPackageEntry& entry, uint8_t* buffer, uint32_t* size) const {
  if (game_ != nullptr) {
    // Looked up again by index, so a slot that no longer gives an entry makes the read fail.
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
