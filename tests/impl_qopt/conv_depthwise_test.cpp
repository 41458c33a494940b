// conv_depthwise_test.cpp: the 8-bit depthwise convolutions against their references, the
// generic kernel and themselves on four threads: channel counts around the 8-channel block,
// odd sizes, strides, every padding (the 3x3 kernels honour the vertical pads), batches.
#include <gtest/gtest.h>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;
using convtest::CheckKernel;

Case Dw(int H, int W, int C, int K, int s, int pad) {
  Case c{H, W, C, C, K, K};
  c.sh = c.sw = s;
  c.pt = c.pl = c.pb = c.pr = pad;
  c.depthwise = true;
  return c;
}

TEST(qopt_ops_depthwiseconv_nhwc_generic, ChannelBlocksWindowsStridesAndPads) {
  Case shapes[] = {
      Dw(7, 9, 3, 3, 1, 1),   Dw(9, 7, 20, 3, 2, 1), Dw(6, 5, 9, 5, 1, 2),  Dw(5, 5, 16, 3, 1, 0),
      Dw(8, 11, 24, 3, 2, 0), Dw(5, 4, 17, 2, 1, 0), Dw(7, 7, 33, 3, 1, 1), Dw(4, 6, 8, 4, 3, 3),
  };
  shapes[5].KW = 3;  // 2 high, 3 wide
  shapes[5].pl = 1;
  Case unbiased = Dw(9, 9, 12, 3, 1, 1);
  unbiased.bias = false;
  Case asym = Dw(8, 9, 10, 3, 2, 0);
  asym.sh = 1, asym.pt = 2, asym.pr = 1;  // stride 1 down, 2 across
  Case batch = Dw(5, 6, 20, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed();
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic, c, ++seed);
  for (const Case& c : {unbiased, asym, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_generic, c, ++seed);
}

TEST(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, AgainstReferenceAndGeneric) {
  Case shapes[] = {
      Dw(9, 7, 8, 3, 1, 1),  Dw(17, 5, 16, 3, 1, 1), Dw(6, 9, 24, 3, 1, 1),
      Dw(16, 3, 8, 3, 1, 1), Dw(1, 1, 8, 3, 1, 1),
  };
  uint32_t seed = kaztest::Seed() + 100;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, c, ++seed);
}

// The kernel takes its window rows at oy - pad_top + ky: without padding the output is two rows
// shorter, with two rows it is two rows taller (and nothing is read below the input).
TEST(qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, HonoursTheVerticalPadding) {
  Case none = Dw(9, 8, 8, 3, 1, 0);
  Case two = Dw(7, 6, 16, 3, 1, 2);
  Case top_only = Dw(8, 8, 8, 3, 1, 1);
  top_only.pb = 0;
  Case batch = Dw(6, 5, 8, 3, 1, 1);
  batch.n = 3;
  uint32_t seed = kaztest::Seed() + 200;
  for (const Case& c : {none, two, top_only, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, c, ++seed);
}

TEST(qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, AgainstReferenceAndGeneric) {
  Case shapes[] = {
      Dw(17, 9, 8, 3, 2, 1),
      Dw(64, 5, 16, 3, 2, 1),
      Dw(10, 10, 24, 3, 2, 0),
      Dw(9, 8, 8, 3, 2, 2),
  };
  Case asym = Dw(16, 16, 8, 3, 2, 0);
  asym.pb = asym.pr = 1;  // 'same' padding of an even size
  Case batch = Dw(9, 9, 16, 3, 2, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 300;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, c, ++seed);
  for (const Case& c : {asym, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, c, ++seed);
}

// A ReLU recorded on a depthwise output is applied by the 3x3 kernels (the dispatcher never
// marks such outputs, but a record left by other means is honoured).
TEST(qopt_ops_depthwiseconv_nhwc_3x3_d8, FusedActivation) {
  const convtest::Fuse same{convtest::kOutZp, 0.5f}, other{0, 0.7f};
  uint32_t seed = kaztest::Seed() + 400;
  for (const convtest::Fuse* f : {&same, &other}) {
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, Dw(9, 7, 16, 3, 1, 1), ++seed,
                f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, Dw(9, 7, 16, 3, 2, 1), ++seed,
                f);
  }
}

// One task unless every task gets 4 (stride 1) or 8 (stride 2) rows; workers only for more.
TEST(qopt_ops_depthwiseconv_nhwc_3x3_d8, TaskCountFollowsTheRowsPerThread) {
  struct Row {
    qopt_conv_id id;
    int threads, H, stride;
    size_t workers;
  } rows[] = {
      {QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, 4, 15, 1, 0},
      {QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, 4, 16, 1, 3},
      {QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s1x1_d8, 4, 18, 1, 3},
      {QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, 2, 29, 2, 0},  // OH 15
      {QOPT_CONV_ID_qopt_ops_depthwiseconv_nhwc_3x3_s2x2_d8, 2, 31, 2, 1},  // OH 16
  };
  for (const Row& r : rows) {
    convtest::QoptNet net(r.threads);
    convtest::Layer layer(net.net(), Dw(r.H, 4, 8, 3, r.stride, 1), 7);
    ASSERT_EQ(qopt_conv_entry_of(r.id).fn("dw", net.net(), layer.in, layer.out, layer.w, layer.b,
                                          &layer.param),
              0);
    EXPECT_EQ(net.workers(), r.workers) << "H " << r.H << " threads " << r.threads;
  }
}

}  // namespace
