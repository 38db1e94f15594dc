// VFileImage: a read-only file object that holds the whole contents of one file
// in memory and serves every read from there. The bytes come from a package
// when one serves the path (FindPackage), else from disk in one read. All
// fifteen virtual operations of VFile are overridden; the writing ones always
// fail. Every message goes to the file module's error log, only when it exists.
//
// Typical use: construct on the stack, Open(folder "", name, 0x51), GetFileLength,
// Read that many bytes, Close.
//
// Ownership: a disk load's block belongs to the image (MemFreeTemp or MemFree on
// Close) unless TakeFileBuffer hands it over; a package load's block belongs to the package's shared-file handle,
// given back with CloseSharedFile. The package is not owned. Not copyable.
#ifndef TOLLGROVE_SDK_FILE_FILE_IMAGE_H_
#define TOLLGROVE_SDK_FILE_FILE_IMAGE_H_

#include <cstdint>

#include "sdk/file/vfile.h"

class VFilePackBase;

class VFileImage : public VFile {
 public:
  VFileImage();
  // Slot 0: Close.
  ~VFileImage() override;

  // Slot 1: base directory + '\' + folder + name, then slot 2.
  bool Open(const char* folder, const char* file_name, uint32_t flags) override;
  // Slot 2: loads the file (Init) and reads its kind tag. VFO_READ is required;
  // VFO_TEMPMEMORY takes the bytes from the temporary allocation.
  bool Open(const char* path, uint32_t flags) override;
  // Slot 3: releases the contents; true.
  bool Close() override;
  // Slot 4: copies up to count bytes; false (count 0) only when nothing is left
  // and count was not 0.
  bool Read(void* buffer, int32_t count, int32_t* read_count) override;
  // Slots 5, 9, 10: always false; nothing changes.
  bool Write(const void* buffer, int32_t count, int32_t* written_count) override;
  // Slot 6: one line ended by CR, LF or CR LF, without its line end.
  bool ReadLine(char* buffer, int32_t buffer_size, int32_t* length) override;
  // Slot 7: a 32-bit little-endian length and that many bytes.
  bool ReadString(VString& str) override;
  // Slot 8: bytes up to and including a zero byte.
  bool ReadCString(char* buffer, int32_t buffer_size, int32_t* length) override;
  bool WriteLine(const char* text) override;
  bool WriteString(const VString& str) override;
  // Slot 11: the read position.
  int32_t GetPos() override;
  // Slot 12: moves the position, clamped to [0, size]; false only for an origin
  // other than 0, 1, 2.
  bool Seek(int32_t offset, int32_t origin) override;
  // Slot 13: position 0; true.
  bool Rewind() override;
  // Slot 14: the size of the contents, tag included.
  int32_t GetFileLength() override;

  // Loads the bytes of path without looking at a kind tag: from a package that
  // serves it, else from disk. Messages go to the error log.
  bool Init(const char* path, bool temp_memory);

  // The loaded contents (null when nothing is loaded).
  const unsigned char* file_buffer() const { return data_; }
  // The package that supplied the bytes, or null for a disk load.
  VFilePackBase* package() const { return package_; }
  // Hands the loaded contents to the caller, so a reader that keeps the whole
  // file need not copy it: for a disk load into MemAlloc memory (no
  // VFO_TEMPMEMORY) the block (free with MemFree) and its size in *size; the
  // image then holds nothing (size 0, reads fail) until the next load. Null,
  // and nothing changes, for a package load, a temporary-memory load or when
  // nothing is loaded.
  unsigned char* TakeFileBuffer(int32_t* size);

 private:
  // The copy behind Read, used directly by Open for the tag.
  bool ReadData(void* buffer, int32_t count, int32_t* read_count);
  // Gives back the contents (package handle or own block); position and size 0.
  void ReleaseData();
  // Loads the file from disk; the disk stream is closed on every way out.
  bool LoadFromDisk(const char* path);

  VFilePackBase* package_;  // not owned
  unsigned char* data_;     // owned for a disk load
  int32_t position_;        // 0 <= position_ <= size_
  int32_t size_;
  void* shared_handle_;     // from the package's OpenSharedFile
  bool temp_memory_;        // disk load: data_ came from MemAllocTemp
};

#endif  // TOLLGROVE_SDK_FILE_FILE_IMAGE_H_
