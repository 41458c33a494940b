// libznrt_io.cpp: network input and output: interleaved images into 8-bit tensors, caller data
// into the net's inputs by index, input shapes, outputs read back by type and layout.
#include <string.h>

#include <new>

#include "znrt/libznrt.h"
#include "znrt/znrt_helpers.h"
#include "znrt/znrt_internal.h"

namespace {

// c*h*w of the caller's image, 0 when a side is not positive.
int64_t image_elements(int32_t w, int32_t h, int32_t c) {
  if (w <= 0 || h <= 0 || c <= 0) return 0;
  return static_cast<int64_t>(w) * h * c;
}

// The copy must stay inside the tensor's buffer, whatever dimensions the caller gives.
bool fits_tensor(const _vtensor_* t, int64_t elements, const char* func) {
  size_t count = 0;
  if (znrt_detail::element_count64(t->n, t->c, t->h, t->w, &count) &&
      elements <= static_cast<int64_t>(count))
    return true;
  znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, func, __LINE__,
           "%s: %lld elements do not fit tensor (%d, %d, %d, %d)", func,
           static_cast<long long>(elements), t->n, t->c, t->h, t->w);
  return false;
}

int32_t fetch_failure(const _vtensor_* t) {
  if (t->owner != nullptr && t->owner->status < 0) return t->owner->status;
  return ZNRT_E_OUT_OF_MEMORY;
}

int32_t load_image(_vtensor_* t, const uint8_t* img, int32_t w, int32_t h, int32_t stride,
                   int32_t c, bool nhwc) {
  if (t == nullptr || img == nullptr) {
    ZNRT_LOGE("img2tensor tensor_img = %p, img = %p", static_cast<void*>(t),
              static_cast<const void*>(img));
    return ZNRT_E_NULL_ARG;
  }
  if (t->n != 1) ZNRT_LOGE("tensor_img->n = %d, n = %d", t->n, 1);
  if (t->c != c) ZNRT_LOGE("tensor_img->c = %d, c = %d", t->c, c);
  if (t->h != h) ZNRT_LOGE("tensor_img->h = %d, h = %d", t->h, h);
  if (t->w != w) ZNRT_LOGE("tensor_img->w = %d, w = %d", t->w, w);
  if (!fits_tensor(t, image_elements(w, h, c), "img2tensor")) return ZNRT_E_INVALID_ARG;
  const uint32_t layout = nhwc ? ZNRT_LAYOUT_NHWC : ZNRT_LAYOUT_NCHW;
  uint8_t* buf = u8(t, layout, 0);
  if (buf == nullptr) return fetch_failure(t);
  if (t->owner != nullptr && t->owner->status < 0) return t->owner->status;
  if (nhwc) {
    for (int32_t y = 0; y < h; ++y)
      memcpy(buf + static_cast<size_t>(y) * c * w, img + static_cast<int64_t>(y) * stride,
             static_cast<size_t>(c) * w);
  } else {
    // The channels of the interleaved pixels are split into c planes.
    for (int32_t k = 0; k < c; ++k)
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = img + static_cast<int64_t>(y) * stride + k;
        uint8_t* out = buf + (static_cast<size_t>(k) * h + y) * w;
        for (int32_t x = 0; x < w; ++x) out[x] = row[static_cast<size_t>(x) * c];
      }
  }
  t->layout = layout;
  return 0;
}

_vtensor_* new_image_tensor(znrt_net* net, const uint8_t* image, int32_t w, int32_t h,
                            int32_t stride, int32_t c, bool nhwc) {
  _vtensor_* t = new (std::nothrow) _vtensor_(net, 1, c, h, w);
  if (t != nullptr) load_image(t, image, w, h, stride, c, nhwc);
  return t;
}

bool input_index_ok(const znrt_net* net, int32_t index) {
  if (index >= 0 && static_cast<size_t>(index) < net->inputs.size()) return true;
  ZNRT_LOGE("ZNRT_LoadInputData Error %d, wrong index %d", ZNRT_E_INVALID_ARG, index);
  return false;
}

}  // namespace

void img2tensor(_vtensor_* t, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                int32_t c) {
  load_image(t, image, w, h, stride, c, false);
}

void img2tensor_nhwc(_vtensor_* t, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                     int32_t c) {
  load_image(t, image, w, h, stride, c, true);
}

_vtensor_* img2tensor_new(znrt_net* net, const uint8_t* image, int32_t w, int32_t h, int32_t stride,
                          int32_t c) {
  return new_image_tensor(net, image, w, h, stride, c, false);
}

_vtensor_* img2tensor_nhwc_new(znrt_net* net, const uint8_t* image, int32_t w, int32_t h,
                               int32_t stride, int32_t c) {
  return new_image_tensor(net, image, w, h, stride, c, true);
}

void set_input_shape(znrt_net* net, int32_t index, const int32_t shape[4]) {
  if (net == nullptr || shape == nullptr || index < 0) {
    ZNRT_LOGE("set_input_shape index %d refused", index);
    return;
  }
  if (static_cast<size_t>(index) >= net->input_shapes.size())
    net->input_shapes.resize(static_cast<size_t>(index) + 1, input_shape{0, 0, 0, 0});
  net->input_shapes[index] = input_shape{shape[0], shape[1], shape[2], shape[3]};
}

int32_t loadinputdata(znrt_net* net, int32_t index, const uint8_t* data, const int32_t shape[4],
                      int32_t stride) {
  ZNRT_LOGD("Enter");
  if (net == nullptr || shape == nullptr || data == nullptr) return ZNRT_NULL_ARGUMENT();
  if (!input_index_ok(net, index)) return ZNRT_E_INVALID_ARG;
  _vtensor_* t = &net->inputs[index];
  if (net->gpu_mode) {
    // The caller's buffer is adopted as external data: the tensor never writes it.
    map_u8_nhwc(t, const_cast<uint8_t*>(data), shape[0], shape[1], shape[2], shape[3]);
    timeProfier timer("---alloc_mapbuffer_u8----");
    host_to_cl_u8();
  } else {
    int32_t st = load_image(t, data, shape[3], shape[2], stride, shape[1], false);
    if (st < 0) return st;
  }
  ZNRT_LOGD("Leave load data to %dth tensor, size(nchw)=(%d, %d, %d, %d)", index, shape[0],
            shape[1], shape[2], shape[3]);
  return 0;
}

int32_t loadinputdata(znrt_net* net, int32_t index, const float* data, const int32_t shape[4]) {
  ZNRT_LOGD("Enter");
  if (net == nullptr || shape == nullptr || data == nullptr) return ZNRT_NULL_ARGUMENT();
  if (!input_index_ok(net, index)) return ZNRT_E_INVALID_ARG;
  _vtensor_* t = &net->inputs[index];
  if (net->gpu_mode) {
    map_f32_nhwc(t, const_cast<float*>(data), shape[0], shape[1], shape[2], shape[3]);
    timeProfier timer("---alloc_mapbuffer_f32----");
    host_to_cl_f32();
  } else {
    size_t count = 0;
    if (!znrt_detail::element_count64(shape[0], shape[1], shape[2], shape[3], &count) ||
        !fits_tensor(t, static_cast<int64_t>(count), "loadinputdata"))
      return ZNRT_E_INVALID_ARG;
    float* buf = f32(t, ZNRT_LAYOUT_NCHW, 0);
    if (buf == nullptr) return fetch_failure(t);
    memcpy(buf, data, count * sizeof(float));
  }
  ZNRT_LOGD("Leave load data to %dth tensor, size(nchw)=(%d, %d, %d, %d)", index, shape[0],
            shape[1], shape[2], shape[3]);
  return 0;
}

int32_t getoutputdata(znrt_net* net, int32_t index, int32_t shape_out[4], void** data,
                      int32_t layout, int32_t dtype_code) {
  ZNRT_LOGD("Enter");
  if (net == nullptr || shape_out == nullptr || data == nullptr) return ZNRT_NULL_ARGUMENT();
  if (index < 0 || static_cast<size_t>(index) >= net->outputs.size()) {
    ZNRT_LOGE("ZNRT_GetOutputData Error %d, wrong index %d", ZNRT_E_INVALID_ARG, index);
    return ZNRT_E_INVALID_ARG;
  }
  _vtensor_* t = &net->outputs[index];
  shape_out[0] = t->n, shape_out[1] = t->c, shape_out[2] = t->h, shape_out[3] = t->w;
  if (static_cast<uint32_t>(dtype_code) > 5u) {
    ZNRT_LOGE("ZNRT_GetOutputData Error %d, wrong dtype %d", ZNRT_E_ARG_NOT_IMPLEMENTED,
              dtype_code);
    return ZNRT_E_ARG_NOT_IMPLEMENTED;
  }
  const uint32_t L = static_cast<uint32_t>(layout);
  void* p = nullptr;
  switch (dtype_code) {
    case 0:
      p = hvx_u8(t, L, 0);
      break;
    case 1:
      p = u8(t, L, 0);
      break;
    case 2:
      p = f32(t, L, 0);
      break;
    case 3:
      p = f32(t, ZNRT_LAYOUT_NCHW, 0);
      break;
    case 4:
      p = i32(t, L, 0);
      break;
    default:
      p = f16(t, L, 0);
      break;
  }
  *data = p;
  if (p == nullptr) return fetch_failure(t);  // no buffer is not a success
  ZNRT_LOGD("Leave get data from %dth tensor, format = %d, dtype = %d, size(nchw)=(%d, %d, %d, %d)",
            index, layout, dtype_code, t->n, t->c, t->h, t->w);
  return 0;
}
