#include "app/map_shapes.h"

#include "region/precinct.h"

void MapShapes::Clear() {
  index_.Clear();
  labels_.clear();
}

void MapShapes::Build(const Precinct& set) {
  Clear();
  index_.Build(set);
  const int n = set.regions.size();
  labels_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Precinct* p = set.regions[i];
    Label& label = labels_[static_cast<size_t>(i)];
    label.name = QString::fromUtf16(static_cast<const char16_t*>(p->name), p->name.GetLength());
    label.number = p->number;
  }
}
