// portrait_light_bench.cpp: portrait light as a host gets it, through kazPortraitLightProcess on
// a handle whose depth call left one face's outlines, for each light type at 4000 x 3000 and
// 1920 x 1440 (NV21, 512 x 512 subject mask) on the GPU at hand (Mesa's software renderer here,
// headless). Beside it in the same run, the peer: the same capture road through the framework's
// plain copy chain (context, uploads, one copy pass, delivery), which costs what every capture
// costs before any effect.
//
// Each case reports, from one instrumented capture outside the timing, the split of a call:
// ctx_ms (EGL context, chain building and program compilation), upload_ms (luma and chroma
// textures), cpu_ms (the CPU side: mask copy and rewrite, outline copies, mini images, face
// statistics and light-direction vote), passes_ms (the GPU passes), readback_ms (delivery of the
// NV21 result) and release_ms, and cpu_share, the CPU side as a share of the whole call (meant to
// stay under 0.1). Times are wall-clock milliseconds with the GPU drained (glFinish).
#include <GLES3/gl31.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "base/kaz_image.h"
#include "kaz_luma_veil.h"
#include "platform/gpumem/kaz_memshare.h"
#include "src/lumaveil_internal.h"
#include "src/lumaveil_outline.h"
#include "velmar/face_utils.h"
#include "velmar/gl_utils.h"
#include "velmar/integrated_handle.h"
#include "velmar/portrait_light_capture.h"
#include "velmar/resources/effect_resources.h"

namespace {

double NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

template <typename F>
double Timed(F fn) {
  glFinish();
  const double t0 = NowMs();
  fn();
  glFinish();
  return NowMs() - t0;
}

// A photo with texture everywhere, a subject mask and one face in the middle.
struct Scene {
  int32_t w, h;
  KAZ_IMAGE in = {}, out = {}, mask = {};
  std::vector<int32_t> points;
  int32_t attributes[10] = {};
  float pose[3] = {0, 0, 0};
  KAZ_RECT rect = {};
  int32_t roll = 0;
  FaceList faces = {};
  Scene(int32_t width, int32_t height) : w(width), h(height), points(206) {
    in = kazImageCreate(w, h, KAZ_FMT_NV21);
    out = kazImageCreate(w, h, KAZ_FMT_NV21);
    mask = kazImageCreate(512, 512, KAZ_FMT_GRAY);
    uint32_t s = 7;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        in.data[0][static_cast<size_t>(y) * w + x] =
            static_cast<uint8_t>(60 + (x * 3 + y * 5) % 120 + ((s = s * 1103515245u + 12345u) >> 29));
    for (size_t i = 0; i < static_cast<size_t>(w) * h / 2; ++i)
      in.data[1][i] = static_cast<uint8_t>((i & 1) ? 112 : 150);
    for (int32_t y = 0; y < 512; ++y)
      for (int32_t x = 0; x < 512; ++x) {
        const double u = (x - 256) / 150.0, v = (y - 280) / 230.0;
        mask.data[0][y * 512 + x] = u * u + v * v < 1.0 ? 10 : 245;
      }
    const float* st = velmar::getFaceMeshStdCoords();
    for (int32_t i = 0; i < 103; ++i) {
      points[2 * i] = static_cast<int32_t>(w * (0.35f + 0.3f * st[2 * i]));
      points[2 * i + 1] = static_cast<int32_t>(h * (0.15f + 0.4f * st[2 * i + 1]));
    }
    rect = {static_cast<int32_t>(0.4 * w), static_cast<int32_t>(0.2 * h),
            static_cast<int32_t>(0.6 * w), static_cast<int32_t>(0.45 * h)};
    faces = FaceList{&rect, 1, &roll};
  }
  ~Scene() {
    kazImageFree(&in);
    kazImageFree(&out);
    kazImageFree(&mask);
  }
  FaceOutline outline() { return FaceOutline{points.data(), 103, 0, attributes, 10, pose, 3, 0}; }
};

// The handle's outline store as the depth call's worker leaves it for one face.
void PlaceOutlines(LumaveilHandle* handle, Scene& scene) {
  auto* store = static_cast<OutlineStore*>(calloc(1, sizeof(OutlineStore)));
  FaceOutline& first = store->records[0];
  first.points = static_cast<int32_t*>(calloc(kOutlineStorePoints, sizeof(int32_t)));
  first.attributes = static_cast<int32_t*>(calloc(kOutlineStoreAttributes, sizeof(int32_t)));
  first.pose = static_cast<float*>(calloc(kOutlineStorePose, sizeof(float)));
  memcpy(first.points, scene.points.data(), 206 * sizeof(int32_t));
  first.iOutlinesNum = 103;
  first.attributeCount = 10;
  first.poseCount = 3;
  handle->outlineStore = store;
}

struct Split {
  double ctx = 0, upload = 0, cpu = 0, passes = 0, readback = 0, release = 0;
  double total() const { return ctx + upload + cpu + passes + readback + release; }
};

// One capture taken apart: the handle made, the upload and the CPU side re-done on their own,
// the process whose remainder is the passes, the delivery re-done on its own, the release.
Split MeasureSplit(int32_t type, Scene& scene) {
  Split s;
  IntegratedHandle* handle = nullptr;
  s.ctx = Timed([&] { handle = portraitLight_capture_Init(type, 0); });
  if (handle == nullptr) return s;
  const int32_t w = scene.w, h = scene.h;
  s.upload = Timed([&] {
    GLuint t[2] = {velmar::VelmarGlutils::createTexture2D(scene.in.data[0], w, h, GL_LUMINANCE, w),
                   velmar::VelmarGlutils::createTexture2D(scene.in.data[1], w / 2, h / 2,
                                                          GL_LUMINANCE_ALPHA, w)};
    glFinish();
    glDeleteTextures(2, t);
  });
  // The CPU side of one frame, on a configuration of its own with the same inputs.
  FaceOutline outlines[5] = {scene.outline()};
  {
    velmar::GLContext gl;
    velmar::GlobalConfig& cfg = gl.getGlobalConfig();
    velmar::NativeFace native = {};
    velmar::VelmarFaceOutline v = {scene.points.data(), 103, scene.attributes, 10, scene.pose, 3, 0};
    const double t0 = NowMs();
    KAZ_IMAGE copy = scene.mask;
    std::vector<uint8_t> bytes(scene.mask.data[0], scene.mask.data[0] + 512 * 512);
    copy.data[0] = bytes.data();
    velmar::rewriteBodyMask(&copy);
    cfg.m_exImgInputY = velmar::externalImageView(scene.in.data[0], w, h, w);
    cfg.m_exImgInputUV = velmar::externalImageView(scene.in.data[1], w, h / 2, w);
    cfg.m_exImgPortraitMask = velmar::externalImageView(bytes.data(), 512, 512, 512);
    velmar::VelmarFaceUtils::convertOutlines(&native, &v, 1, w, h);
    cfg.setNativeFace(&native);
    cfg.m_bHasFaceOutline = 1;
    cfg.beginFrame();
    float change = 0;
    velmar::VelmarFaceUtils::getFaceContrastScore(&cfg);
    cfg.getLightDirection(&change);
    cfg.endFrame();
    s.cpu = NowMs() - t0;
    velmar::clearNativeFace(&native);
    gl.release();
  }
  KAZ_IMAGE maskCopy = scene.mask;
  std::vector<uint8_t> maskBytes(scene.mask.data[0], scene.mask.data[0] + 512 * 512);
  maskCopy.data[0] = maskBytes.data();
  const double process = Timed([&] {
    portraitLight_capture_Process(handle, &scene.in, &scene.faces, &maskCopy, outlines, &scene.out, 0);
  });
  void* buffer = kazMemShareCreate(w, h, KAZ_FMT_NV21);
  s.readback = Timed([&] { kazMemShareGetData(buffer, &scene.out); });
  kazMemShareDestroy(buffer);
  s.passes = process - s.upload - s.cpu - s.readback;
  if (s.passes < 0) s.passes = 0;
  s.release = Timed([&] { portraitLight_capture_Release(handle); });
  return s;
}

void Report(benchmark::State& state, const Split& s) {
  state.counters["ctx_ms"] = s.ctx;
  state.counters["upload_ms"] = s.upload;
  state.counters["cpu_ms"] = s.cpu;
  state.counters["passes_ms"] = s.passes;
  state.counters["readback_ms"] = s.readback;
  state.counters["release_ms"] = s.release;
  state.counters["cpu_share"] = s.total() > 0 ? s.cpu / s.total() : 0;
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "w", "h"});
  for (int type = 0; type < 4; ++type) {
    b->Args({type, 4000, 3000});
    b->Args({type, 1920, 1440});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

void BM_PortraitLightProcess_ours(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("KAZ_PROP_CAMERA_BOKEH_LOG_LEVEL", "0", 0);
  const int32_t type = static_cast<int32_t>(state.range(0));
  Scene scene(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
  LumaveilHandle* handle = nullptr;
  kazLumaveilInit(&handle, 0u);
  int32_t t = type;
  kazLumaveilSetParam(handle, KAZ_PARAM_LIGHT_TYPE, &t);
  PlaceOutlines(handle, scene);
  int32_t orientation = 0;
  for (auto _ : state) {
    if (kazPortraitLightProcess(handle, &scene.in, &scene.mask, &scene.out, &orientation,
                                &scene.faces) != 0) {
      state.SkipWithError("kazPortraitLightProcess failed");
      break;
    }
  }
  kazLumaveilUninit(&handle);
  Report(state, MeasureSplit(type, scene));
}
BENCHMARK(BM_PortraitLightProcess_ours)->Apply(Args);

// Peer: the same capture road through the plain copy chain of the framework.
void BM_PortraitLightProcess_copyChain(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  Scene scene(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
  FaceOutline outlines[5] = {scene.outline()};
  for (auto _ : state) {
    IntegratedHandle* handle = portraitLight_capture_Init(velmar::VELMAR_FILTER_COPY, 0);
    KAZ_IMAGE maskCopy = scene.mask;
    std::vector<uint8_t> bytes(scene.mask.data[0], scene.mask.data[0] + 512 * 512);
    maskCopy.data[0] = bytes.data();
    const int32_t r = portraitLight_capture_Process(handle, &scene.in, &scene.faces, &maskCopy,
                                                    outlines, &scene.out, 0);
    portraitLight_capture_Release(handle);
    if (r != 0) {
      state.SkipWithError("copy chain failed");
      break;
    }
  }
  Report(state, MeasureSplit(velmar::VELMAR_FILTER_COPY, scene));
}
BENCHMARK(BM_PortraitLightProcess_copyChain)
    ->ArgNames({"type", "w", "h"})
    ->Args({101, 4000, 3000})
    ->Args({101, 1920, 1440})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
