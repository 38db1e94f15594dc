#include "app/precinct.h"

#include <new>

#include "sdk/base/codepage.h"
#include "sdk/script/wscript_file.h"

namespace {

// A point or mark count may run past the end of a truncated file (the last
// token then repeats), but one beyond what the rest of the text could hold by
// this margin is garbage: read literally it would repeat a token billions of
// times and exhaust memory.
const int kCountSlack = 65536;

bool CountIsSane(const VWScriptFile& script, int count) {
  return count <= 0 || static_cast<int64_t>(count) <=
                           static_cast<int64_t>(script.GetRemainingLength()) + kCountSlack;
}

// "music\" followed by the current token in the process code page.
// Empty when memory ran short on the way.
VString MusicPath(const VWScriptFile& script) {
  VString narrow = ToNarrowString(script.token);
  if (narrow.IsEmpty() && script.token[0] != 0) return VString();
  VString path = "music\\" + narrow;
  return path.GetLength() == narrow.GetLength() + 6 ? path : VString();
}

// Whether a copied text holds what it was copied from: a copy whose buffer
// could not be had is empty, which fails the record rather than keeping a
// region with a name or music lost to memory running short.
bool Copied(const VWString& copy, const char16_t* source) {
  return !copy.IsEmpty() || source == nullptr || source[0] == 0;
}
bool Copied(const VString& copy, const char16_t* source) {
  return !copy.IsEmpty() || source == nullptr || source[0] == 0;
}

}  // namespace

Precinct::Precinct()
    : number(0),
      musicInterval(0),
      loopType(0),
      targetInstance(0),
      instance(0),
      priority(0),
      respawn{0.0f, 0.0f, 0.0f},
      domain(0),
      pkProtect(false),
      fileValue(0) {}

Precinct::~Precinct() {
  for (int i = 0; i < static_cast<int>(regions.size()); ++i) delete regions[i];
  regions.clear();
  for (int i = 0; i < marks.GetSize(); ++i) delete marks[i];
  marks.RemoveAll();
  for (int i = 0; i < musicList.GetSize(); ++i) delete musicList[i];
  musicList.RemoveAll();
}

bool Precinct::Load(const char* path) {
  VWScriptFile script;
  if (!script.Open(path)) return false;
  if (!script.SeekToken(u"version", false)) return false;
  // With nothing after the keyword on its line the token is still "version",
  // which reads as 0.
  const int version = script.ReadInt(false);
  if (version > kMaxVersion) return false;
  fileValue = version >= 5 ? script.ReadInt(true) : 0;
  while (script.PeekToken(true)) {
    Precinct* region = new (std::nothrow) Precinct;
    if (region == nullptr) return false;
    if (!region->ReadRecord(script, version)) {
      delete region;
      return false;
    }
    const int before = regions.size();
    regions.push_back(region);
    if (regions.size() == before) {
      delete region;
      return false;
    }
  }
  script.Close();
  return true;
}

bool Precinct::ReadRecord(VWScriptFile& script, int version) {
  script.ReadToken(true);
  name = script.token;
  if (!Copied(name, script.token)) return false;

  int point_count;
  if (version >= 2) {
    number = script.ReadInt(true);
    point_count = script.ReadInt(false);
  } else {
    number = 0;
    point_count = script.ReadInt(true);
  }
  const int mark_count = script.ReadInt(false);
  priority = script.ReadInt(false);
  targetInstance = script.ReadInt(false);
  const int music_count = script.ReadInt(false);
  musicInterval = script.ReadInt(false);
  loopType = script.ReadInt(false);
  instance = version >= 4 ? script.ReadInt(false) : 1;
  domain = version >= 6 ? script.ReadInt(false) : 0;
  pkProtect = version >= 7 ? script.ReadInt(false) > 0 : false;

  respawn.x = script.ReadFloat(true);
  respawn.y = script.ReadFloat(false);
  respawn.z = script.ReadFloat(false);

  if (!CountIsSane(script, point_count)) return false;
  for (int i = 0; i < point_count; ++i) {
    Point3 p;
    p.x = script.ReadFloat(true);
    p.y = script.ReadFloat(false);
    p.z = script.ReadFloat(false);
    const int before = points.size();
    points.push_back(p);
    if (points.size() == before) return false;  // out of memory
  }

  if (!CountIsSane(script, mark_count)) return false;
  // Grow the mark list once instead of by its step of 16 per addition.
  const int grow_by = marks.GetGrowBy();
  if (mark_count > grow_by) marks.SetSize(marks.GetSize(), mark_count);
  for (int i = 0; i < mark_count; ++i) {
    MARK* mark = new (std::nothrow) MARK;
    if (mark == nullptr) return false;
    script.ReadToken(true);
    mark->name = script.token;
    if (!Copied(mark->name, script.token)) {
      delete mark;
      return false;
    }
    mark->pos.x = script.ReadFloat(false);
    mark->pos.y = script.ReadFloat(false);
    mark->pos.z = script.ReadFloat(false);
    if (marks.Add(mark) < 0) {
      delete mark;
      return false;
    }
  }
  marks.SetSize(marks.GetSize(), grow_by);

  script.ReadToken(true);
  musicPath = MusicPath(script);
  if (musicPath.IsEmpty()) return false;

  for (int i = 0; i < music_count; ++i) {
    if (!script.ReadToken(true)) return false;
    VString* music = new (std::nothrow) VString(ToNarrowString(script.token));
    if (music == nullptr) return false;
    if (!Copied(*music, script.token)) {
      delete music;
      return false;
    }
    if (musicList.Add(music) < 0) {
      delete music;
      return false;
    }
  }

  if (version >= 3) {
    script.ReadToken(true);
    musicPath2 = MusicPath(script);
    if (musicPath2.IsEmpty()) return false;
  }
  return true;
}
