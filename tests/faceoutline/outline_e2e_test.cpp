// outline_e2e_test.cpp: the bundled sample's face (tests/data/astronaut.png, face rectangle
// 168, 62, 282, 188) through the normface crop and network, the 200 x 200 warp and the landmark
// network, from BGR24, NV21 and NV12 sources; and both networks giving the same output on one
// engine thread and on four.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "faceoutline/face_warp.h"
#include "faceoutline/landmark_net.h"
#include "faceoutline/net_driver.h"
#include "faceoutline/normface.h"
#include "tests/faceoutline/face_images.h"
#include "tests/faceoutline/steered_theta.h"
#include "tests/util/sample_photo.h"

using faceimg::Image;

namespace {

constexpr int kLeft = 168, kTop = 62, kRight = 282, kBottom = 188;

// A 512 x 512 stand-in where the photo cannot be decoded (the cross build): smooth shading with
// a bright disc where the face is.
void SyntheticSample(std::vector<uint8_t>* rgb, int* w, int* h) {
  *w = *h = 512;
  rgb->resize(512 * 512 * 3);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const double d = hypot(x - 225.0, y - 125.0);
      const int face = d < 60 ? int(120 - d) : 0;
      uint8_t* p = rgb->data() + (size_t(y) * 512 + x) * 3;
      p[0] = uint8_t(std::min(255, 40 + x / 4 + face));
      p[1] = uint8_t(std::min(255, 30 + y / 4 + face / 2));
      p[2] = uint8_t(std::min(255, 60 + (x + y) / 8 + face / 3));
    }
}

// BT.601 limited range, chroma from the first pixel of each 2 x 2 block.
struct Sample {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Image bgr, nv21, nv12;
  bool photo = false;
  void Load() {
    photo = kaztest::LoadSamplePhoto(&rgb, &w, &h);
    if (!photo) SyntheticSample(&rgb, &w, &h);
    auto c = [this](int x, int y, int k) { return int(rgb[(size_t(y) * w + x) * 3 + k]); };
    auto Y = [&](int x, int y) {
      return uint8_t(((66 * c(x, y, 0) + 129 * c(x, y, 1) + 25 * c(x, y, 2) + 128) >> 8) + 16);
    };
    auto U = [&](int x, int y) {
      return uint8_t(((-38 * c(2 * x, 2 * y, 0) - 74 * c(2 * x, 2 * y, 1) + 112 * c(2 * x, 2 * y, 2) + 128) >> 8) + 128);
    };
    auto V = [&](int x, int y) {
      return uint8_t(((112 * c(2 * x, 2 * y, 0) - 94 * c(2 * x, 2 * y, 1) - 18 * c(2 * x, 2 * y, 2) + 128) >> 8) + 128);
    };
    faceimg::MakeBgr(&bgr, w, h, 3 * w, [&](int x, int y) { return uint8_t(c(x, y, 2)); },
                     [&](int x, int y) { return uint8_t(c(x, y, 1)); },
                     [&](int x, int y) { return uint8_t(c(x, y, 0)); });
    faceimg::MakeNv(&nv21, KAZ_FMT_NV21, w, h, w, w, Y, U, V);
    faceimg::MakeNv(&nv12, KAZ_FMT_NV12, w, h, w + 16, w + 32, Y, U, V);
  }
};

// One face through the normface library and the warp: theta, the square and the 200 x 200 crop.
struct Normalised {
  int32_t status = -1, warp = -1;
  float theta[6] = {};
  int32_t square[4] = {};
  std::vector<uint8_t> input64;
  Image crop;
};

void Normalise(NormFaceEngine* nf, Image* src, Normalised* out_) {
  Normalised& r = *out_;
  int32_t box[4] = {kLeft, kTop, kRight - kLeft, kBottom - kTop}, code = 1, roll = 0;
  NormFaceBoxList list{box, 4, 1, &code, &roll};
  NormFaceResult* out[KAZ_NORMFACE_FACES] = {};
  r.status = kazNormFaceProcess(nf, 0, src->get(), &list, out);
  if (r.status != 0 || out[0]->status != 0) return;
  memcpy(r.theta, out[0]->theta, sizeof r.theta);
  memcpy(r.square, out[0]->box, sizeof r.square);
  r.input64.assign(nf->input.data[0], nf->input.data[0] + 64 * 64 * 3);
  faceimg::MakeDst(&r.crop, 200, 200);
  r.warp = get_normface_bili(src->get(), r.theta, r.square, code, r.crop.get());
}

double MeanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += fabs(double(a[k]) - b[k]);
  return s / double(a.size());
}

double StdDev(const std::vector<uint8_t>& a) {
  double m = 0, q = 0;
  for (uint8_t v : a) m += v;
  m /= double(a.size());
  for (uint8_t v : a) q += (v - m) * (v - m);
  return sqrt(q / double(a.size()));
}

}  // namespace

TEST(OutlineE2E, SampleFaceThroughBothNetworks) {
  Sample s;
  s.Load();
  if (!s.photo) printf("no PNG decoder in this build: a synthetic stand-in for the photo\n");
  NormFaceEngine* nf = kazNormFaceCreate();
  LandmarkNet* lm = LandmarkNetCreate(2);
  ASSERT_NE(nf, nullptr);
  ASSERT_NE(lm, nullptr);
  Normalised n[3];
  Normalise(nf, &s.bgr, &n[0]);
  Normalise(nf, &s.nv21, &n[1]);
  Normalise(nf, &s.nv12, &n[2]);
  for (Normalised& r : n) {
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.warp, 0);
    EXPECT_EQ(std::vector<float>(r.theta, r.theta + 6), steer::SteeredTheta());
    // Square of side 2 x 126 around the rectangle's 126 x 126 square at (168, 62).
    EXPECT_EQ(std::vector<int32_t>(r.square, r.square + 4), std::vector<int32_t>({105, -1, 252, 252}));
    // The placeholder network answers the mean shape whatever the crop.
    const float* out = LandmarkNetRun(lm, 2, r.crop.img.data[0], 200, 200, r.crop.img.stride[0]);
    ASSERT_NE(out, nullptr);
    for (int k = 0; k < 102; ++k) ASSERT_NEAR(out[k] * 200.0f, kLandmarkMeanShape[k], 1e-4f) << k;
  }
  // NV21 and NV12 frames of one picture give the same crop; the BGR crop shows the same face.
  EXPECT_EQ(n[1].crop.plane[0], n[2].crop.plane[0]);
  EXPECT_LT(MeanAbsDiff(n[0].crop.plane[0], n[1].crop.plane[0]), 4.0);
  // The 64 x 64 network inputs differ more: 3 x 3 means of BGR against single YUV samples.
  EXPECT_LT(MeanAbsDiff(n[0].input64, n[1].input64), 12.0);
  EXPECT_GT(StdDev(n[0].crop.plane[0]), 20.0);  // a face, not a flat patch
  // theta (s, 0, 0, 0, s, 0) scales about the square's centre: the crop's centre pixel is the
  // square's.
  const auto centre = faceimg::Pixel(n[0].crop.img, 100, 100);
  const auto want = faceimg::Pixel(s.bgr.img, 105 + 126, -1 + 126);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], want[k], 1) << k;
  EXPECT_EQ(LandmarkNetDestroy(lm), 0);
  EXPECT_EQ(kazNormFaceDestroy(nf), 0);
}

namespace {

const NetWeights& FreeLandmark() {
  static const NetWeights w = NetSynthesize(LandmarkNetPlan(), 0xE2Eu);
  return w;
}
const NetWeights& FreeNormFace() {
  static const NetWeights w = NetSynthesize(NormFaceNetPlan(), 0xE2Fu);
  return w;
}
int32_t LoadFreeLandmark(znrt_net* net) { return NetRegister(net, LandmarkNetPlan(), FreeLandmark()); }
int32_t LoadFreeNormFace(znrt_net* net) { return NetRegister(net, NormFaceNetPlan(), FreeNormFace()); }

std::vector<float> RunOn(int32_t nthread, bool landmark, const std::vector<uint8_t>& img, int side) {
  alignas(znrt_net) unsigned char storage[sizeof(znrt_net)];
  znrt_net* net = reinterpret_cast<znrt_net*>(storage);
  std::vector<float> out;
  const int32_t st =
      landmark ? NetStart(net, LoadFreeLandmark, LandmarkNetForward, LandmarkNetRelease, "QOPT|COPT",
                          SelectionTable, nthread)
               : NetStart(net, LoadFreeNormFace, NormFaceNetForward, NormFaceNetRelease, "QOPT",
                          nullptr, nthread);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(net->nthread, nthread);
  const float* r = st == 0 ? NetRunImage(net, img.data(), side, side, 3 * side) : nullptr;
  EXPECT_NE(r, nullptr);
  if (r != nullptr) out.assign(r, r + net->outputs[0].c);
  NetStop(net);
  return out;
}

}  // namespace

// Placeholder weights without steering, so that the output depends on every layer: the same
// bytes on one engine thread and on four.
TEST(OutlineE2E, ThreadGroupsGiveTheSameOutput) {
#ifdef KAZ_TEST_EMULATED
  GTEST_SKIP() << "waiting engine workers spin through their poll budget under the emulator";
#endif
  Sample s;
  s.Load();
  std::vector<uint8_t> crop200, crop64;
  NormFaceEngine* nf = kazNormFaceCreate();
  ASSERT_NE(nf, nullptr);
  Normalised n;
  Normalise(nf, &s.bgr, &n);
  ASSERT_EQ(n.warp, 0);
  crop200 = n.crop.plane[0];
  crop64 = n.input64;
  kazNormFaceDestroy(nf);
  const std::vector<float> one = RunOn(1, true, crop200, 200), four = RunOn(4, true, crop200, 200);
  ASSERT_EQ(one.size(), 102u);
  EXPECT_EQ(one, four);
  const std::vector<float> t1 = RunOn(1, false, crop64, 64), t4 = RunOn(4, false, crop64, 64);
  ASSERT_EQ(t1.size(), 6u);
  EXPECT_EQ(t1, t4);
}
