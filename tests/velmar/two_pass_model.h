// two_pass_model.h: CPU models of the two-pass filters for the GPU tests: an RGBA image as
// doubles, one pass of a tap function along a direction rounded to 8 bits as an RGBA target
// holds it, the horizontal then vertical pair of passes, and the Gaussian's tap. Taps beyond the
// border repeat the edge pixel (clamp to edge).
#ifndef KAZ_TESTS_VELMAR_TWO_PASS_MODEL_H
#define KAZ_TESTS_VELMAR_TWO_PASS_MODEL_H

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/velmar/gl_test_util.h"

namespace veltest {

// An RGBA image as doubles in 0..1.
struct Image {
  int32_t w, h;
  std::vector<double> px;  // w * h * 4
  double at(int32_t x, int32_t y, int32_t c) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px[(static_cast<size_t>(y) * w + x) * 4 + c];
  }
};

inline Image fromBytes(const std::vector<uint8_t>& b, int32_t w, int32_t h) {
  Image im{w, h, std::vector<double>(b.size())};
  for (size_t i = 0; i < b.size(); ++i) im.px[i] = b[i] / 255.0;
  return im;
}

// One pass along (dx, dy): out(x, y, c) = tap(image, x, y, c, dx, dy); rounded to 8 bits.
using Tap = std::function<double(const Image&, int32_t, int32_t, int32_t, int32_t, int32_t)>;
inline Image pass(const Image& in, const Tap& tap, int32_t dx, int32_t dy) {
  Image out{in.w, in.h, std::vector<double>(in.px.size())};
  for (int32_t y = 0; y < in.h; ++y)
    for (int32_t x = 0; x < in.w; ++x)
      for (int32_t c = 0; c < 4; ++c)
        out.px[(static_cast<size_t>(y) * in.w + x) * 4 + c] =
            veltest::ToByte(tap(in, x, y, c, dx, dy)) / 255.0;
  return out;
}
inline std::vector<uint8_t> model(const Image& in, const Tap& tap) {
  const Image out = pass(pass(in, tap, 1, 0), tap, 0, 1);
  std::vector<uint8_t> b(out.px.size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = veltest::ToByte(out.px[i]);
  return b;
}

inline Tap gaussTap(int32_t r) {
  return [r](const Image& im, int32_t x, int32_t y, int32_t c, int32_t dx, int32_t dy) {
    if (c == 3) return 1.0;
    if (r == 0) return im.at(x, y, c);
    const double s = 0.5 * r, a = 0.39894 / s;
    double sum = a * im.at(x, y, c), ws = a;
    for (int32_t i = 1; i <= r; ++i) {
      const double w = a * exp(-double(i * i) / (2 * s * s));
      sum += w * (im.at(x + i * dx, y + i * dy, c) + im.at(x - i * dx, y - i * dy, c));
      ws += 2 * w;
    }
    return sum / ws;
  };
}
}  // namespace veltest

#endif
