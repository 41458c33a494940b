// alloc_failure_test.cpp: every exported call with one allocation failing, as on a device low on
// memory. A clean run counts the allocations of one call; then, for each of them in turn (a sample
// for the 12 MP photos and the outline worker), a child process fails exactly that one and checks
// that the call neither aborts nor hangs (a time limit), answers a status the call documents,
// writes nothing it must not write on failure, and that the next call on the same handle gives the
// clean run's bytes. The clean run is a child too, so every child starts from the same untouched
// process: segmentation not started, no working memory kept, the SoC not read yet.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "src/lumaveil_outline.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/util/failing_alloc.h"

namespace {

using kaztest::PlaneImage;

// Exit codes of a child.
enum ChildExit : int {
  kChildOk = 0,
  kChildBadStatus = 10,      // a status the call does not document
  kChildWroteOnFailure = 11, // an out-parameter written by a failed call
  kChildNotRecovered = 12,   // the next call failed
  kChildWrongBytes = 13,     // the next call gave other bytes than a clean one
  kChildCleanMismatch = 14,  // clean run: two calls gave different bytes
  kChildThrew = 15,          // an exception left the call
};

// A photo of noise over smooth ramps, and a depth map with a near subject disc, a ring of
// middle values and a far background.
void DrawPhoto(PlaneImage& img, uint32_t seed) {
  img.Randomize(seed);
  for (int p = 0; p < img.planes(); ++p)
    for (int32_t y = 0; y < img.rows(p); ++y)
      for (int32_t x = 0; x < img.rowBytes(p); ++x) {
        uint8_t& v = img.row(p, y)[x];
        v = static_cast<uint8_t>(v / 8 + (x * 160 / img.rowBytes(p) + y * 60 / img.rows(p)));
      }
}

void DrawDepth(PlaneImage& depth) {
  const int32_t w = depth.img()->width, h = depth.img()->height;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t dx = 2 * x - w, dy = 2 * y - h, r2 = dx * dx + dy * dy;
      const int64_t inner = int64_t{w} * w / 4;
      depth.row(0, y)[x] = r2 < inner ? 0 : (r2 < inner * 3 / 2 ? 128 : 255);
    }
}

// One exported call on a handle made before any child starts.
class CallUnderTest {
 public:
  virtual ~CallUnderTest() = default;
  virtual int32_t Call() = 0;
  // What a call leaves for the host: output bytes, sizes or handle fields.
  virtual std::vector<uint8_t> Result() = 0;
  virtual bool Documented(int32_t status) const { return status == 0 || status == 5; }
  // False when a call that answered status wrote an out-parameter it must leave alone then.
  virtual bool KeptOnFailure(int32_t status) { return true; }
};

// The images of an image call: photo, depth or mask, output, one face.
struct Scene {
  PlaneImage in, depth, out;
  KAZ_RECT rect;
  int32_t roll = 0;
  FaceList faces;
  Scene(int32_t w, int32_t h, int32_t depthSide, int32_t outFormat)
      : in(KAZ_FMT_NV21, w, h),
        depth(KAZ_FMT_GRAY, depthSide, depthSide),
        out(outFormat, w, h),
        rect{w * 2 / 5, h / 4, w * 3 / 5, h / 2},
        faces{&rect, 1, &roll} {
    DrawPhoto(in, static_cast<uint32_t>(w * 7 + h));
    DrawDepth(depth);
  }
};

enum class Effect { kBlur, kFeather, kSingleColor, kSegmentation };

class EffectCall : public CallUnderTest {
 public:
  EffectCall(LumaveilHandle* h, Effect e, int32_t w, int32_t hgt)
      : h_(h), e_(e), s_(w, hgt, 512, e == Effect::kSegmentation ? KAZ_FMT_GRAY : KAZ_FMT_NV21) {}
  int32_t Call() override {
    switch (e_) {
      case Effect::kBlur: {
        KAZ_BOKEH_PARAM param{0, 80, nullptr};
        return kazLumaveilProcess(h_, s_.in.img(), s_.depth.img(), s_.out.img(), &param,
                                  &s_.faces);
      }
      case Effect::kFeather:
        return kazLumaveilProcessFeather(h_, s_.in.img(), s_.depth.img(), 0, s_.out.img(), 40, 0,
                                         &s_.faces);
      case Effect::kSingleColor:
        return kazImageSingleColorBackground(h_, s_.in.img(), s_.depth.img(), 0, s_.out.img(),
                                             &s_.faces);
      case Effect::kSegmentation:
        return kazLumaveilSegmentation(h_, s_.in.img(), s_.depth.img(), 0, &s_.faces,
                                       s_.out.img());
    }
    return -100;
  }
  std::vector<uint8_t> Result() override { return s_.out.Bytes(); }

 private:
  LumaveilHandle* h_;
  Effect e_;
  Scene s_;
};

class DepthCall : public CallUnderTest {
 public:
  // With a light type the face-outline worker runs beside the segmentation.
  DepthCall(LumaveilHandle* h, bool front, int32_t lightType = -1)
      : h_(h), s_(640, 480, front ? 256 : 512, KAZ_FMT_GRAY) {
    if (lightType >= 0) kazLumaveilSetParam(h_, KAZ_PARAM_LIGHT_TYPE, &lightType);
  }
  int32_t Call() override {
    return kazLumaveilGetDepth(h_, s_.in.img(), 90, &s_.faces, s_.depth.img());
  }
  // The depth map, and the outlines the call left in the handle.
  std::vector<uint8_t> Result() override {
    std::vector<uint8_t> r = s_.depth.Bytes();
    const OutlineStore* store = h_->outlineStore;
    if (store != nullptr) {
      const FaceOutline& f = store->records[0];
      auto add = [&r](const void* p, size_t bytes) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (b != nullptr) r.insert(r.end(), b, b + bytes);
      };
      const int32_t counts[3] = {f.iOutlinesNum, f.attributeCount, f.poseCount};
      add(counts, sizeof counts);
      add(f.points, sizeof(int32_t) * kOutlineStorePoints);
      add(f.attributes, sizeof(int32_t) * kOutlineStoreAttributes);
      add(f.pose, sizeof(float) * kOutlineStorePose);
    }
    return r;
  }
  // 2: the segmentation library did not start; the next depth call starts it.
  bool Documented(int32_t status) const override {
    return status == 0 || status == 2 || status == 5;
  }

 private:
  LumaveilHandle* h_;
  Scene s_;
};

class DepthSizeCall : public CallUnderTest {
 public:
  explicit DepthSizeCall(LumaveilHandle* h) : h_(h) {}
  int32_t Call() override {
    size_[0] = size_[1] = kUnwritten;
    return kazLumaveilGetDepthSize(h_, &size_[0], &size_[1]);
  }
  std::vector<uint8_t> Result() override {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(size_);
    return std::vector<uint8_t>(b, b + sizeof size_);
  }
  bool Documented(int32_t status) const override { return status == 0 || status == 2; }
  bool KeptOnFailure(int32_t status) override {
    return status == 0 || (size_[0] == kUnwritten && size_[1] == kUnwritten);
  }

 private:
  static constexpr int32_t kUnwritten = -7;
  LumaveilHandle* h_;
  int32_t size_[2] = {kUnwritten, kUnwritten};
};

class InitCall : public CallUnderTest {
 public:
  explicit InitCall(uint32_t flags) : flags_(flags) {}
  int32_t Call() override {
    h_ = Sentinel();
    return kazLumaveilInit(&h_, flags_);
  }
  // The new handle's fields and the log level the call set.
  std::vector<uint8_t> Result() override {
    std::vector<uint8_t> r(5, 0xEE);
    if (h_ != nullptr && h_ != Sentinel()) {
      r[0] = h_->isFront;
      r[1] = h_->captureEffectFirst;
      r[2] = static_cast<uint8_t>(h_->lightType);
      r[3] = h_->segInited;
    }
    r[4] = static_cast<uint8_t>(gLumaveilLogLevel.load());
    return r;
  }
  bool KeptOnFailure(int32_t status) override { return status == 0 || h_ == Sentinel(); }

 private:
  static LumaveilHandle* Sentinel() {
    return reinterpret_cast<LumaveilHandle*>(uintptr_t{0x5a5a0});
  }
  uint32_t flags_;
  LumaveilHandle* h_ = nullptr;
};

// What the clean run and the children share: a header, then the clean run's result.
struct SharedRun {
  int32_t status[2];
  long allocations;
  int64_t micros;
  size_t bytes;
  uint8_t result[1];
};

int64_t NowUs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

class AllocFailureTest : public kaztest::LumaveilTest {
 protected:
  void SetUp() override {
    kaztest::LumaveilTest::SetUp();
    // Debug lines and capture dumps on: their helpers run inside every call.
    kazPropertySet("camera.bokeh.log_level", "4");
    log_ = testing::TempDir() + "kaz_alloc_failure_" + std::to_string(getpid()) + ".log";
  }
  void TearDown() override {
    unlink(log_.c_str());
    kaztest::LumaveilTest::TearDown();
  }

  // Removes what a child's dumps left in the dump folder.
  void ClearDumps() const {
    const std::string folder = DumpFolder();
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') unlinkat(dirfd(d), e->d_name, 0);
      closedir(d);
    }
  }

  // Runs body in a child process with its output in the log file and a time limit; answers ""
  // when it exited with kChildOk, else what happened and the end of its output.
  template <class Body>
  std::string InChild(int limitSeconds, const Body& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
      const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      alarm(static_cast<unsigned>(limitSeconds));
      int code;
      try {
        code = body();
      } catch (...) {
        // A host written in C++ would see it; a C host ends in std::terminate.
        code = kChildThrew;
      }
      ClearDumps();
      fflush(nullptr);
      _exit(code);
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0) {
    }
    if (WIFEXITED(ws) && WEXITSTATUS(ws) == kChildOk) return "";
    std::string what;
    if (WIFSIGNALED(ws))
      what = WTERMSIG(ws) == SIGALRM ? "hung (time limit)" : std::string("killed by ") +
                                                                   strsignal(WTERMSIG(ws));
    else
      what = "exit code " + std::to_string(WEXITSTATUS(ws));
    std::string tail;
    if (FILE* f = fopen(log_.c_str(), "rb")) {
      fseek(f, 0, SEEK_END);
      const long size = ftell(f);
      fseek(f, std::max(0L, size - 600), SEEK_SET);
      char buf[601];
      const size_t n = fread(buf, 1, 600, f);
      tail.assign(buf, n);
      fclose(f);
    }
    return what + "; output ends: " + tail;
  }

  // The sweep over the allocations of c.Call(): all of them, or the first head of them and budget
  // more spread evenly over the rest.
  void Sweep(CallUnderTest& c, long budget, long head = 0) {
    // A result may grow once the call has run (the outlines a depth call leaves).
    const size_t capacity = c.Result().size() + (size_t{64} << 10);
    const size_t mapBytes = sizeof(SharedRun) + capacity;
    void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::unique_ptr<void, std::function<void(void*)>> unmap(
        map, [mapBytes](void* p) { munmap(p, mapBytes); });
    SharedRun* run = static_cast<SharedRun*>(map);

    // The clean run: the call with dumps, counted, then again without; both must agree.
    const std::string clean = InChild(600, [&]() -> int {
      kazPropertySet("camera.bokeh.dumpcapture", "1");
      const int64_t start = NowUs();
      kaztest::StartAllocationCount(0);
      run->status[0] = c.Call();
      run->allocations = kaztest::StopAllocationCount();
      run->micros = NowUs() - start;
      const std::vector<uint8_t> first = c.Result();
      kazPropertySet("camera.bokeh.dumpcapture", "0");
      run->status[1] = c.Call();
      const std::vector<uint8_t> second = c.Result();
      if (second.size() > capacity) return kChildCleanMismatch;
      run->bytes = second.size();
      memcpy(run->result, second.data(), second.size());
      return first == second ? kChildOk : kChildCleanMismatch;
    });
    ASSERT_EQ(clean, "") << "clean run";
    ASSERT_EQ(run->status[0], 0);
    ASSERT_EQ(run->status[1], 0);
    const long total = run->allocations;
    // A hang shows within several clean calls' time.
    const int limit = static_cast<int>(std::min<int64_t>(300, 10 + run->micros * 20 / 1000000));

    std::vector<long> picks;
    const long first = std::min(total, head), rest = total - first, n = std::min(rest, budget);
    for (long i = 1; i <= first; ++i) picks.push_back(i);
    for (long i = 0; i < n; ++i) picks.push_back(first + 1 + i * rest / n);
    int failures = 0;
    for (long nth : picks) {
      const std::string got = InChild(limit, [&]() -> int {
        kazPropertySet("camera.bokeh.dumpcapture", "1");
        kaztest::StartAllocationCount(nth);
        const int32_t status = c.Call();
        kaztest::StopAllocationCount();
        if (!c.Documented(status)) return kChildBadStatus;
        if (!c.KeptOnFailure(status)) return kChildWroteOnFailure;
        kazPropertySet("camera.bokeh.dumpcapture", "0");
        if (c.Call() != 0) return kChildNotRecovered;
        const std::vector<uint8_t> again = c.Result();
        if (again.size() != run->bytes || memcmp(again.data(), run->result, run->bytes) != 0)
          return kChildWrongBytes;
        return kChildOk;
      });
      if (!got.empty()) {
        ADD_FAILURE() << "allocation " << nth << " of " << total << " failing: " << got;
        // A broken path usually fails many allocations alike; a few show it.
        if (++failures == 4) break;
      }
    }
    swept_ = total;
    printf("%ld allocations, %zu failed in turn\n", total, picks.size());
  }

  std::string log_;
  long swept_ = 0;  // allocations of the last sweep's call
};

// Every allocation, except where a call makes far more than a sample shows well.
constexpr long kAll = 1L << 30;
#if KAZ_TEST_EMULATED
constexpr long kLargePhotoSample = 4;
constexpr long kSmallPhotoSample = 40;
constexpr long kOutlineSample = 10;
constexpr long kOutlineHead = 20;
#else
constexpr long kLargePhotoSample = 24;
constexpr long kSmallPhotoSample = kAll;
constexpr long kOutlineSample = 60;
constexpr long kOutlineHead = 150;
#endif

TEST_F(AllocFailureTest, Init) {
  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    InitCall c(flags);
    Sweep(c, kAll);
  }
}

TEST_F(AllocFailureTest, BackBlurSmallPhoto) {
  EffectCall c(NewHandle(false), Effect::kBlur, 640, 480);
  Sweep(c, kSmallPhotoSample);
  // The hook sees the engine's allocations, through operator new at least.
  EXPECT_GT(swept_, 100);
}

TEST_F(AllocFailureTest, BackBlurLargePhoto) {
  EffectCall c(NewHandle(false), Effect::kBlur, 4000, 3000);
  Sweep(c, kLargePhotoSample);
}

TEST_F(AllocFailureTest, FrontBlur) {
  for (int32_t w : {640, 4000}) {
    SCOPED_TRACE(w);
    EffectCall c(NewHandle(true), Effect::kBlur, w, w * 3 / 4);
    Sweep(c, w > 1000 ? kLargePhotoSample : kAll);
  }
}

// The front engine's mask effects allocate nothing; the back ones do.
TEST_F(AllocFailureTest, BackMaskEffects) {
  for (Effect e : {Effect::kFeather, Effect::kSingleColor, Effect::kSegmentation}) {
    SCOPED_TRACE(static_cast<int>(e));
    EffectCall c(NewHandle(false), e, 640, 480);
    Sweep(c, kSmallPhotoSample);
  }
}

TEST_F(AllocFailureTest, DepthAndDepthSize) {
  for (bool front : {false, true}) {
    SCOPED_TRACE(front ? "front" : "back");
    DepthSizeCall size(NewHandle(front));
    Sweep(size, kAll);
    DepthCall depth(NewHandle(front), front);
    Sweep(depth, kAll);
  }
}

// The outline worker's engine makes thousands of allocations on its own thread, beside the
// segmentation's: all of the first ones, where the engine builds its tables and networks (their
// order against the segmentation's varies a little), and a sample of the rest.
TEST_F(AllocFailureTest, DepthWithOutlines) {
  DepthCall depth(NewHandle(false), false, 1);
  Sweep(depth, kOutlineSample, kOutlineHead);
}

}  // namespace
