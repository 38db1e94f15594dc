// The package file format shared by VFilePackage and VFilePackGame:
//
//   [SAFEHEADER 12][data blocks ...][entry records ...][PACKAGEHEADER 272][count 4][version 4]
//                                                       ^ E - 280            E - 8    E - 4
//
// E is the logical end: the safe header's end field when both of its tags
// match, otherwise the size of the file. Each entry record is
//   L ^ PackKey1, L ^ PackKey1 ^ PackKey2, L packed bytes
// where the packed bytes are the raw 276-byte FILEENTRY when L == 276 and a
// zlib stream inflating to it otherwise. All integers are little-endian.
//
// Also here: the module-wide keys, the data mask, the zlib wrappers, the entry
// check, and the trailer reading and writing steps both package classes share
// (they log with the calling class's name, e.g. "VFilePackGame::Open(), ...").
#ifndef TOLLGROVE_SDK_PACK_PACK_FORMAT_H_
#define TOLLGROVE_SDK_PACK_PACK_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>

class VSplitFile;

static_assert(std::endian::native == std::endian::little,
              "package records are read and written as little-endian memory images");

constexpr uint32_t kSafeHeaderTag1 = 0x4DCA23EFu;
constexpr uint32_t kSafeHeaderTag2 = 0x56A089B7u;
constexpr uint32_t kPackVersion1 = 0x00020001u;
constexpr uint32_t kPackVersion = 0x00020002u;  // the version this system writes
constexpr uint32_t kPackFlagEncrypt = 0x80000000u;
constexpr uint32_t kPackMaxStoredSize = 0x7FFFFF00u;
constexpr uint32_t kPackEntrySize = 276;    // FILEENTRY on disk
constexpr uint32_t kPackHeaderSize = 272;   // PACKAGEHEADER
constexpr uint32_t kPackTrailerSize = 280;  // header, count, version
constexpr uint32_t kPackSafeHeaderSize = 12;
constexpr uint32_t kPackNameSize = 260;
constexpr uint32_t kPackTitleSize = 252;

// The title this system writes; readers accept any title containing kPackTitleMark.
constexpr char kPackTitle[] = "Velkaris File Package, Copyright (C) 2026 Tollgrove";
constexpr char kPackTitleMark[] = "aris File Package";

#pragma pack(push, 1)
// 12 bytes at offset 0 of every package this system creates.
struct SAFEHEADER {
  uint32_t tag1;  // kSafeHeaderTag1
  uint32_t end;   // E: just past the trailing version word
  uint32_t tag2;  // kSafeHeaderTag2
};

// 272 bytes at E - 280.
struct PACKAGEHEADER {
  uint32_t guard1;        // PackGuard1
  uint32_t version;       // kPackVersion
  uint32_t entry_offset;  // on disk: entry-table offset ^ PackKey1; in memory: unmasked
  uint32_t flags;         // kPackFlagEncrypt: file data is masked
  char title[kPackTitleSize];
  uint32_t guard2;        // PackGuard2
};

// One file of the package, 276 bytes on disk.
struct FILEENTRY {
  char name[kPackNameSize];  // NUL-terminated, '\' separators, zero-padded
  uint32_t offset;           // data block position
  uint32_t length;           // content size
  uint32_t stored_size;      // data block size; < length means zlib-compressed
  uint32_t reserved;         // written 0, ignored
};
#pragma pack(pop)

static_assert(sizeof(SAFEHEADER) == kPackSafeHeaderSize, "SAFEHEADER is 12 bytes");
static_assert(sizeof(PACKAGEHEADER) == kPackHeaderSize, "PACKAGEHEADER is 272 bytes");
static_assert(sizeof(FILEENTRY) == kPackEntrySize, "FILEENTRY is 276 bytes");

// Packed form of an entry kept beside it in memory, written back unchanged.
// data (size bytes, 1..276) is owned by whoever owns the record, from MemAlloc.
struct FILEENTRYCACHE {
  uint32_t size;
  uint8_t* data;
};

// Module-wide values, one set per process, shared by both package classes.
extern uint32_t PackGuard1;
extern uint32_t PackGuard2;
extern uint32_t PackKey1;
extern uint32_t PackKey2;
extern uint32_t PackMaskBase;

// Restores the built-in guards and keys for kPackKeysDefaultSeed, otherwise
// derives all four from seed. PackMaskBase is not changed. Always true.
bool SetPackageKeys(uint32_t seed);

// Masks size bytes in place when flags has kPackFlagEncrypt (before a write).
// Only whole 4-byte groups are changed; a 1-3 byte tail stays as it is.
void MaskData(uint32_t flags, void* buffer, uint32_t size);
// Inverse of MaskData (after a read).
void UnmaskData(uint32_t flags, void* buffer, uint32_t size);

// compress2 at level 1. *dst_size: capacity in, compressed size out.
// 0 on success, -1 when it does not fit (Z_BUF_ERROR), -2 on other errors.
int CompressBlock(const void* src, uint32_t src_size, void* dst, uint32_t* dst_size);
// The one rule for storing compressed: compresses size bytes of src into dst
// (room for size bytes) and returns the compressed size when it is shorter
// than size; otherwise returns size, and src is stored as it is (dst then
// holds nothing of use). Nothing to compress (size 0) gives 0.
uint32_t CompressIfShorter(const void* src, uint32_t size, void* dst);
// Inflates one complete zlib stream with zlib's memory from MemAllocTemp.
// *dst_size: capacity in, inflated size out. 0 on success, -1 when the result
// does not fit or the stream does not end, -3 when zlib's memory cannot be
// had (not a fault of the data), -2 on other errors.
int UncompressBlock(const void* src, uint32_t src_size, void* dst, uint32_t* dst_size);

// True when the entry's stored size is at most kPackMaxStoredSize; otherwise
// logs "CheckFileEntryValid, file entry [%s]'s length is not correct!".
bool CheckFileEntryValid(const FILEENTRY* entry);

// Packs an entry the way writers do: CompressIfShorter into 276 bytes, else
// the raw 276 bytes. out must hold 276 bytes. Returns L.
uint32_t PackFileEntry(const FILEENTRY* entry, uint8_t* out);
// Unpacks L packed bytes into *entry (zeroed first; the name is always
// terminated). L == 276 is copied raw, never inflated. False when it does not
// inflate; logs "<class_name>::Open(), decode file entry fail!" then.
bool UnpackFileEntry(const uint8_t* packed, uint32_t packed_size, FILEENTRY* entry,
                     const char* class_name);

// Writes one formatted line to the file module's error log, when it exists.
void PackLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies a data block that failed to inflate to "bad.dat" in the log folder
// (skipped when that file cannot be created).
void DumpBadBlock(const void* data, uint32_t size);

// What the trailer of an open package says.
struct PackTrailer {
  bool has_safe_header;
  SAFEHEADER safe_header;
  int64_t end;             // E
  PACKAGEHEADER header;    // entry_offset unmasked
  int32_t entry_count;     // as stored (may be negative)
  uint32_t version;        // trailing version word
};

// Reads and checks the safe header and the trailer of a package opened in
// file (opening the second part when E needs it), in the order: version word,
// count, header, title, encrypt flag against `encrypt`, guard values. Logs the
// failure with class_name ("VFilePackage" / "VFilePackGame"; the encrypt-flag
// message always names VFilePackage) and `path` in the guard message.
// Beyond the format's own checks it refuses a trailer that lies outside the
// file ("Incorrect version!") and an entry-table offset past the header
// ("Check Byte Error!"). On success the file stands at the entry table.
bool ReadPackTrailer(VSplitFile* file, const char* class_name, const char* path,
                     bool encrypt, PackTrailer* out);

// Bytes from the entry table to the header: the room the records must fit in.
int64_t PackEntryTableRoom(const PackTrailer& trailer);

// Reads the two words of the next entry record and checks them; *packed_size
// gets L. room is the number of bytes left for records (decreased by 8 + L on
// success). Logs "<class>::Open(), Check Byte Error!" on a mismatch or a short
// read, "<class>::Open(), decode file entry fail!" when L does not fit in room.
bool ReadPackRecordHead(VSplitFile* file, const char* class_name, int64_t* room,
                        uint32_t* packed_size);

// Writes one entry record (masked length, check word, packed bytes) at the
// file's position. False on a short write.
bool WritePackRecord(VSplitFile* file, const uint8_t* packed, uint32_t packed_size);
// Writes the header (its in-memory entry_offset masked with PackKey1), the
// count and the version word (the header's version) at the file's position.
bool WritePackTrailer(VSplitFile* file, const PACKAGEHEADER& header, int32_t entry_count);
// Rewrites the safe header at offset 0 with the given end; leaves the file at 12.
bool WritePackSafeHeader(VSplitFile* file, uint32_t end);

// Fills a new package's header: zeros, guards, kPackVersion, entry offset 12,
// flags from encrypt, and kPackTitle.
void InitPackHeader(PACKAGEHEADER* header, bool encrypt);

// Whether [offset, offset + size) lies inside the file's real bytes.
bool PackRangeInFile(const VSplitFile* file, uint32_t offset, uint32_t size);

#endif  // TOLLGROVE_SDK_PACK_PACK_FORMAT_H_
