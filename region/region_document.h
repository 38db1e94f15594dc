// RegionDocument: a region file held as its own text, so that it can be
// changed and written back with everything that was not changed kept byte
// for byte.
//
// A loaded document divides the file's text into a header (what comes before
// the first region: the "version" line and the file-level number), one source
// range per region and a tail. A region's range runs from the end of the
// range before it to the end of its last token, and on over the rest of that
// line when nothing but separators and a line comment stand there, so the
// comment and blank lines in front of a region go with it. A region's values
// depend on its range alone, so ranges can be moved, dropped and put next to
// new text.
//
// Writing keeps the range of every region that was not replaced. A replaced
// region that kept its source is written over that source: where its lists
// keep their lengths only the tokens whose values changed are replaced in
// place; else the record is laid out again in the file's line ends, each
// value that is still the same keeping its original spelling (3e2, 1.50, a
// quoted name). A region without a source (inserted) goes where it stands
// in the file's line ends. Each written region is read back on its own and
// compared before Write succeeds.
//
// Ownership: the document owns its bytes, its set and every region in it;
// regions handed to Replace and Insert become the document's. Not copyable.
#ifndef TOLLGROVE_REGION_REGION_DOCUMENT_H_
#define TOLLGROVE_REGION_REGION_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "region/precinct.h"
#include "region/region_fields.h"

class RegionDocument {
 public:
  RegionDocument();
  ~RegionDocument();
  RegionDocument(const RegionDocument&) = delete;
  RegionDocument& operator=(const RegionDocument&) = delete;

  // Takes the bytes of a region file (byte-order mark first) and reads
  // them. False with a one-line *error when they are not a whole region
  // file (the loader stops short of the end); the document is then empty.
  bool Load(std::string bytes, std::string* error);

  // The regions as the written file would read, in file order; the root's
  // fileValue is the file's.
  const Precinct& set() const { return set_; }
  int region_count() const { return set_.regions.size(); }
  const Precinct& region(int index) const { return *set_.regions[index]; }

  // The version the document is written in: the file's, until changed.
  int version() const { return version_; }
  // Writes the document in `version` (1-7): every region is laid out again.
  // The values that version cannot hold make Write fail.
  void set_version(int version) { version_ = version; }
  void set_file_value(int32_t value) { set_.fileValue = value; }

  // Puts `region` in place of region `index`; it is written over the old
  // region's source. `unheld`: music texts of it that code page 936 cannot
  // hold (their region index is ignored), which Write refuses.
  void Replace(int index, std::unique_ptr<Precinct> region,
               std::vector<UnheldText> unheld = {});
  // Puts `region` before region `index` (region_count(): at the end).
  void Insert(int index, std::unique_ptr<Precinct> region,
              std::vector<UnheldText> unheld = {});
  // Removes region `index` and its source.
  void Remove(int index);

  // Takes the regions of `set` (emptied) as the document's new content:
  // each is matched to a region of the document as MatchRegions pairs them;
  // a matched region with the same values keeps its source untouched, one
  // with other values is written over its counterpart's source, the rest
  // are inserted; unmatched regions of the document are removed. The file
  // value is taken too. `info.unheld` as given by the JSON reader. The
  // regions left over are freed with the document, not here: freeing a
  // large set takes as long as comparing it.
  void Adopt(Precinct* set, const SetInfo& info);

  // Whether region `index` is written from its source unchanged.
  bool IsOriginal(int index) const;
  // The bytes of the file that region `index` was read from (UTF-16 LE, from
  // the end of the region before); empty for an inserted region.
  std::string_view SourceBytes(int index) const;

  // The bytes of the file. False with a one-line *error ("regions[3].name:
  // ...") when a value cannot be written or the version cannot hold it.
  bool Write(std::string* bytes, std::string* error) const;

  // Whether `bytes` (the last Write's output, as read back from where it
  // was stored) read as the document's regions: the header and the tail
  // read with the region loader, a region copied from its source compared
  // with the source's bytes (which the load read), and each other region,
  // with the regions on either side, read with the loader from its own text
  // in runs on all processors. False with *error naming the first region
  // that reads otherwise.
  bool CheckWritten(const std::string& bytes, std::string* error) const;

 private:
  struct Entry {
    int source = -1;       // index in ranges_, or -1 for an inserted region
    bool changed = false;  // values other than the source's
    std::vector<UnheldText> unheld;
  };
  struct Range {
    uint32_t begin = 0;  // code units after the byte-order mark
    uint32_t end = 0;
  };

  void Clear();
  // Appends region `index`'s text to *out (UTF-16 LE bytes); false with
  // *error. *joined: where the source text just written ends (the next
  // range of the file follows it as it did), or kNotJoined.
  static constexpr uint32_t kNotJoined = UINT32_MAX;
  bool WriteRegion(int index, std::string* out, uint32_t* joined, std::string* error) const;

  std::string bytes_;                      // the file as loaded
  Precinct set_;                           // the regions, owned, in order
  std::vector<Entry> entries_;             // one per region of set_
  std::vector<Range> ranges_;              // the loaded regions' text
  std::vector<uint8_t> patchable_;         // per range: its tokens map to its values
  std::vector<std::unique_ptr<Precinct>> originals_;  // per range: the values it holds
  std::vector<Precinct*> dropped_;         // owned: regions Adopt left over, freed with the document
  int loaded_version_ = 0;
  int version_ = 0;
  int32_t loaded_file_value_ = 0;
  Range header_;                           // begin 0
  Range keyword_;                          // the "version" token
  Range version_token_;                    // the version number; empty when none
  Range file_value_token_;                 // the file-level number; empty when none
  uint32_t tail_begin_ = 0;
  // A text that ends inside its last region (or an unclosed quote), or
  // inside its header: nothing can follow that source as it is.
  int open_source_ = -1;
  bool open_header_ = false;
  std::string line_end_;                   // "\r\n" or "\n", as UTF-16 LE bytes
  // Where the last Write put each region, in code units after the mark.
  mutable std::vector<uint32_t> written_begins_;
  mutable std::vector<uint32_t> written_ends_;
};

// A copy of a region record (its marks and music names copied too), to edit
// and hand to Replace.
std::unique_ptr<Precinct> CopyRegion(const Precinct& region);

#endif  // TOLLGROVE_REGION_REGION_DOCUMENT_H_
