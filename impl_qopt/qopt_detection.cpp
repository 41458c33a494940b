// qopt_detection.cpp: detection post-processing in float: region proposals from the anchor
// scores and box deltas of a feature pyramid, final detections per class from the proposals,
// non-maximum suppression and the bilinear crop of a feature patch per box.
#include "impl_qopt/qopt_detection.h"

#include <math.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "impl_qopt/qopt_kernels.h"

namespace {

struct Box {
  float y1, x1, y2, x2;
};

// Box deltas: centre offsets scaled by 0.1, sizes by exp(0.2 * d).
Box decode(const Box& b, const float* d) {
  const float h = b.y2 - b.y1, w = b.x2 - b.x1;
  const float cy = (b.y1 + 0.5f * h) + h * (0.1f * d[0]);
  const float cx = (b.x1 + 0.5f * w) + w * (0.1f * d[1]);
  const float hh = (h * expf(0.2f * d[2])) * 0.5f;
  const float hw = (w * expf(0.2f * d[3])) * 0.5f;
  return {cy - hh, cx - hw, cy + hh, cx + hw};
}

// A coordinate that is not above 0 becomes 0, one above the limit the limit.
inline float clip(float v, float limit) { return v > 0.0f ? std::min(v, limit) : 0.0f; }
Box clip_box(const Box& b, float im_h, float im_w) {
  return {clip(b.y1, im_h), clip(b.x1, im_w), clip(b.y2, im_h), clip(b.x2, im_w)};
}

void push_box(std::vector<float>* v, const Box& b) {
  v->push_back(b.y1);
  v->push_back(b.x1);
  v->push_back(b.y2);
  v->push_back(b.x2);
}

// Elements a tensor holds per batch.
int64_t per_batch(const _vtensor_* t) { return static_cast<int64_t>(t->c) * t->h * t->w; }

// Softmax over the channels into a new temporary tensor of the same shape; null on failure.
std::unique_ptr<_vtensor_> softmax_into(znrt_net* net, _vtensor_* in) {
  std::unique_ptr<_vtensor_> t(new (std::nothrow) _vtensor_(net, in->n, in->c, in->h, in->w));
  if (!t || qopt_ops_softmax_f32_nhwc("", net, in, t.get()) != 0) return nullptr;
  if (f32(t.get(), ZNRT_LAYOUT_NHWC, 0) == nullptr) return nullptr;
  return t;
}

}  // namespace

std::vector<int32_t> non_max_suppression(const std::vector<float>& boxes,
                                         const std::vector<float>& scores, int32_t max_keep,
                                         float threshold) {
  const int32_t n = static_cast<int32_t>(std::min(boxes.size() / 4, scores.size()));
  const int32_t limit = std::min(n, max_keep);
  std::vector<int32_t> kept;
  if (limit <= 0) return kept;
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return scores[a] > scores[b]; });
  struct Norm {
    float ymin, xmin, ymax, xmax, area;
  };
  auto norm = [&](int32_t i) {
    const float* b = &boxes[static_cast<size_t>(i) * 4];
    Norm r = {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]),
              std::max(b[1], b[3]), 0.0f};
    r.area = (r.ymax - r.ymin) * (r.xmax - r.xmin);
    return r;
  };
  std::vector<Norm> kept_boxes;
  for (int32_t i : order) {
    if (static_cast<int32_t>(kept.size()) >= limit) break;
    const Norm c = norm(i);
    bool drop = false;
    for (auto k = kept_boxes.rbegin(); k != kept_boxes.rend() && !drop; ++k) {
      if (!(c.area > 0.0f && k->area > 0.0f)) continue;
      const float ih = std::max(std::min(c.ymax, k->ymax) - std::max(c.ymin, k->ymin), 0.0f);
      const float iw = std::max(std::min(c.xmax, k->xmax) - std::max(c.xmin, k->xmin), 0.0f);
      const float inter = ih * iw;
      drop = inter / (c.area + k->area - inter) > threshold;
    }
    if (drop) continue;
    kept.push_back(i);
    kept_boxes.push_back(c);
  }
  return kept;
}

int32_t roi_crop_and_resize(const char* name, znrt_net* net,
                            std::vector<_vtensor_*>* maps_and_boxes, _vtensor_* out,
                            const int32_t* crop_record) {
  if (maps_and_boxes == nullptr || maps_and_boxes->size() < 2 || crop_record == nullptr)
    return ZNRT_E_INVALID_ARG;
  const int32_t F = static_cast<int32_t>(maps_and_boxes->size()) - 1;
  const float im_w = static_cast<float>(crop_record[0]), im_h = static_cast<float>(crop_record[1]);
  const int32_t crop_h = crop_record[2], crop_w = crop_record[3], k0 = crop_record[4];
  _vtensor_* boxes = maps_and_boxes->back();
  const int32_t N = out->n, Ch = (*maps_and_boxes)[0]->c;
  if (N == 0) return 0;
  if (N < 0 || crop_h < 1 || crop_w < 1 || Ch < 1 || element_count(boxes) < 4u * N ||
      per_batch(out) < static_cast<int64_t>(crop_h) * crop_w * Ch)
    return ZNRT_E_INVALID_ARG;
  std::vector<const float*> maps(static_cast<size_t>(F));
  for (int32_t f = 0; f < F; ++f) {
    _vtensor_* m = (*maps_and_boxes)[f];
    if (m->c != Ch || m->h < 1 || m->w < 1) return ZNRT_E_INVALID_ARG;
    maps[f] = f32(m, ZNRT_LAYOUT_NHWC, 0);
    if (maps[f] == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  }
  const float* bx = f32(boxes, ZNRT_LAYOUT_NHWC, 0);
  float* o = bx ? f32(out, ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (o == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int32_t i = 0; i < N; ++i) {
    const float y1 = bx[4 * i], x1 = bx[4 * i + 1], y2 = bx[4 * i + 2], x2 = bx[4 * i + 3];
    int32_t lvl = 0;
    if (F >= 2) {
      // Clamped as a float, so a zero-area box (log2 of 0) never reaches an integer conversion.
      const float v =
          (log2f(sqrtf((x2 - x1) * (y2 - y1) * im_w * im_h) / 224.0f) + static_cast<float>(k0)) -
          2.0f;
      lvl = v > 0.0f ? static_cast<int32_t>(std::min(v, static_cast<float>(F - 1))) : 0;
    }
    const _vtensor_* m = (*maps_and_boxes)[lvl];
    const float* M = maps[lvl];
    const int32_t Hf = m->h, Wf = m->w;
    for (int32_t row = 0; row < crop_h; ++row) {
      const double in_y =
          crop_h > 1
              ? y1 * (Hf - 1.0) + row * ((static_cast<double>(y2) - y1) * (Hf - 1) / (crop_h - 1))
              : 0.5 * (static_cast<double>(y1) + y2) * (Hf - 1);
      for (int32_t col = 0; col < crop_w; ++col) {
        const double in_x =
            crop_w > 1
                ? x1 * (Wf - 1.0) + col * ((static_cast<double>(x2) - x1) * (Wf - 1) / (crop_w - 1))
                : 0.5 * (static_cast<double>(x1) + x2) * (Wf - 1);
        float* d = o + ((static_cast<int64_t>(i) * crop_h + row) * crop_w + col) * Ch;
        if (!(in_y >= 0.0 && in_y <= Hf - 1 && in_x >= 0.0 && in_x <= Wf - 1)) {
          std::fill(d, d + Ch, 0.0f);  // outside the map: nothing to sample
          continue;
        }
        const int32_t top = static_cast<int32_t>(floor(in_y)),
                      bottom = static_cast<int32_t>(ceil(in_y));
        const int32_t left = static_cast<int32_t>(floor(in_x)),
                      right = static_cast<int32_t>(ceil(in_x));
        const double fy = in_y - top, fx = in_x - left;
        const float* tl = M + (static_cast<int64_t>(top) * Wf + left) * Ch;
        const float* tr = M + (static_cast<int64_t>(top) * Wf + right) * Ch;
        const float* bl = M + (static_cast<int64_t>(bottom) * Wf + left) * Ch;
        const float* br = M + (static_cast<int64_t>(bottom) * Wf + right) * Ch;
        for (int32_t k = 0; k < Ch; ++k) {
          const double t = tl[k] + fx * (tr[k] - tl[k]);
          const double b = bl[k] + fx * (br[k] - bl[k]);
          d[k] = static_cast<float>(t + fy * (b - t));
        }
      }
    }
  }
  return 0;
}

int32_t qopt_ops_rcnn_proposal(const char* name, znrt_net* net, tensor_list* inputs,
                               tensor_list* outputs, const void* param) {
  if (znrt_kernel_enter(net)) return 0;
  const rcnn_proposal_param* p = static_cast<const rcnn_proposal_param*>(param);
  if (p == nullptr || inputs == nullptr || outputs == nullptr || outputs->size() < 2 ||
      p->levels < 1 || inputs->size() < static_cast<size_t>(3 * p->levels + 1) ||
      p->strides == nullptr || p->anchor_counts == nullptr || p->anchors == nullptr)
    return ZNRT_E_INVALID_ARG;
  const int32_t L = p->levels;
  for (_vtensor_* t : *inputs)
    if (t == nullptr) return ZNRT_E_INVALID_ARG;
  const float im_h = static_cast<float>((*inputs)[3 * L]->h);
  const float im_w = static_cast<float>((*inputs)[3 * L]->w);
  int64_t anchor_total = 0;
  for (int32_t l = 0; l < L; ++l) anchor_total += p->anchor_counts[l];
  if (element_count(p->anchors) < anchor_total * 4) return ZNRT_E_INVALID_ARG;
  const float* anchors = f32(p->anchors, ZNRT_LAYOUT_NCHW, 0);
  if (anchors == nullptr) return ZNRT_E_OUT_OF_MEMORY;

  std::vector<std::vector<float>> level_boxes(static_cast<size_t>(L)),
      level_scores(level_boxes.size());
  int64_t anchor_base = 0;
  for (int32_t l = 0; l < L; ++l) {
    _vtensor_* deltas_t = (*inputs)[3 * l + 1];
    _vtensor_* scores_t = (*inputs)[3 * l + 2];
    const int32_t A = p->anchor_counts[l], s = p->strides[l];
    const int32_t H = scores_t->h, W = scores_t->w;
    const int64_t pairs = static_cast<int64_t>(H) * W * A;
    if (A < 0 || scores_t->c != 2 * A || element_count(deltas_t) < pairs * 4 ||
        element_count(scores_t) < pairs * 2)
      return ZNRT_E_INVALID_ARG;
    // Two channels (background, foreground) over c * h / 2 rows: the data are not moved.
    const int32_t sc = scores_t->c, sh = scores_t->h;
    scores_t->c = 2;
    scores_t->h = sc * sh / 2;
    std::unique_ptr<_vtensor_> prob = softmax_into(net, scores_t);
    scores_t->c = sc;
    scores_t->h = sh;
    const float* fg = prob ? f32(prob.get(), ZNRT_LAYOUT_NHWC, 0) : nullptr;
    const float* d = fg ? f32(deltas_t, ZNRT_LAYOUT_NHWC, 0) : nullptr;
    if (d == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        for (int32_t a = 0; a < A; ++a) {
          const float* an = anchors + (anchor_base + a) * 4;
          const int64_t k = (static_cast<int64_t>(y) * W + x) * A + a;
          const float ys = static_cast<float>(y * s), xs = static_cast<float>(x * s);
          const Box shifted = {std::max(an[0] + ys, p->clip_y0), std::max(an[1] + xs, p->clip_x0),
                               std::min(an[2] + ys, im_h + p->clip_y1),
                               std::min(an[3] + xs, im_w + p->clip_x1)};
          const Box b = clip_box(decode(shifted, d + k * 4), im_h, im_w);
          if (b.y2 - b.y1 >= p->min_size && b.x2 - b.x1 >= p->min_size) {
            push_box(&level_boxes[l], b);
            level_scores[l].push_back(fg[k * 2 + 1]);
          }
        }
    anchor_base += A;
  }
  std::vector<float> boxes, scores;
  for (int32_t l = L - 1; l >= 0; --l) {
    boxes.insert(boxes.end(), level_boxes[l].begin(), level_boxes[l].end());
    scores.insert(scores.end(), level_scores[l].begin(), level_scores[l].end());
  }
  const std::vector<int32_t> keep =
      non_max_suppression(boxes, scores, p->max_keep, p->nms_threshold);
  const int32_t N = static_cast<int32_t>(keep.size());
  _vtensor_* out_boxes = (*outputs)[0];
  _vtensor_* out_patches = (*outputs)[1];
  if (out_boxes == nullptr || out_patches == nullptr || (N > 0 && per_batch(out_boxes) != 4))
    return ZNRT_E_INVALID_ARG;
  out_boxes->n = N;
  out_patches->n = N;
  if (N == 0) return 0;
  float* ob = f32(out_boxes, ZNRT_LAYOUT_NHWC, 1);
  std::unique_ptr<_vtensor_> norm(new (std::nothrow) _vtensor_(net, N, 4, 1, 1));
  float* nb = ob && norm ? f32(norm.get(), ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (nb == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  for (int32_t i = 0; i < N; ++i) {
    const float* b = &boxes[static_cast<size_t>(keep[i]) * 4];
    for (int32_t k = 0; k < 4; ++k) ob[4 * i + k] = b[k];
    nb[4 * i] = b[0] / im_h;
    nb[4 * i + 1] = b[1] / im_w;
    nb[4 * i + 2] = b[2] / im_h;
    nb[4 * i + 3] = b[3] / im_w;
  }
  // The maps of levels L - 1 down to 1: level 0's map is not cropped from.
  std::vector<_vtensor_*> crop;
  for (int32_t l = L - 1; l >= 1; --l) crop.push_back((*inputs)[3 * l]);
  crop.push_back(norm.get());
  const int32_t record[5] = {static_cast<int32_t>(im_w), static_cast<int32_t>(im_h), p->crop_h,
                             p->crop_w, p->k0};
  return roi_crop_and_resize(name, net, &crop, out_patches, record);
}

int32_t qopt_ops_mask_postprocessor(const char* name, znrt_net* net, tensor_list* inputs,
                                    tensor_list* outputs, const void* param) {
  if (znrt_kernel_enter(net)) return 0;
  const mask_postprocessor_param* p = static_cast<const mask_postprocessor_param*>(param);
  if (p == nullptr || inputs == nullptr || outputs == nullptr || outputs->size() < 5 ||
      p->maps < 1 || inputs->size() < static_cast<size_t>(p->maps + 4))
    return ZNRT_E_INVALID_ARG;
  for (_vtensor_* t : *inputs)
    if (t == nullptr) return ZNRT_E_INVALID_ARG;
  for (size_t i = 0; i < 5; ++i)
    if ((*outputs)[i] == nullptr) return ZNRT_E_INVALID_ARG;
  const int32_t K = p->maps;
  const float im_h = static_cast<float>((*inputs)[K]->h),
              im_w = static_cast<float>((*inputs)[K]->w);
  _vtensor_* proposals = (*inputs)[K + 1];
  _vtensor_* deltas_t = (*inputs)[K + 2];
  _vtensor_* logits = (*inputs)[K + 3];
  const int32_t R = proposals->n, Cls = logits->c;
  if (R < 0 || Cls < 0 || element_count(proposals) < 4u * R ||
      element_count(logits) < static_cast<int64_t>(R) * Cls ||
      (Cls > 1 && element_count(deltas_t) < static_cast<int64_t>(R) * 4 * (Cls - 1)))
    return ZNRT_E_INVALID_ARG;
  std::vector<float> boxes, scores, classes;
  if (Cls >= 2 && R > 0) {
    const float* props = f32(proposals, ZNRT_LAYOUT_NHWC, 0);
    const float* d = props ? f32(deltas_t, ZNRT_LAYOUT_NHWC, 0) : nullptr;
    std::unique_ptr<_vtensor_> prob = d ? softmax_into(net, logits) : nullptr;
    const float* pr = prob ? f32(prob.get(), ZNRT_LAYOUT_NHWC, 0) : nullptr;
    if (pr == nullptr) return ZNRT_E_OUT_OF_MEMORY;
    const float min_size = static_cast<float>(p->min_size);
    for (int32_t c = 1; c < Cls; ++c) {
      std::vector<float> cb, cs;
      for (int32_t r = 0; r < R; ++r) {
        const Box prop = {props[4 * r], props[4 * r + 1], props[4 * r + 2], props[4 * r + 3]};
        const float* delta = d + static_cast<int64_t>(r) * 4 * (Cls - 1) + (c - 1) * 4;
        const Box b = clip_box(decode(prop, delta), im_h, im_w);
        if (b.y2 - b.y1 >= min_size && b.x2 - b.x1 >= min_size) {
          push_box(&cb, b);
          cs.push_back(pr[static_cast<int64_t>(r) * Cls + c]);
        }
      }
      for (int32_t i : non_max_suppression(cb, cs, p->max_per_class, p->nms_threshold)) {
        boxes.insert(boxes.end(), cb.begin() + 4 * i, cb.begin() + 4 * i + 4);
        scores.push_back(cs[i]);
        classes.push_back(static_cast<float>(c - 1));
      }
    }
  }
  const int32_t T = static_cast<int32_t>(scores.size());
  std::vector<int32_t> order(static_cast<size_t>(T));
  std::iota(order.begin(), order.end(), 0);
  if (T > p->max_total) {
    // The highest scores, in descending order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return scores[a] > scores[b]; });
    order.resize(static_cast<size_t>(std::max(p->max_total, 0)));
  }
  const int32_t N = static_cast<int32_t>(order.size());
  // The boxes are also the crop's box list: four floats each, nothing between them.
  if (N > 0 && (per_batch((*outputs)[0]) != 4 || per_batch((*outputs)[1]) < 1 ||
                per_batch((*outputs)[2]) < 1))
    return ZNRT_E_INVALID_ARG;
  for (size_t i = 0; i < 5; ++i) (*outputs)[i]->n = N;
  if (N == 0) return 0;
  float* ob = f32((*outputs)[0], ZNRT_LAYOUT_NHWC, 1);
  float* os = ob ? f32((*outputs)[1], ZNRT_LAYOUT_NHWC, 1) : nullptr;
  float* oc = os ? f32((*outputs)[2], ZNRT_LAYOUT_NHWC, 1) : nullptr;
  if (oc == nullptr) return ZNRT_E_OUT_OF_MEMORY;
  const int64_t sb = 4, ss = per_batch((*outputs)[1]), sc = per_batch((*outputs)[2]);
  for (int32_t i = 0; i < N; ++i) {
    const float* b = &boxes[static_cast<size_t>(order[i]) * 4];
    ob[i * sb] = b[0] / im_h;
    ob[i * sb + 1] = b[1] / im_w;
    ob[i * sb + 2] = b[2] / im_h;
    ob[i * sb + 3] = b[3] / im_w;
    os[i * ss] = scores[order[i]];
    oc[i * sc] = classes[order[i]];
  }
  std::vector<_vtensor_*> crop;
  for (int32_t k = K - 1; k >= 0; --k) crop.push_back((*inputs)[k]);
  crop.push_back((*outputs)[0]);
  const int32_t record[5] = {static_cast<int32_t>(im_w), static_cast<int32_t>(im_h), p->crop_h,
                             p->crop_w, p->k0};
  return roi_crop_and_resize(name, net, &crop, (*outputs)[4], record);
}
