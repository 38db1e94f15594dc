/*
 * Keeps a set's regions as plain data for the map: the shapes in index_, the names and numbers in
 * labels_, both looked up by the region's place in the set. Build empties both, then refills them
 * from the set.
 */
#include "app/map_shapes.h"

#include <atomic>

#include "region/precinct.h"

namespace {

// One counter serves the whole process, so two calls get different numbers even from different
// threads. The first is 1, leaving 0 to shapes not yet built or cleared.
uint64_t NextGeneration() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

void MapShapes::Clear() {
  generation_ = NextGeneration();
  index_.Clear();
  labels_.clear();
}

void MapShapes::Build(const Precinct& set) {
  Clear();
  generation_ = NextGeneration();
  index_.Build(set);
  const int n = set.regions.size();
  labels_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Precinct* p = set.regions[i];
    Label& label = labels_[static_cast<size_t>(i)];
    label.name = QString::fromUtf16(static_cast<const char16_t*>(p->name), p->name.GetLength());
    label.number = p->number;
    label.priority = p->priority;
    label.instance = p->instance;
    label.domain = p->domain;
    label.pk_protect = p->pkProtect;
  }
}

int32_t MapShapes::Attribute(int i, MapAttribute a) const {
  const Label& l = labels_[static_cast<size_t>(i)];
  switch (a) {
    case MapAttribute::kPriority:
      return l.priority;
    case MapAttribute::kInstance:
      return l.instance;
    case MapAttribute::kDomain:
      return l.domain;
    case MapAttribute::kPkProtect:
      return l.pk_protect ? 1 : 0;
    case MapAttribute::kNone:
      break;
  }
  return 0;
}
