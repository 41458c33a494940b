// image_calls_fuzz.cpp: libFuzzer target over the exported image calls: random formats, sizes,
// strides, plane gaps and face lists, each record over buffers of its own that hold what the
// record claims (stride x rows per plane), so any read or write past them is the library's fault.
// Built with KAZ_FUZZ_LARGE_PHOTO=1 it is the large-photo target instead: every input fuzzes the
// format, strides, faces and call parameters of a fixed 1088 x 1024 photo (shorter side above
// 1023, so the back camera runs its large pipeline). One such run takes seconds under the
// sanitizers against well under a millisecond for the small images, so the two are separate
// targets, each run with a time budget of its own. At exit each prints how many inputs it ran
// (the large one also how many blurs went through all stages of the large pipeline), so that a
// fall in rate is seen.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "kaz_luma_veil.h"
#include "platform/android_log.h"
#include "platform/properties.h"
#include "platform/segback/kaz_segback.h"
#include "refocus/pipeline.h"

#ifndef KAZ_FUZZ_LARGE_PHOTO
#define KAZ_FUZZ_LARGE_PHOTO 0
#endif

namespace {

constexpr int32_t kMaxSide = 48;
constexpr int32_t kLargeW = 1088, kLargeH = 1024;

// Inputs run, and blurs whose large pipeline reported its last stage (17): the front camera, a
// copy for a small radius or no face, and refused records never get there.
long long gRuns = 0;
std::atomic<long long> gLargeBlurs{0};

void CountStage(int32_t step, int64_t, void*) {
  if (step == 17) gLargeBlurs.fetch_add(1, std::memory_order_relaxed);
}

void PrintCounts() {
  if (KAZ_FUZZ_LARGE_PHOTO)
    fprintf(stderr,
            "image calls fuzz, large photo: %lld runs, %lld blurs through the large pipeline\n",
            gRuns, gLargeBlurs.load());
  else
    fprintf(stderr, "image calls fuzz, small images: %lld runs\n", gRuns);
}

// A record and the buffers behind its planes.
struct FuzzImage {
  KAZ_IMAGE rec = {};
  std::vector<std::vector<uint8_t>> buffers;
};

int32_t PickFormat(FuzzedDataProvider& fdp) {
  static const int32_t kFormats[] = {7, 17, 18, 9, 20, 8, 1, 0, 41, -3};
  return fdp.ConsumeBool() ? fdp.PickValueInArray(kFormats) : fdp.ConsumeIntegral<int32_t>();
}

int32_t PickSide(FuzzedDataProvider& fdp) { return fdp.ConsumeIntegralInRange<int32_t>(-2, kMaxSide); }

// Adds plane p of rowBytes x rows: a stride that fits, is padded, falls short or is negative; the
// buffer holds stride x rows bytes (at least one byte), and sometimes the plane is missing.
void AddPlane(FuzzedDataProvider& fdp, FuzzImage* img, int p, int32_t rowBytes, int32_t rows) {
  int32_t stride = rowBytes;
  switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 0: stride = rowBytes + fdp.ConsumeIntegralInRange(1, 24); break;
    case 1: stride = fdp.ConsumeIntegralInRange(-64, rowBytes); break;
    default: break;
  }
  img->rec.stride[p] = stride;
  if (fdp.ConsumeIntegralInRange(0, 15) == 0) return;  // missing plane
  const int64_t need = int64_t{stride > rowBytes ? stride : rowBytes} * (rows > 0 ? rows : 0);
  img->buffers.emplace_back(static_cast<size_t>(need > 0 ? need : 1),
                            fdp.ConsumeIntegral<uint8_t>());
  img->rec.data[p] = img->buffers.back().data();
}

// A record of the given format and size with planes laid out as that format would have them.
void MakeImage(FuzzedDataProvider& fdp, int32_t format, int32_t w, int32_t h, FuzzImage* img) {
  img->rec.format = format;
  img->rec.width = w;
  img->rec.height = h;
  img->buffers.reserve(3);
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (format) {
    case 7: AddPlane(fdp, img, 0, 4 * w, h); break;
    case 9: AddPlane(fdp, img, 0, w, h); break;
    case 17:
    case 18:
      AddPlane(fdp, img, 0, w, h);
      AddPlane(fdp, img, 1, 2 * cw, ch);
      break;
    case 8:
    case 20:
      AddPlane(fdp, img, 0, w, h);
      AddPlane(fdp, img, 1, cw, ch);
      AddPlane(fdp, img, 2, cw, ch);
      break;
    default:
      AddPlane(fdp, img, 0, 3 * w, h);
      break;
  }
}

// A face list whose arrays hold as many entries as it announces, or none at all.
struct FuzzFaces {
  FaceList list = {nullptr, 0, nullptr};
  std::vector<KAZ_RECT> rects;
  std::vector<int32_t> rolls;
};

FaceList* MakeFaces(FuzzedDataProvider& fdp, FuzzFaces* f) {
  if (fdp.ConsumeBool()) return nullptr;
  f->list.count = fdp.ConsumeIntegralInRange<int32_t>(-4, 12);
  const size_t n = f->list.count > 0 ? static_cast<size_t>(f->list.count) : 0;
  for (size_t i = 0; i < n; ++i) {
    f->rects.push_back({fdp.ConsumeIntegralInRange(-8, 64), fdp.ConsumeIntegralInRange(-8, 64),
                        fdp.ConsumeIntegralInRange(-8, 64), fdp.ConsumeIntegralInRange(-8, 64)});
    f->rolls.push_back(fdp.ConsumeIntegralInRange(-400, 400));
  }
  if (!fdp.ConsumeBool() || n == 0) {
    f->list.rects = f->rects.empty() ? nullptr : f->rects.data();
    f->list.rolls = f->rolls.empty() ? nullptr : f->rolls.data();
  } else if (fdp.ConsumeBool()) {
    f->list.rects = f->rects.data();  // rolls missing
  } else {
    f->list.rolls = f->rolls.data();  // rectangles missing
  }
  return &f->list;
}

// The pointer, or now and then null.
template <typename T>
T* Maybe(FuzzedDataProvider& fdp, T* p) {
  return fdp.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : p;
}

void Quiet(int, const char*, const char*, void*) {}

// An int in [lo, hi] that is def when the input has run out, so that the shortest inputs of the
// large-photo mode still blur on the large pipeline.
int32_t Around(FuzzedDataProvider& fdp, int32_t lo, int32_t hi, int32_t def) {
  const int32_t span = hi - lo + 1;
  return lo + (def - lo + fdp.ConsumeIntegralInRange(0, span - 1)) % span;
}

// Byte (x, y) of plane p of the fixed large photo in format f: a bright subject ellipse over a
// textured background, so the blur has edges and highlights to work on.
uint8_t LargeByte(int32_t f, int p, int32_t x, int32_t y) {
  const int64_t dx = x / (f == 7 ? 4 : 1) - kLargeW * 2 / 5;
  const int64_t dy = (p == 0 ? y : 2 * y) - kLargeH / 2;
  const bool subject = dx * dx * 9 + dy * dy * 4 < int64_t{kLargeW} * kLargeW;
  const uint32_t n = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  if (subject) return static_cast<uint8_t>(p == 0 ? 200 - (n >> 28) : 120 + (x & 15));
  return static_cast<uint8_t>((x * 3 + y * 5 + (n >> 27)) & 0xFF);
}

// The fixed photo in format f with a fuzzed stride per plane (exact, padded, or now and then one
// byte short); out has the same shape and starts as one fuzzed byte.
void MakeLarge(FuzzedDataProvider& fdp, int32_t f, FuzzImage* in, FuzzImage* out) {
  const int planes = f == 7 ? 1 : 2;
  for (FuzzImage* img : {in, out}) {
    img->rec.format = f;
    img->rec.width = kLargeW;
    img->rec.height = kLargeH;
    img->buffers.reserve(2);
  }
  for (int p = 0; p < planes; ++p) {
    const int32_t rowBytes = f == 7 ? 4 * kLargeW : kLargeW, rows = p == 0 ? kLargeH : kLargeH / 2;
    for (FuzzImage* img : {in, out}) {
      const int kind = fdp.ConsumeIntegralInRange(0, 9);
      const int32_t stride = kind == 9   ? rowBytes - 1
                             : kind > 5 ? rowBytes + fdp.ConsumeIntegralInRange(1, 64)
                                        : rowBytes;
      img->rec.stride[p] = stride;
      const size_t bytes = static_cast<size_t>(stride > rowBytes ? stride : rowBytes) * rows;
      img->buffers.emplace_back(bytes, img == out ? fdp.ConsumeIntegral<uint8_t>() : 0);
      img->rec.data[p] = img->buffers.back().data();
      if (img == out) continue;
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < rowBytes; ++x)
          img->buffers.back()[static_cast<size_t>(y) * stride + x] = LargeByte(f, p, x, y);
    }
  }
}

// Up to eight faces anywhere in and around the large photo, with any roll (one upright face on
// the subject when the input has run out), or no list.
FaceList* MakeLargeFaces(FuzzedDataProvider& fdp, FuzzFaces* f) {
  if (fdp.ConsumeIntegralInRange(0, 7) == 7) return nullptr;
  f->list.count = Around(fdp, -1, 8, 1);
  for (int32_t i = 0; i < f->list.count; ++i) {
    const int32_t l = Around(fdp, -64, kLargeW + 64, kLargeW / 3);
    const int32_t t = Around(fdp, -64, kLargeH + 64, kLargeH / 4);
    f->rects.push_back({l, t, l + Around(fdp, -16, kLargeW / 2, kLargeW / 8),
                        t + Around(fdp, -16, kLargeH / 2, kLargeH / 6)});
    f->rolls.push_back(Around(fdp, -400, 400, 0));
  }
  f->list.rects = f->rects.empty() ? nullptr : f->rects.data();
  f->list.rolls = f->rolls.empty() ? nullptr : f->rolls.data();
  return &f->list;
}

// The large-photo mode: the depth call and one effect call on the fixed photo, with the back
// segmentation's mask at 512 x 512 (the large pipeline's own tuning) or another square size.
void RunLarge(FuzzedDataProvider& fdp) {
  static const int32_t kSides[] = {512, 256, 384, 200};
  const int32_t side = fdp.PickValueInArray(kSides);
  kazSegBackSetOutputSize(side, side);
  LumaveilHandle* h = nullptr;
  if (kazLumaveilInit(&h, fdp.ConsumeBool() ? 1u : 0u) != 0) return;
  int32_t first = fdp.ConsumeIntegralInRange(0, 1);
  kazLumaveilSetParam(h, 0x203, &first);

  static const int32_t kFormats[] = {18, 17, 7};
  FuzzImage in, out;
  MakeLarge(fdp, fdp.PickValueInArray(kFormats), &in, &out);
  FuzzFaces faces;
  FaceList* fl = MakeLargeFaces(fdp, &faces);
  FuzzImage mask;
  mask.rec = {9, side, side, 0, {nullptr}, {side, 0, 0, 0}};
  mask.buffers.emplace_back(static_cast<size_t>(side) * side, 255);
  mask.rec.data[0] = mask.buffers.back().data();
  kazLumaveilGetDepth(h, &in.rec, fdp.ConsumeIntegral<int32_t>(), fl, &mask.rec);
  std::vector<uint8_t> extra;
  if (fdp.ConsumeIntegralInRange(0, 3) == 3) extra.assign(60000, fdp.ConsumeIntegral<uint8_t>());

  // One effect call a run: the large pipeline under the sanitizers takes seconds.
  switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 3:
      kazLumaveilProcessFeather(h, &in.rec, &mask.rec, 0, &out.rec, Around(fdp, -10, 110, 10),
                                fdp.ConsumeIntegral<int32_t>(), fl);
      break;
    case 4:
      kazImageSingleColorBackground(h, &in.rec, &mask.rec, 0, &out.rec, fl);
      break;
    case 5: {
      FuzzImage refined;
      MakeImage(fdp, 9, kLargeW, kLargeH, &refined);
      kazLumaveilSegmentation(h, &in.rec, &mask.rec, 0, fl, &refined.rec);
      break;
    }
    default: {
      KAZ_BOKEH_PARAM param = {Around(fdp, -400, 400, 0), Around(fdp, -10, 110, 60),
                               extra.empty() ? nullptr : extra.data()};
      kazLumaveilProcess(h, &in.rec, &mask.rec, &out.rec, &param, fl);
      break;
    }
  }
  kazLumaveilUninit(&h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The interface mirrors its lines on standard output; libFuzzer reports on standard error.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;
  kazLogSetHook(&Quiet, nullptr);
  kazPropertyUseEnvironment(0);
  if (KAZ_FUZZ_LARGE_PHOTO) SetRefocusStageHook(&CountStage, nullptr);
  atexit(&PrintCounts);  // libFuzzer ends a bounded run with exit()
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string level = std::to_string(fdp.ConsumeIntegralInRange(0, 4));
  kazPropertySet("camera.bokeh.log_level", level.c_str());
  ++gRuns;
  if (KAZ_FUZZ_LARGE_PHOTO) {
    RunLarge(fdp);
    return 0;
  }
  kazSegBackSetOutputSize(fdp.ConsumeIntegralInRange(1, kMaxSide),
                          fdp.ConsumeIntegralInRange(1, kMaxSide));

  LumaveilHandle* h = nullptr;
  if (kazLumaveilInit(&h, fdp.ConsumeIntegral<uint32_t>()) != 0) return 0;

  const int32_t w = PickSide(fdp), hh = PickSide(fdp);
  const bool sameSize = fdp.ConsumeBool();
  FuzzImage in, out, mask;
  MakeImage(fdp, PickFormat(fdp), w, hh, &in);
  MakeImage(fdp, PickFormat(fdp), sameSize ? w : PickSide(fdp), sameSize ? hh : PickSide(fdp),
            &out);
  MakeImage(fdp, fdp.ConsumeBool() ? 9 : PickFormat(fdp), PickSide(fdp), PickSide(fdp), &mask);
  FuzzFaces faces;
  FaceList* fl = MakeFaces(fdp, &faces);
  // Back-camera texture tile: 200 x 200 luma bytes and 100 rows of 200 chroma bytes.
  std::vector<uint8_t> extra;
  if (fdp.ConsumeIntegralInRange(0, 7) == 0) extra.assign(60000, fdp.ConsumeIntegral<uint8_t>());

  const int calls = fdp.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < calls && fdp.remaining_bytes() > 0; ++i) {
    LumaveilHandle* hp = Maybe(fdp, h);
    KAZ_IMAGE* ip = Maybe(fdp, &in.rec);
    KAZ_IMAGE* mp = Maybe(fdp, &mask.rec);
    KAZ_IMAGE* op = Maybe(fdp, &out.rec);
    switch (fdp.ConsumeIntegralInRange(0, 6)) {
      case 0: {
        KAZ_BOKEH_PARAM param = {fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>(),
                                 extra.empty() ? nullptr : extra.data()};
        kazLumaveilProcess(hp, ip, mp, op, Maybe(fdp, &param), fl);
        break;
      }
      case 1:
        kazLumaveilProcessFeather(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), op,
                                  fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>(),
                                  fl);
        break;
      case 2:
        kazImageSingleColorBackground(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), op, fl);
        break;
      case 3:
        kazLumaveilSegmentation(hp, ip, mp, fdp.ConsumeIntegral<int32_t>(), fl, op);
        break;
      case 4:
        kazLumaveilGetDepth(hp, ip, fdp.ConsumeIntegral<int32_t>(), fl, mp);
        break;
      case 5: {
        int32_t dw = 0, dh = 0;
        kazLumaveilGetDepthSize(hp, Maybe(fdp, &dw), Maybe(fdp, &dh));
        break;
      }
      default: {
        int32_t v = fdp.ConsumeIntegral<int32_t>();
        static const int32_t kKeys[] = {0x201, 0x202, 0x203, 0x1001, 0x300};
        kazLumaveilSetParam(hp, fdp.PickValueInArray(kKeys), Maybe(fdp, &v));
        break;
      }
    }
  }
  kazLumaveilUninit(&h);
  return 0;
}
