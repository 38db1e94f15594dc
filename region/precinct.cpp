#include "region/precinct.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "sdk/base/codepage.h"
#include "sdk/file/vfile.h"
#include "sdk/script/wscript_file.h"

namespace {

// A point or mark count may run past the end of a truncated file (the last
// token then repeats), but one beyond what the rest of the text could hold by
// this margin is garbage: read literally it would repeat a token billions of
// times and exhaust memory.
const int kCountSlack = 65536;

// Code units of text (64 MiB) from which a load gives back what it has read.
const int kDiscardTextFrom = 32 << 20;

bool CountIsSane(const VWScriptFile& script, int count) {
  return count <= 0 || static_cast<int64_t>(count) <=
                           static_cast<int64_t>(script.GetRemainingLength()) + kCountSlack;
}

// How many entries of `count` the rest of the text could hold at most: every
// entry takes a token, and every token but the last takes two code units (a
// quoted one its quotes, a plain one its separator). Storage is taken for no
// more, so a count the text does not back costs no more memory than the text
// could fill. A count of a few thousand is taken as it is, without a look.
int CountHeld(const VWScriptFile& script, int count) {
  if (count <= 4096) return count;
  const int held = script.GetRemainingLength() / 2 + 1;
  return count < held ? count : held;
}

// Whether a read with `crossLine` from `position` finds a token. The
// reader's position, line and token are left as they were.
bool ReadFinds(VWScriptFile& script, int position, bool crossLine) {
  char16_t saved[VWScriptFile::kMaxTokenLength + 1];
  int length = 0;
  while (script.token[length] != 0) ++length;
  std::memcpy(saved, script.token, (static_cast<size_t>(length) + 1) * sizeof(char16_t));
  const int back = script.GetPosition();
  const int32_t line = script.line;
  script.SetPosition(position);
  const bool found = script.ReadToken(crossLine);
  script.SetPosition(back);
  script.line = line;
  std::memcpy(script.token, saved, (static_cast<size_t>(length) + 1) * sizeof(char16_t));
  return found;
}

using LoadValue = Precinct::LoadValue;

// Whether a token's text starts as a number does (sign, then a digit or a
// point and a digit); what does not reads as 0.
bool NumberText(const char16_t* s) {
  while (*s == ' ' || (*s >= 9 && *s <= 13)) ++s;
  if (*s == '-' || *s == '+') ++s;
  if (*s == '.') ++s;
  return *s >= '0' && *s <= '9';
}

// Appends to a record's list; when memory runs short the entry is left out
// (the record is an aid, the load goes on without it).
template <typename List, typename Value>
void NotePushed(List* list, Value&& value) {
  try {
    list->push_back(std::forward<Value>(value));
  } catch (const std::bad_alloc&) {
  }
}

// Where a load notes the values whose text was no number. Only a value read
// as 0 is looked at, so numbers cost nothing more.
struct NumberLog {
  std::vector<Precinct::LoadRecord::NotNumber>* out = nullptr;
  int region = 0;
  int item = -1;

  // One note a value: a point's or mark's three numbers make one.
  void Zero(const VWScriptFile& script, LoadValue value) {
    if (NumberText(script.token)) return;
    if (!out->empty()) {
      const Precinct::LoadRecord::NotNumber& last = out->back();
      if (last.region == region && last.value == value && last.item == item) return;
    }
    NotePushed(out, Precinct::LoadRecord::NotNumber{region, value, item});
  }
};

// Finds the first value whose read found no token because the text had
// ended. Each read is bracketed by Before and After; the check costs a look
// at the read position, and a second read only once, where the text ends.
class EndWatch {
 public:
  static constexpr bool kWatches = true;
  NumberLog* numbers = nullptr;

  void Before(const VWScriptFile& script, LoadValue value) {
    if (ended_ != LoadValue::kNone) return;
    if (took_last_) {
      ended_ = value;
      return;
    }
    value_ = value;
    position_ = script.GetPosition();
  }
  void After(VWScriptFile& script, bool crossLine) {
    if (ended_ != LoadValue::kNone || took_last_ || !script.AtTextEnd()) return;
    // At the end: either this read took the last token, and the next value
    // is the first without one, or it found none itself.
    if (ReadFinds(script, position_, crossLine)) {
      took_last_ = true;
    } else {
      ended_ = value_;
    }
  }
  bool Ended() const { return ended_ != LoadValue::kNone; }
  LoadValue ended() const { return ended_; }

 private:
  LoadValue ended_ = LoadValue::kNone;
  LoadValue value_ = LoadValue::kNone;
  int position_ = 0;
  bool took_last_ = false;
};

// The watch of the ordinary read: nothing.
class NoWatch {
 public:
  static constexpr bool kWatches = false;
  NumberLog* numbers = nullptr;

  void Before(const VWScriptFile&, LoadValue) {}
  void After(VWScriptFile&, bool) {}
  bool Ended() const { return false; }
};

template <typename Watch>
int WatchedInt(VWScriptFile& script, bool crossLine, Watch& watch, LoadValue value) {
  watch.Before(script, value);
  const int read = script.ReadInt(crossLine);
  watch.After(script, crossLine);
  if (read == 0 && watch.numbers != nullptr && !watch.Ended()) watch.numbers->Zero(script, value);
  return read;
}

template <typename Watch>
float WatchedFloat(VWScriptFile& script, bool crossLine, Watch& watch, LoadValue value) {
  watch.Before(script, value);
  const float read = script.ReadFloat(crossLine);
  watch.After(script, crossLine);
  if (read == 0 && watch.numbers != nullptr && !watch.Ended()) watch.numbers->Zero(script, value);
  return read;
}

template <typename Watch>
bool WatchedToken(VWScriptFile& script, Watch& watch, LoadValue value) {
  watch.Before(script, value);
  const bool read = script.ReadToken(true);
  watch.After(script, true);
  return read;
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

// Region files repeat most of their text: music names, music paths and mark
// names recur from region to region (region names do not). One load keeps the strings it made for
// recent tokens and hands out shared copies (the strings copy on write), so a
// repeated token costs neither an allocation nor a conversion. Direct-mapped
// by a hash of the token; a slot keeps the latest token that landed on it.
// A kind whose tokens seldom repeat (mark names numbered like their regions)
// stops using the cache for the rest of the load: a miss costs a look at a
// slot and at the string it held, both long out of the processor's caches.
class TokenStrings {
 public:
  enum Kind { kWide, kNarrow, kMusicPath, kKinds };

  // Whether tokens of `kind` still go through the cache.
  bool Caches(Kind kind) const { return !bypass_[kind]; }

  // The current token itself.
  void TakeWide(const VWScriptFile& script, VWString* out) {
    Slot& slot = Find(kWide, script.token);
    if (!slot.hit) {
      slot.key = script.token;
      slot.hit = true;
      if (!Copied(slot.key, script.token)) slot.length = -1;  // never hit a failed copy
    }
    *out = slot.key;
  }

  // The current token in the process code page (kNarrow), or "music\"
  // followed by it (kMusicPath).
  void TakeNarrow(Kind kind, const VWScriptFile& script, VString* out) {
    Slot& slot = Find(kind, script.token);
    if (!slot.hit) {
      slot.narrow = kind == kMusicPath ? MusicPath(script) : ToNarrowString(script.token);
      slot.key = script.token;
      slot.hit = true;
      if (!Copied(slot.narrow, script.token) || !Copied(slot.key, script.token)) {
        slot.length = -1;  // never hit a failed copy
      }
    }
    *out = slot.narrow;
  }

 private:
  static const int kSlots = 2048;
  struct Slot {
    VWString key;
    VString narrow;
    uint32_t hash = 0;
    int length = -1;
    bool hit = false;  // key holds the token just looked up
  };

  // One word into the hash. A product carries a unit's bits only upwards;
  // the shift brings them back down, so every unit reaches the slot bits.
  static uint64_t Mix(uint64_t mixed, uint64_t word) {
    mixed = (mixed ^ word) * 0x9E3779B97F4A7C15ull;
    return mixed ^ (mixed >> 32);
  }

  // The slot for `token` (the reader's token array); hit tells whether it
  // already holds it. The token is hashed four units at a time: the array
  // has room for the whole word that holds the terminator, and what follows
  // the terminator in that word is masked off.
  Slot& Find(Kind kind, const char16_t* token) {
    static_assert(VWScriptFile::kMaxTokenLength % 4 == 3, "terminator word inside the array");
    uint64_t mixed = 0;
    int length = 0;
    for (;;) {
      uint64_t word;
      std::memcpy(&word, token + length, sizeof(word));
      const uint64_t zeros = (word - 0x0001000100010001ull) & ~word & 0x8000800080008000ull;
      if (zeros != 0) {
        const int units = __builtin_ctzll(zeros) / 16;
        word = units == 0 ? 0 : word & (~uint64_t{0} >> (64 - 16 * units));
        mixed = Mix(mixed, word);
        length += units;
        break;
      }
      mixed = Mix(mixed, word);
      length += 4;
    }
    const uint32_t hash = static_cast<uint32_t>(mixed);
    Slot& slot = slots_[kind][hash & (kSlots - 1)];
    // The whole hash is compared first, so a miss never touches the key text.
    slot.hit = slot.hash == hash && slot.length == length &&
               std::memcmp(static_cast<const char16_t*>(slot.key), token,
                           static_cast<size_t>(length) * sizeof(char16_t)) == 0;
    slot.hash = hash;
    slot.length = length;
    Count(kind, slot.hit);
    return slot;
  }

  // Lookups are judged in rounds: a round with fewer than one hit in four
  // ends the cache's use for that kind.
  void Count(Kind kind, bool hit) {
    static const int kRound = 1024;
    hits_[kind] += hit ? 1 : 0;
    if (++lookups_[kind] < kRound) return;
    if (hits_[kind] < kRound / 4) bypass_[kind] = true;
    lookups_[kind] = 0;
    hits_[kind] = 0;
  }

  Slot slots_[kKinds][kSlots];
  int lookups_[kKinds] = {};
  int hits_[kKinds] = {};
  bool bypass_[kKinds] = {};
};

// Assigns the string for the current token, through `cache` when there is one.
void TakeWide(TokenStrings* cache, const VWScriptFile& script, VWString* out) {
  if (cache != nullptr && cache->Caches(TokenStrings::kWide)) {
    cache->TakeWide(script, out);
  } else {
    *out = script.token;
  }
}

void TakeNarrow(TokenStrings* cache, TokenStrings::Kind kind, const VWScriptFile& script,
                VString* out) {
  if (cache != nullptr && cache->Caches(kind)) {
    cache->TakeNarrow(kind, script, out);
  } else {
    *out = kind == TokenStrings::kMusicPath ? MusicPath(script) : ToNarrowString(script.token);
  }
}

// A read-only file object over bytes the caller keeps alive: what a reader
// opens to take a copy of a region file held in memory.
class BytesFile : public VFile {
 public:
  BytesFile(const uint8_t* data, int32_t size) : data_(data), size_(size), pos_(0) {
    opened_ = true;
  }
  bool Read(void* buffer, int32_t count, int32_t* read_count) override {
    int32_t n = size_ - pos_;
    if (count < n) n = count;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (read_count != nullptr) *read_count = n;
    return true;
  }
  int32_t GetPos() override { return pos_; }
  int32_t GetFileLength() override { return size_; }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_;
};

// How reading one region record ended.
enum class RecordRead {
  kRead,
  kUnreadable,  // the text does not hold a whole record
  kNoMemory,    // memory for what the record makes ran short
};

// Why the narrow form of the current token came out empty: a token the code
// page cannot convert is the text's fault; one it can, the memory's.
RecordRead NarrowFailure(const VWScriptFile& script) {
  return ConvertWideToMultiByte(script.token, -1, nullptr, 0) > 0 ? RecordRead::kNoMemory
                                                                    : RecordRead::kUnreadable;
}

// One region record into `r`; `cache` may be null. With `name_read` the
// record's first token (its name) is already the reader's current token.
// `last_read` (when not null) tells whether the record's last read found a
// token: when it did not, the text ended inside the record. `watch` sees
// every read; an EndWatch also stops the points and marks exactly where the
// text ends (without one they stop there within a few).
template <typename Watch>
RecordRead ReadRegion(Precinct& r, VWScriptFile& script, int version, TokenStrings* cache,
                      bool name_read, Watch& watch, bool* last_read);

// The load itself, over an open reader from its position; `record` is
// filled. `discard` lets a large text be given back as it is read, for a
// reader that the load opened itself.
bool LoadText(Precinct& set, VWScriptFile& script, bool discard, Precinct::LoadRecord* record);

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

bool Precinct::Load(const char* path) { return Load(path, nullptr); }

bool Precinct::Load(const char* path, LoadRecord* record) {
  LoadRecord own;
  VWScriptFile script;
  // A reader that could not open the file holds no text, which LoadText
  // records as such.
  script.Open(path);
  return LoadText(*this, script, true, record != nullptr ? record : &own);
}

bool Precinct::LoadFromFile(VFile* file, LoadRecord* record) {
  LoadRecord own;
  VWScriptFile script;
  if (file != nullptr) script.Open(file);
  return LoadText(*this, script, true, record != nullptr ? record : &own);
}

bool Precinct::LoadFromMemory(const void* data, size_t size, LoadRecord* record) {
  if (size > static_cast<size_t>(INT32_MAX)) {
    LoadRecord own;
    LoadRecord* out = record != nullptr ? record : &own;
    *out = LoadRecord();
    out->stop = LoadStop::kNoText;
    return false;
  }
  BytesFile file(static_cast<const uint8_t*>(data), static_cast<int32_t>(size));
  return LoadFromFile(&file, record);
}

bool Precinct::LoadFromReader(VWScriptFile& script, LoadRecord* record) {
  LoadRecord own;
  // The caller's reader keeps its text: it may still go back over it.
  return LoadText(*this, script, false, record != nullptr ? record : &own);
}

bool Precinct::ReadVersion(VWScriptFile& script, int* version) {
  if (!script.SeekToken(u"version", false)) return false;
  // With nothing after the keyword on its line the token is still "version",
  // which reads as 0.
  *version = script.ReadInt(false);
  return true;
}

bool Precinct::ReadRecord(VWScriptFile& script, int version) {
  // Watched, so its points and marks stop exactly where the text ends.
  EndWatch watch;
  return ReadRegion(*this, script, version, nullptr, false, watch, nullptr) == RecordRead::kRead;
}

namespace {

bool LoadText(Precinct& set, VWScriptFile& script, bool discard, Precinct::LoadRecord* record) {
  using Stop = Precinct::LoadStop;
  *record = Precinct::LoadRecord();
  if (!script.IsOpen()) {
    record->stop = Stop::kNoText;
    return false;
  }
  // ReadVersion's steps, watched for the end of the text.
  if (!script.SeekToken(u"version", false)) {
    record->stop = Stop::kNoVersion;
    return false;
  }
  EndWatch header;
  const int version = WatchedInt(script, false, header, LoadValue::kVersion);
  record->version_read = true;
  record->version = version;
  if (version > Precinct::kMaxVersion) {
    record->stop = Stop::kUnsupportedVersion;
    return false;
  }
  set.fileValue = version >= 5 ? WatchedInt(script, true, header, LoadValue::kFileValue) : 0;
  record->text_ended_at = header.ended();
  // Without memory for the cache the load goes on without it.
  TokenStrings* cache = new (std::nothrow) TokenStrings;
  struct CacheOwner {
    TokenStrings* cache;
    ~CacheOwner() { delete cache; }
  } owner{cache};
  // A very large file gives the text it has read back as it goes, so it does
  // not stay in memory beside the regions made of it (which take about as
  // much again). Smaller ones keep their pages: given back, they would have
  // to be faulted in afresh by the next load that reuses the block.
  discard = discard && script.GetRemainingLength() >= kDiscardTextFrom;
  vsdk::vector<Precinct*>& regions = set.regions;
  const int first = regions.size();
  Stop stop = Stop::kComplete;
  // A further token starts a region and is its name. Reading it once gives
  // what peeking at it and then reading it would; when there is none the
  // text has ended (or holds nothing more a token can be made of).
  NoWatch fast;
  NumberLog numbers;
  numbers.out = &record->not_numbers;
  fast.numbers = &numbers;
  int region_at = script.GetPosition();
  int32_t region_line = script.line;
  while (script.ReadToken(true)) {
    Precinct* region = new (std::nothrow) Precinct;
    if (region == nullptr) {
      stop = Stop::kOutOfMemory;
      break;
    }
    const int name_line = script.line + 1;  // the reader counts from 0
    const size_t notes_before = record->not_numbers.size();
    numbers.region = regions.size() - first;
    numbers.item = -1;
    bool last_read = true;
    RecordRead read = ReadRegion(*region, script, version, cache, true, fast, &last_read);
    if (read == RecordRead::kRead && !last_read && script.AtTextEnd()) {
      // The text ended inside this region. It is read again from its name,
      // watched, to learn where, and the watched record (without the points
      // and marks the text no longer held) takes its place.
      delete region;
      region = new (std::nothrow) Precinct;
      if (region == nullptr) {
        stop = Stop::kOutOfMemory;
        break;
      }
      script.SetPosition(region_at);
      script.line = region_line;
      script.ReadToken(true);
      EndWatch watch;
      record->not_numbers.resize(notes_before);
      numbers.item = -1;
      watch.numbers = &numbers;
      read = ReadRegion(*region, script, version, cache, true, watch, nullptr);
      record->text_ended_at = watch.ended();
      record->text_ended_region = regions.size() - first;
    }
    if (read != RecordRead::kRead) {
      delete region;
      stop = read == RecordRead::kUnreadable ? Stop::kRegionUnreadable : Stop::kOutOfMemory;
      break;
    }
    const int before = regions.size();
    regions.push_back(region);
    if (regions.size() == before) {
      delete region;
      stop = Stop::kOutOfMemory;
      break;
    }
    NotePushed(&record->region_lines, name_line);
    if (discard) script.DiscardTextBehind();
    region_at = script.GetPosition();
    region_line = script.line;
  }
  record->stop = stop;
  if (stop != Stop::kComplete) {
    record->text_ended_at = LoadValue::kNone;
    record->text_ended_region = -1;
  }
  record->regions_appended = regions.size() - first;
  if (stop != Stop::kComplete) record->failed_region = record->regions_appended;
  return stop == Stop::kComplete;
}

template <typename Watch>
RecordRead ReadRegion(Precinct& r, VWScriptFile& script, int version, TokenStrings* cache,
                      bool name_read, Watch& watch, bool* last_read) {
  using MARK = Precinct::MARK;
  vsdk::vector<Point3>& points = r.points;
  VPtrArray<MARK*>& marks = r.marks;
  VPtrArray<VString*>& musicList = r.musicList;
  int32_t& number = r.number;
  int32_t& priority = r.priority;
  int32_t& targetInstance = r.targetInstance;
  int32_t& musicInterval = r.musicInterval;
  int32_t& loopType = r.loopType;
  int32_t& instance = r.instance;
  int32_t& domain = r.domain;
  bool& pkProtect = r.pkProtect;
  Point3& respawn = r.respawn;

  // Region names are meant to be unique: not worth a look in the cache.
  if (!name_read) script.ReadToken(true);
  r.name = script.token;
  if (!Copied(r.name, script.token)) return RecordRead::kNoMemory;

  using V = LoadValue;
  int point_count;
  if (version >= 2) {
    number = WatchedInt(script, true, watch, V::kNumber);
    point_count = WatchedInt(script, false, watch, V::kPointCount);
  } else {
    number = 0;
    point_count = WatchedInt(script, true, watch, V::kPointCount);
  }
  const int mark_count = WatchedInt(script, false, watch, V::kMarkCount);
  priority = WatchedInt(script, false, watch, V::kPriority);
  targetInstance = WatchedInt(script, false, watch, V::kTargetInstance);
  const int music_count = WatchedInt(script, false, watch, V::kMusicCount);
  musicInterval = WatchedInt(script, false, watch, V::kMusicInterval);
  loopType = WatchedInt(script, false, watch, V::kLoopType);
  instance = version >= 4 ? WatchedInt(script, false, watch, V::kInstance) : 1;
  domain = version >= 6 ? WatchedInt(script, false, watch, V::kDomain) : 0;
  pkProtect = version >= 7 ? WatchedInt(script, false, watch, V::kPkProtect) > 0 : false;

  respawn.x = WatchedFloat(script, true, watch, V::kRespawn);
  respawn.y = WatchedFloat(script, false, watch, V::kRespawn);
  respawn.z = WatchedFloat(script, false, watch, V::kRespawn);

  if (!CountIsSane(script, point_count)) return RecordRead::kUnreadable;
  // Where the text ends the points stop: past it they would all be the last
  // token again. Unwatched, the end is looked for once every few points.
  const auto at_end = [&script, &watch](int i) {
    if constexpr (Watch::kWatches) {
      return watch.Ended();
    } else {
      return (i & 63) == 0 && i != 0 && script.AtTextEnd();
    }
  };
  // One point; false when the text held nothing of it.
  const auto read_point = [&script, &watch](Point3* p) {
    p->x = WatchedFloat(script, true, watch, V::kPoints);
    if (watch.Ended()) return false;
    p->y = WatchedFloat(script, false, watch, V::kPoints);
    p->z = WatchedFloat(script, false, watch, V::kPoints);
    return true;
  };
  int first = 0;
  if (point_count > 0 && points.empty()) {
    // Storage for exactly the points of the record, taken once.
    const int sized_count = CountHeld(script, point_count);
    vsdk::vector<Point3> sized(sized_count, Point3{0.0f, 0.0f, 0.0f});
    if (sized.size() == sized_count) {
      bool ended = false;
      for (; first < sized_count; ++first) {
        if (watch.numbers != nullptr) watch.numbers->item = first;
        watch.Before(script, V::kPoints);
        if (at_end(first) || !read_point(&sized[first])) {
          ended = true;
          break;
        }
      }
      if (ended) sized.erase(sized.begin() + first, sized.end());
      points.swap(sized);
      if (ended) first = point_count;
    }
  }
  for (int i = first; i < point_count; ++i) {
    Point3 p;
    if (watch.numbers != nullptr) watch.numbers->item = i;
    watch.Before(script, V::kPoints);
    if (at_end(i) || !read_point(&p)) break;
    const int before = points.size();
    points.push_back(p);
    if (points.size() == before) return RecordRead::kNoMemory;
  }

  if (!CountIsSane(script, mark_count)) return RecordRead::kUnreadable;
  // Grow the mark list once, to its count (or what the text could hold),
  // instead of by its step of 16 per addition.
  const int grow_by = marks.grow_by();
  if (mark_count > 0) marks.SetSize(marks.GetSize(), CountHeld(script, mark_count));
  for (int i = 0; i < mark_count; ++i) {
    if (watch.numbers != nullptr) watch.numbers->item = i;
    watch.Before(script, V::kMarks);
    if (watch.Ended()) break;
    // A mark whose name the text no longer holds is not made.
    if (!WatchedToken(script, watch, V::kMarks) && script.AtTextEnd()) break;
    MARK* mark = new (std::nothrow) MARK;
    if (mark == nullptr) return RecordRead::kNoMemory;
    TakeWide(cache, script, &mark->name);
    if (!Copied(mark->name, script.token)) {
      delete mark;
      return RecordRead::kNoMemory;
    }
    mark->pos.x = WatchedFloat(script, false, watch, V::kMarks);
    mark->pos.y = WatchedFloat(script, false, watch, V::kMarks);
    mark->pos.z = WatchedFloat(script, false, watch, V::kMarks);
    if (marks.Add(mark) < 0) {
      delete mark;
      return RecordRead::kNoMemory;
    }
  }
  marks.SetSize(marks.GetSize(), grow_by);

  if (watch.numbers != nullptr) watch.numbers->item = -1;
  bool read = WatchedToken(script, watch, V::kMusicPath);
  TakeNarrow(cache, TokenStrings::kMusicPath, script, &r.musicPath);
  if (r.musicPath.IsEmpty()) return NarrowFailure(script);

  // The music list, like the marks, grows once to its count.
  const int music_grow_by = musicList.grow_by();
  if (music_count > 0) musicList.SetSize(musicList.GetSize(), CountHeld(script, music_count));
  for (int i = 0; i < music_count; ++i) {
    if (!WatchedToken(script, watch, V::kMusicList)) return RecordRead::kUnreadable;
    read = true;
    VString* music = new (std::nothrow) VString;
    if (music == nullptr) return RecordRead::kNoMemory;
    TakeNarrow(cache, TokenStrings::kNarrow, script, music);
    if (!Copied(*music, script.token)) {
      delete music;
      return NarrowFailure(script);
    }
    if (musicList.Add(music) < 0) {
      delete music;
      return RecordRead::kNoMemory;
    }
  }
  musicList.SetSize(musicList.GetSize(), music_grow_by);

  if (version >= 3) {
    read = WatchedToken(script, watch, V::kMusicPath2);
    TakeNarrow(cache, TokenStrings::kMusicPath, script, &r.musicPath2);
    if (r.musicPath2.IsEmpty()) return NarrowFailure(script);
  }
  if (last_read != nullptr) *last_read = read;
  return RecordRead::kRead;
}

}  // namespace
