// Writing a region set as a version 7 region file (UTF-16 LE with byte-order
// mark, CR LF line ends, one value group per line), and checking that a file
// reads back to the set.
//
// Every value is written so that the region loader reads it back unchanged:
// names in quotes or parentheses when they hold a separator, floats in their
// shortest form that reads back to the same 32-bit value, infinities as
// +-1e999. Values no region file can hold are refused with a message naming
// the region and the field.
#ifndef TOLLGROVE_REGION_REGION_FILE_WRITER_H_
#define TOLLGROVE_REGION_REGION_FILE_WRITER_H_

#include <string>

#include "region/region_json.h"

class Precinct;

// The bytes of the region file for `set`; false with *error (one line) when a
// value cannot be held (NaN, a name longer than a token, a name holding both
// '"' and ')' or U+0000, music text outside code page 936, a music path
// without the "music\" prefix).
bool EncodeRegionFile(const MakeSet& set, std::string* bytes, std::string* error);

// Whether `loaded` (a set read from the written file) holds exactly `set`;
// false with *error naming the first difference.
bool SameRegions(const Precinct& loaded, const MakeSet& set, std::string* error);

#endif  // TOLLGROVE_REGION_REGION_FILE_WRITER_H_
