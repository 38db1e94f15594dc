#include "region/outline_lod.h"

#include <cmath>

namespace {

// A clip box side: points with v * sign <= limit * sign are inside, where v
// is x (vertical side) or y (horizontal side).
struct Side {
  bool vertical;
  double limit;
  bool keep_below;  // inside is v <= limit (else v >= limit)

  bool Inside(const PlanePoint& p) const {
    const double v = vertical ? p.x : p.z;
    return keep_below ? v <= limit : v >= limit;
  }
  PlanePoint Cross(const PlanePoint& a, const PlanePoint& b) const {
    if (vertical) {
      const double t = (limit - a.x) / (b.x - a.x);
      return PlanePoint{limit, a.z + t * (b.z - a.z)};
    }
    const double t = (limit - a.z) / (b.z - a.z);
    return PlanePoint{a.x + t * (b.x - a.x), limit};
  }
};

// v rounded to a quarter: adding and taking away 1.5 * 2^52 leaves the
// nearest whole number for |v| < 2^51, which the clipped points are.
double Quarter(double v) {
  constexpr double kRound = 6755399441055744.0;
  const double q = v * 4;
  return (q + kRound - kRound) / 4;
}

// The last step of a ring's pipeline: merges runs on one quarter pixel and
// drops the middle of three points on one side of the clip box (what a ring
// winding outside the box leaves there adds no inside).
class RingSink {
 public:
  explicit RingSink(std::vector<PlanePoint>* out) : out_(out), start_(out->size()) {}

  void Push(PlanePoint p) {
    p.x = Quarter(p.x);
    p.z = Quarter(p.z);
    const size_t n = out_->size() - start_;
    if (n >= 1 && SamePoint(out_->back(), p)) return;
    if (n >= 2) {
      const PlanePoint& a = (*out_)[out_->size() - 2];
      const PlanePoint& b = out_->back();
      if ((a.x == b.x && b.x == p.x && OnBox(p.x, true)) || (a.z == b.z && b.z == p.z && OnBox(p.z, false))) {
        out_->back() = p;
        return;
      }
    }
    out_->push_back(p);
  }
  void Finish() {
    // The ring closes by itself: a last point equal to the first goes.
    if (out_->size() - start_ >= 2 && SamePoint(out_->back(), (*out_)[start_])) out_->pop_back();
    if (out_->size() - start_ < 3) out_->resize(start_);
  }
  void SetBox(double x0, double y0, double x1, double y1) {
    bx0_ = x0;
    by0_ = y0;
    bx1_ = x1;
    by1_ = y1;
  }

 private:
  bool OnBox(double v, bool vertical) const {
    return vertical ? (v == bx0_ || v == bx1_) : (v == by0_ || v == by1_);
  }

  std::vector<PlanePoint>* out_;
  size_t start_;
  double bx0_ = 0, by0_ = 0, bx1_ = 0, by1_ = 0;
};

// One Sutherland-Hodgman stage that takes points one at a time, so the ring
// is never held whole before it is cut down.
template <class Next>
class ClipStage {
 public:
  ClipStage(Side side, Next* next) : side_(side), next_(next) {}

  void Push(const PlanePoint& p) {
    if (!has_first_) {
      first_ = p;
      has_first_ = true;
    } else {
      Edge(prev_, p);
    }
    prev_ = p;
  }
  void Finish() {
    if (has_first_) Edge(prev_, first_);
    next_->Finish();
  }

 private:
  void Edge(const PlanePoint& a, const PlanePoint& b) {
    const bool ai = side_.Inside(a), bi = side_.Inside(b);
    if (bi) {
      if (!ai) next_->Push(side_.Cross(a, b));
      next_->Push(b);
    } else if (ai) {
      next_->Push(side_.Cross(a, b));
    }
  }

  Side side_;
  Next* next_;
  bool has_first_ = false;
  PlanePoint first_, prev_;
};

// Liang-Barsky: cuts a-b to the box; false when nothing is left.
bool ClipSegment(double x0, double y0, double x1, double y1, PlanePoint* a, PlanePoint* b) {
  double t0 = 0, t1 = 1;
  const double dx = b->x - a->x, dy = b->z - a->z;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a->x - x0, x1 - a->x, a->z - y0, y1 - a->z};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  const PlanePoint from = *a;
  *a = PlanePoint{from.x + t0 * dx, from.z + t0 * dy};
  *b = PlanePoint{from.x + t1 * dx, from.z + t1 * dy};
  return std::isfinite(a->x) && std::isfinite(a->z) && std::isfinite(b->x) && std::isfinite(b->z);
}

bool Finite(const PlanePoint& p) { return std::isfinite(p.x) && std::isfinite(p.z); }

}  // namespace

void PixelOutline(const PlanePoint* v, size_t n, bool closed, const PixelFrame& frame, double margin,
                  std::vector<PlanePoint>* out) {
  const double x0 = -margin, y0 = -margin;
  const double x1 = frame.width + margin, y1 = frame.height + margin;
  auto pixel = [&frame](const PlanePoint& p) { return PlanePoint{frame.Px(p.x), frame.Py(p.z)}; };
  if (closed && n >= 3) {
    RingSink sink(out);
    sink.SetBox(x0, y0, x1, y1);
    ClipStage<RingSink> bottom(Side{false, y1, true}, &sink);
    ClipStage<ClipStage<RingSink>> top(Side{false, y0, false}, &bottom);
    ClipStage<ClipStage<ClipStage<RingSink>>> right(Side{true, x1, true}, &top);
    ClipStage<ClipStage<ClipStage<ClipStage<RingSink>>>> left(Side{true, x0, false}, &right);
    for (size_t k = 0; k < n; ++k) {
      if (!Finite(v[k])) continue;
      const PlanePoint p = pixel(v[k]);
      if (Finite(p)) left.Push(p);
    }
    left.Finish();
    return;
  }
  const size_t segments = n >= 3 ? n : (n == 0 ? 0 : n - 1);
  for (size_t k = 0; k < segments; ++k) {
    PlanePoint a = pixel(v[k]), b = pixel(v[(k + 1) % n]);
    if (!Finite(a) || !Finite(b)) continue;
    if (ClipSegment(x0, y0, x1, y1, &a, &b)) {
      out->push_back(a);
      out->push_back(b);
    }
  }
  if (n == 1) {
    const PlanePoint a = pixel(v[0]);
    if (Finite(a) && a.x >= x0 && a.x <= x1 && a.z >= y0 && a.z <= y1) {
      out->push_back(a);
      out->push_back(a);
    }
  }
}

bool CutToBox(double x0, double y0, double x1, double y1, PlanePoint* a, PlanePoint* b) {
  return ClipSegment(x0, y0, x1, y1, a, b);
}

void LineCoverage::Reset(int width, int height) {
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
  const size_t cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  cells_.assign(cells, 0);
  steps_ = 0;
  phase_ = 0;
  short_ = 0;
}

void LineCoverage::AddDot(double x, double y, uint8_t tone) {
  if (!(x >= 0 && x < width_ && y >= 0 && y < height_)) return;
  Count(static_cast<int>(x), static_cast<int>(y), tone);
  ++steps_;
}

bool LineCoverage::Cut(PlanePoint* a, PlanePoint* b) const {
  const double w = width_, h = height_;
  // Both ends beyond one side: the common case of an edge far off the view.
  if ((a->x < 0 && b->x < 0) || (a->x >= w && b->x >= w) || (a->z < 0 && b->z < 0) ||
      (a->z >= h && b->z >= h)) {
    return false;
  }
  if (a->x >= 0 && a->x < w && b->x >= 0 && b->x < w && a->z >= 0 && a->z < h && b->z >= 0 && b->z < h) {
    return true;
  }
  // The line misses the grid when every corner lies on one side of it; no
  // division needed to know.
  const double dx = b->x - a->x, dy = b->z - a->z;
  const double s0 = dx * (0 - a->z) - dy * (0 - a->x), s1 = dx * (0 - a->z) - dy * (w - a->x);
  const double s2 = dx * (h - a->z) - dy * (0 - a->x), s3 = dx * (h - a->z) - dy * (w - a->x);
  if ((s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0)) return false;
  // Just inside the grid, so that the floor of every point lands on it.
  return ClipSegment(0, 0, w - 1e-9, h - 1e-9, a, b);
}

double LineCoverage::PixelsOf(double ax, double ay, double bx, double by) const {
  PlanePoint a{ax, ay}, b{bx, by};
  if (!Cut(&a, &b)) return 0;
  return std::max(std::fabs(b.x - a.x), std::fabs(b.z - a.z)) + 1;
}

void LineCoverage::CountWhole(double ax, double ay, double bx, double by, uint8_t tone) {
  PlanePoint a{ax, ay}, b{bx, by};
  if (!Cut(&a, &b)) return;
  const double dx = b.x - a.x, dy = b.z - a.z;
  const int pixels = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy))) + 1;
  const double inv = 1.0 / pixels;
  const double sx = dx * inv, sy = dy * inv;
  double x = a.x + 0.5 * sx, y = a.z + 0.5 * sy;
  for (int k = 0; k < pixels; ++k) {
    int px = static_cast<int>(x), py = static_cast<int>(y);
    px = px < 0 ? 0 : (px >= width_ ? width_ - 1 : px);
    py = py < 0 ? 0 : (py >= height_ ? height_ - 1 : py);
    Count(px, py, tone);
    ++steps_;
    x += sx;
    y += sy;
  }
}

void LineCoverage::CountSegment(double ax, double ay, double bx, double by, uint8_t tone) {
  PlanePoint a{ax, ay}, b{bx, by};
  if (!Cut(&a, &b)) return;
  const double dx = b.x - a.x, dy = b.z - a.z;
  const double len = std::max(std::fabs(dx), std::fabs(dy));
  const int pixels = static_cast<int>(len) + 1;
  const double inv = 1.0 / pixels;
  const double sx = dx * inv, sy = dy * inv;
  // A strided segment starts where the last one left off, so that short
  // segments are counted in turn rather than each at its first pixel.
  int k = 0;
  if (stride_ > 1) {
    k = static_cast<int>(phase_ & static_cast<uint32_t>(stride_ - 1));
    phase_ += static_cast<uint32_t>(pixels);
  }
  double x = a.x + (k + 0.5) * sx, y = a.z + (k + 0.5) * sy;
  const double step_x = sx * stride_, step_y = sy * stride_;
  for (; k < pixels; k += stride_) {
    int px = static_cast<int>(x), py = static_cast<int>(y);
    px = px < 0 ? 0 : (px >= width_ ? width_ - 1 : px);
    py = py < 0 ? 0 : (py >= height_ ? height_ - 1 : py);
    Count(px, py, tone);
    ++steps_;
    x += step_x;
    y += step_y;
  }
}

void ParityFill::Reset(int width, int height) {
  width_ = width < 1 ? 1 : width;
  height_ = height < 1 ? 1 : height;
  cells_.assign(static_cast<size_t>(width_ + 1) * static_cast<size_t>(height_), 0);
  any_ = false;
}

void ParityFill::AddEdge(double ax, double ay, double bx, double by) {
  if (!(ay != by) || !std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  // Rows whose centre r + 0.5 lies in [ay, by).
  double first = std::ceil(ay - 0.5), last = std::ceil(by - 0.5) - 1;
  if (first < 0) first = 0;
  if (last > height_ - 1) last = height_ - 1;
  if (first > last) return;
  const double slope = (bx - ax) / (by - ay);
  const size_t stride = static_cast<size_t>(width_) + 1;
  for (int r = static_cast<int>(first); r <= static_cast<int>(last); ++r) {
    const double x = ax + (r + 0.5 - ay) * slope;
    // The first pixel whose centre lies right of the crossing.
    const double c = std::floor(x - 0.5) + 1;
    if (!(c < width_)) continue;  // right of every pixel: changes none
    const size_t col = c < 0 ? 0 : static_cast<size_t>(c);
    cells_[static_cast<size_t>(r) * stride + col] ^= 1;
  }
}

void ParityFill::AddRing(const PlanePoint* v, size_t n) {
  if (n < 3) return;
  for (size_t k = 0; k < n; ++k) {
    const PlanePoint& a = v[k];
    const PlanePoint& b = v[(k + 1) % n];
    AddEdge(a.x, a.z, b.x, b.z);
  }
}

void ParityFill::Resolve() {
  const size_t stride = static_cast<size_t>(width_) + 1;
  uint8_t any = 0;
  for (int r = 0; r < height_; ++r) {
    const uint8_t* from = cells_.data() + static_cast<size_t>(r) * stride;
    uint8_t* to = cells_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_);
    uint8_t side = 0;
    for (int c = 0; c < width_; ++c) {
      side ^= from[c];
      to[c] = side;
      any |= side;
    }
  }
  cells_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  any_ = any != 0;
}
