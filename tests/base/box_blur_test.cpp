// box_blur_test.cpp: the grey box blur's worked values, refusals, strips, window-buffer steps, and
// the vector steps against a brute-force mean over replicated borders.
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/kaz_alloc.h"
#include "base/kaz_box_blur.h"
#include "tests/util/guard_buffer.h"
#include "tests/util/test_data.h"

namespace {

// The blur's fixed point: m = floor(0x400000 / (2r + 1)^2), (S * m + 0x200000) >> 22 in uint32.
std::vector<uint8_t> BruteBlur(const uint8_t* src, int w, int h, int stride, int r) {
  const uint64_t n = (2ull * r + 1) * (2ull * r + 1);
  const uint32_t m = static_cast<uint32_t>(0x400000u / n);
  std::vector<uint32_t> rowsum(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t s = 0;
      for (int dx = -r; dx <= r; ++dx)
        s += src[static_cast<size_t>(y) * stride + std::clamp(x + dx, 0, w - 1)];
      rowsum[static_cast<size_t>(y) * w + x] = s;
    }
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t s = 0;
      for (int dy = -r; dy <= r; ++dy)
        s += rowsum[static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w + x];
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((s * m + 0x200000u) >> 22);
    }
  return out;
}

// A format-9 record over its own bytes, with a stride that may exceed the width.
struct Grey {
  Grey(int w, int h, int stride = -1, uint8_t fill = 0)
      : bytes(static_cast<size_t>(std::max(stride, w)) * h + 64, fill) {
    rec.format = KAZ_FMT_GRAY;
    rec.width = w;
    rec.height = h;
    rec.stride[0] = std::max(stride, w);
    rec.data[0] = bytes.data();
  }
  uint8_t& at(int x, int y) { return rec.data[0][static_cast<size_t>(y) * rec.stride[0] + x]; }
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  std::vector<uint8_t> Rows() const {  // the pixels without stride padding
    std::vector<uint8_t> v;
    for (int y = 0; y < rec.height; ++y)
      v.insert(v.end(), rec.data[0] + static_cast<size_t>(y) * rec.stride[0],
               rec.data[0] + static_cast<size_t>(y) * rec.stride[0] + rec.width);
    return v;
  }
  std::vector<uint8_t> bytes;
  KAZ_IMAGE rec{};
};

}  // namespace

TEST(kazBoxBlur, RadiusZeroCopies) {
  Grey src(40, 24), dst(40, 24);
  src.Random(kaztest::Seed());
  ASSERT_EQ(kazBoxBlur(&src.rec, &dst.rec, 0, 0, 24), 0);
  EXPECT_EQ(dst.Rows(), src.Rows());
}

// The truncated scale loses the remainder of 0x400000 / (2r + 1)^2: m = 411 at r = 50 but 103 at
// r = 100.
TEST(kazBoxBlur, UniformWhiteStaysAtRadius50ButDropsTo253AtRadius100) {
  const struct { int w, r, want; } cases[] = {{128, 50, 255}, {224, 100, 253}};
  for (const auto& c : cases) {
    Grey src(c.w, 24, -1, 255), dst(c.w, 24);
    ASSERT_EQ(kazBoxBlur(&src.rec, &dst.rec, c.r, 0, 24), 0);
    for (uint8_t v : dst.Rows()) ASSERT_EQ(v, c.want) << "r=" << c.r;
  }
}

// One pixel of 90 at (0, 0), radius 1, m = floor(0x400000 / 9) = 466033. The replicated row and
// column -1 make it count 4 times at (0, 0): (4 * 90 * m + 0x200000) >> 22 = 40; twice at (1, 0)
// and (0, 1): 20; once at (1, 1): 10.
TEST(kazBoxBlur, SinglePixelAtTheCorner) {
  Grey src(32, 24), dst(32, 24, -1, 0xCD);
  src.at(0, 0) = 90;
  ASSERT_EQ(kazBoxBlur(&src.rec, &dst.rec, 1, 0, 24), 0);
  const int want[3][3] = {{40, 20, 0}, {20, 10, 0}, {0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), want[y][x]) << x << "," << y;
}

namespace {

struct RefusalCase {
  const char* name;
  std::function<void(Grey& src, Grey& dst)> change;
  int32_t radius, row0, row1, want;
};

}  // namespace

// Size tests (4) come before format tests (3); records, radius, planes, strides and the row range
// are refused with 3 instead of being read out of bounds.
TEST(kazBoxBlur, RefusalsInTheirOrder) {
  auto none = [](Grey&, Grey&) {};
  auto resize = [](int w, int h) {
    return [=](Grey& s, Grey& d) {
      s.rec.width = d.rec.width = w;
      s.rec.height = d.rec.height = h;
    };
  };
  const RefusalCase cases[] = {
      {"runs", none, 2, 0, 24, 0},
      {"negative radius", none, -1, 0, 24, 3},
      {"most negative radius", none, INT32_MIN, 0, 24, 3},
      {"width below the window", resize(4, 24), 2, 0, 24, 4},
      {"radius whose window overflows 32 bits", none, INT32_MAX, 0, 24, 4},
      {"height 23", resize(32, 23), 0, 0, 23, 4},
      {"narrow and not taller than the window", resize(31, 24), 12, 0, 24, 4},
      {"width 32 with the same window runs", resize(32, 24), 12, 0, 24, 0},
      {"size before source format",
       [](Grey& s, Grey& d) {
         s.rec.height = 23;
         s.rec.format = 18;
       },
       0, 0, 23, 4},
      {"source format", [](Grey& s, Grey&) { s.rec.format = 18; }, 2, 0, 24, 3},
      {"destination format", [](Grey&, Grey& d) { d.rec.format = 8; }, 2, 0, 24, 3},
      {"destination width", [](Grey&, Grey& d) { d.rec.width = 33; }, 2, 0, 24, 3},
      {"destination height", [](Grey&, Grey& d) { d.rec.height = 25; }, 2, 0, 24, 3},
      {"null source plane", [](Grey& s, Grey&) { s.rec.data[0] = nullptr; }, 2, 0, 24, 3},
      {"null destination plane", [](Grey&, Grey& d) { d.rec.data[0] = nullptr; }, 2, 0, 24, 3},
      {"source stride below width", [](Grey& s, Grey&) { s.rec.stride[0] = 31; }, 2, 0, 24, 3},
      {"destination stride below width", [](Grey&, Grey& d) { d.rec.stride[0] = -32; }, 2, 0, 24,
       3},
      {"negative first row", none, 2, -1, 24, 3},
      {"end past the height", none, 2, 0, 25, 3},
      {"reversed range", none, 2, 10, 9, 3},
      {"empty range writes nothing", none, 2, 7, 7, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grey src(48, 32), dst(48, 32, -1, 0xCD);
    src.rec.width = dst.rec.width = 32;
    src.rec.height = dst.rec.height = 24;
    src.Random(7);
    c.change(src, dst);
    std::vector<uint8_t> before = dst.bytes;
    EXPECT_EQ(kazBoxBlur(&src.rec, &dst.rec, c.radius, c.row0, c.row1), c.want);
    if (c.want != 0 || c.row0 == c.row1) {
      EXPECT_EQ(dst.bytes, before);
    }
    if (c.row0 == 0 && c.row1 == src.rec.height) {
      EXPECT_EQ(kazBoxBlurImage(&src.rec, &dst.rec, c.radius), c.want);
    }
  }
  Grey g(32, 24);
  EXPECT_EQ(kazBoxBlur(nullptr, &g.rec, 1, 0, 24), 3);
  EXPECT_EQ(kazBoxBlur(&g.rec, nullptr, 1, 0, 24), 3);
  EXPECT_EQ(kazBoxBlurImage(nullptr, &g.rec, 1), 3);
}

TEST(kazBoxBlurPlane, RefusesWhatWouldReadOrWriteOutsideThePlanes) {
  std::vector<uint8_t> a(64 * 8), b(64 * 8);
  struct {
    const char* name;
    const uint8_t* src;
    uint8_t* dst;
    int32_t w, h, ss, ds, r, row0, row1;
  } cases[] = {
      {"null source", nullptr, b.data(), 8, 8, 8, 8, 1, 0, 8},
      {"null destination", a.data(), nullptr, 8, 8, 8, 8, 1, 0, 8},
      {"zero width", a.data(), b.data(), 0, 8, 8, 8, 1, 0, 8},
      {"zero height", a.data(), b.data(), 8, 0, 8, 8, 1, 0, 0},
      {"negative radius", a.data(), b.data(), 8, 8, 8, 8, -2, 0, 8},
      {"short source stride", a.data(), b.data(), 8, 8, 7, 8, 1, 0, 8},
      {"short destination stride", a.data(), b.data(), 8, 8, 8, 7, 1, 0, 8},
      {"negative first row", a.data(), b.data(), 8, 8, 8, 8, 1, -1, 8},
      {"end past the height", a.data(), b.data(), 8, 8, 8, 8, 1, 0, 9},
      {"reversed range", a.data(), b.data(), 8, 8, 8, 8, 1, 5, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kazBoxBlurPlane(c.src, c.w, c.h, c.ss, c.dst, c.ds, c.r, c.row0, c.row1), 3)
        << c.name;
  // Without the size policy of the record entries, small planes and wide windows run.
  EXPECT_EQ(kazBoxBlurPlane(a.data(), 3, 2, 64, b.data(), 64, 9, 0, 2), 0);
}

TEST(kazBoxBlur, MissingWorkingMemoryIsReportedAndNothingWritten) {
  Grey src(32, 24), dst(32, 24, -1, 0xCD);
  src.Random(3);
  const std::vector<uint8_t> before = dst.bytes;
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxBlur(&src.rec, &dst.rec, 2, 0, 24), 5);
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxBlurImage(&src.rec, &dst.rec, 2), 5);
  kazAllocFailNth(1);
  EXPECT_EQ(kazBoxBlurPlane(src.rec.data[0], 32, 24, 32, dst.rec.data[0], 32, 2, 0, 24), 5);
  kazAllocFailNth(0);
  EXPECT_EQ(dst.bytes, before);
}

// Strips read rows across their borders but write only their own: any split gives the bytes of
// one whole call, also when the strips run at once.
TEST(kazBoxBlur, StripsMatchTheWholeImage) {
  for (int r : {5, 20}) {
    SCOPED_TRACE(r);
    Grey src(97, 61, 101), whole(97, 61), strips(97, 61), parallel(97, 61);
    src.Random(kaztest::Seed() + static_cast<uint32_t>(r));
    ASSERT_EQ(kazBoxBlurImage(&src.rec, &whole.rec, r), 0);
    const int cuts[] = {0, 1, 13, 40, 60, 61};
    for (int i = 0; i + 1 < 6; ++i)
      ASSERT_EQ(kazBoxBlur(&src.rec, &strips.rec, r, cuts[i], cuts[i + 1]), 0);
    EXPECT_EQ(strips.Rows(), whole.Rows());
    std::vector<std::thread> threads;
    std::vector<int32_t> status(4, -1);
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        status[t] = kazBoxBlur(&src.rec, &parallel.rec, r, 61 * t / 4, 61 * (t + 1) / 4);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(status, std::vector<int32_t>(4, 0));
    EXPECT_EQ(parallel.Rows(), whole.Rows());
    EXPECT_EQ(whole.Rows(), BruteBlur(src.rec.data[0], 97, 61, 101, r));
  }
}

// Widths around the 8- and 16-column blocks and a real width, a source one byte off alignment whose
// last row ends at an inaccessible page, a destination with a wide stride whose padding must
// stay as it was, odd heights, and windows taller and wider than the plane.
TEST(kazBoxBlurRows, VectorBlocksAndTailAgreeWithTheBruteForceMean) {
  std::mt19937 rng(kaztest::Seed());
  for (int w : {1, 7, 8, 9, 15, 16, 17, 29, 4000, 4001}) {
    for (int h : {1, 5, 13}) {
      for (int r : {0, 1, 3, 12}) {
        if (w >= 4000 && (h > 5 || r == 12)) continue;  // keep the emulated run short
        for (bool extremes : {false, true}) {
          SCOPED_TRACE("w=" + std::to_string(w) + " h=" + std::to_string(h) +
                       " r=" + std::to_string(r) + (extremes ? " 0/255" : " random"));
          const int ss = w + 3, ds = w + 11;
          kaztest::GuardBuffer src(1 + static_cast<size_t>(ss) * (h - 1) + w);
          uint8_t* s = src.data() + 1;
          for (size_t i = 0; i + 1 < src.size(); ++i)
            s[i] = extremes ? (rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
          std::vector<uint8_t> dst(static_cast<size_t>(ds) * h, 0xCD);
          ASSERT_EQ(kazBoxBlurPlane(s, w, h, ss, dst.data(), ds, r, 0, h), 0);
          const std::vector<uint8_t> want = BruteBlur(s, w, h, ss, r);
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < ds; ++x) {
              const uint8_t got = dst[static_cast<size_t>(y) * ds + x];
              if (x < w)
                ASSERT_EQ(got, want[static_cast<size_t>(y) * w + x]) << "x=" << x << " y=" << y;
              else
                ASSERT_EQ(got, 0xCD) << "padding x=" << x << " y=" << y;
            }
          }
        }
      }
    }
  }
}

namespace {

std::vector<uint32_t> Buffer(int w, int r) {
  return std::vector<uint32_t>(static_cast<size_t>(kazBoxBlurBufferEntries(w, r)), 0);
}

}  // namespace

// Row {10, 20, 30}, r = 2: the replicated row is 10 10 10 20 30 30 30, whose prefix sums are
// 0 10 20 30 50 80 110 140; the 100 spare entries stay 0.
TEST(kazBoxBlurAddRow, AddsTheReplicatedRowsPrefixSums) {
  const uint8_t row[3] = {10, 20, 30};
  std::vector<uint32_t> buf = Buffer(3, 2);
  ASSERT_EQ(buf.size(), 3u + 4 + 101);
  kazBoxBlurAddRow(buf.data(), row, 3, 2);
  kazBoxBlurAddRow(buf.data(), row, 3, 2);
  const uint32_t want[8] = {0, 10, 20, 30, 50, 80, 110, 140};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(buf[j], 2 * want[j]) << j;
  for (size_t j = 8; j < buf.size(); ++j) ASSERT_EQ(buf[j], 0u) << j;
}

TEST(kazBoxBlurSlide, EqualsAddingOneRowAndTakingAwayTheOther) {
  for (int w : {1, 8, 16, 29}) {
    const int r = 3;
    std::vector<uint8_t> a = kaztest::RandomBytes(w, 1), b = kaztest::RandomBytes(w, 2);
    std::vector<uint32_t> slid = Buffer(w, r), direct = Buffer(w, r);
    kazBoxBlurAddRow(slid.data(), a.data(), w, r);
    kazBoxBlurSlide(slid.data(), b.data(), a.data(), w, r);
    kazBoxBlurAddRow(direct.data(), b.data(), w, r);
    EXPECT_EQ(slid, direct) << "w=" << w;
  }
}

TEST(kazBoxBlurInitPrev, CountsItsRowsAsDescribed) {
  const int w = 29, h = 9, stride = 32, r = 3;
  std::vector<uint8_t> img = kaztest::RandomBytes(static_cast<size_t>(stride) * h, kaztest::Seed());
  const uint8_t* src = img.data();
  // Up to row0 = r it is the window of row0 - 1: one slide gives Init's window of row0.
  for (int row0 = 0; row0 <= r; ++row0) {
    std::vector<uint32_t> prev = Buffer(w, r), init = Buffer(w, r);
    kazBoxBlurInitPrev(prev.data(), src, w, h, stride, row0, r);
    kazBoxBlurSlide(prev.data(), src + std::min(row0 + r, h - 1) * stride, src, w, r);
    kazBoxBlurInit(init.data(), src, w, h, stride, row0, r);
    EXPECT_EQ(prev, init) << "row0=" << row0;
  }
  // Further down: the row at the address once, then the 2r rows starting at that same address.
  const int row0 = 6;
  const uint8_t* at = src + (row0 - r) * stride;
  std::vector<uint32_t> prev = Buffer(w, r), want = Buffer(w, r);
  kazBoxBlurInitPrev(prev.data(), at, w, h - (row0 - r), stride, row0, r);
  kazBoxBlurAddRow(want.data(), at, w, r);
  for (int k = 0; k < 2 * r; ++k) kazBoxBlurAddRow(want.data(), at + k * stride, w, r);
  EXPECT_EQ(prev, want);
  // Rows past the plane repeat its last row instead of being read.
  std::vector<uint32_t> clamped = Buffer(w, r), last = Buffer(w, r);
  const uint8_t* bottom = src + (h - 1) * stride;
  kazBoxBlurInitPrev(clamped.data(), bottom, w, 1, stride, row0, r);
  for (int k = 0; k < 2 * r + 1; ++k) kazBoxBlurAddRow(last.data(), bottom, w, r);
  EXPECT_EQ(clamped, last);
}
