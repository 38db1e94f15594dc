/*
 * Renders a finished SetDiff in five forms, each appended to the text buffer of an OutputSink. A
 * RegionChange holds only indices, flags and areas, so the values come from the two sets in
 * DiffSides, which must still be the sets that were compared, unaltered. The text and JSON forms
 * walk kRegionFields in table order, and a field's position there is its bit in
 * RegionChange::fields. The SVG and GeoJSON forms share a walk over old and new outlines instead.
 * Long output is offered to MaybeFlush between complete pieces; finishing the sink is left to the
 * caller.
 */
#include "region/diff_format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "region/geojson_format.h"
#include "region/geometry.h"
#include "region/json_format.h"
#include "region/precinct.h"
#include "region/text_format.h"
#include "region/xml_text.h"
#include "sdk/base/utf8_text.h"
#include "sdk/text/float_text.h"

namespace {

using MarkList = VPtrArray<Precinct::MARK*>;
using MusicList = VPtrArray<VString*>;
using PointList = vsdk::vector<Point3>;

// The column where a value starts after the sign, as in the dump's listing.
constexpr size_t kValueColumn = 19;
// The SVG picture's width in pixels, and its margin.
constexpr double kPictureWidth = 1000;
constexpr double kMargin = 10;

// Valid only for a change that has an old side: an added region carries a negative old_index, so
// callers test the index or the kind first. The reference points into the set, and nothing is
// copied.
const Precinct& OldRegion(const DiffSides& sides, const RegionChange& c) {
  return *sides.old_set->regions[c.old_index];
}
// The counterpart for the new side, with the same condition: new_index must not be negative, which
// rules out removed regions.
const Precinct& NewRegion(const DiffSides& sides, const RegionChange& c) {
  return *sides.new_set->regions[c.new_index];
}
// The region that names a change: the new one, or the old one when removed.
const Precinct& ShownRegion(const DiffSides& sides, const RegionChange& c) {
  return c.kind == RegionChange::Kind::kRemoved ? OldRegion(sides, c) : NewRegion(sides, c);
}

// The shift binds tighter than the mask, so this reads bit number index. With fields equal to 5
// (binary 101), indices 0 and 2 answer true and index 1 false.
bool HasField(const RegionChange& c, int index) { return (c.fields >> index & 1u) != 0; }

// JSON has no spelling for infinity or NaN, so both become null. Finite values get the shortest
// text that reads back as the same double, in a form that does not depend on the locale.
void AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest form of a double takes at most 24 characters, so 32 are enough and the error code
  // needs no check. The result is not zero-terminated, hence the append up to r.ptr.
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

// ---------------------------------------------------------------------------
// Text

std::string PointText(const Point3& p) {
  std::string out;
  vtext::AppendFloat(out, p.x);
  out += ' ';
  vtext::AppendFloat(out, p.y);
  out += ' ';
  vtext::AppendFloat(out, p.z);
  return out;
}

// These overloads must cover each scalar field type that DiffLines::Field passes on. The bool one
// keeps flags from being promoted to int and shown as 0 or 1. Both string kinds are turned into
// UTF-8 and then go through Printable, so that a line break inside a name cannot begin a new line
// of the diff.
std::string ValueText(int32_t v) { return std::to_string(v); }
std::string ValueText(bool v) { return v ? "on" : "off"; }
std::string ValueText(const VWString& v) { return Printable(Utf16ToUtf8(v)); }
std::string ValueText(const VString& v) { return Printable(NarrowToUtf8(v)); }
std::string ValueText(const Point3& v) { return PointText(v); }

// The table entry with an empty label is shown as "Name". Only the single-value form of Field asks
// for this; the list forms use their label as it stands.
std::string_view Label(std::string_view label) { return label.empty() ? "Name" : label; }

// The lines of one side of a comparison, each opened by its sign.
class DiffLines {
 public:
  // Holds the sink's own buffer by reference, so the lines written here and the "@@" headers that
  // WriteDiffText appends directly land in one string in call order. The sink must outlive this
  // object.
  explicit DiffLines(OutputSink& sink) : sink_(sink), out_(sink.text()) {}

  // "S  Label:      value".
  void Line(char sign, std::string_view label, const std::string& value) {
    // The start is remembered because the buffer already holds earlier lines; the width of this
    // line is measured from here.
    const size_t at = out_.size();
    out_ += sign;
    out_ += "  ";
    out_ += label;
    out_ += ':';
    // The sign is left out of the count, so the value column is the same under '-', '+' and a
    // blank. "Priority" uses 2 + 8 + 1 = 11 columns and gets 8 spaces; a label of 16 characters or
    // more fills the column and still gets one space.
    const size_t used = out_.size() - at - 1;
    out_.append(used < kValueColumn ? kValueColumn - used : 1, ' ');
    out_ += value;
    out_ += '\n';
  }
  // "S  Label (count):" and whatever follows on the line.
  void Heading(char sign, std::string_view label, const std::string& count,
               const std::string& rest = "") {
    out_ += sign;
    out_ += "  ";
    out_ += label;
    out_ += " (" + count + "):" + rest + "\n";
  }
  // "S    text".
  void Item(char sign, const std::string& text) {
    out_ += sign;
    out_ += "    ";
    out_ += text;
    out_ += '\n';
    // Flushing is offered only after a complete item, so a long list need not gather in memory
    // until its region ends. Line and Heading make no such offer.
    sink_.MaybeFlush();
  }

  // A field whole, as the listing shows it, every line signed.
  template <class T>
  void Field(char sign, std::string_view label, const T& value) {
    // Taken for single values. The list overloads below are not templates, so they win overload
    // resolution for their exact types and never reach ValueText.
    Line(sign, Label(label), ValueText(value));
  }
  void Field(char sign, std::string_view label, const PointList& points) {
    Heading(sign, label, std::to_string(points.size()));
    for (int j = 0; j < points.size(); ++j) Item(sign, PointText(points[j]));
  }
  void Field(char sign, std::string_view label, const MarkList& marks) {
    Heading(sign, label, std::to_string(marks.GetSize()));
    for (int j = 0; j < marks.GetSize(); ++j) Item(sign, MarkText(*marks[j]));
  }
  void Field(char sign, std::string_view label, const MusicList& list) {
    Heading(sign, label, std::to_string(list.GetSize()));
    for (int j = 0; j < list.GetSize(); ++j) Item(sign, ValueText(*list[j]));
  }

  // Static so that WriteMarkEdits can show a mark in the same form as a whole listing does, for
  // example "Old Well: 50 10 60".
  static std::string MarkText(const Precinct::MARK& mark) {
    return ValueText(mark.name) + ": " + PointText(mark.pos);
  }

 private:
  OutputSink& sink_;
  std::string& out_;
};

// "region "NAME" (number N)".
std::string RegionTitle(const Precinct& r) {
  return "region \"" + ValueText(r.name) + "\" (number " + std::to_string(r.number) + ")";
}

// ", 2 moved, 1 inserted" of the counts that are not 0.
std::string Counts(const std::vector<std::pair<int, const char*>>& counts) {
  // The first count opens with a space and later ones with a comma, so the result can follow the
  // heading's colon directly. Counts 1, 0, 2 give " 1 moved, 2 removed"; all zeros give an empty
  // string and the heading ends at its colon.
  std::string out;
  for (const auto& [n, what] : counts) {
    if (n == 0) continue;
    out += out.empty() ? " " : ", ";
    out += std::to_string(n) + " " + what;
  }
  return out;
}

// Writes an unsigned summary line and then the edits in the order the diff lists them. Only edited
// points appear, each with its index in its own list, since the same point may sit at different
// indices on the two sides.
void WritePointEdits(DiffLines& lines, const RegionChange& c, const Precinct& a, const Precinct& b) {
  int moved = 0, inserted = 0, removed = 0;
  for (const PointEdit& e : c.points) {
    moved += e.kind == PointEdit::Kind::kMoved;
    inserted += e.kind == PointEdit::Kind::kInserted;
    removed += e.kind == PointEdit::Kind::kRemoved;
  }
  lines.Heading(' ', "Points", std::to_string(a.points.size()) + " -> " + std::to_string(b.points.size()),
                Counts({{moved, "moved"}, {inserted, "inserted"}, {removed, "removed"}}));
  for (const PointEdit& e : c.points) {
    // A negative index means that the edit has no point on that side. A moved point has both and
    // gives a '-' line followed by a '+' line; an inserted or removed one gives a single line.
    if (e.old_index >= 0) {
      lines.Item('-', std::to_string(e.old_index) + ": " + PointText(a.points[e.old_index]));
    }
    if (e.new_index >= 0) {
      lines.Item('+', std::to_string(e.new_index) + ": " + PointText(b.points[e.new_index]));
    }
  }
  // The area is derived from the points and is no field of its own, so it is reported here, and
  // only when it differs. Moving a point along a line parallel to the opposite edge, for instance,
  // changes a triangle's points but not its area.
  if (c.old_area != c.new_area) {
    std::string old_area, new_area;
    AppendDouble(old_area, c.old_area);
    AppendDouble(new_area, c.new_area);
    lines.Line('-', "Area", old_area);
    lines.Line('+', "Area", new_area);
  }
}

// Joins the names in list order, giving the single line per side that shows a changed order.
std::string MarkNames(const MarkList& marks) {
  std::string out;
  for (int j = 0; j < marks.GetSize(); ++j) {
    if (j > 0) out += ", ";
    out += ValueText(marks[j]->name);
  }
  return out;
}

// Works like the point edits but without indices, as marks are told apart by name. A renamed mark
// therefore comes out as one added and one removed, not as a move.
void WriteMarkEdits(DiffLines& lines, const RegionChange& c, const Precinct& a, const Precinct& b) {
  int moved = 0, added = 0, removed = 0;
  for (const MarkEdit& e : c.marks) {
    moved += e.kind == MarkEdit::Kind::kMoved;
    added += e.kind == MarkEdit::Kind::kAdded;
    removed += e.kind == MarkEdit::Kind::kRemoved;
  }
  std::string rest = Counts({{moved, "moved"}, {added, "added"}, {removed, "removed"}});
  // The separator depends on whether any count was written: " 1 moved, order changed" with one, "
  // order changed" alone without.
  if (c.marks_reordered) rest += rest.empty() ? " order changed" : ", order changed";
  lines.Heading(' ', "Marks",
                std::to_string(a.marks.GetSize()) + " -> " + std::to_string(b.marks.GetSize()), rest);
  for (const MarkEdit& e : c.marks) {
    if (e.old_index >= 0) lines.Item('-', DiffLines::MarkText(*a.marks[e.old_index]));
    if (e.new_index >= 0) lines.Item('+', DiffLines::MarkText(*b.marks[e.new_index]));
  }
  // A pure change of order has no edits to list, so the complete name sequences of both sides are
  // shown to make it visible.
  if (c.marks_reordered) {
    lines.Item('-', MarkNames(a.marks));
    lines.Item('+', MarkNames(b.marks));
  }
}

void WriteChangedFields(DiffLines& lines, const RegionChange& c, const Precinct& a,
                        const Precinct& b) {
  int index = 0;
  ForEachField(kRegionFields, [&](const auto& field) {
    // The index must advance for skipped fields too, which is why the increment sits inside the
    // test. Counting only the changed fields would shift the later bits onto the wrong fields.
    if (!HasField(c, index++)) return;
    using T = std::decay_t<decltype(a.*field.member)>;
    // Each field has its own member type, so the branch is chosen at compile time. Points and
    // marks have edit lists in the change; the rest, including the music list, are written whole,
    // old before new.
    if constexpr (std::is_same_v<T, PointList>) {
      WritePointEdits(lines, c, a, b);
    } else if constexpr (std::is_same_v<T, MarkList>) {
      WriteMarkEdits(lines, c, a, b);
    } else {
      lines.Field('-', field.label, a.*field.member);
      lines.Field('+', field.label, b.*field.member);
    }
  });
}

// An added or removed region has nothing to be compared with, so all its fields are listed under
// one sign, without consulting the field bits.
void WholeRegion(DiffLines& lines, char sign, const Precinct& r) {
  ForEachField(kRegionFields, [&](const auto& field) { lines.Field(sign, field.label, r.*field.member); });
}

// ---------------------------------------------------------------------------
// JSON

void AppendJsonMarks(OutputSink& sink, const MarkList& marks) {
  // This is the same string that AppendJsonValue appends to through the sink, so pieces written
  // either way stay in order.
  std::string& out = sink.text();
  out += '[';
  for (int j = 0; j < marks.GetSize(); ++j) {
    if (j > 0) out += ',';
    out += "{\"name\":";
    AppendJsonValue(sink, marks[j]->name);
    out += ",\"pos\":";
    AppendJsonValue(sink, marks[j]->pos);
    out += '}';
  }
  out += ']';
}

// Sends mark lists to the writer above, since they are written as objects with a name and a
// position, and leaves the other field types to AppendJsonValue.
template <class T>
void AppendFieldValue(OutputSink& sink, const T& value) {
  if constexpr (std::is_same_v<T, MarkList>) {
    AppendJsonMarks(sink, value);
  } else {
    AppendJsonValue(sink, value);
  }
}

// A region as the dump's JSON writes it.
void AppendJsonRegion(OutputSink& sink, const Precinct& r) {
  std::string& out = sink.text();
  bool first = true;
  out += '{';
  ForEachField(kRegionFields, [&](const auto& field) {
    out += first ? "\"" : ",\"";
    first = false;
    out += field.key;
    out += "\":";
    AppendFieldValue(sink, r.*field.member);
  });
  out += '}';
}

// Begins with a comma, so it can only follow a member already written in the same object. The key
// is written even when there is no index, with null as its value, so readers find it on each edit.
void AppendOptionalIndex(std::string& out, const char* key, int index) {
  out += ",\"";
  out += key;
  out += "\":";
  out += index >= 0 ? std::to_string(index) : "null";
}

// Unlike the text form, this gives both areas even when they are equal. The object also carries
// both point counts, so a reader can follow the edits without having the full lists.
void AppendJsonPointEdits(OutputSink& sink, const RegionChange& c, const Precinct& a,
                          const Precinct& b) {
  std::string& out = sink.text();
  out += "{\"oldCount\":" + std::to_string(a.points.size()) +
         ",\"newCount\":" + std::to_string(b.points.size()) + ",\"oldArea\":";
  AppendDouble(out, c.old_area);
  out += ",\"newArea\":";
  AppendDouble(out, c.new_area);
  out += ",\"edits\":[";
  for (size_t t = 0; t < c.points.size(); ++t) {
    const PointEdit& e = c.points[t];
    if (t > 0) out += ',';
    out += "{\"edit\":\"";
    out += e.kind == PointEdit::Kind::kMoved      ? "moved"
           : e.kind == PointEdit::Kind::kInserted ? "inserted"
                                                  : "removed";
    out += '"';
    AppendOptionalIndex(out, "oldIndex", e.old_index);
    AppendOptionalIndex(out, "newIndex", e.new_index);
    // The point itself is left out when its side is missing, while its index above is null. An
    // inserted point thus has "oldIndex":null and "new", but no "old".
    if (e.old_index >= 0) {
      out += ",\"old\":";
      AppendJsonValue(sink, a.points[e.old_index]);
    }
    if (e.new_index >= 0) {
      out += ",\"new\":";
      AppendJsonValue(sink, b.points[e.new_index]);
    }
    out += '}';
    sink.MaybeFlush();
  }
  out += "]}";
}

void AppendJsonMarkEdits(OutputSink& sink, const RegionChange& c, const Precinct& a,
                         const Precinct& b) {
  std::string& out = sink.text();
  out += "{\"reordered\":";
  out += c.marks_reordered ? "true" : "false";
  out += ",\"edits\":[";
  for (size_t t = 0; t < c.marks.size(); ++t) {
    const MarkEdit& e = c.marks[t];
    if (t > 0) out += ',';
    out += "{\"edit\":\"";
    out += e.kind == MarkEdit::Kind::kMoved   ? "moved"
           : e.kind == MarkEdit::Kind::kAdded ? "added"
                                              : "removed";
    out += "\",\"name\":";
    // The new side names the mark if there is one; only a removed mark has to fall back to the old
    // list, where its index is valid.
    AppendJsonValue(sink, e.new_index >= 0 ? b.marks[e.new_index]->name : a.marks[e.old_index]->name);
    AppendOptionalIndex(out, "oldIndex", e.old_index);
    AppendOptionalIndex(out, "newIndex", e.new_index);
    if (e.old_index >= 0) {
      out += ",\"old\":";
      AppendJsonValue(sink, a.marks[e.old_index]->pos);
    }
    if (e.new_index >= 0) {
      out += ",\"new\":";
      AppendJsonValue(sink, b.marks[e.new_index]->pos);
    }
    out += '}';
  }
  out += "]}";
}

void AppendJsonChangedFields(OutputSink& sink, const RegionChange& c, const Precinct& a,
                             const Precinct& b) {
  std::string& out = sink.text();
  out += '{';
  int index = 0;
  // Commas follow what has been written, not the field index: if bit 3 is the lowest one set, that
  // field is the first in the object and takes no comma.
  bool first = true;
  ForEachField(kRegionFields, [&](const auto& field) {
    if (!HasField(c, index++)) return;
    out += first ? "\"" : ",\"";
    first = false;
    out += field.key;
    out += "\":";
    using T = std::decay_t<decltype(a.*field.member)>;
    if constexpr (std::is_same_v<T, PointList>) {
      AppendJsonPointEdits(sink, c, a, b);
    } else if constexpr (std::is_same_v<T, MarkList>) {
      AppendJsonMarkEdits(sink, c, a, b);
    } else {
      out += "{\"old\":";
      AppendJsonValue(sink, a.*field.member);
      out += ",\"new\":";
      AppendJsonValue(sink, b.*field.member);
      out += '}';
    }
  });
  out += '}';
}

// The JSON string writer takes UTF-16, so the input names are converted first. They go in as
// given, without Printable, because escaping is left to that writer.
void AppendUtf8JsonString(std::string& out, const std::string& utf8) {
  AppendJsonUtf16(out, Utf8ToUtf16(utf8.c_str()).c_str());
}

// The caller says whether the value is known, so that 0 can stay a real value and only an unknown
// one becomes null.
void AppendOptionalInt(std::string& out, int value, bool known) {
  out += known ? std::to_string(value) : "null";
}

// ---------------------------------------------------------------------------
// Outlines (SVG, GeoJSON)

bool FinitePlane(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.z); }

// The outline sides of a change: old and new, as the change has them.
template <class Visit>
void ForEachOutline(const SetDiff& diff, const DiffSides& sides, Visit&& visit) {
  // Calls the visitor once or twice per change, with true for the old side. Old comes before new,
  // and since SVG paints in document order, the new outline of a region lies on top of its old
  // one.
  for (const RegionChange& c : diff.regions) {
    if (c.old_index >= 0) visit(c, OldRegion(sides, c), true);
    if (c.new_index >= 0) visit(c, NewRegion(sides, c), false);
  }
}

const char* ChangeName(RegionChange::Kind kind) {
  switch (kind) {
    case RegionChange::Kind::kChanged: return "changed";
    case RegionChange::Kind::kAdded: return "added";
    case RegionChange::Kind::kRemoved: return "removed";
  }
  return "changed";
}

}  // namespace

void WriteDiffText(const SetDiff& diff, const DiffSides& sides, OutputSink& sink) {
  // Returns before the two name lines, so equal sets give empty output, as diff itself does.
  if (diff.Same()) return;
  std::string& out = sink.text();
  out += "--- " + Printable(sides.old_name) + "\n";
  out += "+++ " + Printable(sides.new_name) + "\n";
  DiffLines lines(sink);
  if (diff.version_changed || diff.file_value_changed) {
    out += "@@ file @@\n";
    if (diff.version_changed) {
      lines.Line('-', "Version", std::to_string(diff.old_version));
      lines.Line('+', "Version", std::to_string(diff.new_version));
    }
    if (diff.file_value_changed) {
      // The file values are read from the sets, while the versions above come from the diff, which
      // carries them itself.
      lines.Line('-', "File value", std::to_string(sides.old_set->fileValue));
      lines.Line('+', "File value", std::to_string(sides.new_set->fileValue));
    }
  }
  for (const RegionChange& c : diff.regions) {
    switch (c.kind) {
      case RegionChange::Kind::kChanged:
        // The numbers are positions in the region lists, counted from 0, not line numbers as in a
        // usual unified diff. The title takes the new name and number; if these changed, the old
        // ones appear in the '-' lines below.
        out += "@@ -" + std::to_string(c.old_index) + " +" + std::to_string(c.new_index) + " @@ " +
               RegionTitle(NewRegion(sides, c)) + (c.moved ? ", moved" : "") + "\n";
        WriteChangedFields(lines, c, OldRegion(sides, c), NewRegion(sides, c));
        break;
      case RegionChange::Kind::kAdded:
        out += "@@ +" + std::to_string(c.new_index) + " @@ added " + RegionTitle(NewRegion(sides, c)) + "\n";
        WholeRegion(lines, '+', NewRegion(sides, c));
        break;
      case RegionChange::Kind::kRemoved:
        out += "@@ -" + std::to_string(c.old_index) + " @@ removed " + RegionTitle(OldRegion(sides, c)) +
               "\n";
        WholeRegion(lines, '-', OldRegion(sides, c));
        break;
    }
    sink.MaybeFlush();
  }
}

// A complete document is written even when the sets are the same; "same" is then true and the
// region list empty. Strings are appended through two routes, directly and through
// AppendJsonValue, into one buffer.
void WriteDiffJson(const SetDiff& diff, const DiffSides& sides, double epsilon, OutputSink& sink) {
  std::string& out = sink.text();
  out += "{\"old\":";
  AppendUtf8JsonString(out, sides.old_name);
  out += ",\"new\":";
  AppendUtf8JsonString(out, sides.new_name);
  out += ",\"same\":";
  out += diff.Same() ? "true" : "false";
  out += ",\"epsilon\":";
  AppendDouble(out, epsilon);
  out += ",\"version\":{\"old\":";
  // A negative version stands for an unknown one and is written as null.
  AppendOptionalInt(out, diff.old_version, diff.old_version >= 0);
  out += ",\"new\":";
  AppendOptionalInt(out, diff.new_version, diff.new_version >= 0);
  out += ",\"changed\":";
  out += diff.version_changed ? "true" : "false";
  out += "},\"fileValue\":{\"old\":";
  AppendJsonValue(sink, sides.old_set->fileValue);
  out += ",\"new\":";
  AppendJsonValue(sink, sides.new_set->fileValue);
  out += ",\"changed\":";
  out += diff.file_value_changed ? "true" : "false";
  out += "},\"added\":" + std::to_string(diff.added) + ",\"removed\":" + std::to_string(diff.removed) +
         ",\"changed\":" + std::to_string(diff.changed) + ",\"regions\":[";
  for (size_t t = 0; t < diff.regions.size(); ++t) {
    const RegionChange& c = diff.regions[t];
    const Precinct& shown = ShownRegion(sides, c);
    // Each region starts on a line of its own, and the break comes before it, so an empty list
    // stays a plain "[]".
    out += t > 0 ? ",\n" : "\n";
    out += "{\"change\":\"";
    out += ChangeName(c.kind);
    out += '"';
    AppendOptionalIndex(out, "oldIndex", c.old_index);
    AppendOptionalIndex(out, "newIndex", c.new_index);
    out += ",\"number\":";
    AppendJsonValue(sink, shown.number);
    out += ",\"name\":";
    AppendJsonValue(sink, shown.name);
    // The shape depends on the kind: a changed region has "moved" and "fields" with old and new
    // values, while an added or removed one has the whole region under "region".
    if (c.kind == RegionChange::Kind::kChanged) {
      out += ",\"moved\":";
      out += c.moved ? "true" : "false";
      out += ",\"fields\":";
      AppendJsonChangedFields(sink, c, OldRegion(sides, c), NewRegion(sides, c));
    } else {
      out += ",\"region\":";
      AppendJsonRegion(sink, shown);
    }
    out += '}';
    sink.MaybeFlush();
  }
  out += "]}\n";
}

// Goes over the outlines twice: first to find the box around all finite points, then to draw them,
// since the scale and the height have to be known before the first path.
void WriteDiffSvg(const SetDiff& diff, const DiffSides& sides, OutputSink& sink) {
  PlaneBox box;
  ForEachOutline(diff, sides, [&](const RegionChange&, const Precinct& r, bool) {
    for (int j = 0; j < r.points.size(); ++j) {
      if (FinitePlane(r.points[j])) box.Add(r.points[j].x, r.points[j].z);
    }
  });
  const double extent = std::max(box.Width(), box.Height());
  // The longer side of the box fills the 980 pixels between the margins, and one scale serves both
  // axes, so shapes keep their proportions. A box 20 wide and 10 high gets scale 49 and height 10
  // * 49 + 20 = 510. An extent of 0, as from a single point, counts as 1 to avoid dividing by
  // zero.
  const double scale = box.Empty() ? 1 : (kPictureWidth - 2 * kMargin) / (extent > 0 ? extent : 1);
  const double height = box.Empty() ? 40 : box.Height() * scale + 2 * kMargin;
  const double legend = 24;
  std::string& out = sink.text();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  AppendDouble(out, kPictureWidth);
  out += "\" height=\"";
  AppendDouble(out, height + legend);
  out += "\" viewBox=\"0 0 ";
  AppendDouble(out, kPictureWidth);
  out += ' ';
  AppendDouble(out, height + legend);
  out += "\">\n<title>";
  AppendXmlText(out, Printable(sides.old_name) + " -> " + Printable(sides.new_name));
  out += "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<style>.old{fill:#d62728;fill-opacity:0.08;stroke:#d62728;stroke-width:1.5;"
         "stroke-dasharray:6 3}.new{fill:#1f77b4;fill-opacity:0.08;stroke:#1f77b4;stroke-width:1.5}"
         "text{font-family:sans-serif;font-size:12px}</style>\n";
  auto px = [&](float x) { return (x - box.x0) * scale + kMargin; };
  // SVG's y grows downwards, so z is measured from the top of the box. In that 20 by 10 example z
  // = 10 lands at y = 10 and z = 0 at y = 500.
  auto py = [&](float z) { return (box.z1 - z) * scale + kMargin; };
  ForEachOutline(diff, sides, [&](const RegionChange& c, const Precinct& r, bool old_side) {
    out += "<g><title>";
    out += old_side ? "old " : "new ";
    out += ChangeName(c.kind);
    out += ' ';
    AppendXmlText(out, RegionTitle(r));
    out += "</title><path class=\"";
    out += old_side ? "old" : "new";
    out += "\" d=\"";
    bool first = true;
    for (int j = 0; j < r.points.size(); ++j) {
      // A skipped point leaves no gap: its finite neighbours are joined directly. The first flag,
      // not j, picks the 'M', because point 0 may be the one skipped and a path has to open with a
      // move.
      if (!FinitePlane(r.points[j])) continue;
      out += first ? 'M' : 'L';
      first = false;
      // Rounds to hundredths of a pixel to keep the paths short: 12.3456 becomes 12.35.
      AppendDouble(out, std::round(px(r.points[j].x) * 100) / 100);
      out += ' ';
      AppendDouble(out, std::round(py(r.points[j].z) * 100) / 100);
    }
    // The path is closed only if it was opened; a region without finite points keeps an empty
    // path, and its title remains.
    if (!first) out += 'Z';
    out += "\"/></g>\n";
    sink.MaybeFlush();
  });
  // Without any finite point there is nothing to draw, which can also happen when the sets do
  // differ, for instance in the file value alone. The message tells the two cases apart.
  if (box.Empty()) {
    out += "<text x=\"10\" y=\"25\">";
    out += diff.Same() ? "no differences" : "no outline to draw";
    out += "</text>\n";
  }
  // The legend sits in the 24 pixels added below the picture. For a height of 510 the sample lines
  // are at 526 and the words at 530, within a total of 534.
  const std::string y = std::to_string(static_cast<int>(height + 16));
  out += "<line class=\"old\" x1=\"10\" y1=\"" + y + "\" x2=\"40\" y2=\"" + y + "\"/>";
  out += "<text x=\"46\" y=\"" + std::to_string(static_cast<int>(height + 20)) + "\">old</text>";
  out += "<line class=\"new\" x1=\"90\" y1=\"" + y + "\" x2=\"120\" y2=\"" + y + "\"/>";
  out += "<text x=\"126\" y=\"" + std::to_string(static_cast<int>(height + 20)) + "\">new</text>\n";
  out += "</svg>\n";
}

// A changed region gives two features, old and then new, with the same index pair and "change", so
// a reader can match them up; number and name are those of the side drawn.
void WriteDiffGeoJson(const SetDiff& diff, const DiffSides& sides, OutputSink& sink) {
  std::string& out = sink.text();
  out += "{\"type\":\"FeatureCollection\",\"units\":\"game\",\"coordinateNote\":"
         "\"x and z in game units, not longitude and latitude\",\"old\":";
  AppendUtf8JsonString(out, sides.old_name);
  out += ",\"new\":";
  AppendUtf8JsonString(out, sides.new_name);
  out += ",\"features\":[";
  bool first = true;
  ForEachOutline(diff, sides, [&](const RegionChange& c, const Precinct& r, bool old_side) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"type\":\"Feature\",\"geometry\":";
    // The form follows the number of points: null for none or for a non-finite coordinate, Point
    // for one, LineString for two, and a closed Polygon from three on.
    AppendGeoJsonGeometry(out, r.points.begin(), r.points.size());
    out += ",\"properties\":{\"side\":\"";
    out += old_side ? "old" : "new";
    out += "\",\"change\":\"";
    out += ChangeName(c.kind);
    out += '"';
    AppendOptionalIndex(out, "oldIndex", c.old_index);
    AppendOptionalIndex(out, "newIndex", c.new_index);
    out += ",\"number\":";
    AppendJsonValue(sink, r.number);
    out += ",\"name\":";
    AppendJsonValue(sink, r.name);
    out += ",\"fields\":[";
    int index = 0;
    bool first_field = true;
    // Lists only the keys of the fields whose bits are set, not their values; the index advances
    // for unset bits as well, to stay in step with the table.
    ForEachField(kRegionFields, [&](const auto& field) {
      if (!HasField(c, index++)) return;
      out += first_field ? "\"" : ",\"";
      first_field = false;
      out += field.key;
      out += '"';
    });
    out += "]}}";
    sink.MaybeFlush();
  });
  out += "]}\n";
}

// Takes no diff and always writes its line, so the caller must already know that the sets differ.
void WriteDiffBrief(const DiffSides& sides, OutputSink& sink) {
  sink.text() += "Files " + Printable(sides.old_name) + " and " + Printable(sides.new_name) + " differ\n";
}
