// alloc_failure_test.cpp: every exported call with one allocation failing, as on a device low on
// memory. A clean run counts the allocations of one call; then, for each of them in turn (a sample
// for the 12 MP photos and the outline worker), a child process fails exactly that one and checks
// that the armed allocation was reached and failed, that the call neither aborts nor hangs (a time
// limit), answers a status the call documents, gives the clean run's bytes when it answers 0 and
// writes nothing it must not write when it fails, keeps nothing of the call, and that the next
// call on the same handle gives the clean run's bytes; under AddressSanitizer nothing may leak
// once the handles are released. The clean run is a child too, so every child starts from the
// same untouched process: segmentation not started, no working memory kept, the SoC not read yet.
// Where a rule of the call answers 0 with another result after a failure (no worker pool, a
// rectangle left unrefined, no outlines), the clean run also makes the clean call under that
// rule's condition, and an answer of 0 may give that call's bytes instead.
//
// Portrait light counts only the allocations of the test binary's code, where the library lives
// (tests/util/failing_alloc.h): the GL driver's own are not the library's to mend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/kaz_soc.h"
#include "platform/gpumem/kaz_memshare.h"
#include "platform/system.h"
#include "refocus/refocus_internal.h"
#include "src/lumaveil_outline.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/lumaveil_fixture.h"
#include "tests/util/failing_alloc.h"
#include "tests/util/sample_photo.h"
#include "tests/velmar/gl_test_env.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KAZ_TEST_LEAK_CHECK 1
#endif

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
  kChildNotArmed = 16,       // the armed allocation was not reached, or did not fail
  kChildWrongSuccess = 17,   // a call that answered 0 gave other bytes than a clean one or a variant
  kChildKeptSomething = 18,  // the handle or the thread kept something of the call
  kChildLeaked = 19,         // blocks left unreachable once the handles were released
  kChildBuffersLive = 20,    // shared GPU-memory buffers still alive after the handles
  kChildVariantFailed = 21,  // clean run: a variant's call failed, or its result did not fit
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
  // False when the handle or the calling thread keeps something of the call just made.
  virtual bool KeptNothing() { return true; }
  // Which allocations the sweep fails.
  virtual kaztest::AllocationScope Scope() const { return kaztest::AllocationScope::kAll; }
  // Releases what the calls made that the fixture does not own.
  virtual void Release() {}
  // Results other than the clean one that a call may rightly give when it answers 0 after a
  // failure: variant v (1 .. Variants()) is the result of a clean call made under the condition
  // of the rule that allows it.
  virtual int32_t Variants() const { return 0; }
  // The calls that follow are variant v's clean calls; 0 goes back to the plain call.
  virtual void SetVariant(int32_t v) {}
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
  // Two rules of the back blur give another picture after a failure. Without its pool every
  // stage runs on the calling thread, so the joint bilateral filter works in one band instead of
  // one per worker (a few values move by 1): variant 1 runs on a device of one CPU, whose pool of
  // one worker takes the same single band. A body rectangle whose refinement crop fails stays as
  // it was: variant 2 skips that refinement.
  int32_t Variants() const override { return e_ == Effect::kBlur && !h_->isFront ? 2 : 0; }
  void SetVariant(int32_t v) override {
    kazPlatformSetCpuCounts(v == 1 ? 1 : 0, v == 1 ? 1 : 0);
    kazSocResetCache();
    SetRectRefinementSkipped(v == 2);
  }

 private:
  LumaveilHandle* h_;
  Effect e_;
  Scene s_;
};

class DepthCall : public CallUnderTest {
 public:
  // With a light type the face-outline worker runs beside the segmentation.
  DepthCall(LumaveilHandle* h, bool front, int32_t lightType = -1)
      : h_(h), s_(640, 480, front ? 256 : 512, KAZ_FMT_GRAY), lightType_(lightType) {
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
  // The outlines do not change the depth call's status: without memory for the store the call
  // goes on without one (as a call with no light type), and when the engine cannot run the store
  // keeps zero counts (as for a face list that is empty).
  int32_t Variants() const override { return lightType_ >= 0 ? 2 : 0; }
  void SetVariant(int32_t v) override {
    if (v == 1) ReleaseOutlineState(h_);
    h_->lightType = v == 1 ? -1 : lightType_;
    s_.faces.count = v == 2 ? 0 : 1;
  }

 private:
  LumaveilHandle* h_;
  Scene s_;
  int32_t lightType_;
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
  ~InitCall() override { ReleaseHandle(); }
  void Release() override { ReleaseHandle(); }
  // The handle of an earlier call is released first.
  int32_t Call() override {
    ReleaseHandle();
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
  void ReleaseHandle() {
    if (h_ != Sentinel()) kazLumaveilUninit(&h_);
    h_ = nullptr;
  }
  uint32_t flags_;
  LumaveilHandle* h_ = nullptr;
};

// Portrait light on the bundled sample photo: 640 x 480 NV21 with the 512 x 512 photo in the
// middle of a grey frame (its last 32 rows cut), its face, and the subject mask and outlines of
// one depth call made on the handle beforehand with the light type set; lightParam 1 takes the
// RGBA read-back road instead of the shared GPU memory.
class PortraitLightCall : public CallUnderTest {
 public:
  static constexpr int32_t kW = 640, kH = 480, kLeft = (kW - 512) / 2;
  static constexpr uint8_t kPrefill = 7;

  PortraitLightCall(LumaveilHandle* h, int32_t lightType, int32_t lightParam)
      : h_(h), photo_(KAZ_FMT_NV21, kW, kH, 0, 128), out_(KAZ_FMT_NV21, kW, kH),
        mask_(KAZ_FMT_GRAY, 1, 1) {
    std::vector<uint8_t> rgb;
    int32_t w = 0, hgt = 0;
    if (!kaztest::LoadSamplePhoto(&rgb, &w, &hgt) || w != 512 || hgt < kH) return;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        const int32_t r = p[0], g = p[1], b = p[2];
        photo_.row(0, y)[kLeft + x] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
        if ((x | y) & 1) continue;
        uint8_t* vu = photo_.row(1, y / 2) + kLeft + x;
        vu[0] = static_cast<uint8_t>(((128 * r - 107 * g - 21 * b) >> 8) + 128);
        vu[1] = static_cast<uint8_t>(((-43 * r - 85 * g + 128 * b) >> 8) + 128);
      }
    rect_ = kaztest::kSampleFace;
    rect_.left += kLeft;
    rect_.right += kLeft;
    int32_t dw = 0, dh = 0;
    if (kazLumaveilSetParam(h_, KAZ_PARAM_LIGHT_TYPE, &lightType) != 0 ||
        kazLumaveilSetParam(h_, KAZ_PARAM_LIGHT_PARAM, &lightParam) != 0 ||
        kazLumaveilGetDepthSize(h_, &dw, &dh) != 0) {
      return;
    }
    mask_ = PlaneImage(KAZ_FMT_GRAY, dw, dh);
    FaceList faces = {&rect_, 1, &roll_};
    if (kazLumaveilGetDepth(h_, photo_.img(), 0, &faces, mask_.img()) != 0) return;
    maskBytes_ = mask_.Bytes();
    const OutlineStore* store = h_->outlineStore;
    ready_ = store != nullptr && store->records[0].iOutlinesNum == 103 &&
             store->records[0].status == 0;
  }
  // The photo, its mask and the face's outlines are in place.
  bool Ready() const { return ready_; }

  int32_t Call() override {
    for (int p = 0; p < 2; ++p)
      for (int32_t y = 0; y < out_.rows(p); ++y) memset(out_.row(p, y), kPrefill, out_.rowBytes(p));
    int32_t orientation = 0;
    FaceList faces = {&rect_, 1, &roll_};
    return kazPortraitLightProcess(h_, photo_.img(), mask_.img(), out_.img(), &orientation,
                                   &faces);
  }
  std::vector<uint8_t> Result() override { return out_.Bytes(); }
  // 3: the framework could not start (the photo copied); 1: the frame failed and 4: no shared
  // buffer (out left as it was); 5: no memory.
  bool Documented(int32_t status) const override {
    return status == 0 || status == 1 || status == 3 || status == 4 || status == 5;
  }
  bool KeptOnFailure(int32_t status) override {
    const std::vector<uint8_t> bytes = out_.Bytes();
    if (status == 3) return bytes == photo_.Bytes();
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kPrefill; });
  }
  // The host's mask unchanged, no portrait-light handle kept, no context current and the
  // default display ended with the call's own context.
  bool KeptNothing() override {
    return mask_.Bytes() == maskBytes_ && h_->portraitLight == nullptr &&
           eglGetCurrentContext() == EGL_NO_CONTEXT &&
           !veltest::DisplayInitialised(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  }
  kaztest::AllocationScope Scope() const override {
    return kaztest::AllocationScope::kTestBinary;
  }

 private:
  LumaveilHandle* h_;
  PlaneImage photo_, out_, mask_;
  std::vector<uint8_t> maskBytes_;
  KAZ_RECT rect_ = {};
  int32_t roll_ = 0;
  bool ready_ = false;
};

// What the clean run and the children share: a header, then the clean run's result.
struct SharedRun {
  static constexpr int32_t kMaxResults = 4;
  int32_t status[2];
  long allocations;
  int64_t micros;
  int32_t results;             // the clean result, then its variants'
  size_t bytes[kMaxResults];   // the size of each
  uint8_t result[1];           // the results one after another
};

// Children of a sweep that run at once: a few, leaving the machine's other cores to the rest of
// the suite.
size_t ChildrenAtOnce() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max(1L, std::min(4L, cpus / 3)));
}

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
  }

  // A child process of a sweep: its id and the file its output goes to.
  struct Child {
    pid_t pid;
    std::string log;
  };

  // Starts body in a child process with its output in a log file of its own, its dumps under a
  // device root of its own (so that children can run side by side) and a time limit.
  template <class Body>
  Child StartChild(int limitSeconds, const Body& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return Child{pid, LogOf(pid)};
    const int fd = open(LogOf(getpid()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    const std::string root = root_ + "/child-" + std::to_string(getpid());
    mkdir(root.c_str(), 0755);
    kazPlatformSetDeviceRoot(root.c_str());
    alarm(static_cast<unsigned>(limitSeconds));
    int code;
    try {
      code = body();
    } catch (...) {
      // A host written in C++ would see it; a C host ends in std::terminate.
      code = kChildThrew;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    fflush(nullptr);
    _exit(code);
  }

  // Waits for the child: "" when it exited with kChildOk, else what happened and the end of its
  // output.
  static std::string FinishChild(const Child& child) {
    if (child.pid < 0) return "fork failed";
    int ws = 0;
    while (waitpid(child.pid, &ws, 0) < 0) {
    }
    std::string what;
    if (WIFEXITED(ws) && WEXITSTATUS(ws) == kChildOk) {
      unlink(child.log.c_str());
      return what;
    }
    if (WIFSIGNALED(ws))
      what = WTERMSIG(ws) == SIGALRM ? "hung (time limit)" : std::string("killed by ") +
                                                                   strsignal(WTERMSIG(ws));
    else
      what = "exit code " + std::to_string(WEXITSTATUS(ws));
    std::string tail;
    if (FILE* f = fopen(child.log.c_str(), "rb")) {
      fseek(f, 0, SEEK_END);
      const long size = ftell(f);
      fseek(f, std::max(0L, size - 600), SEEK_SET);
      char buf[601];
      const size_t n = fread(buf, 1, 600, f);
      tail.assign(buf, n);
      fclose(f);
    }
    unlink(child.log.c_str());
    return what + "; output ends: " + tail;
  }

  template <class Body>
  std::string InChild(int limitSeconds, const Body& body) {
    return FinishChild(StartChild(limitSeconds, body));
  }

  static std::string LogOf(pid_t pid) {
    return testing::TempDir() + "kaz_alloc_failure_" + std::to_string(pid) + ".log";
  }

  // In a child, after its calls: the call's and the fixture's handles released, no shared buffer
  // left alive and, under AddressSanitizer, no block left unreachable.
  int ReleaseAll(CallUnderTest& c) {
    c.Release();
    for (LumaveilHandle*& h : handles_) kazLumaveilUninit(&h);
    if (kazMemShareTestLiveBuffers() != 0) return kChildBuffersLive;
#if KAZ_TEST_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0) return kChildLeaked;
#endif
    return kChildOk;
  }

  // The sweep over the allocations of c.Call(): all of them, or the first head of them and budget
  // more spread evenly over the rest.
  void Sweep(CallUnderTest& c, long budget, long head = 0) {
    // A result may grow once the call has run (the outlines a depth call leaves).
    const int32_t variants = c.Variants();
    ASSERT_LT(variants, SharedRun::kMaxResults);
    const size_t capacity = (c.Result().size() + (size_t{64} << 10)) * size_t(1 + variants);
    const size_t mapBytes = sizeof(SharedRun) + capacity;
    void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::unique_ptr<void, std::function<void(void*)>> unmap(
        map, [mapBytes](void* p) { munmap(p, mapBytes); });
    SharedRun* run = static_cast<SharedRun*>(map);

    // The clean run: the call with dumps, counted, then again without; both must agree. Then
    // each variant's clean call.
    const std::string clean = InChild(600, [&]() -> int {
      size_t used = 0;
      auto keep = [&](const std::vector<uint8_t>& bytes) {
        if (bytes.size() > capacity - used) return false;
        memcpy(run->result + used, bytes.data(), bytes.size());
        run->bytes[run->results++] = bytes.size();
        used += bytes.size();
        return true;
      };
      run->results = 0;
      kazPropertySet("camera.bokeh.dumpcapture", "1");
      const int64_t start = NowUs();
      kaztest::StartAllocationCount(0, c.Scope());
      run->status[0] = c.Call();
      run->allocations = kaztest::StopAllocationCount();
      run->micros = NowUs() - start;
      const std::vector<uint8_t> first = c.Result();
      if (!c.KeptNothing()) return kChildKeptSomething;
      kazPropertySet("camera.bokeh.dumpcapture", "0");
      run->status[1] = c.Call();
      const std::vector<uint8_t> second = c.Result();
      if (!keep(second) || first != second) return kChildCleanMismatch;
      for (int32_t v = 1; v <= variants; ++v) {
        c.SetVariant(v);
        if (c.Call() != 0 || !keep(c.Result())) return kChildVariantFailed;
      }
      c.SetVariant(0);
      return ReleaseAll(c);
    });
    ASSERT_EQ(clean, "") << "clean run";
    ASSERT_EQ(run->status[0], 0);
    ASSERT_EQ(run->status[1], 0);
    const long total = run->allocations;
    // A hang shows within several clean calls' time.
    const int limit = static_cast<int>(std::min<int64_t>(300, 10 + run->micros * 20 / 1000000));
    // Result k of the clean run: 0 the clean call's, v variant v's.
    auto sameAs = [run](const std::vector<uint8_t>& bytes, int32_t k) {
      const uint8_t* r = run->result;
      for (int32_t i = 0; i < k; ++i) r += run->bytes[i];
      return bytes.size() == run->bytes[k] && memcmp(bytes.data(), r, bytes.size()) == 0;
    };
    auto sameAsClean = [&sameAs](const std::vector<uint8_t>& bytes) { return sameAs(bytes, 0); };
    auto sameAsAnyClean = [&sameAs, run](const std::vector<uint8_t>& bytes) {
      for (int32_t k = 0; k < run->results; ++k)
        if (sameAs(bytes, k)) return true;
      return false;
    };

    std::vector<long> picks;
    const long first = std::min(total, head), rest = total - first, n = std::min(rest, budget);
    for (long i = 1; i <= first; ++i) picks.push_back(i);
    for (long i = 0; i < n; ++i) picks.push_back(first + 1 + i * rest / n);
    // The children run a few at a time, each on its own allocation, and are reported in order.
    const size_t atOnce = ChildrenAtOnce();
    std::deque<std::pair<long, Child>> running;
    int failures = 0;
    auto finishOldest = [&]() {
      const std::string got = FinishChild(running.front().second);
      if (!got.empty()) {
        ADD_FAILURE() << "allocation " << running.front().first << " of " << total
                      << " failing: " << got;
        ++failures;
      }
      running.pop_front();
    };
    // A broken path usually fails many allocations alike; a few show it.
    for (size_t i = 0; i < picks.size() && failures < 4; ++i) {
      if (running.size() == atOnce) finishOldest();
      const long nth = picks[i];
      running.emplace_back(nth, StartChild(limit, [&]() -> int {
        kazPropertySet("camera.bokeh.dumpcapture", "1");
        kaztest::StartAllocationCount(nth, c.Scope());
        const int32_t status = c.Call();
        kaztest::StopAllocationCount();
        if (kaztest::AllocationsFailed() != 1) return kChildNotArmed;
        if (!c.Documented(status)) return kChildBadStatus;
        if (status == 0 ? !sameAsAnyClean(c.Result()) : !c.KeptOnFailure(status)) {
          return status == 0 ? kChildWrongSuccess : kChildWroteOnFailure;
        }
        if (!c.KeptNothing()) return kChildKeptSomething;
        kazPropertySet("camera.bokeh.dumpcapture", "0");
        if (c.Call() != 0) return kChildNotRecovered;
        if (!sameAsClean(c.Result())) return kChildWrongBytes;
        return ReleaseAll(c);
      }));
    }
    while (!running.empty()) finishOldest();
    swept_ = total;
    printf("%ld allocations, %zu failed in turn\n", total, picks.size());
  }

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

// Portrait light: every light type on the shared GPU-memory road, and light type 1 on the RGBA
// read-back road too (the roads differ only in how the frame is delivered).
struct LightRoad {
  int32_t lightType, lightParam;
};

class PortraitLightAllocFailure : public AllocFailureTest,
                                  public ::testing::WithParamInterface<LightRoad> {};

TEST_P(PortraitLightAllocFailure, EveryAllocation) {
  if (veltest::GLEmulated()) GTEST_SKIP() << "GL does not run under the emulator";
  PortraitLightCall c(NewHandle(false), GetParam().lightType, GetParam().lightParam);
  ASSERT_TRUE(c.Ready()) << "no sample photo, or no outline from the depth call";
  Sweep(c, kAll);
}

INSTANTIATE_TEST_SUITE_P(Roads, PortraitLightAllocFailure,
                         ::testing::Values(LightRoad{0, 0}, LightRoad{1, 0}, LightRoad{1, 1},
                                           LightRoad{2, 0}, LightRoad{3, 0}),
                         [](const ::testing::TestParamInfo<LightRoad>& info) {
                           return "LightType" + std::to_string(info.param.lightType) +
                                  (info.param.lightParam == 1 ? "RgbaReadBack" : "SharedMemory");
                         });

}  // namespace
