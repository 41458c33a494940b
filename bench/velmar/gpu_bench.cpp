// gpu_bench.cpp: the GPU framework on Mesa's software renderer (headless): context creation with
// the programs of one capture, the two-pass Gaussian, and the full-frame copy chain with
// read-back through the KAZ_IMAGE adapter, at 4000 x 3000 and 1920 x 1440. Each GL case reports
// its split (upload, passes, read-back, in ms per iteration, measured with glFinish) and whether
// a frame after the first allocated GL objects (the context's caches must not grow). Peers in
// the same run: OpenCV's GaussianBlur for the blur and libyuv's plane copies for the chain.
// On a device, pin to the big cores with taskset to keep runs comparable.
#include <GLES3/gl31.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "velmar/filters/velmar_two_pass_filter.h"
#include "velmar/frame_timer.h"
#include "velmar/gl_context.h"
#include "velmar/gl_utils.h"
#include "velmar/velmar_filter_kaz_image.h"
#include "velmar_egl_context.h"

#if KAZ_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if KAZ_HAVE_LIBYUV
#include <libyuv/planar_functions.h>
#endif

namespace {

using namespace velmar;

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({4000, 3000})->Args({1920, 1440});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

double NowMs() { return FrameTimer::wallClockMicros() / 1000.0; }

// Milliseconds of fn, with the GPU drained before and after.
template <typename F>
double Timed(F fn) {
  glFinish();
  const double t0 = NowMs();
  fn();
  glFinish();
  return NowMs() - t0;
}

size_t CacheObjects(const GLContext& ctx) {
  size_t n = ctx.m_mapProgram.size() + ctx.m_mapMesh.size();
  for (const auto& e : ctx.m_mapFramebuffer) n += e.second.size();
  return n;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t s = 12345;
  for (auto& b : v) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  return v;
}

// A headless context for the cases that drive filters directly.
struct Context {
  VelmarEGLContext egl;
  bool ok = false;
  Context() {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    ok = egl.init();
  }
  ~Context() { egl.release(); }
};

// One capture's set-up: EGL context, chain building and program compilation (the adapter on the
// copy chain and the feature view that converts YUV, which compile the framework's own texts).
void BM_ContextAndPrograms_ours(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  const VelmarFilterPara para = {0.25f, 0, 0, 0, 0, 4, 0, 0};
  for (auto _ : state) {
    VelmarFilterKAZImage a;
    a.setParameter(VELMAR_PARAM_KEY_FILTER_PARA, &para);
    if (a.init(VELMAR_FILTER_FEATURES) != 0) state.SkipWithError("init failed");
    glFinish();
    a.release();
  }
}
BENCHMARK(BM_ContextAndPrograms_ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: a bare EGL context with nothing compiled.
void BM_ContextAndPrograms_bareEGL(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  for (auto _ : state) {
    VelmarEGLContext c;
    if (!c.init()) state.SkipWithError("no context");
    c.release();
  }
}
BENCHMARK(BM_ContextAndPrograms_bareEGL)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two-pass Gaussian, radius 4, RGBA at full size: upload, the two passes, read-back.
void BM_GaussTwoPass_ours(benchmark::State& state) {
  Context c;
  if (!c.ok) {
    state.SkipWithError("no context");
    return;
  }
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const std::vector<uint8_t> img = Pattern(size_t(w) * h * 4);
  std::vector<uint8_t> back(img.size());
  GLContext ctx;
  VelmarGaussFilter f;
  f.initWithContext(&ctx);
  const GLuint in = VelmarGlutils::createTexture2D(img.data(), w, h, GL_RGBA, 0);
  const GLuint outTex = VelmarGlutils::createEmptyTexture2D(w, h, GL_RGBA);
  const GLuint outFbo = VelmarGlutils::createFramebuffer(outTex, w, h);
  // The first draw of a program at a size compiles its code in the software renderer: outside the
  // timing, and the caches it fills are the reference for "no allocation after the first frame".
  f.run(FramebufferInfo{0, w, h, in}, FramebufferInfo{outFbo, w, h, outTex});
  glFinish();
  const size_t objects = CacheObjects(ctx);
  double upload = 0, passes = 0, readBack = 0;
  bool grew = false;
  int64_t n = 0;
  for (auto _ : state) {
    upload += Timed([&] { VelmarGlutils::updateTexture2D(in, img.data(), w, h, GL_RGBA, 0); });
    passes += Timed([&] { f.run(FramebufferInfo{0, w, h, in}, FramebufferInfo{outFbo, w, h, outTex}); });
    readBack += Timed([&] { VelmarGlutils::readFramebuffer(back.data(), outFbo, w, h); });
    ++n;
    grew = grew || CacheObjects(ctx) != objects;
  }
  state.counters["upload_ms"] = upload / n;
  state.counters["passes_ms"] = passes / n;
  state.counters["readback_ms"] = readBack / n;
  state.counters["gl_objects_after_first_frame"] = grew ? 1 : 0;
  glDeleteFramebuffers(1, &outFbo);
  GLuint t[] = {in, outTex};
  glDeleteTextures(2, t);
  ctx.release();
}
BENCHMARK(BM_GaussTwoPass_ours)->Apply(Sizes);

#if KAZ_HAVE_OPENCV
// Peer: the same Gaussian (9 taps, sigma 2) on the CPU.
void BM_GaussTwoPass_opencv(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> img = Pattern(size_t(w) * h * 4), out(img.size());
  cv::Mat src(h, w, CV_8UC4, img.data()), dst(h, w, CV_8UC4, out.data());
  for (auto _ : state) cv::GaussianBlur(src, dst, cv::Size(9, 9), 2.0, 2.0, cv::BORDER_REPLICATE);
}
BENCHMARK(BM_GaussTwoPass_opencv)->Apply(Sizes);
#endif

// The copy chain of a whole NV21 frame through the adapter, on the read-back road (0) and the
// shared-memory road (1); the first process of a size is done before timing.
void BM_CopyChainNV21_ours(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const bool memShare = state.range(2) != 0;
  std::vector<uint8_t> inBytes = Pattern(size_t(w) * h * 3 / 2), outBytes(inBytes.size());
  KAZ_IMAGE in = {}, out = {};
  for (KAZ_IMAGE* img : {&in, &out}) {
    img->format = KAZ_FMT_NV21;
    img->width = w;
    img->height = h;
    img->stride[0] = img->stride[1] = w;
  }
  in.data[0] = inBytes.data();
  in.data[1] = inBytes.data() + size_t(w) * h;
  out.data[0] = outBytes.data();
  out.data[1] = outBytes.data() + size_t(w) * h;
  VelmarFilterKAZImage a;
  if (a.init(VELMAR_FILTER_COPY) != 0) {
    state.SkipWithError("init failed");
    return;
  }
  a.setMemShareOutput(memShare ? 1 : 0);
  if (a.process(&in, &out, 0) != 0) state.SkipWithError("process failed");
  const size_t objects = CacheObjects(*a.getInterface().getGLContext());
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    total += Timed([&] { a.process(&in, &out, 0); });
    ++n;
  }
  state.counters["frame_ms"] = total / n;
  state.counters["gl_objects_after_first_frame"] =
      CacheObjects(*a.getInterface().getGLContext()) != objects ? 1 : 0;
  a.release();
}
BENCHMARK(BM_CopyChainNV21_ours)
    ->ArgNames({"w", "h", "memshare"})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Args({1920, 1440, 0})
    ->Args({1920, 1440, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The split of the read-back road: plane uploads, the chain's passes and the packing read-back.
void BM_CopyChainNV21Split_ours(benchmark::State& state) {
  Context c;
  if (!c.ok) {
    state.SkipWithError("no context");
    return;
  }
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const std::vector<uint8_t> nv21 = Pattern(size_t(w) * h * 3 / 2);
  VelmarFilterInterface fi;
  const int32_t one = 1;
  fi.setParameter(VELMAR_PARAM_KEY_OUTPUT_ION, &one);
  if (fi.init(VELMAR_FILTER_COPY) != 0) {
    state.SkipWithError("init failed");
    return;
  }
  const GLuint y = VelmarGlutils::createTexture2D(nv21.data(), w, h, GL_LUMINANCE, w);
  const GLuint uv = VelmarGlutils::createTexture2D(nv21.data() + size_t(w) * h, w / 2, h / 2,
                                                   GL_LUMINANCE_ALPHA, w);
  const GLuint outTex = VelmarGlutils::createEmptyTexture2D(w, h, GL_RGBA);
  const GLuint outFbo = VelmarGlutils::createFramebuffer(outTex, w, h);
  const int32_t tw = ((w + 3) / 4) * 2;
  const GLuint packTex = VelmarGlutils::createEmptyTexture2D(tw, h, GL_RGBA);
  const GLuint packFbo = VelmarGlutils::createFramebuffer(packTex, tw, h);
  std::vector<uint8_t> back(size_t(tw) * h * 4);
  fi.run(TextureInfo{w, h, y}, FramebufferInfo{outFbo, w, h, outTex},
         FramebufferInfo{packFbo, tw, h, packTex});  // first draw: compiled, not timed
  glFinish();
  double upload = 0, passes = 0, readBack = 0;
  int64_t n = 0;
  for (auto _ : state) {
    upload += Timed([&] {
      VelmarGlutils::updateTexture2D(y, nv21.data(), w, h, GL_LUMINANCE, w);
      VelmarGlutils::updateTexture2D(uv, nv21.data() + size_t(w) * h, w / 2, h / 2,
                                     GL_LUMINANCE_ALPHA, w);
    });
    passes += Timed([&] {
      fi.run(TextureInfo{w, h, y}, FramebufferInfo{outFbo, w, h, outTex},
             FramebufferInfo{packFbo, tw, h, packTex});
    });
    readBack += Timed([&] { VelmarGlutils::readFramebuffer(back.data(), packFbo, tw, h); });
    ++n;
  }
  state.counters["upload_ms"] = upload / n;
  state.counters["passes_ms"] = passes / n;
  state.counters["readback_ms"] = readBack / n;
  GLuint f[] = {outFbo, packFbo};
  glDeleteFramebuffers(2, f);
  GLuint t[] = {y, uv, outTex, packTex};
  glDeleteTextures(4, t);
  fi.release();
}
BENCHMARK(BM_CopyChainNV21Split_ours)->Apply(Sizes);

#if KAZ_HAVE_LIBYUV
// Peer: the same frame copied plane by plane on the CPU.
void BM_CopyChainNV21_libyuv(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> in = Pattern(size_t(w) * h * 3 / 2), out(in.size());
  for (auto _ : state) {
    libyuv::CopyPlane(in.data(), w, out.data(), w, w, h);
    libyuv::CopyPlane(in.data() + size_t(w) * h, w, out.data() + size_t(w) * h, w, w, h / 2);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyChainNV21_libyuv)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
