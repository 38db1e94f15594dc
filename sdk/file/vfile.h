// VFile: the SDK's file object. It is both the polymorphic interface through
// which every reader and writer takes or gives bytes (VFileImage overrides all
// fifteen virtual operations, in the same slot order) and the disk file itself,
// one runtime-library stream per object.
//
// A file written with VFO_WRITE and without VFO_NOTAG begins with a four-byte
// kind tag, "MOXT" (text) or "MOXB" (binary); positions and lengths always
// count from the first byte of the file, tag included. The disk file writes no
// messages: every failure shows only in the results.
//
// Ownership: the object owns its stream; buffers passed in belong to the caller.
// Not copyable. One thread at a time.
#ifndef TOLLGROVE_SDK_FILE_VFILE_H_
#define TOLLGROVE_SDK_FILE_VFILE_H_

#include <cstdint>
#include <cstdio>

#include "sdk/file/file_module.h"

class VString;

// Open flags (one bit set).
enum : uint32_t {
  VFO_READ = 0x01,        // mode letter "r"
  VFO_WRITE = 0x02,       // mode letter "w"; selects the writing branch of the tag rule
  VFO_APPEND = 0x04,      // mode letter "a"
  VFO_TEXT = 0x08,        // mode letter "t" (else "b")
  VFO_BINARY = 0x10,      // set by Open after reading the tag "MOXB"
  VFO_NOTAG = 0x20,       // with VFO_WRITE: write no kind tag
  VFO_TEMPMEMORY = 0x40,  // VFileImage only: the bytes come from MemAllocTemp
};

// The kind tags as little-endian 32-bit values.
constexpr uint32_t VFILE_TAG_TEXT = 0x54584F4Du;    // "MOXT"
constexpr uint32_t VFILE_TAG_BINARY = 0x42584F4Du;  // "MOXB"

class VFile {
 public:
  VFile();
  // Slot 0: closes the stream.
  virtual ~VFile();

  VFile(const VFile&) = delete;
  VFile& operator=(const VFile&) = delete;

  // Slot 1: opens base directory + '\' + folder + name (folder form of MakeFullPath)
  // through slot 2.
  virtual bool Open(const char* folder, const char* file_name, uint32_t flags);
  // Slot 2: opens the stream and applies the kind tag rule. A path of 260
  // characters or more is refused (never opened under a shortened name).
  virtual bool Open(const char* path, uint32_t flags);
  // Slot 3: closes the stream if one is open; always true.
  virtual bool Close();
  // Slot 4: reads up to count bytes; *read_count is what arrived; always true.
  virtual bool Read(void* buffer, int32_t count, int32_t* read_count);
  // Slot 5: writes count bytes; *written_count is what was accepted; always true.
  virtual bool Write(const void* buffer, int32_t count, int32_t* written_count);
  // Slot 6: reads one line (at most buffer_size - 1 bytes) without its line end;
  // *length is the text length plus one. False at the end of the file.
  virtual bool ReadLine(char* buffer, int32_t buffer_size, int32_t* length);
  // Slot 7: reads a 32-bit little-endian length and that many bytes.
  virtual bool ReadString(VString& str);
  // Slot 8: reads bytes up to and including a zero byte; *length counts the
  // terminator. False when the buffer fills or the file ends first.
  virtual bool ReadCString(char* buffer, int32_t buffer_size, int32_t* length);
  // Slot 9: writes the text and a line feed; true unless the stream reports an error.
  virtual bool WriteLine(const char* text);
  // Slot 10: writes the 32-bit length and the characters (no terminator); always true.
  virtual bool WriteString(const VString& str);
  // Slot 11: the current position.
  virtual int32_t GetPos();
  // Slot 12: origin 0 start, 1 current, 2 end; other origins give false without moving.
  virtual bool Seek(int32_t offset, int32_t origin);
  // Slot 13: moves to offset 0 (onto the tag, if any); always true.
  virtual bool Rewind();
  // Slot 14: the file length, tag included; the position is left where it was.
  virtual int32_t GetFileLength();

  // Flushes the stream's buffer; true.
  bool Flush();

  // The path as passed to Open.
  const char* file_name() const { return file_name_; }
  // The path with the base directory removed.
  const char* relative_name() const { return relative_name_; }
  // The flags as Open stored them (VFO_TEXT or VFO_BINARY from the tag when reading).
  uint32_t GetFlags() const { return flags_; }
  // Low 32 bits of the last-modification time (seconds since 1970 UTC).
  uint32_t GetTimeStamp() const { return time_stamp_; }
  bool is_opened() const { return opened_; }
  // True when the file was opened in binary mode or carried the "MOXB" tag.
  bool IsBinary() const { return (flags_ & VFO_BINARY) != 0; }
  bool IsText() const { return (flags_ & VFO_TEXT) != 0; }

 protected:
  FILE* stream_;                          // none when closed; VFileImage leaves it empty
  char file_name_[VFILE_MAX_PATH];        // the path as passed to Open
  char relative_name_[VFILE_MAX_PATH];    // file_name_ without the base directory
  uint32_t flags_;
  uint32_t time_stamp_;
  bool opened_;
};

#endif  // TOLLGROVE_SDK_FILE_VFILE_H_
