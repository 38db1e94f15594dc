// The textconv form of a region set, for version control: a stable text
// whose line diff shows what changed region by region. A header (version,
// file value), then one block per region, blank-line separated: a heading
// "region NUMBER "NAME"" at the start of its line (so a line diff names the
// region above a change: in its context, or as git's hunk heading, which
// git takes from the last line before the hunk that starts with a letter)
// and one indented line per field, keyed by its JSON key,
// lists one entry a line. Nothing in it depends on a region's place in the
// file or on the file's name, so an insertion shows as one new block.
#ifndef TOLLGROVE_REGION_TEXTCONV_FORMAT_H_
#define TOLLGROVE_REGION_TEXTCONV_FORMAT_H_

#include "region/output_sink.h"
#include "region/region_fields.h"

class Precinct;

// Writes the textconv form of `set`; "complete no" in the header when
// info.complete is false.
void WriteTextconv(const Precinct& set, const SetInfo& info, OutputSink& out);

#endif  // TOLLGROVE_REGION_TEXTCONV_FORMAT_H_
