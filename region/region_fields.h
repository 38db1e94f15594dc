// The fields of a region record as the file formats name them: one list, in
// the order of the JSON document (docs/tollgrove-dump.schema.json), of each
// field's JSON key, its label in the readable listing and the member that
// holds it. The JSON writer and reader, the listing, the GeoJSON properties
// and the read-back comparison all walk these lists, so a field added to
// Precinct and here reaches each of them; only the region file's own layout
// (Precinct::ReadRecord and the .clt writer) names every field by hand.
//
// A format handles a field by the type of its member, one overload per type
// (int32_t, bool, Point3, VWString, VString and the point, mark and music
// lists): a field of a new type does not compile until every format takes it.
//
// Also here: what the formats say about a set besides its records.
#ifndef TOLLGROVE_REGION_REGION_FIELDS_H_
#define TOLLGROVE_REGION_REGION_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "region/precinct.h"

// One field of a Record: its JSON key, its listing label (empty when the
// listing shows it in the record's heading) and its member.
template <class Record, class T>
struct Field {
  std::string_view key;
  std::string_view label;
  T Record::*member;
};

template <class T>
using RegionField = Field<Precinct, T>;
template <class T>
using MarkField = Field<Precinct::MARK, T>;

// The fields of a region, in document order.
inline constexpr std::tuple kRegionFields{
    RegionField<VWString>{"name", "", &Precinct::name},
    RegionField<int32_t>{"number", "Number", &Precinct::number},
    RegionField<int32_t>{"priority", "Priority", &Precinct::priority},
    RegionField<int32_t>{"targetInstance", "Target instance", &Precinct::targetInstance},
    RegionField<int32_t>{"musicInterval", "Music interval", &Precinct::musicInterval},
    RegionField<int32_t>{"loopType", "Loop type", &Precinct::loopType},
    RegionField<int32_t>{"instance", "Instance", &Precinct::instance},
    RegionField<int32_t>{"domain", "Domain", &Precinct::domain},
    RegionField<bool>{"pkProtect", "PK protection", &Precinct::pkProtect},
    RegionField<Point3>{"respawn", "Respawn", &Precinct::respawn},
    RegionField<vsdk::vector<Point3>>{"points", "Points", &Precinct::points},
    RegionField<VPtrArray<Precinct::MARK*>>{"marks", "Marks", &Precinct::marks},
    RegionField<VString>{"musicPath", "Music path", &Precinct::musicPath},
    RegionField<VString>{"musicPath2", "Music path 2", &Precinct::musicPath2},
    RegionField<VPtrArray<VString*>>{"musicList", "Music list", &Precinct::musicList},
};

// The fields of a mark, in document order.
inline constexpr std::tuple kMarkFields{
    MarkField<VWString>{"name", "", &Precinct::MARK::name},
    MarkField<Point3>{"pos", "", &Precinct::MARK::pos},
};

// Calls visit(field) for each field of a list, in order.
template <class Fields, class Visit>
constexpr void ForEachField(const Fields& fields, Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

// The number of fields of a list.
template <class Fields>
constexpr int FieldCount(const Fields&) {
  return static_cast<int>(std::tuple_size_v<Fields>);
}

// A code-page text of a set that its record holds only in part, as the
// source gave it: code page 936 lacks one of its characters, or it holds
// U+0000. The record has the code page's stand-ins in its place.
struct UnheldText {
  int region = 0;       // index in the set's regions
  std::string key;      // the field's key: "musicPath", "musicPath2" or "musicList"
  int item = 0;         // index in a list field, else 0
  std::string utf8;     // the text as given, up to a U+0000
};

// What the formats say about a set besides its records.
struct SetInfo {
  std::string shown_name;  // the source as the user named it (UTF-8)
  bool complete = false;
  bool version_known = false;
  int version = 0;
  std::vector<UnheldText> unheld;  // texts the records hold only in part
};

// Narrow text in the process code page as UTF-8.
std::string NarrowToUtf8(const VString& text);

// Sets *out to UTF-16 `text` in the process code page; false when the code
// page does not give the text back unchanged (*out then has its stand-ins).
bool ToCodePage(const std::u16string& text, VString* out);

#endif  // TOLLGROVE_REGION_REGION_FIELDS_H_
