// resize_v1_grey_test.cpp: the grey bilinear resize with a reusable context (16-bit and 8-bit
// kernels, strips through one context), the two-plane 4:2:0 resize, refusals, missing memory and
// the 8-bit horizontal pass against its scalar form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/kaz_alloc.h"
#include "src/imgproc/kaz_resize_v1.h"
#include "src/imgproc/resize_v1_rows.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/log_capture.h"
#include "tests/util/test_data.h"

#if KAZ_HAVE_ORACLES
#include <opencv2/imgproc.hpp>
#endif

using kaztest::V1Image;
namespace m = kaztest::v1model;

namespace {

V1Image Grey(int w, int h, int pad = 0, uint8_t fill = 0) { return V1Image(w, h, w, h, 0, 0, pad, fill); }
V1Image Nv(int w, int h, int pad = 0, uint8_t fill = 0) {
  return V1Image(w, h, w, h, w, h / 2, pad, fill);
}

// Every destination sample of plane p (grey, or chroma pairs when pairs) against the model.
void ExpectBilinear(const V1Image& src, const V1Image& dst, int p, bool pairs, bool round16,
                    int row0 = 0, int row1 = -1) {
  const int ch = pairs ? 2 : 1;
  const int sw = src.rowBytes(p) / ch, sh = src.rows(p), dw = dst.rowBytes(p) / ch, dh = dst.rows(p);
  if (row1 < 0) row1 = dh;
  for (int c = 0; c < ch; ++c) {
    auto s = [&](int x, int y) { return int(src.row(p, y)[ch * x + c]); };
    for (int y = row0; y < row1; ++y)
      for (int x = 0; x < dw; ++x)
        ASSERT_EQ(dst.row(p, y)[ch * x + c], m::Bilinear8(s, sw, sh, dw, dh, x, y, round16))
            << "plane " << p << " sample " << x << " channel " << c << " row " << y;
  }
}

struct Size {
  int sw, sh, dw, dh;
};
// Down, up, equal, mixed, one row or column, widths around the 8- and 16-wide vector steps.
const Size kSizes[] = {{40, 30, 24, 18}, {24, 18, 40, 30}, {33, 17, 33, 17}, {64, 12, 18, 40},
                       {1, 9, 17, 5},    {9, 1, 31, 3},    {100, 50, 7, 4},  {7, 5, 130, 66}};

}  // namespace

TEST(kazResizeGrayRows, MatchesTheModelAtManyRatios) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    V1Image src = Grey(s.sw, s.sh, 3), dst = Grey(s.dw, s.dh, 5, 0xEE);
    src.RandomBytes(kaztest::Seed() + s.sw);
    ASSERT_EQ(kazResizeGrayRows(src.img(), dst.img(), 0, s.dh), 0);
    ExpectBilinear(src, dst, 0, false, true);
  }
}

TEST(kazResizeGrayPlaneRows8, RoundsTheHorizontalPassFirst) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    V1Image src = Grey(s.sw, s.sh, 2), dst = Grey(s.dw, s.dh, 1, 0xEE);
    src.RandomBytes(kaztest::Seed() + 7 * s.sw);
    kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(s.sw, s.dw);
    ASSERT_NE(ctx, nullptr);
    const KAZ_IMAGE& a = *src.img();
    const KAZ_IMAGE& b = *dst.img();
    ASSERT_EQ(kazResizeGrayPlaneRows8(ctx, a.data[0], a.width, a.height, a.stride[0], b.data[0],
                                      b.width, b.height, b.stride[0], 0, s.dh),
              0);
    EXPECT_EQ(kazResizeGrayCtxFree(ctx), 0);
    ExpectBilinear(src, dst, 0, false, false);
  }
}

TEST(kazResizeGrayRows, WorkedCases) {
  const uint32_t seed = kaztest::Seed();
  // Equal sizes: both kernels give the source back.
  {
    V1Image src = Grey(21, 6, 3), d16 = Grey(21, 6), d8 = Grey(21, 6);
    src.RandomBytes(seed);
    ASSERT_EQ(kazResizeGrayRows(src.img(), d16.img(), 0, 6), 0);
    kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(21, 21);
    ASSERT_EQ(kazResizeGrayPlaneRows8(ctx, src.img()->data[0], 21, 6, src.img()->stride[0],
                                      d8.img()->data[0], 21, 6, d8.img()->stride[0], 0, 6),
              0);
    kazResizeGrayCtxFree(ctx);
    EXPECT_TRUE(d16.SamePixels(src));
    EXPECT_TRUE(d8.SamePixels(src));
  }
  // Exact 2x downscale: the rounded mean of each 2 x 2 block.
  {
    V1Image src = Grey(34, 10), dst = Grey(17, 5);
    src.RandomBytes(seed + 1);
    ASSERT_EQ(kazResizeGrayRows(src.img(), dst.img(), 0, 5), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 17; ++x) {
        const int sum = src.row(0, 2 * y)[2 * x] + src.row(0, 2 * y)[2 * x + 1] +
                        src.row(0, 2 * y + 1)[2 * x] + src.row(0, 2 * y + 1)[2 * x + 1];
        ASSERT_EQ(dst.row(0, y)[x], (sum + 2) >> 2) << x << "," << y;
      }
  }
  // Upscaling: the corners are the source corners, and the outer columns and rows take nothing
  // from inner source columns or rows.
  {
    V1Image src = Grey(5, 4), dst = Grey(23, 19);
    src.RandomBytes(seed + 2);
    ASSERT_EQ(kazResizeGrayRows(src.img(), dst.img(), 0, 19), 0);
    EXPECT_EQ(dst.row(0, 0)[0], src.row(0, 0)[0]);
    EXPECT_EQ(dst.row(0, 0)[22], src.row(0, 0)[4]);
    EXPECT_EQ(dst.row(0, 18)[0], src.row(0, 3)[0]);
    EXPECT_EQ(dst.row(0, 18)[22], src.row(0, 3)[4]);
    V1Image other = Grey(5, 4), dst2 = Grey(23, 19);
    other.RandomBytes(seed + 3);
    for (int y = 0; y < 4; ++y) {  // same outer columns and rows, different inside
      other.row(0, y)[0] = src.row(0, y)[0];
      other.row(0, y)[4] = src.row(0, y)[4];
    }
    memcpy(other.row(0, 0), src.row(0, 0), 5);
    memcpy(other.row(0, 3), src.row(0, 3), 5);
    ASSERT_EQ(kazResizeGrayRows(other.img(), dst2.img(), 0, 19), 0);
    for (int y = 0; y < 19; ++y) {
      EXPECT_EQ(dst.row(0, y)[0], dst2.row(0, y)[0]) << y;
      EXPECT_EQ(dst.row(0, y)[22], dst2.row(0, y)[22]) << y;
    }
    EXPECT_TRUE(dst.RowEquals(0, 0, dst2));
    EXPECT_TRUE(dst.RowEquals(0, 18, dst2));
  }
}

TEST(kazResizeGrayCtxRows, StripsThroughOneContextEqualOneCall) {
  V1Image src = Grey(45, 31, 2);
  src.RandomBytes(kaztest::Seed());
  for (const Size s : {Size{45, 31, 29, 47}, Size{45, 31, 70, 13}}) {
    SCOPED_TRACE(testing::Message() << s.dw << "x" << s.dh);
    V1Image whole = Grey(s.dw, s.dh), strips = Grey(s.dw, s.dh, 3, 0xEE);
    ASSERT_EQ(kazResizeGrayRows(src.img(), whole.img(), 0, s.dh), 0);
    kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(45, s.dw);
    ASSERT_NE(ctx, nullptr);
    const int bounds[] = {0, 1, 2, 9, 10, s.dh - 1, s.dh};
    for (size_t i = 0; i + 1 < sizeof bounds / sizeof bounds[0]; ++i) {
      ASSERT_EQ(kazResizeGrayCtxRows(ctx, src.img(), strips.img(), bounds[i], bounds[i + 1]), 0);
      for (int y = 0; y < s.dh; ++y) {
        if (y < bounds[i + 1]) {
          ASSERT_TRUE(strips.RowEquals(0, y, whole)) << "row " << y;
        } else {
          ASSERT_TRUE(strips.RowAll(0, y, 0xEE)) << "row " << y;
        }
      }
    }
    EXPECT_EQ(kazResizeGrayCtxFree(ctx), 0);
  }
}

TEST(kazResizeGrayCtxRows, SwitchingKernelsDoesNotReuseRowsOfTheOtherForm) {
  // Both kernels keep their rows in the context's buffers, the 8-bit one as bytes: after a 16-bit
  // strip the 8-bit kernel must not take those rows as its own.
  V1Image src = Grey(37, 20, 1);
  src.RandomBytes(kaztest::Seed());
  V1Image dst = Grey(26, 29), want = Grey(26, 29);
  kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(37, 26);
  ASSERT_NE(ctx, nullptr);
  const KAZ_IMAGE& s = *src.img();
  const KAZ_IMAGE& d = *dst.img();
  ASSERT_EQ(kazResizeGrayCtxRows(ctx, src.img(), dst.img(), 0, 10), 0);
  ASSERT_EQ(kazResizeGrayPlaneRows8(ctx, s.data[0], 37, 20, s.stride[0], d.data[0] + 10 * d.stride[0],
                                    26, 29, d.stride[0], 10, 29),
            0);
  ASSERT_EQ(kazResizeGrayCtxRows(ctx, src.img(), dst.img(), 28, 29), 0);
  kazResizeGrayCtxFree(ctx);
  ExpectBilinear(src, dst, 0, false, true, 0, 10);
  ExpectBilinear(src, dst, 0, false, false, 10, 28);
  ExpectBilinear(src, dst, 0, false, true, 28, 29);
}

TEST(kazResizeNVRows, ResizesBothPlanes) {
  const Size sizes[] = {{40, 30, 24, 18}, {24, 18, 66, 34}, {2, 2, 18, 10}, {130, 6, 34, 32}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    V1Image src = Nv(s.sw, s.sh, 3), dst = Nv(s.dw, s.dh, 1, 0xEE);
    src.RandomBytes(kaztest::Seed() + s.dw);
    ASSERT_EQ(kazResizeNVRows(src.img(), dst.img(), 0, s.dh), 0);
    ExpectBilinear(src, dst, 0, false, true);
    ExpectBilinear(src, dst, 1, true, true);
  }
}

TEST(kazResizeNVRows, RowRangesRoundDownToEven) {
  V1Image src = Nv(20, 16), dst = Nv(14, 12, 0, 0xEE);
  src.RandomBytes(kaztest::Seed());
  ASSERT_EQ(kazResizeNVRows(src.img(), dst.img(), 1, 5), 0);
  EXPECT_EQ(dst.RowsTouched(0, 0xEE), kaztest::Rows(0, 4));
  EXPECT_EQ(dst.RowsTouched(1, 0xEE), kaztest::Rows(0, 2));
  ExpectBilinear(src, dst, 0, false, true, 0, 4);
  ExpectBilinear(src, dst, 1, true, true, 0, 2);
}

TEST(kazResizeGrayRows, Refusals) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh, row0, row1;
    int ret;
  };
  const Case cases[] = {
      {"range beyond the destination", 8, 8, 4, 4, 0, 5, 3},
      {"negative first row", 8, 8, 4, 4, -1, 2, 3},
      {"destination without columns", 8, 8, 0, 4, 0, 4, 3},
      {"source wider than the x-table", 65536, 1, 4, 1, 0, 1, 3},
      {"empty range", 8, 8, 4, 4, 3, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V1Image src = Grey(c.sw, c.sh), dst = Grey(std::max(c.dw, 1), c.dh, 0, 0xEE);
    dst.img()->width = c.dw;
    EXPECT_EQ(kazResizeGrayRows(src.img(), dst.img(), c.row0, c.row1), c.ret);
    for (int y = 0; y < c.dh; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
  }
  V1Image a = Grey(8, 8), b = Grey(4, 4, 0, 0xEE);
  EXPECT_EQ(kazResizeGrayRows(nullptr, b.img(), 0, 4), 3);
  EXPECT_EQ(kazResizeGrayRows(a.img(), nullptr, 0, 4), 3);
  KAZ_IMAGE noPlane = *a.img();
  noPlane.data[0] = nullptr;
  EXPECT_EQ(kazResizeGrayRows(&noPlane, b.img(), 0, 4), 3);
  // A context answers only for the widths it was made for.
  kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(8, 5);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(kazResizeGrayCtxRows(ctx, a.img(), b.img(), 0, 4), 3);
  EXPECT_EQ(kazResizeGrayCtxRows(nullptr, a.img(), b.img(), 0, 4), 3);
  kazResizeGrayCtxFree(ctx);
  for (int y = 0; y < 4; ++y) EXPECT_TRUE(b.RowAll(0, y, 0xEE));
  EXPECT_EQ(kazResizeGrayCtxCreate(0, 4), nullptr);
  EXPECT_EQ(kazResizeGrayCtxCreate(4, 65536), nullptr);
}

TEST(kazResizeNVRows, Refusals) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh;
    bool nullDstChroma;
  };
  const Case cases[] = {{"odd destination height", 8, 8, 4, 5, false},
                        {"odd source width", 9, 8, 4, 4, false},
                        {"odd destination width", 8, 8, 5, 4, false},
                        {"destination without chroma", 8, 8, 4, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V1Image src = Nv(c.sw, c.sh), dst = Nv(c.dw, c.dh, 0, 0xEE);
    if (c.nullDstChroma) dst.img()->data[1] = nullptr;
    EXPECT_EQ(kazResizeNVRows(src.img(), dst.img(), 0, c.dh), 3);
    for (int y = 0; y < c.dh; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
    for (int y = 0; y < dst.rows(1) && !c.nullDstChroma; ++y) EXPECT_TRUE(dst.RowAll(1, y, 0xEE));
  }
}

TEST(kazResizeGrayCtxFree, NullContextReports5) {
  kaztest::LogCapture log;
  testing::internal::CaptureStdout();
  const int ret = kazResizeGrayCtxFree(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ret, 5);
  kaztest::ExpectMissingBlockLine(log, out, 6654);
}

TEST(kazResizeGrayRows, MissingWorkingMemoryReports5) {
  // The context first (line 6672), then its x-table (reported by the kernel, line 2675).
  const int lines[] = {6672, 2675};
  for (int nth = 1; nth <= 2; ++nth) {
    SCOPED_TRACE(nth);
    V1Image src = Grey(16, 8), dst = Grey(8, 4, 0, 0xEE);
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    kazAllocFailNth(nth);
    const int ret = kazResizeGrayRows(src.img(), dst.img(), 0, 4);
    kazAllocFailNth(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ret, 5);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
    kaztest::ExpectMissingBlockLine(log, out, lines[nth - 1]);
  }
  // A context whose table could not be built: both kernels report it.
  kazAllocFailNth(2);
  kazResizeGrayCtx* ctx = kazResizeGrayCtxCreate(16, 8);
  kazAllocFailNth(0);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->table, nullptr);
  V1Image src = Grey(16, 8), dst = Grey(8, 4, 0, 0xEE);
  {
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kazResizeGrayCtxRows(ctx, src.img(), dst.img(), 0, 4), 5);
    kaztest::ExpectMissingBlockLine(log, testing::internal::GetCapturedStdout(), 2675);
  }
  {
    kaztest::LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(kazResizeGrayPlaneRows8(ctx, src.img()->data[0], 16, 8, 16, dst.img()->data[0], 8, 4,
                                      8, 0, 4),
              5);
    kaztest::ExpectMissingBlockLine(log, testing::internal::GetCapturedStdout(), 2738);
  }
  for (int y = 0; y < 4; ++y) EXPECT_TRUE(dst.RowAll(0, y, 0xEE));
  EXPECT_EQ(kazResizeGrayCtxFree(ctx), 0);
  // The two-plane resize passes the luma status on.
  V1Image nsrc = Nv(16, 8), ndst = Nv(8, 4, 0, 0xEE);
  testing::internal::CaptureStdout();
  kazAllocFailNth(1);
  EXPECT_EQ(kazResizeNVRows(nsrc.img(), ndst.img(), 0, 4), 5);
  kazAllocFailNth(0);
  testing::internal::GetCapturedStdout();
}

TEST(kazBilinearRowGray8, VectorMatchesScalarAroundTheBlock) {
  std::mt19937 rng(kaztest::Seed());
  for (int dstW : {1, 7, 8, 9, 15, 16, 17, 29, 64}) {
    SCOPED_TRACE(dstW);
    std::vector<uint8_t> src(50);
    for (auto& b : src) b = uint8_t(rng());
    std::vector<uint16_t> x0(dstW), x1(dstW), w(dstW);
    for (int i = 0; i < dstW; ++i) {
      x0[i] = uint16_t(rng() % 50);
      x1[i] = uint16_t(rng() % 50);
      w[i] = uint16_t(i == 0 ? 0 : i == 1 ? 255 : rng() % 256);
    }
    std::vector<uint8_t> a(dstW, 1), b(dstW, 2);
    kazBilinearRowGray8(src.data(), a.data(), dstW, x0.data(), x1.data(), w.data());
    ref::kazBilinearRowGray8(src.data(), b.data(), dstW, x0.data(), x1.data(), w.data());
    EXPECT_EQ(a, b);
  }
}

#if KAZ_HAVE_ORACLES
// OpenCV's INTER_LINEAR uses the same centre-aligned mapping with 11-bit weights; the 8-bit
// weights here are truncated, which moves each axis by less than one level: within 2.
TEST(kazResizeGrayRows, CloseToOpenCV) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
    V1Image src = Grey(s.sw, s.sh), dst = Grey(s.dw, s.dh);
    src.RandomBytes(kaztest::Seed() + 3 * s.dh);
    ASSERT_EQ(kazResizeGrayRows(src.img(), dst.img(), 0, s.dh), 0);
    cv::Mat in(s.sh, s.sw, CV_8U, src.img()->data[0], src.img()->stride[0]), out;
    cv::resize(in, out, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x)
        ASSERT_LE(std::abs(int(dst.row(0, y)[x]) - int(out.at<uint8_t>(y, x))), 2) << x << "," << y;
  }
}
#endif
