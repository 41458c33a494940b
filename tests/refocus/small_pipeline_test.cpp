// small_pipeline_test.cpp: the refocus pipeline for photos whose shorter side is at most 1023: its
// run values (level rescale, mask radii, depth scaling, padded layout and planes), whole blurs
// through the back-camera entry for NV21, NV12, YV12 and RGBA, and its four threads: a failing
// thread ends its partner and the run reports the failure, threads that cannot start give 5.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "platform/system.h"
#include "refocus/kaz_refocus.h"
#include "refocus/pipeline.h"
#include "refocus/small_pipeline.h"
#include "tests/refocus/effects_fixtures.h"

namespace {

using fx::PlaneImage;

TEST(SmallPipelineLevelsFor, RescaleAndMaskRadii) {
  struct Case {
    int32_t w, h, blurLevel;
    int32_t level, box, smooth;
  };
  const Case cases[] = {
      {1024, 768, 20, 4, 2, 4},   // sqrt(786432 / 1.2e7) = 0.256: trunc(5.62) = 5, then 4
      {640, 480, 1, 1, 1, 3},     // rescales to 0, raised to 1
      {640, 480, 20, 2, 1, 3},    // 0.16 x 20 + 0.5 = 3.7: 3, then 2; shorter side 480
      {2048, 1022, 20, 7, 4, 5},  // 8.85: 8, then 7
      {1008, 868, 20, 4, 2, 4},   {1008, 869, 20, 4, 4, 5},
      {1008, 580, 20, 3, 1, 3},   {1008, 581, 20, 3, 2, 4},
      {4000, 1536, 20, 13, 5, 10},
  };
  for (const Case& c : cases) {
    const SmallPipelineLevels l = SmallPipelineLevelsFor(c.w, c.h, c.blurLevel);
    EXPECT_EQ(l.blurLevel, c.level) << c.w << "x" << c.h << " level " << c.blurLevel;
    EXPECT_EQ(l.maskBoxRadius, c.box) << c.w << "x" << c.h;
    EXPECT_EQ(l.maskSmoothRadius, c.smooth) << c.w << "x" << c.h;
  }
}

TEST(ScaleSmallPipelineDepth, Values) {
  const uint8_t cases[][2] = {{0, 0}, {1, 1}, {5, 6}, {100, 120}, {212, 254}, {213, 255}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(ScaleSmallPipelineDepth(c[0]), c[1]) << int(c[0]);
}

TEST(SmallPipelineLayout, Borders) {
  struct Case {
    int32_t w2, h2, level, border, width, height;
  };
  const Case cases[] = {
      {500, 376, 5, 6, 512, 388},   // e = 0
      {504, 384, 1, 4, 512, 392},   // e = 4
      {320, 240, 25, 32, 384, 304}, // e = 12
      {320, 240, 1, 16, 352, 272},  // e = 28
  };
  for (const Case& c : cases) {
    const PaddedLayout l = SmallPipelineLayout(c.w2, c.h2, c.level);
    EXPECT_EQ(l.border, c.border) << c.w2 << " " << c.level;
    EXPECT_EQ(l.paddedWidth, c.width);
    EXPECT_EQ(l.paddedHeight, c.height);
  }
  for (int32_t w2 = 32; w2 < 520; w2 += 8)
    for (int32_t level = 1; level <= 25; ++level) {
      const PaddedLayout l = SmallPipelineLayout(w2, 64, level);
      ASSERT_EQ(l.paddedWidth % 32, 0) << w2 << " " << level;
      ASSERT_GE(l.border, level + 1) << w2 << " " << level;
    }
}

bool BorderIsZero(const Mat& m, int32_t pad) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) {
      if (y >= pad && y < m.rows - pad && x >= pad && x < m.cols - pad) continue;
      for (int32_t b = 0; b < m.depthBytes; ++b)
        if (m.data[int64_t{y} * m.step + int64_t{x} * m.depthBytes + b] != 0) return false;
    }
  return true;
}

TEST(SetupPaddedPlanes, SizesAndBorders) {
  RefocusFilter rf;
  ASSERT_EQ(SetupPaddedPlanes(&rf, 500, 376, 5), 0);
  EXPECT_EQ(rf.border, 6);
  EXPECT_EQ(rf.paddedWidth, 512);
  EXPECT_EQ(rf.paddedHeight, 388);
  for (const Mat* m : {&rf.sumY, &rf.weightY, &rf.shinePlane, &rf.shineValue, &rf.shineFlag,
                       &rf.shineSum, &rf.shineCount}) {
    EXPECT_EQ(m->rows, 388);
    EXPECT_EQ(m->cols, 512);
  }
  for (const Mat* m : {&rf.sumU, &rf.sumV, &rf.weightUV}) {
    EXPECT_EQ(m->rows, 188 + 6);
    EXPECT_EQ(m->cols, 250 + 6);
    EXPECT_TRUE(BorderIsZero(*m, 3));
  }
  for (const Mat* m : {&rf.sumY, &rf.weightY, &rf.shineValue, &rf.shineFlag, &rf.shineSum,
                       &rf.shineCount})
    EXPECT_TRUE(BorderIsZero(*m, 6));
  EXPECT_EQ(rf.sumY.depthBytes, 4);
  EXPECT_EQ(rf.shineFlag.depthBytes, 1);
  rf.ReleasePlanes();

  // The luma integrals live in images of the guarded allocator: either failing releases all.
  for (int32_t nth : {1, 2}) {
    kazAllocFailNth(nth);
    EXPECT_EQ(SetupPaddedPlanes(&rf, 500, 376, 5), 5) << nth;
    kazAllocFailNth(0);
    for (const Mat* m : {&rf.sumY, &rf.weightY, &rf.sumU, &rf.shinePlane, &rf.shineCount})
      EXPECT_EQ(m->data, nullptr) << nth;
    EXPECT_EQ(rf.sumYImage.data[0], nullptr);
    EXPECT_EQ(rf.weightYImage.data[0], nullptr);
  }
}

// A portrait scene: a smooth subject in the middle, a busy background around it; the depth map
// marks the subject 0 and the background 255, the face lies inside the subject.
struct Scene {
  int32_t w, h;
  KAZ_RECT subject;  // photo coordinates
  KAZ_RECT face;
  PlaneImage depth{KAZ_FMT_GRAY, 256, 256};

  Scene(int32_t width, int32_t height) : w(width), h(height) {
    subject = {w * 3 / 10, h / 5, w * 7 / 10, h * 9 / 10};
    face = {w * 4 / 10, h / 4, w * 6 / 10, h / 2};
    fx::FillPlanes(depth, [&](int, int x, int y) {
      const int px = x * w / 256, py = y * h / 256;
      return Inside(px, py, 0) ? 0 : 255;
    });
  }
  bool Inside(int32_t x, int32_t y, int32_t margin) const {
    return x >= subject.left + margin && x < subject.right - margin &&
           y >= subject.top + margin && y < subject.bottom - margin;
  }
  // The byte at (x, y) of plane p for a photo of format f: x counts the row's bytes.
  int Byte(int32_t f, int p, int x, int y) const {
    if (f == KAZ_FMT_RGBA && x % 4 == 3) return 255;  // opaque
    int px = f == KAZ_FMT_RGBA ? x / 4 : x, py = y;
    if (p > 0) {
      py = 2 * y;
      px = f == KAZ_FMT_YV12 ? 2 * x : (x & ~1);
    }
    if (Inside(px, py, 0)) return 90 + ((px / 16 + py / 16) & 3) * 10 + p * 7 + (x & 1) * 3;
    // Background: a fine checker that a blur flattens.
    return (((px >> 1) + (py >> 1)) & 1) ? 200 - p * 30 : 60 + p * 20 + (x & 1) * 5;
  }
  void Paint(PlaneImage& img) const {
    const int32_t f = img.img()->format;
    for (int p = 0; p < img.planes(); ++p)
      for (int y = 0; y < img.rows(p); ++y) {
        uint8_t* row = img.row(p, y);
        for (int x = 0; x < img.rowBytes(p); ++x) row[x] = static_cast<uint8_t>(Byte(f, p, x, y));
      }
  }
};

int32_t Blur(PlaneImage& out, PlaneImage& in, const Scene& s, int32_t radius,
             const uint8_t* extra = nullptr) {
  const int32_t roll = 0;
  KAZ_IMAGE depth = *s.depth.img();
  return KAZ_BackCamera_ImageRefocus(out.img(), in.img(), &depth, radius, 1, 0, 1, &roll,
                                     &s.face, false, extra, true);
}

// Sum of absolute differences between horizontal neighbours of plane 0 over the background rows
// above the subject.
int64_t BackgroundActivity(const PlaneImage& img, const Scene& s, int bytesPerPixel) {
  int64_t a = 0;
  for (int y = 4; y < s.subject.top - 24; ++y)
    for (int x = bytesPerPixel; x < img.rowBytes(0); ++x)
      a += std::abs(img.row(0, y)[x] - img.row(0, y)[x - bytesPerPixel]);
  return a;
}

// The subject keeps its pixels (well inside its outline) and the background is blurred.
void ExpectPortrait(const PlaneImage& in, const PlaneImage& out, const Scene& s) {
  const int32_t f = in.img()->format;
  const int bpp = f == KAZ_FMT_RGBA ? 4 : 1;
  for (int y = s.subject.top + 40; y < s.subject.bottom - 40; ++y)
    for (int x = (s.subject.left + 40) * bpp; x < (s.subject.right - 40) * bpp; ++x)
      ASSERT_NEAR(out.row(0, y)[x], in.row(0, y)[x], f == KAZ_FMT_RGBA ? 3 : 0)
          << "subject " << x << "," << y;
  const int64_t before = BackgroundActivity(in, s, bpp), after = BackgroundActivity(out, s, bpp);
  EXPECT_LT(after * 4, before) << "background activity " << before << " -> " << after;
}

TEST(applyRefocusFilterSmall, PortraitNV21At640x480) {
  Scene s(640, 480);
  PlaneImage in(KAZ_FMT_NV21, 640, 480), out(KAZ_FMT_NV21, 640, 480);
  s.Paint(in);
  ASSERT_EQ(Blur(out, in, s, 100), 0);
  ExpectPortrait(in, out, s);
  // Chroma of the subject is kept as well.
  for (int y = s.subject.top / 2 + 20; y < s.subject.bottom / 2 - 20; ++y)
    for (int x = s.subject.left + 40; x < s.subject.right - 40; ++x)
      ASSERT_EQ(out.row(1, y)[x], in.row(1, y)[x]) << x << "," << y;
  // The run is repeatable byte for byte.
  PlaneImage again(KAZ_FMT_NV21, 640, 480);
  ASSERT_EQ(Blur(again, in, s, 100), 0);
  EXPECT_EQ(fx::Pixels(again), fx::Pixels(out));
}

TEST(applyRefocusFilterSmall, PortraitOtherFormatsAndSizes) {
  struct Case {
    int32_t format, w, h, pad;
  };
  const Case cases[] = {{KAZ_FMT_NV12, 640, 480, 0},
                        {KAZ_FMT_YV12, 640, 480, 0},
                        {KAZ_FMT_RGBA, 640, 480, 0},
                        {KAZ_FMT_NV21, 1008, 768, 0},
                        {KAZ_FMT_NV21, 1000, 750, 24}};  // padded for the work, cropped back
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    Scene s(c.w, c.h);
    PlaneImage in(c.format, c.w, c.h, c.pad), out(c.format, c.w, c.h, c.pad, 0xEE);
    s.Paint(in);
    ASSERT_EQ(Blur(out, in, s, 100), 0);
    ExpectPortrait(in, out, s);
    EXPECT_TRUE(fx::GapsAre(out, 0xEE));
  }
}

// The texture tile is laid over the result: a tile of zeros changes nothing, another one the
// background only.
TEST(applyRefocusFilterSmall, TextureTile) {
  Scene s(640, 480);
  PlaneImage in(KAZ_FMT_NV21, 640, 480), plain(KAZ_FMT_NV21, 640, 480);
  PlaneImage zero(KAZ_FMT_NV21, 640, 480), tiled(KAZ_FMT_NV21, 640, 480);
  s.Paint(in);
  std::vector<uint8_t> tile(60000, 0);
  ASSERT_EQ(Blur(plain, in, s, 100), 0);
  ASSERT_EQ(Blur(zero, in, s, 100, tile.data()), 0);
  EXPECT_EQ(fx::Pixels(zero), fx::Pixels(plain));
  for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(i % 7 == 0 ? 40 : 0);
  ASSERT_EQ(Blur(tiled, in, s, 100, tile.data()), 0);
  EXPECT_NE(fx::Pixels(tiled), fx::Pixels(plain));
  ExpectPortrait(in, tiled, s);
}

// A direct run on prepared images, without the driver's pool: every stage on the calling thread.
struct DirectRun {
  Scene scene;
  PlaneImage in, out;
  DepthOfFieldOptions options{};
  explicit DirectRun(int32_t w = 192, int32_t h = 128)
      : scene(w, h), in(KAZ_FMT_NV21, w, h), out(KAZ_FMT_NV21, w, h, 0, 0x7E) {
    scene.Paint(in);
  }
  int32_t Run(int32_t blurLevel = 20) {
    options = DepthOfFieldOptions{};
    options.blurLevel = blurLevel;
    options.shineGain = 1;
    options.maskBoxRadius = 2;
    options.maskSmoothRadius = 5;
    options.maskThreshold = 80;
    gRefineDepth.store(true);
    RefocusFilter rf;
    rf.threadCount = 0;
    rf.pool = nullptr;
    const int32_t roll = 0;
    const int32_t st = applyRefocusFilterSmall(&rf, &options, out.img(), in.img(),
                                               scene.depth.img(), 1, &roll, &scene.face, nullptr);
    // Every member is released on every path.
    released = rf.sumY.data == nullptr && rf.sumU.data == nullptr && rf.shinePlane.data == nullptr &&
               rf.sumYImage.data[0] == nullptr && rf.weightYImage.data[0] == nullptr;
    return st;
  }
  bool untouched() const {
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < out.rows(p); ++y)
        if (!out.RowAll(p, y, 0x7E)) return false;
    return true;
  }
  bool released = false;
};

// Who binds itself to the big cores during a run, by thread: the name it carries then.
struct BindRecorder {
  std::mutex lock;
  std::map<long, std::string> threads;
  static int Hook(const unsigned char*, size_t, void* user) {
    auto* self = static_cast<BindRecorder*>(user);
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    std::lock_guard<std::mutex> guard(self->lock);
    self->threads[syscall(SYS_gettid)] = name;
    return 0;
  }
};

// Four plain threads (they carry the caller's name) bind themselves to the big cores, beside the
// three-thread pools of the highlight and disc stages, each named after its stage. (The serial
// refinement smooths only when half the luma plane's shorter side reaches 384, which no photo of
// this pipeline has, so its two-thread smoothing pools do not start here.)
TEST(applyRefocusFilterSmall, ThreadsAndStagePools) {
  char caller[16] = {};
  prctl(PR_GET_NAME, caller, 0, 0, 0);
  BindRecorder rec;
  kazPlatformSetAffinityHook(BindRecorder::Hook, &rec);
  DirectRun r;
  const int32_t st = r.Run();
  kazPlatformSetAffinityHook(nullptr, nullptr);
  ASSERT_EQ(st, 0);
  std::map<std::string, int> byName;
  for (const auto& t : rec.threads) ++byName[t.second];
  EXPECT_EQ(byName[caller], 4);
  // The system keeps 15 characters of a name.
  for (const char* stage : {"kazBokeh_ShineM", "kazBokeh_Comput", "kazBokeh_DiskBl",
                            "kazBokeh_DiscBl"})
    EXPECT_EQ(byName[stage], 3) << stage;
}

TEST(applyRefocusFilterSmall, LevelZeroCopiesAndOptionsAreRewritten) {
  DirectRun r;
  ASSERT_EQ(r.Run(0), 0);
  EXPECT_EQ(fx::Pixels(r.out), fx::Pixels(r.in));
  EXPECT_EQ(r.options.maskBoxRadius, 2);  // left alone on the copy road

  DirectRun b(1024, 768);
  ASSERT_EQ(b.Run(20), 0);
  EXPECT_EQ(b.options.blurLevel, 4);
  EXPECT_EQ(b.options.maskBoxRadius, 2);
  EXPECT_EQ(b.options.maskSmoothRadius, 4);
  EXPECT_TRUE(b.released);
}

TEST(applyRefocusFilterSmall, RefusesRecordsOutsideItsContract) {
  DirectRun r;
  KAZ_IMAGE odd = *r.in.img();
  odd.width = 184;  // not a multiple of 16
  DepthOfFieldOptions o{};
  o.blurLevel = 20;
  RefocusFilter rf;
  EXPECT_EQ(applyRefocusFilterSmall(&rf, &o, r.out.img(), &odd, r.scene.depth.img(), 0, nullptr,
                                    nullptr, nullptr), 3);
  EXPECT_EQ(applyRefocusFilterSmall(&rf, &o, r.out.img(), r.in.img(), r.scene.depth.img(), 1,
                                    nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(applyRefocusFilterSmall(&rf, &o, r.out.img(), r.in.img(), nullptr, 0, nullptr,
                                    nullptr, nullptr), 3);
  EXPECT_TRUE(r.untouched());
}

// A thread that fails ends the run with its status: its partner is joined (thread 4 leaves its
// wait for the highlight plane as soon as thread 3 has failed), nothing is composed and every
// plane is released.
TEST(applyRefocusFilterSmall, FailingThreadEndsThePair) {
  for (int32_t thread = 1; thread <= 4; ++thread) {
    SCOPED_TRACE("thread " + std::to_string(thread));
    DirectRun r;
    SetSmallPipelineThreadFault(thread, 3);
    const auto start = std::chrono::steady_clock::now();
    const int32_t st = r.Run();
    SetSmallPipelineThreadFault(0, 0);
    EXPECT_EQ(st, 3);
    EXPECT_TRUE(r.untouched());
    EXPECT_TRUE(r.released);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  DirectRun ok;
  ASSERT_EQ(ok.Run(), 0);
  EXPECT_FALSE(ok.untouched());
}

// A thread that cannot start is never joined; its pair reports 5 (the first pair's threads are
// the run's first two starts). Pools inside the stages that cannot start fall back to their
// caller, so later starts give 0 or 5, never anything else.
TEST(applyRefocusFilterSmall, ThreadStartFailures) {
  DirectRun reference;
  ASSERT_EQ(reference.Run(), 0);
  for (int32_t nth = 1; nth <= 24; ++nth) {
    SCOPED_TRACE("start " + std::to_string(nth));
    DirectRun r;
    kazPlatformFailNthThreadStart(nth);
    const int32_t st = r.Run();
    kazPlatformFailNthThreadStart(0);
    EXPECT_TRUE(r.released);
    if (nth <= 2) {
      EXPECT_EQ(st, 5);
    }
    if (st == 5) {
      EXPECT_TRUE(r.untouched());
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(fx::Pixels(r.out), fx::Pixels(reference.out));
    }
  }
}

// Working memory that cannot be had gives 5 wherever it fails, on whichever thread.
TEST(applyRefocusFilterSmall, AllocationFailures) {
  int fives = 0;
  for (int32_t nth = 1; nth <= 40; ++nth) {
    DirectRun r;
    kazAllocFailNth(nth);
    const int32_t st = r.Run();
    kazAllocFailNth(0);
    EXPECT_TRUE(st == 0 || st == 5) << "allocation " << nth << ": " << st;
    EXPECT_TRUE(r.released) << nth;
    fives += st == 5;
  }
  EXPECT_GE(fives, 3);
}

TEST(applyRefocusFilterSmall, DebugPictures) {
  char dir[] = "/tmp/kaz_small_debug_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/shot_dm7.bmp";
  snprintf(gSmallPipelineDebugPath, sizeof gSmallPipelineDebugPath, "%s", path.c_str());
  gSmallPipelineDebug = 1;
  DirectRun r;
  const int32_t st = r.Run();
  gSmallPipelineDebug = 0;
  gSmallPipelineDebugPath[0] = '\0';
  ASSERT_EQ(st, 0);
  for (const char* name : {"/shot_dm7.bmp", "/shot_quarter.bmp", "/shot_joint.bmp"}) {
    const std::string file = std::string(dir) + name;
    EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
    unlink(file.c_str());
  }
  rmdir(dir);
}

}  // namespace
