// concurrent_handles_test.cpp: handles of both cameras made, used and released on threads of
// their own at the same time, as a host with several camera sessions does: every exported image
// call answers as it does alone and writes the same bytes. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::PlaneImage;

// One session: Init, the depth map, every effect on it, Uninit. The statuses and output bytes of
// each call, in order.
struct Session {
  std::vector<int32_t> statuses;
  std::vector<std::vector<uint8_t>> outputs;
};

Session RunSession(bool front, uint32_t seed) {
  Session s;
  LumaveilHandle* h = nullptr;
  s.statuses.push_back(kazLumaveilInit(&h, front ? 1u : 0u));
  if (h == nullptr) return s;
  int32_t dw = 0, dh = 0;
  s.statuses.push_back(kazLumaveilGetDepthSize(h, &dw, &dh));
  const int32_t w = 192, hh = 144;
  PlaneImage in(KAZ_FMT_NV21, w, hh), depth(KAZ_FMT_GRAY, dw, dh);
  in.Randomize(seed);
  KAZ_RECT rect = {70, 40, 120, 100};
  int32_t roll = 0;
  FaceList faces = {&rect, 1, &roll};
  s.statuses.push_back(kazLumaveilGetDepth(h, in.img(), 0, &faces, depth.img()));
  s.outputs.push_back(depth.Bytes());
  for (int call = 0; call < 4; ++call) {
    PlaneImage out(call == 3 ? KAZ_FMT_GRAY : KAZ_FMT_NV21, w, hh, 0, 0xA5);
    KAZ_BOKEH_PARAM param = {0, 60, nullptr};
    switch (call) {
      case 0:
        s.statuses.push_back(
            kazLumaveilProcess(h, in.img(), depth.img(), out.img(), &param, &faces));
        break;
      case 1:
        s.statuses.push_back(kazLumaveilProcessFeather(h, in.img(), depth.img(), 0, out.img(), 10,
                                                       255, &faces));
        break;
      case 2:
        s.statuses.push_back(
            kazImageSingleColorBackground(h, in.img(), depth.img(), 0, out.img(), &faces));
        break;
      default:
        s.statuses.push_back(
            kazLumaveilSegmentation(h, in.img(), depth.img(), 0, &faces, out.img()));
        break;
    }
    s.outputs.push_back(out.Bytes());
  }
  kazLumaveilUninit(&h);
  return s;
}

class ConcurrentHandlesTest : public kaztest::LumaveilTest {};

TEST_F(ConcurrentHandlesTest, SessionsOnSeveralThreadsMatchTheirRunsAlone) {
  constexpr int kThreads = 4;
  Session alone[kThreads];
  for (int i = 0; i < kThreads; ++i) alone[i] = RunSession(i % 2 == 0, 100 + i);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(alone[i].statuses.size(), 7u) << i;
    for (int32_t st : alone[i].statuses) EXPECT_EQ(st, 0) << i;
  }

  Session together[kThreads];
  std::vector<std::thread> threads;
  for (int round = 0; round < 2; ++round) {
    threads.clear();
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&together, i] { together[i] = RunSession(i % 2 == 0, 100 + i); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", session " + std::to_string(i) +
                   (i % 2 == 0 ? " (front)" : " (back)"));
      EXPECT_EQ(together[i].statuses, alone[i].statuses);
      ASSERT_EQ(together[i].outputs.size(), alone[i].outputs.size());
      for (size_t k = 0; k < alone[i].outputs.size(); ++k)
        EXPECT_TRUE(together[i].outputs[k] == alone[i].outputs[k]) << "output " << k;
    }
  }
}

}  // namespace
