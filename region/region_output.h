// Writers of a loaded region set for tollgrove-dump: the readable text, the
// JSON document (see docs/tollgrove-dump.schema.json), GeoJSON and SVG.
//
// Output goes through an OutputSink that writes in large pieces as it goes,
// so no output format is ever held whole in memory. All text is UTF-8; floats
// are written in their shortest form that reads back to the same 32-bit value.
#ifndef TOLLGROVE_REGION_REGION_OUTPUT_H_
#define TOLLGROVE_REGION_REGION_OUTPUT_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "sdk/base/vstring.h"

class Precinct;

// Buffered writing to a stream that remembers the first failure. Writers
// either append to text() and call MaybeFlush now and then, or write bytes
// straight into Room() (the fast form: no string growth per piece). Either
// way the bytes reach the stream in the order given. Not copyable.
class OutputSink {
 public:
  explicit OutputSink(FILE* stream) : stream_(stream) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // The pending text; writers append to it and call Flush now and then.
  std::string& text() { return text_; }
  // Writes the pending text once it is large.
  void MaybeFlush() {
    if (text_.size() >= kChunk) Flush();
  }
  // Where to write at most `n` more bytes; Advance(end) then keeps those up
  // to `end`. Pending text() goes out first. Full pieces are written as they
  // fill, so the buffer stays about kChunk bytes.
  char* Room(size_t n) {
    if (text_.empty() && capacity_ - used_ >= n) return buffer_.get() + used_;
    return RoomSlow(n);
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // Writes the pending text; false (and error() set) when the stream refused.
  bool Flush();
  // Flushes the stream too; false when any write failed.
  bool Finish();
  // errno of the first failed write, or 0.
  int error() const { return error_; }
  bool failed() const { return failed_; }

 private:
  static const size_t kChunk = 1 << 20;
  char* RoomSlow(size_t n);
  void Write(const char* bytes, size_t n);

  FILE* stream_;
  std::string text_;
  std::unique_ptr<char[]> buffer_;  // the bytes given through Room()
  size_t used_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// What the writers print about the file besides its regions.
struct SetInfo {
  std::string shown_name;  // the source as the user named it (UTF-8)
  bool complete = false;
  bool version_known = false;
  int version = 0;
};

// Shortest text that reads back to the same float; infinities as +-1e999
// (still JSON numbers), NaN as null.
void AppendFloat(std::string& out, float f);
// A JSON string literal of UTF-8 text / of zero-terminated UTF-16 text / of
// narrow text in the process code page.
void AppendJsonString(std::string& out, const std::string& utf8);
void AppendJsonUtf16(std::string& out, const char16_t* text);
void AppendJsonNarrow(std::string& out, const VString& text);
// Narrow text in the process code page as UTF-8.
std::string NarrowToUtf8(const VString& text);
// Control characters shown as \xNN so they cannot garble a terminal.
std::string Printable(const std::string& utf8);

// The readable listing.
void WriteText(const Precinct& set, const SetInfo& info, OutputSink& out);
// One JSON document: {"complete", "fileValue", "regions": [...]}.
void WriteJson(const Precinct& set, const SetInfo& info, OutputSink& out);
// One GeoJSON FeatureCollection: a Feature per region (Polygon of the points'
// x and z, exterior counter-clockwise; Point or LineString below 3 points;
// null geometry without points), and Point features for marks and respawns.
void WriteGeoJson(const Precinct& set, const SetInfo& info, OutputSink& out);
// One SVG picture of the whole set, fitted, north (growing z) up; each region
// a path titled with its name.
void WriteSvg(const Precinct& set, const SetInfo& info, OutputSink& out);

#endif  // TOLLGROVE_REGION_REGION_OUTPUT_H_
