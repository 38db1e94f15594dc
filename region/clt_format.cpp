/*
 * Turns a region set into the bytes of its text file and tells whether a set read back equals the
 * one written. EncodeRegionFile picks the version, stops at the first VersionConflicts line,
 * writes the header, then lets one Encoder append the regions in order. The Encoder sends names
 * and music through PutToken and coordinates through PutFloat; the first value with no readable
 * form ends the run with a message built by Fail. SameRegions and SameRegion walk the
 * kRegionFields table, and the Same overload for each field's type decides equality. The version
 * limits stand in three places that must agree: VersionConflicts, AppendRegionFileHeader and
 * Encoder::Region.
 */
#include "region/clt_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "region/precinct.h"
#include "sdk/base/codepage.h"
#include "sdk/script/script_tokenizer.h"
#include "sdk/script/wscript_file.h"
#include "sdk/text/float_text.h"
#include "sdk/text/utf16.h"

namespace {

// The tokenizer that reads the file back decides what a token may hold.
using TokenRules = script_internal::ScriptTokenizer<char16_t>;

const char16_t kMusicPrefix[] = u"music\\";
// Counts UTF-16 units without the terminator; the backslash is one unit, so it must change
// together with kMusicPrefix.
const size_t kMusicPrefixLength = 6;

// Takes the length from the string itself, so a U+0000 inside the text stays in the view and
// PutToken can refuse it. The view borrows the string's buffer: a converted string must be kept in
// a local, as MusicPath does with `wide`.
std::u16string_view View(const VWString& s) {
  return std::u16string_view(s, static_cast<size_t>(s.GetLength()));
}

// UTF-8 of the text up to a U+0000, as messages show it.
std::string Utf8(std::u16string_view s) {
  const size_t end = s.find(u'\0');
  return vtext::Utf16ToUtf8(s.data(), end == std::u16string_view::npos ? s.size() : end);
}

// Appends ASCII text as UTF-16 LE.
void PutAscii(std::string& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The low byte goes first and the high byte is zero, which is right only for characters below
    // 0x80.
    out += s[i];
    out += '\0';
  }
}

void PutAscii(std::string& out, const char* s) { PutAscii(out, s, std::strlen(s)); }

void PutUnits(std::string& out, std::u16string_view s) {
  for (char16_t c : s) {
    // Low byte first whatever the machine's byte order: U+5317 becomes 17 53. Surrogate pairs pass
    // through as two units.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

void PutInt(std::string& out, int64_t v) {
  // The longest 64-bit number takes 20 characters with its sign, so 24 are enough. std::to_chars
  // writes no terminator, hence the length from r.ptr.
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  PutAscii(out, buf, static_cast<size_t>(r.ptr - buf));
}

bool PutFloat(std::string& out, float f) {
  // NaN is turned away before anything is appended; the caller supplies the message, since only it
  // knows the field.
  if (std::isnan(f)) return false;
  char buf[vtext::kFloatTextRoom];
  PutAscii(out, buf, static_cast<size_t>(vtext::PutFloat(buf, f) - buf));
  return true;
}

// Appends `token` in a form the reader gives back unchanged; false with a
// reason when there is none.
bool PutToken(std::string& out, std::u16string_view token, std::string* why) {
  // The limit counts UTF-16 units, so a character outside the BMP counts twice, and the quotes
  // added below are not counted.
  if (token.size() > static_cast<size_t>(VWScriptFile::kMaxTokenLength)) {
    *why = "is longer than " + std::to_string(VWScriptFile::kMaxTokenLength) + " characters";
    return false;
  }
  if (token.find(u'\0') != std::u16string_view::npos) {
    *why = "holds the character U+0000";
    return false;
  }
  // A bare token must not be empty, begin with an opener or a comment, or hold a separator.
  // Openers and comment marks matter at the start only, so x)" goes out bare although it holds
  // both closers, while an empty name has to be quoted to leave any trace in the line.
  bool plain = !token.empty() && !TokenRules::OpensQuote(token[0]);
  if (plain && token.size() >= 2 && TokenRules::OpensComment(token[0], token[1])) plain = false;
  for (size_t i = 0; plain && i < token.size(); ++i) plain = !TokenRules::IsSeparator(token[i]);
  if (plain) {
    PutUnits(out, token);
    return true;
  }
  // Quoted by the first opener whose closer the token does not hold.
  for (const char16_t opener : TokenRules::kQuoteOpeners) {
    const char16_t closer = TokenRules::QuoteCloser(opener);
    // The text is not escaped, so the closer must not occur in it. `"quoted" word` therefore goes
    // in parentheses and `(paren) word` in double quotes; `a ")` needs quoting for its space but
    // rules out both forms.
    if (token.find(closer) == std::u16string_view::npos) {
      PutUnits(out, std::u16string_view(&opener, 1));
      PutUnits(out, token);
      PutUnits(out, std::u16string_view(&closer, 1));
      return true;
    }
  }
  *why = "holds both '\"' and ')', which no token can hold together";
  return false;
}

// The music texts of one region that its record holds only in part: the
// first one of each field, in the order the file holds them.
struct RegionUnheld {
  const UnheldText* path = nullptr;
  const UnheldText* first_item = nullptr;  // the lowest item of musicList
  const UnheldText* path2 = nullptr;
};

// Appends region records to a string it does not own and keeps the message of the first failure.
// It holds a reference to the output and pointers into info.unheld, so both must outlive it. A
// failed call leaves the part already written in the output; clearing it is up to the caller.
class Encoder {
 public:
  Encoder(std::string* out, const Precinct& set, const SetInfo& info, int version)
      : out_(*out), version_(version) {
    // With nothing unheld the table stays empty, and Region then uses a blank entry instead of
    // indexing it.
    if (info.unheld.empty()) return;
    unheld_.resize(static_cast<size_t>(set.regions.size()));
    for (const UnheldText& u : info.unheld) {
      if (u.region < 0 || u.region >= set.regions.size()) continue;
      RegionUnheld& r = unheld_[static_cast<size_t>(u.region)];
      if (u.key == "musicPath" && r.path == nullptr) r.path = &u;
      if (u.key == "musicPath2" && r.path2 == nullptr) r.path2 = &u;
      // The entries may come in any item order, so the lowest item is kept. One is enough, because
      // encoding stops at the first item that cannot be written.
      if (u.key == "musicList" && (r.first_item == nullptr || u.item < r.first_item->item)) {
        r.first_item = &u;
      }
    }
  }

  // Returns false in every case so that callers can refuse in one statement. With a field the
  // message reads like "regions[3].marks[0].pos: ..."; an empty field leaves out the dot.
  bool Fail(int region, const std::string& field, const std::string& why) {
    error_ = "regions[" + std::to_string(region) + "]";
    if (!field.empty()) error_ += "." + field;
    error_ += ": " + why;
    return false;
  }

  bool Point(int region, const std::string& field, const Point3& p, bool lead_space) {
    const float values[] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      // A mark's position follows its name on the same line and needs a space before x; respawn
      // and points start their line and must not have one.
      if (lead_space || i > 0) PutAscii(out_, " ");
      if (!PutFloat(out_, values[i])) {
        return Fail(region, field, "NaN cannot be written to a region file");
      }
    }
    return true;
  }

  bool Token(int region, const std::string& field, std::u16string_view token) {
    std::string why;
    if (!PutToken(out_, token, &why)) return Fail(region, field, "\"" + Utf8(token) + "\" " + why);
    return true;
  }

  // Music text (after the prefix of a path); `unheld` when the record holds
  // it only in part, `skip` the prefix's length in it.
  bool Music(int region, const std::string& field, std::u16string_view text,
             const UnheldText* unheld, size_t skip) {
    // This test comes before the token rules because the record's own text is incomplete here and
    // could be written without complaint. The message quotes the full text from `unheld` instead,
    // less the prefix for a path.
    if (unheld != nullptr) {
      return Fail(region, field,
                  "\"" + unheld->utf8.substr(skip) + "\" holds characters outside code page 936");
    }
    return Token(region, field, text);
  }

  bool MusicPath(int region, const std::string& field, const VString& path,
                 const UnheldText* unheld) {
    const VWString wide = ToWideString(static_cast<const char*>(path));
    const std::u16string_view text = View(wide);
    // The comparison is exact, case included: "Music\day.mp3" is refused. A text shorter than the
    // prefix simply compares unequal. The prefix itself is not written, so music\day.mp3 goes out
    // as day.mp3 and a bare "music\" as an empty quoted token.
    if (text.compare(0, kMusicPrefixLength, kMusicPrefix) != 0) {
      return Fail(region, field,
                  "\"" + (unheld != nullptr ? unheld->utf8 : Utf8(text)) +
                      "\" does not begin with music\\ (a version " + std::to_string(version_) +
                      " file always holds both music paths)");
    }
    return Music(region, field, text.substr(kMusicPrefixLength), unheld, kMusicPrefixLength);
  }

  // Appends one record: name, count line, respawn, points, marks, first music path, music list
  // and, from version 3, the second music path. The order is the format, as the lines carry no
  // labels.
  bool Region(int index, const Precinct& r) {
    const RegionUnheld none;
    const RegionUnheld& unheld =
        unheld_.empty() ? none : unheld_[static_cast<size_t>(index)];
    if (!Token(index, "name", View(r.name))) return false;
    PutAscii(out_, "\r\n");
    // The count line of the version: the number from version 2, the
    // instance from 4, the domain from 6, the PK flag from 7.
    int64_t values[11];
    size_t count = 0;
    // Version 7 fills all 11 places and version 1 only seven. A version 7 region numbered 4 with 3
    // points, 1 mark, priority 0, target 0, 2 music items, interval 60, loop type 1, instance 1,
    // domain 0 and the flag set gives "4 3 1 0 0 2 60 1 1 0 1". The three list sizes are the only
    // sign of how many lines follow, so they must match the loops below.
    if (version_ >= 2) values[count++] = r.number;
    for (const int64_t v : {int64_t{r.points.size()}, int64_t{r.marks.GetSize()}, int64_t{r.priority},
                            int64_t{r.targetInstance}, int64_t{r.musicList.GetSize()},
                            int64_t{r.musicInterval}, int64_t{r.loopType}}) {
      values[count++] = v;
    }
    if (version_ >= 4) values[count++] = r.instance;
    if (version_ >= 6) values[count++] = r.domain;
    if (version_ >= 7) values[count++] = r.pkProtect ? 1 : 0;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) PutAscii(out_, " ");
      PutInt(out_, values[i]);
    }
    PutAscii(out_, "\r\n");
    if (!Point(index, "respawn", r.respawn, false)) return false;
    PutAscii(out_, "\r\n");
    for (int i = 0; i < r.points.size(); ++i) {
      if (!Point(index, "points[" + std::to_string(i) + "]", r.points[i], false)) return false;
      PutAscii(out_, "\r\n");
    }
    for (int i = 0; i < r.marks.GetSize(); ++i) {
      const std::string field = "marks[" + std::to_string(i) + "]";
      if (!Token(index, field + ".name", View(r.marks[i]->name))) return false;
      if (!Point(index, field + ".pos", r.marks[i]->pos, true)) return false;
      PutAscii(out_, "\r\n");
    }
    if (!MusicPath(index, "musicPath", r.musicPath, unheld.path)) return false;
    PutAscii(out_, "\r\n");
    for (int i = 0; i < r.musicList.GetSize(); ++i) {
      const UnheldText* item =
          unheld.first_item != nullptr && unheld.first_item->item == i ? unheld.first_item : nullptr;
      const VWString wide = ToWideString(static_cast<const char*>(*r.musicList[i]));
      if (!Music(index, "musicList[" + std::to_string(i) + "]", View(wide), item, 0)) return false;
      PutAscii(out_, "\r\n");
    }
    if (version_ >= 3) {
      if (!MusicPath(index, "musicPath2", r.musicPath2, unheld.path2)) return false;
      PutAscii(out_, "\r\n");
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  std::string& out_;
  const int version_;
  std::string error_;
  std::vector<RegionUnheld> unheld_;  // per region; empty when nothing is unheld
};

// Whether a value reads back as the same: floats bit for bit (0 and -0
// differ), text unit for unit, lists entry for entry.
bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0 || (a == b && a != 0); }
bool Same(int32_t a, int32_t b) { return a == b; }
bool Same(bool a, bool b) { return a == b; }
bool Same(const Point3& a, const Point3& b) {
  return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z);
}
bool Same(const VWString& a, const VWString& b) { return View(a) == View(b); }
bool Same(const VString& a, const VString& b) {
  // Lengths are compared first, so memcmp stays within both buffers and bytes after an embedded
  // zero count too.
  return a.GetLength() == b.GetLength() &&
         std::memcmp(static_cast<const char*>(a), static_cast<const char*>(b),
                     static_cast<size_t>(a.GetLength())) == 0;
}
bool Same(const vsdk::vector<Point3>& a, const vsdk::vector<Point3>& b) {
  if (a.size() != b.size()) return false;
  for (int j = 0; j < a.size(); ++j) {
    if (!Same(a[j], b[j])) return false;
  }
  return true;
}
bool Same(const VPtrArray<VString*>& a, const VPtrArray<VString*>& b) {
  if (a.GetSize() != b.GetSize()) return false;
  for (int j = 0; j < a.GetSize(); ++j) {
    // Compares the strings pointed to, not the pointers, since two separately built sets never
    // share them.
    if (!Same(*a[j], *b[j])) return false;
  }
  return true;
}
bool Same(const VPtrArray<Precinct::MARK*>& a, const VPtrArray<Precinct::MARK*>& b) {
  if (a.GetSize() != b.GetSize()) return false;
  for (int j = 0; j < a.GetSize(); ++j) {
    bool same = true;
    // ForEachField gives no way to stop early, so `same` turns the remaining calls into no-ops
    // once a field differs.
    ForEachField(kMarkFields, [&](const auto& field) {
      same = same && Same(a[j]->*field.member, b[j]->*field.member);
    });
    if (!same) return false;
  }
  return true;
}

}  // namespace

int WrittenVersion(const SetInfo& info) {
  return info.version_known ? info.version : Precinct::kMaxVersion;
}

// Reports a value only when an older layout would lose it: instance 1 passes in version 3 because
// such files read as 1, while instance 2 is listed. A new version-dependent field needs its test
// here and its place in Encoder::Region.
std::vector<std::string> VersionConflicts(const Precinct& set, int version) {
  std::vector<std::string> lines;
  const std::string in_file = " cannot be held by a version " + std::to_string(version) + " file";
  if (version > Precinct::kMaxVersion) {
    lines.push_back("version: " + std::to_string(version) + " is above " +
                    std::to_string(Precinct::kMaxVersion) + ", the highest version of a region file");
    return lines;
  }
  if (version < 5 && set.fileValue != 0) {
    lines.push_back("fileValue: " + std::to_string(set.fileValue) + in_file +
                    " (the file-level number comes with version 5)");
  }
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& r = *set.regions[i];
    const std::string region = "regions[" + std::to_string(i) + "].";
    if (version < 2 && r.number != 0) {
      lines.push_back(region + "number: " + std::to_string(r.number) + in_file +
                      " (region numbers come with version 2)");
    }
    if (version < 3 && !r.musicPath2.IsEmpty()) {
      lines.push_back(region + "musicPath2: \"" + NarrowToUtf8(r.musicPath2) + "\"" + in_file +
                      " (the second music path comes with version 3)");
    }
    if (version < 4 && r.instance != 1) {
      lines.push_back(region + "instance: " + std::to_string(r.instance) + in_file +
                      " (instance numbers come with version 4; older files read 1)");
    }
    if (version < 6 && r.domain != 0) {
      lines.push_back(region + "domain: " + std::to_string(r.domain) + in_file +
                      " (domain numbers come with version 6)");
    }
    if (version < 7 && r.pkProtect) {
      lines.push_back(region + "pkProtect: true" + in_file + " (PK protection comes with version 7)");
    }
  }
  return lines;
}

void AppendRegionFileHeader(int version, int32_t file_value, std::string* bytes) {
  // The length is given explicitly because these are raw bytes, already in file order, and must
  // not go through PutAscii, which would widen them.
  bytes->append("\xFF\xFE", 2);
  PutAscii(*bytes, "version ");
  PutInt(*bytes, version);
  PutAscii(*bytes, "\r\n");
  if (version >= 5) {
    PutInt(*bytes, file_value);
    PutAscii(*bytes, "\r\n");
  }
}

bool EncodeRegion(const Precinct& set, const SetInfo& info, int index, int version,
                  std::string* bytes, std::string* error) {
  // Builds a new Encoder on each call, which goes through all of info.unheld again. `index` must
  // be a valid region, and on failure the bytes appended so far stay in *bytes.
  Encoder encoder(bytes, set, info, version);
  if (!encoder.Region(index, *set.regions[index])) {
    *error = encoder.error();
    return false;
  }
  return true;
}

bool EncodeRegionFile(const Precinct& set, const SetInfo& info, std::string* bytes,
                      std::string* error) {
  bytes->clear();
  const int version = WrittenVersion(info);
  // Checked before any output, because Encoder::Region leaves out fields the version lacks without
  // a word.
  const std::vector<std::string> conflicts = VersionConflicts(set, version);
  if (!conflicts.empty()) {
    *error = conflicts.front();
    return false;
  }
  AppendRegionFileHeader(version, set.fileValue, bytes);
  Encoder encoder(bytes, set, info, version);
  for (int i = 0; i < set.regions.size(); ++i) {
    if (!encoder.Region(i, *set.regions[i])) {
      *error = encoder.error();
      bytes->clear();
      return false;
    }
  }
  return true;
}

bool SameRegion(const Precinct& a, const Precinct& b) {
  bool same = true;
  // Each field's type picks its Same overload, so a field of a new type in the table needs an
  // overload of its own.
  ForEachField(kRegionFields, [&](const auto& field) {
    same = same && Same(a.*field.member, b.*field.member);
  });
  return same;
}

bool SameRegions(const Precinct& loaded, const Precinct& set, std::string* error) {
  if (loaded.fileValue != set.fileValue) {
    *error = "fileValue would read back differently";
    return false;
  }
  if (loaded.regions.size() != set.regions.size()) {
    *error = "the file would hold " + std::to_string(loaded.regions.size()) + " regions, not " +
             std::to_string(set.regions.size());
    return false;
  }
  for (int i = 0; i < set.regions.size(); ++i) {
    const Precinct& a = *loaded.regions[i];
    const Precinct& b = *set.regions[i];
    std::string_view differs;
    ForEachField(kRegionFields, [&](const auto& field) {
      // Only the first differing key is kept, in table order, which may not be the order of the
      // file.
      if (differs.empty() && !Same(a.*field.member, b.*field.member)) differs = field.key;
    });
    if (!differs.empty()) {
      *error = "regions[" + std::to_string(i) + "]." + std::string(differs) +
               " would read back differently";
      return false;
    }
  }
  return true;
}
