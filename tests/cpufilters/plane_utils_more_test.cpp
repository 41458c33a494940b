// plane_utils_more_test.cpp: the YUV 4:4:4 BMP writer (file bytes, the decoder's view where
// available, planes that disagree) and the disc-sum wrapper. Files go to a fresh temp folder.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cpufilters/colour_kernels.h"
#include "cpufilters/mat.h"
#include "cpufilters/plane_utils.h"
#include "src/imgproc/kaz_disc_sum.h"
#include "tests/cpufilters/cpufilters_fixture.h"
#include "tests/util/temp_folder.h"

#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif

using kaztest::FillRandom;

namespace {

class Yuv444Bmp : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  std::string Path(const std::string& name) { return folder_.Path(name); }
  kaztest::TempFolder folder_{"kaz_yuvbmp"};
};

}  // namespace

TEST_F(Yuv444Bmp, ConvertsThePlanesIntoABottomUpPicture) {
  // 21 wide: the conversion's vector step and tail, and 63 pixel bytes + 1 filler per file row.
  const int32_t w = 21, h = 3;
  Mat y(h, w, 0), u(h, w, 0), v(h, w, 0);
  FillRandom(y, 1);
  FillRandom(u, 2);
  FillRandom(v, 3);
  const std::string path = Path("yuv.bmp");
  SaveYuv444Bmp(path.c_str(), y, u, v);
  const std::vector<uint8_t> f = kaztest::TempFolder::Read(path);
  const int32_t rowBytes = 64;
  ASSERT_EQ(f.size(), 54u + rowBytes * h);
  EXPECT_EQ(kaztest::LeU32(f, 2), 54u + rowBytes * h);
  EXPECT_EQ(kaztest::LeU32(f, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(kaztest::LeU32(f, 22), static_cast<uint32_t>(h));
  EXPECT_EQ(f[28], 24);
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* fileRow = f.data() + 54 + rowBytes * (h - 1 - r);  // bottom row first
    for (int32_t x = 0; x < w; ++x) {
      uint8_t want[3];
      YuvQ14ToBgr(y.data[r * y.step + x], u.data[r * u.step + x], v.data[r * v.step + x], want);
      ASSERT_EQ(memcmp(fileRow + 3 * x, want, 3), 0) << r << "," << x;
    }
    EXPECT_EQ(fileRow[63], 0);
  }
#if KAZ_HAVE_ORACLES && KAZ_HAVE_IMGCODECS
  const cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
  ASSERT_EQ(img.cols, w);
  ASSERT_EQ(img.rows, h);
  for (int32_t r = 0; r < h; ++r) {
    EXPECT_EQ(memcmp(img.ptr(r), f.data() + 54 + rowBytes * (h - 1 - r), 3 * w), 0) << "row " << r;
  }
#endif
}

TEST_F(Yuv444Bmp, PlanesThatDisagreeWriteNothing) {
  Mat y(4, 8, 0), u(4, 8, 0), v(4, 7, 0), tall(5, 8, 0);
  FillRandom(y, 4);
  const std::string a = Path("a.bmp"), b = Path("b.bmp");
  SaveYuv444Bmp(a.c_str(), y, u, v);     // V narrower
  SaveYuv444Bmp(b.c_str(), y, tall, u);  // U taller
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_NE(access(b.c_str(), F_OK), 0);
  std::vector<uint8_t> wide(4 * 16);
  Mat stepped(4, 8, 0, wide.data());
  stepped.step = 16;  // same sides, another step: one stride cannot serve both
  SaveYuv444Bmp(a.c_str(), y, stepped, u);
  EXPECT_NE(access(a.c_str(), F_OK), 0);
}

TEST(DiscSumImage, PassesTheDiscSumThrough) {
  // Running sums of a plane of ones, border 3 around a 5 x 2 inner area, radius 2: 17 per disc.
  const int32_t r = 2, b = 3, inner = 5, rows = 2;
  const int32_t w = inner + 2 * b, h = b + rows + r;
  std::vector<uint32_t> sums(static_cast<size_t>(w) * h), out(static_cast<size_t>(inner) * rows, 7);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) sums[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(x + 1);
  }
  KAZ_IMAGE src, dst;
  memset(&src, 0, sizeof src);
  memset(&dst, 0, sizeof dst);
  src.format = dst.format = 23;
  src.width = w;
  src.height = h;
  src.data[0] = reinterpret_cast<uint8_t*>(sums.data());
  src.stride[0] = 4 * w;
  dst.width = inner;
  dst.height = rows;
  dst.data[0] = reinterpret_cast<uint8_t*>(out.data());
  dst.stride[0] = 4 * inner;
  EXPECT_EQ(DiscSumImage(r, &dst, b, &src), kazDiscSum(r, &dst, b, &src));
  EXPECT_EQ(out, std::vector<uint32_t>(out.size(), 17u));
  EXPECT_EQ(DiscSumImage(r, nullptr, b, &src), 3);
  EXPECT_EQ(DiscSumImage(64, &dst, b, &src), 3);
}
