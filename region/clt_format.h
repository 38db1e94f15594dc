// The region file of a region set: writing it in any version 1-7 (UTF-16 LE
// with byte-order mark, CR LF line ends, one value group per line), and
// checking that a file reads back to the set.
//
// Every value is written so that the region loader reads it back unchanged:
// a name the tokenizer would split or skip goes in quotes or parentheses,
// floats in their shortest form that reads back to the same 32-bit value,
// infinities as +-1e999. Values no region file can hold, or the version
// cannot, are refused with a message naming the region and the field.
#ifndef TOLLGROVE_REGION_CLT_FORMAT_H_
#define TOLLGROVE_REGION_CLT_FORMAT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "region/region_fields.h"

class Precinct;

// The version a set is written in: info.version when the source told it,
// else the highest.
int WrittenVersion(const SetInfo& info);

// What `set` holds that a file of `version` cannot: one line per value,
// "regions[3].domain: 5 cannot be held by a version 5 file (...)", in file
// order; a version above the highest gives one line. Empty when it can hold
// all of it. Versions below 1 read as version 1.
std::vector<std::string> VersionConflicts(const Precinct& set, int version);

// The bytes of the region file for `set` in WrittenVersion(info); false
// with *error (one line) when a value cannot be held (the first of
// VersionConflicts, NaN, a name longer than a token, a name holding both '"'
// and ')' or U+0000, music text outside code page 936 as info.unheld tells,
// a music path without the "music\" prefix).
bool EncodeRegionFile(const Precinct& set, const SetInfo& info, std::string* bytes,
                      std::string* error);

// The byte-order mark and header lines of a file of `version`: the version
// line and, from version 5, the file-level number.
void AppendRegionFileHeader(int version, int32_t file_value, std::string* bytes);

// Appends the record of set.regions[index] in the layout of `version`, one
// value group per CR LF line, as EncodeRegionFile writes it; false with
// *error as EncodeRegionFile refuses (VersionConflicts not included).
bool EncodeRegion(const Precinct& set, const SetInfo& info, int index, int version,
                  std::string* bytes, std::string* error);

// Whether two regions hold the same values, as SameRegions compares them.
bool SameRegion(const Precinct& a, const Precinct& b);

// Whether `loaded` (a set read from the written file) holds exactly the
// values of `set`; false with *error naming the first difference.
bool SameRegions(const Precinct& loaded, const Precinct& set, std::string* error);

#endif  // TOLLGROVE_REGION_CLT_FORMAT_H_
