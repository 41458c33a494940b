// standins_test.cpp: the stand-ins of the closed libraries: what they draw and blend, what they
// refuse, and that their version texts own up to being stand-ins.
#include <gtest/gtest.h>

#include <string>

#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::PlaneImage;

using StandInTest = kaztest::LumaveilTest;

// Grey mask of w x h: 0 (subject) on the left half, 255 on the right.
PlaneImage HalfMask(int w, int h) {
  PlaneImage m(9, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.row(0, y)[x] = x < w / 2 ? 0 : 255;
  return m;
}

// Counts bytes of pixel rows in the left (subject) and right halves of each plane where a and b
// differ; channels per pixel are the plane's bytes per row over the plane's pixels.
void CountChanges(const PlaneImage& a, const PlaneImage& b, int width, int* left, int* right) {
  *left = *right = 0;
  for (int p = 0; p < a.planes(); ++p) {
    const int bytes = a.rowBytes(p);
    const int pixels = p == 0 ? width : width / 2;
    const int bpp = bytes / pixels;
    for (int y = 0; y < a.rows(p); ++y)
      for (int x = 0; x < bytes; ++x)
        if (a.row(p, y)[x] != b.row(p, y)[x]) ++(x / bpp < pixels / 2 ? *left : *right);
  }
}

TEST_F(StandInTest, FrontBlurKeepsTheSubjectAndChangesTheBackground) {
  for (int32_t format : {18, 17, 7}) {
    SCOPED_TRACE(format);
    PlaneImage in(format, 64, 32, 3), out(format, 64, 32, 5, 0xEE);
    in.Randomize(11);
    PlaneImage mask = HalfMask(16, 8);
    ASSERT_EQ(KAZ_FRONTCAM_ImageRefocus(out.img(), in.img(), mask.img(), 100, 1, 0, nullptr,
                                        nullptr, nullptr),
              0);
    int left, right;
    CountChanges(in, out, 64, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 64 * 32 / 4);
    // Radius 0 copies; in place works.
    ASSERT_EQ(KAZ_FRONTCAM_ImageRefocus(out.img(), in.img(), mask.img(), 0, 1, 0, nullptr, nullptr,
                                        nullptr),
              0);
    CountChanges(in, out, 64, &left, &right);
    EXPECT_EQ(left + right, 0);
    PlaneImage copy(format, 64, 32, 3);
    copy.Randomize(11);
    ASSERT_EQ(KAZ_FRONTCAM_ImageRefocus(copy.img(), copy.img(), mask.img(), 100, 1, 0, nullptr,
                                        nullptr, nullptr),
              0);
    ASSERT_EQ(KAZ_FRONTCAM_ImageRefocus(out.img(), in.img(), mask.img(), 100, 1, 0, nullptr,
                                        nullptr, nullptr),
              0);
    CountChanges(copy, out, 64, &left, &right);
    EXPECT_EQ(left + right, 0);
  }
}

TEST_F(StandInTest, FrontFeatherAndSingleColourTouchOnlyTheBackground) {
  PlaneImage in(18, 16, 8), out(18, 16, 8), grey(18, 16, 8);
  in.Randomize(3);
  PlaneImage mask = HalfMask(16, 8);
  ASSERT_EQ(KAZ_FRONTCAM_GetFeatherEffect(out.img(), in.img(), mask.img(), 100), 0);
  ASSERT_EQ(KAZ_FRONTCAM_SingleColorBackground(grey.img(), in.img(), mask.img()), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool bg = x >= 8;
      EXPECT_EQ(out.row(0, y)[x], bg ? 255 : in.row(0, y)[x]);
      EXPECT_EQ(grey.row(0, y)[x], in.row(0, y)[x]) << "luma is kept";
      if (y < 4) {
        EXPECT_EQ(out.row(1, y)[x], bg ? 128 : in.row(1, y)[x]);
        EXPECT_EQ(grey.row(1, y)[x], bg ? 128 : in.row(1, y)[x]);
      }
    }
  // Strength 0 leaves the photo as it is.
  ASSERT_EQ(KAZ_FRONTCAM_GetFeatherEffect(out.img(), in.img(), mask.img(), 0), 0);
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(in.RowEquals(0, y, out));
}

TEST_F(StandInTest, FrontRefusesRecordsItCannotWalk) {
  PlaneImage mask(9, 4, 4), out(9, 8, 8);
  const struct {
    const char* what;
    int32_t inFormat, inW, inH, outFormat, outW, outH, maskFormat;
    int status;
  } cases[] = {
      {"formats differ", 17, 8, 8, 18, 8, 8, 9, 4},
      {"odd 4:2:0 width", 18, 7, 8, 18, 7, 8, 9, 4},
      {"sizes differ", 18, 8, 8, 18, 8, 6, 9, 3},
      {"grey photo", 9, 8, 8, 9, 8, 8, 9, 4},
      {"mask not grey", 18, 8, 8, 18, 8, 8, 18, 4},
      {"empty photo", 7, 0, 8, 7, 0, 8, 9, 3},
  };
  for (const auto& c : cases) {
    PlaneImage in(c.inFormat, c.inW, c.inH), o(c.outFormat, c.outW, c.outH), m(c.maskFormat, 4, 4);
    EXPECT_EQ(KAZ_FRONTCAM_GetFeatherEffect(o.img(), in.img(), m.img(), 50), c.status) << c.what;
    EXPECT_EQ(KAZ_FRONTCAM_SingleColorBackground(o.img(), in.img(), m.img()), c.status) << c.what;
  }
  PlaneImage in(18, 8, 8), o(18, 8, 8);
  in.img()->stride[1] = 7;  // shorter than a chroma row
  EXPECT_EQ(KAZ_FRONTCAM_SingleColorBackground(o.img(), in.img(), mask.img()), 3);
  in.img()->stride[1] = 8;
  in.img()->data[1] = nullptr;
  EXPECT_EQ(KAZ_FRONTCAM_SingleColorBackground(o.img(), in.img(), mask.img()), 3);
  EXPECT_EQ(KAZ_FRONTCAM_SingleColorBackground(nullptr, in.img(), mask.img()), 3);
  // The refocus reads every face it is told of; announced faces without arrays are refused.
  EXPECT_EQ(KAZ_FRONTCAM_ImageRefocus(o.img(), in.img(), mask.img(), 10, 1, 2, nullptr, nullptr,
                                      nullptr),
            3);
  // Mask refinement: a grey output of its own size, sampled from the mask.
  PlaneImage photo(7, 8, 8);
  PlaneImage half = HalfMask(4, 4);
  EXPECT_EQ(KAZ_FRONTCAM_ProcessDepth(out.img(), photo.img(), half.img()), 0);
  EXPECT_EQ(out.row(0, 7)[3], 0);
  EXPECT_EQ(out.row(0, 0)[4], 255);
  EXPECT_EQ(KAZ_FRONTCAM_ProcessDepth(photo.img(), photo.img(), half.img()), 4);
}

TEST_F(StandInTest, BackSegmentationDrawsOnlyAtItsReportedSize) {
  const P2InitParams params = {1, 0};
  void* h = p2_init(&params);
  ASSERT_NE(h, nullptr);
  P2Size size = {0, 0};
  EXPECT_EQ(p2_get_output_size(h, &size), 0);
  EXPECT_EQ(size.width, 512);
  EXPECT_EQ(size.height, 512);
  PlaneImage in(18, 16, 16), wrong(9, 256, 256), grey18(18, 512, 512);
  EXPECT_EQ(p2_process(h, in.img(), wrong.img(), 0), 3);
  EXPECT_EQ(p2_process(h, in.img(), grey18.img(), 0), 4);
  EXPECT_EQ(p2_process(nullptr, in.img(), wrong.img(), 0), 3);
  EXPECT_EQ(p2_get_output_size(nullptr, &size), 3);
  EXPECT_EQ(p2_uninit(h), 0);
  EXPECT_EQ(p2_init(nullptr), nullptr);
  EXPECT_NE(std::string(p2_version().version).find("stand-in"), std::string::npos);
  EXPECT_NE(std::string(librpVersion()).find("stand-in"), std::string::npos);
  EXPECT_NE(std::string(KAZ_FRONTCAM_ImageRefocus_GetVerSion()).find("stand-in"),
            std::string::npos);
}

TEST_F(StandInTest, FrontSegmentationDrawsAtAnySizeAndRefusesBadRecords) {
  void* h = librpInit("", 4, 1);
  ASSERT_NE(h, nullptr);
  PlaneImage in(18, 16, 16), depth(9, 33, 17, 2);
  EXPECT_EQ(librpCaptureModel(h, in.img(), depth.img()), 0);
  EXPECT_EQ(depth.row(0, 0)[0], 255);
  EXPECT_EQ(depth.row(0, 6)[16], 0);
  PlaneImage notGrey(7, 8, 8);
  EXPECT_EQ(librpCaptureModel(h, in.img(), notGrey.img()), 4);
  depth.img()->stride[0] = 32;
  EXPECT_EQ(librpCaptureModel(h, in.img(), depth.img()), 3);
  EXPECT_EQ(librpSetParam(h, nullptr, "1"), 3);
  EXPECT_EQ(librpRelease(h), 0);
  EXPECT_EQ(librpRelease(nullptr), 3);
}

}  // namespace
