// dense_interp.cpp: interp and its mode routines: jaw line, eyebrow arcs, eye lids, nose sides and
// lip lines fitted as parametric splines through key points and sampled at fixed fractions of
// the key points' parameter intervals.
#include "faceoutline/dense_interp.h"

#include <math.h>

#include <climits>
#include <initializer_list>

#include "faceoutline/kazfo_internal.h"
#include "faceoutline/spline_fit.h"

namespace {

// What fills one parameter interval [ui, u(i+1)] between the two key-point parameters.
enum Fill {
  kNone,
  kMid,        // M: ui + 0.5 du, fused
  kThirds,     // T: d = du x 0.33333334, then ui + d and (ui + d) + d
  kQuarters,   // Q: 0.25, 0.5, 0.75
  kFifths,     // F: 0.2, 0.4, 0.6, 0.8
  kThirdsDirect  // T': 0.33333334 and 0.6666667, each from ui
};

const double kPi = 3.14159265358979323846;

const Fill kJawFills[8] = {kMid, kMid, kMid, kThirds, kThirds, kMid, kMid, kMid};

struct Pt {
  float x, y;
};

// The slot's buffers for one mode run.
struct Bufs {
  float* params;
  float* w;
  float* u;
  float* pts;
  float* work;
  float* t;
  float* c;
  float* eval;
  float* denseX;
  float* denseY;
  int32_t n = 0, nc = 0, k = 0;
  int32_t count = 0;  // values in eval: x from 0, y from count
};

// Fits the group's points after separating exact duplicates, so that the chord-length
// parameters keep increasing. 0 or the fit's result.
int32_t fitGroup(Bufs& b, const Pt* p, int32_t m, int32_t degree) {
  float x[9], y[9];
  for (int32_t i = 0; i < m; ++i) {
    x[i] = p[i].x;
    y[i] = p[i].y;
  }
  for (int32_t i = 0; i + 1 < m; ++i)
    for (int32_t j = i + 1; j < m; ++j)
      if (x[j] == x[i] && y[j] == y[i]) {
        x[j] = static_cast<float>(static_cast<double>(x[j]) + 0.01);
        y[j] = static_cast<float>(static_cast<double>(y[j]) + 0.01);
      }
  b.k = degree;
  return fitCurve2D(x, y, b.w, b.u, b.pts, b.work, m, &b.n, &b.nc, b.t, b.c, &b.k);
}

// Parameter list u0, fill(0), u1, ..., u(m-1) into b.params; returns the count.
int32_t buildParams(Bufs& b, int32_t m, const Fill* fills) {
  const float* u = b.u;
  float* out = b.params;
  int32_t n = 0;
  for (int32_t i = 0; i < m; ++i) {
    out[n++] = u[i];
    if (i + 1 == m) break;
    const float u0 = u[i];
    const float du = u[i + 1] - u0;
    switch (fills[i]) {
      case kNone:
        break;
      case kMid:
        out[n++] = fmaf(0.5f, du, u0);
        break;
      case kThirds: {
        const float d = du * 0.33333334f;
        const float a = u0 + d;
        out[n++] = a;
        out[n++] = a + d;
        break;
      }
      case kQuarters:
        for (float f : {0.25f, 0.5f, 0.75f}) out[n++] = u0 + f * du;
        break;
      case kFifths:
        for (float f : {0.2f, 0.4f, 0.6f, 0.8f}) out[n++] = u0 + f * du;
        break;
      case kThirdsDirect:
        for (float f : {0.33333334f, 0.6666667f}) out[n++] = u0 + f * du;
        break;
    }
  }
  return n;
}

// Evaluates the last fit at the first count entries of b.params.
void evaluate(Bufs& b, int32_t count) {
  b.count = count;
  evalCurveAt(b.params, b.eval, count, b.t, b.n, b.c, b.k);
  evalCurveAt(b.params, b.eval + count, count, b.t, b.n, b.c + b.nc / 2, b.k);
}

// Dense points from first on take the evaluated values of the listed indices.
void put(Bufs& b, int32_t first, std::initializer_list<int32_t> values) {
  int32_t i = first;
  for (int32_t v : values) {
    b.denseX[i] = b.eval[v];
    b.denseY[i] = b.eval[b.count + v];
    ++i;
  }
}

// Dense points first ... first + count - 1 take all evaluated values in order.
void putAll(Bufs& b, int32_t first) {
  for (int32_t v = 0; v < b.count; ++v) {
    b.denseX[first + v] = b.eval[v];
    b.denseY[first + v] = b.eval[b.count + v];
  }
}

void putPoint(Bufs& b, int32_t i, Pt p) {
  b.denseX[i] = p.x;
  b.denseY[i] = p.y;
}

// One three-point quadratic sampled at u0, fill0, u1, fill1, u2.
int32_t quadratic(Bufs& b, Pt p0, Pt p1, Pt p2, Fill f0, Fill f1) {
  const Pt p[3] = {p0, p1, p2};
  const int32_t st = fitGroup(b, p, 3, 2);
  if (st != 0) return st;
  const Fill fills[2] = {f0, f1};
  evaluate(b, buildParams(b, 3, fills));
  return 0;
}

// The quadratic through p0, p1, p2 at the middle of [u0, u1] only.
int32_t quadraticFirstMid(Bufs& b, Pt p0, Pt p1, Pt p2) {
  const Pt p[3] = {p0, p1, p2};
  const int32_t st = fitGroup(b, p, 3, 2);
  if (st != 0) return st;
  b.params[0] = fmaf(0.5f, b.u[1] - b.u[0], b.u[0]);
  evaluate(b, 1);
  return 0;
}

// The quadratic through p0, p1, p2 at 0, 0.2, ..., 1.0.
int32_t quadraticU6(Bufs& b, Pt p0, Pt p1, Pt p2) {
  const Pt p[3] = {p0, p1, p2};
  const int32_t st = fitGroup(b, p, 3, 2);
  if (st != 0) return st;
  const float u6[6] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  for (int32_t i = 0; i < 6; ++i) b.params[i] = u6[i];
  evaluate(b, 6);
  return 0;
}

// The jaw line through the first m key points, sampled at u0 .. u(m-1) with the fills.
int32_t jaw(Bufs& b, const float* keyX, const float* keyY, int32_t m, int32_t degree,
            const Fill* fills) {
  Pt p[9];
  for (int32_t i = 0; i < m; ++i) p[i] = {keyX[i], keyY[i]};
  if (fitGroup(b, p, m, degree) != 0) return -1;
  evaluate(b, buildParams(b, m, fills));
  putAll(b, 0);
  return 0;
}

// Eye and lip contours shared by the 41- and 33-point layouts: upper curve corner a, upper u,
// corner c at u0 T u1 T u2 into 7 points, lower curve back into 5.
int32_t lid(Bufs& b, Pt a, Pt up, Pt lo, Pt c, int32_t firstUpper) {
  if (quadratic(b, a, up, c, kThirds, kThirds) != 0) return -1;
  putAll(b, firstUpper);
  if (quadratic(b, a, lo, c, kThirds, kThirds) != 0) return -1;
  put(b, firstUpper + 7, {5, 4, 3, 2, 1});
  return 0;
}

// Outer and inner lips from corners a, c, outer upper/lower and inner upper/lower.
int32_t lipsCurves(Bufs& b, Pt a, Pt outUp, Pt outLo, Pt c, Pt inUp, Pt inLo) {
  if (lid(b, a, outUp, outLo, c, 75) != 0) return -1;
  putPoint(b, 87, {b.denseX[75], b.denseY[75]});
  if (quadratic(b, a, inUp, c, kMid, kMid) != 0) return -1;
  put(b, 88, {1, 2, 3});
  putPoint(b, 91, {b.denseX[81], b.denseY[81]});
  if (quadratic(b, a, inLo, c, kMid, kMid) != 0) return -1;
  put(b, 92, {3, 2, 1});
  return 0;
}

float dist(Pt a, Pt b) { return pointDistance(a.x, a.y, b.x, b.y); }

// P moved by d across the direction from a to b: P + d (-sin t, cos t), t the direction's angle,
// taken as the cosine and minus the sine of 3 pi / 2 - t.
Pt offsetAcross(Pt p, Pt a, Pt b, double d) {
  const double ang = atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x);
  const double r = 3.0 * kPi / 2.0 - ang;
  return {static_cast<float>(p.x + d * cos(r)), static_cast<float>(p.y - d * sin(r))};
}

Pt mid(Pt a, Pt b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

// First index in [lo, hi] with the smallest |trunc(g(i))|; 0 for an empty range.
template <typename G>
int32_t pick(int32_t lo, int32_t hi, G g) {
  float best = 10000.0f;
  int32_t at = 0;
  for (int32_t i = lo; i <= hi; ++i) {
    const float v = fabsf(truncf(g(i)));
    if (v < best) {
      best = v;
      at = i;
    }
  }
  return at;
}

// The jaw curve (still in b.t / b.c) at u(i) + f (u(i+1) - u(i)), f = 0, 0.05, ..., 1.
void denseSegment(Bufs& b, const float* u, int32_t i, Pt* d) {
  const float u0 = u[i];
  const float du = u[i + 1] - u0;
  for (int32_t j = 0; j <= 20; ++j) b.params[j] = u0 + (static_cast<float>(j) * 0.05f) * du;
  evaluate(b, 21);
  for (int32_t j = 0; j <= 20; ++j) d[j] = {b.eval[j], b.eval[21 + j]};
}

}  // namespace

float pointDistance(float x0, float y0, float x1, float y1) {
  const double dx = static_cast<double>(x1) - static_cast<double>(x0);
  const double dy = static_cast<double>(y1) - static_cast<double>(y0);
  return static_cast<float>(sqrt(dx * dx + dy * dy));
}

int32_t interpOutline41(const float* keyX, const float* keyY, float* params, float* w, float* u,
                        float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                        float* denseY, float* eval) {
  Bufs b{params, w, u, pts, work, t, c, eval, denseX, denseY};
  auto K = [keyX, keyY](int32_t i) { return Pt{keyX[i], keyY[i]}; };

  if (jaw(b, keyX, keyY, 9, 4, kJawFills) != 0) return -1;

  // Eyebrows: upper arc in order, lower arc back without the shared ends.
  if (quadratic(b, K(9), K(10), K(11), kThirds, kMid) != 0) return -1;
  putAll(b, 19);
  if (quadratic(b, K(9), K(12), K(11), kMid, kThirds) != 0) return -1;
  put(b, 25, {4, 3, 2, 1});
  if (quadratic(b, K(13), K(14), K(15), kMid, kThirds) != 0) return -1;
  putAll(b, 29);
  if (quadratic(b, K(13), K(16), K(15), kThirds, kMid) != 0) return -1;
  put(b, 35, {4, 3, 2, 1});

  if (lid(b, K(17), K(18), K(20), K(19), 39) != 0) return -1;
  if (lid(b, K(21), K(22), K(24), K(23), 51) != 0) return -1;

  // Nose: the key points themselves between two interpolated side points.
  putPoint(b, 63, K(25));
  if (quadraticFirstMid(b, K(25), K(26), K(27)) != 0) return -1;
  put(b, 64, {0});
  for (int32_t i = 0; i < 8; ++i) putPoint(b, 65 + i, K(26 + i));
  if (quadraticFirstMid(b, K(34), K(33), K(32)) != 0) return -1;
  put(b, 73, {0});
  putPoint(b, 74, K(34));

  return lipsCurves(b, K(35), K(36), K(38), K(37), K(39), K(40));
}

int32_t interpOutline33(const float* keyX, const float* keyY, float* params, float* w, float* u,
                        float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                        float* denseY, float* eval) {
  Bufs b{params, w, u, pts, work, t, c, eval, denseX, denseY};
  auto K = [keyX, keyY](int32_t i) { return Pt{keyX[i], keyY[i]}; };

  // Jaw: the quartic through k0 ... k4, then its ends, key parameters and outer chords replaced.
  const Fill fills[4] = {kQuarters, kFifths, kFifths, kQuarters};
  if (jaw(b, keyX, keyY, 5, 4, fills) != 0) return -1;
  float ju[5];
  for (int32_t i = 0; i < 5; ++i) ju[i] = b.u[i];

  // Points 5-8 and 10-13: picked from dense samples of the middle two intervals.
  Pt d[21];
  denseSegment(b, ju, 1, d);
  {
    const Pt a = d[0], e = d[20];
    auto ds = [&d](int32_t i, Pt p) { return dist(d[i], p); };
    const int32_t b6 = pick(1, 19, [&](int32_t i) { return 1.5f * ds(i, a) - ds(i, e); });
    const int32_t b5 = pick(1, b6 - 1, [&](int32_t i) { return ds(i, a) - ds(i, d[b6]); });
    const int32_t b7 = pick(b6 + 1, 19, [&](int32_t i) { return 2.0f * ds(i, d[b6]) - ds(i, e); });
    const int32_t b8 = pick(b7 + 1, 19, [&](int32_t i) { return ds(i, d[b7]) - ds(i, e); });
    putPoint(b, 5, d[b5]);
    putPoint(b, 6, d[b6]);
    putPoint(b, 7, d[b7]);
    putPoint(b, 8, d[b8]);
  }
  denseSegment(b, ju, 2, d);
  {
    const Pt a = d[0], e = d[20];
    auto ds = [&d](int32_t i, Pt p) { return dist(d[i], p); };
    const int32_t b12 = pick(1, 19, [&](int32_t i) { return ds(i, a) - 1.5f * ds(i, e); });
    const int32_t b11 = pick(1, b12 - 1, [&](int32_t i) { return ds(i, a) - 2.0f * ds(i, d[b12]); });
    const int32_t b10 = pick(1, b11 - 1, [&](int32_t i) { return ds(i, a) - ds(i, d[b11]); });
    const int32_t b13 = pick(b12 + 1, 19, [&](int32_t i) { return ds(i, d[b12]) - ds(i, e); });
    putPoint(b, 10, d[b10]);
    putPoint(b, 11, d[b11]);
    putPoint(b, 12, d[b12]);
    putPoint(b, 13, d[b13]);
  }

  putPoint(b, 0, K(0));
  putPoint(b, 4, K(1));
  putPoint(b, 14, K(3));
  putPoint(b, 18, K(4));
  {
    const Pt k0 = K(0), k1 = K(1), k3 = K(3), k4 = K(4);
    const Pt m01 = mid(k0, k1), m34 = mid(k3, k4);
    const double l01 = dist(k0, k1), l34 = dist(k3, k4);
    putPoint(b, 1, offsetAcross(mid(m01, k0), k0, k1, 0.05 * l01));
    putPoint(b, 2, offsetAcross(m01, k0, k1, 0.07 * l01));
    putPoint(b, 3, offsetAcross(mid(k1, m01), k0, k1, 0.05 * l01));
    putPoint(b, 15, offsetAcross(mid(k3, m34), k3, k4, 0.05 * l34));
    putPoint(b, 16, offsetAcross(m34, k3, k4, 0.07 * l34));
    putPoint(b, 17, offsetAcross(mid(k4, m34), k3, k4, 0.05 * l34));
  }

  // Eyebrows: the upper arcs run through the lower middles pushed up by a tenth of both widths.
  const double browWidths = static_cast<double>(dist(K(5), K(6))) + dist(K(8), K(9));
  const Pt s1 = offsetAcross(K(7), K(6), K(5), 0.1 * browWidths);
  const Pt s2 = offsetAcross(K(10), K(9), K(8), 0.1 * browWidths);
  if (quadratic(b, K(5), s1, K(6), kMid, kThirdsDirect) != 0) return -1;
  putAll(b, 19);
  if (quadraticU6(b, K(5), K(7), K(6)) != 0) return -1;
  put(b, 25, {4, 3, 2, 1});
  if (quadraticU6(b, K(8), s2, K(9)) != 0) return -1;
  putAll(b, 29);
  if (quadratic(b, K(8), K(10), K(9), kThirds, kMid) != 0) return -1;
  put(b, 35, {4, 3, 2, 1});

  if (lid(b, K(11), K(12), K(14), K(13), 39) != 0) return -1;
  if (lid(b, K(15), K(16), K(18), K(17), 51) != 0) return -1;

  // Nose.
  putPoint(b, 63, K(19));
  if (quadraticFirstMid(b, K(19), K(20), K(21)) != 0) return -1;
  put(b, 64, {0});
  putPoint(b, 65, K(20));
  putPoint(b, 66, K(21));
  {
    const Pt k21 = K(21), k22 = K(22), k23 = K(23), k24 = K(24);
    const Pt third1 = {(k21.x + (k21.x + k22.x)) * 0.33333334f,
                       (k21.y + (k21.y + k22.y)) * 0.33333334f};
    const Pt third2 = {(k24.x + (k24.x + k23.x)) * 0.33333334f,
                       (k24.y + (k24.y + k23.y)) * 0.33333334f};
    putPoint(b, 67, offsetAcross(third1, k21, k22, 0.25 * dist(k21, k22)));
    putPoint(b, 68, k22);
    putPoint(b, 69, k23);
    putPoint(b, 70, offsetAcross(third2, k23, k24, 0.25 * dist(k23, k24)));
    putPoint(b, 71, k24);
  }
  putPoint(b, 72, K(25));
  if (quadraticFirstMid(b, K(26), K(25), K(24)) != 0) return -1;
  put(b, 73, {0});
  putPoint(b, 74, K(26));

  return lipsCurves(b, K(27), K(28), K(30), K(29), K(31), K(32));
}

int32_t interpOutline9(const float* keyX, const float* keyY, float* params, float* w, float* u,
                       float* pts, float* work, float* t, float* c, int32_t unused, float* denseX,
                       float* denseY, float* eval) {
  Bufs b{params, w, u, pts, work, t, c, eval, denseX, denseY};
  return jaw(b, keyX, keyY, 9, 3, kJawFills);
}

int32_t interpUniformSpline(const float* x, const float* y, int32_t m, int32_t dims,
                            int32_t samples, float* out) {
  if (!x || !y || !out || dims < 1 || samples < 1 || samples > KAZ_SPLINE_CALLER_BUFFER) return -1;
  float w[KAZ_SPLINE_CALLER_BUFFER], u[KAZ_SPLINE_CALLER_BUFFER], pts[KAZ_SPLINE_CALLER_BUFFER];
  float t[KAZ_SPLINE_CALLER_BUFFER], c[KAZ_SPLINE_CALLER_BUFFER];
  float work[KAZ_SPLINE_CALLER_WORK];
  float params[KAZ_SPLINE_CALLER_BUFFER];
  int32_t k = m - 1 < 3 ? m - 1 : 3;
  int32_t n = 0, nc = 0;
  const int32_t st = fitCurve2D(x, y, w, u, pts, work, m, &n, &nc, t, c, &k);
  if (st != 0) return st;
  params[0] = 0.0f;
  for (int32_t i = 1; i < samples; ++i)
    params[i] = static_cast<float>(static_cast<double>(i) / static_cast<double>(samples - 1));
  for (int32_t j = 0; j < dims; ++j)
    evalCurveAt(params, out + j * samples, samples, t, n, c + nc * j / dims, k);
  return 0;
}

namespace {

// Truncation toward zero after adding 0.5, pinned by the outline's users; values outside int32
// saturate and NaN gives 0.
int32_t roundHalfUp(float v) {
  const double r = static_cast<double>(v) + 0.5;
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return INT_MAX;
  if (r <= -2147483648.0) return INT_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

int32_t interp(OutlineFaceContext* slot, int32_t width, int32_t height, const int32_t* keyPoints,
               int32_t nKey, int32_t* out, int32_t nOut) {
  if (!slot) return 1;
  if (!keyPoints) return 3;
  if (!out) return 2;
  if (nKey != 9 && nKey != 33 && nKey != 41) return 2;
  // The dense arrays hold KAZFO_OUTLINE_POINTS points.
  if (nOut > KAZFO_OUTLINE_POINTS) return 2;
  OutlineFaceContext& s = *slot;
  if (!s.interpKnots || !s.interpCoeffs || !s.interpParams || !s.interpEval || !s.interpWeights ||
      !s.interpU || !s.interpPoints || !s.interpWork || !s.denseX || !s.denseY || !s.keyX ||
      !s.keyY)
    return 1;
  for (int32_t i = 0; i < nKey; ++i) {
    s.keyX[i] = static_cast<float>(keyPoints[2 * i]);
    s.keyY[i] = static_cast<float>(keyPoints[2 * i + 1]);
  }
  auto mode = nKey == 41 ? interpOutline41 : nKey == 33 ? interpOutline33 : interpOutline9;
  const int32_t st = mode(s.keyX, s.keyY, s.interpParams, s.interpWeights, s.interpU,
                          s.interpPoints, s.interpWork, s.interpKnots, s.interpCoeffs,
                          s.interpUnused, s.denseX, s.denseY, s.interpEval);
  if (st != 0) return st;
  for (int32_t i = 0; i < nOut; ++i) {
    out[2 * i] = roundHalfUp(s.denseX[i]);
    out[2 * i + 1] = roundHalfUp(s.denseY[i]);
  }
  return 0;
}
