// detection_test.cpp: detection post-processing: the suppression's threshold and zero-area
// rules, the crop's level choice and sampling, and small worked proposal and mask
// post-processing runs.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "impl_qopt/qopt_detection.h"
#include "impl_qopt/qopt_kernels.h"
#include "tests/impl_qopt/qopt_test_util.h"

using qopttest::Floats;
using qopttest::QNet;

TEST(non_max_suppression, ThresholdZeroAreaAndLimits) {
  // Box 1 overlaps box 0 by exactly one half (inter 50 over union 100); box 2 by more.
  const std::vector<float> boxes = {0, 0,    10, 7.5f, 0, 2.5f, 10, 10,
                                    0, 0.5f, 10, 8,    5, 5,    5,  9};  // the last has zero area
  const std::vector<float> scores = {0.9f, 0.8f, 0.7f, 0.95f};
  // inter(0, 1) = 10 * 5 = 50, union = 75 + 75 - 50 = 100: ratio 0.5.
  EXPECT_EQ(non_max_suppression(boxes, scores, 10, 0.5f), (std::vector<int32_t>{3, 0, 1}));
  EXPECT_EQ(non_max_suppression(boxes, scores, 10, 0.49f), (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(non_max_suppression(boxes, scores, 2, 0.5f), (std::vector<int32_t>{3, 0}));
  EXPECT_TRUE(non_max_suppression(boxes, scores, 0, 0.5f).empty());
  // Corners in any order are normalised first.
  const std::vector<float> flipped = {10, 7.5f, 0, 0, 0, 0, 10, 7.5f};
  EXPECT_EQ(non_max_suppression(flipped, {0.5f, 0.6f}, 5, 0.9f), (std::vector<int32_t>{1}));
}

TEST(roi_crop_and_resize, LevelsSamplingAndSamplesOutsideTheMap) {
  QNet net;
  // Two maps of one channel: 3 x 3 values 0..8 and 5 x 5 values 100 + i.
  std::vector<float> a(9), b(25);
  for (int i = 0; i < 9; ++i) a[i] = static_cast<float>(i);
  for (int i = 0; i < 25; ++i) b[i] = 100.0f + i;
  _vtensor_* m0 = net.F32(1, 1, 3, 3, a);
  _vtensor_* m1 = net.F32(1, 1, 5, 5, b);
  // Box 0 covers the whole image of 224 x 224 (level trunc(log2(1) + 4 - 2) = 2 -> 1, clamped);
  // box 1 a small one (level below 0 -> 0); box 2 reaches past the map on the right.
  _vtensor_* boxes = net.F32(3, 4, 1, 1, {0, 0, 1, 1, 0.25f, 0.25f, 0.5f, 0.5f, 0, 0.5f, 1, 1.5f});
  _vtensor_* out = net.Empty(3, 1, 2, 2);
  std::vector<_vtensor_*> v = {m0, m1, boxes};
  const int32_t rec[5] = {224, 224, 2, 2, 4};
  ASSERT_EQ(roi_crop_and_resize("crop", net.net(), &v, out, rec), 0);
  const std::vector<float> y = Floats(out);
  EXPECT_EQ(y[0], 100.0f);  // map 1 corners
  EXPECT_EQ(y[1], 104.0f);
  EXPECT_EQ(y[3], 124.0f);
  EXPECT_FLOAT_EQ(y[4], 2.0f);  // map 0 at (0.5, 0.5): mean of 0, 1, 3, 4
  EXPECT_FLOAT_EQ(y[7], 4.0f);  // (1, 1)
  EXPECT_EQ(y[8 + 1], 0.0f);    // x = 1.5 * 4 = 6 lies outside map 1: 0, not left unwritten
  EXPECT_EQ(y[8 + 0], 102.0f);
  // One crop row samples the box's vertical centre.
  _vtensor_* one = net.Empty(1, 1, 1, 1);
  _vtensor_* box = net.F32(1, 4, 1, 1, {0, 0, 1, 1});
  std::vector<_vtensor_*> v1 = {m0, box};
  const int32_t rec1[5] = {224, 224, 1, 1, 4};
  ASSERT_EQ(roi_crop_and_resize("crop", net.net(), &v1, one, rec1), 0);
  EXPECT_FLOAT_EQ(Floats(one)[0], 4.0f);
  // A zero-area box takes the first map (its level's logarithm is -inf).
  _vtensor_* flat = net.F32(1, 4, 1, 1, {0.5f, 0.5f, 0.5f, 0.5f});
  std::vector<_vtensor_*> v2 = {m0, m1, flat};
  _vtensor_* out2 = net.Empty(1, 1, 1, 1);
  ASSERT_EQ(roi_crop_and_resize("crop", net.net(), &v2, out2, rec1), 0);
  EXPECT_FLOAT_EQ(Floats(out2)[0], 4.0f);
}

namespace {

// One level of 2 x 2 positions, stride 8, one 8 x 8 anchor: a 16 x 16 image.
struct ProposalFixture {
  QNet net;
  std::vector<float> deltas = std::vector<float>(2 * 2 * 4, 0.0f);
  std::vector<float> scores;
  rcnn_proposal_param p{};
  int32_t strides[2] = {8, 8};
  int32_t counts[2] = {1, 1};

  ProposalFixture() {
    // (background, foreground) logits per position: 3, then 1, 0, 2 by score.
    scores = {0, 1, 0, 2, 0, -1, 0, 3};
    p.levels = 2;
    p.min_size = 1.0f;
    p.max_keep = 10;
    p.nms_threshold = 0.5f;
    p.crop_h = 1, p.crop_w = 1, p.k0 = 4;
    p.clip_y0 = p.clip_x0 = 0.0f;
    p.clip_y1 = p.clip_x1 = 0.0f;
    p.strides = strides;
    p.anchor_counts = counts;
    p.anchors = net.F32(1, 8, 1, 1, {0, 0, 8, 8, 0, 0, 8, 8}, ZNRT_LAYOUT_NCHW);
  }
  tensor_list Inputs(bool second_level_empty) {
    tensor_list in;
    for (int l = 0; l < 2; ++l) {
      in.push_back(net.F32(1, 1, 2, 2, {1, 2, 3, 4}));  // feature map
      in.push_back(net.F32(1, 4, 2, 2, deltas));
      std::vector<float> s = scores;
      if (l == 1 && second_level_empty)
        for (size_t i = 0; i < s.size(); i += 2) s[i] = 50.0f;  // all background
      in.push_back(net.F32(1, 2, 2, 2, s));
    }
    in.push_back(net.Empty(1, 3, 16, 16));  // image size
    return in;
  }
};

}  // namespace

TEST(qopt_ops_rcnn_proposal, ZeroDeltasKeepTheAnchorsOrderedByScore) {
  ProposalFixture f;
  tensor_list in = f.Inputs(false);
  tensor_list out = {f.net.Empty(1, 4, 1, 1), f.net.Empty(1, 1, 1, 1)};
  ASSERT_EQ(qopt_ops_rcnn_proposal("prop", f.net.net(), &in, &out, &f.p), 0);
  // Eight boxes (two levels alike), the four positions do not overlap; each level's duplicate
  // overlaps its twin fully and is suppressed: four proposals, best score first.
  ASSERT_EQ(out[0]->n, 4);
  ASSERT_EQ(out[1]->n, 4);
  const std::vector<float> b = Floats(out[0]);
  EXPECT_EQ((std::vector<float>(b.begin(), b.begin() + 4)), (std::vector<float>{8, 8, 16, 16}));
  EXPECT_EQ((std::vector<float>(b.begin() + 4, b.begin() + 8)), (std::vector<float>{0, 8, 8, 16}));
  // Each patch samples the centre of its box in the level-1 map (the only one cropped from):
  // box (0.5, 0.5, 1, 1) of the 2 x 2 map {1, 2, 3, 4} at (0.75, 0.75).
  EXPECT_FLOAT_EQ(Floats(out[1])[0], 3.25f);
  // With max_keep 0 nothing is kept and the outputs get no rows.
  f.p.max_keep = 0;
  ASSERT_EQ(qopt_ops_rcnn_proposal("prop", f.net.net(), &in, &out, &f.p), 0);
  EXPECT_EQ(out[0]->n, 0);
  EXPECT_EQ(out[1]->n, 0);
}

TEST(qopt_ops_mask_postprocessor, DetectionsPerClassAndBackgroundOnly) {
  QNet net;
  _vtensor_* map = net.F32(1, 1, 4, 4, std::vector<float>(16, 7.0f));
  _vtensor_* image = net.Empty(1, 3, 20, 40);
  _vtensor_* props = net.F32(2, 4, 1, 1, {0, 0, 10, 20, 10, 20, 20, 40});
  _vtensor_* deltas = net.F32(2, 8, 1, 1, std::vector<float>(16, 0.0f));  // two classes
  // Proposal 0 is class 2, proposal 1 class 1.
  _vtensor_* logits = net.F32(2, 3, 1, 1, {0, 0, 5, 0, 5, 0});
  tensor_list in = {map, image, props, deltas, logits};
  tensor_list out = {net.Empty(1, 4, 1, 1), net.Empty(1, 1, 1, 1), net.Empty(1, 1, 1, 1),
                     net.Empty(1, 1, 1, 1), net.Empty(1, 1, 1, 1)};
  mask_postprocessor_param p = {1, 1, 0.5f, 10, 3, 1, 1, 4};
  ASSERT_EQ(qopt_ops_mask_postprocessor("mask", net.net(), &in, &out, &p), 0);
  // Class 1 keeps both proposals, class 2 both too: 4 detections, the 3 best kept by score.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i]->n, 3);
  const std::vector<float> s = Floats(out[1]), c = Floats(out[2]), b = Floats(out[0]);
  EXPECT_GE(s[0], s[1]);
  EXPECT_GE(s[1], s[2]);
  EXPECT_NEAR(s[0], expf(5) / (expf(5) + 2), 1e-6);
  EXPECT_EQ(c[0], 0.0f);  // class 1 -> 0 (proposal 1)
  EXPECT_EQ(c[1], 1.0f);  // class 2 -> 1 (proposal 0)
  EXPECT_EQ((std::vector<float>(b.begin(), b.begin() + 4)),
            (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(Floats(out[4])[0], 7.0f);
  // Background only: no detection.
  _vtensor_* bg = net.F32(2, 1, 1, 1, {1, 1});
  tensor_list in1 = {map, image, props, deltas, bg};
  ASSERT_EQ(qopt_ops_mask_postprocessor("mask", net.net(), &in1, &out, &p), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i]->n, 0);
}
