// refocus_e2e_test.cpp: the back-camera blur of large photos end to end through
// KAZ_BackCamera_ImageRefocus: NV21, NV12, YV12 and RGBA photos at quarter and eighth scale with
// depth maps of 256 and 512 and one or two faces: the subject comes out unchanged, the
// background blurred, a bright background point as a disc, the same bytes for pools of 1, 2 and
// 3 threads, a texture tile over the background, the variant entry without faces; and the
// bundled sample photo, whose result is written into the build tree.
//
// Photos of 2560 pixels and more run only where KAZ_REFOCUS_BIG_PHOTOS is set (native and
// ASan+UBSan builds); under TSan and the emulator they take too long.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "refocus/kaz_refocus.h"
#include "src/imgproc/kaz_convert.h"
#include "tests/base/soc_emulation.h"
#include "tests/refocus/refocus_scene.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using refocus_scene::Image;
using refocus_scene::Scene;

struct Case {
  int32_t format, w, h, depth, faces;
  bool captureEffectFirst;
  bool big;
};

std::string Describe(const Case& c) {
  return "format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" +
         std::to_string(c.h) + ", depth " + std::to_string(c.depth) + ", " +
         std::to_string(c.faces) + " face(s)" + (c.captureEffectFirst ? ", capture first" : "");
}

int32_t Refocus(Scene& s, Image& out, bool captureEffectFirst, bool refineDepth = true) {
  return KAZ_BackCamera_ImageRefocus(out.img(), s.photo.img(), s.depth.img(), 100, 1, 0,
                                     static_cast<int32_t>(s.faces.size()), s.rolls.data(),
                                     s.faces.data(), captureEffectFirst, nullptr, refineDepth);
}

// A luma view of either form: NV12/NV21/YV12 luma, or the green byte of RGBA.
struct Luma {
  const Image& img;
  uint8_t at(int32_t x, int32_t y) const {
    const uint8_t* r = img.row(0, y);
    return img.img()->format == KAZ_FMT_RGBA ? r[4 * x + 1] : r[x];
  }
};

// Mean absolute difference of horizontal neighbours over a region: the texture left in it.
double Texture(const Luma& l, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  double sum = 0;
  int64_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x + 1 < x1; ++x, ++n) sum += abs(l.at(x + 1, y) - l.at(x, y));
  return n > 0 ? sum / static_cast<double>(n) : 0;
}

// Inside the subject, away from its edge, every byte of every plane equals the reference's.
::testing::AssertionResult SubjectUnchanged(const Scene& s, const Image& out, const Image& ref) {
  const KAZ_IMAGE& o = *out.img();
  for (int p = 0; p < out.planes(); ++p) {
    const int32_t sub = p == 0 ? 1 : 2;  // chroma rows and samples cover 2 x 2 pixels
    const int32_t perPixel = o.format == KAZ_FMT_RGBA ? 4 : 1;
    for (int32_t y = 0; y < out.rows(p); ++y)
      for (int32_t b = 0; b < out.rowBytes(p); ++b) {
        const int32_t x = (o.format == KAZ_FMT_NV12 || o.format == KAZ_FMT_NV21) && p == 1
                              ? b : b / perPixel * sub;
        if (!s.InSubject(x, y * sub, 0.6)) continue;
        if (out.row(p, y)[b] != ref.row(p, y)[b])
          return ::testing::AssertionFailure() << "plane " << p << " row " << y << " byte " << b
                                               << ": " << int(out.row(p, y)[b]) << " vs "
                                               << int(ref.row(p, y)[b]);
      }
  }
  return ::testing::AssertionSuccess();
}

// The bright point's footprint, measured from its centre along the axes and the diagonals
// (Euclidean) at a fraction of the way from the patch's level to the brightest output value. A
// disc reaches as far along both (a square 1.41 times as far along the diagonals), and its edge is
// steep: the quarter level lies only a little beyond the three-quarter level (a Gaussian would
// reach 2.2 times as far).
struct Footprint {
  double axis = 0, diagonal = 0, minReach = 0, maxReach = 0;
  int peak = 0;
};

Footprint MeasureSpot(const Scene& s, const Luma& l, double fraction) {
  const int32_t cx = s.spotX + s.spotSize / 2, cy = s.spotY + s.spotSize / 2;
  int peak = 0;
  for (int32_t y = s.patch.top; y < s.patch.bottom; ++y)
    for (int32_t x = s.patch.left; x < s.patch.right; ++x) peak = std::max<int>(peak, l.at(x, y));
  const int level = l.at(s.patch.left + 8, s.patch.bottom - 8);
  const double threshold = level + fraction * (peak - level);
  const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  Footprint f;
  f.peak = peak;
  f.minReach = 1e9;
  for (int d = 0; d < 8; ++d) {
    int32_t k = 0;
    while (l.at(cx + dirs[d][0] * (k + 1), cy + dirs[d][1] * (k + 1)) > threshold) ++k;
    const double reach = d < 4 ? k + 0.5 : (k + 0.5) * sqrt(2.0);
    (d < 4 ? f.axis : f.diagonal) += reach / 4;
    f.minReach = std::min(f.minReach, reach);
    f.maxReach = std::max(f.maxReach, reach);
  }
  return f;
}

// The reference inside the subject: the photo itself, for RGBA its NV21 form converted back.
Image SubjectReference(const Scene& s) {
  Image ref(s.w, s.h, s.format);
  if (s.format != KAZ_FMT_RGBA) {
    for (int p = 0; p < ref.planes(); ++p)
      for (int32_t y = 0; y < ref.rows(p); ++y)
        memcpy(ref.row(p, y), s.photo.row(p, y), static_cast<size_t>(ref.rowBytes(p)));
    return ref;
  }
  const int32_t we = s.w + (s.w & 1), he = s.h + (s.h & 1);
  Image even(we, he, KAZ_FMT_RGBA), nv(we, he, KAZ_FMT_NV21);
  for (int32_t y = 0; y < he; ++y)
    for (int32_t x = 0; x < we; ++x)
      memcpy(even.row(0, y) + 4 * x, s.photo.row(0, std::min(y, s.h - 1)) + 4 * std::min(x, s.w - 1), 4);
  kazRGBAToNV21(even.img(), nv.img());
  kazNV21ToRGBA(nv.img(), even.img(), s.photo.row(0, 0)[3]);
  for (int32_t y = 0; y < s.h; ++y)
    memcpy(ref.row(0, y), even.row(0, y), static_cast<size_t>(4 * s.w));
  return ref;
}

TEST(KAZ_BackCamera_ImageRefocus, LargePhotos) {
  const std::vector<Case> cases = {
      {KAZ_FMT_NV21, 1088, 1024, 256, 1, false, false},
      {KAZ_FMT_NV12, 1088, 1024, 512, 2, false, false},
      {KAZ_FMT_YV12, 1088, 1024, 256, 2, false, false},
      {KAZ_FMT_RGBA, 1088, 1024, 512, 1, false, false},
      {KAZ_FMT_NV21, 1090, 1030, 512, 1, false, false},  // padded to 1104 x 1040 and cropped
      {KAZ_FMT_NV21, 2560, 2560, 512, 1, false, true},   // eighth scale
      {KAZ_FMT_NV21, 2560, 2560, 512, 1, true, true},    // quarter scale
      {KAZ_FMT_RGBA, 2560, 2560, 256, 2, false, true},
      {KAZ_FMT_NV12, 4000, 3000, 512, 1, false, true},
      {KAZ_FMT_RGBA, 3001, 2000, 256, 1, false, true},   // padded to 3002 x 2000 first
  };
  for (const Case& c : cases) {
#if !KAZ_REFOCUS_BIG_PHOTOS
    if (c.big) continue;
#endif
    SCOPED_TRACE(Describe(c));
    Scene s = refocus_scene::MakeScene(c.format, c.w, c.h, c.depth, c.faces, 21);
    Image out(c.w, c.h, c.format);
    out.Fill(0x33);
    ASSERT_EQ(Refocus(s, out, c.captureEffectFirst), 0);

    EXPECT_TRUE(SubjectUnchanged(s, out, SubjectReference(s)));

    // Above the subject and left of the patch, the background keeps little of its texture.
    const int32_t x0 = c.w / 20, x1 = c.w * 3 / 5, y0 = c.h / 40, y1 = c.h / 10;
    const double before = Texture(Luma{s.photo}, x0, y0, x1, y1);
    const double after = Texture(Luma{out}, x0, y0, x1, y1);
    EXPECT_LT(after, 0.4 * before) << "texture " << before << " -> " << after;

    const Footprint f = MeasureSpot(s, Luma{out}, 0.5);
    const Footprint inner = MeasureSpot(s, Luma{out}, 0.75);
    const Footprint outer = MeasureSpot(s, Luma{out}, 0.25);
    EXPECT_GT(f.peak, 100);
    EXPECT_GT(f.minReach, s.spotSize / 2 + 6) << "the point did not spread";
    EXPECT_LT(f.maxReach, 1.35 * f.minReach) << "not round: reach " << f.minReach << " to "
                                             << f.maxReach;
    EXPECT_NEAR(f.diagonal / f.axis, 1.0, 0.15) << "axis " << f.axis << ", diagonal "
                                                << f.diagonal;
    EXPECT_LT(outer.axis, 1.85 * inner.axis) << "soft edge: " << inner.axis << " to "
                                             << outer.axis;
  }
}

// A texture tile is laid over the composed background only; the subject stays as it was.
TEST(KAZ_BackCamera_ImageRefocus, TextureOverBackground) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 23);
  std::vector<uint8_t> tile = kaztest::RandomBytes(60000, 5);
  for (auto& b : tile) b = static_cast<uint8_t>(static_cast<int8_t>(b % 21 - 10));
  Image plain(s.w, s.h, KAZ_FMT_NV21), textured(s.w, s.h, KAZ_FMT_NV21);
  ASSERT_EQ(Refocus(s, plain, false), 0);
  ASSERT_EQ(KAZ_BackCamera_ImageRefocus(textured.img(), s.photo.img(), s.depth.img(), 100, 1, 0,
                                        1, s.rolls.data(), s.faces.data(), false, tile.data(),
                                        true),
            0);
  EXPECT_TRUE(SubjectUnchanged(s, textured, SubjectReference(s)));
  EXPECT_FALSE(textured.SameBytes(plain));
}

// The variant entry blurs without faces: no body rectangles, the same road otherwise.
TEST(KAZ_BackCamera_ImageRefocusDirect, NoFaces) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 512, 1, 24);
  Image out(s.w, s.h, KAZ_FMT_NV21);
  ASSERT_EQ(KAZ_BackCamera_ImageRefocusDirect(out.img(), s.photo.img(), s.depth.img(), 100, 1, 0,
                                              0, nullptr, nullptr, nullptr, true),
            0);
  EXPECT_TRUE(SubjectUnchanged(s, out, SubjectReference(s)));
  const int32_t x0 = s.w / 20, x1 = s.w * 3 / 5, y0 = s.h / 40, y1 = s.h / 10;
  EXPECT_LT(Texture(Luma{out}, x0, y0, x1, y1), 0.4 * Texture(Luma{s.photo}, x0, y0, x1, y1));
}

// The driver's pool of 1, 2 or 3 threads (by the CPU count of an unrecognised SoC) gives the
// same bytes where the depth is not refined.
TEST(KAZ_BackCamera_ImageRefocus, SameBytesForEveryPoolSize) {
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_RGBA}) {
    SCOPED_TRACE("format " + std::to_string(format));
    Scene s = refocus_scene::MakeScene(format, 1090, 1030, 256, 2, 22);
    std::vector<Image> outs;
    for (long cpus : {1, 2, 3}) {
      kaztest::PhoneEmulation phone(cpus, "", "");
      kaztest::AffinityRecorder affinity;
      outs.emplace_back(s.w, s.h, format);
      ASSERT_EQ(Refocus(s, outs.back(), false, false), 0);
    }
    EXPECT_TRUE(outs[1].SameBytes(outs[0]));
    EXPECT_TRUE(outs[2].SameBytes(outs[0]));
  }
}

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS

// The sample portrait, enlarged to 1536 x 1536, with a subject mask drawn for it (head, suit and
// helmet): the result is written as refocus_astronaut.png (photo and result side by side) into
// the build tree for a person to look at.
TEST(KAZ_BackCamera_ImageRefocus, SamplePhoto) {
  cv::setNumThreads(0);  // OpenCV's own worker threads are not the subject here (nor TSan's)
  cv::Mat bgr = cv::imread(kaztest::DataPath("astronaut.png"), cv::IMREAD_COLOR);
  ASSERT_FALSE(bgr.empty());
  constexpr int32_t kSide = 1536;
  const double k = kSide / 512.0;
  cv::Mat big, rgba;
  cv::resize(bgr, big, cv::Size(kSide, kSide), 0, 0, cv::INTER_CUBIC);
  cv::cvtColor(big, rgba, cv::COLOR_BGR2RGBA);

  // The subject in the 512-pixel photo's coordinates: 0 on it, 255 behind it.
  cv::Mat mask(512, 512, CV_8UC1, cv::Scalar(255));
  cv::ellipse(mask, cv::Point(226, 100), cv::Size(78, 92), 0, 0, 360, cv::Scalar(0), -1);
  const std::vector<std::vector<cv::Point>> body = {
      {{120, 150}, {330, 150}, {365, 300}, {372, 512}, {15, 512}, {20, 330}, {50, 260},
       {110, 180}},
      {{282, 350}, {470, 338}, {512, 390}, {512, 512}, {280, 512}}};
  cv::fillPoly(mask, body, cv::Scalar(0));

  Image photo(kSide, kSide, KAZ_FMT_RGBA), out(kSide, kSide, KAZ_FMT_RGBA);
  Image depth(512, 512, KAZ_FMT_GRAY);
  for (int32_t y = 0; y < kSide; ++y) memcpy(photo.row(0, y), rgba.ptr(y), 4 * kSide);
  for (int32_t y = 0; y < 512; ++y) memcpy(depth.row(0, y), mask.ptr(y), 512);
  int32_t rolls[1] = {0};
  KAZ_RECT face = {static_cast<int32_t>(178 * k), static_cast<int32_t>(62 * k),
                   static_cast<int32_t>(276 * k), static_cast<int32_t>(170 * k)};
  ASSERT_EQ(KAZ_BackCamera_ImageRefocus(out.img(), photo.img(), depth.img(), 100, 1, 0, 1, rolls,
                                        &face, false, nullptr, true),
            0);

  cv::Mat result(kSide, kSide, CV_8UC4), side;
  for (int32_t y = 0; y < kSide; ++y) memcpy(result.ptr(y), out.row(0, y), 4 * kSide);
  cv::cvtColor(result, result, cv::COLOR_RGBA2BGR);
  cv::hconcat(big, result, side);
  const std::string path = std::string(KAZ_TEST_ARTEFACT_DIR) + "/refocus_astronaut.png";
  EXPECT_TRUE(cv::imwrite(path, side)) << path;
  RecordProperty("artefact", path);

  // The face stays sharp, the flag behind the subject (upper left) loses its texture.
  auto texture = [](const cv::Mat& m, cv::Rect r) {
    cv::Mat g, dx;
    cv::cvtColor(m(r), g, cv::COLOR_BGR2GRAY);
    cv::Sobel(g, dx, CV_32F, 1, 0);
    return cv::mean(cv::abs(dx))[0];
  };
  const cv::Rect faceRect(static_cast<int>(195 * k), static_cast<int>(80 * k),
                          static_cast<int>(60 * k), static_cast<int>(70 * k));
  const cv::Rect flagRect(static_cast<int>(5 * k), static_cast<int>(5 * k),
                          static_cast<int>(60 * k), static_cast<int>(140 * k));
  EXPECT_NEAR(texture(result, faceRect), texture(big, faceRect), 0.1 * texture(big, faceRect));
  EXPECT_LT(texture(result, flagRect), 0.7 * texture(big, flagRect));
}

#endif

}  // namespace
