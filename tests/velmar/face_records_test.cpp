// face_records_test.cpp: NativeFace copies, clear and resize, and the completion of the face mesh
// (points 103 to 109).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "velmar/face_mesh.h"
#include "velmar/face_records.h"

namespace {

using namespace velmar;

float* Points(int32_t n, float base) {
  float* p = static_cast<float*>(calloc(size_t(n) * 2, sizeof(float)));
  for (int32_t i = 0; i < 2 * n; ++i) p[i] = base + i;
  return p;
}

TEST(NativeFace, DeepCopyKeepsAndGrowsTheDestinationArrays) {
  NativeFace src = {}, dst = {};
  src.faceNum = 2;
  src.imageWidth = 640;
  src.faces[0] = {10, 0.1f, 0.2f, 0.3f, 0.4f, Points(103, 0), 103};
  src.faces[1] = {20, 0.5f, 0.6f, 0.7f, 0.8f, Points(4, 100), 4};
  src.faces[2].roll = 7;
  dst.faces[1].pOutline = Points(50, 9);  // large enough: kept
  dst.faces[1].nOutlineNum = 50;
  float* keep = dst.faces[1].pOutline;
  dst.faces[3].pOutline = Points(3, 1);  // beyond the source's faces: kept, zero-filled
  dst.faces[3].nOutlineNum = 3;
  ASSERT_TRUE(copyNativeFace(src, &dst));
  EXPECT_EQ(dst.faceNum, 2);
  EXPECT_EQ(dst.imageWidth, 640);
  EXPECT_EQ(dst.faces[0].nOutlineNum, 103);
  EXPECT_EQ(dst.faces[0].pOutline[205], 205.0f);
  EXPECT_EQ(dst.faces[1].pOutline, keep);
  EXPECT_EQ(dst.faces[1].nOutlineNum, 4);
  EXPECT_EQ(dst.faces[1].pOutline[7], 107.0f);
  EXPECT_EQ(dst.faces[1].ymax, 0.8f);
  EXPECT_EQ(dst.faces[2].roll, 7);
  EXPECT_EQ(dst.faces[3].nOutlineNum, 3);
  EXPECT_EQ(dst.faces[3].pOutline[5], 0.0f);
  clearNativeFace(&dst);
  EXPECT_EQ(dst.faces[0].pOutline, nullptr);
  EXPECT_EQ(dst.faceNum, 0);
  ASSERT_TRUE(resizeNativeFace(&dst, 7, 110));
  EXPECT_EQ(dst.faceNum, 5);
  EXPECT_EQ(dst.faces[4].nOutlineNum, 110);
  clearNativeFace(&dst);
  clearNativeFace(&src);
}

TEST(completeFaceMesh, DerivesTheForeheadAndTheFrame) {
  NativeFaceEntry e = {};
  e.nOutlineNum = 103;
  e.pOutline = static_cast<float*>(calloc(103 * 2, sizeof(float)));
  auto set = [&](int k, float x, float y) {
    e.pOutline[2 * k] = x;
    e.pOutline[2 * k + 1] = y;
  };
  // Contour ends, chin, between the eyebrows, the eyebrows and the inner lips.
  set(0, 0.2f, 0.4f);
  set(18, 0.8f, 0.4f);
  set(9, 0.5f, 0.9f);
  set(101, 0.5f, 0.35f);
  for (int k : {21, 22, 26, 27}) set(k, 0.3f, 0.3f);
  for (int k : {31, 32, 36, 37}) set(k, 0.7f, 0.3f);
  set(88, 0.5f, 0.7f);
  set(90, 0.5f, 0.74f);
  ASSERT_TRUE(completeFaceMesh(&e));
  ASSERT_EQ(e.nOutlineNum, 110);
  auto at = [&](int k) { return std::make_pair(e.pOutline[2 * k], e.pOutline[2 * k + 1]); };
  // P103 = 2 M - mouth centre, M = (0.5, 0.3), mouth (0.5, 0.72).
  EXPECT_NEAR(at(103).first, 0.5f, 1e-6);
  EXPECT_NEAR(at(103).second, -0.12f, 1e-6);
  // A = (P103 + P0) / 2 = (0.35, 0.14), v = A - P0 = (0.15, -0.26): P104 = A + 0.5 (v.y, -v.x).
  EXPECT_NEAR(at(104).first, 0.35f - 0.13f, 1e-6);
  EXPECT_NEAR(at(104).second, 0.14f - 0.075f, 1e-6);
  // B = (0.65, 0.14), w = (-0.15, -0.26): P105 = B + 0.5 (-w.y, w.x).
  EXPECT_NEAR(at(105).first, 0.65f + 0.13f, 1e-6);
  EXPECT_NEAR(at(105).second, 0.14f - 0.075f, 1e-6);
  // D = 0.75 (P18 - P0) = (0.45, 0); E = 1.5 (P101 - P9) = (0, -0.825).
  EXPECT_NEAR(at(106).first, 0.05f, 1e-6);
  EXPECT_NEAR(at(106).second, 1.725f, 1e-6);
  EXPECT_NEAR(at(107).first, 0.95f, 1e-6);
  EXPECT_NEAR(at(108).first, 0.95f, 1e-6);
  EXPECT_NEAR(at(108).second, -0.475f, 1e-6);
  EXPECT_NEAR(at(109).first, 0.05f, 1e-6);
  // Recomputed in place on an array of 110.
  float* same = e.pOutline;
  set(88, 0.5f, 0.5f);
  set(90, 0.5f, 0.5f);
  ASSERT_TRUE(completeFaceMesh(&e));
  EXPECT_EQ(e.pOutline, same);
  EXPECT_NEAR(at(103).second, 0.1f, 1e-6);
  free(e.pOutline);
  NativeFaceEntry shortFace = {};
  shortFace.nOutlineNum = 4;
  shortFace.pOutline = Points(4, 0);
  EXPECT_FALSE(completeFaceMesh(&shortFace));
  free(shortFace.pOutline);
}

}  // namespace
