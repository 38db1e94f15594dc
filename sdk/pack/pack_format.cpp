/*
 * Converts package records to bytes and back and checks a package as it is opened. A reader calls
 * ReadPackTrailer, which leaves the file at the entry table, then for each record calls
 * ReadPackRecordHead, reads the packed bytes and calls UnpackFileEntry. A writer leaves 12 bytes
 * free, writes the data, the records and the trailer, and writes the safe header last, because its
 * end field is known only then. Guards and keys are process-wide and read at each call, so a
 * package must be read under the values it was written with.
 */
#include "sdk/pack/pack_format.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sdk/file/file_module.h"
#include "sdk/file/split_file.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/pack_keys.h"
#include "sdk/platform/platform.h"

uint32_t PackGuard1 = kBuiltinPackGuard1;
uint32_t PackGuard2 = kBuiltinPackGuard2;
uint32_t PackKey1 = kBuiltinPackKey1;
uint32_t PackKey2 = kBuiltinPackKey2;
uint32_t PackMaskBase = kBuiltinPackMaskBase;

namespace {

inline uint32_t LoadBig(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void StoreBig(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

inline uint32_t SwapHalves(uint32_t w) { return (w << 16) | (w >> 16); }

// zlib's working memory comes from the temporary arena.
voidpf TempAlloc(voidpf, uInt items, uInt size) {
  // The product is taken in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32.
  // Z_NULL makes zlib report Z_MEM_ERROR, which UncompressBlock returns as -3.
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > 0xFFFFFFFFu) return Z_NULL;
  return MemAllocTemp(static_cast<size_t>(bytes));
}

void TempFree(voidpf, voidpf address) { MemFreeTemp(address); }

bool ReadExact(VSplitFile* file, void* buffer, uint32_t size) {
  return file->Read(buffer, 1, size) == size;
}

bool WriteExact(VSplitFile* file, const void* buffer, uint32_t size) {
  return file->Write(buffer, 1, size) == size;
}

// The title passes when its text (at most the whole field) holds the mark.
bool TitleAccepted(const char* title) {
  // The field may fill all 252 bytes without a terminator, so the length is bounded first. Testing
  // i + mark <= length avoids an unsigned subtraction that would wrap for titles shorter than the
  // 17-character mark.
  size_t length = strnlen(title, kPackTitleSize);
  size_t mark = sizeof(kPackTitleMark) - 1;
  for (size_t i = 0; i + mark <= length; ++i) {
    if (memcmp(title + i, kPackTitleMark, mark) == 0) return true;
  }
  return false;
}

}  // namespace

bool SetPackageKeys(uint32_t seed) {
  if (seed == kPackKeysDefaultSeed) {
    PackGuard1 = kBuiltinPackGuard1;
    PackGuard2 = kBuiltinPackGuard2;
    PackKey1 = kBuiltinPackKey1;
    PackKey2 = kBuiltinPackKey2;
    return true;
  }
  PackGuard1 = seed * kPackGuard1Multiplier + kPackGuard1Addend;
  PackGuard2 = seed * kPackGuard2Multiplier + kPackGuard2Addend;
  PackKey1 = seed * kPackKey1Multiplier + kPackKey1Addend;
  PackKey2 = seed * kPackKey2Multiplier + kPackKey2Addend;
  return true;
}

void MaskData(uint32_t flags, void* buffer, uint32_t size) {
  if ((flags & kPackFlagEncrypt) == 0 || buffer == nullptr) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // The size is part of the mask, so a block must be unmasked whole, with exactly the size it was
  // masked with.
  uint32_t m = size + PackMaskBase;
  // size - 4 would wrap for sizes below 4, so size >= 4 is tested first. For size 7 the limit is
  // 3: the group at 0 is masked, i = 4 ends the loop, and bytes 4 to 6 stay.
  for (uint32_t i = 0; size >= 4 && i <= size - 4; i += 4) {
    StoreBig(p + i, SwapHalves(LoadBig(p + i) ^ m));
  }
}

void UnmaskData(uint32_t flags, void* buffer, uint32_t size) {
  if ((flags & kPackFlagEncrypt) == 0 || buffer == nullptr) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t m = size + PackMaskBase;
  for (uint32_t i = 0; size >= 4 && i <= size - 4; i += 4) {
    // The steps run in reverse: masking stored swap(x ^ m), so swapping again gives x ^ m and the
    // XOR then leaves x.
    StoreBig(p + i, SwapHalves(LoadBig(p + i)) ^ m);
  }
}

int CompressBlock(const void* src, uint32_t src_size, void* dst, uint32_t* dst_size) {
  if (dst_size == nullptr) return -2;
  uLongf out = *dst_size;
  int result = compress2(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src),
                         src_size, 1);
  if (result == Z_OK) {
    *dst_size = static_cast<uint32_t>(out);
    return 0;
  }
  return result == Z_BUF_ERROR ? -1 : -2;
}

uint32_t CompressIfShorter(const void* src, uint32_t size, void* dst) {
  if (size == 0) return 0;
  // The capacity is the input size, so a longer stream fails with -1, and one of equal length
  // fails packed < size. Both cases return size, as does any other zlib error, so the caller then
  // stores src itself.
  uint32_t packed = size;
  return CompressBlock(src, size, dst, &packed) == 0 && packed < size ? packed : size;
}

int UncompressBlock(const void* src, uint32_t src_size, void* dst, uint32_t* dst_size) {
  if (dst_size == nullptr || src == nullptr || dst == nullptr) return -2;
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  stream.avail_in = src_size;
  stream.next_out = static_cast<Bytef*>(dst);
  stream.avail_out = *dst_size;
  stream.zalloc = &TempAlloc;
  stream.zfree = &TempFree;
  stream.opaque = Z_NULL;
  // zlib compares only the first character of this version string with its own, and also checks
  // the structure size. A mismatch gives Z_VERSION_ERROR, returned as -2.
  int init = inflateInit_(&stream, "1.1.4", static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) return init == Z_MEM_ERROR ? -3 : -2;
  // Z_FINISH fits because all input and all output room are supplied at once. Input bytes left
  // over after the end of the stream do not cause a failure.
  int result = inflate(&stream, Z_FINISH);
  uLong produced = stream.total_out;
  inflateEnd(&stream);
  if (result == Z_STREAM_END) {
    *dst_size = static_cast<uint32_t>(produced);
    return 0;
  }
  if (result == Z_MEM_ERROR) return -3;
  return (result == Z_BUF_ERROR || result == Z_OK) ? -1 : -2;
}

bool CheckFileEntryValid(const FILEENTRY* entry) {
  if (entry->stored_size <= kPackMaxStoredSize) return true;
  PackLog("CheckFileEntryValid, file entry [%.*s]'s length is not correct!",
          static_cast<int>(kPackNameSize), entry->name);
  return false;
}

uint32_t PackFileEntry(const FILEENTRY* entry, uint8_t* out) {
  const uint32_t size = CompressIfShorter(entry, kPackEntrySize, out);
  if (size < kPackEntrySize) return size;
  // The attempt may have left partial output in out, so the raw entry overwrites it. A compressed
  // form is at most 275 bytes, which keeps 276 free to mean raw.
  memcpy(out, entry, kPackEntrySize);
  return kPackEntrySize;
}

bool UnpackFileEntry(const uint8_t* packed, uint32_t packed_size, FILEENTRY* entry,
                     const char* class_name) {
  // Thanks to this zeroing, a stream that inflates to fewer than 276 bytes leaves the remaining
  // fields 0.
  memset(entry, 0, sizeof(*entry));
  if (packed_size == kPackEntrySize) {
    memcpy(entry, packed, kPackEntrySize);
  } else {
    uint32_t size = kPackEntrySize;
    int result = packed == nullptr ? -2 : UncompressBlock(packed, packed_size, entry, &size);
    if (result != 0) {
      memset(entry, 0, sizeof(*entry));
      // Memory running short is not a damaged entry.
      if (result == -3) PackLog("%s::Open(), Not enough memory !", class_name);
      else PackLog("%s::Open(), decode file entry fail!", class_name);
      return false;
    }
  }
  // A name without a terminator is cut at the end of its field.
  entry->name[kPackNameSize - 1] = '\0';
  return true;
}

void PackLog(const char* format, ...) {
  VLog* log = GetFileErrorLog();
  if (log == nullptr) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text goes through "%s" so that percent signs in names or paths are not taken as
  // format directives.
  LogPrintf(log, "%s", text);
}

void DumpBadBlock(const void* data, uint32_t size) {
  // Beside the other logs, wherever the log folder is (never a "logs"
  // folder that happens to sit in the current one).
  FILE* stream = OpenLogFile("bad.dat", "wb");
  if (stream == nullptr) return;
  if (data != nullptr && size > 0) fwrite(data, 1, size, stream);
  fclose(stream);
}

bool ReadPackTrailer(VSplitFile* file, const char* class_name, const char* path, bool encrypt,
                     PackTrailer* out) {
  memset(out, 0, sizeof(*out));
  if (file == nullptr || !file->is_open()) return false;
  // Never read past the real bytes: a read that runs into the end of a part
  // would retry for two minutes before giving up.
  int64_t end = file->total_size();
  if (end >= static_cast<int64_t>(kPackSafeHeaderSize)) {
    file->Seek(0, SEEK_SET);
    SAFEHEADER safe;
    if (ReadExact(file, &safe, sizeof(safe)) && safe.tag1 == kSafeHeaderTag1 &&
        safe.tag2 == kSafeHeaderTag2) {
      out->has_safe_header = true;
      out->safe_header = safe;
      end = safe.end;
      // Only an existing second part is opened: a package whose trailer lies
      // in a missing ".pkx" cannot be read, and opening it must not leave an
      // empty ".pkx" behind (a corrupt safe header would otherwise make even
      // a read-only open write a file).
      if (PlatGetFileAttributes(file->second_path()) != PLAT_ATTR_INVALID) {
        file->OpenSecondPart(safe.end);
      }
    }
    file->Seek(0, SEEK_SET);
  }
  out->end = end;
  // A trailer outside the file's bytes cannot hold a valid version word.
  bool reachable = file->has_second_part() || end <= kSplitPartLimit;
  if (end < static_cast<int64_t>(kPackTrailerSize) || end > file->total_size() || !reachable) {
    PackLog("%s::Open(), Incorrect version!", class_name);
    return false;
  }
  uint32_t version = 0;
  file->Seek(end - 4, SEEK_SET);
  if (!ReadExact(file, &version, 4) || (version != kPackVersion1 && version != kPackVersion)) {
    PackLog("%s::Open(), Incorrect version!", class_name);
    return false;
  }
  out->version = version;
  int32_t count = 0;
  file->Seek(end - 8, SEEK_SET);
  if (!ReadExact(file, &count, 4)) {
    PackLog("%s::Open(), Incorrect version!", class_name);
    return false;
  }
  out->entry_count = count;
  file->Seek(end - static_cast<int64_t>(kPackTrailerSize), SEEK_SET);
  if (!ReadExact(file, &out->header, kPackHeaderSize)) {
    PackLog("%s::Open(), Incorrect version!", class_name);
    return false;
  }
  // Unlike the other trailer checks, a refused title logs nothing.
  if (!TitleAccepted(out->header.title)) return false;
  if (((out->header.flags & kPackFlagEncrypt) != 0) != encrypt) {
    PackLog("VFilePackage::Open(), wrong encrypt flag");
    return false;
  }
  // Under the wrong keys this offset is meaningless. The guards are compared before it is used, so
  // that case is reported as a guard error.
  out->header.entry_offset ^= PackKey1;
  if (out->header.guard1 != PackGuard1 || out->header.guard2 != PackGuard2) {
    PackLog("%s::Open(), GuardBytes corrupted [%s]", class_name, path != nullptr ? path : "");
    return false;
  }
  // Widening keeps offsets above 0x7FFFFFFF from turning negative. Equality is allowed: an empty
  // package of 292 bytes has offset 12 and its header at 292 - 280 = 12.
  if (static_cast<int64_t>(out->header.entry_offset) > end - static_cast<int64_t>(kPackTrailerSize)) {
    PackLog("%s::Open(), Check Byte Error!", class_name);
    return false;
  }
  file->Seek(out->header.entry_offset, SEEK_SET);
  return true;
}

int64_t PackEntryTableRoom(const PackTrailer& trailer) {
  int64_t room = trailer.end - static_cast<int64_t>(kPackTrailerSize) -
                 static_cast<int64_t>(trailer.header.entry_offset);
  return room > 0 ? room : 0;
}

bool ReadPackRecordHead(VSplitFile* file, const char* class_name, int64_t* room,
                        uint32_t* packed_size) {
  uint32_t words[2];
  if (*room < 8 || !ReadExact(file, words, sizeof(words))) {
    PackLog("%s::Open(), Check Byte Error!", class_name);
    return false;
  }
  uint32_t length = words[0] ^ PackKey1;
  // In an intact record the two words differ by exactly PackKey2, so this catches a damaged length
  // or a wrong file position. It says nothing about the packed bytes.
  if (length != (words[1] ^ PackKey1 ^ PackKey2)) {
    PackLog("%s::Open(), Check Byte Error!", class_name);
    return false;
  }
  *room -= 8;
  if (static_cast<int64_t>(length) > *room) {
    PackLog("%s::Open(), decode file entry fail!", class_name);
    return false;
  }
  *room -= length;
  *packed_size = length;
  return true;
}

bool WritePackRecord(VSplitFile* file, const uint8_t* packed, uint32_t packed_size) {
  uint32_t words[2] = {packed_size ^ PackKey1, packed_size ^ PackKey1 ^ PackKey2};
  return WriteExact(file, words, sizeof(words)) && WriteExact(file, packed, packed_size);
}

bool WritePackTrailer(VSplitFile* file, const PACKAGEHEADER& header, int32_t entry_count) {
  // A copy is masked so that the caller's header keeps the plain offset and can be written again.
  PACKAGEHEADER disk = header;
  disk.entry_offset ^= PackKey1;
  uint32_t version = header.version;
  return WriteExact(file, &disk, sizeof(disk)) && WriteExact(file, &entry_count, 4) &&
         WriteExact(file, &version, 4);
}

bool WritePackSafeHeader(VSplitFile* file, uint32_t end) {
  SAFEHEADER safe{kSafeHeaderTag1, end, kSafeHeaderTag2};
  // This seek moves the file position, so a caller that takes end from GetPos must do so before
  // the call.
  file->Seek(0, SEEK_SET);
  return WriteExact(file, &safe, sizeof(safe));
}

void InitPackHeader(PACKAGEHEADER* header, bool encrypt) {
  memset(header, 0, sizeof(*header));
  // The guards are copied now, so SetPackageKeys has to run before this call.
  header->guard1 = PackGuard1;
  header->version = kPackVersion;
  header->entry_offset = kPackSafeHeaderSize;
  header->flags = encrypt ? kPackFlagEncrypt : 0;
  strncpy(header->title, kPackTitle, kPackTitleSize - 1);
  header->guard2 = PackGuard2;
}

bool PackRangeInFile(const VSplitFile* file, uint32_t offset, uint32_t size) {
  // Both values are widened before adding, because 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and
  // pass.
  return file != nullptr &&
         static_cast<int64_t>(offset) + static_cast<int64_t>(size) <= file->total_size();
}
