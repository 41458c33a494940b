// conv_direct_test.cpp: the five 8-bit direct convolutions of three-channel inputs against
// their references, the generic kernel and themselves on four threads; the row-window kernels
// on paddings and heights other than the usual 'same' geometry, where they take their window
// rows at 2y - pad_top and zeros outside the input.
#include <gtest/gtest.h>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;
using convtest::CheckKernel;

Case Ch3(int H, int W, int OC, int KH, int KW, int sh, int sw, int pv, int ph) {
  Case c{H, W, 3, OC, KH, KW};
  c.sh = sh, c.sw = sw;
  c.pt = c.pb = pv;
  c.pl = c.pr = ph;
  return c;
}

TEST(qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3, AgainstReferenceAndGeneric) {
  Case shapes[] = {Ch3(5, 8, 3, 3, 3, 1, 1, 1, 1), Ch3(9, 16, 3, 3, 3, 1, 1, 1, 1),
                   Ch3(7, 10, 3, 3, 3, 1, 1, 0, 0), Ch3(17, 24, 3, 3, 3, 1, 1, 1, 1)};
  Case batch = Ch3(4, 8, 3, 3, 3, 1, 1, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 2000;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s1x1_ch3_ch3, batch, ++seed);
}

TEST(qopt_ops_directconv_nhwc_3x3_s2x2_ch3, AgainstReferenceAndGeneric) {
  Case shapes[] = {Ch3(9, 8, 4, 3, 3, 2, 2, 1, 1), Ch3(16, 16, 16, 3, 3, 2, 2, 1, 1),
                   Ch3(9, 9, 8, 3, 3, 2, 2, 0, 0), Ch3(5, 7, 12, 3, 3, 2, 2, 1, 1)};
  Case batch = Ch3(8, 8, 4, 3, 3, 2, 2, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 2100;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s2x2_ch3, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s2x2_ch3, batch, ++seed);
}

TEST(qopt_ops_directconv_nhwc_5x5_s2x2_ch3, WindowRowsFollowThePadding) {
  Case shapes[] = {
      Ch3(8, 8, 4, 5, 5, 2, 2, 2, 2),    // the usual geometry: pad 2, H = 2 * Ho
      Ch3(9, 8, 8, 5, 5, 2, 2, 2, 2),    // odd height: the last window ends on real rows
      Ch3(11, 15, 4, 5, 5, 2, 2, 1, 2),  // pad_top 1
      Ch3(13, 11, 4, 5, 5, 2, 2, 0, 0),  // no padding
      Ch3(21, 8, 12, 5, 5, 2, 2, 2, 2),
  };
  Case tall = Ch3(11, 8, 4, 5, 5, 2, 2, 2, 2);
  tall.pb = 0;  // input taller than 2 * Ho: the last window's bottom row is real input
  Case batch = Ch3(8, 8, 4, 5, 5, 2, 2, 2, 2);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 2200;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_5x5_s2x2_ch3, c, ++seed);
  for (const Case& c : {tall, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_5x5_s2x2_ch3, c, ++seed);
}

TEST(qopt_ops_directconv_nhwc_1x5_s1x2_ch3, WindowRowsFollowThePadding) {
  Case shapes[] = {Ch3(10, 4, 8, 5, 1, 2, 1, 2, 0), Ch3(9, 8, 16, 5, 1, 2, 1, 2, 0),
                   Ch3(12, 4, 8, 5, 1, 2, 1, 0, 0), Ch3(19, 4, 8, 5, 1, 2, 1, 2, 2)};
  Case tall = Ch3(11, 4, 8, 5, 1, 2, 1, 2, 0);
  tall.pb = 0;
  uint32_t seed = kaztest::Seed() + 2300;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x5_s1x2_ch3, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x5_s1x2_ch3, tall, ++seed);
}

TEST(qopt_ops_directconv_nhwc_1x3_s1x2_ch3, WindowRowsFollowThePadding) {
  Case shapes[] = {Ch3(10, 4, 8, 3, 1, 2, 1, 1, 0), Ch3(9, 8, 16, 3, 1, 2, 1, 1, 0),
                   Ch3(12, 4, 8, 3, 1, 2, 1, 0, 0), Ch3(17, 6, 24, 3, 1, 2, 1, 1, 1)};
  Case batch = Ch3(6, 4, 8, 3, 1, 2, 1, 1, 0);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 2400;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x3_s1x2_ch3, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x3_s1x2_ch3, batch, ++seed);
}

TEST(qopt_ops_directconv_nhwc_ch3, FusedActivationOnTheColumnKernels) {
  const convtest::Fuse same{convtest::kOutZp, 0.5f}, other{0, 0.6f};
  uint32_t seed = kaztest::Seed() + 2500;
  for (const convtest::Fuse* f : {&same, &other}) {
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x5_s1x2_ch3, Ch3(10, 8, 8, 5, 1, 2, 1, 2, 0),
                ++seed, f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_1x3_s1x2_ch3,
                Ch3(10, 8, 16, 3, 1, 2, 1, 1, 0), ++seed, f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_directconv_nhwc_3x3_s2x2_ch3, Ch3(9, 8, 4, 3, 3, 2, 2, 1, 1),
                ++seed, f);  // applies none
  }
}

}  // namespace
