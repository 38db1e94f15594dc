// The region file of a region set: writing it as version 7 (UTF-16 LE with
// byte-order mark, CR LF line ends, one value group per line), and checking
// that a file reads back to the set.
//
// Every value is written so that the region loader reads it back unchanged:
// a name the tokenizer would split or skip goes in quotes or parentheses,
// floats in their shortest form that reads back to the same 32-bit value,
// infinities as +-1e999. Values no region file can hold are refused with a
// message naming the region and the field.
#ifndef TOLLGROVE_REGION_CLT_FORMAT_H_
#define TOLLGROVE_REGION_CLT_FORMAT_H_

#include <string>

#include "region/region_fields.h"

class Precinct;

// The bytes of the region file for `set`; false with *error (one line) when a
// value cannot be held (NaN, a name longer than a token, a name holding both
// '"' and ')' or U+0000, music text outside code page 936 as info.unheld
// tells, a music path without the "music\" prefix).
bool EncodeRegionFile(const Precinct& set, const SetInfo& info, std::string* bytes,
                      std::string* error);

// Whether `loaded` (a set read from the written file) holds exactly the
// values of `set`; false with *error naming the first difference.
bool SameRegions(const Precinct& loaded, const Precinct& set, std::string* error);

#endif  // TOLLGROVE_REGION_CLT_FORMAT_H_
