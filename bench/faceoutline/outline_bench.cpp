// outline_bench.cpp: the outline engine per face on one thread, split into its stages, and the
// depth call with its outline worker:
//   BM_kazfoDetectOutline_ours: one face of a 1280 x 960 NV21 photo (synthetic face), the whole
//     detect call, with the time of its stages as counters: normface (theta and the 200 x 200
//     crop), the landmark network, the descriptors and cascades of the part steps (with the
//     outline scores), and the spline interpolation; "parts_and_spline_per_network" is the
//     target figure (below 1: descriptors, cascades and splines together cost less than the
//     network, the peer they are measured against in the same run);
//   BM_kazLumaveilGetDepth_faces/N: the back-camera depth call with a light type set, for 0, 1 and
//     5 faces: the call with no faces is the segmentation alone, the others add the worker that
//     runs beside it (the difference is the worker's cost beyond the segmentation).
// On a device, run it from a big core (e.g. taskset -c 7).
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "faceoutline/face_warp.h"
#include "faceoutline/kazfo_internal.h"
#include "kaz_luma_veil.h"
#include "platform/properties.h"
#include "tests/faceoutline/face_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int32_t kW = 1280, kH = 960;

// Five faces across the photo; face 0 is the one of the per-face benchmark.
const KAZ_RECT kFaces[5] = {{500, 300, 780, 580}, {80, 80, 280, 280}, {960, 100, 1160, 300},
                            {100, 620, 300, 820}, {940, 640, 1140, 840}};

KAZ_IMAGE Photo() {
  facefix::Canvas c(kW, kH, facefix::Rgb{90, 110, 140});
  for (const KAZ_RECT& r : kFaces) facefix::DrawFace(c, facefix::FaceFrame(r.left, r.top, r.right - r.left));
  return facefix::ToImage(c, 18);
}

// Stage clocks of the wrapped steps.
struct Split {
  double parts = 0, spline = 0;
};
Split g_split;
KazfoSteps g_real;

template <class F>
int32_t Timed(double* acc, F f) {
  const auto t0 = Clock::now();
  const int32_t r = f();
  *acc += Ms(t0, Clock::now());
  return r;
}

int32_t TimedInterp(OutlineFaceContext* s, int32_t w, int32_t h, const int32_t* k, int32_t n,
                    int32_t* o, int32_t m) {
  return Timed(&g_split.spline, [&] { return g_real.interp(s, w, h, k, n, o, m); });
}
int32_t TimedEyebrow(OutlineFaceContext* s, const KAZ_IMAGE* i, int32_t side, const int32_t* k,
                     int32_t* p, float* a) {
  return Timed(&g_split.parts, [&] { return g_real.eyebrow(s, i, side, k, p, a); });
}
int32_t TimedEye(OutlineFaceContext* s, const KAZ_IMAGE* i, int32_t side, const int32_t* k, int32_t* p,
                 float* a) {
  return Timed(&g_split.parts, [&] { return g_real.eye(s, i, side, k, p, a); });
}
int32_t TimedNose(OutlineFaceContext* s, const KAZ_IMAGE* i, const int32_t* k, int32_t* p, float* a) {
  return Timed(&g_split.parts, [&] { return g_real.nose(s, i, k, p, a); });
}
int32_t TimedLips(OutlineFaceContext* s, const KAZ_IMAGE* i, const int32_t* k, int32_t* p, float* a) {
  return Timed(&g_split.parts, [&] { return g_real.lips(s, i, k, p, a); });
}
int32_t TimedScore(OutlineFaceContext* s, int32_t u, const int32_t* p, int32_t* a) {
  return Timed(&g_split.parts, [&] { return g_real.scoreOutline(s, u, p, a); });
}

void BM_kazfoDetectOutline_ours(benchmark::State& state) {
  KAZ_IMAGE photo = Photo();
  OutlineInitParams p{0, 0, 3, 0, 0, 0};
  OutlineEngine* e = kazfoInit(&p);
  KAZ_RECT face = kFaces[0];
  FaceList faces{&face, 1, nullptr};
  FaceOutline* out[KAZFO_MAX_FACES] = {};
  if (e == nullptr || kazfoDetectOutline(e, &photo, &faces, out) != 0 || out[0]->iOutlinesNum != 103) {
    state.SkipWithError("the face was not found");
    return;
  }
  // The normface and network stages on their own, on the same face.
  OutlineFaceContext* slot = e->slots[0];
  double normface = 0, network = 0;
  int64_t stageRuns = 0;

  g_real = kazfoDefaultSteps();
  KazfoSteps timed = g_real;
  timed.interp = TimedInterp;
  timed.eyebrow = TimedEyebrow;
  timed.eye = TimedEye;
  timed.nose = TimedNose;
  timed.lips = TimedLips;
  timed.scoreOutline = TimedScore;
  g_split = Split();
  kazfoSetStepsForTest(&timed);
  for (auto _ : state) {
    const int32_t st = kazfoDetectOutline(e, &photo, &faces, out);
    benchmark::DoNotOptimize(st);
    state.PauseTiming();
    NormFaceResult* nr[KAZ_NORMFACE_FACES] = {};
    const auto t0 = Clock::now();
    kazNormFaceProcess(slot->normFace, 0, &photo, slot->faceBoxes, nr);
    get_normface_bili(&photo, nr[0]->theta, nr[0]->box, 1, &slot->faceCrop);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(LandmarkNetRun(slot->landmarkNet, 2, slot->faceCrop.data[0], 200, 200,
                                            slot->faceCrop.stride[0]));
    const auto t2 = Clock::now();
    normface += Ms(t0, t1);
    network += Ms(t1, t2);
    ++stageRuns;
    state.ResumeTiming();
  }
  kazfoSetStepsForTest(nullptr);
  const double n = double(state.iterations());
  state.counters["normface_ms"] = normface / double(stageRuns);
  state.counters["landmark_network_ms"] = network / double(stageRuns);
  state.counters["descriptors_cascades_ms"] = g_split.parts / n;
  state.counters["spline_ms"] = g_split.spline / n;
  state.counters["parts_and_spline_per_network"] =
      (g_split.parts + g_split.spline) / n / (network / double(stageRuns));
  kazfoUninit(&e);
  kazImageFree(&photo);
}
BENCHMARK(BM_kazfoDetectOutline_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_kazLumaveilGetDepth_faces(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  KAZ_IMAGE photo = Photo();
  // The interface's lines would interleave with the table (Init prints its versions before it
  // reads the level property).
  kazPropertySet("camera.bokeh.log_level", "0");
  kazLumaveilSetLogLevel(nullptr, 0);
  LumaveilHandle* h = nullptr;
  kazLumaveilInit(&h, 0);
  int32_t type = 1;
  kazLumaveilSetParam(h, 0x201, &type);
  int32_t dw = 0, dh = 0;
  kazLumaveilGetDepthSize(h, &dw, &dh);
  KAZ_IMAGE depth = kazImageCreate(dw, dh, 9);
  std::vector<KAZ_RECT> rects(kFaces, kFaces + 5);
  FaceList faces{rects.data(), count, nullptr};
  for (auto _ : state) {
    const int32_t st = kazLumaveilGetDepth(h, &photo, 0, &faces, &depth);
    if (st != 0) {
      state.SkipWithError("the depth call failed");
      break;
    }
  }
  state.counters["faces"] = count;
  kazImageFree(&depth);
  kazLumaveilUninit(&h);
  kazImageFree(&photo);
}
BENCHMARK(BM_kazLumaveilGetDepth_faces)->Arg(0)->Arg(1)->Arg(5)->ArgNames({"faces"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
