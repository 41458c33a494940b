// resize_strips_test.cpp: the strip paths of kazResizeBilinear, kazResizeAuto and kazResize:
// when they are taken, that strips give the single-thread bytes, that a pool which cannot start
// falls back to the calling thread, and that strip statuses reach the caller. Runs under TSan.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "platform/system.h"
#include "src/imgproc/kaz_resize.h"
#include "tests/base/soc_emulation.h"
#include "tests/imgproc/resize_model.h"
#include "tests/util/test_data.h"

namespace {

using kaztest::PhoneEmulation;
using kaztest::PlaneImage;

const char kStripPhone[] = "cpuinfo_mt6765.txt";   // SoC code 130: four strips, big cores 0-3
const char kSinglePhone[] = "cpuinfo_mt6885.txt";  // code 132: single-threaded

// Whether fn started pool threads: the thread-start gate armed for the next start is consumed only
// when a pool starts a thread (and that pool then fails to start, which the caller must survive).
bool StartsPool(const std::function<void()>& fn) {
  kazPlatformFailNthThreadStart(1);
  fn();
  const bool consumed = kazPlatformThreadStartShouldFail() == 0;
  kazPlatformFailNthThreadStart(0);
  return consumed;
}

// All planes of a destination of format f after fn, with the written mask of each byte.
struct Planes {
  std::vector<kaztest::WriteResult> planes;
  bool AllWritten() const {
    for (const auto& p : planes)
      if (!std::all_of(p.mask.v.begin(), p.mask.v.end(), [](uint8_t m) { return m; })) return false;
    return true;
  }
  bool NoneWritten() const {
    for (const auto& p : planes)
      if (std::any_of(p.mask.v.begin(), p.mask.v.end(), [](uint8_t m) { return m; })) return false;
    return true;
  }
  bool SameBytes(const Planes& o) const {
    for (size_t i = 0; i < planes.size(); ++i)
      if (!(planes[i].bytes == o.planes[i].bytes)) return false;
    return true;
  }
  int status() const { return planes[0].status; }
};
Planes RunAll(int32_t f, int bpp, int w, int h, const std::function<int(KAZ_IMAGE*)>& fn) {
  Planes r;
  r.planes.push_back(kaztest::RunTwice(f, w, h, 0, w * bpp, h, fn));
  if (f == 18) r.planes.push_back(kaztest::RunTwice(f, w, h, 1, w, h / 2, fn));
  return r;
}

struct Case {
  int32_t f;
  int sw, sh, dw, dh;
};
std::string Name(const Case& c) {
  return (c.f == 18 ? std::string("NV21 ") : std::string("grey ")) + std::to_string(c.sw) + "x" +
         std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" + std::to_string(c.dh);
}
// Exact 2x / 4x both ways and the general path, with heights whose quarter (rounded to even) is not
// a multiple of 4 or 8, and a destination of fewer than 8 rows (three empty strips).
const Case kCases[] = {
    {18, 320, 240, 160, 120}, {18, 320, 240, 80, 60},  {18, 48, 30, 96, 60},  {18, 32, 14, 128, 56},
    {18, 200, 150, 66, 50},   {18, 66, 50, 200, 150},  {9, 40, 27, 80, 54},   {9, 20, 11, 80, 44},
    {9, 160, 88, 40, 22},     {9, 100, 60, 77, 46},    {9, 40, 12, 30, 6},    {18, 64, 32, 34, 6},
};

TEST(ResizeStrips, TakenOnlyOnSocCodes128To131) {
  struct Phone {
    const char* cpuinfo;
    bool strips;
  };
  PlaneImage src(18, 64, 48), dst(18, 40, 30);
  src.Randomize(1);
  for (const Phone& p : {Phone{"cpuinfo_mt_unlisted.txt", true}, Phone{kStripPhone, true},
                         Phone{"cpuinfo_mt6771v.txt", true}, Phone{kSinglePhone, false},
                         Phone{kaztest::kBigCores4To7, false}}) {
    SCOPED_TRACE(p.cpuinfo);
    PhoneEmulation phone(8, p.cpuinfo, "");
    EXPECT_EQ(p.strips, StartsPool([&] { EXPECT_EQ(0, kazResizeBilinear(src.img(), dst.img(), 2)); }));
    EXPECT_EQ(p.strips, StartsPool([&] { EXPECT_EQ(0, kazResizeAuto(src.img(), dst.img(), 2)); }));
    // kazResize asks for the threads it is given, whatever the phone.
    EXPECT_TRUE(StartsPool([&] { EXPECT_EQ(0, kazResize(src.img(), dst.img(), 2, 2)); }));
    EXPECT_FALSE(StartsPool([&] { EXPECT_EQ(0, kazResize(src.img(), dst.img(), 2, 1)); }));
  }
}

// The four workers of the strip path are bound to the big cores (0-3 on this phone).
TEST(ResizeStrips, WorkersBindToTheBigCores) {
  PhoneEmulation phone(8, kStripPhone, "");
  PlaneImage src(18, 64, 48), dst(18, 40, 30);
  kaztest::AffinityRecorder affinity;
  ASSERT_EQ(0, kazResizeBilinear(src.img(), dst.img(), 2));
  const auto requests = affinity.requests();
  ASSERT_EQ(4u, requests.size());
  for (const auto& r : requests) {
    EXPECT_NE(std::this_thread::get_id(), r.thread);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), r.Cpus());
  }
}

// Whole image on the calling thread versus four strips on the pool: the same bytes, all written.
TEST(ResizeStrips, StripsEqualSingleThread) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Name(c));
    PlaneImage src(c.f, c.sw, c.sh, 6);
    src.Randomize(kaztest::Seed() + c.sw);
    auto resize = [&](KAZ_IMAGE* d) { return kazResizeBilinear(src.img(), d, 2); };
    Planes single, strips;
    {
      PhoneEmulation phone(8, kSinglePhone, "");
      single = RunAll(c.f, 1, c.dw, c.dh, resize);
    }
    {
      PhoneEmulation phone(8, kStripPhone, "");
      strips = RunAll(c.f, 1, c.dw, c.dh, resize);
    }
    EXPECT_EQ(0, single.status());
    EXPECT_EQ(0, strips.status());
    EXPECT_TRUE(single.AllWritten());
    EXPECT_TRUE(strips.AllWritten());
    EXPECT_TRUE(strips.SameBytes(single));
  }
}

// kazResize: every thread count gives the single-thread bytes (0 and below run single, 20 is 8),
// for each kernel family; a 6-row destination on 4 threads leaves three strips empty.
TEST(ResizeStrips, ThreadCountsEqualSingleThread) {
  struct K {
    int32_t f;
    int bpp, mode;
  };
  for (const K& k : {K{9, 1, 2}, K{9, 1, 3}, K{9, 1, 4}, K{18, 1, 2}, K{1, 3, 2}, K{7, 3, 2}, K{24, 2, 2}}) {
    for (auto [w, h] : {std::pair<int, int>{37, 29}, {33, 6}, {90, 70}}) {
      const int dw = k.f == 18 ? w & ~1 : w, dh = k.f == 18 ? h & ~1 : h;  // NV21 sides are even
      const int32_t df = k.f == 7 ? 1 : k.f;
      PlaneImage src(k.f, 50, 40, 4);
      src.Randomize(kaztest::Seed() + dh);
      const Planes one = RunAll(df, k.bpp, dw, dh, [&](KAZ_IMAGE* d) { return kazResize(src.img(), d, k.mode, 1); });
      ASSERT_EQ(0, one.status());
      ASSERT_TRUE(one.AllWritten());
      for (int threads : {-1, 0, 2, 3, 4, 5, 8, 20}) {
        SCOPED_TRACE("format " + std::to_string(k.f) + " mode " + std::to_string(k.mode) + " " +
                     std::to_string(dw) + "x" + std::to_string(dh) + " threads " + std::to_string(threads));
        const Planes many = RunAll(df, k.bpp, dw, dh, [&](KAZ_IMAGE* d) { return kazResize(src.img(), d, k.mode, threads); });
        EXPECT_EQ(0, many.status());
        EXPECT_TRUE(many.AllWritten());
        EXPECT_TRUE(many.SameBytes(one));
      }
    }
  }
}

// A pool that cannot start any of its workers: the strips run on the calling thread instead.
TEST(ResizeStrips, PoolFailureFallsBackToTheCallingThread) {
  PhoneEmulation phone(8, kStripPhone, "");
  PlaneImage src(18, 200, 150);
  src.Randomize(kaztest::Seed());
  const Planes want = RunAll(18, 1, 66, 50, [&](KAZ_IMAGE* d) { return kazBilinearNV21Rows(src.img(), d, 0, 50); });
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE("thread start " + std::to_string(nth) + " fails");
    for (int entry = 0; entry < 2; ++entry) {
      const Planes got = RunAll(18, 1, 66, 50, [&](KAZ_IMAGE* d) {
        kazPlatformFailNthThreadStart(nth);
        const int st = entry == 0 ? kazResizeBilinear(src.img(), d, 2) : kazResize(src.img(), d, 3, 4);
        kazPlatformFailNthThreadStart(0);
        return st;
      });
      EXPECT_EQ(0, got.status());
      EXPECT_TRUE(got.AllWritten());
      if (entry == 0) {
        EXPECT_TRUE(got.SameBytes(want));
      }
    }
  }
}

// Strip statuses reach the caller: with each allocation failing in turn, a call either answers 0
// with every byte written (the failure hit the pool, which then fell back) or answers 5 (it hit a
// strip's x-table); never 0 with rows missing. Unsupported pairs answer 4 on the strip path too.
TEST(ResizeStrips, StripStatusesAreCombined) {
  PhoneEmulation phone(8, kStripPhone, "");
  PlaneImage src(18, 200, 150);
  src.Randomize(kaztest::Seed());
  const Planes want = RunAll(18, 1, 66, 50, [&](KAZ_IMAGE* d) { return kazBilinearNV21Rows(src.img(), d, 0, 50); });
  for (int entry = 0; entry < 2; ++entry) {
    int fives = 0, nth = 1;
    for (; nth < 200; ++nth) {
      const Planes got = RunAll(18, 1, 66, 50, [&](KAZ_IMAGE* d) {
        kazAllocFailNth(nth);
        const int st = entry == 0 ? kazResizeBilinear(src.img(), d, 2) : kazResize(src.img(), d, 2, 4);
        kazAllocFailNth(0);
        return st;
      });
      if (got.status() == 5) {
        ++fives;
        continue;
      }
      ASSERT_EQ(0, got.status()) << "allocation " << nth;
      ASSERT_TRUE(got.AllWritten()) << "allocation " << nth;
      if (entry == 0) {
        ASSERT_TRUE(got.SameBytes(want)) << "allocation " << nth;
      }
      if (nth > 40) break;  // well past every allocation of one call
    }
    EXPECT_GE(fives, 4) << "entry " << entry;  // one x-table per strip
  }
  PlaneImage nv12(17, 66, 50, 0, 0x44), bgr(1, 30, 20), bgrOut(1, 21, 14, 0, 0x44);
  EXPECT_EQ(4, kazResizeBilinear(src.img(), nv12.img(), 2));
  EXPECT_EQ(4, kazResize(bgr.img(), bgrOut.img(), 3, 4));
  for (int y = 0; y < 50; ++y) EXPECT_TRUE(nv12.RowAll(0, y, 0x44));
  for (int y = 0; y < 14; ++y) EXPECT_TRUE(bgrOut.RowAll(0, y, 0x44));
}

}  // namespace
