// The JSON document of a region set, written and read: the document
// tollgrove-dump --json prints and tollgrove-make reads
// (docs/tollgrove-dump.schema.json): {"complete", "version", "fileValue",
// "regions"},
// one region a line, its members those of the field list (region_fields.h)
// in its order.
//
// Text is UTF-8; floats are written in their shortest form that reads back
// to the same 32-bit value, infinities as the strings "Infinity" and
// "-Infinity" (the reader also takes the numbers +-1e999 of older dumps),
// NaN as null. The optional "version" is the file's version (SetInfo).
//
// The reader is typed: it knows which key holds which kind of value, so it
// never recurses into values it does not expect and deep nesting, wrong
// types, unknown, missing or repeated keys are refused at the first byte that
// does not fit, with the line, column and the key path in the message. Text
// must be UTF-8; \u escapes must form valid UTF-16.
#ifndef TOLLGROVE_REGION_JSON_FORMAT_H_
#define TOLLGROVE_REGION_JSON_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "region/output_sink.h"
#include "region/precinct.h"
#include "region/region_fields.h"

// Writes the document of `set`.
void WriteJson(const Precinct& set, const SetInfo& info, OutputSink& out);

// Reads the document in `data` (`size` bytes, an optional UTF-8 byte-order
// mark first), appending its regions to set->regions and setting
// set->fileValue and info->complete; music text that the process code page
// cannot hold goes to info->unheld. False with a one-line *error when it is
// not such a document; what was read before the fault stays.
bool ReadJson(const char* data, size_t size, Precinct* set, SetInfo* info, std::string* error);

// JSON values of the record's field types as text, for the outputs built on
// JSON (GeoJSON, the check list), appended to out.text(); long lists flush
// the sink now and then.
void AppendJsonValue(OutputSink& out, int32_t value);
void AppendJsonValue(OutputSink& out, bool value);
void AppendJsonValue(OutputSink& out, const Point3& value);
void AppendJsonValue(OutputSink& out, const VWString& value);
void AppendJsonValue(OutputSink& out, const VString& value);
void AppendJsonValue(OutputSink& out, const vsdk::vector<Point3>& value);
void AppendJsonValue(OutputSink& out, const VPtrArray<VString*>& value);

// The JSON string literal of zero-terminated UTF-16 text (null: "").
void AppendJsonUtf16(std::string& out, const char16_t* text);

#endif  // TOLLGROVE_REGION_JSON_FORMAT_H_
