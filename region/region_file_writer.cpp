/*
 * Turns a region set into the bytes of a version 7 region file, and compares a loaded set with the
 * one it should equal. EncodeRegionFile writes the byte-order mark, the version line and the file
 * value, then hands each region to an Encoder that appends to the same string. The Put functions
 * do the appending, low byte first. The first value that cannot be written stops the run, and its
 * message comes back through the Encoder's error_. SameRegions walks both sets field by field,
 * with text compared as UTF-16.
 */
#include "region/region_file_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "region/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/script/wscript_file.h"
#include "sdk/base/utf8_text.h"

namespace {

// A MakeRegion holds both music paths with this prefix, the file holds them without it. The length
// must follow the text: five letters and one backslash.
const char16_t kMusicPrefix[] = u"music\\";
const size_t kMusicPrefixLength = 6;

std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s.c_str()); }

// Appends ASCII text as UTF-16 LE.
void PutAscii(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out += s[i];
    out += '\0';
  }
}

void PutAscii(std::string& out, const char* s) { PutAscii(out, s, std::strlen(s)); }

// Appends the units as they are, so U+4E2D gives the bytes 2D 4E and a surrogate pair passes
// through as two units.
void PutUnits(std::string& out, const std::u16string& s) {
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

void PutInt(std::string& out, int64_t v) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  PutAscii(out, buf, static_cast<size_t>(r.ptr - buf));
}

bool PutFloat(std::string& out, float f) {
  if (std::isnan(f)) return false;
  // to_chars would write "inf", so an infinity goes out as a number too large even for a double.
  if (std::isinf(f)) {
    PutAscii(out, f < 0 ? "-1e999" : "1e999");
    return true;
  }
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), f);
  PutAscii(out, buf, static_cast<size_t>(r.ptr - buf));
  return true;
}

// The range up to 0x20 takes in space, tab, CR and LF. A token holding any separator has to be
// wrapped.
bool IsSeparator(char16_t c) { return c <= 0x20 || c == u',' || c == u';'; }

// Appends `token` in a form the reader gives back unchanged; false with a
// reason when there is none.
bool PutToken(std::string& out, const std::u16string& token, std::string* why) {
  // Counts UTF-16 units, without the quotes or parentheses that may be added below.
  if (token.size() > static_cast<size_t>(VWScriptFile::kMaxTokenLength)) {
    *why = "is longer than " + std::to_string(VWScriptFile::kMaxTokenLength) + " characters";
    return false;
  }
  if (token.find(u'\0') != std::u16string::npos) {
    *why = "holds the character U+0000";
    return false;
  }
  // An empty token must be wrapped, or nothing would stand in its place; a first character that
  // opens a wrapped token would be taken for the wrapping.
  bool plain = !token.empty() && token[0] != u'"' && token[0] != u'(';
  if (plain && token.size() >= 2 && token[0] == u'/' && (token[1] == u'/' || token[1] == u'*')) {
    plain = false;  // would open a comment
  }
  for (size_t i = 0; plain && i < token.size(); ++i) plain = !IsSeparator(token[i]);
  if (plain) {
    PutUnits(out, token);
    return true;
  }
  // Quotes come first: an empty token becomes "" and North Gate becomes "North Gate". A token with
  // a quote inside, such as Well "old", goes on to parentheses and becomes (Well "old").
  if (token.find(u'"') == std::u16string::npos) {
    PutAscii(out, "\"");
    PutUnits(out, token);
    PutAscii(out, "\"");
    return true;
  }
  if (token.find(u')') == std::u16string::npos) {
    PutAscii(out, "(");
    PutUnits(out, token);
    PutAscii(out, ")");
    return true;
  }
  *why = "holds both '\"' and ')', which no token can hold together";
  // Only a token that needs wrapping gets this far; a")b has no separator and was written bare
  // above.
  return false;
}

// Music text is held in code page 936: it must come back from it unchanged.
bool FitsCodePage(const std::u16string& text) {
  // The conversion reads up to the first U+0000, so a text holding one comes back shorter and
  // fails here.
  VString narrow = ToNarrowString(text.c_str());
  VWString back = ToWideString(static_cast<const char*>(narrow));
  const char16_t* b = back;
  return std::u16string(b != nullptr ? b : u"") == text;
}

// Writes regions into a string it does not own, which must outlive it. A method that returns false
// may already have appended part of a region, so the caller has to discard the output.
class Encoder {
 public:
  explicit Encoder(std::string* out) : out_(*out) {}

  // Returns false in every case so that callers can return its result directly. Region 2 with
  // field marks[0].name starts the message "regions[2].marks[0].name: "; an empty field leaves
  // "regions[2]: ".
  bool Fail(int region, const std::string& field, const std::string& why) {
    error_ = "regions[" + std::to_string(region) + "]";
    if (!field.empty()) error_ += "." + field;
    error_ += ": " + why;
    return false;
  }

  // `lead_space` is true where the point follows a mark's name on the same line, false where it
  // starts a line.
  bool Point(int region, const std::string& field, const MakePoint& p, bool lead_space) {
    for (int i = 0; i < 3; ++i) {
      if (lead_space || i > 0) PutAscii(out_, " ");
      if (!PutFloat(out_, p[i])) return Fail(region, field, "NaN cannot be written to a region file");
    }
    return true;
  }

  bool Token(int region, const std::string& field, const std::u16string& token) {
    std::string why;
    if (!PutToken(out_, token, &why)) return Fail(region, field, "\"" + Utf8(token) + "\" " + why);
    return true;
  }

  bool Music(int region, const std::string& field, const std::u16string& text) {
    if (!FitsCodePage(text)) {
      return Fail(region, field, "\"" + Utf8(text) + "\" holds characters outside code page 936");
    }
    return Token(region, field, text);
  }

  // music\day.mp3 is written as day.mp3. A path shorter than the prefix does not match and is
  // refused too. SameRegions compares the whole path, so a loaded set matches only with the prefix
  // put back.
  bool MusicPath(int region, const std::string& field, const std::u16string& path) {
    if (path.compare(0, kMusicPrefixLength, kMusicPrefix) != 0) {
      return Fail(region, field,
                  "\"" + Utf8(path) + "\" does not begin with music\\ (a version 7 file always "
                  "holds both music paths)");
    }
    return Music(region, field, path.substr(kMusicPrefixLength));
  }

  // The order of the lines is the file's layout; note that the music list stands between the two
  // music paths.
  bool Region(int index, const MakeRegion& r) {
    if (!Token(index, "name", r.name)) return false;
    PutAscii(out_, "\r\n");
    // The three list sizes stand among the other numbers. Number 10, 3 points, 1 mark, priority 5,
    // target instance 0, 2 list entries, interval 30, loop type 1, instance 1, domain 0 and
    // protection on give "10 3 1 5 0 2 30 1 1 0 1".
    const int64_t values[] = {r.number,
                              static_cast<int64_t>(r.points.size()),
                              static_cast<int64_t>(r.marks.size()),
                              r.priority,
                              r.targetInstance,
                              static_cast<int64_t>(r.musicList.size()),
                              r.musicInterval,
                              r.loopType,
                              r.instance,
                              r.domain,
                              r.pkProtect ? 1 : 0};
    // Tested before any of the numbers is written. SameRegions indexes these lists with int, so
    // larger sizes would not fit there either.
    if (r.points.size() > INT32_MAX || r.marks.size() > INT32_MAX || r.musicList.size() > INT32_MAX) {
      return Fail(index, "", "too many entries for a region file");
    }
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) {
      if (i > 0) PutAscii(out_, " ");
      PutInt(out_, values[i]);
    }
    PutAscii(out_, "\r\n");
    if (!Point(index, "respawn", r.respawn, false)) return false;
    PutAscii(out_, "\r\n");
    for (size_t i = 0; i < r.points.size(); ++i) {
      if (!Point(index, "points[" + std::to_string(i) + "]", r.points[i], false)) return false;
      PutAscii(out_, "\r\n");
    }
    for (size_t i = 0; i < r.marks.size(); ++i) {
      const std::string field = "marks[" + std::to_string(i) + "]";
      if (!Token(index, field + ".name", r.marks[i].name)) return false;
      if (!Point(index, field + ".pos", r.marks[i].pos, true)) return false;
      PutAscii(out_, "\r\n");
    }
    if (!MusicPath(index, "musicPath", r.musicPath)) return false;
    PutAscii(out_, "\r\n");
    for (size_t i = 0; i < r.musicList.size(); ++i) {
      if (!Music(index, "musicList[" + std::to_string(i) + "]", r.musicList[i])) return false;
      PutAscii(out_, "\r\n");
    }
    if (!MusicPath(index, "musicPath2", r.musicPath2)) return false;
    PutAscii(out_, "\r\n");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  std::string& out_;
  std::string error_;
};

// Tells 0 from -0, which == takes as equal though their sign bits differ. The byte comparison also
// lets a NaN match one with the same bits.
bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0 || (a == b && a != 0);
}

bool SamePoint(const Point3& p, const MakePoint& q) {
  return SameFloat(p.x, q[0]) && SameFloat(p.y, q[1]) && SameFloat(p.z, q[2]);
}

// A null pointer counts as empty text, since a std::u16string cannot be built from one.
std::u16string Wide(const VWString& s) {
  const char16_t* p = s;
  return std::u16string(p != nullptr ? p : u"");
}

std::u16string NarrowAsWide(const VString& s) {
  VWString wide = ToWideString(static_cast<const char*>(s));
  return Wide(wide);
}

}  // namespace

bool EncodeRegionFile(const MakeSet& set, std::string* bytes, std::string* error) {
  bytes->clear();
  bytes->append("\xFF\xFE", 2);
  PutAscii(*bytes, "version 7\r\n");
  // No count of regions is written: after this value the regions simply follow one another.
  PutInt(*bytes, set.fileValue);
  PutAscii(*bytes, "\r\n");
  Encoder encoder(bytes);
  for (size_t i = 0; i < set.regions.size(); ++i) {
    if (!encoder.Region(static_cast<int>(i), set.regions[i])) {
      *error = encoder.error();
      // Drops what was written so far, so a failed call leaves no partial file in *bytes.
      bytes->clear();
      return false;
    }
  }
  return true;
}

// Leaves *error alone when the sets are the same. Each list is compared by size before its
// entries, which keeps the indexes within the loaded list; a difference in an entry names the list
// and not the entry.
bool SameRegions(const Precinct& loaded, const MakeSet& set, std::string* error) {
  auto differ = [&](size_t i, const char* field) {
    *error = "regions[" + std::to_string(i) + "]." + field + " would read back differently";
    return false;
  };
  if (loaded.fileValue != set.fileValue) {
    *error = "fileValue would read back differently";
    return false;
  }
  if (static_cast<size_t>(loaded.regions.size()) != set.regions.size()) {
    *error = "the file would hold " + std::to_string(loaded.regions.size()) + " regions, not " +
             std::to_string(set.regions.size());
    return false;
  }
  for (size_t i = 0; i < set.regions.size(); ++i) {
    const Precinct& a = *loaded.regions[static_cast<int>(i)];
    const MakeRegion& b = set.regions[i];
    if (Wide(a.name) != b.name) return differ(i, "name");
    if (a.number != b.number) return differ(i, "number");
    if (a.priority != b.priority) return differ(i, "priority");
    if (a.targetInstance != b.targetInstance) return differ(i, "targetInstance");
    if (a.musicInterval != b.musicInterval) return differ(i, "musicInterval");
    if (a.loopType != b.loopType) return differ(i, "loopType");
    if (a.instance != b.instance) return differ(i, "instance");
    if (a.domain != b.domain) return differ(i, "domain");
    if (a.pkProtect != b.pkProtect) return differ(i, "pkProtect");
    if (!SamePoint(a.respawn, b.respawn)) return differ(i, "respawn");
    if (static_cast<size_t>(a.points.size()) != b.points.size()) return differ(i, "points");
    for (size_t j = 0; j < b.points.size(); ++j) {
      if (!SamePoint(a.points[static_cast<int>(j)], b.points[j])) return differ(i, "points");
    }
    if (static_cast<size_t>(a.marks.GetSize()) != b.marks.size()) return differ(i, "marks");
    for (size_t j = 0; j < b.marks.size(); ++j) {
      const Precinct::MARK& m = *a.marks[static_cast<int>(j)];
      if (Wide(m.name) != b.marks[j].name || !SamePoint(m.pos, b.marks[j].pos)) {
        return differ(i, "marks");
      }
    }
    // The loaded set holds music text in the code page and `set` holds it as UTF-16, so the loaded
    // side is widened first.
    if (NarrowAsWide(a.musicPath) != b.musicPath) return differ(i, "musicPath");
    if (NarrowAsWide(a.musicPath2) != b.musicPath2) return differ(i, "musicPath2");
    if (static_cast<size_t>(a.musicList.GetSize()) != b.musicList.size()) {
      return differ(i, "musicList");
    }
    for (size_t j = 0; j < b.musicList.size(); ++j) {
      if (NarrowAsWide(*a.musicList[static_cast<int>(j)]) != b.musicList[j]) {
        return differ(i, "musicList");
      }
    }
  }
  return true;
}
