// guidedfilter_oracle.h: a double-precision rendition of the guided filter for the guided-filter
// tests: window means of I, p, I*I and I*p, the coefficients a = cov / (var + e) and
// b = mean(p) - a mean(I) (or the 3 x 3 solve of a colour guide), their window means, an exact
// centre-aligned bilinear enlargement and the apply. Windows and border rules are parameters so
// that each filter is compared on its own definition of the window; nothing here is fixed-point.
// Also the test images (a smooth field with sharp edges and noise) shared by those tests.
#ifndef KAZ_TESTS_IMGPROC_GUIDEDFILTER_ORACLE_H
#define KAZ_TESTS_IMGPROC_GUIDEDFILTER_ORACLE_H

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace gforacle {

using Plane = std::vector<double>;  // row-major, no gaps

// How an index outside 0 .. n - 1 is brought back, reflected again until it lands inside.
enum class Rule {
  kMirror,            // -k reads k, n - 1 + k reads n - 1 - k
  kMirrorRepeatEnd,   // -k reads k, n - 1 + k reads n - k
  kMirrorReplicate,   // -k reads k, past the end the last sample
  kReplicate,         // the nearest edge sample
};

inline int Fold(int i, int n, Rule rule) {
  if (n == 1) return 0;
  for (;;) {
    if (i < 0) {
      i = rule == Rule::kReplicate ? 0 : -i;
    } else if (i >= n) {
      switch (rule) {
        case Rule::kMirror: i = 2 * (n - 1) - i; break;
        case Rule::kMirrorRepeatEnd: i = 2 * n - 1 - i; break;
        case Rule::kMirrorReplicate:
        case Rule::kReplicate: i = n - 1; break;
      }
    } else {
      return i;
    }
  }
}

// A window: offsets lo .. hi on both axes, rows and columns folded by their rules.
struct Window {
  int lo, hi;
  Rule rows, cols;
};

inline Plane BoxMean(const Plane& p, int w, int h, const Window& win) {
  Plane out(p.size());
  const double n = double(win.hi - win.lo + 1) * (win.hi - win.lo + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int dy = win.lo; dy <= win.hi; ++dy)
        for (int dx = win.lo; dx <= win.hi; ++dx)
          s += p[Fold(y + dy, h, win.rows) * w + Fold(x + dx, w, win.cols)];
      out[y * w + x] = s / n;
    }
  return out;
}

inline Plane Product(const Plane& a, const Plane& b) {
  Plane out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] * b[i];
  return out;
}

// Grey guide: per-pixel a and b from the statistics window.
inline void GreyCoeffs(const Plane& I, const Plane& p, int w, int h, const Window& stats, double e,
                       Plane* a, Plane* b) {
  const Plane mI = BoxMean(I, w, h, stats), mP = BoxMean(p, w, h, stats);
  const Plane mII = BoxMean(Product(I, I), w, h, stats);
  const Plane mIP = BoxMean(Product(I, p), w, h, stats);
  a->assign(I.size(), 0.0);
  b->assign(I.size(), 0.0);
  for (size_t i = 0; i < I.size(); ++i) {
    const double var = mII[i] - mI[i] * mI[i], cov = mIP[i] - mI[i] * mP[i];
    (*a)[i] = cov / (var + e);
    (*b)[i] = mP[i] - (*a)[i] * mI[i];
  }
}

// Colour guide: a = (Sigma + e U)^-1 cov(I, p) by Cramer's rule, b = mean(p) - a . mean(I).
inline void ColorCoeffs(const Plane I[3], const Plane& p, int w, int h, const Window& stats,
                        double e, Plane a[3], Plane* b) {
  Plane m[3], mPI[3], mII[3][3];
  for (int c = 0; c < 3; ++c) {
    m[c] = BoxMean(I[c], w, h, stats);
    mPI[c] = BoxMean(Product(I[c], p), w, h, stats);
    for (int d = c; d < 3; ++d) mII[c][d] = mII[d][c] = BoxMean(Product(I[c], I[d]), w, h, stats);
  }
  const Plane mP = BoxMean(p, w, h, stats);
  for (int c = 0; c < 3; ++c) a[c].assign(p.size(), 0.0);
  b->assign(p.size(), 0.0);
  for (size_t i = 0; i < p.size(); ++i) {
    double S[3][3], v[3];
    for (int c = 0; c < 3; ++c) {
      for (int d = 0; d < 3; ++d) S[c][d] = mII[c][d][i] - m[c][i] * m[d][i] + (c == d ? e : 0.0);
      v[c] = mPI[c][i] - m[c][i] * mP[i];
    }
    const auto det = [](const double M[3][3]) {
      return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
             M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
             M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    const double D = det(S);
    double bb = mP[i];
    for (int c = 0; c < 3; ++c) {
      double T[3][3];
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) T[r][k] = k == c ? v[r] : S[r][k];
      a[c][i] = det(T) / D;
      bb -= a[c][i] * m[c][i];
    }
    (*b)[i] = bb;
  }
}

// Exact bilinear enlargement (or reduction) with centre-aligned positions, edges held.
inline Plane Enlarge(const Plane& p, int w, int h, int W, int H) {
  const auto taps = [](int src, int dst, int x, int* i, double* f) {
    double pos = (x + 0.5) * src / dst - 0.5;
    pos = std::clamp(pos, 0.0, double(src - 1));
    *i = std::min(int(std::floor(pos)), std::max(src - 2, 0));
    *f = src == 1 ? 0.0 : pos - *i;
  };
  Plane out(size_t(W) * H);
  for (int y = 0; y < H; ++y) {
    int j;
    double g;
    taps(h, H, y, &j, &g);
    const int j1 = std::min(j + 1, h - 1);
    for (int x = 0; x < W; ++x) {
      int i;
      double f;
      taps(w, W, x, &i, &f);
      const int i1 = std::min(i + 1, w - 1);
      const double top = p[j * w + i] * (1 - f) + p[j * w + i1] * f;
      const double bottom = p[j1 * w + i] * (1 - f) + p[j1 * w + i1] * f;
      out[size_t(y) * W + x] = top * (1 - g) + bottom * g;
    }
  }
  return out;
}

inline int Round(double v, int maxValue) {
  return int(std::clamp(std::floor(v + 0.5), 0.0, double(maxValue)));
}

// A w x h plane of a smooth field, a bright disc with a sharp rim, a vertical step and noise;
// values in 0 .. maxValue.
inline std::vector<uint16_t> Scene(int w, int h, uint32_t seed, int maxValue = 255) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.04);
  std::vector<uint16_t> v(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - 0.6 * w, dy = y - 0.45 * h;
      double t = 0.25 + 0.3 * x / w + 0.2 * std::sin(y * 0.15);
      if (dx * dx + dy * dy < 0.06 * w * h) t += 0.35;
      if (x < w / 5) t -= 0.2;
      t += noise(rng);
      v[size_t(y) * w + x] = uint16_t(std::lround(std::clamp(t, 0.0, 1.0) * maxValue));
    }
  return v;
}

}  // namespace gforacle

#endif
