// Precinct: one region of a game map, and the region set read from a region
// file (precinct.clt).
//
// The set is itself a Precinct used as root: Load fills its `regions`, whose
// entries are full region records; the root's own region fields stay unused
// apart from `fileValue`. Fields are public; the main window reads them.
//
// Ownership: a root owns the records in `regions` (destroyed in list order);
// a region owns its MARK records and the strings of `musicList`. All of them
// come from new (std::nothrow). Not copyable.
#ifndef TOLLGROVE_REGION_PRECINCT_H_
#define TOLLGROVE_REGION_PRECINCT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdk/base/varray.h"
#include "sdk/base/vector.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

class VFile;
class VWScriptFile;

// Three 32-bit floats; no constructor sets them.
struct Point3 {
  float x;
  float y;
  float z;
};

class Precinct {
 public:
  // A named marker point inside a region.
  struct MARK {
    VWString name;
    Point3 pos;
  };

  // Highest file version that Load accepts.
  static const int kMaxVersion = 7;

  // Where a load stopped.
  enum class LoadStop {
    kComplete,            // the whole text was read
    kNoText,              // no text to read: the file cannot be opened or
                          // is empty, has no byte-order mark, or memory for
                          // its copy ran short
    kNoVersion,           // no "version" token
    kUnsupportedVersion,  // a version above kMaxVersion
    kRegionUnreadable,    // region failed_region's text cannot be read
    kOutOfMemory,         // memory ran short while making region failed_region
  };

  // The values of a file in the order they are read, for naming the one at
  // which a text ran out.
  enum class LoadValue {
    kNone,
    kVersion,         // the number after "version"
    kFileValue,       // the file-level number (v5 on)
    kNumber,          // a region's values, in record order
    kPointCount,
    kMarkCount,
    kPriority,
    kTargetInstance,
    kMusicCount,
    kMusicInterval,
    kLoopType,
    kInstance,
    kDomain,
    kPkProtect,
    kRespawn,
    kPoints,
    kMarks,
    kMusicPath,
    kMusicList,
    kMusicPath2,
  };

  // What one load learned, for a caller that explains its result without
  // reading the text again. Filled on every way out of a load.
  struct LoadRecord {
    LoadStop stop = LoadStop::kComplete;
    bool version_read = false;  // a "version" token was found
    int version = 0;            // the number after it, when found
    int regions_appended = 0;   // regions this load added to `regions`
    int failed_region = -1;     // kRegionUnreadable, kOutOfMemory: the region
                                // (from 0 in this load) being read, or -1
    // A load that got through (kComplete) may still have run out of text:
    // from this value on its reads found nothing and took the last token
    // again. The load keeps its result; the points and marks past the end
    // are not made. kNone when the text held every value.
    LoadValue text_ended_at = LoadValue::kNone;
    int text_ended_region = -1;  // the region (from 0 in this load) it ended
                                 // in, or -1 for the header
    // The line (from 1) of each appended region's name, in order.
    std::vector<int> region_lines;
    // A value whose text is no number (such as nan or inf), read as 0 all
    // the same: the region (from 0 in this load), the value, and for points
    // and marks which one (from 0; else -1). In reading order.
    struct NotNumber {
      int region;
      LoadValue value;
      int item;
    };
    std::vector<NotNumber> not_numbers;
  };

  // An empty record: empty name, strings and lists; numbers zero.
  Precinct();
  // Destroys the regions, marks and music names this record owns.
  ~Precinct();

  Precinct(const Precinct&) = delete;
  Precinct& operator=(const Precinct&) = delete;

  // Reads the region file at `path` (narrow, process code page) and appends
  // its regions to `regions`; regions already held stay. True when the whole
  // file was read; false when it cannot be opened, has no "version" token, has
  // a version above 7, or a region's music names cannot be read (regions read
  // before that one are kept).
  bool Load(const char* path);
  // Load, and when `record` is not null what it learned.
  bool Load(const char* path, LoadRecord* record);
  // The same over the whole content of `file`, an open file object (its
  // bytes as a region file holds them, byte-order mark first).
  bool LoadFromFile(VFile* file, LoadRecord* record = nullptr);
  // The same over `size` bytes at `data`, copied first; the caller keeps them.
  // More bytes than a file object can count (2 GiB) are no text.
  bool LoadFromMemory(const void* data, size_t size, LoadRecord* record = nullptr);
  // The same over the text of an open reader from its read position (the
  // version header first). The reader is left open, its position after what
  // was read; a reader holding no text is no text.
  bool LoadFromReader(VWScriptFile& script, LoadRecord* record = nullptr);
  // Finds the "version" token from the reader's position and reads the number
  // after it: the header step of every load. False when there is no such
  // token. With nothing after the keyword on its line the number is 0.
  static bool ReadVersion(VWScriptFile& script, int* version);
  // Reads one region record of file version `version` from the reader's
  // position into this record. False only when a music name cannot be read,
  // or when a point or mark count is far beyond what the rest of the text
  // could hold. Points and marks stop where the text ends.
  bool ReadRecord(VWScriptFile& script, int version);

  VWString name;                      // region name
  VPtrArray<MARK*> marks;             // marker points, owned
  VString musicPath;                  // "music\" + first music token
  VString musicPath2;                 // "music\" + last music token (v3 on)
  VPtrArray<VString*> musicList;      // music names, owned, in file order
  int32_t number;                     // region number (v2 on, else 0)
  int32_t musicInterval;
  int32_t loopType;
  int32_t targetInstance;
  int32_t instance;                   // v4 on, else 1
  int32_t priority;
  Point3 respawn;
  int32_t domain;                     // v6 on, else 0
  bool pkProtect;                     // v7 on, else false
  vsdk::vector<Point3> points;        // boundary points, in file order
  int32_t fileValue;                  // root only: number after the version (v5 on)
  vsdk::vector<Precinct*> regions;    // root only: the regions, owned
};

#endif  // TOLLGROVE_REGION_PRECINCT_H_
