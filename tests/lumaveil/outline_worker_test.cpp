// outline_worker_test.cpp: the face-outline worker of kazLumaveilGetDepth through the exported
// interface: the store it leaves in the handle (faces one after another, failed faces zeroed),
// the five-face limit that leaves the host's list alone, the cases without outlines and their
// lines, the join on every return, the thread's name, a thread that cannot start, the store's
// release, and the unused lock class.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/prctl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "faceoutline/kazfo_internal.h"
#include "platform/system.h"
#include "src/lumaveil_outline.h"
#include "tests/faceoutline/face_fixture.h"
#include "tests/lumaveil/lumaveil_fixture.h"

namespace {

using kaztest::HasLine;
using kaztest::HasLineStarting;
using kaztest::LogCapture;

constexpr int32_t kW = 360, kH = 300;

// A picture with two synthetic faces in NV21, and the rectangles of the faces.
struct Picture {
  KAZ_IMAGE img;
  Picture() {
    facefix::Canvas c(kW, kH, facefix::Rgb{90, 110, 140});
    facefix::DrawFace(c, facefix::FaceFrame(60, 70, 70));
    facefix::DrawFace(c, facefix::FaceFrame(230, 90, 80));
    img = facefix::ToImage(c, 18);
  }
  ~Picture() { kazImageFree(&img); }
};
const KAZ_RECT kFaceA{60, 70, 130, 140}, kFaceB{230, 90, 310, 170}, kTiny{5, 5, 8, 8};

// A depth map of the size the handle's library makes.
struct Depth {
  KAZ_IMAGE img{};
  void SizeFor(LumaveilHandle* h) {
    int32_t w = 0, hh = 0;
    EXPECT_EQ(kazLumaveilGetDepthSize(h, &w, &hh), 0);
    kazImageFree(&img);
    img = kazImageCreate(w, hh, 9);
  }
  ~Depth() { kazImageFree(&img); }
};

// The same faces detected directly, for comparison with the store.
std::vector<std::vector<int32_t>> DirectPoints(KAZ_IMAGE* img, std::vector<KAZ_RECT> rects) {
  OutlineInitParams p{0, 0, 3, 0, 0, 1};
  OutlineEngine* e = kazfoInit(&p);
  std::vector<int32_t> rolls(rects.size(), 0);
  FaceList faces{rects.data(), int32_t(rects.size()), rolls.data()};
  FaceOutline* out[KAZFO_MAX_FACES] = {};
  kazfoDetectOutline(e, img, &faces, out);
  std::vector<std::vector<int32_t>> pts;
  for (size_t i = 0; i < rects.size() && i < 5; ++i)
    pts.emplace_back(out[i]->points, out[i]->points + 2 * out[i]->iOutlinesNum);
  kazfoUninit(&e);
  return pts;
}

class OutlineWorkerTest : public kaztest::LumaveilTest {
 protected:
  LumaveilHandle* LitHandle(bool front = false) {
    LumaveilHandle* h = NewHandle(front);
    int32_t type = 1;
    EXPECT_EQ(kazLumaveilSetParam(h, 0x201, &type), 0);
    depth_.SizeFor(h);
    return h;
  }
  static const FaceOutline& Store(LumaveilHandle* h) { return h->outlineStore->records[0]; }
  static void ExpectJoined(LumaveilHandle* h) {
    EXPECT_EQ(h->outlineThread, nullptr);
    EXPECT_EQ(h->outlineEngine, nullptr);
  }
  Picture pic_;
  Depth depth_;
};

}  // namespace

TEST_F(OutlineWorkerTest, DepthCallLeavesTheFacesOutlinesInTheStore) {
  LumaveilHandle* h = LitHandle();
  std::vector<KAZ_RECT> rects = {kFaceA, kFaceB};
  int32_t rolls[2] = {0, 0};
  FaceList faces{rects.data(), 2, rolls};
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  ExpectJoined(h);
  ASSERT_NE(h->outlineStore, nullptr);
  const FaceOutline& s = Store(h);
  EXPECT_EQ(s.iOutlinesNum, 103);
  EXPECT_EQ(s.attributeCount, 10);
  EXPECT_EQ(s.poseCount, 3);
  EXPECT_EQ(s.status, 0);
  const auto direct = DirectPoints(&pic_.img, rects);
  for (int f = 0; f < 2; ++f)
    EXPECT_EQ(std::vector<int32_t>(s.points + 2 * 103 * f, s.points + 2 * 103 * (f + 1)), direct[f])
        << f;
  // Nothing beyond the two faces, and the four other records stay empty.
  for (int i = 2 * 103 * 2; i < kOutlineStorePoints; ++i) ASSERT_EQ(s.points[i], 0) << i;
  for (int r = 1; r < 5; ++r) EXPECT_EQ(h->outlineStore->records[r].points, nullptr);
  EXPECT_GT(s.pose[0], 0.0f);
  EXPECT_GT(s.pose[3], 0.0f);
}

TEST_F(OutlineWorkerTest, FailedFacesLeaveZeroSlicesBetweenFoundOnes) {
  LumaveilHandle* h = LitHandle();
  std::vector<KAZ_RECT> rects = {kFaceA, kTiny, kFaceB};
  FaceList faces{rects.data(), 3, nullptr};
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  const FaceOutline& s = Store(h);
  ASSERT_EQ(s.iOutlinesNum, 103);
  const auto direct = DirectPoints(&pic_.img, {kFaceA, kFaceB});
  EXPECT_EQ(std::vector<int32_t>(s.points, s.points + 206), direct[0]);
  for (int i = 206; i < 2 * 206; ++i) ASSERT_EQ(s.points[i], 0) << i;
  EXPECT_EQ(std::vector<int32_t>(s.points + 2 * 206, s.points + 3 * 206), direct[1]);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(s.attributes[i], 0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(s.pose[i], 0.0f);
  EXPECT_NE(s.attributes[20], 0);
}

namespace {

std::atomic<int> g_dl55Calls{0};
char g_threadName[32];

int32_t CountingDl55(OutlineFaceContext*, const KAZ_IMAGE*, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, int32_t* key, int32_t* lm) {
  ++g_dl55Calls;
  prctl(PR_GET_NAME, g_threadName, 0, 0, 0);
  memset(key, 0, sizeof(int32_t) * 82);
  memset(lm, 0, sizeof(int32_t) * 102);
  return 4;  // every face fails
}

struct FakeSteps {
  KazfoSteps steps = kazfoDefaultSteps();
  FakeSteps() {
    g_dl55Calls = 0;
    memset(g_threadName, 0, sizeof g_threadName);
    steps.dl55 = CountingDl55;
    kazfoSetStepsForTest(&steps);
  }
  ~FakeSteps() { kazfoSetStepsForTest(nullptr); }
};

}  // namespace

TEST_F(OutlineWorkerTest, FiveFacesReachTheEngineAndTheHostsListStaysAsItWas) {
  LumaveilHandle* h = LitHandle();
  std::vector<KAZ_RECT> rects(7, kFaceA);
  FaceList faces{rects.data(), 7, nullptr};
  {
    FakeSteps fake;
    LogCapture cap;
    gLumaveilLogLevel = 4;
    ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
    EXPECT_EQ(g_dl55Calls.load(), 5);
    EXPECT_STREQ(g_threadName, "boken_portraitl");  // the platform keeps 15 characters
    // Every face failed: the line, and a store without outlines.
    EXPECT_TRUE(HasLine(cap, "Fail to kazfoDetectOutline(), errorcode = 4 \n"));
    EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] outline process cost time:"));
    EXPECT_EQ(Store(h).iOutlinesNum, 0);
    EXPECT_EQ(Store(h).attributeCount, 0);
    EXPECT_EQ(Store(h).poseCount, 0);
  }
  EXPECT_EQ(faces.count, 7);
  // Seven found faces: five copied.
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  const FaceOutline& s = Store(h);
  EXPECT_EQ(s.iOutlinesNum, 103);
  const auto direct = DirectPoints(&pic_.img, {kFaceA});
  for (int f = 0; f < 5; ++f)
    EXPECT_EQ(std::vector<int32_t>(s.points + 206 * f, s.points + 206 * (f + 1)), direct[0]) << f;
  for (int i = 206 * 5; i < kOutlineStorePoints; ++i) ASSERT_EQ(s.points[i], 0) << i;
  EXPECT_EQ(faces.count, 7);
}

TEST_F(OutlineWorkerTest, NoFacesNoEngineAndAnEmptyStore) {
  LumaveilHandle* h = LitHandle();
  KAZ_RECT r = kFaceA;
  FaceList none{&r, 0, nullptr};
  for (FaceList* faces : {static_cast<FaceList*>(nullptr), &none}) {
    FakeSteps fake;
    LogCapture cap;
    gLumaveilLogLevel = 4;
    ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, faces, &depth_.img), 0);
    ExpectJoined(h);
    EXPECT_EQ(g_dl55Calls.load(), 0);
    ASSERT_NE(h->outlineStore, nullptr);
    EXPECT_EQ(Store(h).iOutlinesNum, 0);
    EXPECT_TRUE(HasLineStarting(cap, "[KELO_PERFORMENCE capture] outline process cost time:"));
    EXPECT_FALSE(HasLine(cap, "failed to load outline engine"));
  }
}

TEST_F(OutlineWorkerTest, EngineThatCannotBeMadeLeavesAnEmptyStore) {
  LumaveilHandle* h = LitHandle();
  KAZ_RECT r = kFaceA;
  FaceList faces{&r, 1, nullptr};
  KazfoSteps steps = kazfoDefaultSteps();
  steps.landmarkNetCreate = [](int32_t) -> LandmarkNet* { return nullptr; };
  kazfoSetStepsForTest(&steps);
  LogCapture cap;
  EXPECT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  kazfoSetStepsForTest(nullptr);
  ExpectJoined(h);
  EXPECT_TRUE(HasLine(cap, "failed to load outline engine"));
  EXPECT_EQ(Store(h).iOutlinesNum, 0);
}

TEST_F(OutlineWorkerTest, NoLightTypeNoStore) {
  LumaveilHandle* h = NewHandle(false);
  depth_.SizeFor(h);
  KAZ_RECT r = kFaceA;
  FaceList faces{&r, 1, nullptr};
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  EXPECT_EQ(h->outlineStore, nullptr);
  ExpectJoined(h);
}

TEST_F(OutlineWorkerTest, EveryReturnJoinsTheWorker) {
  // The front library refuses the orientation: its result comes back, after the worker ended and
  // left its outlines.
  LumaveilHandle* h = LitHandle(true);
  KAZ_RECT r = kFaceA;
  FaceList faces{&r, 1, nullptr};
  kazSegFrontSetParamStatus("orientation", 7);
  EXPECT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 7);
  ExpectJoined(h);
  EXPECT_EQ(Store(h).iOutlinesNum, 103);
  // The back library fails its process.
  LumaveilHandle* b = LitHandle(false);
  kazSegBackSetProcessStatus(6);
  EXPECT_EQ(kazLumaveilGetDepth(b, &pic_.img, 0, &faces, &depth_.img), 6);
  ExpectJoined(b);
  EXPECT_EQ(Store(b).iOutlinesNum, 103);
}

TEST_F(OutlineWorkerTest, WithoutASecondThreadTheOutlinesAreMadeOnTheCallersThread) {
  LumaveilHandle* h = LitHandle();
  KAZ_RECT r = kFaceA;
  FaceList faces{&r, 1, nullptr};
  kazPlatformFailNthThreadStart(1);  // the worker's thread is the call's first start
  EXPECT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  kazPlatformFailNthThreadStart(0);
  ExpectJoined(h);
  EXPECT_EQ(Store(h).iOutlinesNum, 103);
}

TEST_F(OutlineWorkerTest, StoresAreReplacedAndReleasedOnce) {
  LumaveilHandle* h = LitHandle();
  KAZ_RECT r = kFaceA;
  FaceList faces{&r, 1, nullptr};
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  ASSERT_EQ(kazLumaveilGetDepth(h, &pic_.img, 0, &faces, &depth_.img), 0);
  EXPECT_EQ(Store(h).iOutlinesNum, 103);
  // The handle's release frees the last store (the leak checker watches); releasing twice is
  // harmless.
  LumaveilHandle* g = LitHandle();
  ASSERT_EQ(kazLumaveilGetDepth(g, &pic_.img, 0, &faces, &depth_.img), 0);
  ReleaseOutlineState(g);
  EXPECT_EQ(g->outlineStore, nullptr);
  ReleaseOutlineState(g);
}

TEST_F(OutlineWorkerTest, HandlesOnTwoThreadsRunTheirOwnEngines) {
  // Two hosts' threads, each with its handle: two workers and two engines at once give each
  // handle the outlines one alone gives.
  LumaveilHandle* a = LitHandle();
  LumaveilHandle* b = LitHandle();
  std::vector<KAZ_RECT> ra = {kFaceA}, rb = {kFaceB};
  FaceList fa{ra.data(), 1, nullptr}, fb{rb.data(), 1, nullptr};
  Depth da, db;
  da.SizeFor(a);
  db.SizeFor(b);
  int32_t sa = -1, sb = -1;
  std::thread ta([&] { sa = kazLumaveilGetDepth(a, &pic_.img, 0, &fa, &da.img); });
  std::thread tb([&] { sb = kazLumaveilGetDepth(b, &pic_.img, 0, &fb, &db.img); });
  ta.join();
  tb.join();
  EXPECT_EQ(sa, 0);
  EXPECT_EQ(sb, 0);
  ExpectJoined(a);
  ExpectJoined(b);
  const auto direct = DirectPoints(&pic_.img, {kFaceA, kFaceB});
  EXPECT_EQ(std::vector<int32_t>(Store(a).points, Store(a).points + 206), direct[0]);
  EXPECT_EQ(std::vector<int32_t>(Store(b).points, Store(b).points + 206), direct[1]);
}

TEST(RecursiveMutexCond, DeadlinesCarryWholeSeconds) {
  struct Case {
    timespec now;
    uint64_t ms;
    timespec want;
  };
  const Case cases[] = {
      {{10, 900000000}, 1500, {12, 400000000}},
      {{10, 0}, 999, {10, 999000000}},
      {{10, 999999999}, 1, {11, 999999}},
      {{0, 500000000}, 3000500, {3001, 0}},
  };
  for (const Case& c : cases) {
    const timespec d = RecursiveMutexCond::Deadline(c.now, c.ms);
    EXPECT_EQ(d.tv_sec, c.want.tv_sec) << c.ms;
    EXPECT_EQ(d.tv_nsec, c.want.tv_nsec) << c.ms;
  }
  RecursiveMutexCond m;
  {
    ScopedMutexLock outer(&m);
    ScopedMutexLock inner(&m);  // recursive
    EXPECT_EQ(m.wait(5), ETIMEDOUT);
    inner.release();
    inner.release();  // the second release unlocks nothing
  }
  ScopedMutexLock none(nullptr);
  EXPECT_EQ(m.signal(), 0);
}
