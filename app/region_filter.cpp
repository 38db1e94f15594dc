/*
 * Turns the text of a filter box into a test that regions pass or fail. The constructor splits the
 * text at spaces and has each word read as a range on one numeric value. One word that cannot be
 * read so drops the terms already gathered, and the entire text becomes a folded needle to look
 * for in names. So at most one of terms_ and needle_ is filled, and Matches chooses its test by
 * whether terms_ is empty.
 */
#include "app/region_filter.h"

#include <QStringList>
#include <limits>

#include "region/precinct.h"
#include "sdk/base/crt.h"

namespace {

struct Key {
  const char16_t* name;
  RegionFilter::Field field;
};

// English words first, then the window's labels of the same values.
const Key kKeys[] = {
    {u"number", RegionFilter::Field::kNumber},
    {u"priority", RegionFilter::Field::kPriority},
    {u"target", RegionFilter::Field::kTargetInstance},
    {u"interval", RegionFilter::Field::kMusicInterval},
    {u"loop", RegionFilter::Field::kLoopType},
    {u"instance", RegionFilter::Field::kInstance},
    {u"domain", RegionFilter::Field::kDomain},
    {u"pk", RegionFilter::Field::kPkProtect},
    {u"区域编号", RegionFilter::Field::kNumber},
    {u"优先级别", RegionFilter::Field::kPriority},
    {u"目标实例", RegionFilter::Field::kTargetInstance},
    {u"音乐间隔", RegionFilter::Field::kMusicInterval},
    {u"循环类型", RegionFilter::Field::kLoopType},
    {u"实例编号", RegionFilter::Field::kInstance},
    {u"网域编号", RegionFilter::Field::kDomain},
    {u"pk保护", RegionFilter::Field::kPkProtect},
};

// A whole decimal integer in the range of the values (32 bits).
bool ParseInt(const QString& text, int64_t* out) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok, 10);
  // toLongLong would also take "+5" and skip white space around the digits, such as a tab that
  // splitting at spaces leaves in a word.
  if (!ok || text.startsWith(QLatin1Char('+')) || text.trimmed() != text) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  *out = v;
  return true;
}

// "N", "A..B", "A.." or "..B".
bool ParseRange(const QString& text, int64_t* low, int64_t* high) {
  const qsizetype dots = text.indexOf(QStringLiteral(".."));
  if (dots < 0) {
    if (!ParseInt(text, low)) return false;
    *high = *low;
    return true;
  }
  const QString a = text.left(dots);
  const QString b = text.mid(dots + 2);
  // A bare ".." names no end and is no range.
  if (a.isEmpty() && b.isEmpty()) return false;
  *low = std::numeric_limits<int32_t>::min();
  *high = std::numeric_limits<int32_t>::max();
  // Both ends start at the 32-bit limits, so an end left out stays open: "5.." gives 5 to
  // 2147483647.
  if (!a.isEmpty() && !ParseInt(a, low)) return false;
  if (!b.isEmpty() && !ParseInt(b, high)) return false;
  // A reversed range such as "9..3" fails, which turns the entire text into a name search.
  return *low <= *high;
}

bool ParseTerm(const QString& word, RegionFilter::Term* term) {
  if (word.startsWith(QLatin1Char('#'))) {
    term->field = RegionFilter::Field::kNumber;
    return ParseRange(word.mid(1), &term->low, &term->high);
  }
  qsizetype colon = word.indexOf(QLatin1Char(':'));
  const qsizetype wide = word.indexOf(QChar(0xFF1A));
  // The colon that comes first splits the word, whichever kind it is; with neither, colon stays
  // -1.
  if (colon < 0 || (wide >= 0 && wide < colon)) colon = wide;
  // Rejects a word without a colon and one with an empty key, such as ":5".
  if (colon <= 0) return false;
  const QString key = RegionFilter::FoldAscii(word.left(colon));
  for (const Key& k : kKeys) {
    if (key == QString::fromUtf16(k.name)) {
      term->field = k.field;
      return ParseRange(word.mid(colon + 1), &term->low, &term->high);
    }
  }
  return false;
}

int64_t FieldValue(const Precinct& r, RegionFilter::Field field) {
  switch (field) {
    case RegionFilter::Field::kNumber:
      return r.number;
    case RegionFilter::Field::kPriority:
      return r.priority;
    case RegionFilter::Field::kTargetInstance:
      return r.targetInstance;
    case RegionFilter::Field::kMusicInterval:
      return r.musicInterval;
    case RegionFilter::Field::kLoopType:
      return r.loopType;
    case RegionFilter::Field::kInstance:
      return r.instance;
    case RegionFilter::Field::kDomain:
      return r.domain;
    case RegionFilter::Field::kPkProtect:
      // A flag is tested as a number: "pk:1" finds regions with it set, "pk:0" the others.
      return r.pkProtect ? 1 : 0;
  }
  return 0;
}

}  // namespace

QString RegionFilter::FoldAscii(const QString& s) {
  QString folded = s;
  if (folded.isEmpty()) return folded;
  // Lowers the copy in place; the non-const data() detaches it first, so `s` keeps its case.
  vcrt::_wcslwr(reinterpret_cast<char16_t*>(folded.data()));
  return folded;
}

RegionFilter::RegionFilter(const QString& text) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<Term> terms;
  for (const QString& w : words) {
    Term t{};
    if (!ParseTerm(w, &t)) {
      terms.clear();
      break;
    }
    terms.push_back(t);
  }
  // Empty text gives no words and thus an empty needle, which Matches lets every region pass.
  if (!terms.empty()) {
    terms_ = std::move(terms);
  } else {
    needle_ = FoldAscii(text);
  }
}

bool RegionFilter::Matches(const Precinct& region, const QString& folded_name) const {
  if (!terms_.empty()) {
    for (const Term& t : terms_) {
      const int64_t v = FieldValue(region, t.field);
      if (v < t.low || v > t.high) return false;
    }
    return true;
  }
  return needle_.isEmpty() || folded_name.contains(needle_);
}
