// resources_test.cpp: the embedded tables: the face mesh and the two skin tables.
#include <gtest/gtest.h>

#include <set>

#include "velmar/resources/resources.h"
#include "velmar/resources/skin_rule.h"

namespace {

using namespace velmar;

TEST(FaceMesh, TwoHundredFourteenTrianglesOverEveryPoint) {
  ASSERT_EQ(getFaceMeshIndexCount(), 642);
  const uint16_t* idx = getFaceMeshIndices();
  std::set<int> used;
  std::set<std::set<int>> triangles;
  for (int t = 0; t < 214; ++t) {
    std::set<int> tri = {idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]};
    EXPECT_EQ(tri.size(), 3u) << t;
    triangles.insert(tri);
    used.insert(tri.begin(), tri.end());
  }
  EXPECT_EQ(triangles.size(), 214u);  // no triangle twice
  EXPECT_EQ(used.size(), 110u);
  EXPECT_EQ(*used.rbegin(), 109);
  // First and last triangles of the list.
  EXPECT_EQ(idx[0], 18);
  EXPECT_EQ(idx[1], 17);
  EXPECT_EQ(idx[2], 34);
  EXPECT_EQ(idx[641], 106);
}

TEST(SkinLut3D, GreyLikelihoodOnThe33CubedGrid) {
  ASSERT_EQ(getSkinLut3DWidth(), 33);
  ASSERT_EQ(getSkinLut3DHeight(), 1089);
  const uint8_t* lut = getSkinLut3DData();
  int32_t high = 0;
  for (int i = 0; i < 33 * 1089; ++i) {
    ASSERT_EQ(lut[3 * i], lut[3 * i + 1]);
    ASSERT_EQ(lut[3 * i], lut[3 * i + 2]);
    high = lut[3 * i] > high ? lut[3 * i] : high;
  }
  EXPECT_GT(high, 200);  // some colours are skin
  // Black, white and pure blue are not; texel (x, y, z) is column x of row z x 33 + y.
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[(size_t(32 * 33 + 32) * 33 + 32) * 3], 0);
  EXPECT_EQ(lut[(size_t(32 * 33 + 0) * 33 + 0) * 3], 0);
  // A typical skin colour (R 224, G 172, B 140) is.
  const int x = 28, y = 22, z = 18;
  EXPECT_GT(lut[(size_t(z * 33 + y) * 33 + x) * 3], 128);
  // The CPU table follows the same rule at its cell centres.
  EXPECT_EQ(getSkinLutCpuData()[(120 >> 4) * 16384 + (110 >> 1) * 128 + (152 >> 1)],
            skinLikelihoodYUV(120 / 16 * 16 + 8, 110 / 2 * 2 + 1, 152 / 2 * 2 + 1));
}

}  // namespace
