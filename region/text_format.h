// The readable listing of a region set: what the file is, then each region
// with its fields one a line, labelled in one column, and its lists one
// entry a line. Control characters are shown as \xNN so that no name can
// garble a terminal.
#ifndef TOLLGROVE_REGION_TEXT_FORMAT_H_
#define TOLLGROVE_REGION_TEXT_FORMAT_H_

#include <string>

#include "region/output_sink.h"
#include "region/region_fields.h"

class Precinct;

// Writes the listing of `set`.
void WriteText(const Precinct& set, const SetInfo& info, OutputSink& out);

// UTF-8 text with its control characters shown as \xNN.
std::string Printable(const std::string& utf8);

#endif  // TOLLGROVE_REGION_TEXT_FORMAT_H_
