// texture_overlay_test.cpp: the texture tile overlay: the luma and chroma arithmetic with its two
// float forms by column, the tile layout over bands (turned tiles in even columns, partial tiles,
// edge averaging), the band threads and what is left alone.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "refocus/refocus_internal.h"
#include "tests/imgproc/plane_image.h"

namespace {

using kaztest::PlaneImage;

void Fill(Mat& m, uint8_t v) {
  for (int32_t y = 0; y < m.rows; ++y)
    for (int32_t x = 0; x < m.cols; ++x) m.data[static_cast<ptrdiff_t>(y) * m.step + x] = v;
}

void FillPlanes(PlaneImage& img, uint8_t luma, uint8_t chroma) {
  for (int p = 0; p < img.planes(); ++p)
    for (int y = 0; y < img.rows(p); ++y)
      for (int x = 0; x < img.rowBytes(p); ++x) img.row(p, y)[x] = p == 0 ? luma : chroma;
}

// A tile whose luma T[r][c] and chroma C[r][c] name their position, all in 0..127.
std::vector<int8_t> PositionTile(int32_t tw, int32_t th) {
  std::vector<int8_t> t(static_cast<size_t>(tw) * th + static_cast<size_t>(tw) * (th / 2));
  for (int32_t r = 0; r < th; ++r)
    for (int32_t c = 0; c < tw; ++c) t[r * tw + c] = static_cast<int8_t>((r * 7 + c * 3) % 128);
  for (int32_t r = 0; r < th / 2; ++r)
    for (int32_t c = 0; c < tw; ++c)
      t[tw * th + r * tw + c] = static_cast<int8_t>((r * 5 + c) % 64);
  return t;
}

// Y' = trunc(Y + (1 - Y/255) t (w/255)), clamped: luma 0 under weight 255 becomes t exactly.
TEST(BlendTextureTile, LumaArithmetic) {
  struct Case {
    uint8_t y;
    int8_t t;
    uint8_t w;
    uint8_t vectorForm, scalarForm;
  };
  const Case cases[] = {
      {0, 100, 255, 100, 100}, {200, 100, 255, 221, 221}, {255, 100, 255, 255, 255},
      {255, -128, 200, 255, 255}, {37, 90, 0, 37, 37},     {100, -50, 128, 84, 84},
      {10, -128, 255, 0, 0},   {250, 127, 255, 252, 252},  // 5/255 x 127 = 2.49
      {17, -75, 51, 2, 3},  // the two float forms part here: 2.9999990 against 3.0
  };
  const int32_t tw = 12, th = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE("Y " + std::to_string(c.y) + ", t " + std::to_string(c.t) + ", w " +
                 std::to_string(c.w));
    // Odd tile column, row 1: t = T[1][x] away from the tile's edge columns.
    std::vector<int8_t> tile(static_cast<size_t>(tw) * th * 3 / 2, 0);
    for (int32_t x = 1; x < tw - 1; ++x) tile[tw + x] = c.t;
    std::vector<uint8_t> luma(static_cast<size_t>(tw) * th, c.y), weights(luma.size(), c.w);
    std::vector<uint8_t> chroma(static_cast<size_t>(tw) * th / 2, 128), cw(chroma.size(), 0);
    BlendTextureTile(luma.data(), chroma.data(), weights.data(), cw.data(), tile.data(), tw, tw,
                     tw, tw, tw, th, 1, tw, th);
    // Columns 0..7 form a vector group; 8 .. 11 are the scalar tail.
    EXPECT_EQ(luma[tw + 3], c.vectorForm);
    EXPECT_EQ(luma[tw + 9], c.scalarForm);
  }
}

TEST(BlendTextureTile, ChromaAddsWhereTheWeightSwitchesOn) {
  const int32_t tw = 4, th = 2;
  // Luma tile of zeros, then one chroma row of two pairs: (10, -10), (3, -3).
  std::vector<int8_t> tile = {0, 0, 0, 0, 0, 0, 0, 0, 10, -10, 3, -3};
  std::vector<uint8_t> luma(8, 50), lw(8, 255);
  std::vector<uint8_t> chroma = {250, 5, 100, 100};
  std::vector<uint8_t> cw = {1, 255};
  BlendTextureTile(luma.data(), chroma.data(), lw.data(), cw.data(), tile.data(), tw, tw, tw, 2,
                   tw, th, 1, tw, th);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{255, 0, 103, 97}));
  EXPECT_EQ(luma, std::vector<uint8_t>(8, 50));  // a zero texture changes nothing
  // Even tile column: pairs mirrored as units, the byte order inside a pair kept.
  chroma = {100, 100, 100, 100};
  BlendTextureTile(luma.data(), chroma.data(), lw.data(), cw.data(), tile.data(), tw, tw, tw, 2,
                   tw, th, 0, tw, th);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{103, 97, 110, 90}));
  cw = {0, 0};
  BlendTextureTile(luma.data(), chroma.data(), lw.data(), cw.data(), tile.data(), tw, tw, tw, 2,
                   tw, th, 1, tw, th);
  EXPECT_EQ(chroma, (std::vector<uint8_t>{103, 97, 110, 90}));
}

// Interior texel of image pixel (y, x) for bands of band rows: tile rows start at each band.
int ExpectedTexel(const std::vector<int8_t>& t, int32_t tw, int32_t th, int32_t bandStart,
                  int32_t y, int32_t x) {
  const int32_t ty = (y - bandStart) % th, tx = x % tw, c = x / tw;
  return c % 2 == 0 ? t[(th - 1 - ty) * tw + (tw - 1 - tx)] : t[ty * tw + tx];
}

TEST(BlendTextureThreaded, TileLayoutOverBands) {
  const int32_t tw = 20, th = 20, w = 210, h = 310;  // H / 4 = 77: bands of 60 rows, the last 130
  const std::vector<int8_t> tile = PositionTile(tw, th);
  PlaneImage img(KAZ_FMT_NV21, w, h, 6);
  FillPlanes(img, 0, 100);
  Mat lw(h, w, 0), cw(h / 2, w / 2, 0);
  Fill(lw, 255);
  Fill(cw, 1);
  BlendTextureThreaded(img.img(), lw, cw, tile.data(), tw, th);
  const int32_t bandStarts[4] = {0, 60, 120, 180};
  for (int32_t y = 0; y < h; ++y) {
    const int32_t band = y < 180 ? y / 60 : 3;
    const int32_t ty = (y - bandStarts[band]) % th;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t tx = x % tw;
      if (ty == 0 || ty == th - 1 || tx == 0 || tx == tw - 1) continue;  // averaged edges
      ASSERT_EQ(img.row(0, y)[x], ExpectedTexel(tile, tw, th, bandStarts[band], y, x))
          << y << "," << x;
    }
  }
  // Tile row 0 of every piece averages the tile's first and last rows (even column: turned).
  EXPECT_EQ(img.row(0, 60)[5], (tile[19 * tw + 14] + tile[0 * tw + 14]) >> 1);
  // Chroma of the partial last column (pairs 100 .. 104, c = 10 even) and of column 1.
  const int8_t* ct = tile.data() + tw * th;
  EXPECT_EQ(img.row(1, 31)[2 * 101], 100 + ct[(th / 2 - 1 - 1) * tw + tw - 2 - 2 * 1]);
  EXPECT_EQ(img.row(1, 31)[2 * 11 + 1], 100 + ct[1 * tw + 2 * 1 + 1]);
}

// Bands 0 to 2 are empty when the image has fewer than 4 tile heights; band 3 holds it all, tiles
// from row 0. A band whose thread cannot start is done on the calling thread.
TEST(BlendTextureThreaded, ShortImagesAndThreadFailure) {
  const int32_t tw = 200, th = 200, w = 64, h = 700;
  const std::vector<int8_t> tile = PositionTile(tw, th);
  Mat lw(h, w, 0), cw(h / 2, w / 2, 0);
  Fill(lw, 255);
  Fill(cw, 255);
  PlaneImage a(KAZ_FMT_NV12, w, h), b(KAZ_FMT_NV12, w, h);
  FillPlanes(a, 0, 60);
  FillPlanes(b, 0, 60);
  BlendTextureThreaded(a.img(), lw, cw, tile.data(), tw, th);
  EXPECT_EQ(a.row(0, 650)[10], tile[149 * tw + 189]);  // tile row 3 (partial), column 0 turned
  kazPlatformFailNthThreadStart(1);
  BlendTextureThreaded(b.img(), lw, cw, tile.data(), tw, th);
  kazPlatformFailNthThreadStart(0);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < a.rows(p); ++y) ASSERT_TRUE(a.RowEquals(p, y, b)) << p << " " << y;

  // The same with 4 bands and the second thread failing.
  const int32_t h2 = 800;
  Mat lw2(h2, w, 0), cw2(h2 / 2, w / 2, 0);
  Fill(lw2, 128);
  Fill(cw2, 1);
  PlaneImage c(KAZ_FMT_NV21, w, h2, 3), d(KAZ_FMT_NV21, w, h2, 3);
  FillPlanes(c, 90, 30);
  FillPlanes(d, 90, 30);
  BlendTextureThreaded(c.img(), lw2, cw2, tile.data(), tw, th);
  kazPlatformFailNthThreadStart(2);
  BlendTextureThreaded(d.img(), lw2, cw2, tile.data(), tw, th);
  kazPlatformFailNthThreadStart(0);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < c.rows(p); ++y) ASSERT_TRUE(c.RowEquals(p, y, d)) << p << " " << y;
  PlaneImage e(KAZ_FMT_NV21, w, h2, 3);
  FillPlanes(e, 90, 30);
  // Bands are whole tile heights, so one band over the whole image lays the same tiles.
  BlendTextureImage(e.img(), lw2, cw2, tile.data(), tw, th);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < c.rows(p); ++y) ASSERT_TRUE(c.RowEquals(p, y, e)) << p << " " << y;
}

TEST(BlendTextureThreaded, LeavesOtherImagesAlone) {
  const std::vector<int8_t> tile = PositionTile(20, 20);
  Mat lw(40, 40, 0), cw(20, 20, 0), small(10, 10, 0);
  Fill(lw, 255);
  Fill(cw, 255);
  Fill(small, 255);
  PlaneImage yv12(KAZ_FMT_YV12, 40, 40, 0, 7), nv21(KAZ_FMT_NV21, 40, 40, 0, 7);
  BlendTextureThreaded(yv12.img(), lw, cw, tile.data(), 20, 20);  // no interleaved chroma plane
  BlendTextureThreaded(nv21.img(), small, cw, tile.data(), 20, 20);  // weights smaller than it
  BlendTextureThreaded(nv21.img(), lw, cw, nullptr, 20, 20);
  BlendTextureThreaded(nullptr, lw, cw, tile.data(), 20, 20);
  for (PlaneImage* img : {&yv12, &nv21})
    for (int p = 0; p < img->planes(); ++p)
      for (int y = 0; y < img->rows(p); ++y) ASSERT_TRUE(img->RowAll(p, y, 7));
}

}  // namespace
