// alloc_failure_test.cpp: every exported image, depth and start-up call with one allocation
// failing in turn (tests/lumaveil/alloc_sweep.h), a sample for the 12 MP photos and the outline
// worker. The back blur may give the picture of a call without its worker pool (one band of the
// joint bilateral filter) or with a body rectangle left unrefined, and a depth call the depth of a
// call without outlines, when the failure fell there: those calls are its variants.
#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "base/kaz_soc.h"
#include "platform/system.h"
#include "refocus/refocus_internal.h"
#include "src/lumaveil_outline.h"
#include "tests/imgproc/plane_image.h"
#include "tests/lumaveil/alloc_sweep.h"

namespace {

using kaztest::AllocFailureTest;
using kaztest::CallUnderTest;
using kaztest::kAll;
using kaztest::PlaneImage;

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
