// depth_refine.cpp: the depth-mask refinement: the pooled form with its band batches (colour
// planes, half-size resizes, box mean, low-value compression, final resize), the whole-plane
// form, and the given-guide forms.
#include "refocus/depth_refine.h"

#include "cpufilters/box3x3.h"
#include "cpufilters/gauss_smooth.h"
#include "cpufilters/joint_bilateral.h"
#include "refocus/refocus_internal.h"
#include "refocus/stage_batch.h"

namespace {

constexpr int32_t kBorderReflect101 = 4;
constexpr int32_t kSaturated = 250;
constexpr double kSmoothSigma = 1.2;

bool Plane8(const Mat& m) { return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1; }

bool SameShape(const Mat& a, const Mat& b) { return a.rows == b.rows && a.cols == b.cols; }

bool Covers(const Mat& big, const Mat& small) {
  return big.rows >= small.rows && big.cols >= small.cols;
}

int32_t Filter(kazBaseVer_1_1_91_kazThreadPool* pool, Mat& src, Mat& g0, Mat& g1, Mat& g2, Mat& dst,
               int32_t size, double sigmaColor, double sigmaSpace) {
  return jointBilateralFilter_8u_neon_rgb(pool, src, g0, g1, g2, dst, size, size, sigmaColor,
                                          sigmaSpace, kBorderReflect101, kSaturated);
}

// The last pass's plane into refined, row by row (refined covers it).
void CopyInto(const Mat& t, Mat& refined) {
  CopyPlaneRows(refined.data, t.data, refined.step, t.step, t.cols, t.rows);
}

struct HalfPasses {
  int32_t firstSize;
  double firstSpace;
  int32_t secondSize;
};

// The half path with whole-plane steps: guides and depth resized to hr x hc, the wide pass there,
// the thread-group smoothing, the result resized back to depth's size and the second pass under
// the full-size guides into t.
int32_t HalfPathWhole(kazBaseVer_1_1_91_kazThreadPool* pool, Mat& depth, Mat& g0, Mat& g1, Mat& g2,
                      int32_t hr, int32_t hc, Mat& t, const HalfPasses& p) {
  const double sigma = 16.0;
  Mat h0(hr, hc, 0), h1(hr, hc, 0), h2(hr, hc, 0), hd(hr, hc, 0);
  if (!h0.data || !h1.data || !h2.data || !hd.data) return kRefocusNoMemory;
  int32_t st = MatResizeGray(g0, h0, h0.size());
  if (st == 0) st = MatResizeGray(g1, h1, h1.size());
  if (st == 0) st = MatResizeGray(g2, h2, h2.size());
  if (st == 0) st = MatResizeGray(depth, hd, hd.size());
  if (st != 0) return st;
  Mat s1(hr, hc, depth.typeCode), s2(hr, hc, depth.typeCode);
  if (!s1.data || !s2.data) return kRefocusNoMemory;
  st = Filter(pool, hd, h0, h1, h2, s1, p.firstSize, sigma, p.firstSpace);
  if (st != 0) return st;
  st = GaussianBlurSigma(s1.data, hc, hr, s2.data, kSmoothSigma);
  if (st != 0) return st;
  Mat up(depth.rows, depth.cols, depth.typeCode);
  if (!up.data) return kRefocusNoMemory;
  st = MatResizeGray(s2, up, up.size());
  if (st != 0) return st;
  return Filter(pool, up, g0, g1, g2, t, p.secondSize, sigma, sigma);
}

// The given-guide forms after the choice of the half sides.
int32_t PlanesRefine(kazBaseVer_1_1_91_kazThreadPool* pool, Mat& depth, Mat& refined, Mat& out,
                     Mat& p5, Mat& p6, Mat& p7, bool half, int32_t hr, int32_t hc) {
  if (!Plane8(depth) || !Plane8(p5) || !Plane8(p6) || !Plane8(p7) || !refined.data || !out.data ||
      !Covers(refined, depth)) {
    return kRefocusInvalid;
  }
  Mat t(depth.rows, depth.cols, depth.typeCode);
  if (!t.data) return kRefocusNoMemory;
  const int32_t st = half ? HalfPathWhole(pool, depth, p7, p6, p5, hr, hc, t, {31, 10.0, 15})
                          : Filter(pool, depth, p7, p6, p5, t, 15, 16.0, 16.0);
  if (st != 0) return st;
  CopyInto(t, refined);
  return MatResizeGray(t, out, out.size());
}

}  // namespace

DepthRefineParams DepthRefineParamsFor(int32_t depthWidth) {
  if (depthWidth == 512) return {8.0, 15, 11, 320};
  return {16.0, 31, 19, 240};
}

bool DepthRefineUsesHalfPath(int32_t halfCols, int32_t halfRows, int32_t minimum) {
  return halfCols % 2 == 0 && halfRows % 2 == 0 &&
         (halfCols < halfRows ? halfCols : halfRows) >= minimum;
}

void CompressLowDepthRows(Mat plane, int32_t faceCount, int32_t row0, int32_t row1) {
  if (faceCount >= 2 || plane.data == nullptr) return;
  if (row0 < 0) row0 = 0;
  if (row1 > plane.rows) row1 = plane.rows;
  for (int32_t y = row0; y < row1; ++y) {
    uint8_t* r = plane.data + static_cast<ptrdiff_t>(y) * plane.step;
    for (int32_t x = 0; x < plane.cols; ++x)
      if (r[x] <= 100) r[x] = static_cast<uint8_t>(r[x] / 5);
  }
}

int32_t JoinBilateralfilter_BGR_Down4(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined,
                                      Mat out, Mat y, Mat u, Mat v, int32_t faceCount,
                                      int32_t depthWidth, bool keepLow) {
  if (!Plane8(depth) || !Plane8(y) || !Plane8(u) || !Plane8(v) || !refined.data || !out.data ||
      !SameShape(y, depth) || !SameShape(u, depth) || !SameShape(v, depth) ||
      !Covers(refined, depth)) {
    return kRefocusInvalid;
  }
  Mat t(depth.rows, depth.cols, depth.typeCode);
  Mat b(y.rows, y.cols, 0), g(y.rows, y.cols, 0), r(y.rows, y.cols, 0);
  if (!t.data || !b.data || !g.data || !r.data) return kRefocusNoMemory;

  int32_t st = RunBandStage(pool, y.rows, [&](int32_t r0, int32_t r1) -> int32_t {
    YuvToBgrPlanes(y, u, v, b, g, r, r0, r1);
    return 0;
  });
  if (st != 0) return st;

  const DepthRefineParams prm = DepthRefineParamsFor(depthWidth);
  const int32_t hc = depth.cols / 2, hr = depth.rows / 2;
  if (!DepthRefineUsesHalfPath(hc, hr, prm.halfMinimum)) {
    st = Filter(pool, depth, b, g, r, t, 27, prm.sigma, prm.sigma);
    if (st != 0) return st;
  } else {
    Mat bh(hr, hc, 0), gh(hr, hc, 0), rh(hr, hc, 0), dh(hr, hc, 0);
    if (!bh.data || !gh.data || !rh.data || !dh.data) return kRefocusNoMemory;
    st = RunBandStage(pool, hr, [&](int32_t r0, int32_t r1) -> int32_t {
      const Mat* from[4] = {&b, &g, &r, &depth};
      const Mat* to[4] = {&bh, &gh, &rh, &dh};
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t s = MatResizeGrayRows(*from[k], *to[k], to[k]->size(), r0, r1);
        if (s != 0) return s;
      }
      return 0;
    });
    if (st != 0) return st;
    Mat s1(hr, hc, depth.typeCode), s2(hr, hc, depth.typeCode);
    if (!s1.data || !s2.data) return kRefocusNoMemory;
    st = Filter(pool, dh, bh, gh, rh, s1, prm.firstSize, prm.sigma, 0.5 * prm.sigma + 2.0);
    if (st != 0) return st;
    st = GaussianBlurSigmaPool(pool, s1.data, hc, hr, s2.data, kSmoothSigma);
    if (st != 0) return st;
    Mat up(depth.rows, depth.cols, depth.typeCode);
    if (!up.data) return kRefocusNoMemory;
    st = RunBandStage(pool, up.rows, [&](int32_t r0, int32_t r1) -> int32_t {
      return MatResizeGrayRows(s2, up, up.size(), r0, r1);
    });
    if (st != 0) return st;
    st = Filter(pool, up, b, g, r, t, prm.secondSize, prm.sigma, prm.sigma);
    if (st != 0) return st;
  }

  st = RunBandStage(pool, t.rows, [&](int32_t r0, int32_t r1) -> int32_t {
    return BoxFilter3x3Rows(t.data, t.cols, t.rows, t.step, refined.data, refined.step, r0, r1);
  });
  if (st != 0) return st;
  if (!keepLow) {
    st = RunBandStage(pool, refined.rows, [&](int32_t r0, int32_t r1) -> int32_t {
      CompressLowDepthRows(refined, faceCount, r0, r1);
      return 0;
    });
    if (st != 0) return st;
  }
  return RunBandStage(pool, out.rows, [&](int32_t r0, int32_t r1) -> int32_t {
    return MatResizeGrayRows(refined, out, out.size(), r0, r1);
  });
}

int32_t JoinBilateralfilter_BGR_Serial(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth,
                                       Mat refined, Mat out, Mat y, Mat u, Mat v,
                                       int32_t faceCount) {
  if (!Plane8(depth) || !Plane8(y) || !Plane8(u) || !Plane8(v) || !refined.data || !out.data ||
      !SameShape(u, y) || !SameShape(v, y) || !Covers(refined, depth)) {
    return kRefocusInvalid;
  }
  Mat t(depth.rows, depth.cols, depth.typeCode);
  Mat b(y.rows, y.cols, 0), g(y.rows, y.cols, 0), r(y.rows, y.cols, 0);
  if (!t.data || !b.data || !g.data || !r.data) return kRefocusNoMemory;
  YuvToBgrPlanes(y, u, v, b, g, r, 0, y.rows);
  const int32_t hc = y.cols / 2, hr = y.rows / 2;
  const int32_t st = DepthRefineUsesHalfPath(hc, hr, 384)
                         ? HalfPathWhole(pool, depth, b, g, r, hr, hc, t, {31, 10.0, 15})
                         : Filter(pool, depth, b, g, r, t, 27, 16.0, 16.0);
  if (st != 0) return st;
  CopyInto(t, refined);
  CompressLowDepthRows(refined, faceCount, 0, refined.rows);
  return MatResizeGray(refined, out, out.size());
}

int32_t JoinBilateralfilterPlanes(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth, Mat refined,
                                  Mat out, Mat p5, Mat p6, Mat p7) {
  const int32_t hc = depth.cols / 2, hr = depth.rows / 2;
  return PlanesRefine(pool, depth, refined, out, p5, p6, p7, DepthRefineUsesHalfPath(hc, hr, 0), hr,
                      hc);
}

int32_t JoinBilateralfilterPlanesLarge(kazBaseVer_1_1_91_kazThreadPool* pool, Mat depth,
                                       Mat refined, Mat out, Mat p5, Mat p6, Mat p7) {
  const int32_t hc = p5.cols / 2, hr = p5.rows / 2;
  return PlanesRefine(pool, depth, refined, out, p5, p6, p7, DepthRefineUsesHalfPath(hc, hr, 384),
                      hr, hc);
}
