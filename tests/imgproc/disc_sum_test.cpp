// disc_sum_test.cpp: disc sums over row running sums: the half-width table, sums against a brute
// force over the disc at widths around the eight-column step, wrapping, the negative radius, and
// the refusals of geometry that would read or write outside the planes.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "src/imgproc/disc_sum_rows.h"
#include "src/imgproc/kaz_disc_sum.h"
#include "tests/util/guard_buffer.h"
#include "tests/util/test_data.h"

namespace {

// An underlying plane I of (inner + 2b) x rows values and the running sums the entry reads, in a
// buffer that ends where the last row does (a read past it faults).
struct Sums {
  int32_t width, rows;
  std::vector<uint32_t> plane;
  std::unique_ptr<kaztest::GuardBuffer> buf;
  KAZ_IMAGE img;

  Sums(int32_t w, int32_t h, const std::function<uint32_t(int, int)>& value)
      : width(w), rows(h), plane(size_t(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = value(x, y);
    const int32_t stride = 4 * w + 8;  // two spare elements per row
    buf.reset(new kaztest::GuardBuffer(size_t(stride) * (h - 1) + 4 * w));
    memset(&img, 0, sizeof img);
    img.format = 23;
    img.width = w;
    img.height = h;
    img.data[0] = buf->data();
    img.stride[0] = stride;
    for (int y = 0; y < h; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(img.data[0] + size_t(y) * stride);
      uint32_t s = 0;
      for (int x = 0; x < w; ++x) row[x] = s += plane[size_t(y) * w + x];
    }
  }
  uint32_t I(int x, int y) const { return plane[size_t(y) * width + x]; }
};

struct Out {
  std::vector<uint32_t> data;
  KAZ_IMAGE img;
  Out(int32_t w, int32_t h, int32_t spare = 3) : data(size_t(w + spare) * (h > 0 ? h : 1), 0xDEAD) {
    memset(&img, 0, sizeof img);
    img.format = 23;
    img.width = w;
    img.height = h;
    img.data[0] = reinterpret_cast<uint8_t*>(data.data());
    img.stride[0] = 4 * (w + spare);
  }
  uint32_t at(int x, int y) const { return data[size_t(y) * (img.stride[0] / 4) + x]; }
};

std::vector<int32_t> Half(int32_t r) {
  std::vector<int32_t> h(2 * r + 1);
  kazDiscHalfWidths(r, h.data());
  return h;
}

}  // namespace

TEST(kazDiscHalfWidths, SmallRadii) {
  EXPECT_EQ(std::vector<int32_t>({0}), Half(0));
  EXPECT_EQ(std::vector<int32_t>({0, 1, 0}), Half(1));
  EXPECT_EQ(std::vector<int32_t>({0, 2, 2, 2, 0}), Half(2));  // sqrt 3 rounds to 2
  EXPECT_EQ(std::vector<int32_t>({0, 2, 3, 3, 3, 2, 0}), Half(3));
  const std::vector<int32_t> h = Half(kazDiscSumMaxRadius);
  EXPECT_EQ(0, h.front());
  EXPECT_EQ(63, h[63]);
  EXPECT_EQ(0, h.back());
}

// Pixel counts of the discs: a plane of ones with a border of ones.
TEST(kazDiscSum, ConstantPlaneCountsTheDisc) {
  const struct { int32_t r, count; } cases[] = {{0, 1}, {1, 5}, {2, 17}, {3, 33}};
  for (const auto& c : cases) {
    const int32_t b = c.r + 1, inner = 11, h = 4;
    Sums src(inner + 2 * b, b + h + c.r, [](int, int) { return 1u; });
    Out dst(inner, h);
    ASSERT_EQ(0, kazDiscSum(c.r, &dst.img, uint32_t(b), &src.img));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < inner; ++x) ASSERT_EQ(uint32_t(c.count), dst.at(x, y)) << c.r;
  }
}

// Against a brute-force sum of I over the disc, with random values (sums wrap modulo 2^32) and a
// border of random values that the disc must see.
TEST(kazDiscSum, MatchesTheDiscAroundEveryPixel) {
  const uint32_t seed = kaztest::Seed();
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  for (int32_t r : {0, 1, 2, 3, 5, 9}) {
    for (int32_t extra : {0, 2}) {
      for (int32_t inner : {1, 7, 8, 9, 15, 16, 17, 29}) {
        SCOPED_TRACE(testing::Message()
                     << "r " << r << " b " << r + 1 + extra << " inner " << inner);
        const int32_t b = r + 1 + extra, h = 3;
        Sums src(inner + 2 * b, b + h + r, [&](int, int) { return uint32_t(rng()); });
        Out dst(inner, h);
        ASSERT_EQ(0, kazDiscSum(r, &dst.img, uint32_t(b), &src.img));
        const std::vector<int32_t> half = Half(r);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < inner; ++x) {
            uint32_t want = 0;
            for (int dy = -r; dy <= r; ++dy)
              for (int dx = -half[dy + r]; dx <= half[dy + r]; ++dx)
                want += src.I(b + x + dx, b + y + dy);
            ASSERT_EQ(want, dst.at(x, y)) << x << "," << y;
          }
        for (int y = 0; y < h; ++y) EXPECT_EQ(0xDEADu, dst.at(inner, y));  // past the row
      }
    }
  }
}

TEST(kazDiscSum, SumsWrap) {
  // Five pixels of 2^30 (r = 1) give 5 * 2^30 mod 2^32 = 2^30.
  Sums src(2 + 8 + 2, 2 + 1 + 1, [](int, int) { return 1u << 30; });
  Out dst(8, 1);
  ASSERT_EQ(0, kazDiscSum(1, &dst.img, 2, &src.img));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(1u << 30, dst.at(x, 0));
}

TEST(kazDiscSum, NegativeRadiusWritesZeros) {
  Sums src(12, 2, [](int, int) { return 7u; });
  Out dst(8, 3);
  ASSERT_EQ(0, kazDiscSum(-1, &dst.img, 2, &src.img));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(0u, dst.at(x, y));
    EXPECT_EQ(0xDEADu, dst.at(8, y));
  }
}

TEST(kazDiscSum, NothingWrittenForAnEmptyOrRefusedCall) {
  Sums src(16, 10, [](int, int) { return 1u; });  // inner 10 with b = 3
  struct Case {
    const char* what;
    int32_t r;
    uint32_t b;
    int32_t dstW, dstH;
    int ret;
  } const cases[] = {
      {"height 0", 2, 3, 10, 0, 0},
      {"radius 64", 64, 3, 10, 2, 3},
      {"radius 100", 100, 3, 10, 2, 3},
      {"border not beyond the radius", 3, 3, 10, 2, 3},
      {"too few rows below", 2, 3, 10, 6, 3},
      {"source narrower than the borders", 2, 9, 10, 2, 3},
      {"border far beyond int32", 2, 0x80000000u, 10, 2, 3},
      {"destination narrower", 2, 3, 9, 2, 3},
      {"negative destination height", 2, 3, 10, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Out dst(c.dstW, c.dstH);
    EXPECT_EQ(c.ret, kazDiscSum(c.r, &dst.img, c.b, &src.img));
    for (uint32_t v : dst.data) ASSERT_EQ(0xDEADu, v);
  }
  Out dst(10, 2);
  EXPECT_EQ(3, kazDiscSum(1, nullptr, 3, &src.img));
  EXPECT_EQ(3, kazDiscSum(1, &dst.img, 3, nullptr));
  KAZ_IMAGE odd = src.img;
  odd.stride[0] -= 2;  // not a whole number of elements
  EXPECT_EQ(3, kazDiscSum(1, &dst.img, 3, &odd));
  KAZ_IMAGE empty = src.img;
  empty.data[0] = nullptr;
  EXPECT_EQ(3, kazDiscSum(1, &dst.img, 3, &empty));
  for (uint32_t v : dst.data) ASSERT_EQ(0xDEADu, v);
}
