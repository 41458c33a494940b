// libznrt_tensor.cpp: the tensor record's constructors, release rules, memory, quantisation
// setters, index arithmetic and the GPU-build stubs.
#include <stdlib.h>

#include <utility>

#include "znrt/libznrt.h"

_vtensor_::_vtensor_(znrt_net* o) : owner(o) {}

_vtensor_::_vtensor_(znrt_net* o, int32_t n_, int32_t c_, int32_t h_, int32_t w_)
    : n(n_), c(c_), h(h_), w(w_), owner(o) {}

_vtensor_::_vtensor_(znrt_net* o, float* data, const char* nm)
    : name(nm ? nm : ""),
      owner(o),
      dtype(ZNRT_DTYPE_F32),
      layout(ZNRT_LAYOUT_NCHW),
      data_f32(data),
      ext_f32(1) {}

_vtensor_::_vtensor_(znrt_net* o, uint8_t* data, const char* nm)
    : name(nm ? nm : ""),
      owner(o),
      dtype(ZNRT_DTYPE_U8),
      layout(ZNRT_LAYOUT_NCHW),
      data_u8(data),
      ext_u8(1) {}

_vtensor_::_vtensor_(znrt_net* o, int32_t* data, const char* nm)
    : name(nm ? nm : ""),
      owner(o),
      dtype(ZNRT_DTYPE_I32),
      layout(ZNRT_LAYOUT_NCHW),
      data_i32(data),
      ext_i32(1) {}

_vtensor_::_vtensor_(znrt_net* o, uint16_t* data, const char* nm)
    : name(nm ? nm : ""),
      owner(o),
      dtype(ZNRT_DTYPE_F16),
      layout(ZNRT_LAYOUT_NHWC),
      data_f16(data),
      ext_f16(1) {}

_vtensor_::~_vtensor_() { dispose(this); }

void _vtensor_::forget_buffers() {
  data_f32 = nullptr;
  data_f16 = nullptr;
  data_u8 = nullptr;
  data_i32 = nullptr;
  data_hvx = nullptr;
  data_f32_map = nullptr;
  aux = nullptr;
  ext_f32 = ext_f16 = ext_u8 = ext_i32 = ext_hvx = 0;
  dtype = ZNRT_DTYPE_NONE;
  layout = ZNRT_LAYOUT_NONE;
}

_vtensor_& _vtensor_::operator=(const _vtensor_& other) {
  if (this != &other) {
    dispose(this);
    _vtensor_ copy(other);
    *this = std::move(copy);
    copy.forget_buffers();
  }
  return *this;
}

_vtensor_::_vtensor_(_vtensor_&& o) noexcept
    : n(o.n),
      c(o.c),
      h(o.h),
      w(o.w),
      index_flag(o.index_flag),
      index_c(o.index_c),
      index_h(o.index_h),
      index_w(o.index_w),
      name(std::move(o.name)),
      owner(o.owner),
      dtype(o.dtype),
      layout(o.layout),
      data_f32(o.data_f32),
      data_f16(o.data_f16),
      ext_f32(o.ext_f32),
      ext_f16(o.ext_f16),
      data_u8(o.data_u8),
      ext_u8(o.ext_u8),
      data_i32(o.data_i32),
      ext_i32(o.ext_i32),
      fuse_bound(o.fuse_bound),
      fuse_hint(o.fuse_hint),
      fused(o.fused),
      fuse_in_zp(o.fuse_in_zp),
      fuse_in_scale(o.fuse_in_scale),
      fuse_out_zp(o.fuse_out_zp),
      fuse_out_scale(o.fuse_out_scale),
      data_hvx(o.data_hvx),
      ext_hvx(o.ext_hvx),
      data_f32_map(o.data_f32_map),
      min(o.min),
      max(o.max),
      scale(o.scale),
      zero_point(o.zero_point),
      out_min(o.out_min),
      out_max(o.out_max),
      out_scale(o.out_scale),
      out_zero_point(o.out_zero_point),
      aux(o.aux) {
  o.forget_buffers();
}

_vtensor_& _vtensor_::operator=(_vtensor_&& o) noexcept {
  if (this == &o) return *this;
  dispose(this);
  n = o.n, c = o.c, h = o.h, w = o.w;
  index_flag = o.index_flag, index_c = o.index_c, index_h = o.index_h, index_w = o.index_w;
  name = std::move(o.name);
  owner = o.owner;
  dtype = o.dtype, layout = o.layout;
  data_f32 = o.data_f32, data_f16 = o.data_f16, ext_f32 = o.ext_f32, ext_f16 = o.ext_f16;
  data_u8 = o.data_u8, ext_u8 = o.ext_u8, data_i32 = o.data_i32, ext_i32 = o.ext_i32;
  fuse_bound = o.fuse_bound, fuse_hint = o.fuse_hint, fused = o.fused;
  fuse_in_zp = o.fuse_in_zp, fuse_in_scale = o.fuse_in_scale;
  fuse_out_zp = o.fuse_out_zp, fuse_out_scale = o.fuse_out_scale;
  data_hvx = o.data_hvx, ext_hvx = o.ext_hvx, data_f32_map = o.data_f32_map;
  min = o.min, max = o.max, scale = o.scale, zero_point = o.zero_point;
  out_min = o.out_min, out_max = o.out_max, out_scale = o.out_scale;
  out_zero_point = o.out_zero_point;
  aux = o.aux;
  o.forget_buffers();
  return *this;
}

void* alloc_memory(znrt_net* net, size_t size) {
  if (net == nullptr) return nullptr;
  if (size == 0) {
    ZNRT_LOGE("mem_required = %d", 0);
    return nullptr;
  }
  if (net->pool != nullptr) return just_alloc(net->pool, static_cast<int64_t>(size));
  size_t rounded = (size + 31) / 32 * 32;
  if (rounded < size) return nullptr;
  // 32-byte aligned for the vector kernels; free() releases it like any heap block.
  void* p = nullptr;
  if (posix_memalign(&p, 32, rounded) != 0) return nullptr;
  return p;
}

void free_memory(znrt_net* net, void* ptr) {
  if (ptr == nullptr) return;
  if (net != nullptr && net->pool != nullptr) {
    just_free(net->pool, ptr);
    return;
  }
  ZNRT_FREE(&ptr);
}

void dispose(_vtensor_* t) {
  if (t == nullptr) return;
  znrt_net* o = t->owner;
  if (t->data_f32 && !t->ext_f32 && t->data_f32 != t->data_f32_map) {
    free_memory(o, t->data_f32);
    t->data_f32 = nullptr;
  }
  if (t->data_u8 && !t->ext_u8) {
    // A buffer adopted from data_hvx is freed once, as data_hvx.
    if (t->data_u8 == t->data_hvx) {
      if (!t->ext_hvx) t->data_u8 = nullptr;
    } else {
      free_memory(o, t->data_u8);
      t->data_u8 = nullptr;
    }
  }
  if (t->data_i32 && !t->ext_i32) {
    free_memory(o, t->data_i32);
    t->data_i32 = nullptr;
  }
  if (t->data_f16 && !t->ext_f16) {
    free_memory(o, t->data_f16);
    t->data_f16 = nullptr;
  }
  if (t->data_hvx && !t->ext_hvx) {
    free_memory(o, t->data_hvx);
    t->data_hvx = nullptr;
  }
  if (t->aux) ZNRT_FREE(&t->aux);  // always the heap, even with a pool
  t->dtype = ZNRT_DTYPE_NONE;
  t->layout = ZNRT_LAYOUT_NONE;
}

void reset(_vtensor_* t) {
  if (t == nullptr) return;
  _vtensor_ fresh(t->owner);
  fresh.name = std::move(t->name);
  // Drop the pointers first, so that the assignment below frees nothing.
  t->data_f32 = nullptr, t->data_f16 = nullptr, t->data_u8 = nullptr, t->data_i32 = nullptr;
  t->data_hvx = nullptr, t->data_f32_map = nullptr, t->aux = nullptr;
  *t = std::move(fresh);
}

static void map_buffer(_vtensor_* t, uint8_t* u8data, float* f32data, int32_t n, int32_t c,
                       int32_t h, int32_t w, uint32_t layout) {
  if (t == nullptr) return;
  dispose(t);
  t->n = n, t->c = c, t->h = h, t->w = w;
  if (u8data) {
    t->data_u8 = u8data;
    t->ext_u8 = 1;
    t->dtype = ZNRT_DTYPE_U8;
  } else {
    t->data_f32 = f32data;
    t->ext_f32 = 1;
    t->dtype = ZNRT_DTYPE_F32;
  }
  t->layout = layout;
}

void map_u8_nchw(_vtensor_* t, uint8_t* data, int32_t n, int32_t c, int32_t h, int32_t w) {
  map_buffer(t, data, nullptr, n, c, h, w, ZNRT_LAYOUT_NCHW);
}
void map_f32_nchw(_vtensor_* t, float* data, int32_t n, int32_t c, int32_t h, int32_t w) {
  map_buffer(t, nullptr, data, n, c, h, w, ZNRT_LAYOUT_NCHW);
}
void map_u8_nhwc(_vtensor_* t, uint8_t* data, int32_t n, int32_t c, int32_t h, int32_t w) {
  map_buffer(t, data, nullptr, n, c, h, w, ZNRT_LAYOUT_NHWC);
}
void map_f32_nhwc(_vtensor_* t, float* data, int32_t n, int32_t c, int32_t h, int32_t w) {
  map_buffer(t, nullptr, data, n, c, h, w, ZNRT_LAYOUT_NHWC);
}

void set_quant(_vtensor_* t, int32_t zero_point, float min, float max, float scale) {
  t->zero_point = zero_point, t->min = min, t->max = max, t->scale = scale;
}

void set_out_quant(_vtensor_* t, int32_t zero_point, float min, float max, float scale) {
  t->out_zero_point = zero_point, t->out_min = min, t->out_max = max, t->out_scale = scale;
}

void inherit_out_quant(_vtensor_* t, const _vtensor_* s) {
  set_out_quant(t, s->zero_point, s->min, s->max, s->scale);
}

void commit_out_quant(_vtensor_* t) {
  set_quant(t, t->out_zero_point, t->out_min, t->out_max, t->out_scale);
}

namespace {
inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

uint32_t element_count(const _vtensor_* t) { return u(t->n) * u(t->c) * u(t->h) * u(t->w); }
uint32_t plane_size(const _vtensor_* t) { return u(t->h) * u(t->w); }
uint32_t batch_offset_nchw(const _vtensor_* t, int32_t n) {
  return u(n) * u(t->c) * u(t->h) * u(t->w);
}
uint32_t batch_offset_nhwc(const _vtensor_* t, int32_t n) { return batch_offset_nchw(t, n); }
uint32_t plane_offset_nchw(const _vtensor_* t, int32_t n, int32_t c) {
  return (u(n) * u(t->c) + u(c)) * u(t->h) * u(t->w);
}
uint32_t row_offset_nchw(const _vtensor_* t, int32_t n, int32_t c, int32_t h) {
  return ((u(n) * u(t->c) + u(c)) * u(t->h) + u(h)) * u(t->w);
}
uint32_t offset_nchw(const _vtensor_* t, int32_t n, int32_t c, int32_t h, int32_t w) {
  return ((u(n) * u(t->c) + u(c)) * u(t->h) + u(h)) * u(t->w) + u(w);
}
uint32_t row_offset_nhwc(const _vtensor_* t, int32_t n, int32_t h) {
  return (u(n) * u(t->h) + u(h)) * u(t->w) * u(t->c);
}
uint32_t pixel_offset_nhwc(const _vtensor_* t, int32_t n, int32_t h, int32_t w) {
  return ((u(n) * u(t->h) + u(h)) * u(t->w) + u(w)) * u(t->c);
}
uint32_t offset_nhwc(const _vtensor_* t, int32_t n, int32_t h, int32_t w, int32_t c) {
  return ((u(n) * u(t->h) + u(h)) * u(t->w) + u(w)) * u(t->c) + u(c);
}

void* acl_cl_tensor(_vtensor_* t) {
  ZNRT_LOGE("branch run error");
  if (t) t->layout = ZNRT_LAYOUT_NCHW;
  return nullptr;
}

#define ZNRT_GPU_STUB(fn, arg, result)                 \
  int32_t fn(arg) {                                    \
    ZNRT_LOGW("These is only on GPU Version %s", #fn); \
    return result;                                     \
  }

ZNRT_GPU_STUB(DumpFP16WeightBiasToFile, znrt_net*, 1)
ZNRT_GPU_STUB(cl_f32, _vtensor_*, 0)
ZNRT_GPU_STUB(cl_f16, _vtensor_*, 0)
ZNRT_GPU_STUB(cl_u8, _vtensor_*, 0)
ZNRT_GPU_STUB(image_f16, _vtensor_*, 0)
ZNRT_GPU_STUB(host_to_cl_f16, _vtensor_*, 0)
ZNRT_GPU_STUB(host_to_image_f16, _vtensor_*, 0)
ZNRT_GPU_STUB(MergeWeightBias, znrt_net*, 0)
