// portrait_light_threads_test.cpp: kazPortraitLightProcess on four handles at once, each on a
// thread of its own, as a host with several camera sessions does. Every call makes its own EGL
// context on the one process-wide default display; one call's end must not end the display under
// the others. Each call answers 0, logs no error, writes the bytes it writes alone, and the
// resident size stays flat over the rounds. Run under ThreadSanitizer too. The test runs with
// glibc's mmap threshold fixed, and with the GL driver's shader cache in the build tree (every
// call compiles the framework's programs afresh in a new context; cached, a call takes a tenth of
// the time).
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/android_log.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/velmar/gl_pin.h"
#include "tests/velmar/gl_test_env.h"

namespace {

using kaztest::LogCapture;
using kaztest::PlaneImage;

constexpr int kThreads = 4;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators hold freed memory back (quarantine, shadow): the resident size is
// not read there, and fewer calls keep the time in bounds.
constexpr bool kReadResident = false;
constexpr int kRounds = 2;
constexpr int kCallsPerRound[] = {0, 1};
#else
constexpr bool kReadResident = true;
constexpr int kRounds = 3;  // the first warms the driver and the allocator up
// What each thread does in one round: its calls, by size index, in order.
constexpr int kCallsPerRound[] = {0, 1, 1, 0, 1, 1};
#endif

// The two picture sizes; the face lies inside the small one, so one outline serves both.
struct Size {
  int32_t w, h;
};
constexpr Size kSizes[] = {{1280, 960}, {160, 120}};
constexpr KAZ_RECT kFace = {40, 24, 120, 96};

// One capture of one thread: a picture of its own (seeded by thread and size), its subject mask,
// and the output, filled beforehand so that bytes the call does not write compare equal too.
struct Capture {
  PlaneImage in, mask, out;
  KAZ_RECT rect = kFace;
  int32_t roll = 0;
  FaceList faces = {&rect, 1, &roll};
  int32_t orientation = 0;
  Capture(Size s, uint32_t seed)
      : in(KAZ_FMT_NV21, s.w, s.h), mask(KAZ_FMT_GRAY, s.w / 4, s.h / 4),
        out(KAZ_FMT_NV21, s.w, s.h, 0, 0x5A) {
    // A smooth picture with a little noise: light and shade of the filters show on it.
    uint32_t r = seed * 2654435761u + 1;
    for (int32_t y = 0; y < s.h; ++y)
      for (int32_t x = 0; x < s.w; ++x) {
        r = r * 1664525u + 1013904223u;
        in.row(0, y)[x] = static_cast<uint8_t>(60 + (x * 120) / s.w + (y * 40) / s.h + (r >> 29));
      }
    for (int32_t y = 0; y < in.rows(1); ++y)
      for (int32_t x = 0; x < in.rowBytes(1); ++x)
        in.row(1, y)[x] = static_cast<uint8_t>((x & 1) ? 118 + seed % 8 : 140 - seed % 8);
    // The subject: an ellipse about the face, soft at its edge.
    const double cx = (kFace.left + kFace.right) / 8.0, cy = (kFace.top + kFace.bottom) / 8.0;
    for (int32_t y = 0; y < mask.rows(0); ++y)
      for (int32_t x = 0; x < mask.rowBytes(0); ++x) {
        const double dx = (x - cx) / 14.0, dy = (y - cy) / 18.0, d = dx * dx + dy * dy;
        mask.row(0, y)[x] = d < 1.0 ? 255 : (d < 1.5 ? static_cast<uint8_t>(510 * (1.5 - d)) : 0);
      }
  }
  int32_t Run(LumaveilHandle* h) {
    return kazPortraitLightProcess(h, in.img(), mask.img(), out.img(), &orientation, &faces);
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v;
    for (int p = 0; p < out.planes(); ++p)
      for (int32_t y = 0; y < out.rows(p); ++y)
        v.insert(v.end(), out.row(p, y), out.row(p, y) + out.rowBytes(p));
    return v;
  }
};

// Resident bytes, after the allocator has handed its free pages back: glibc keeps freed memory
// in the arenas of the threads that freed it (one arena per thread under contention), which
// would show as growth on every round of new threads although nothing stays allocated.
long ResidentBytes() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  long size = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int n = fscanf(f, "%ld %ld", &size, &resident);
  fclose(f);
  return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

class PortraitLightThreadsTest : public kaztest::LumaveilTest {};

TEST_F(PortraitLightThreadsTest, FourHandlesOnFourThreadsRelightAsAloneAndKeepNothing) {
  if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
  ASSERT_TRUE(veltest::PinGLDriverOnce()) << "no EGL context on the surfaceless platform";
  // Light types 0 to 3, both output roads (light parameter 0: shared GPU memory, 1: read-back).
  LumaveilHandle* handles[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    handles[t] = NewHandle(false);
    ASSERT_NE(handles[t], nullptr);
    int32_t type = t, param = t & 1;
    ASSERT_EQ(kazLumaveilSetParam(handles[t], KAZ_PARAM_LIGHT_TYPE, &type), 0);
    ASSERT_EQ(kazLumaveilSetParam(handles[t], KAZ_PARAM_LIGHT_PARAM, &param), 0);
    kaztest::StoreFace(handles[t], kFace);
  }
  const auto seed = [](int t, int s) { return static_cast<uint32_t>(10 * t + s + 1); };

  // Alone: each thread's two captures, one call at a time on this thread.
  std::vector<uint8_t> alone[kThreads][2];
  for (int t = 0; t < kThreads; ++t)
    for (int s = 0; s < 2; ++s) {
      Capture c(kSizes[s], seed(t, s));
      ASSERT_EQ(c.Run(handles[t]), 0) << "thread " << t << ", size " << s;
      alone[t][s] = c.Bytes();
      ASSERT_NE(alone[t][s], Capture(kSizes[s], seed(t, s)).Bytes()) << "not relit";
    }

  LogCapture log;
  struct Result {
    int thread, round, call;
    int32_t status;
    bool same;
  };
  std::vector<Result> results[kThreads];
  long resident[kRounds] = {};
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        int call = 0;
        for (int s : kCallsPerRound) {
          Capture c(kSizes[s], seed(t, s));
          const int32_t status = c.Run(handles[t]);
          results[t].push_back({t, round, call++, status, c.Bytes() == alone[t][s]});
        }
      });
    for (std::thread& th : threads) th.join();
    if (kReadResident) resident[round] = ResidentBytes();
  }

  for (const auto& rs : results)
    for (const Result& r : rs) {
      EXPECT_EQ(r.status, 0) << "thread " << r.thread << ", round " << r.round << ", call " << r.call;
      EXPECT_TRUE(r.same) << "thread " << r.thread << ", round " << r.round << ", call " << r.call;
    }
  for (const kaztest::LogLine& l : log.lines())
    EXPECT_LT(l.prio, KAZ_LOG_PRIO_ERROR) << l.tag << ": " << l.text;

  // A call whose context outlives it keeps about 9 MB on average (its textures and driver
  // state); the rounds after the first run 48 calls.
  if (kReadResident) {
    printf("resident after each round (MB):");
    for (long r : resident) printf(" %.1f", r / 1048576.0);
    printf("\n");
    const long grown = resident[kRounds - 1] - resident[0];
    EXPECT_LT(grown, 16L << 20) << "resident size grew by " << grown << " bytes";
  }
}

}  // namespace
