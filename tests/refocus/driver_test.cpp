// driver_test.cpp: the "BokehBack" driver: its thread count and tuning values, the face-area
// ratio, its refusals before any pool, the size limit of 32-bit products, RGBA through NV21 with
// the alpha of the first pixel and the result cropped back, the calling thread standing in for a
// pool that cannot start, and failed allocations answered with 5 (never a wrong result with 0).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_image.h"
#include "platform/system.h"
#include "refocus/driver.h"
#include "refocus/pipeline.h"
#include "refocus/prepare.h"
#include "src/imgproc/kaz_convert.h"
#include "tests/base/soc_emulation.h"
#include "tests/refocus/refocus_scene.h"

namespace {

using refocus_scene::Image;
using refocus_scene::Scene;

DepthOfFieldOptions Defaults(int32_t radius = 100) {
  DepthOfFieldOptions o{};
  o.blurLevel = radius / 5;
  o.shineGain = 1;
  o.maskBoxRadius = 2;
  o.maskSmoothRadius = 5;
  o.maskThreshold = 80;
  return o;
}

int32_t Drive(Scene& s, Image& out, bool refineDepth, DepthOfFieldOptions* o = nullptr) {
  DepthOfFieldOptions local = Defaults();
  return RunBokehBack(o != nullptr ? o : &local, out.img(), s.photo.img(), s.depth.img(), 0,
                      static_cast<int32_t>(s.faces.size()), s.rolls.data(), s.faces.data(),
                      nullptr, refineDepth);
}

TEST(BokehThreadCount, FromRecommendedAndCpus) {
  struct Case {
    int32_t recommended, cpus, threads;
  };
  const std::vector<Case> cases = {
      {4, 8, 3},  // a phone of 8 CPUs with a recommended count of 4
      {0, 2, 2},  // an unrecognised SoC on 2 CPUs
      {4, 2, 2},  // recommended beyond the CPUs: min(CPUs, 3)
      {2, 8, 2}, {0, 8, 3}, {0, 1, 1}, {1, 1, 1}, {-1, 6, 3}, {0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BokehThreadCount(c.recommended, c.cpus), c.threads)
        << "recommended " << c.recommended << ", cpus " << c.cpus;
}

TEST(ApplyDepthTuning, ByDepthSizeAndFaceRatio) {
  struct Case {
    int32_t w, h;
    float ratio;
    int32_t box, smooth;
  };
  // Start values 3 and 99 show which fields are left as the entry set them.
  const std::vector<Case> cases = {
      {256, 256, 0.014f, 2, 5},  {256, 256, 0.015f, 4, 7},  {256, 256, 0.074f, 4, 7},
      {256, 256, 0.075f, 6, 10}, {256, 192, 0.01f, 3, 15},  {512, 512, 0.07f, 3, 5},
      {512, 512, 0.08f, 3, 7},   {512, 512, 0.075f, 3, 7},  {640, 480, 0.2f, 3, 15},
      {192, 256, 0.01f, 3, 15},
  };
  for (const Case& c : cases) {
    DepthOfFieldOptions o = Defaults();
    o.maskBoxRadius = 3;
    o.maskSmoothRadius = 99;
    o.faceAreaRatio = c.ratio;
    ApplyDepthTuning(&o, c.w, c.h);
    EXPECT_EQ(o.maskBoxRadius, c.box) << c.w << "x" << c.h << " ratio " << c.ratio;
    EXPECT_EQ(o.maskSmoothRadius, c.smooth) << c.w << "x" << c.h << " ratio " << c.ratio;
  }
}

TEST(MaxFaceArea, LargestExtent) {
  const KAZ_RECT rects[3] = {{0, 0, 10, 10}, {5, 5, 25, 20}, {30, 30, 20, 40}};
  EXPECT_EQ(MaxFaceArea(3, rects), 300);
  EXPECT_EQ(MaxFaceArea(1, rects + 2), 0);  // a negative extent counts as 0
  EXPECT_EQ(MaxFaceArea(0, rects), 0);
  const KAZ_RECT huge = {0, 0, 50000, 50000};
  EXPECT_EQ(MaxFaceArea(1, &huge), INT32_MAX);
}

// A face of 100 x 100 in a 1000 x 1000 photo: ratio 0.01, whichever pipeline then runs.
TEST(RunBokehBack, FaceAreaRatio) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1000, 1000, 256, 1, 1);
  s.faces[0] = KAZ_RECT{400, 300, 500, 400};
  Image out(s.w, s.h, KAZ_FMT_NV21);
  DepthOfFieldOptions o = Defaults();
  Drive(s, out, true, &o);
  EXPECT_FLOAT_EQ(o.faceAreaRatio, 0.01f);
}

// Refusals before any pool exists (the thread-start gate stays armed) with the output untouched.
TEST(RunBokehBack, RefusesBeforeAnyPool) {
  Image nvOdd(3000, 2000, KAZ_FMT_NV21);
  KAZ_IMAGE odd = *nvOdd.img();
  odd.width = 3001;  // the planes of 3000 columns, read as 3001
  Image out(3000, 2000, KAZ_FMT_NV21), depth(256, 256, KAZ_FMT_GRAY), gray(3000, 2000, 9);
  KAZ_IMAGE oddOut = *out.img();
  oddOut.width = 3001;
  out.Fill(0x77);
  KAZ_IMAGE noChroma = *nvOdd.img();
  noChroma.data[0] = nullptr;
  int32_t rolls[1] = {0};
  KAZ_RECT rects[1] = {{100, 100, 400, 400}};
  struct Case {
    const char* what;
    KAZ_IMAGE* out;
    KAZ_IMAGE* in;
    KAZ_IMAGE* depth;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"odd width of a 4:2:0 photo", &oddOut, &odd, depth.img(), 4},
      {"grey input", out.img(), gray.img(), depth.img(), 4},
      {"sizes differ", out.img(), &odd, depth.img(), 3},
      {"formats differ", gray.img(), nvOdd.img(), depth.img(), 3},
      {"no luma plane", out.img(), &noChroma, depth.img(), 3},
      {"no depth", out.img(), nvOdd.img(), nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kazPlatformFailNthThreadStart(1);
    DepthOfFieldOptions o = Defaults();
    EXPECT_EQ(RunBokehBack(&o, c.out, c.in, c.depth, 0, 1, rolls, rects, nullptr, true),
              c.status);
    EXPECT_NE(kazPlatformThreadStartShouldFail(), 0) << "a thread was started";
    kazPlatformFailNthThreadStart(0);
  }
  Image untouched(3000, 2000, KAZ_FMT_NV21);
  untouched.Fill(0x77);
  EXPECT_TRUE(out.SameBytes(untouched));
}

// Sides whose byte counts would not fit 32 bits are refused before anything is read (the
// records point at a few bytes only).
TEST(RunBokehBack, RefusesSizesBeyond32Bits) {
  std::vector<uint8_t> bytes(64);
  struct Case {
    int32_t format, w, h;
  };
  for (const Case c : {Case{KAZ_FMT_NV21, 46342, 46342}, Case{KAZ_FMT_NV21, 30000, 30000},
                       Case{KAZ_FMT_RGBA, 23170, 23170}, Case{KAZ_FMT_YV12, 65536, 8192}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    KAZ_IMAGE img{};
    img.format = c.format;
    img.width = c.w;
    img.height = c.h;
    for (int p = 0; p < 3; ++p) {
      img.data[p] = bytes.data();
      img.stride[p] = c.format == KAZ_FMT_RGBA ? 4 * c.w : c.w;
    }
    KAZ_IMAGE out = img;
    KAZ_IMAGE depth = img;
    depth.format = KAZ_FMT_GRAY;
    int32_t rolls[1] = {0};
    KAZ_RECT rects[1] = {{0, 0, c.w, c.h}};
    DepthOfFieldOptions o = Defaults();
    EXPECT_EQ(RunBokehBack(&o, &out, &img, &depth, 0, 1, rolls, rects, nullptr, true), 4);
  }
}

// The driver stores its switch on every call; the pipelines read it.
TEST(RunBokehBack, StoresRefineSwitch) {
  Image out(32, 32, KAZ_FMT_NV21), in(32, 32, KAZ_FMT_NV21), depth(16, 16, KAZ_FMT_GRAY);
  DepthOfFieldOptions o = Defaults();
  RunBokehBack(&o, out.img(), in.img(), depth.img(), 0, 0, nullptr, nullptr, nullptr, true);
  EXPECT_TRUE(gRefineDepth.load());
  RunBokehBack(&o, out.img(), nullptr, depth.img(), 0, 0, nullptr, nullptr, nullptr, false);
  EXPECT_FALSE(gRefineDepth.load());
}

// Threads named "BokehBack" while the first stage reports: the driver's pool size.
// Workers name themselves once they run, so the count is read until it reaches the expected
// number (or passes it) or a deadline ends the wait.
struct PoolWatch {
  int expected = 0;
  int seen = -1;
  static void Hook(int32_t step, int64_t, void* user) {
    auto* w = static_cast<PoolWatch*>(user);
    if (step != 1 || w->seen >= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = kaztest::CountThreadsNamed("BokehBack");
    while (n < w->expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      n = kaztest::CountThreadsNamed("BokehBack");
    }
    w->seen = n;
  }
};

TEST(RunBokehBack, PoolSizeFromSocAndCpus) {
  struct Case {
    long cpus;
    const char* cpuinfo;
    int threads;
  };
  const std::vector<Case> cases = {{8, kaztest::kBigCores4To7, 3}, {2, "", 2}, {1, "", 1}};
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cpus) + " cpus");
    kaztest::PhoneEmulation phone(c.cpus, c.cpuinfo, "");
    kaztest::AffinityRecorder affinity;  // no real binding of the test's threads
    PoolWatch watch;
    watch.expected = c.threads;
    SetRefocusStageHook(&PoolWatch::Hook, &watch);
    Image out(s.w, s.h, KAZ_FMT_NV21);
    EXPECT_EQ(Drive(s, out, false), 0);
    SetRefocusStageHook(nullptr, nullptr);
    EXPECT_EQ(watch.seen, c.threads);
    EXPECT_EQ(kaztest::LingeringThreadsNamed("BokehBack"), 0);
  }
}

// A pool whose first or second worker cannot start: every stage runs on the calling thread and
// the result is the one of a pool.
TEST(RunBokehBack, CallingThreadStandsInForPool) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1088, 1024, 256, 1, 3);
  Image ref(s.w, s.h, KAZ_FMT_NV21);
  ASSERT_EQ(Drive(s, ref, false), 0);
  for (int nth : {1, 2}) {
    SCOPED_TRACE("thread start " + std::to_string(nth) + " fails");
    kazPlatformFailNthThreadStart(nth);
    Image out(s.w, s.h, KAZ_FMT_NV21);
    EXPECT_EQ(Drive(s, out, false), 0);
    kazPlatformFailNthThreadStart(0);
    EXPECT_TRUE(out.SameBytes(ref));
  }
}

// RGBA goes through NV21: where the depth marks everything as subject, the result is the photo's
// own NV21 form converted back, with the alpha of the first pixel everywhere. Sides that are not
// multiples of 16 (odd ones included) are padded and cropped back, never resampled.
TEST(RunBokehBack, RgbaThroughNV21) {
  struct Case {
    int32_t w, h;
  };
  for (const Case c : {Case{1089, 1025}, Case{1090, 1030}, Case{1088, 1024}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const int32_t W = c.w + (c.w & 1), H = c.h + (c.h & 1);
    Scene s = refocus_scene::MakeScene(KAZ_FMT_RGBA, c.w, c.h, 256, 1, 4);
    // Alpha varies per pixel; the first pixel's is 77.
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) s.photo.row(0, y)[4 * x + 3] = static_cast<uint8_t>(x + y);
    s.photo.row(0, 0)[3] = 77;
    s.depth.Fill(0);

    Image even(W, H, KAZ_FMT_RGBA), nv(W, H, KAZ_FMT_NV21), want(W, H, KAZ_FMT_RGBA);
    PadImageToEvenRGBA(s.photo.img(), even.img());
    const KAZ_IMAGE* src = (W == c.w && H == c.h) ? s.photo.img() : even.img();
    ASSERT_EQ(kazRGBAToNV21(src, nv.img()), 0);
    ASSERT_EQ(kazNV21ToRGBA(nv.img(), want.img(), 77), 0);

    Image out(c.w, c.h, KAZ_FMT_RGBA);
    out.Fill(0);
    ASSERT_EQ(Drive(s, out, true), 0);
    // The composition's first and last luma and chroma rows round their blend with + 128 (on
    // purpose), so a subject there may lose a level: the rows within two of the edges
    // keep their alpha only.
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < 4 * c.w; ++x) {
        if ((y < 2 || y >= c.h - 2) && x % 4 != 3) continue;
        ASSERT_EQ(out.row(0, y)[x], want.row(0, y)[x]) << "byte " << x << " of row " << y;
      }
  }
}

// Allocations that fail, one at a time over a whole call: each call answers 5, or 0 with the
// result of a call without failures (a pool or a strip pool that cannot be had falls back to the
// calling thread).
TEST(RunBokehBack, FailedAllocationsAnswer5) {
  Scene s = refocus_scene::MakeScene(KAZ_FMT_NV21, 1090, 1024, 256, 1, 5);
  Image ref(s.w, s.h, KAZ_FMT_NV21);
  ASSERT_EQ(Drive(s, ref, false), 0);
  // Count the allocations of one call: arm far away, then probe what is left.
  constexpr int32_t kFar = 1 << 20;
  kazAllocFailNth(kFar);
  Image probe(s.w, s.h, KAZ_FMT_NV21);
  ASSERT_EQ(Drive(s, probe, false), 0);
  int32_t left = 0;
  for (;;) {
    void* p = iacMalloc(1);
    if (p == nullptr) break;
    iacFree(p);
    ++left;
  }
  const int32_t count = kFar - left - 1;
  ASSERT_GT(count, 5);
  ASSERT_LT(count, 1000);
  for (int32_t nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count) + " fails");
    Image out(s.w, s.h, KAZ_FMT_NV21);
    kazAllocFailNth(nth);
    const int32_t st = Drive(s, out, false);
    kazAllocFailNth(0);
    if (st == 0)
      EXPECT_TRUE(out.SameBytes(ref));
    else
      EXPECT_EQ(st, 5);
  }
}

}  // namespace
