// guided_refine.cpp: refinement of the depth mask by the colour guided filter: B, G, R guides
// made from the photo's Y, U and V planes, the filter on Mat planes, a 3 x 3 median, the result
// copied back into the reference plane and resized to the output.
#include <stdint.h>

#include "cpufilters/mat.h"
#include "cpufilters/plane_utils.h"
#include "refocus/refocus_internal.h"
#include "src/imgproc/kaz_guidedfilter.h"

namespace {

bool Plane8(const Mat& m) { return m.data != nullptr && m.nChannels == 1 && m.depthBytes == 1; }

bool SameShape(const Mat& a, const Mat& b) { return a.rows == b.rows && a.cols == b.cols; }

// Window of the filter in photo pixels, its reduction and regulariser.
constexpr int32_t kRadius = 10;
constexpr int32_t kSubsample = 2;
constexpr float kEps = 0.001f;

}  // namespace

int32_t GuidedFilterMats(Mat g0, Mat g1, Mat g2, Mat in, Mat outPlane, int32_t radius,
                         int32_t subsample, float eps) {
  if (!Plane8(g0) || !Plane8(g1) || !Plane8(g2) || !Plane8(in) || !Plane8(outPlane))
    return kRefocusInvalid;
  const KAZ_IMAGE i0 = MatToImage(g0), i1 = MatToImage(g1), i2 = MatToImage(g2);
  const KAZ_IMAGE input = MatToImage(in);
  KAZ_IMAGE output = MatToImage(outPlane);
  return kazGuidedFilterColorPlanes(&i0, &i1, &i2, &input, &output, radius, subsample, eps);
}

int32_t GuidedfilterBGR_Median(Mat depth, Mat ref, Mat out, Mat y, Mat u, Mat v) {
  if (!Plane8(depth) || !Plane8(ref) || !Plane8(out) || !Plane8(y) || !Plane8(u) || !Plane8(v) ||
      !SameShape(depth, ref) || !SameShape(y, ref) || !SameShape(u, ref) || !SameShape(v, ref))
    return kRefocusInvalid;
  Mat t(ref.rows, ref.cols, ref.typeCode);
  Mat b(ref.rows, ref.cols, 0), g(ref.rows, ref.cols, 0), r(ref.rows, ref.cols, 0);
  if (!t.data || !b.data || !g.data || !r.data) return kRefocusNoMemory;
  YuvToBgrPlanes(y, u, v, b, g, r, 0, y.rows);
  int32_t st = GuidedFilterMats(r, g, b, depth, t, kRadius, kSubsample, kEps);
  if (st != 0) return st;
  Mat o(ref.rows, ref.cols, ref.typeCode);
  if (!o.data) return kRefocusNoMemory;
  if (MedianFilter3x3(t.data, o.data, t.cols, t.rows) != 0) return kRefocusInvalid;
  // Row by row: ref may have a wider step than the packed median plane.
  CopyPlaneRows(ref.data, o.data, ref.step, o.step, ref.cols, ref.rows);
  return MatResizeGray(o, out, out.size());
}
