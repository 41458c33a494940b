// steered_models.h: shape-regression models for the tests whose effect is known: every stage
// matrix zero but its bias column (bx in the x rows, by in the y rows), so that each of the five
// stages moves every point by (-bx, -by) x 32767 x 2^-25 pixels whatever the crop shows; score
// weights of one chosen value; the embedded mean shapes and anchors. Installed for the life of the
// object (before the engine is made: slots copy the tables when they are created).
#ifndef KAZ_TESTS_FACEOUTLINE_STEERED_MODELS_H
#define KAZ_TESTS_FACEOUTLINE_STEERED_MODELS_H

#include <vector>

#include "faceoutline/models.h"

namespace steer {

// The shift of one stage for a bias value, in crop pixels.
inline double StageShift(int16_t bias) { return double(bias) * 32767.0 * 0x1p-25; }

class Models {
 public:
  Models(int16_t bx, int16_t by, int16_t weight) : base_(kazfoEmbeddedModels()), data_(base_) {
    auto cascade = [&](KazfoCascade c) {
      blocks_.emplace_back(size_t(KAZFO_CASCADE_STAGES) * 2 * c.points * c.columns, int16_t(0));
      std::vector<int16_t>& b = blocks_.back();
      for (size_t row = 0; row < size_t(KAZFO_CASCADE_STAGES) * 2 * c.points; ++row)
        b[row * c.columns + c.columns - 1] = (row & 1) ? by : bx;
      c.stages = b.data();
      return c;
    };
    blocks_.reserve(16);
    data_.eyebrow = cascade(base_.eyebrow);
    data_.eye = cascade(base_.eye);
    for (auto& n : data_.nose) n.cascade = cascade(n.cascade);
    for (auto& l : data_.lips24) l = cascade(l);
    for (auto& l : data_.lips20) l = cascade(l);
    weights_.assign(4096, weight);
    data_.eyebrowWeights = data_.eyeWeights = data_.noseWeights = data_.lipsWeights =
        weights_.data();
    poses_.assign(3 * 190, 0.0f);
    data_.pose95 = data_.pose41 = data_.pose29 = poses_.data();
    kazfoSetModelsForTest(&data_);
  }
  ~Models() { kazfoSetModelsForTest(nullptr); }
  Models(const Models&) = delete;
  Models& operator=(const Models&) = delete;

  KazfoModelData& data() { return data_; }
  // The score weights every part shares (4096 values).
  std::vector<int16_t>& weights() { return weights_; }
  // Sets the bias of one row of a cascade's five stages (row 2i: x of point i, 2i + 1: its y).
  static void SetRowBias(const KazfoCascade& c, int32_t row, int16_t bias) {
    for (int32_t k = 0; k < KAZFO_CASCADE_STAGES; ++k)
      const_cast<int16_t*>(c.stage(k))[size_t(row) * c.columns + c.columns - 1] = bias;
  }
  // The pose tables: zero, one 3 x 190 block shared by the three point counts.
  std::vector<float>& pose() { return poses_; }

 private:
  const KazfoModelData& base_;
  KazfoModelData data_;
  std::vector<std::vector<int16_t>> blocks_;
  std::vector<int16_t> weights_;
  std::vector<float> poses_;
};

}  // namespace steer

#endif
