// face_mesh_std_coords.cpp: the 110 standard mesh coordinates of the standard masks, generated on
// first use: the fixed points of effect_resources.h, then every free point relaxed to the mean of
// its mesh neighbours (Gauss-Seidel in double precision to convergence). With the face loop convex
// and the free points all inside it, the result is a planar embedding of the mesh (Tutte).
#include <math.h>
#include <stddef.h>

#include <array>

#include "velmar/resources/effect_resources.h"
#include "velmar/resources/resources.h"

namespace velmar {

namespace {

constexpr int32_t kPoints = 110;

const int32_t kFaceLoop[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,
                             12, 13, 14, 15, 16, 17, 18, 105, 103, 104, 19};

struct StdCoords {
  std::array<float, kPoints * 2> xy;

  StdCoords() {
    double x[kPoints] = {}, y[kPoints] = {};
    bool fixed[kPoints] = {};
    auto fix = [&](int32_t k, double px, double py) {
      x[k] = px;
      y[k] = py;
      fixed[k] = true;
    };
    fix(0, 0.2183, 0.3841);
    fix(9, 0.4967, 0.6955);
    fix(18, 0.7667, 0.3795);
    fix(19, 0.245, 0.285);
    fix(101, 0.49, 0.3625);
    fix(103, 0.5146, 0.1622);
    fix(104, 0.311, 0.1991);
    fix(105, 0.695, 0.2078);
    fix(106, 0.0683, 0.9989);
    fix(107, 0.9183, 0.9989);
    fix(108, 0.9183, 0.0);
    fix(109, 0.0683, 0.0);
    // The contour: two quarter ellipses meeting at the chin, with vertical tangents at the ends.
    // cos and sin of k x 10 degrees, k = 1..8 (the values sin(10 k deg), correctly rounded).
    const double s[9] = {0.0,
                         0.17364817766693035,
                         0.34202014332566871,
                         0.5,
                         0.64278760968653932,
                         0.76604444311897804,
                         0.86602540378443865,
                         0.93969262078590838,
                         0.98480775301220806};
    for (int32_t k = 1; k <= 8; ++k) {
      const double c = s[9 - k], sn = s[k];  // cos(10 k deg) = sin((90 - 10 k) deg)
      fix(k, x[9] + (x[0] - x[9]) * c, y[0] + (y[9] - y[0]) * sn);
      fix(9 + k, x[9] + (x[18] - x[9]) * sn, y[18] + (y[9] - y[18]) * c);
    }
    // Neighbour lists from the triangles.
    bool adj[kPoints][kPoints] = {};
    const uint16_t* t = getFaceMeshIndices();
    for (int32_t i = 0; i < getFaceMeshIndexCount(); i += 3) {
      for (int32_t a = 0; a < 3; ++a) {
        for (int32_t b = 0; b < 3; ++b) {
          if (a != b) adj[t[i + a]][t[i + b]] = true;
        }
      }
    }
    for (int32_t k = 0; k < kPoints; ++k) {
      if (!fixed[k]) {
        x[k] = 0.5;
        y[k] = 0.4;
      }
    }
    for (int32_t it = 0; it < 20000; ++it) {
      double change = 0.0;
      for (int32_t k = 0; k < kPoints; ++k) {
        if (fixed[k]) continue;
        double sx = 0.0, sy = 0.0;
        int32_t n = 0;
        for (int32_t j = 0; j < kPoints; ++j) {
          if (!adj[k][j]) continue;
          sx += x[j];
          sy += y[j];
          ++n;
        }
        const double nx = sx / n, ny = sy / n;
        change = fmax(change, fmax(fabs(nx - x[k]), fabs(ny - y[k])));
        x[k] = nx;
        y[k] = ny;
      }
      if (change < 1e-12) break;
    }
    for (int32_t k = 0; k < kPoints; ++k) {
      xy[2 * k] = static_cast<float>(x[k]);
      xy[2 * k + 1] = static_cast<float>(y[k]);
    }
  }
};

}  // namespace

const float* getFaceMeshStdCoords() {
  static const StdCoords coords;
  return coords.xy.data();
}

const int32_t* getFaceLoopIndices() { return kFaceLoop; }
int32_t getFaceLoopCount() { return static_cast<int32_t>(sizeof(kFaceLoop) / sizeof(kFaceLoop[0])); }

}  // namespace velmar
