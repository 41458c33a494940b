// tone_curves_test.cpp: the tone curves' telling values for the pipelines' parameters, their end
// points and the repeated entries.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "refocus/refocus_internal.h"

namespace {

std::unique_ptr<ToneCurves> Build(float g, float s, float p) {
  std::unique_ptr<ToneCurves> c(new ToneCurves());
  c->g = g;
  c->s = s;
  c->p = p;
  BuildToneCurves(c.get());
  return c;
}

TEST(BuildToneCurves, TellingValues) {
  const auto c = Build(3.5f, 4.0f, 2.0f);
  struct Entry {
    const int32_t* table;
    int index, value;
  };
  const Entry ints[] = {{c->forwardInt, 64, 24},   {c->forwardInt, 128, 182},
                        {c->forwardInt, 192, 240}, {c->forwardInt, 255, 255},
                        {c->forwardInt, 0, 0},     {c->inverseInt, 0, 0},
                        {c->inverseInt, 1, 37},    {c->inverseInt, 16, 59},
                        {c->inverseInt, 128, 103}, {c->inverseInt, 192, 134},
                        {c->inverseInt, 255, 255}};
  for (const Entry& e : ints) EXPECT_EQ(e.table[e.index], e.value) << "index " << e.index;
  const int out[][2] = {{0, 0},       {1024, 24},   {2048, 182}, {3072, 240},
                        {4078, 255},  {4080, 255},  {4095, 255}};
  for (const auto& o : out) EXPECT_EQ(c->outputCurve[o[0]], o[1]) << "index " << o[0];
  EXPECT_FLOAT_EQ(c->forward[0], 0.0f);
  EXPECT_FLOAT_EQ(c->inverse[0], 0.0f);
  EXPECT_FLOAT_EQ(c->forward[255], 1.0f);
  EXPECT_FLOAT_EQ(c->inverse[255], 1.0f);
  EXPECT_EQ(c->forward[256], c->forward[255]);
  EXPECT_EQ(c->inverse[256], c->inverse[255]);
}

// G inverts F on the 0..255 scale to within the integer rounding, and both tables rise.
TEST(BuildToneCurves, InverseAndMonotone) {
  const auto c = Build(3.5f, 4.0f, 2.0f);
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(c->forwardInt[i], c->forwardInt[i - 1]) << i;
    EXPECT_GE(c->inverseInt[i], c->inverseInt[i - 1]) << i;
    EXPECT_NEAR(c->forward[static_cast<int>(c->inverse[i] * 255.0f + 0.5f)] * 255.0f, i, 8.0f) << i;
  }
  for (int j = 1; j < 4096; ++j) EXPECT_GE(c->outputCurve[j], c->outputCurve[j - 1]) << j;
}

TEST(BuildToneCurves, RebuildIsIdentical) {
  const auto a = Build(3.5f, 4.0f, 2.0f);
  const auto b = Build(3.5f, 4.0f, 2.0f);
  BuildToneCurves(b.get());
  EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(ToneCurves)), 0);
}

}  // namespace
