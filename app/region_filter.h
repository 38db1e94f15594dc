// RegionFilter: what the text of the main window's filter box asks for.
//
// A text made only of terms "#N" (the region number) and "KEY:VALUE" asks
// for the regions whose values meet every term. KEY is one of number,
// priority, target, interval, loop, instance, domain, pk (or the window's
// label of that value, such as 优先级别); VALUE is an integer N or a range
// A..B (either end may be left out). Any other text asks for the regions
// whose names hold it, ASCII letters in any case, as before. Terms are
// separated by spaces; the colon may be full-width.
//
// A plain value type; copies are independent.
#ifndef TOLLGROVE_APP_REGION_FILTER_H_
#define TOLLGROVE_APP_REGION_FILTER_H_

#include <QString>
#include <cstdint>
#include <vector>

class Precinct;

class RegionFilter {
 public:
  // The values a term can look at.
  enum class Field { kNumber, kPriority, kTargetInstance, kMusicInterval, kLoopType, kInstance,
                     kDomain, kPkProtect };

  // One "KEY:A..B" term; both ends count.
  struct Term {
    Field field;
    int64_t low;
    int64_t high;
  };

  // Reads `text` (empty text lets every region pass).
  explicit RegionFilter(const QString& text);

  // True when every region passes.
  bool empty() const { return terms_.empty() && needle_.isEmpty(); }
  // True when the text was read as terms on values, not as a part of names.
  bool by_values() const { return !terms_.empty(); }
  const std::vector<Term>& terms() const { return terms_; }

  // True when `region`, whose name with ASCII letters in lower case is
  // `folded_name`, passes.
  bool Matches(const Precinct& region, const QString& folded_name) const;

  // `s` with ASCII letters in lower case, the rule names are compared by.
  static QString FoldAscii(const QString& s);

 private:
  std::vector<Term> terms_;
  QString needle_;  // folded part of a name; empty when terms_ is used
};

#endif  // TOLLGROVE_APP_REGION_FILTER_H_
