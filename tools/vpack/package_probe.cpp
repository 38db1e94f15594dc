/*
 * Reads a package's raw bytes to explain a failed open and to count its table records. Both probes
 * open the file afresh and work from its end: one finds where the package should stop and checks
 * the version word there, the other walks the table record by record after reading the trailer.
 */
#include "tools/vpack/package_probe.h"

#include <cstdio>

#include "sdk/file/split_file.h"
#include "sdk/pack/pack_format.h"
#include "sdk/platform/platform.h"
#include "tools/vpack/vpack_support.h"

namespace vpack {

namespace {

// Refuses a range that runs outside the file: 4 bytes at offset 98 of a 100-byte file fail before
// any seek.
bool ReadAt(VSplitFile* file, int64_t offset, void* buffer, uint32_t size) {
  if (offset < 0 || offset + size > file->total_size()) return false;
  file->Seek(offset, SEEK_SET);
  return file->Read(buffer, 1, size) == size;
}

}  // namespace

std::string OpenFailureReason(const char* path) {
  VSplitFile file;
  if (!file.Open(path, "rb")) return "";
  const int64_t main_size = file.main_size();
  // Without a safe header the package is taken to end where the main file does; with one, the
  // header's own end counts.
  int64_t end = main_size;
  SAFEHEADER safe{};
  const bool has_safe_header = ReadAt(&file, 0, &safe, sizeof(safe)) &&
                               safe.tag1 == kSafeHeaderTag1 && safe.tag2 == kSafeHeaderTag2;
  if (has_safe_header) {
    end = safe.end;
    if (end < static_cast<int64_t>(kPackTrailerSize)) return "not a package";
    // Only a full main part can have a second one. A shorter file whose end lies past its size,
    // say 1000 against 600, is cut short instead.
    if (end > kSplitPartLimit && main_size >= kSplitPartLimit) {
      if (PlatGetFileAttributes(file.second_path()) == PLAT_ATTR_INVALID) {
        return "its second part (.pkx) is missing";
      }
      if (!file.OpenSecondPart(safe.end)) return "its second part (.pkx) cannot be opened";
      if (end > file.total_size()) return "its second part (.pkx) is cut short";
    } else if (end > main_size) {
      return "cut short: the entry table lies past the end";
    }
  }
  uint32_t version = 0;
  // The version is the last word before end: for an end of 1000, bytes 996 to 999.
  if (end < static_cast<int64_t>(kPackTrailerSize) || !ReadAt(&file, end - 4, &version, 4) ||
      (version != kPackVersion1 && version != kPackVersion)) {
    return "not a package";
  }
  return "";
}

bool CountTableRecords(const char* path, bool encrypt, int32_t* count, int64_t* records) {
  VSplitFile file;
  if (!file.Open(path, "rb")) return false;
  PackTrailer trailer;
  const bool read = ReadPackTrailer(&file, "VFilePackage", path, encrypt, &trailer);
  if (read) {
    *count = trailer.entry_count;
    *records = 0;
    int64_t room = PackEntryTableRoom(trailer);
    uint32_t packed_size = 0;
    // Stops at the first head that cannot be read, so only the unbroken run of records from the
    // front is counted. Each packed block is skipped, not read.
    while (room >= 8 && ReadPackRecordHead(&file, "VFilePackage", &room, &packed_size)) {
      file.Seek(packed_size, SEEK_CUR);
      ++*records;
    }
  }
  ClearSdkMessages();
  return read;
}

}  // namespace vpack
