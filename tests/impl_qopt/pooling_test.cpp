// pooling_test.cpp: 8-bit max pooling (values, requantisation, recorded positions), average
// pooling (window tables, padded divisors, the caller's record), bilinear interpolation and
// unpooling: worked values, vector rows against their scalar twins, 1 and 4 threads.
#include <gtest/gtest.h>

#include <vector>

#include "impl_qopt/qopt_kernels.h"
#include "impl_qopt/qopt_rows.h"
#include "tests/impl_qopt/qopt_test_util.h"

using qopttest::Bytes;
using qopttest::Floats;
using qopttest::QNet;
using qopttest::RandomU8;

namespace {

pool_param Pool(int k, int s, int pad, int pad_bottom = 0, int pad_right = 0) {
  return pool_param{k, k, s, s, pad, pad, {pad_bottom, pad_right}};
}

}  // namespace

TEST(qopt_ops_maxpooling_nhwc, TwoByTwoCopiesTheMaximaAndRequantisesOtherwise) {
  QNet net;
  // One channel, 4 x 4.
  const std::vector<uint8_t> x = {1, 9, 3, 4, 5, 6, 7, 8, 20, 10, 11, 30, 12, 13, 14, 15};
  const pool_param p = Pool(2, 2, 0);
  _vtensor_* in = net.U8(1, 1, 4, 4, x, 0.1f, 128);
  _vtensor_* out = net.Out(1, 1, 2, 2, 0.1f, 128);
  ASSERT_EQ(qopt_ops_maxpooling_nhwc("pool", net.net(), in, out, nullptr, &p), 0);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{9, 8, 20, 30}));
  _vtensor_* out2 = net.Out(1, 1, 2, 2, 0.2f, 10);
  ASSERT_EQ(qopt_ops_maxpooling_nhwc("pool", net.net(), in, out2, nullptr, &p), 0);
  const qopt_affine f = qopt_affine_plain(0.1f, 128, 0.2f, 10);
  EXPECT_EQ(Bytes(out2), (std::vector<uint8_t>{static_cast<uint8_t>(qopt_affine_apply(f, 9)),
                                               static_cast<uint8_t>(qopt_affine_apply(f, 8)),
                                               static_cast<uint8_t>(qopt_affine_apply(f, 20)),
                                               static_cast<uint8_t>(qopt_affine_apply(f, 30))}));
  EXPECT_EQ(out2->zero_point, 10);
}

TEST(qopt_ops_maxpooling_nhwc, PositionsNameRealElementsFirstMaximumWinsEveryWindowWrites) {
  QNet net;
  // Two channels, 3 x 3, 3 x 3 windows with stride 2 and pad 1: border windows are clipped.
  // Channel 0 holds its maximum 50 twice; channel 1 is all zero (it still records a position).
  std::vector<uint8_t> x(18, 0);
  const int c0[9] = {5, 50, 7, 50, 1, 2, 3, 4, 6};
  for (int i = 0; i < 9; ++i) x[i * 2] = static_cast<uint8_t>(c0[i]);
  _vtensor_* in = net.U8(1, 2, 3, 3, x);
  _vtensor_* out = net.Out(1, 2, 2, 2);
  _vtensor_* index = net.F32(1, 2, 2, 2, std::vector<float>(8, -7.0f));
  const pool_param p = Pool(3, 2, 1);
  ASSERT_EQ(qopt_ops_maxpooling_nhwc("pool", net.net(), in, out, index, &p), 0);
  EXPECT_EQ(index->index_flag, 1);
  EXPECT_EQ(index->index_c, 2);
  EXPECT_EQ(index->index_h, 3);
  EXPECT_EQ(index->index_w, 3);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{50, 0, 50, 0, 50, 0, 6, 0}));
  const float* idx = f32(index, ZNRT_LAYOUT_INDEX_NHWC, 0);
  // Window (0, 0) covers rows 0-1, columns 0-1: the first 50 at (0, 1) -> (0 * 3 + 1) * 2 + 0.
  EXPECT_EQ(idx[0], 2.0f);
  EXPECT_EQ(idx[1], 1.0f);   // the all-zero channel: its first element, (0, 0) channel 1
  EXPECT_EQ(idx[2], 2.0f);   // window (0, 1): rows 0-1, columns 1-2
  EXPECT_EQ(idx[4], 6.0f);   // window (1, 0): rows 1-2, columns 0-1: the 50 at (1, 0)
  EXPECT_EQ(idx[6], 16.0f);  // window (1, 1): the 6 at (2, 2)
  for (int i = 0; i < 8; ++i) EXPECT_LT(idx[i], 18.0f);
}

TEST(qopt_maxpool_rows, VectorPathEqualsScalarRowsOverShapes) {
  struct Case {
    int c, h, w, k, s, pad;
  };
  const Case cases[] = {{1, 5, 5, 2, 2, 0},  {8, 7, 9, 3, 2, 1},  {15, 6, 6, 2, 2, 0},
                        {16, 5, 7, 3, 1, 1}, {17, 9, 5, 3, 2, 1}, {40, 8, 8, 2, 2, 0}};
  for (const Case& k : cases) {
    const int oh = (k.h + 2 * k.pad - k.k) / k.s + 1, ow = (k.w + 2 * k.pad - k.k) / k.s + 1;
    const qopt_maxpool_geom g = {k.c, k.c, ow, k.w, k.h, k.pad, k.pad, k.s, k.s, k.k, k.k};
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(k.c) * k.h * k.w);
    std::vector<uint8_t> a(static_cast<size_t>(k.c) * oh * ow, 3), b(a.size(), 4);
    qopt_maxpool_rows(x.data(), a.data(), nullptr, g, 0, oh);
    ref::qopt_maxpool_rows(x.data(), b.data(), nullptr, g, 0, oh);
    EXPECT_EQ(a, b) << k.c << " " << k.h << "x" << k.w;
  }
}

TEST(qopt_ops_maxpooling_nhwc, SameBytesOnOneAndFourThreadsAcrossBatches) {
  const std::vector<uint8_t> x = RandomU8(2 * 24 * 13 * 13);
  std::vector<std::vector<uint8_t>> results;
  for (int threads : {1, 4}) {
    QNet net(threads);
    const pool_param p = Pool(3, 2, 1);
    _vtensor_* in = net.U8(2, 24, 13, 13, x, 0.1f, 5);
    _vtensor_* out = net.Out(2, 24, 7, 7, 0.1f, 5);
    ASSERT_EQ(qopt_ops_maxpooling_nhwc("pool", net.net(), in, out, nullptr, &p), 0);
    results.push_back(Bytes(out));
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(qopt_ops_avgpooling_nhwc, WorkedAveragesAndTheCallersRecord) {
  QNet net;
  _vtensor_* in = net.U8(1, 1, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  _vtensor_* out = net.Out(1, 1, 1, 1);
  const pool_param p = Pool(3, 1, 0);
  ASSERT_EQ(qopt_ops_avgpooling_nhwc("avg", net.net(), in, out, &p), 0);
  EXPECT_EQ(Bytes(out), std::vector<uint8_t>{5});
  // A 2 x 2 image of 9s, 3 x 3 windows with stride 1 and pad 1 on top and left only: pad_bottom
  // and pad_right count as 1, so each window covers 4 real bytes of a padded 9: 36 / 9 -> 4.
  _vtensor_* nines = net.U8(1, 1, 2, 2, {9, 9, 9, 9});
  _vtensor_* out2 = net.Out(1, 1, 2, 2);
  const pool_param padded = Pool(3, 1, 1, 0, 0);
  ASSERT_EQ(qopt_ops_avgpooling_nhwc("avg", net.net(), nines, out2, &padded), 0);
  EXPECT_EQ(Bytes(out2), (std::vector<uint8_t>{4, 4, 4, 4}));
  // The caller's record is read, never written.
  EXPECT_EQ(padded.reserved[0], 0);
  EXPECT_EQ(padded.reserved[1], 0);
  // Its NCHW twin gives the same averages.
  _vtensor_* out3 = net.Out(1, 1, 2, 2);
  ASSERT_EQ(qopt_ops_avgpooling_nchw("avg", net.net(), nines, out3, &padded), 0);
  EXPECT_EQ(Bytes(out3), (std::vector<uint8_t>{4, 4, 4, 4}));
}

TEST(qopt_ops_avgpooling_nhwc, WindowCoefficientsRoundEveryAverage) {
  // Table entries stated for N = 1, 2, 3, 256, seen through the averages they produce: every sum
  // S of a window of N bytes gives floor(S / N + 0.5) within the byte range.
  for (int k : {1, 2, 3, 5, 16}) {
    QNet net;
    const int h = k, w = k;
    const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(h) * w * 3);
    _vtensor_* in = net.U8(1, 3, h, w, x);
    _vtensor_* out = net.Out(1, 3, 1, 1);
    const pool_param p = Pool(k, 1, 0);
    ASSERT_EQ(qopt_ops_avgpooling_nhwc("avg", net.net(), in, out, &p), 0);
    const std::vector<uint8_t> got = Bytes(out);
    for (int c = 0; c < 3; ++c) {
      int sum = 0;
      for (int i = 0; i < h * w; ++i) sum += x[i * 3 + c];
      EXPECT_EQ(got[c], static_cast<int>(std::floor(sum / static_cast<double>(h * w) + 0.5)))
          << k << " " << c;
    }
  }
}

TEST(qopt_ops_interp_nhwc, EqualSizesCopyWithTheInputsQuantisation) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(2 * 3 * 3);
  _vtensor_* in = net.U8(1, 2, 3, 3, x, 0.25f, 17);
  _vtensor_* out = net.Out(1, 2, 3, 3, 0.5f, 100);
  const interp_param p = {0};
  ASSERT_EQ(qopt_ops_interp_nhwc("interp", net.net(), in, out, &p), 0);
  EXPECT_EQ(Bytes(out), x);
  // The forward function's commit after the layer keeps the values' own quantisation.
  commit_out_quant(out);
  EXPECT_EQ(out->scale, 0.25f);
  EXPECT_EQ(out->zero_point, 17);
}

TEST(qopt_ops_interp_nhwc, TwoTimesUpWithoutAlignedCorners) {
  QNet net;
  // One channel 2 x 2 -> 4 x 4, equal zero points: source position o * 0.5.
  _vtensor_* in = net.U8(1, 1, 2, 2, {10, 21, 100, 200}, 1.0f, 0);
  _vtensor_* out = net.Out(1, 1, 4, 4, 1.0f, 0);
  const interp_param p = {0};
  ASSERT_EQ(qopt_ops_interp_nhwc("interp", net.net(), in, out, &p), 0);
  const std::vector<uint8_t> got = Bytes(out);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 15);  // (10 + 21) / 2 rounded down
  EXPECT_EQ(got[2], 21);
  EXPECT_EQ(got[3], 21);  // the last column repeats the last input column
  EXPECT_EQ(got[4 * 3], 100);
  EXPECT_EQ(got[4 * 3 + 1], 150);
  EXPECT_EQ(got[4 * 1], 55);  // row 1 blends rows 0 and 1 at one half
}

TEST(qopt_ops_interp_nhwc, ResultsBelowTheOutputRangeGiveZeroOnEveryPath) {
  QNet net;
  const int c = 19, h = 3, w = 5;  // 16 + 8-lane blocks and single elements per output row
  _vtensor_* in = net.U8(1, c, h, w, std::vector<uint8_t>(c * h * w, 10), 0.1f, 200);
  _vtensor_* out = net.Out(1, c, 5, 9, 0.1f, 0);
  const interp_param p = {1};
  ASSERT_EQ(qopt_ops_interp_nhwc("interp", net.net(), in, out, &p), 0);
  EXPECT_EQ(Bytes(out), std::vector<uint8_t>(c * 5 * 9, 0));
}

TEST(qopt_interp_rows, RowReuseAndVectorPathsEqualTheScalarRows) {
  struct Case {
    int c, ih, iw, oh, ow;
    bool align;
    int32_t zi, zo;
  };
  const Case cases[] = {{1, 4, 4, 9, 9, false, 0, 0},
                        {3, 5, 7, 11, 13, true, 0, 0},
                        {8, 6, 6, 3, 4, false, 10, 10},
                        {17, 3, 9, 7, 5, true, 128, 90},
                        {33, 7, 5, 17, 2, false, 5, 200}};
  for (const Case& k : cases)
    for (int threads : {1, 4}) {
      QNet net(threads);
      const std::vector<uint8_t> x = RandomU8(static_cast<size_t>(k.c) * k.ih * k.iw);
      _vtensor_* in = net.U8(1, k.c, k.ih, k.iw, x, 0.05f, k.zi);
      _vtensor_* out = net.Out(1, k.c, k.oh, k.ow, 0.06f, k.zo);
      const interp_param p = {k.align ? 1 : 0};
      ASSERT_EQ(qopt_ops_interp_nhwc("interp", net.net(), in, out, &p), 0);
      qopt_interp_geom g;
      g.in_zp = k.zi, g.out_zp = k.zo;
      if (k.zi != k.zo)
        g.map = qopt_affine_derive(0.05f, (0.06f * 0.5f + 0.06f * k.zo) - 0.05f * k.zi, 0.06f);
      g.sx = k.align ? (k.iw - 1.0f) / (k.ow - 1.0f) : static_cast<float>(k.iw) / k.ow;
      g.sy = k.align ? (k.ih - 1.0f) / (k.oh - 1.0f) : static_cast<float>(k.ih) / k.oh;
      g.nc = k.c, g.in_w = k.iw, g.in_h = k.ih, g.out_w = k.ow;
      std::vector<uint8_t> expect(static_cast<size_t>(k.c) * k.oh * k.ow);
      ref::qopt_interp_rows(x.data(), expect.data(), nullptr, nullptr, g, 0, k.oh);
      EXPECT_EQ(Bytes(out), expect) << k.c << " " << k.oh << "x" << k.ow << " t" << threads;
      if (k.zi != k.zo) {
        EXPECT_TRUE(qopttest::NotAllSaturated(expect));
      }
    }
}

TEST(qopt_ops_upsampling_nhwc, PositionsFromPoolingAndTheZeroPointElsewhere) {
  QNet net;
  _vtensor_* in = net.U8(1, 1, 2, 2, {11, 22, 33, 44});
  // Positions in a 1 x 4 x 4 batch; one names no element and is skipped.
  _vtensor_* index = net.F32(1, 1, 2, 2, {0.0f, 3.0f, 9.0f, 99.0f}, ZNRT_LAYOUT_INDEX_NHWC);
  _vtensor_* out = net.Out(1, 1, 4, 4, 1.0f, 7);
  ASSERT_EQ(qopt_ops_upsampling_nhwc("up", net.net(), in, out, index), 0);
  std::vector<uint8_t> expect(16, 7);
  expect[0] = 11, expect[3] = 22, expect[9] = 33;
  EXPECT_EQ(Bytes(out), expect);
  // The NCHW twin: plane positions.
  _vtensor_* index1 = net.F32(1, 1, 2, 2, {0.0f, 3.0f, 9.0f, -1.0f}, ZNRT_LAYOUT_INDEX_NCHW);
  _vtensor_* out1 = net.Out(1, 1, 4, 4, 1.0f, 7);
  ASSERT_EQ(qopt_ops_upsampling_nchw("up", net.net(), in, out1, index1), 0);
  EXPECT_EQ(Bytes(out1), expect);
}

TEST(qopt_ops_maxpooling_nhwc, PoolThenUnpoolRoundTripsTheMaxima) {
  QNet net;
  const std::vector<uint8_t> x = RandomU8(3 * 4 * 6);
  _vtensor_* in = net.U8(1, 3, 4, 6, x);
  _vtensor_* pooled = net.Out(1, 3, 2, 3);
  _vtensor_* index = net.Empty(1, 3, 2, 3);
  const pool_param p = Pool(2, 2, 0);
  ASSERT_EQ(qopt_ops_maxpooling_nhwc("pool", net.net(), in, pooled, index, &p), 0);
  _vtensor_* up = net.Out(1, 3, 4, 6, 1.0f, 0);
  ASSERT_EQ(qopt_ops_upsampling_nhwc("up", net.net(), pooled, up, index), 0);
  const std::vector<uint8_t> got = Bytes(up), pb = Bytes(pooled);
  const std::vector<float> idx = Floats(index, ZNRT_LAYOUT_INDEX_NHWC);
  for (size_t k = 0; k < pb.size(); ++k) EXPECT_EQ(got[static_cast<size_t>(idx[k])], pb[k]);
}
