// variants_test.cpp: the face crops the capture path leaves unused: similarity warps (identity
// frames, degenerate fits, reflection at the borders, the vector and pixel-by-pixel NV21 forms,
// the grey form), the pixel-by-pixel normalised crop, the square and region grey crops, the band
// eraser, the chroma sampler and the scalar grey conversion.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "base/kaz_image.h"
#include "faceoutline/face_variants.h"
#include "faceoutline/face_warp.h"
#include "faceoutline/kazfo_internal.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/util/test_data.h"

namespace {

KAZ_IMAGE RandomBgr(int32_t w, int32_t h) {
  KAZ_IMAGE img = kazImageCreate(w, h, 1);
  const auto bytes = kaztest::RandomBytes(size_t(img.stride[0]) * h, kaztest::Seed());
  memcpy(img.data[0], bytes.data(), bytes.size());
  return img;
}

const float kIdentityPts[6] = {0, 0, 40, 0, 0, 40};
const float kSamePts[6] = {7, 7, 7, 7, 7, 7};

}  // namespace

TEST(WarpFaceBySimilarity, IdentityFrameCopiesTheTopLeftCorner) {
  KAZ_IMAGE src = RandomBgr(80, 60);
  KAZ_IMAGE dst = kazImageCreate(32, 24, 1);
  float t[4];
  for (auto warp : {WarpFaceBySimilarity, WarpFaceBySimilarityScalar}) {
    memset(dst.data[0], 0, size_t(dst.stride[0]) * 24);
    ASSERT_EQ(warp(&dst, &src, kIdentityPts, kIdentityPts, 3, t), 0);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_NEAR(t[1], 0.0f, 1e-6f);
    for (int y = 0; y < 24; ++y)
      ASSERT_EQ(memcmp(dst.data[0] + y * dst.stride[0], src.data[0] + y * src.stride[0], 3 * 32), 0) << y;
  }
  kazImageFree(&src);
  kazImageFree(&dst);
}

TEST(WarpFaceBySimilarity, DegenerateFitsAndFormats) {
  KAZ_IMAGE src = RandomBgr(40, 40), dst = kazImageCreate(16, 16, 1);
  OutlinePlane* grey = kazfoCreatePlane(16, 16, KAZFO_PLANE_U8);
  memset(dst.data[0], 0x5A, size_t(dst.stride[0]) * 16);
  float t[4];
  EXPECT_EQ(WarpFaceBySimilarity(&dst, &src, kSamePts, kSamePts, 3, t), 3);
  EXPECT_EQ(WarpFaceBySimilarityScalar(&dst, &src, kSamePts, kSamePts, 3, t), 3);
  EXPECT_EQ(WarpFaceBySimilarityGray(grey, &src, kSamePts, kSamePts, 3, t), 3);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(dst.data[0][0], 0x5A);
  KAZ_IMAGE rgba = kazImageCreate(40, 40, 7), nv = kazImageCreate(40, 40, 18), odd = kazImageCreate(15, 16, 1);
  EXPECT_EQ(WarpFaceBySimilarity(&dst, &rgba, kIdentityPts, kIdentityPts, 3, t), 3);
  EXPECT_EQ(WarpFaceBySimilarityGray(grey, &rgba, kIdentityPts, kIdentityPts, 3, t), 3);
  EXPECT_EQ(WarpFaceBySimilarity(&odd, &nv, kIdentityPts, kIdentityPts, 3, t), 3);
  EXPECT_EQ(WarpFaceBySimilarityScalar(&odd, &nv, kIdentityPts, kIdentityPts, 3, t), 3);
  for (KAZ_IMAGE* i : {&src, &dst, &rgba, &nv, &odd}) kazImageFree(i);
  kazfoSafeFree(grey);
}

TEST(WarpFaceBySimilarity, BordersReflectNeverBlack) {
  // A frame one pixel left of the source: column -1 reads column 1.
  KAZ_IMAGE src = RandomBgr(20, 20), dst = kazImageCreate(8, 8, 1);
  const float shifted[6] = {1, 0, 41, 0, 1, 40};  // crop = image + (1, 0)
  float t[4];
  ASSERT_EQ(WarpFaceBySimilarity(&dst, &src, kIdentityPts, shifted, 3, t), 0);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(memcmp(dst.data[0] + y * dst.stride[0], src.data[0] + y * src.stride[0] + 3, 3), 0) << y;
    EXPECT_EQ(memcmp(dst.data[0] + y * dst.stride[0] + 3, src.data[0] + y * src.stride[0], 3 * 7), 0) << y;
  }
  // The grey form: luma sources sampled on their plane, colour by the 0.114 / 0.587 / 0.299 sum.
  OutlinePlane* grey = kazfoCreatePlane(8, 8, KAZFO_PLANE_U8);
  ASSERT_EQ(WarpFaceBySimilarityGray(grey, &src, kIdentityPts, kIdentityPts, 3, t), 0);
  const uint8_t* p = src.data[0] + 2 * src.stride[0] + 3 * 5;
  EXPECT_EQ(grey->u8()[2 * 8 + 5], uint8_t(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
  KAZ_IMAGE luma = kazImageCreate(20, 20, 9);
  for (int i = 0; i < 400; ++i) luma.data[0][i] = uint8_t(i);
  ASSERT_EQ(WarpFaceBySimilarityGray(grey, &luma, kIdentityPts, kIdentityPts, 3, t), 0);
  EXPECT_EQ(grey->u8()[3 * 8 + 4], luma.data[0][3 * 20 + 4]);
  kazfoSafeFree(grey);
  kazImageFree(&luma);
  kazImageFree(&src);
  kazImageFree(&dst);
}

TEST(WarpFaceBySimilarity, VectorAndPixelByPixelNv21CropsAgree) {
  // The same frame from an NV21 face: the vector form converts with 13 fractional bits, the
  // pixel-by-pixel one with 20, so they agree within two levels inside the source.
  KAZ_IMAGE src = facefix::MakeFaceImage(120, 120, 30, 30, 50, 18);
  KAZ_IMAGE a = kazImageCreate(64, 64, 1), b = kazImageCreate(64, 64, 1);
  const float image[6] = {30, 30, 90, 30, 30, 90}, crop[6] = {0, 0, 64, 0, 0, 64};
  float t[4];
  ASSERT_EQ(WarpFaceBySimilarity(&a, &src, image, crop, 3, t), 0);
  ASSERT_EQ(WarpFaceBySimilarityScalar(&b, &src, image, crop, 3, t), 0);
  int worst = 0;
  for (int y = 0; y < 62; ++y)
    for (int x = 0; x < 3 * 62; ++x)
      worst = std::max(worst, abs(a.data[0][y * a.stride[0] + x] - b.data[0][y * b.stride[0] + x]));
  EXPECT_LE(worst, 2);
  // The pixel-by-pixel normalised crop of an NV21 source against the vector one.
  const float theta[6] = {1, 0, 0, 0, 1, 0};
  const int32_t box[4] = {20, 20, 80, 80};
  ASSERT_EQ(get_normface_bili(&src, theta, box, 1, &a), 0);
  ASSERT_EQ(WarpNormFaceScalar(&src, theta, box, 1, &b), 0);
  worst = 0;
  for (int y = 0; y < 62; ++y)
    for (int x = 0; x < 3 * 62; ++x)
      worst = std::max(worst, abs(a.data[0][y * a.stride[0] + x] - b.data[0][y * b.stride[0] + x]));
  EXPECT_LE(worst, 2);
  // BGR24 sources take the normalised crop's own path.
  KAZ_IMAGE bgr = facefix::MakeFaceImage(120, 120, 30, 30, 50, 1);
  ASSERT_EQ(get_normface_bili(&bgr, theta, box, 4, &a), 0);
  ASSERT_EQ(WarpNormFaceScalar(&bgr, theta, box, 4, &b), 0);
  for (int y = 0; y < 64; ++y) ASSERT_EQ(memcmp(a.data[0] + y * a.stride[0], b.data[0] + y * b.stride[0], 3 * 64), 0);
  for (KAZ_IMAGE* i : {&src, &a, &b, &bgr}) kazImageFree(i);
}

TEST(GreyCrops, SquareMirrorsPartModesAndRegions) {
  KAZ_IMAGE src = RandomBgr(200, 200);
  OutlinePlane* a = kazfoCreatePlane(100, 100, KAZFO_PLANE_U8);
  OutlinePlane* b = kazfoCreatePlane(100, 100, KAZFO_PLANE_U8);
  float pa[82] = {}, pb[82] = {}, sa, sb;
  int32_t boxA[4], boxB[4];
  pa[0] = pb[0] = 80, pa[1] = pb[1] = 90;
  ASSERT_EQ(CropFaceSquareGray(a, &src, 70, 80, 40, 30, pa, boxA, &sa, 1), 0);
  ASSERT_EQ(CropFaceSquareGray(b, &src, 70, 80, 40, 30, pb, boxB, &sb, 0), 0);
  EXPECT_EQ(std::vector<int32_t>(boxA, boxA + 4), (std::vector<int32_t>{50, 55, 80, 80}));
  EXPECT_EQ(sa, 1.25f);
  EXPECT_EQ(pa[0], 37.5f);  // (80 - 50) x 1.25, the same for both flags
  EXPECT_EQ(pb[0], pa[0]);
  // Columns 0 .. 98 are computed (the covered area ends at 100; its last column stays 0); flag 0
  // writes the value of column c to column 99 - c.
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 99; ++x) ASSERT_EQ(a->u8()[y * 100 + x], b->u8()[y * 100 + 99 - x]) << x << "," << y;
  EXPECT_EQ(a->u8()[99], 0);
  EXPECT_EQ(b->u8()[0], 0);
  EXPECT_EQ(CropPartSquareGray(a, &src, 70, 80, 40, 30, 2, boxA, &sa, 0, 1, 1.5f), 2);
  EXPECT_EQ(CropPartSquareGray(a, &src, 70, 80, 40, 30, 1, boxA, &sa, 1, 1, 1.5f), 0);
  EXPECT_EQ(boxA[2], 35);
  OutlinePlane* plane = kazfoCreatePlane(200, 200, KAZFO_PLANE_U8);
  for (int i = 0; i < 200 * 200; ++i) plane->u8()[i] = uint8_t(i % 251);
  EXPECT_EQ(CropRegionGray(a, plane, 10, 10, 50, 50, 0, boxA, &sa), 0);
  EXPECT_EQ(sa, 2.0f);
  kazfoSafeFree(plane);
  kazfoSafeFree(a);
  kazfoSafeFree(b);
  kazImageFree(&src);
}

TEST(ClearLineBand, BandsAlongTheWholeLine) {
  OutlinePlane* p = kazfoCreatePlane(20, 20, KAZFO_PLANE_S16);
  auto fill = [&] { for (int i = 0; i < 400; ++i) p->s16()[i] = 1; };
  auto at = [&](int x, int y) { return p->s16()[y * 20 + x]; };
  // A vertical line at x = 10 (steep): five elements from x = 8 in every row.
  fill();
  EXPECT_EQ(ClearLineBand(p, 10, 3, 10, 6), 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 8; x <= 12; ++x) EXPECT_EQ(at(x, y), 0) << x << "," << y;
    EXPECT_EQ(at(7, y), 1);
    EXPECT_EQ(at(13, y), 1);
  }
  // A horizontal line at y = 5 (flat): five elements from y = 3 in every column.
  fill();
  EXPECT_EQ(ClearLineBand(p, 0, 5, 4, 5), 0);
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(at(x, 3), 0);
    EXPECT_EQ(at(x, 7), 0);
    EXPECT_EQ(at(x, 8), 1);
    EXPECT_EQ(at(x, 2), 1);
  }
  // Near the last column the band stops short of it.
  fill();
  ClearLineBand(p, 19, 0, 19, 10);
  EXPECT_EQ(at(17, 4), 0);
  EXPECT_EQ(at(18, 4), 0);
  EXPECT_EQ(at(19, 4), 1);
  fill();
  const float quad[8] = {5, 5, 14, 5, 14, 14, 5, 14};
  EXPECT_EQ(ClearQuadEdgeBands(p, quad), 0);
  EXPECT_EQ(at(10, 5), 0);
  EXPECT_EQ(at(14, 10), 0);
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(ClearQuadEdgeBands(nullptr, quad), 1);
  kazfoSafeFree(p);
}

TEST(SampleBilinearChroma, PairsRowsAndOutside) {
  // Chroma of a 4 x 4 luma picture: two pairs per row, two rows.
  const uint8_t uv[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  EXPECT_EQ(SampleBilinearChroma(uv, 4, 4, 0, 0, 0), 10.0);
  EXPECT_EQ(SampleBilinearChroma(uv, 4, 4, 1, 2, 2), 80.0);
  EXPECT_DOUBLE_EQ(SampleBilinearChroma(uv, 4, 4, 0, 1.5f, 0), 15.0);  // a quarter to the next pair
  EXPECT_EQ(SampleBilinearChroma(uv, 4, 4, 0, -1, 0), 128.0);
  EXPECT_EQ(SampleBilinearChroma(uv, 4, 4, 0, 0, 9), 128.0);
}

TEST(ConvertBGRToGrayScalar, EqualsTheVectorConversion) {
  KAZ_IMAGE src = RandomBgr(37, 11);
  OutlinePlane* a = kazfoCreatePlane(37, 11, KAZFO_PLANE_U8);
  OutlinePlane* b = kazfoCreatePlane(37, 11, KAZFO_PLANE_U8);
  ASSERT_EQ(ConvertBGRToGray(a, &src), 0);
  ASSERT_EQ(ConvertBGRToGrayScalar(b, &src), 0);
  EXPECT_EQ(memcmp(a->data, b->data, 37 * 11), 0);
  OutlinePlane* small = kazfoCreatePlane(5, 5, KAZFO_PLANE_U8);
  EXPECT_EQ(ConvertBGRToGrayScalar(small, &src), 3);
  for (OutlinePlane* p : {a, b, small}) kazfoSafeFree(p);
  kazImageFree(&src);
}
