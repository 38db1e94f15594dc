/*
 * Appends a region set to the sink's buffer as text made for line diffs. WriteTextconv puts out a
 * short header and a heading for each region, then hands the fields to BlockLines, whose Field
 * overloads are chosen by the member's type. Key and value are parted by one blank instead of
 * being padded to a column, so the length of one key never shifts another line.
 */
#include "region/textconv_format.h"

#include <string>
#include <string_view>

#include "region/precinct.h"
#include "region/text_format.h"
#include "sdk/base/utf8_text.h"
#include "sdk/text/float_text.h"

namespace {

void AppendPoint(std::string& out, const Point3& p) {
  vtext::AppendFloat(out, p.x);
  out += ' ';
  vtext::AppendFloat(out, p.y);
  out += ' ';
  vtext::AppendFloat(out, p.z);
}

// A name in double quotes, its control characters shown as \xNN.
void AppendQuoted(std::string& out, const VWString& name) {
  // Quotes inside the name are not escaped: North "Gate" comes out as "North "Gate"".
  out += '"';
  out += Printable(Utf16ToUtf8(name));
  out += '"';
}

// The indented lines of one region's fields; the name is in its heading.
class BlockLines {
 public:
  explicit BlockLines(OutputSink& sink) : sink_(sink), out_(sink.text()) {}

  void Field(std::string_view, const VWString&) {}
  void Field(std::string_view key, int32_t value) { Line(key, std::to_string(value)); }
  void Field(std::string_view key, bool value) { Line(key, value ? "on" : "off"); }
  void Field(std::string_view key, const VString& value) { Line(key, Printable(NarrowToUtf8(value))); }
  void Field(std::string_view key, const Point3& value) {
    Key(key);
    AppendPoint(out_, value);
    out_ += '\n';
  }
  void Field(std::string_view key, const vsdk::vector<Point3>& points) {
    // The count stands as the key's value, so adding a point changes this line as well as adding
    // one below.
    Line(key, std::to_string(points.size()));
    for (int j = 0; j < points.size(); ++j) {
      out_ += "    ";
      AppendPoint(out_, points[j]);
      out_ += '\n';
      sink_.MaybeFlush();
    }
  }
  void Field(std::string_view key, const VPtrArray<Precinct::MARK*>& marks) {
    Line(key, std::to_string(marks.GetSize()));
    for (int j = 0; j < marks.GetSize(); ++j) {
      out_ += "    ";
      // The quotes keep a name with blanks apart from the coordinates, as in "Old Well" 50 10 60.
      AppendQuoted(out_, marks[j]->name);
      out_ += ' ';
      AppendPoint(out_, marks[j]->pos);
      out_ += '\n';
      sink_.MaybeFlush();
    }
  }
  void Field(std::string_view key, const VPtrArray<VString*>& list) {
    Line(key, std::to_string(list.GetSize()));
    for (int j = 0; j < list.GetSize(); ++j) {
      out_ += "    " + Printable(NarrowToUtf8(*list[j])) + "\n";
      sink_.MaybeFlush();
    }
  }

 private:
  void Key(std::string_view key) {
    out_ += "  ";
    out_ += key;
    out_ += ' ';
  }
  void Line(std::string_view key, const std::string& value) {
    Key(key);
    out_ += value;
    out_ += '\n';
  }

  OutputSink& sink_;
  std::string& out_;
};

}  // namespace

void WriteTextconv(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  std::string& out = sink.text();
  if (info.version_known) out += "version " + std::to_string(info.version) + "\n";
  out += "fileValue " + std::to_string(set.fileValue) + "\n";
  // Written only for an incomplete set, so a complete one has no such line.
  if (!info.complete) out += "complete no\n";
  BlockLines lines(sink);
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    // Uses the region's own number, not i: an index would change every later heading when a region
    // is inserted. The leading line end makes the blank line between blocks.
    out += "\nregion " + std::to_string(r.number) + ' ';
    AppendQuoted(out, r.name);
    out += '\n';
    ForEachField(kRegionFields, [&](const auto& field) { lines.Field(field.key, r.*field.member); });
    sink.MaybeFlush();
  }
}
