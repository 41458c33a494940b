// net_synth.cpp: the generator of the untrained placeholder weights of the embedded networks: a
// short integer rule that gives the same block on every target, and the steering that makes one
// convolution answer a fixed value whatever its input.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "faceoutline/net_driver.h"

namespace {

// 32-bit linear congruential generator: integer arithmetic only, so every target gets the same
// sequence.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
  float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)

 private:
  uint32_t s_;
};

int32_t ToInt32(double v) {
  const double r = round(v);
  if (r > 2147483647.0) return INT32_MAX;
  if (r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Writes the biases of a convolution in units of scale; the record gets their real range.
void WriteBiases(NetWeights* w, const NetBlob& b, float scale, const float* real, size_t count,
                 NetQuant* q) {
  float lo = 0.0f, hi = 0.0f;
  for (size_t k = 0; k < count; ++k) {
    const int32_t v = ToInt32(static_cast<double>(real[k]) / scale);
    memcpy(w->bytes() + b.offset + 4 * k, &v, 4);
    const float r = static_cast<float>(v) * scale;
    lo = k == 0 ? r : std::min(lo, r);
    hi = k == 0 ? r : std::max(hi, r);
  }
  *q = NetQuant{lo, hi, scale, 0};
}

}  // namespace

NetWeights NetSynthesize(const NetPlan& plan, uint32_t seed) {
  NetWeights w;
  if (!plan.valid()) return w;
  const std::vector<NetBlob>& blobs = plan.blobs();
  w.size = plan.block_bytes();
  w.storage.assign((w.size + 3) / 4, 0u);
  w.quant.resize(blobs.size());
  Lcg rng(seed);
  NetQuant weight_q{};
  std::vector<float> real;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const NetBlob& b = blobs[i];
    uint8_t* p = w.bytes() + b.offset;
    switch (b.role) {
      case kBlobMean:
        for (size_t k = 0; k < b.count(); ++k) {
          const float v = 127.5f;
          memcpy(p + 4 * k, &v, 4);
        }
        w.quant[i] = NetQuant{127.5f, 127.5f, 0.0f, 0};
        break;
      case kBlobWeight: {
        // Uniform over +-sqrt(3 / fan-in): the outputs keep about the spread of the inputs.
        const float r = sqrtf(3.0f / static_cast<float>(b.c * b.h * b.w));
        weight_q = w.quant[i] = NetQuantFromRange(-r, r);
        for (size_t k = 0; k < b.bytes; ++k) p[k] = rng.Byte();
        break;
      }
      case kBlobBias: {
        real.resize(b.count());
        for (float& v : real) v = -0.05f + 0.1f * rng.Unit();
        const float scale = plan.input_quant(b.layer).scale * weight_q.scale;
        WriteBiases(&w, b, scale, real.data(), real.size(), &w.quant[i]);
        break;
      }
      case kBlobSlope: {
        float lo = 1.0f, hi = 0.0f;
        for (size_t k = 0; k < b.count(); ++k) {
          const float v = 0.05f + 0.3f * rng.Unit();
          memcpy(p + 4 * k, &v, 4);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        w.quant[i] = NetQuantFromRange(lo, hi);
        break;
      }
    }
  }
  return w;
}

void NetSteerConv(NetWeights* weights, const NetPlan& plan, const char* layer, float weight_scale,
                  const float* bias) {
  const int32_t i = plan.find(layer);
  if (weights == nullptr || i < 0 || plan.steps()[i].layer->kind != kNetConv) return;
  const NetStep& s = plan.steps()[i];
  const NetBlob& wb = plan.blobs()[s.weight];
  const NetBlob& bb = plan.blobs()[s.bias];
  const float r = 127.5f * weight_scale;
  const NetQuant q = weights->quant[s.weight] = NetQuantFromRange(-r, r);
  memset(weights->bytes() + wb.offset, q.zero_point, wb.bytes);
  const float scale = plan.input_quant(i).scale * q.scale;
  WriteBiases(weights, bb, scale, bias, bb.count(), &weights->quant[s.bias]);
}
