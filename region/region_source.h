// Where a region set comes from, and why a load stopped short.
//
// Shared by the viewer and tollgrove-dump so both name a source the same way
// (a region file on disk, or an entry inside a package) and explain a failed
// load with the same words. Loading itself is always Precinct's: the
// diagnosis is made from what that load recorded, so the text is read once
// and the diagnosis never changes what the load does or returns. Only a load
// that found no text at all is explained by a look at where the text came
// from (the file system, the file's first two bytes).
//
// Paths and entry names are narrow text in the process code page, as
// Precinct::Load takes them.
#ifndef TOLLGROVE_REGION_REGION_SOURCE_H_
#define TOLLGROVE_REGION_REGION_SOURCE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "region/precinct.h"

// What stopped a load, most precise first found.
enum class LoadProblem {
  kNone,                // the whole file was read
  kCannotOpen,          // the system refused it; system_error holds errno
  kIsFolder,            // the path names a folder
  kEmpty,               // zero bytes
  kNoByteOrderMark,     // not UTF-16 with a byte-order mark
  kNoVersion,           // no "version" token
  kUnsupportedVersion,  // version above 7; version holds it
  kRegionUnreadable,    // region failed_region (from 0) could not be read;
                        // regions_read were read before it
  kPackageUnreadable,   // the package itself could not be opened
  kEntryNotFound,       // the package holds no entry of that name
  kOutOfMemory,         // memory ran out while reading
  kTextEndsEarly,       // the text ended before the values of region
                        // failed_region (-1: of the header) were all there:
                        // from ended_at on they repeat its last token. The
                        // load itself succeeds; regions_read were read
};

struct LoadDiagnosis {
  LoadProblem problem = LoadProblem::kNone;
  int system_error = 0;   // errno for kCannotOpen
  int version = 0;        // the file's version, when one was read
  int failed_region = -1; // kRegionUnreadable, kTextEndsEarly: index of the region
  int regions_read = 0;   // regions this load appended to the set
  Precinct::LoadValue ended_at = Precinct::LoadValue::kNone;  // kTextEndsEarly
  // From the load's record: where each region read begins, and the values
  // whose text was no number (see Precinct::LoadRecord).
  std::vector<int> region_lines;
  std::vector<Precinct::LoadRecord::NotNumber> not_numbers;
};

// A region file on disk (package empty), or entry `entry` of package
// `package` (path then unused). Entry names are matched as the package
// matches names: case and '/' vs '\' folded.
struct RegionSource {
  std::string path;
  std::string package;
  std::string entry;

  bool InPackage() const { return !package.empty(); }
};

// Loads `source` into `set` with Precinct::Load (for a package entry, from the
// entry's bytes as the package delivers them, nothing extracted). Returns the
// load's result; when it is false and `why` is not null, fills `why` with
// what stopped it. On success `why` (if given) is set to kNone with version
// and regions_read, or to kTextEndsEarly when the text ran out on the way:
// the file is whole only when the result is true and the problem kNone.
// A package entry is served by the package registered with the process's
// package manager for the time of the call (the package is opened read-only,
// with either mask flag); the disk never stands in for a missing entry.
bool LoadRegionSource(Precinct& set, const RegionSource& source, LoadDiagnosis* why);

// The same for a region file held in memory: `size` bytes at `data` (null
// only when size is 0), as the file would hold them. Diagnosed as a disk
// file would be, save for the file system's own refusals.
bool LoadRegionBytes(Precinct& set, const void* data, size_t size, LoadDiagnosis* why);

// Names of the entries of `package` whose name ends in ".clt" (any case), in
// package order, as the package stores them. False (and `why` filled) when
// the package cannot be opened.
bool ListRegionEntries(const char* package, std::vector<std::string>* names,
                       LoadDiagnosis* why);

// One line naming the problem, in English, for the command-line tools
// ("no UTF-16 byte-order mark", "region 3 could not be read, 3 regions read",
// "the text ends inside region 3 (at its points)").
std::string DescribeLoadProblem(const LoadDiagnosis& why);

// The same in Chinese, UTF-8, for the viewer's status line.
std::string DescribeLoadProblemChinese(const LoadDiagnosis& why);

#endif  // TOLLGROVE_REGION_REGION_SOURCE_H_
