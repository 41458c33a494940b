// conv_packed_test.cpp: the 8-bit packed convolutions (blocks of 8 output channels, and the
// kernels for channel counts that are not multiples of 8) against their references, the
// generic kernel and themselves on four threads: channel plans with partial blocks and 4-lane
// tails, pixel groups across row ends, one-row windows with vertical padding, batches.
#include <gtest/gtest.h>

#include "tests/impl_qopt/conv_test_util.h"
#include "tests/util/test_data.h"

namespace {

using convtest::Case;
using convtest::CheckKernel;

Case Conv(int H, int W, int C, int OC, int KH, int KW, int s, int pad) {
  Case c{H, W, C, OC, KH, KW};
  c.sh = c.sw = s;
  c.pt = c.pl = c.pb = c.pr = pad;
  return c;
}

TEST(qopt_ops_conv_nhwc_packed_n8_c4, AgainstReferenceAndGeneric) {
  Case shapes[] = {Conv(7, 6, 4, 8, 3, 3, 1, 1), Conv(8, 8, 12, 24, 3, 3, 2, 1),
                   Conv(6, 9, 8, 16, 2, 3, 1, 0), Conv(4, 5, 4, 8, 4, 4, 1, 2)};
  Case column = Conv(11, 10, 4, 8, 5, 1, 1, 0);  // 5 high, 1 wide, stride 2 down
  column.sh = 2, column.pt = column.pb = 2;
  Case dilated = Conv(7, 7, 4, 16, 3, 3, 1, 1);  // the dilation words are not read
  dilated.dh = dilated.dw = 2;
  Case batch = Conv(6, 7, 4, 8, 3, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 3000;
  for (const Case& c : shapes) CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4, c, ++seed);
  for (const Case& c : {column, dilated, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4, c, ++seed);
}

// One-row windows read input row oy * stride_h - pad_top: vertical padding gives zero rows.
TEST(qopt_ops_conv_nhwc_Xx1_packed_n8_c4, RowsAndVerticalPadding) {
  Case shapes[] = {Conv(5, 7, 4, 8, 1, 3, 1, 1), Conv(6, 9, 8, 16, 1, 2, 2, 0),
                   Conv(5, 6, 4, 8, 1, 1, 1, 1), Conv(4, 5, 8, 8, 1, 3, 1, 2)};
  shapes[0].pt = shapes[0].pb = 0;
  Case top = Conv(6, 6, 4, 16, 1, 3, 1, 1);
  top.pb = 0;
  Case batch = Conv(4, 6, 4, 8, 1, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 3100;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_Xx1_packed_n8_c4, c, ++seed);
  for (const Case& c : {top, batch})
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_Xx1_packed_n8_c4, c, ++seed);
}

TEST(qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, OnePixelEveryImage) {
  Case shapes[] = {Conv(4, 4, 4, 8, 4, 4, 1, 0), Conv(3, 3, 8, 256, 3, 3, 1, 0),
                   Conv(2, 2, 4, 16, 3, 3, 1, 0)};
  shapes[2].pt = shapes[2].pl = 1;
  Case batch = Conv(4, 4, 4, 16, 4, 4, 1, 0);
  batch.n = 3;
  uint32_t seed = kaztest::Seed() + 3200;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, batch, ++seed);
}

TEST(qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4, AgainstReferenceAndGeneric) {
  Case shapes[] = {Conv(7, 8, 4, 8, 3, 3, 1, 1), Conv(5, 4, 8, 16, 3, 3, 1, 1),
                   Conv(6, 10, 12, 8, 3, 3, 1, 0), Conv(9, 12, 4, 24, 3, 3, 1, 1)};
  Case batch = Conv(5, 8, 4, 8, 3, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 3300;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4, batch, ++seed);
}

// Channel plans: 6 (one partial block), 15 (a 7-byte block), 18 (a 2-channel 4-lane tail),
// 20 (a full 4-lane tail), 3 (a tail only); groups across row ends (OW 6, 13), a leftover pixel
// (13 x 13), fewer than 4 pixels, stride 2.
TEST(qopt_ops_conv_nhwc_packed_c4, ChannelPlansAndPixelGroups) {
  Case shapes[] = {
      Conv(5, 5, 4, 6, 3, 3, 1, 1),   Conv(6, 6, 4, 15, 3, 3, 1, 1), Conv(5, 7, 4, 18, 3, 3, 1, 1),
      Conv(4, 13, 4, 20, 3, 3, 1, 1), Conv(4, 6, 8, 3, 3, 3, 1, 1),  Conv(13, 13, 4, 6, 3, 3, 1, 1),
      Conv(9, 9, 4, 7, 3, 3, 2, 1),   Conv(1, 3, 4, 9, 1, 3, 1, 0),  Conv(6, 6, 36, 6, 3, 3, 1, 1)};
  Case batch = Conv(5, 6, 4, 14, 3, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 3400;
  for (const Case& c : shapes) CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4, batch, ++seed);
}

TEST(qopt_ops_conv_nhwc_packed_n4_c4_w4, AgainstReferenceAndGeneric) {
  Case shapes[] = {Conv(5, 4, 4, 4, 3, 3, 1, 1), Conv(4, 12, 8, 20, 3, 3, 1, 1),
                   Conv(7, 8, 4, 12, 2, 2, 2, 0)};
  Case batch = Conv(4, 4, 4, 12, 3, 3, 1, 1);
  batch.n = 2;
  uint32_t seed = kaztest::Seed() + 3500;
  for (const Case& c : shapes)
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n4_c4_w4, c, ++seed);
  CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n4_c4_w4, batch, ++seed);
}

TEST(qopt_ops_conv_nhwc_packed, FusedActivation) {
  const convtest::Fuse same{convtest::kOutZp, 0.5f}, other{7, 0.9f};
  uint32_t seed = kaztest::Seed() + 3600;
  for (const convtest::Fuse* f : {&same, &other}) {
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4, Conv(7, 6, 4, 8, 3, 3, 1, 1), ++seed,
                f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_Xx1_packed_n8_c4, Conv(5, 7, 8, 16, 1, 3, 1, 1),
                ++seed, f);
    // These apply none: the record changes nothing.
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_3x3_s1x1_packed_n8_c4_w4,
                Conv(5, 4, 8, 16, 3, 3, 1, 1), ++seed, f);
    CheckKernel(QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4, Conv(5, 5, 4, 6, 3, 3, 1, 1), ++seed, f);
  }
}

TEST(qopt_ops_conv_nhwc_packed, TaskSplits) {
  struct Row {
    qopt_conv_id id;
    Case c;
    int threads;
    size_t workers;
  } rows[] = {
      // Rows: all T tasks, even when some are empty.
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4, Conv(3, 5, 4, 8, 3, 3, 1, 1), 4, 3},
      // Channel blocks: 2 blocks on 4 threads is one task; 32 on 3 threads three.
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, Conv(3, 3, 4, 16, 3, 3, 1, 0), 4, 0},
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_n8_c4_h1_w1, Conv(3, 3, 4, 256, 3, 3, 1, 0), 3, 2},
      // Pixel groups: 10 pixels on 4 threads is one task; 100 on 2 threads two.
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4, Conv(2, 5, 4, 6, 3, 3, 1, 1), 4, 0},
      {QOPT_CONV_ID_qopt_ops_conv_nhwc_packed_c4, Conv(10, 10, 4, 6, 3, 3, 1, 1), 2, 1},
  };
  for (const Row& r : rows) {
    convtest::QoptNet net(r.threads);
    convtest::Layer layer(net.net(), r.c, 13);
    ASSERT_EQ(qopt_conv_entry_of(r.id).fn("packed", net.net(), layer.in, layer.out, layer.w,
                                          layer.b, &layer.param),
              0);
    EXPECT_EQ(net.workers(), r.workers) << qopt_conv_entry_of(r.id).name << " " << r.c.Label();
  }
}

}  // namespace
