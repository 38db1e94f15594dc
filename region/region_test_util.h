// Test helpers for the region library: sets built value by value, as a
// document would give them, a small whole document, and sets of outlines.
#ifndef TOLLGROVE_REGION_REGION_TEST_UTIL_H_
#define TOLLGROVE_REGION_REGION_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "region/precinct.h"
#include "region/region_fields.h"
#include "sdk/base/utf8_text.h"

namespace region_test {

// One region of every kind of value: name, numbers, flag, respawn, points,
// marks, both music paths and the music list.
inline constexpr char kMinimalDocument[] =
    "{\"complete\":true,\"fileValue\":3,\"regions\":[{\"name\":\"A\",\"number\":1,\"priority\":2,"
    "\"targetInstance\":3,\"musicInterval\":4,\"loopType\":5,\"instance\":6,\"domain\":7,"
    "\"pkProtect\":true,\"respawn\":[1,2,3],\"points\":[[0,0,0]],\"marks\":[{\"name\":\"m\","
    "\"pos\":[1e999,-1e999,null]}],\"musicPath\":\"music\\\\a\",\"musicPath2\":\"music\\\\b\","
    "\"musicList\":[\"\\u5317\\ud83d\\ude00\"]}]}";

// UTF-16 text as a record holds it, U+0000 included.
inline VWString Wide(const std::u16string& text) {
  return VWString(text.data(), static_cast<int>(text.size()));
}

// Text the process code page holds, as a record holds it.
inline VString Narrow(const std::u16string& text) {
  VString narrow;
  EXPECT_TRUE(ToCodePage(text, &narrow)) << Utf16ToUtf8(text.c_str());
  return narrow;
}

// A region appended to the set: number 7, instance 1, respawn (1, 2, 3),
// three points, music paths "music\a.mp3" and "music\b.mp3"; else empty.
inline Precinct& AddRegion(Precinct* set, const std::u16string& name) {
  Precinct* r = new Precinct;
  set->regions.push_back(r);
  r->name = Wide(name);
  r->number = 7;
  r->instance = 1;
  r->respawn = {1, 2, 3};
  r->points.push_back({0, 0, 0});
  r->points.push_back({10, 0, 0});
  r->points.push_back({10, 0, 10});
  r->musicPath = "music\\a.mp3";
  r->musicPath2 = "music\\b.mp3";
  return *r;
}

inline void AddMark(Precinct* r, const std::u16string& name, const Point3& pos) {
  Precinct::MARK* mark = new Precinct::MARK;
  mark->name = Wide(name);
  mark->pos = pos;
  r->marks.Add(mark);
}

// Music text appended to the list of region number `region`, as the JSON
// reader takes it: text the code page cannot hold is noted in *info.
inline void AddMusic(Precinct* r, const std::u16string& text, SetInfo* info = nullptr,
                     int region = 0) {
  VString* music = new VString;
  if (!ToCodePage(text, music)) {
    EXPECT_NE(info, nullptr) << Utf16ToUtf8(text.c_str());
    if (info != nullptr) {
      info->unheld.push_back({region, "musicList", r->musicList.GetSize(), Utf16ToUtf8(text.c_str())});
    }
  }
  r->musicList.Add(music);
}

// A region's name and its outline's (x, z) corners.
struct Shape {
  const char16_t* name;
  std::vector<std::pair<float, float>> xz;
};

// Appends a region per shape to `set`: numbers from 100 on, y 7 everywhere
// (neither drawn nor used), respawn at the origin.
inline void Fill(Precinct* set, const std::vector<Shape>& shapes) {
  for (const Shape& s : shapes) {
    auto* r = new Precinct();
    r->name = VWString(s.name);
    r->number = set->regions.size() + 100;
    for (auto [x, z] : s.xz) r->points.push_back(Point3{x, 7, z});
    r->respawn = Point3{0, 0, 0};
    set->regions.push_back(r);
  }
}

}  // namespace region_test

#endif  // TOLLGROVE_REGION_REGION_TEST_UTIL_H_
