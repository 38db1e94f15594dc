// Outlines drawn at the level of detail of a pixel grid, for a map that
// costs what the screen shows rather than what the edges span.
//
// PixelFrame: how the plane lies on a grid of width x height pixels (x right,
// z up, equal scale). PixelOutline: a ring or line in the frame's pixels,
// clipped to the frame grown by a margin and with runs of points on one
// quarter pixel merged, so its size follows the screen, not the vertex count.
//
// LineCoverage: how many outline segments pass through each pixel, and the
// tone of the last one, so that dense overlaps are drawn by coverage rather
// than edge by edge. Work per segment is bounded by the grid (segments are
// clipped first), and a stride lets a frame sample long runs of segments
// with weights instead of visiting every pixel of them.
//
// ParityFill: the even-odd inside of one ring on the grid, by toggling the
// crossing of each edge with each pixel row; memory is one byte per pixel
// whatever the ring holds.
//
// Plain values, copyable; no window code. Memory is the grid's.
#ifndef TOLLGROVE_REGION_OUTLINE_LOD_H_
#define TOLLGROVE_REGION_OUTLINE_LOD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "region/geometry.h"

struct PixelFrame {
  double x0 = 0;     // plane x at the left edge
  double z0 = 0;     // plane z at the top edge
  double scale = 1;  // pixels per plane unit
  int width = 1;
  int height = 1;

  double Px(double x) const { return (x - x0) * scale; }
  double Py(double z) const { return (z0 - z) * scale; }
};

// Appends to `out` the points v[0..n) in pixels of `frame`. With `closed`
// (a ring of 3 or more) the result is the ring clipped to the frame grown by
// `margin` pixels on each side, which keeps its inside within that box;
// otherwise the line through the points, each segment clipped. Runs of points
// on one quarter pixel become one. Points that are not finite are skipped.
void PixelOutline(const PlanePoint* v, size_t n, bool closed, const PixelFrame& frame, double margin,
                  std::vector<PlanePoint>* out);

// Cuts segment a-b to the box [x0, x1] x [y0, y1] (x in .x, y in .z);
// false when nothing of it is left.
bool CutToBox(double x0, double y0, double x1, double y1, PlanePoint* a, PlanePoint* b);

class LineCoverage {
 public:
  // A tone that marks no pixel.
  static constexpr uint8_t kNoTone = 0;

  // Clears the counts for a grid of width x height pixels.
  void Reset(int width, int height);
  // Every `stride`-th pixel of a segment is counted, with weight `stride`
  // (1: every pixel); the stride is rounded up to a power of two, at most
  // 2^14.
  void set_stride(int stride) {
    stride_ = 1;
    while (stride_ < stride && stride_ < (1 << 14)) stride_ *= 2;
  }
  int stride() const { return stride_; }

  // Counts the pixels of segment a-b (pixel coordinates, pixel centres at
  // .5) that lie on the grid, giving them `tone`.
  void AddSegment(double ax, double ay, double bx, double by, uint8_t tone) {
    // Both ends beyond one side, the common case of an edge far off the
    // view, is told here without a call.
    if ((ax < 0 && bx < 0) || (ay < 0 && by < 0) || (ax >= width_ && bx >= width_) ||
        (ay >= height_ && by >= height_)) {
      return;
    }
    // A segment shorter than the stride is counted whole, one in `stride`
    // of them, rather than at one pixel in `stride` of each.
    if (stride_ > 1) {
      const double dx = bx - ax, dy = by - ay;
      if (dx < stride_ && -dx < stride_ && dy < stride_ && -dy < stride_) {
        if ((short_++ & static_cast<uint32_t>(stride_ - 1)) != 0) return;
        CountWhole(ax, ay, bx, by, tone);
        return;
      }
    }
    CountSegment(ax, ay, bx, by, tone);
  }
  // Counts the one pixel at (x, y) when it lies on the grid.
  void AddDot(double x, double y, uint8_t tone);
  // The pixels AddSegment would visit at stride 1: 0 for a segment that
  // misses the grid.
  double PixelsOf(double ax, double ay, double bx, double by) const;

  // Tones run from 1 to kMaxTone.
  static constexpr uint8_t kMaxTone = 15;

  int width() const { return width_; }
  int height() const { return height_; }
  // Weighted number of segments through pixel `cell` (y * width + x): the
  // times it was counted (at most 4095) times the stride.
  uint32_t Weight(size_t cell) const { return (cells_[cell] & kHits) * static_cast<uint32_t>(stride_); }
  // Tone of the last segment counted at pixel `cell`, kNoTone where none.
  uint8_t Tone(size_t cell) const { return static_cast<uint8_t>(cells_[cell] >> 12); }
  // Pixels visited since Reset (a measure of the work done).
  int64_t steps() const { return steps_; }

 private:
  void CountSegment(double ax, double ay, double bx, double by, uint8_t tone);
  void CountWhole(double ax, double ay, double bx, double by, uint8_t tone);
  // Cuts a-b to the grid; false when it misses.
  bool Cut(PlanePoint* a, PlanePoint* b) const;
  // One cell holds the times counted (low 12 bits) and the tone (high 4):
  // one memory access per pixel counted.
  static constexpr uint16_t kHits = 0x0FFF;
  void Count(int x, int y, uint8_t tone) {
    uint16_t& cell = cells_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    const unsigned hits = (cell & kHits) + 1u;
    cell = static_cast<uint16_t>((hits > kHits ? kHits : hits) | (static_cast<unsigned>(tone & 15) << 12));
  }

  int width_ = 0, height_ = 0;
  int stride_ = 1;
  int64_t steps_ = 0;
  uint32_t phase_ = 0;  // where the next strided segment starts counting
  uint32_t short_ = 0;  // short segments met, for counting one in `stride_`
  std::vector<uint16_t> cells_;
};

class ParityFill {
 public:
  // Clears the grid to width x height pixels, none inside.
  void Reset(int width, int height);
  // Adds the edge a-b of a ring (pixel coordinates): every pixel row whose
  // centre it crosses changes side right of the crossing.
  void AddEdge(double ax, double ay, double bx, double by);
  // Adds every edge of ring v[0..n), closed from the last point to the first.
  void AddRing(const PlanePoint* v, size_t n);
  // Turns the crossings into insides; call once after the edges.
  void Resolve();

  int width() const { return width_; }
  int height() const { return height_; }
  // After Resolve: 1 where the pixel centre is inside, row after row.
  const uint8_t* inside() const { return cells_.data(); }
  // After Resolve: whether any pixel is inside.
  bool any() const { return any_; }

 private:
  int width_ = 0, height_ = 0;
  bool any_ = false;
  std::vector<uint8_t> cells_;  // width_ + 1 per row while adding edges
};

#endif  // TOLLGROVE_REGION_OUTLINE_LOD_H_
