/*
 * Appends a readable listing of a region set to the text buffer of an OutputSink. WriteText puts
 * out the header lines and a heading for each region, then passes the region's fields in turn to
 * RegionLines, where the member's type picks the Field overload. All of them append to the one
 * string that sink.text() returned, so the order of calls is the order of the output. Names and
 * texts from the data go through Printable before they are appended.
 */
#include "region/text_format.h"

#include <cstdio>
#include <string_view>

#include "region/precinct.h"
#include "sdk/base/utf8_text.h"
#include "sdk/text/float_text.h"

namespace {

// The column where a field's value starts, after two blanks and its label.
constexpr size_t kValueColumn = 19;

std::string Utf16Printable(const char16_t* s) { return Printable(Utf16ToUtf8(s)); }

void AppendPoint(std::string& out, const Point3& p) {
  vtext::AppendFloat(out, p.x);
  out += ' ';
  vtext::AppendFloat(out, p.y);
  out += ' ';
  vtext::AppendFloat(out, p.z);
}

// The lines of one region's fields; the name is in the region's heading.
class RegionLines {
 public:
  // Keeps the reference from sink.text() for the object's whole life, so the sink must outlive it
  // and go on using the same string after a flush.
  explicit RegionLines(OutputSink& sink) : sink_(sink), out_(sink.text()) {}

  void Field(std::string_view, const VWString&) {}  // the name heads the region
  void Field(std::string_view label, int32_t value) { Line(label, std::to_string(value)); }
  // Needs its own overload: without it a bool would be promoted to int and listed as 0 or 1.
  void Field(std::string_view label, bool value) { Line(label, value ? "on" : "off"); }
  void Field(std::string_view label, const VString& value) {
    Line(label, Printable(NarrowToUtf8(value)));
  }
  void Field(std::string_view label, const Point3& value) {
    Label(label);
    AppendPoint(out_, value);
    out_ += '\n';
  }
  void Field(std::string_view label, const vsdk::vector<Point3>& points) {
    Heading(label, points.size());
    for (int j = 0; j < points.size(); ++j) {
      out_ += "    ";
      AppendPoint(out_, points[j]);
      out_ += '\n';
      // Called after a whole entry, so the sink can write out a long list in pieces.
      sink_.MaybeFlush();
    }
  }
  void Field(std::string_view label, const VPtrArray<Precinct::MARK*>& marks) {
    Heading(label, marks.GetSize());
    for (int j = 0; j < marks.GetSize(); ++j) {
      out_ += "    " + Utf16Printable(marks[j]->name) + ": ";
      AppendPoint(out_, marks[j]->pos);
      out_ += '\n';
      sink_.MaybeFlush();
    }
  }
  void Field(std::string_view label, const VPtrArray<VString*>& list) {
    Heading(label, list.GetSize());
    for (int j = 0; j < list.GetSize(); ++j) {
      out_ += "    " + Printable(NarrowToUtf8(*list[j])) + "\n";
      sink_.MaybeFlush();
    }
  }

 private:
  // "  Label:" and blanks up to the value column.
  void Label(std::string_view label) {
    // The buffer already holds earlier lines, so the label's width is measured from here.
    const size_t at = out_.size();
    out_ += "  ";
    out_ += label;
    out_ += ':';
    const size_t used = out_.size() - at;
    // An 8-letter label uses 2 + 8 + 1 = 11 characters and gets 8 blanks; one of 16 letters or
    // more reaches column 19 and still gets one blank.
    out_.append(used < kValueColumn ? kValueColumn - used : 1, ' ');
  }
  void Line(std::string_view label, const std::string& value) {
    Label(label);
    out_ += value;
    out_ += '\n';
  }
  // "  Label (count):" over a list.
  void Heading(std::string_view label, int count) {
    out_ += "  ";
    out_ += label;
    out_ += " (" + std::to_string(count) + "):\n";
  }

  OutputSink& sink_;
  std::string& out_;
};

}  // namespace

std::string Printable(const std::string& utf8) {
  std::string out;
  // The byte must be unsigned: as a signed char, bytes from 0x80 up would be negative, pass the
  // test below and break every multi-byte character into escapes.
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void WriteText(const Precinct& set, const SetInfo& info, OutputSink& sink) {
  std::string& out = sink.text();
  out += "File: " + Printable(info.shown_name) + "\n";
  if (info.version_known) out += "Version: " + std::to_string(info.version) + "\n";
  out += std::string("Complete: ") +
         (info.complete ? "yes" : "no (the file could not be read to the end)") + "\n";
  out += "File value: " + std::to_string(set.fileValue) + "\n";
  out += "Regions: " + std::to_string(set.regions.size()) + "\n";
  RegionLines lines(sink);
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    out += "\nRegion " + std::to_string(i) + ": " + Utf16Printable(r.name) + "\n";
    // The generic lambda is instantiated for each field's own type, so a member of a new type
    // needs a Field overload in RegionLines.
    ForEachField(kRegionFields, [&](const auto& field) { lines.Field(field.label, r.*field.member); });
    sink.MaybeFlush();
  }
}
