// body_rects.cpp: body rectangles derived from face rectangles by orientation, the mask's bounding
// box of values below 220, and rectangles tightened to that box.
#include <algorithm>
#include <atomic>

#include "refocus/refocus_internal.h"

namespace {

// True when some value of column x, rows y0 .. y1-1, is 0; positions outside the mask are skipped.
bool ColumnHasZero(const Mat& m, int32_t x, int32_t y0, int32_t y1) {
  if (m.data == nullptr || x < 0 || x >= m.cols) return false;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, m.rows);
  for (int32_t y = y0; y < y1; ++y)
    if (m.data[static_cast<ptrdiff_t>(y) * m.step + x] == 0) return true;
  return false;
}

bool RowHasZero(const Mat& m, int32_t y, int32_t x0, int32_t x1) {
  if (m.data == nullptr || y < 0 || y >= m.rows) return false;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, m.cols);
  const uint8_t* r = m.data + static_cast<ptrdiff_t>(y) * m.step;
  for (int32_t x = x0; x < x1; ++x)
    if (r[x] == 0) return true;
  return false;
}

constexpr uint8_t kContent = 220;  // values below it are the mask's content

std::atomic<bool> gRectRefinementSkipped{false};

}  // namespace

void SetRectRefinementSkipped(bool skipped) { gRectRefinementSkipped.store(skipped); }

int32_t CropToRect(Mat& dst, const Mat& src, KAZ_RECT* rect) {
  int32_t r[4] = {rect->left, rect->top, rect->right, rect->bottom};
  const int32_t st = MatCrop(dst, src, r);
  *rect = KAZ_RECT{r[0], r[1], r[2], r[3]};
  return st;
}

void BodyRectFromFace(KAZ_RECT* out, const Mat* mask, KAZ_RECT face, int32_t n,
                      int32_t orientation) {
  if (out == nullptr || mask == nullptr) return;
  const int32_t fw = face.right - face.left, fh = face.bottom - face.top;
  const int32_t w3 = 3 * fw / 2, h3 = 3 * fh / 2;
  const int32_t div = std::max(n, 0) + 2;
  const int32_t ew = w3 / div, eh = h3 / div;
  const int32_t cx = (face.left + face.right) >> 1, cy = (face.top + face.bottom) >> 1;
  const int32_t mc = mask->cols, mr = mask->rows;

  KAZ_RECT r;
  switch (orientation) {
    case 0:
      r = {std::max(face.left - ew, 0), std::max(face.top - h3, 0),
           std::min(face.right + ew, mc), cy};
      break;
    case 90:
      r = {std::max(face.left - w3, 0), std::max(face.top - eh, 0), cx,
           std::min(face.bottom + eh, mr)};
      break;
    case 180:
      r = {std::max(face.left - ew, 0), cy, std::min(face.right + ew, mc),
           std::min(face.bottom + h3, mr)};
      break;
    default:  // 270
      r = {cx, std::max(face.top - eh, 0), std::min(face.right + w3, mc),
           std::min(face.bottom + eh, mr)};
      break;
  }
  *out = r;
  if (n != 1) return;

  // One face: a long side that crosses the background (a 0 in the mask) is widened by the whole
  // W3 or H3; both sides are tested against the first rectangle.
  if (orientation == 0 || orientation == 180) {
    if (r.top < r.bottom) {
      if (ColumnHasZero(*mask, r.left, r.top, r.bottom)) out->left = std::max(r.left - w3, 0);
      if (ColumnHasZero(*mask, r.right - 1, r.top, r.bottom))
        out->right = std::min(r.right + w3, mc);
    }
  } else if (r.left < r.right) {
    if (RowHasZero(*mask, r.top, r.left, r.right)) out->top = std::max(r.top - h3, 0);
    if (RowHasZero(*mask, r.bottom - 1, r.left, r.right))
      out->bottom = std::min(r.bottom + h3, mr);
  }
}

void MaskBoundingBox(Mat* mask, KAZ_RECT* out) {
  if (mask == nullptr || out == nullptr) return;
  const int32_t mc = mask->cols, mr = mask->rows;
  if (mask->data == nullptr) {
    *out = KAZ_RECT{mc, mr, 0, 0};
    return;
  }
  auto at = [mask](int32_t y, int32_t x) -> uint8_t& {
    return mask->data[static_cast<ptrdiff_t>(y) * mask->step + x];
  };
  // Each walk whitens what it passes and stops at the first content value.
  auto walkColumn = [&](int32_t x) {
    for (int32_t y = 0; y < mr; ++y) {
      if (at(y, x) < kContent) return true;
      at(y, x) = 255;
    }
    return false;
  };
  auto walkRow = [&](int32_t y) {
    for (int32_t x = 0; x < mc; ++x) {
      if (at(y, x) < kContent) return true;
      at(y, x) = 255;
    }
    return false;
  };
  KAZ_RECT b{mc, mr, 0, 0};
  for (int32_t x = 0; x < mc; ++x)
    if (walkColumn(x)) {
      b.left = x;
      break;
    }
  for (int32_t x = mc - 1; x >= 0; --x)
    if (walkColumn(x)) {
      b.right = x;
      break;
    }
  for (int32_t y = 0; y < mr; ++y)
    if (walkRow(y)) {
      b.top = y;
      break;
    }
  for (int32_t y = mr - 1; y >= 0; --y)
    if (walkRow(y)) {
      b.bottom = y;
      break;
    }
  *out = b;
}

void RefineRectsByMask(int32_t count, const Mat* mask, KAZ_RECT* rects, bool scale) {
  if (mask == nullptr || rects == nullptr || gRectRefinementSkipped.load()) return;
  const int32_t f = scale ? 4 : 2;
  for (int32_t i = 0; i < count; ++i) {
    KAZ_RECT r = rects[i];
    Mat c1;
    if (CropToRect(c1, *mask, &r) != kRefocusOk) continue;
    KAZ_RECT box;
    MaskBoundingBox(&c1, &box);
    Mat c2;
    // Only a test: an empty box (no content, or one column after rounding) leaves the rectangle.
    if (CropToRect(c2, c1, &box) != kRefocusOk) continue;
    rects[i] = KAZ_RECT{(box.left + r.left) * f, (box.top + r.top) * f, (box.right + r.left) * f,
                        (box.bottom + r.top) * f};
  }
}
