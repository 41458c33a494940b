// depth_edges.cpp: the depth edge utilities: window differences, the lowering next to darker
// rows, and the pass that lowers depth edges the guide plane does not show.
#include "refocus/depth_edges.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

bool Gray8(const Mat& m) {
  return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1 && m.cols >= 1 &&
         m.rows >= 1 && m.step >= m.cols;
}

constexpr int32_t kMargin = 12;        // pixels examined lie this far inside the plane
constexpr int32_t kEdgeExcess = 20;    // depth difference above the guide's that marks an edge
constexpr int32_t kDarkGuide = 150;    // guide values below it count as dark
constexpr int32_t kDarkerBy = 10;      // depth rows below the centre by more than this lower it
constexpr int32_t kWindowRadius = 3;   // the 7 x 7 window

}  // namespace

int32_t WindowMaxAbsDiff(int32_t r, const uint8_t* centre, int32_t stride) {
  if (r < 0 || centre == nullptr) return 0;
  const int32_t c = *centre;
  int32_t best = 0;
  for (int32_t dy = -r; dy <= r; ++dy) {
    const uint8_t* row = centre + static_cast<ptrdiff_t>(dy) * stride;
    for (int32_t dx = -r; dx <= r; ++dx) best = std::max(best, abs(row[dx] - c));
  }
  return best;
}

int32_t DecrementOnDarkerRows(int32_t r, const uint8_t* centre, uint8_t* outValue, int32_t stride,
                              int32_t threshold) {
  if (centre == nullptr || outValue == nullptr) return 0;
  const int32_t c = *centre;
  for (int32_t dy = -r; dy <= r; ++dy) {
    const uint8_t* row = centre + static_cast<ptrdiff_t>(dy) * stride;
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t p = row[dx];
      if (p < c && c - p > threshold) {
        *outValue = static_cast<uint8_t>(std::max<int32_t>(*outValue, kDepthEdgeStep) -
                                         kDepthEdgeStep);
        break;
      }
    }
  }
  return 0;
}

void RefineDepthEdges(Mat guide, Mat depth, Mat out) {
  if (!Gray8(depth) || !Gray8(guide) || out.data == nullptr || out.cols != depth.cols ||
      out.rows != depth.rows || out.step != depth.step)
    return;
  Mat g(depth.rows, depth.cols, 0);
  if (g.data == nullptr) return;
  const int32_t resized = MatResizeGray(guide, g, g.size());
  memmove(out.data, depth.data, static_cast<size_t>(depth.rows) * depth.step);
  // An unwritten guide would steer the pass: a guide the resize refuses leaves the copy as it is.
  if (resized != 0 || g.rows < 25 || g.cols < 25) return;
  for (int32_t y = kMargin; y < depth.rows - kMargin; ++y) {
    const uint8_t* gr = g.data + static_cast<ptrdiff_t>(y) * g.step;
    const uint8_t* dr = depth.data + static_cast<ptrdiff_t>(y) * depth.step;
    uint8_t* orow = out.data + static_cast<ptrdiff_t>(y) * out.step;
    for (int32_t x = kMargin; x < depth.cols - kMargin; ++x) {
      const int32_t eg = WindowMaxAbsDiff(1, gr + x, g.step);
      const int32_t ed = WindowMaxAbsDiff(1, dr + x, depth.step);
      if (ed > eg + kEdgeExcess && gr[x] < kDarkGuide)
        DecrementOnDarkerRows(kWindowRadius, dr + x, orow + x, depth.step, kDarkerBy);
    }
  }
}
