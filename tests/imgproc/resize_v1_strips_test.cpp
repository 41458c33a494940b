// resize_v1_strips_test.cpp: strips of the second-generation resamplers run at the same time on
// several threads (as the 16-bit guided filter runs the 32-bit resize) give the image of one call;
// under TSan this also shows that no entry shares state between calls.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "src/imgproc/kaz_resize_v1.h"
#include "tests/imgproc/resize_v1_model.h"
#include "tests/util/test_data.h"

using kaztest::V1Image;

namespace {

typedef int32_t (*Entry)(const KAZ_IMAGE*, KAZ_IMAGE*, int32_t, int32_t);

// Runs entry over the strips [bounds[i], bounds[i + 1]), one thread per strip, and answers the OR
// of the statuses.
int RunStrips(Entry entry, const KAZ_IMAGE* src, KAZ_IMAGE* dst, const std::vector<int>& bounds) {
  const size_t strips = bounds.size() - 1;
  std::vector<int> status(strips, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < strips; ++i) {
    const int r0 = bounds[i], r1 = bounds[i + 1];
    threads.emplace_back([=, &status] { status[i] = entry(src, dst, r0, r1); });
  }
  for (auto& t : threads) t.join();
  int st = 0;
  for (int s : status) st |= s;
  return st;
}

struct Case {
  const char* name;
  Entry entry;
  std::function<V1Image()> src, dst;
  std::vector<int> bounds;  // strip bounds the entry's row rule tiles with
};

}  // namespace

TEST(kazResizeV1Strips, ParallelStripsEqualOneCall) {
  const Case cases[] = {
      {"int32", kazResizeInt32Rows, [] { return V1Image(37, 29, 4 * 37, 29); },
       [] { return V1Image(53, 61, 4 * 53, 61, 0, 0, 4); }, {0, 20, 40, 61}},
      {"grey", kazResizeGrayRows, [] { return V1Image(70, 40, 70, 40); },
       [] { return V1Image(45, 77, 45, 77); }, {0, 13, 30, 31, 77}},
      {"two-plane", kazResizeNVRows, [] { return V1Image(40, 30, 40, 30, 40, 15); },
       [] { return V1Image(66, 50, 66, 50, 66, 25); }, {0, 12, 26, 38, 50}},
      {"four-byte", kazResizeC4Rows, [] { return V1Image(41, 23, 4 * 41, 23); },
       [] { return V1Image(29, 57, 4 * 29, 57); }, {0, 9, 33, 57}},
      {"4x four-byte", kazUpscale4xC4Rows, [] { return V1Image(11, 10, 44, 10); },
       [] { return V1Image(44, 40, 176, 40); }, {0, 8, 12, 28, 40}},
      {"5x grey", kazUpscale5xGrayRows, [] { return V1Image(20, 12, 20, 12); },
       [] { return V1Image(100, 60, 100, 60); }, {0, 17, 32, 47, 60}},
      {"float 1/4", kazDownscale4xF1Rows, [] { return V1Image(64, 48, 256, 48); },
       [] { return V1Image(16, 12, 64, 12); }, {0, 3, 5, 12}},
      {"float two-plane", kazResizeFNVRows, [] { return V1Image(20, 16, 80, 16, 80, 8); },
       [] { return V1Image(34, 26, 136, 26, 136, 13); }, {0, 7, 15, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V1Image src = c.src(), whole = c.dst(), strips = c.dst();
    src.RandomBytes(kaztest::Seed());
    if (c.entry == kazDownscale4xF1Rows || c.entry == kazResizeFNVRows) src.RandomFloats(kaztest::Seed());
    const int h = whole.img()->height;
    ASSERT_EQ(c.entry(src.img(), whole.img(), 0, h), 0);
    ASSERT_EQ(RunStrips(c.entry, src.img(), strips.img(), c.bounds), 0);
    EXPECT_TRUE(strips.SamePixels(whole));
  }
}
