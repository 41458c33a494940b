// networks_bench.cpp: one inference of the landmark network (200 x 200) and of the normface
// network (64 x 64) on our engine, one engine thread, beside the same graph built layer by layer
// in OpenCV's dnn module (cv::dnn::Net::addLayer) with the same weights dequantised to float, on
// one OpenCV thread, in the same run. Each graph is checked once against the engine's answer
// before timing (the placeholder weights make both answer the mean shape, and the identity up to
// the 8-bit output's step: our engine gives 1.00406 where the float graph gives 1).
// Rates: multiply-accumulates of the network x 2 per second; beside them gemmlowp's own peak for
// an 8-bit 512 x 512 x 512 product on one thread.
// On a device, pin to one big core first (e.g. taskset -c 7) to get stable figures.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <vector>

#include "faceoutline/landmark_net.h"
#include "faceoutline/net_driver.h"
#include "faceoutline/normface.h"
#include "public/gemmlowp.h"

namespace {

std::vector<uint8_t> Crop(int side, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> img(size_t(side) * side * 3);
  for (auto& b : img) b = uint8_t(rng());
  return img;
}

// Multiply-accumulates of one inference by the size rules of the plan.
double Macs(const NetPlan& plan) {
  const NetModel& m = plan.model();
  std::vector<int32_t> c(plan.steps().size());
  double macs = 0;
  for (size_t i = 0; i < plan.steps().size(); ++i) {
    const NetStep& s = plan.steps()[i];
    const NetLayer& l = *s.layer;
    const int32_t ic = s.src0 < 0 ? m.in_c : c[s.src0];
    c[i] = l.kind == kNetConv ? l.c : ic;
    if (l.kind == kNetConv) macs += double(l.h) * l.w * l.c * l.kernel * l.kernel * (ic / l.group);
  }
  return macs;
}

std::vector<float> Real(const NetWeights& wts, const NetPlan& plan, int32_t blob) {
  const NetBlob& b = plan.blobs()[blob];
  const NetQuant& q = wts.quant[blob];
  std::vector<float> v(b.count());
  const uint8_t* p = wts.data() + b.offset;
  for (size_t k = 0; k < v.size(); ++k) {
    if (b.type == kBlobU8) {
      v[k] = float((int(p[k]) - q.zero_point) * double(q.scale));
    } else if (b.type == kBlobI32) {
      int32_t i;
      memcpy(&i, p + 4 * k, 4);
      v[k] = float(i * double(q.scale));
    } else {
      memcpy(&v[k], p + 4 * k, 4);
    }
  }
  return v;
}

// The plan as an OpenCV graph: convolutions with OIHW float weights (the landmark blocks hold
// OHWI bytes), PReLU, ReLU, sums, ceil-mode max pooling; the data layer's mean and scale go into
// the input blob.
cv::dnn::Net BuildOpenCv(const NetPlan& plan, const NetWeights& wts) {
  cv::dnn::Net net;
  net.setInputsNames({"image"});
  std::vector<int> id(plan.steps().size(), 0);
  std::vector<int> chans(plan.steps().size(), plan.model().in_c);
  const bool ohwi = plan.model().weight_layout == 2;
  for (size_t i = 0; i < plan.steps().size(); ++i) {
    const NetStep& s = plan.steps()[i];
    const NetLayer& l = *s.layer;
    const int in = s.src0 < 0 ? 0 : id[s.src0];
    const int ic = s.src0 < 0 ? plan.model().in_c : chans[s.src0];
    chans[i] = l.kind == kNetConv ? l.c : ic;
    if (l.kind == kNetData) {
      id[i] = in;  // done by blobFromImage
      continue;
    }
    cv::dnn::LayerParams lp;
    lp.name = l.name;
    if (l.kind == kNetConv) {
      lp.type = "Convolution";
      lp.set("num_output", l.c);
      lp.set("kernel_size", l.kernel);
      lp.set("stride", l.stride);
      lp.set("pad", l.pad);
      lp.set("group", l.group);
      lp.set("bias_term", true);
      const int icg = ic / l.group;
      const std::vector<float> wr = Real(wts, plan, s.weight);
      cv::Mat w({l.c, icg, l.kernel, l.kernel}, CV_32F);
      float* d = w.ptr<float>();
      for (int o = 0; o < l.c; ++o)
        for (int k = 0; k < icg; ++k)
          for (int y = 0; y < l.kernel; ++y)
            for (int x = 0; x < l.kernel; ++x)
              d[((o * icg + k) * l.kernel + y) * l.kernel + x] =
                  ohwi ? wr[((size_t(o) * l.kernel + y) * l.kernel + x) * icg + k]
                       : wr[((size_t(o) * icg + k) * l.kernel + y) * l.kernel + x];
      const std::vector<float> br = Real(wts, plan, s.bias);
      lp.blobs = {w, cv::Mat(1, l.c, CV_32F, const_cast<float*>(br.data())).clone()};
    } else if (l.kind == kNetPRelu) {
      lp.type = "PReLU";
      const std::vector<float> sr = Real(wts, plan, s.slope);
      lp.blobs = {cv::Mat(1, ic, CV_32F, const_cast<float*>(sr.data())).clone()};
    } else if (l.kind == kNetRelu) {
      lp.type = "ReLU";
    } else if (l.kind == kNetSum) {
      lp.type = "Eltwise";
      lp.set("operation", "sum");
    } else {
      lp.type = "Pooling";
      lp.set("pool", "max");
      lp.set("kernel_size", 2);
      lp.set("stride", 2);
      lp.set("ceil_mode", true);
    }
    id[i] = net.addLayer(lp.name, lp.type, lp);
    net.connect(in, 0, id[i], 0);
    if (l.kind == kNetSum) net.connect(s.src1 < 0 ? 0 : id[s.src1], 0, id[i], 1);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

cv::Mat Blob(const std::vector<uint8_t>& img, int side) {
  const cv::Mat m(side, side, CV_8UC3, const_cast<uint8_t*>(img.data()));
  return cv::dnn::blobFromImage(m, 1.0 / 128, cv::Size(), cv::Scalar(127.5, 127.5, 127.5), false,
                                false, CV_32F);
}

const float* RunOpenCv(cv::dnn::Net& net, const std::vector<uint8_t>& img, int side, cv::Mat* out) {
  net.setInput(Blob(img, side));
  *out = net.forward();
  return out->ptr<float>();
}

void Rate(benchmark::State& state, double macs) {
  state.counters["ops"] = benchmark::Counter(2 * macs, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- Landmark ----------------------------------------------------------------------------------

void BM_Landmark_Ours(benchmark::State& state) {
  LandmarkNet* e = LandmarkNetCreate(2);
  const std::vector<uint8_t> img = Crop(200, 1);
  for (auto _ : state) benchmark::DoNotOptimize(LandmarkNetRun(e, 2, img.data(), 200, 200, 600));
  Rate(state, Macs(LandmarkNetPlan()));
  LandmarkNetDestroy(e);
}

void BM_Landmark_OpenCvDnn(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::dnn::Net net = BuildOpenCv(LandmarkNetPlan(), LandmarkNetWeights());
  const std::vector<uint8_t> img = Crop(200, 1);
  cv::Mat out;
  const float* r = RunOpenCv(net, img, 200, &out);
  for (int k = 0; k < 102; ++k)
    if (out.total() != 102 || fabsf(r[k] * 200 - kLandmarkMeanShape[k]) > 1e-3f) {
      state.SkipWithError("the OpenCV graph does not answer the mean shape");
      return;
    }
  for (auto _ : state) {
    net.setInput(Blob(img, 200));
    benchmark::DoNotOptimize(net.forward());
  }
  Rate(state, Macs(LandmarkNetPlan()));
}

// ---- Normface ----------------------------------------------------------------------------------

void BM_NormFace_Ours(benchmark::State& state) {
  NormFaceEngine e{};
  if (kazNormFaceNetCreate(&e) != 0) {
    state.SkipWithError("normface network");
    return;
  }
  const std::vector<uint8_t> img = Crop(64, 2);
  float theta[6];
  for (auto _ : state) benchmark::DoNotOptimize(kazNormFaceNetRun(&e, img.data(), 64, 64, 192, theta));
  Rate(state, Macs(NormFaceNetPlan()));
  kazNormFaceNetDestroy(&e);
}

void BM_NormFace_OpenCvDnn(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::dnn::Net net = BuildOpenCv(NormFaceNetPlan(), NormFaceNetWeights());
  const std::vector<uint8_t> img = Crop(64, 2);
  cv::Mat out;
  const float* r = RunOpenCv(net, img, 64, &out);
  // The float graph has no 8-bit output, so its theta is the steered identity itself.
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k)
    if (out.total() != 6 || fabsf(r[k] - identity[k]) > 1e-4f) {
      state.SkipWithError("the OpenCV graph does not answer the identity");
      return;
    }
  for (auto _ : state) {
    net.setInput(Blob(img, 64));
    benchmark::DoNotOptimize(net.forward());
  }
  Rate(state, Macs(NormFaceNetPlan()));
}

// ---- gemmlowp's peak ---------------------------------------------------------------------------

void BM_GemmlowpPeak(benchmark::State& state) {
  const int n = 512;
  std::vector<uint8_t> a = Crop(n, 3), b = Crop(n, 4);
  a.resize(size_t(n) * n), b.resize(size_t(n) * n);
  std::vector<uint8_t> c(size_t(n) * n);
  gemmlowp::GemmContext ctx;
  ctx.set_max_num_threads(1);
  using gemmlowp::MapOrder;
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::RowMajor> lhs(a.data(), n, n, n);
  const gemmlowp::MatrixMap<const uint8_t, MapOrder::ColMajor> rhs(b.data(), n, n, n);
  gemmlowp::MatrixMap<uint8_t, MapOrder::RowMajor> res(c.data(), n, n, n);
  gemmlowp::OutputStageQuantizeDownInt32ToUint8Scale down;
  down.result_offset = 0;
  down.result_mult_int = 1;
  down.result_shift = 16;
  const gemmlowp::OutputStageSaturatingCastToUint8 cast;
  for (auto _ : state) {
    gemmlowp::GemmWithOutputPipeline<uint8_t, uint8_t, gemmlowp::DefaultL8R8BitDepthParams>(
        &ctx, lhs, rhs, &res, -128, -128, std::make_tuple(down, cast));
    benchmark::DoNotOptimize(c.data());
  }
  Rate(state, double(n) * n * n);
}

}  // namespace

BENCHMARK(BM_Landmark_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Landmark_OpenCvDnn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormFace_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormFace_OpenCvDnn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GemmlowpPeak)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
