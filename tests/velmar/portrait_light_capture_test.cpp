// portrait_light_capture_test.cpp: the portrait-light entry and its handle: orientation snapping,
// the body-mask rewrite, the image copy and allocator, the dump routine's bytes and refusals, the
// argument fallbacks of Process, the outline and rectangle hand-over, the detection path on the
// face-detector stand-in, and whole captures on the GPU on both output roads.
#include <GLES3/gl31.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_image.h"
#include "platform/facedetect/kaz_facedetect.h"
#include "tests/util/guard_buffer.h"
#include "tests/util/log_capture.h"
#include "tests/util/padded_plane.h"
#include "tests/util/temp_folder.h"
#include "tests/velmar/effect_test_util.h"
#include "tests/velmar/gl_pin.h"
#include "tests/velmar/gl_test_env.h"
#include "tests/velmar/gl_test_util.h"
#include "velmar/integrated_handle.h"
#include "velmar/portrait_light_capture.h"
#include "velmar/resources/effect_resources.h"

namespace {

using namespace velmar;

std::vector<std::string> EntryLines(const kaztest::LogCapture& log) {
  return log.texts("PORTRAITLIGHT_CAPTURE");
}

TEST(PortraitLightCapture, OrientationSnapsToTheNearestQuarterFirstTestWinning) {
  const struct {
    int32_t in, out;
  } cases[] = {{44, 0},   {45, 0},    {46, 90},   {135, 90},  {136, 180}, {225, 180},
               {314, 270}, {315, 0},  {359, 0},   {-45, 0},   {405, 0},   {-46, -46},
               {406, 406}, {90, 90},  {270, 270}, {226, 270}};
  for (const auto& c : cases) EXPECT_EQ(snapOrientation(c.in), c.out) << c.in;
}

TEST(PortraitLightCapture, BodyMaskRewriteOverEveryByteOfTheStride) {
  uint8_t bytes[2 * 6] = {0, 127, 128, 200, 255, 9, 64, 129, 254, 100, 128, 77};
  KAZ_IMAGE mask = {};
  mask.format = KAZ_FMT_GRAY;
  mask.width = 5;  // the sixth byte of each row is padding, rewritten too
  mask.height = 2;
  mask.stride[0] = 6;
  mask.data[0] = bytes;
  ASSERT_TRUE(rewriteBodyMask(&mask));
  const uint8_t want[12] = {255, 255, 254, 110, 0, 255, 255, 252, 2, 255, 254, 255};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], want[i]) << i;
  mask.data[0] = nullptr;
  EXPECT_FALSE(rewriteBodyMask(&mask));
}

// A record over a buffer of rows x stride per plane, filled with a plane-specific pattern.
struct Planes {
  std::vector<uint8_t> data[3];
  KAZ_IMAGE img = {};
  Planes(int32_t format, int32_t w, int32_t h, const int32_t strides[3], const int32_t rows[3],
         uint8_t seed) {
    img.format = format;
    img.width = w;
    img.height = h;
    for (int i = 0; i < 3; ++i) {
      if (rows[i] == 0) continue;
      data[i].resize(static_cast<size_t>(strides[i]) * rows[i]);
      for (size_t k = 0; k < data[i].size(); ++k) data[i][k] = static_cast<uint8_t>(seed + 31 * i + k);
      img.data[i] = data[i].data();
      img.stride[i] = strides[i];
    }
  }
};

TEST(PortraitLightCapture, ImageCopyByFormatAndStride) {
  {
    // NV21 with a wider source stride: rows of min(stride) bytes; chroma half the rows.
    const int32_t s1[3] = {12, 12, 0}, s2[3] = {10, 10, 0}, r[3] = {4, 2, 0};
    Planes src(KAZ_FMT_NV21, 10, 4, s1, r, 1), dst(KAZ_FMT_NV21, 10, 4, s2, r, 200);
    ASSERT_EQ(copyImage(&dst.img, &src.img), 0);
    for (int p = 0; p < 2; ++p)
      for (int row = 0; row < r[p]; ++row)
        for (int x = 0; x < 10; ++x)
          EXPECT_EQ(dst.data[p][row * 10 + x], src.data[p][row * 12 + x]) << p << " " << row;
  }
  {
    // Three full planes: every plane (a copy of the first only would lose the other two).
    const int32_t s[3] = {8, 8, 8}, r[3] = {3, 3, 3};
    Planes src(19, 8, 3, s, r, 5), dst(19, 8, 3, s, r, 90);
    ASSERT_EQ(copyImage(&dst.img, &src.img), 0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.data[p], src.data[p]) << p;
  }
  {
    // YV12: half-height chroma planes; a shorter destination bounds the rows.
    const int32_t s[3] = {8, 4, 4}, r[3] = {4, 2, 2}, rd[3] = {2, 1, 1};
    Planes src(KAZ_FMT_YV12, 8, 4, s, r, 7), dst(KAZ_FMT_YV12, 8, 2, s, rd, 60);
    ASSERT_EQ(copyImage(&dst.img, &src.img), 0);
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(std::equal(dst.data[p].begin(), dst.data[p].end(), src.data[p].begin())) << p;
  }
  const int32_t s[3] = {8, 8, 0}, r[3] = {2, 1, 0};
  Planes a(33, 8, 2, s, r, 1), b(33, 8, 2, s, r, 2), c(KAZ_FMT_NV12, 8, 2, s, r, 3),
      d(KAZ_FMT_NV21, 8, 2, s, r, 4);
  EXPECT_EQ(copyImage(&b.img, &a.img), 4);
  EXPECT_EQ(copyImage(&d.img, &c.img), 4);
  d.img.data[1] = nullptr;
  Planes e(KAZ_FMT_NV21, 8, 2, s, r, 5);
  EXPECT_EQ(copyImage(&d.img, &e.img), 3);
}

// Every plane of source and destination in a block that ends right after its last row's bytes
// (an inaccessible page behind it), as a host may allocate one: only each row's bytes are read
// and written, whatever the strides, and the destination's padding keeps its bytes. The image is
// 6 x 5: an odd height gives the 4:2:0 formats (5 + 1) / 2 = 3 chroma rows.
TEST(PortraitLightCapture, ImageCopyTouchesOnlyEachRowsBytes) {
  constexpr int32_t kW = 6, kH = 5;
  constexpr uint8_t kDstPad = 0xEE;
  const struct {
    int32_t format;
    int32_t planes, rowBytes[3], rows[3];
  } formats[] = {
      {KAZ_FMT_BGR24, 1, {18}, {5}},       {KAZ_FMT_RGB24, 1, {18}, {5}},
      {4, 1, {24}, {5}},                   {6, 1, {24}, {5}},
      {KAZ_FMT_RGBA, 1, {24}, {5}},        {KAZ_FMT_GRAY, 1, {6}, {5}},
      {19, 3, {6, 6, 6}, {5, 5, 5}},       {KAZ_FMT_NV12, 2, {6, 6}, {5, 3}},
      {KAZ_FMT_NV21, 2, {6, 6}, {5, 3}},   {KAZ_FMT_I420, 3, {6, 3, 3}, {5, 3, 3}},
      {KAZ_FMT_YV12, 3, {6, 3, 3}, {5, 3, 3}},
  };
  // Bytes after each row: compact, equal padding, and either side wider.
  const struct {
    const char* what;
    int32_t srcPad, dstPad;
  } strides[] = {{"compact", 0, 0},           {"equal padded strides", 5, 5},
                 {"wider source stride", 7, 0}, {"wider output stride", 0, 6},
                 {"both padded, source wider", 9, 2}, {"both padded, output wider", 1, 8}};
  for (const auto& f : formats) {
    for (const auto& s : strides) {
      SCOPED_TRACE(testing::Message() << "format " << f.format << ", " << s.what);
      std::vector<kaztest::PaddedPlane> srcPlanes, dstPlanes;
      for (int32_t i = 0; i < f.planes; ++i) {
        std::vector<uint8_t> rows(static_cast<size_t>(f.rowBytes[i]) * f.rows[i]);
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<uint8_t>(1 + 41 * i + 3 * k);
        srcPlanes.emplace_back(rows.data(), f.rowBytes[i], f.rows[i], f.rowBytes[i] + s.srcPad);
        dstPlanes.emplace_back(kDstPad, f.rowBytes[i], f.rows[i], f.rowBytes[i] + s.dstPad);
      }
      kaztest::PaddedImage src(f.format, kW, kH, std::move(srcPlanes));
      kaztest::PaddedImage dst(f.format, kW, kH, std::move(dstPlanes));
      kaztest::TightImage tightSrc(src), tightDst(dst);
      ASSERT_EQ(copyImage(tightDst.get(), tightSrc.get()), 0);
      tightDst.CopyTo(&dst);
      for (int32_t i = 0; i < f.planes; ++i) {
        EXPECT_EQ(kaztest::Differences(dst.planes[i].compact(), src.planes[i].compact()), "")
            << "plane " << i;
        EXPECT_TRUE(dst.planes[i].paddingIs(kDstPad)) << "plane " << i;
      }
    }
  }
}

TEST(PortraitLightCapture, PlaneAllocatorMakesOneBlockForTheFormatsItKnows) {
  KAZ_IMAGE t = {};
  t.format = KAZ_FMT_YV12;
  t.width = 8;
  t.height = 4;
  t.stride[0] = 8;
  t.stride[1] = t.stride[2] = 4;
  KAZ_IMAGE img;
  ASSERT_EQ(allocImagePlanes(&img, &t), 0);
  EXPECT_EQ(img.data[1], img.data[0] + 32);
  EXPECT_EQ(img.data[2], img.data[0] + 40);
  EXPECT_EQ(img.stride[2], 4);
  freeImagePlanes(&img);
  EXPECT_EQ(img.data[0], nullptr);
  t.format = KAZ_FMT_RGBA;
  ASSERT_EQ(allocImagePlanes(&img, &t), 0);
  EXPECT_EQ(img.data[0], nullptr);
  EXPECT_EQ(img.format, KAZ_FMT_RGBA);
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(PortraitLightCapture, AppendImageToFileBytesAndRefusals) {
  kaztest::TempFolder dir("append");
  ASSERT_TRUE(dir.ok());
  const struct {
    int32_t format;
    int32_t strides[3], rows[3];
    off_t bytes;
    int32_t status;
  } cases[] = {
      {KAZ_FMT_NV21, {12, 12, 0}, {4, 2, 0}, 4 * 12 + 4 * 12 / 2, 0},
      {KAZ_FMT_NV12, {10, 14, 0}, {4, 2, 0}, 4 * 10 + 4 * 14 / 2, 0},
      {KAZ_FMT_RGBA, {40, 0, 0}, {4, 0, 0}, 4 * 40, 0},
      {KAZ_FMT_YV12, {8, 6, 4}, {4, 2, 2}, 4 * 8 + 4 * 6 / 2 + 4 * 4 / 2, 0},
      {KAZ_FMT_GRAY, {9, 0, 0}, {4, 0, 0}, 36, 0},
      {33, {30, 0, 0}, {4, 0, 0}, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = dir.Path("f" + std::to_string(c.format));
    Planes p(c.format, 8, 4, c.strides, c.rows, 3);
    EXPECT_EQ(AppendImageToFile(&p.img, path.c_str()), c.status);
    EXPECT_EQ(FileSize(path), c.bytes);  // an unknown format still makes the file
    if (c.status == 0) {
      EXPECT_EQ(AppendImageToFile(&p.img, path.c_str()), 0);
      EXPECT_EQ(FileSize(path), 2 * c.bytes);  // appended
    }
  }
  // No symbolic link is followed, and a missing plane or folder is a failure.
  const std::string target = dir.Path("target"), link = dir.Path("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const int32_t s[3] = {8, 8, 0}, r[3] = {4, 2, 0};
  Planes p(KAZ_FMT_NV21, 8, 4, s, r, 3);
  EXPECT_EQ(AppendImageToFile(&p.img, link.c_str()), 18);
  EXPECT_EQ(FileSize(target), -1);
  EXPECT_EQ(AppendImageToFile(&p.img, (dir.dir() + "/none/f").c_str()), 18);
  p.img.data[1] = nullptr;
  const std::string shortFile = dir.Path("short");
  EXPECT_EQ(AppendImageToFile(&p.img, shortFile.c_str()), 18);
  EXPECT_EQ(FileSize(shortFile), 8 * 4);  // what was written stays
}

// Planes that end right after their last row's width, with an inaccessible page behind them, as
// a host may allocate a padded plane: the file keeps its byte counts, holds every byte up to the
// last row's width (padding of the earlier rows included) and zeros after it.
TEST(PortraitLightCapture, AppendImageToFileReadsNoPlanePastItsLastRow) {
  kaztest::TempFolder dir("append_tight");
  ASSERT_TRUE(dir.ok());
  const struct {
    int32_t format, width, height;
    int32_t strides[3], rows[3], rowBytes[3], fileBytes[3];
  } cases[] = {
      {KAZ_FMT_NV21, 6, 4, {9, 7, 0}, {4, 2, 0}, {6, 6, 0}, {36, 14, 0}},
      {KAZ_FMT_NV12, 6, 4, {6, 11, 0}, {4, 2, 0}, {6, 6, 0}, {24, 22, 0}},
      {KAZ_FMT_RGBA, 3, 2, {16, 0, 0}, {2, 0, 0}, {12, 0, 0}, {32, 0, 0}},
      {KAZ_FMT_GRAY, 5, 3, {8, 0, 0}, {3, 0, 0}, {5, 0, 0}, {24, 0, 0}},
      {KAZ_FMT_RGB24, 2, 2, {10, 0, 0}, {2, 0, 0}, {6, 0, 0}, {20, 0, 0}},
      {KAZ_FMT_YV12, 6, 4, {8, 5, 4}, {4, 2, 2}, {6, 3, 3}, {32, 10, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::unique_ptr<kaztest::GuardBuffer>> blocks;
    KAZ_IMAGE img = {};
    img.format = c.format;
    img.width = c.width;
    img.height = c.height;
    std::vector<uint8_t> want;
    for (int i = 0; i < 3 && c.rows[i] > 0; ++i) {
      const size_t tight = static_cast<size_t>(c.rows[i] - 1) * c.strides[i] + c.rowBytes[i];
      blocks.push_back(std::make_unique<kaztest::GuardBuffer>(tight));
      uint8_t* p = blocks.back()->data();
      for (size_t k = 0; k < tight; ++k) p[k] = static_cast<uint8_t>(31 * i + 7 * k + 1);
      img.data[i] = p;
      img.stride[i] = c.strides[i];
      want.insert(want.end(), p, p + tight);
      want.resize(want.size() + c.fileBytes[i] - tight, 0);
    }
    const std::string path = dir.Path("t" + std::to_string(c.format));
    ASSERT_EQ(AppendImageToFile(&img, path.c_str()), 0);
    EXPECT_EQ(kaztest::TempFolder::Read(path), want);
  }
}

TEST(PortraitLightCapture, ProcessWithoutAHandleOrOutlinesFallsBack) {
  const int32_t s[3] = {8, 8, 0}, r[3] = {4, 2, 0};
  Planes in(KAZ_FMT_NV21, 8, 4, s, r, 10), out(KAZ_FMT_NV21, 8, 4, s, r, 99);
  FaceOutline outlines[5] = {};
  int32_t points[206] = {}, attributes[10] = {};
  float pose[3] = {};
  outlines[0] = FaceOutline{points, 103, 0, attributes, 10, pose, 3, 0};
  {
    // No handle: the input is copied and 3 returned.
    kaztest::LogCapture log;
    EXPECT_EQ(portraitLight_capture_Process(nullptr, &in.img, nullptr, nullptr, outlines, &out.img,
                                            0),
              3);
    EXPECT_EQ(out.data[0], in.data[0]);
    EXPECT_EQ(out.data[1], in.data[1]);
    EXPECT_EQ(EntryLines(log), std::vector<std::string>{"invalid parameter!"});
  }
  Planes out2(KAZ_FMT_NV21, 8, 4, s, r, 99), rgba(KAZ_FMT_RGBA, 8, 4, s, r, 99);
  const std::vector<uint8_t> before = out2.data[0];
  // Without a handle the copy is made even without outlines; formats that differ or a missing
  // input leave the output untouched.
  EXPECT_EQ(portraitLight_capture_Process(nullptr, &in.img, nullptr, nullptr, nullptr, &out2.img,
                                          0),
            3);
  EXPECT_EQ(out2.data[0], in.data[0]);
  Planes out3(KAZ_FMT_NV21, 8, 4, s, r, 99);
  EXPECT_EQ(portraitLight_capture_Process(nullptr, &in.img, nullptr, nullptr, outlines, &rgba.img,
                                          0),
            3);
  EXPECT_EQ(rgba.data[0][0], static_cast<uint8_t>(99));
  EXPECT_EQ(portraitLight_capture_Process(nullptr, nullptr, nullptr, nullptr, outlines, &out3.img,
                                          0),
            3);
  EXPECT_EQ(out3.data[0], before);
}

TEST(PortraitLightCapture, LogLevelGatesTheEntryLines) {
  portraitLight_capture_SetLogLevel(0);
  {
    kaztest::LogCapture log;
    const int32_t s[3] = {8, 8, 0}, r[3] = {4, 2, 0};
    Planes in(KAZ_FMT_NV21, 8, 4, s, r, 10), out(KAZ_FMT_NV21, 8, 4, s, r, 99);
    portraitLight_capture_Process(nullptr, &in.img, nullptr, nullptr, nullptr, &out.img, 0);
    EXPECT_TRUE(EntryLines(log).empty());
  }
  portraitLight_capture_SetLogLevel(-3);  // stored as given
  EXPECT_EQ(portraitLight_capture_GetLogLevel(), -3);
  portraitLight_capture_SetLogLevel(1);
}

// --- on the GPU

class CaptureGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
    ASSERT_TRUE(veltest::PinGLDriverOnce()) << "no EGL context on the surfaceless platform";
  }
};

// An NV21 photo with a face drawn from the standard mesh coordinates.
struct Photo {
  KAZ_IMAGE in = {}, out = {}, mask = {};
  std::vector<int32_t> points;
  int32_t attributes[10] = {};
  float pose[3] = {0, 0, 0};
  FaceOutline outlines[5] = {};
  KAZ_RECT rect = {};
  int32_t roll = 0;
  FaceList faces = {};
  Photo(int32_t w, int32_t h) : points(206) {
    in = kazImageCreate(w, h, KAZ_FMT_NV21);
    out = kazImageCreate(w, h, KAZ_FMT_NV21);
    mask = kazImageCreate(w / 4, h / 4, KAZ_FMT_GRAY);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) in.data[0][y * in.stride[0] + x] = static_cast<uint8_t>(40 + (x + y) % 150);
    for (int32_t y = 0; y < h / 2; ++y)
      for (int32_t x = 0; x < w; x += 2) {
        in.data[1][y * in.stride[1] + x] = 150;      // V
        in.data[1][y * in.stride[1] + x + 1] = 115;  // U
      }
    memset(mask.data[0], 20, static_cast<size_t>(mask.stride[0]) * mask.height);  // subject
    const float* s = getFaceMeshStdCoords();
    for (int32_t i = 0; i < 103; ++i) {
      points[2 * i] = static_cast<int32_t>(w * (0.25f + 0.5f * s[2 * i]));
      points[2 * i + 1] = static_cast<int32_t>(h * (0.2f + 0.5f * s[2 * i + 1]));
    }
    outlines[0] = FaceOutline{points.data(), 103, 0, attributes, 10, pose, 3, 0};
    rect = {w / 4, h / 5, 3 * w / 4, 7 * h / 10};
    faces = FaceList{&rect, 1, &roll};
  }
  ~Photo() {
    kazImageFree(&in);
    kazImageFree(&out);
    kazImageFree(&mask);
  }
};

TEST_F(CaptureGL, CaptureOnBothOutputRoadsGivesTheSameRelitImage) {
  std::vector<uint8_t> results[2];
  for (int32_t param : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "light parameter " << param);
    Photo photo(160, 120);
    IntegratedHandle* h = portraitLight_capture_Init(0, param);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(portraitLight_capture_Process(h, &photo.in, &photo.faces, &photo.mask,
                                            photo.outlines, &photo.out, 10),
              0);
    // The handle holds copies of the outline and the rectangle; the mask was rewritten.
    EXPECT_EQ(h->outlines[0].iOutlinesNum, 103);
    EXPECT_NE(h->outlines[0].pOutlines, photo.points.data());
    EXPECT_EQ(h->outlines[0].pOutlines[10], photo.points[10]);
    EXPECT_EQ(h->faces[0].rect.right, photo.rect.right);
    EXPECT_EQ(photo.mask.data[0][0], 255);
    portraitLight_capture_Release(h);
    const size_t n = static_cast<size_t>(160) * 120 * 3 / 2;
    results[param].assign(photo.out.data[0], photo.out.data[0] + n);
    // Relit: the face's middle is changed.
    const int32_t cx = 80, cy = static_cast<int32_t>(120 * 0.4);
    EXPECT_NE(photo.out.data[0][cy * 160 + cx], photo.in.data[0][cy * 160 + cx]);
  }
  // Both roads deliver luma and the V,U order of NV21 alike (the read-back packs the chroma of
  // 2 x 2 blocks, the shared buffer averages them).
  int32_t worst = 0;
  for (size_t i = 0; i < results[0].size(); ++i) {
    worst = std::max(worst, std::abs(results[0][i] - results[1][i]));
  }
  EXPECT_LE(worst, 3);
}

// The two roads above agree with each other; here each one is held to a CPU model, for NV21
// and NV12 (whose chroma pairs are stored the other way round). Without faces the effect is the
// colour LUT of the input, and a flat frame keeps no detail for the reduced-size pass to
// restore, so every output byte is the model's.
TEST_F(CaptureGL, FlatFrameWithoutFacesIsTheColourLutOfTheInputOnBothRoads) {
  // 66 wide: rows of 2 more than a multiple of 4 are delivered to their last byte too.
  constexpr int32_t kW = 66;
  const uint8_t y0 = 150, v0 = 150, u0 = 115;
  const veltest::V3 rgb = veltest::YuvToRgb({y0 / 255.0, u0 / 255.0, v0 / 255.0});
  const veltest::V3 want = veltest::RgbToYuv(veltest::SampleLut33(getColorLut3DData(), rgb));
  for (int32_t format : {KAZ_FMT_NV21, KAZ_FMT_NV12}) {
    for (int32_t param : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", light parameter " << param);
      const bool nv12 = format == KAZ_FMT_NV12;
      Photo photo(64, 48);  // for its outline records
      KAZ_IMAGE in = kazImageCreate(kW, 48, format), out = kazImageCreate(kW, 48, format);
      memset(out.data[0], 0, static_cast<size_t>(out.stride[0]) * 48);
      memset(out.data[1], 0, static_cast<size_t>(out.stride[1]) * 24);
      memset(in.data[0], y0, static_cast<size_t>(in.stride[0]) * 48);
      for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < kW; x += 2) {
          in.data[1][y * in.stride[1] + x] = nv12 ? u0 : v0;
          in.data[1][y * in.stride[1] + x + 1] = nv12 ? v0 : u0;
        }
      IntegratedHandle* h = portraitLight_capture_Init(0, param);
      ASSERT_NE(h, nullptr);
      FaceList none = {nullptr, 0, nullptr};
      EXPECT_EQ(portraitLight_capture_Process(h, &in, &none, &photo.mask, photo.outlines, &out, 0),
                0);
      portraitLight_capture_Release(h);
      const int32_t wantU = veltest::ToByte(want.y), wantV = veltest::ToByte(want.z);
      int32_t worst = 0;
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          worst = std::max(worst,
                           std::abs(out.data[0][y * out.stride[0] + x] - veltest::ToByte(want.x)));
          const uint8_t* pair = out.data[1] + (y / 2) * out.stride[1] + (x & ~1);
          worst = std::max(worst, std::abs(pair[0] - (nv12 ? wantU : wantV)));
          worst = std::max(worst, std::abs(pair[1] - (nv12 ? wantV : wantU)));
        }
      EXPECT_LE(worst, 2);
      kazImageFree(&in);
      kazImageFree(&out);
    }
  }
}

TEST_F(CaptureGL, NoFacesStillRelitsAndRgbaImagesAreRefused) {
  Photo photo(64, 48);
  IntegratedHandle* h = portraitLight_capture_Init(3, 0);
  ASSERT_NE(h, nullptr);
  FaceList none = {nullptr, 0, nullptr};
  EXPECT_EQ(portraitLight_capture_Process(h, &photo.in, &none, &photo.mask, photo.outlines,
                                          &photo.out, 0),
            0);
  EXPECT_EQ(h->outlines[0].pOutlines, nullptr);  // nothing copied
  // A null face list counts as no faces.
  EXPECT_EQ(portraitLight_capture_Process(h, &photo.in, nullptr, nullptr, photo.outlines,
                                          &photo.out, 0),
            0);
  // A second face the outline engine did not find (no points) is copied without an array and
  // left out by the interface; the first is still relit.
  KAZ_RECT rects[2] = {photo.rect, photo.rect};
  int32_t rolls[2] = {0, 0};
  FaceList two = {rects, 2, rolls};
  EXPECT_EQ(portraitLight_capture_Process(h, &photo.in, &two, nullptr, photo.outlines, &photo.out,
                                          0),
            0);
  EXPECT_EQ(h->outlines[0].iOutlinesNum, 103);
  EXPECT_EQ(h->outlines[1].pOutlines, nullptr);
  EXPECT_EQ(h->outlines[1].iOutlinesNum, 0);
  // A handle without outlines: 3, and the output is not written.
  std::vector<uint8_t> before(photo.out.data[0], photo.out.data[0] + 64 * 48);
  photo.out.data[0][0] ^= 0x5a;
  before[0] = photo.out.data[0][0];
  EXPECT_EQ(portraitLight_capture_Process(h, &photo.in, &photo.faces, nullptr, nullptr,
                                          &photo.out, 0),
            3);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), photo.out.data[0]));
  KAZ_IMAGE a = kazImageCreate(64, 48, KAZ_FMT_RGBA), b = kazImageCreate(64, 48, KAZ_FMT_RGBA);
  kaztest::LogCapture log;
  EXPECT_EQ(portraitLight_capture_Process(h, &a, &photo.faces, nullptr, photo.outlines, &b, 0), 4);
  EXPECT_EQ(EntryLines(log), std::vector<std::string>{"portraitlight process failed"});
  kazImageFree(&a);
  kazImageFree(&b);
  portraitLight_capture_Release(h);
}

TEST_F(CaptureGL, InitLogsItsEntryAtLevelFourAndReleaseFreesAnUndoneHandle) {
  portraitLight_capture_SetLogLevel(4);
  {
    kaztest::LogCapture log;
    IntegratedHandle* h = portraitLight_capture_Init(2, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VelmarGetLogLevel(), 4);  // the handle raises the framework's level
    const auto lines = EntryLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "enter boken portraitLight_capture_Init type:2");
    h->release();
    portraitLight_capture_Release(h);  // not inited any more: still freed (LeakSanitizer)
  }
  portraitLight_capture_SetLogLevel(1);
  VelmarSetLogLevel(1);
  // An unknown filter type fails the initialisation: null.
  kaztest::LogCapture log;
  EXPECT_EQ(portraitLight_capture_Init(7, 0), nullptr);
  EXPECT_EQ(EntryLines(log), std::vector<std::string>{"IntegratedHandle init failed"});
}

TEST_F(CaptureGL, DetectionPathTakesTheDetectorsFacesAndRolls) {
  kazFaceDetectReset();
  IntegratedHandle h;
  Photo photo(200, 200);
  DetectedFace detected[5] = {};
  VelmarFaceOutline found[5] = {};
  int32_t orientation = 90, count = -1;
  ASSERT_EQ(h.detectFaces(&photo.in, &orientation, detected, found, &count), 0);
  EXPECT_EQ(count, 0);  // the stand-in found nothing
  KeloFDFace face = {};
  face.rect = {40, 40, 160, 160};
  face.roll = 30;
  kazFaceDetectSetFaces(&face, 1, 7);
  EXPECT_EQ(h.detectFaces(&photo.in, &orientation, detected, found, &count), 7);
  kazFaceDetectSetFaces(&face, 1, 0);
  orientation = -1;
  ASSERT_EQ(h.detectFaces(&photo.in, &orientation, detected, found, &count), 0);
  EXPECT_EQ(orientation, 30);  // the detector's roll, written back
  EXPECT_EQ(detected[0].rect.left, 40);
  EXPECT_EQ(detected[0].roll, 30);
  EXPECT_EQ(h.detectorFaces.count, 1);
  if (count == 1 && found[0].iOutlinesNum >= 103) {
    const int32_t* p = found[0].pOutlines;
    EXPECT_EQ(p[2 * 101], static_cast<int32_t>((p[2 * 24] + p[2 * 29]) * 0.5));
    EXPECT_EQ(p[2 * 102 + 1], static_cast<int32_t>((p[2 * 66 + 1] + p[2 * 71 + 1]) * 0.5));
  }
  for (VelmarFaceOutline& o : found) {
    free(o.pOutlines);
    free(o.pAttributes);
    free(o.pPose);
  }
  h.inited = 1;  // the slots are released with the handle
  h.release();
  EXPECT_EQ(kazFaceDetectRecord().liveHandles, 0);
  EXPECT_EQ(h.outlineEngine, nullptr);
  ASSERT_TRUE(h.prepareDetectImage());
  EXPECT_EQ(h.detectImage.width, 512);
  h.inited = 1;
  kazFaceDetectReset();
}

}  // namespace
