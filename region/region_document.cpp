#include "region/region_document.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "region/clt_format.h"
#include "region/parallel.h"
#include "region/region_match.h"
#include "sdk/script/script_tokenizer.h"

namespace {

using Tokenizer = script_internal::ScriptTokenizer<char16_t>;

// Runs work(begin, end) over [0, count) in about as many pieces as the
// machine has processors (at most 16), none below `min_piece`; a small count
// runs here alone.
template <class Work>
void ParallelFor(int count, int min_piece, Work work) {
  const int threads = WorkerCount(count / std::max(min_piece, 1), 16);
  const int grain = std::max(min_piece, (count + threads - 1) / threads);
  ::ParallelFor(count, grain, threads, [&](int begin, int end, int) { work(begin, end); });
}

// Where a read found its token, in code units; `begin` kNone when the read
// found none (the value then repeats the token before).
struct Span {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t begin = kNone;
  uint32_t end = kNone;
  bool found() const { return begin != kNone; }
};

// The reads of one record as the region loader makes them, over the text
// itself: the spans of the tokens each value was read from, in record order.
struct RecordTokens {
  std::vector<Span> slots;
  bool whole = true;  // every read found its token
  int points = 0;  // the counts as read (below 0 read as 0)
  int marks = 0;
  int music = 0;
};

// Same-line and cross-line token reads over units [0, end) from a position,
// by the reader's own rules, noting where each token starts. Tokens are not
// copied: a value is taken from the text of the last token found, as the
// reader's token array would hold it.
class Walker {
 public:
  Walker(const char16_t* units, uint32_t size) : units_(units), end_(units + size), pos_(units) {}

  uint32_t position() const { return static_cast<uint32_t>(pos_ - units_); }
  void set_position(uint32_t position) { pos_ = units_ + position; }
  bool AtEnd() const { return pos_ >= end_; }
  // The span of the last read that found a token.
  Span last_found() const { return last_found_; }

  // One read; *span where its token lies.
  bool Read(bool cross_line, Span* span) {
    const char16_t* start = nullptr;
    Tokenizer tokenizer(&pos_, end_, &line_, token_);
    const bool found = tokenizer.ReadToken(cross_line, [&start](const char16_t* p, const char16_t* end) {
      start = p;
      if (Tokenizer::OpensQuote(*p)) return 0;
      // A plain token of a length the reader takes whole: claimed as it is.
      const char16_t* q = p;
      const char16_t* limit = end - p > Tokenizer::kMaxTokenLength ? p + Tokenizer::kMaxTokenLength : end;
      while (q < limit && !Tokenizer::IsSeparator(*q)) ++q;
      if (q == limit && q < end && !Tokenizer::IsSeparator(*q)) return 0;  // over-long
      return static_cast<int>(q - p);
    });
    if (found) {
      span->begin = static_cast<uint32_t>(start - units_);
      span->end = position();
      last_found_ = *span;
      // The token's text: inside the quotes of a quoted one.
      text_begin_ = start;
      text_end_ = pos_;
      if (Tokenizer::OpensQuote(*start)) {
        ++text_begin_;
        if (text_end_ > text_begin_ && text_end_[-1] == Tokenizer::QuoteCloser(*start)) --text_end_;
      }
    } else {
      *span = Span();
      if (start != nullptr) {
        // An over-long token: the reader keeps its first units.
        text_begin_ = start + (Tokenizer::OpensQuote(*start) ? 1 : 0);
        text_end_ = text_begin_ + Tokenizer::kMaxTokenLength;
      }
    }
    return found;
  }

  // Whether the last token's text equals `word` but for the case of A-Z.
  bool TokenIs(std::u16string_view word) const {
    if (static_cast<size_t>(text_end_ - text_begin_) != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      char16_t c = text_begin_[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
      if (c != word[i]) return false;
    }
    return true;
  }

  // The last token's text as ReadInt converts it.
  int TokenInt() const {
    const char16_t* s = text_begin_;
    const char16_t* e = text_end_;
    while (s < e && (*s == ' ' || (*s >= 9 && *s <= 13))) ++s;
    bool negative = false;
    if (s < e && (*s == '-' || *s == '+')) negative = *s++ == '-';
    int64_t value = 0;
    for (; s < e && *s >= '0' && *s <= '9'; ++s) {
      value = value * 10 + (*s - '0');
      if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
  }

  // The reads of one record of `version` from the position; false when a
  // music name cannot be read (the loader's failure too). With `keep` the
  // span of every read goes to out->slots; else only whether all found
  // their tokens (out->whole).
  bool Record(int version, RecordTokens* out, bool keep = true) {
    std::vector<Span>& slots = out->slots;
    slots.clear();
    out->whole = true;
    Span span;
    auto read = [&](bool cross) {
      const bool found = Read(cross, &span);
      if (keep) slots.push_back(span);
      out->whole = out->whole && found;
      return found;
    };
    read(true);  // name
    if (version >= 2) {
      read(true);
      read(false);
    } else {
      read(true);
    }
    const int point_count = TokenInt();
    read(false);
    const int mark_count = TokenInt();
    read(false);  // priority
    read(false);  // target instance
    read(false);
    const int music_count = TokenInt();
    read(false);  // interval
    read(false);  // loop type
    if (version >= 4) read(false);
    if (version >= 6) read(false);
    if (version >= 7) read(false);
    for (int i = 0; i < 3; ++i) read(i == 0);
    out->points = 0;
    for (int i = 0; i < point_count && !AtEnd(); ++i) {
      for (int c = 0; c < 3; ++c) read(c == 0);
      ++out->points;
    }
    out->marks = 0;
    for (int i = 0; i < mark_count && !AtEnd(); ++i) {
      if (!read(true)) break;
      for (int c = 0; c < 3; ++c) read(false);
      ++out->marks;
    }
    read(true);  // music path
    out->music = 0;
    for (int i = 0; i < music_count; ++i) {
      if (!read(true)) return false;
      ++out->music;
    }
    if (version >= 3) read(true);
    return true;
  }

 private:
  const char16_t* units_;
  const char16_t* end_;
  const char16_t* pos_;
  const char16_t* text_begin_ = nullptr;  // the last token's text
  const char16_t* text_end_ = nullptr;
  Span last_found_;
  int32_t line_ = 0;
  char16_t token_[Tokenizer::kMaxTokenLength + 1] = {};
};

bool IsSeparatorButLineFeed(char16_t c) { return c != '\n' && Tokenizer::IsSeparator(c); }

// From `pos` (just after a token) over separators and a line comment to
// just past the line feed that ends the line; `pos` itself when anything
// else comes first.
uint32_t ThroughLineEnd(const char16_t* units, uint32_t size, uint32_t pos) {
  uint32_t q = pos;
  while (q < size && IsSeparatorButLineFeed(units[q])) ++q;
  if (q + 1 < size && units[q] == '/' && units[q + 1] == '/') {
    while (q < size && units[q] != '\n') ++q;
  }
  return q < size && units[q] == '\n' ? q + 1 : pos;
}

std::u16string_view UnitsOf(const std::string& bytes) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

void PutUnits(std::string* out, std::u16string_view units) {
  out->append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

bool EndsWithSeparator(const std::string& out) {
  if (out.size() < 4) return true;  // the byte-order mark alone
  const char16_t last = static_cast<char16_t>(static_cast<uint8_t>(out[out.size() - 2]) |
                                              static_cast<uint8_t>(out[out.size() - 1]) << 8);
  return Tokenizer::IsSeparator(last);
}

// Whether a plain token written in place of another would run into the text
// after it: a quoted token may be followed directly by another token.
bool NeedsSpaceAfter(std::u16string_view spelling, char16_t next) {
  if (spelling.empty()) return false;
  const char16_t first = spelling.front();
  if (Tokenizer::OpensQuote(first)) return false;
  return !Tokenizer::IsSeparator(next);
}

// A region record alone, as a whole file of `version`, read with the region
// loader: what its text holds.
bool ReadAlone(std::u16string_view text, int version, Precinct* out) {
  std::string file = "\xFF\xFE";
  std::u16string header = u"version ";
  for (char c : std::to_string(version)) header += static_cast<char16_t>(c);
  header += version >= 5 ? u"\n0\n" : u"\n";
  PutUnits(&file, header);
  PutUnits(&file, text);
  Precinct::LoadRecord record;
  return out->LoadFromMemory(file.data(), file.size(), &record) && out->regions.size() == 1 &&
         record.text_ended_at == Precinct::LoadValue::kNone;
}

bool SameValues(const Precinct& a, const Precinct& b) { return SameRegion(a, b); }

// The header a run of regions of `version` is read under.
std::u16string RunHeader(int version) {
  std::u16string header = u"version ";
  for (char c : std::to_string(version)) header += static_cast<char16_t>(c);
  header += version >= 5 ? u"\n0\n" : u"\n";
  return header;
}

// `text`, the text of `count` regions, read with the region loader as a file
// of its own under `header`: false unless it reads as exactly `count`.
bool ReadRun(std::u16string_view text, const std::u16string& header, int count, Precinct* run,
             Precinct::LoadRecord* record) {
  std::string file = "\xFF\xFE";
  file.reserve(2 + (header.size() + text.size()) * 2);
  PutUnits(&file, header);
  PutUnits(&file, text);
  return run->LoadFromMemory(file.data(), file.size(), record) && run->regions.size() == count;
}

// Reads runs of regions with the region loader while the text is still
// being divided, each run as a file of `version` of its own on a thread of
// its own: a region's values depend on its text alone. Every thread is
// joined, and the regions not handed on freed, by Finish or the destructor.
class RunLoader {
 public:
  // The runs' regions are counted in this many.
  static constexpr int kRunLength = 4096;

  RunLoader(std::u16string_view units, int version) : units_(units), header_(RunHeader(version)) {}
  ~RunLoader() { Join(); }
  RunLoader(const RunLoader&) = delete;
  RunLoader& operator=(const RunLoader&) = delete;

  // Starts reading the `count` regions whose text is units[begin, end).
  void Add(uint32_t begin, uint32_t end, int count) {
    auto run = std::make_unique<Run>();
    Run* r = run.get();
    const std::u16string_view text = units_.substr(begin, end - begin);
    runs_.push_back(std::move(run));
    r->job.Start([this, r, text, count] { r->ok = ReadRun(text, header_, count, &r->set, &r->record); });
  }

  // Waits for every run; their regions go to *out in order and *last is the
  // record of the last run. False when a run did not read as exactly its
  // regions (nothing is then appended) or *out could not hold them.
  bool Finish(vsdk::vector<Precinct*>* out, Precinct::LoadRecord* last) {
    Join();
    for (const auto& run : runs_) {
      if (!run->ok) return false;
    }
    bool all = true;
    for (const auto& run : runs_) {
      for (int i = 0; i < run->set.regions.size(); ++i) {
        Precinct* r = run->set.regions[i];
        const int before = out->size();
        if (all) out->push_back(r);
        if (!all || out->size() == before) {
          delete r;
          all = false;
        }
      }
      run->set.regions.clear();
    }
    if (!runs_.empty()) *last = runs_.back()->record;
    return all;
  }

 private:
  struct Run {
    BackgroundJob job;
    Precinct set;
    Precinct::LoadRecord record;
    bool ok = false;
  };

  void Join() {
    for (const auto& run : runs_) {
      run->job.Join();
    }
  }

  std::u16string_view units_;
  std::u16string header_;
  std::vector<std::unique_ptr<Run>> runs_;
};

// The region `r` encoded alone in `version`, as UTF-16 units.
bool Encode(const Precinct& r, const std::vector<UnheldText>& unheld, int index, int version,
            std::u16string* units, std::string* error) {
  Precinct one;
  one.regions.push_back(const_cast<Precinct*>(&r));
  SetInfo info;
  for (UnheldText u : unheld) {
    u.region = 0;
    info.unheld.push_back(u);
  }
  std::string bytes;
  std::string why;
  const bool encoded = EncodeRegion(one, info, 0, version, &bytes, &why);
  one.regions.clear();
  if (!encoded) {
    // The message names the region by its index in the set.
    const size_t dot = why.find(']');
    *error = "regions[" + std::to_string(index) + why.substr(dot == std::string::npos ? 0 : dot);
    return false;
  }
  units->assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  return true;
}

// The meaning of each slot of a record's reads, so that slots of two
// layouts can be paired: (kind, item, component).
struct SlotKey {
  int kind;
  int item;
  int part;
  bool operator==(const SlotKey& o) const {
    return kind == o.kind && item == o.item && part == o.part;
  }
};

enum SlotKind { kName, kNumber, kCount, kScalar, kRespawn, kPoint, kMarkName, kMarkPos, kMusicPath, kMusic, kMusicPath2 };

std::vector<SlotKey> SlotKeys(int version, const RecordTokens& tokens) {
  std::vector<SlotKey> keys;
  keys.push_back({kName, 0, 0});
  if (version >= 2) keys.push_back({kNumber, 0, 0});
  keys.push_back({kCount, 0, 0});  // points
  keys.push_back({kCount, 1, 0});  // marks
  keys.push_back({kScalar, 0, 0});  // priority
  keys.push_back({kScalar, 1, 0});  // target instance
  keys.push_back({kCount, 2, 0});  // music
  keys.push_back({kScalar, 2, 0});  // interval
  keys.push_back({kScalar, 3, 0});  // loop type
  if (version >= 4) keys.push_back({kScalar, 4, 0});
  if (version >= 6) keys.push_back({kScalar, 5, 0});
  if (version >= 7) keys.push_back({kScalar, 6, 0});
  for (int c = 0; c < 3; ++c) keys.push_back({kRespawn, 0, c});
  for (int i = 0; i < tokens.points; ++i) {
    for (int c = 0; c < 3; ++c) keys.push_back({kPoint, i, c});
  }
  for (int i = 0; i < tokens.marks; ++i) {
    keys.push_back({kMarkName, i, 0});
    for (int c = 0; c < 3; ++c) keys.push_back({kMarkPos, i, c});
  }
  keys.push_back({kMusicPath, 0, 0});
  for (int i = 0; i < tokens.music; ++i) keys.push_back({kMusic, i, 0});
  if (version >= 3) keys.push_back({kMusicPath2, 0, 0});
  return keys;
}

// The slots of the canonical text of a record, and their keys.
bool CanonicalSlots(std::u16string_view text, int version, RecordTokens* tokens,
                    std::vector<SlotKey>* keys) {
  Walker walker(text.data(), static_cast<uint32_t>(text.size()));
  if (!walker.Record(version, tokens)) return false;
  *keys = SlotKeys(version, *tokens);
  return keys->size() == tokens->slots.size();
}

struct SlotKeyHash {
  size_t operator()(const SlotKey& k) const {
    return static_cast<size_t>(k.kind) * 1000003u ^ static_cast<size_t>(k.item) * 7u ^ static_cast<size_t>(k.part);
  }
};

}  // namespace

RegionDocument::RegionDocument() = default;

RegionDocument::~RegionDocument() {
  for (Precinct* r : dropped_) delete r;
}

void RegionDocument::Clear() {
  for (Precinct* r : dropped_) delete r;
  dropped_.clear();
  for (int i = 0; i < set_.regions.size(); ++i) delete set_.regions[i];
  set_.regions.clear();
  set_.fileValue = 0;
  entries_.clear();
  ranges_.clear();
  patchable_.clear();
  originals_.clear();
  bytes_.clear();
  version_ = loaded_version_ = 0;
}

bool RegionDocument::Load(std::string bytes, std::string* error) {
  Clear();
  bytes_ = std::move(bytes);
  const bool text = bytes_.size() >= 2 && bytes_.size() <= size_t{INT32_MAX} &&
                    static_cast<uint8_t>(bytes_[0]) == 0xFF && static_cast<uint8_t>(bytes_[1]) == 0xFE;
  const std::u16string_view units = text ? UnitsOf(bytes_) : std::u16string_view();
  const uint32_t size = static_cast<uint32_t>(units.size());
  Walker walker(units.data(), size);
  // The header: the "version" token, its number, the file-level number.
  Span span;
  bool divided = text;
  while (divided) {
    divided = walker.Read(true, &span);
    if (divided && walker.TokenIs(u"version")) break;
  }
  int version = 0;
  uint32_t header_end = 0;
  if (divided) {
    keyword_ = {span.begin, span.end};
    header_end = walker.position();
    version_token_ = {header_end, header_end};
    if (walker.Read(false, &span)) version_token_ = {span.begin, span.end};
    version = walker.TokenInt();
    header_end = walker.position();
    file_value_token_ = {header_end, header_end};
    if (version >= 5) {
      if (walker.Read(true, &span)) file_value_token_ = {span.begin, span.end};
      header_end = walker.position();
    }
    header_end = ThroughLineEnd(units.data(), size, header_end);
    divided = version <= Precinct::kMaxVersion;
  }
  header_ = {0, header_end};
  // The regions: each as far as its reads go, and the rest of its line.
  struct Counts {
    int points, marks, music;
    bool whole;
  };
  std::vector<Counts> counts;
  std::vector<uint32_t> begins, ends;
  RecordTokens tokens;
  uint32_t begin = header_end;
  // Runs of regions are read as soon as they are divided.
  RunLoader loader(units, version);
  size_t run_first = 0;
  while (divided) {
    walker.set_position(begin);
    if (!walker.Read(true, &span)) break;
    walker.set_position(begin);
    if (!walker.Record(version, &tokens, false)) {
      divided = false;
      break;
    }
    const uint32_t end = ThroughLineEnd(units.data(), size, walker.position());
    begins.push_back(begin);
    ends.push_back(end);
    counts.push_back({tokens.points, tokens.marks, tokens.music, tokens.whole});
    begin = end;
    if (begins.size() - run_first == RunLoader::kRunLength) {
      loader.Add(begins[run_first], end, RunLoader::kRunLength);
      run_first = begins.size();
    }
  }
  if (divided && run_first < begins.size()) {
    loader.Add(begins[run_first], ends.back(), static_cast<int>(begins.size() - run_first));
  }
  tail_begin_ = begin;
  // The values: the header and the runs of regions, each read by the region
  // loader from its own text.
  Precinct::LoadRecord header_record, last_record;
  bool read = false;
  if (divided) {
    std::string header_file = "\xFF\xFE";
    PutUnits(&header_file, units.substr(0, header_end));
    Precinct header_set;
    read = header_set.LoadFromMemory(header_file.data(), header_file.size(), &header_record) &&
           header_set.regions.size() == 0 && header_record.version == version;
    set_.fileValue = header_set.fileValue;
    if (read && !begins.empty()) {
      read = loader.Finish(&set_.regions, &last_record);
    }
  }
  if (!read) {
    // Read whole, for the reason the loader gives.
    for (int i = 0; i < set_.regions.size(); ++i) delete set_.regions[i];
    set_.regions.clear();
    Precinct whole;
    Precinct::LoadRecord record;
    const bool loaded = whole.LoadFromMemory(bytes_.data(), bytes_.size(), &record);
    using Stop = Precinct::LoadStop;
    if (loaded) {
      *error = "the file's text could not be divided into its regions";
    } else {
      switch (record.stop) {
        case Stop::kNoText: *error = "not a region file (no UTF-16 text with a byte-order mark)"; break;
        case Stop::kNoVersion: *error = "not a region file (no \"version\")"; break;
        case Stop::kUnsupportedVersion:
          *error = "version " + std::to_string(record.version) + " is above 7";
          break;
        case Stop::kOutOfMemory: *error = "out of memory"; break;
        default:
          *error = "region " + std::to_string(record.failed_region) + " cannot be read; the file is not whole";
      }
    }
    Clear();
    return false;
  }
  const int count = set_.regions.size();
  ranges_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ranges_.push_back({begins[static_cast<size_t>(i)], ends[static_cast<size_t>(i)]});
  // Where the text ends open: reads that ran out, or a last token in a quote
  // that the text never closes.
  open_source_ = -1;
  open_header_ = false;
  const bool ran_out = (count > 0 ? last_record : header_record).text_ended_at != Precinct::LoadValue::kNone;
  const Span last_ = walker.last_found();
  const bool unclosed = last_.found() && last_.end == size && Tokenizer::OpensQuote(units[last_.begin]) &&
                        (last_.end - last_.begin < 2 ||
                         units[last_.end - 1] != Tokenizer::QuoteCloser(units[last_.begin]));
  if (ran_out || unclosed) {
    if (count > 0) {
      open_source_ = count - 1;
    } else {
      open_header_ = true;
    }
  }
  loaded_version_ = version_ = version;
  loaded_file_value_ = set_.fileValue;
  patchable_.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Precinct& r = *set_.regions[i];
    const Counts& c = counts[static_cast<size_t>(i)];
    patchable_[static_cast<size_t>(i)] = c.whole && c.points == r.points.size() &&
                                         c.marks == r.marks.GetSize() && c.music == r.musicList.GetSize();
  }
  if (open_source_ >= 0) patchable_[static_cast<size_t>(open_source_)] = false;  // laid out afresh
  entries_.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) entries_[static_cast<size_t>(i)].source = i;
  originals_.resize(static_cast<size_t>(count));
  // The file's line ends: those of its first line.
  line_end_.clear();
  const size_t lf = units.find(u'\n');
  if (lf != std::u16string_view::npos && (lf == 0 || units[lf - 1] != u'\r')) {
    PutUnits(&line_end_, u"\n");
  } else {
    PutUnits(&line_end_, u"\r\n");
  }
  return true;
}

void RegionDocument::Replace(int index, std::unique_ptr<Precinct> region,
                             std::vector<UnheldText> unheld) {
  Entry& entry = entries_[static_cast<size_t>(index)];
  Precinct* old = set_.regions[index];
  if (entry.source >= 0 && !entry.changed) {
    originals_[static_cast<size_t>(entry.source)].reset(old);  // kept for its spellings
  } else {
    delete old;
  }
  set_.regions[index] = region.release();
  entry.changed = true;
  entry.unheld = std::move(unheld);
}

void RegionDocument::Insert(int index, std::unique_ptr<Precinct> region,
                            std::vector<UnheldText> unheld) {
  // The region list grows at its end; the new one moves down into place.
  set_.regions.push_back(region.release());
  for (int i = set_.regions.size() - 1; i > index; --i) std::swap(set_.regions[i], set_.regions[i - 1]);
  Entry entry;
  entry.changed = true;
  entry.unheld = std::move(unheld);
  entries_.insert(entries_.begin() + index, std::move(entry));
}

void RegionDocument::Remove(int index) {
  delete set_.regions[index];
  set_.regions.erase(set_.regions.begin() + index);
  entries_.erase(entries_.begin() + index);
}

void RegionDocument::Adopt(Precinct* set, const SetInfo& info) {
  const RegionMatch match = MatchRegions(set_, *set);
  const int new_count = set->regions.size();
  std::vector<std::vector<UnheldText>> unheld(static_cast<size_t>(new_count));
  for (const UnheldText& u : info.unheld) {
    if (u.region >= 0 && u.region < new_count) unheld[static_cast<size_t>(u.region)].push_back(u);
  }
  // Which matched regions keep their values, compared on all processors.
  std::vector<uint8_t> same(static_cast<size_t>(new_count), 0);
  ParallelFor(new_count, 2048, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      const int old = match.new_to_old[static_cast<size_t>(j)];
      if (old < 0 || entries_[static_cast<size_t>(old)].changed || !unheld[static_cast<size_t>(j)].empty()) {
        continue;
      }
      same[static_cast<size_t>(j)] = SameValues(*set_.regions[old], *set->regions[j]);
    }
  });
  vsdk::vector<Precinct*> regions;
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(new_count));
  dropped_.reserve(dropped_.size() + static_cast<size_t>(new_count) + static_cast<size_t>(set_.regions.size()));
  for (int j = 0; j < new_count; ++j) {
    Precinct* incoming = set->regions[j];
    const int old = match.new_to_old[static_cast<size_t>(j)];
    Entry entry;
    if (old >= 0) {
      Entry& was = entries_[static_cast<size_t>(old)];
      Precinct* base = set_.regions[old];
      entry.source = was.source;
      if (same[static_cast<size_t>(j)]) {
        // The same values: the source stays as it was.
        dropped_.push_back(incoming);
        incoming = base;
      } else {
        if (was.source >= 0 && !was.changed) {
          originals_[static_cast<size_t>(was.source)].reset(base);
        } else {
          dropped_.push_back(base);
        }
        entry.changed = true;
      }
      set_.regions[old] = nullptr;
    } else {
      entry.changed = true;
    }
    entry.unheld = std::move(unheld[static_cast<size_t>(j)]);
    regions.push_back(incoming);
    entries.push_back(std::move(entry));
  }
  set->regions.clear();
  for (int i = 0; i < set_.regions.size(); ++i) {
    if (set_.regions[i] != nullptr) dropped_.push_back(set_.regions[i]);
  }
  set_.regions.swap(regions);
  entries_.swap(entries);
  set_.fileValue = set->fileValue;
}

bool RegionDocument::IsOriginal(int index) const {
  const Entry& entry = entries_[static_cast<size_t>(index)];
  // A source the text ends inside stays only where nothing follows it.
  if (entry.source >= 0 && entry.source == open_source_ && index + 1 < region_count()) return false;
  return entry.source >= 0 && !entry.changed && version_ == loaded_version_;
}

std::string_view RegionDocument::SourceBytes(int index) const {
  const int source = entries_[static_cast<size_t>(index)].source;
  if (source < 0) return std::string_view();
  const Range& range = ranges_[static_cast<size_t>(source)];
  return std::string_view(bytes_).substr(2 + size_t{range.begin} * 2, size_t{range.end - range.begin} * 2);
}

bool RegionDocument::WriteRegion(int index, std::string* out, uint32_t* joined,
                                 std::string* error) const {
  const Entry& entry = entries_[static_cast<size_t>(index)];
  const Precinct& r = *set_.regions[index];
  const std::u16string_view units = UnitsOf(bytes_);
  if (IsOriginal(index)) {
    const Range& range = ranges_[static_cast<size_t>(entry.source)];
    const std::u16string_view text = units.substr(range.begin, range.end - range.begin);
    // Text that did not follow this one in the file may run into it: a
    // plain token right before a quote, say.
    if (range.begin != *joined && !EndsWithSeparator(*out) && !text.empty() &&
        !Tokenizer::IsSeparator(text.front())) {
      out->append(line_end_);
    }
    written_begins_.push_back(static_cast<uint32_t>(out->size() / 2 - 1));
    PutUnits(out, text);
    written_ends_.push_back(static_cast<uint32_t>(out->size() / 2 - 1));
    *joined = range.end;
    return true;
  }
  *joined = kNotJoined;
  std::u16string canonical;
  if (!Encode(r, entry.unheld, index, version_, &canonical, error)) return false;
  const bool lf_only = line_end_.size() == 2;
  // Text between the canonical tokens (blanks and CR LF) in the file's line ends.
  auto append_gap = [lf_only](std::u16string* to, std::u16string_view gap) {
    for (char16_t c : gap) {
      if (c != u'\r' || !lf_only) *to += c;
    }
  };
  // The canonical text in the file's line ends.
  auto in_style = [&]() {
    if (!lf_only) return canonical;
    RecordTokens tokens;
    Walker walker(canonical.data(), static_cast<uint32_t>(canonical.size()));
    if (!walker.Record(version_, &tokens)) return canonical;
    std::u16string text;
    uint32_t at = 0;
    for (const Span& s : tokens.slots) {
      append_gap(&text, std::u16string_view(canonical).substr(at, s.begin - at));
      text.append(std::u16string_view(canonical).substr(s.begin, s.end - s.begin));
      at = s.end;
    }
    append_gap(&text, std::u16string_view(canonical).substr(at));
    return text;
  };
  std::u16string written;
  if (entry.source < 0) {
    written = in_style();
  } else {
    // Over the source: the original's spellings where values are the same.
    const Range& range = ranges_[static_cast<size_t>(entry.source)];
    const std::u16string_view source = units.substr(range.begin, range.end - range.begin);
    const Precinct* original = originals_[static_cast<size_t>(entry.source)].get();
    if (original == nullptr) original = &r;  // a version change alone
    std::u16string old_canonical;
    std::string ignored;
    RecordTokens old_tokens, new_tokens, source_tokens;
    std::vector<SlotKey> old_keys, new_keys;
    Walker source_walker(source.data(), static_cast<uint32_t>(source.size()));
    const bool mapped = patchable_[static_cast<size_t>(entry.source)] &&
                        Encode(*original, {}, index, loaded_version_, &old_canonical, &ignored) &&
                        CanonicalSlots(old_canonical, loaded_version_, &old_tokens, &old_keys) &&
                        CanonicalSlots(canonical, version_, &new_tokens, &new_keys) &&
                        source_walker.Record(loaded_version_, &source_tokens) &&
                        source_tokens.slots.size() == old_tokens.slots.size();
    if (!mapped) {
      written = in_style();
    } else {
      // The old canonical spelling and the source spelling of each key.
      std::unordered_map<SlotKey, size_t, SlotKeyHash> old_at;
      for (size_t k = 0; k < old_keys.size(); ++k) old_at.emplace(old_keys[k], k);
      auto old_text = [&](size_t k) {
        const Span& s = old_tokens.slots[k];
        return std::u16string_view(old_canonical).substr(s.begin, s.end - s.begin);
      };
      auto new_text = [&](size_t k) {
        const Span& s = new_tokens.slots[k];
        return std::u16string_view(canonical).substr(s.begin, s.end - s.begin);
      };
      auto source_text = [&](size_t k) {
        const Span& s = source_tokens.slots[k];
        return source.substr(s.begin, s.end - s.begin);
      };
      const bool same_layout = version_ == loaded_version_ && new_keys == old_keys;
      if (same_layout) {
        // Only the tokens whose values changed are replaced, in place.
        uint32_t at = 0;
        for (size_t k = 0; k < new_keys.size(); ++k) {
          if (old_text(k) == new_text(k)) continue;
          const Span& s = source_tokens.slots[k];
          written.append(source.substr(at, s.begin - at));
          written.append(new_text(k));
          if (s.end < source.size() && NeedsSpaceAfter(new_text(k), source[s.end])) written += u' ';
          at = s.end;
        }
        written.append(source.substr(at));
      } else {
        // Laid out again: the source's text before the name and after the
        // last token stay, each unchanged value keeps its spelling.
        written.append(source.substr(0, source_tokens.slots.front().begin));
        uint32_t at = 0;
        for (size_t k = 0; k < new_keys.size(); ++k) {
          const Span& s = new_tokens.slots[k];
          if (k > 0) append_gap(&written, std::u16string_view(canonical).substr(at, s.begin - at));
          auto found = old_at.find(new_keys[k]);
          std::u16string_view spelling = new_text(k);
          if (found != old_at.end() && old_text(found->second) == spelling) {
            spelling = source_text(found->second);
          }
          written.append(spelling);
          if (s.end < canonical.size() && NeedsSpaceAfter(spelling, canonical[s.end])) written += u' ';
          at = s.end;
        }
        // The canonical text ends with a line end; the source's own ending
        // takes its place.
        const uint32_t last_end = source_tokens.slots.back().end;
        written.append(source.substr(last_end));
        if (source.substr(last_end).find(u'\n') == std::u16string_view::npos) {
          written.append(lf_only ? u"\n" : u"\r\n");
        }
      }
    }
  }
  // Read back alone: the text must hold exactly the values.
  {
    Precinct alone;
    if (!ReadAlone(written, version_, &alone) || !SameValues(*alone.regions[0], r)) {
      // The canonical text is the last resort; it always reads back.
      written = canonical;
      Precinct again;
      if (!ReadAlone(written, version_, &again) ||
          !SameValues(*again.regions[0], r)) {
        *error = "regions[" + std::to_string(index) + "]: the written record would read back differently";
        return false;
      }
    }
  }
  if (!EndsWithSeparator(*out) && !written.empty() && !Tokenizer::IsSeparator(written.front())) {
    out->append(line_end_);
  }
  written_begins_.push_back(static_cast<uint32_t>(out->size() / 2 - 1));
  PutUnits(out, written);
  written_ends_.push_back(static_cast<uint32_t>(out->size() / 2 - 1));
  return true;
}

bool RegionDocument::Write(std::string* bytes, std::string* error) const {
  bytes->clear();
  written_begins_.clear();
  written_ends_.clear();
  const std::vector<std::string> conflicts = VersionConflicts(set_, version_);
  if (!conflicts.empty()) {
    *error = conflicts.front();
    return false;
  }
  const std::u16string_view units = UnitsOf(bytes_);
  bytes->reserve(bytes_.size() + 1024);
  bytes->append("\xFF\xFE", 2);
  auto put_number = [&](int64_t value) {
    for (char c : std::to_string(value)) PutUnits(bytes, std::u16string(1, static_cast<char16_t>(c)));
  };
  const bool header_stays = !open_header_ || region_count() == 0;
  uint32_t joined = kNotJoined;
  if (header_stays && version_ == loaded_version_ && set_.fileValue == loaded_file_value_) {
    PutUnits(bytes, units.substr(0, header_.end));
    joined = header_.end;
  } else if (header_stays && version_ == loaded_version_ && file_value_token_.end > file_value_token_.begin) {
    PutUnits(bytes, units.substr(0, file_value_token_.begin));
    put_number(set_.fileValue);
    if (file_value_token_.end < units.size() && !Tokenizer::IsSeparator(units[file_value_token_.end])) {
      PutUnits(bytes, u" ");  // a quoted number may have had a token right after it
    }
    PutUnits(bytes, units.substr(file_value_token_.end, header_.end - file_value_token_.end));
    joined = header_.end;
  } else {
    // A header of the new version after what stood before the keyword.
    PutUnits(bytes, units.substr(0, keyword_.begin));
    PutUnits(bytes, u"version ");
    put_number(version_);
    bytes->append(line_end_);
    if (version_ >= 5) {
      put_number(set_.fileValue);
      bytes->append(line_end_);
    }
  }
  for (int i = 0; i < set_.regions.size(); ++i) {
    if (!WriteRegion(i, bytes, &joined, error)) {
      bytes->clear();
      return false;
    }
  }
  if (bytes_.size() >= 2) {
    // The tail, odd last byte included.
    if (tail_begin_ != joined && tail_begin_ < units.size() && !EndsWithSeparator(*bytes) &&
        !Tokenizer::IsSeparator(units[tail_begin_])) {
      bytes->append(line_end_);
    }
    const std::string_view tail(bytes_.data() + 2 + size_t{tail_begin_} * 2,
                                bytes_.size() - 2 - size_t{tail_begin_} * 2);
    bytes->append(tail);
  }
  return true;
}

std::unique_ptr<Precinct> CopyRegion(const Precinct& region) {
  auto copy = std::make_unique<Precinct>();
  copy->name = region.name;
  copy->musicPath = region.musicPath;
  copy->musicPath2 = region.musicPath2;
  copy->number = region.number;
  copy->musicInterval = region.musicInterval;
  copy->loopType = region.loopType;
  copy->targetInstance = region.targetInstance;
  copy->instance = region.instance;
  copy->priority = region.priority;
  copy->respawn = region.respawn;
  copy->domain = region.domain;
  copy->pkProtect = region.pkProtect;
  copy->points = region.points;
  for (int i = 0; i < region.marks.GetSize(); ++i) {
    copy->marks.Add(new Precinct::MARK{region.marks[i]->name, region.marks[i]->pos});
  }
  for (int i = 0; i < region.musicList.GetSize(); ++i) {
    copy->musicList.Add(new VString(*region.musicList[i]));
  }
  return copy;
}

bool RegionDocument::CheckWritten(const std::string& bytes, std::string* error) const {
  const int count = region_count();
  *error = "the written file does not read back as a whole";
  if (bytes.size() < 2 || static_cast<int>(written_begins_.size()) != count) return false;
  const std::u16string_view units = UnitsOf(bytes);
  const uint32_t header_end = count > 0 ? written_begins_.front() : static_cast<uint32_t>(units.size());
  const uint32_t tail_begin = count > 0 ? written_ends_.back() : header_end;
  if (header_end > units.size() || tail_begin > units.size()) return false;
  // The header, and the header with the tail: no region there.
  for (const bool with_tail : {false, true}) {
    std::string file = "\xFF\xFE";
    PutUnits(&file, units.substr(0, header_end));
    if (with_tail) {
      PutUnits(&file, u"\n");
      PutUnits(&file, units.substr(tail_begin));
    }
    Precinct header;
    Precinct::LoadRecord record;
    if (!header.LoadFromMemory(file.data(), file.size(), &record) || header.regions.size() != 0 ||
        record.version != version_ || header.fileValue != set_.fileValue) {
      return false;
    }
  }
  if (count == 0) {
    error->clear();
    return true;
  }
  // A region copied from its source that reads back as those very bytes,
  // right after the region before, holds what the load read from them; the
  // others, and the regions on either side of them, are read again.
  const std::u16string_view loaded = UnitsOf(bytes_);
  std::vector<uint8_t> copied(static_cast<size_t>(count), 0);
  ParallelFor(count, 4096, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const uint32_t at = written_begins_[static_cast<size_t>(i)];
      const uint32_t to = written_ends_[static_cast<size_t>(i)];
      if (!IsOriginal(i) || to < at || to > units.size() ||
          (i > 0 && at != written_ends_[static_cast<size_t>(i) - 1])) {
        continue;
      }
      const Range& range = ranges_[static_cast<size_t>(entries_[static_cast<size_t>(i)].source)];
      copied[static_cast<size_t>(i)] =
          units.substr(at, to - at) == loaded.substr(range.begin, range.end - range.begin);
    }
  });
  // Runs of regions to read, none longer than a piece.
  const int kPiece = 4096;
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < count; ++i) {
    const auto needs = [&](int k) { return k >= 0 && k < count && copied[static_cast<size_t>(k)] == 0; };
    if (!needs(i - 1) && !needs(i) && !needs(i + 1)) continue;
    if (!runs.empty() && runs.back().second == i && i - runs.back().first < kPiece) {
      runs.back().second = i + 1;
    } else {
      runs.emplace_back(i, i + 1);
    }
  }
  for (const auto& [first, last] : runs) {
    if (written_begins_[static_cast<size_t>(first)] > written_ends_[static_cast<size_t>(last) - 1] ||
        written_ends_[static_cast<size_t>(last) - 1] > units.size()) {
      return false;
    }
  }
  const std::u16string header = RunHeader(version_);
  const int run_count = static_cast<int>(runs.size());
  std::vector<int> differs(runs.size(), -1);  // per run: -2 unread, else the first region read otherwise
  ParallelFor(run_count, 1, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const auto [first, last] = runs[static_cast<size_t>(r)];
      const uint32_t at = written_begins_[static_cast<size_t>(first)];
      Precinct back;
      Precinct::LoadRecord record;
      if (!ReadRun(units.substr(at, written_ends_[static_cast<size_t>(last) - 1] - at), header,
                   last - first, &back, &record)) {
        differs[static_cast<size_t>(r)] = -2;
        continue;
      }
      for (int i = first; i < last; ++i) {
        if (!SameRegion(*back.regions[i - first], *set_.regions[i])) {
          differs[static_cast<size_t>(r)] = i;
          break;
        }
      }
    }
  });
  for (const int d : differs) {
    if (d == -2) return false;
  }
  for (const int d : differs) {
    if (d >= 0) {
      *error = "regions[" + std::to_string(d) + "] would read back differently";
      return false;
    }
  }
  error->clear();
  return true;
}
