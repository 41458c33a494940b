// libznrt_access.cpp: the five typed accessors (one template: buffer, values, layout, tag), the
// copies built on them and the tensor-level statistics and quantisation entries.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <new>

#include "znrt/libznrt.h"
#include "znrt/znrt_helpers.h"
#include "znrt/znrt_internal.h"
#include "znrt/znrt_numeric.h"

namespace {

bool count_of(const _vtensor_* t, size_t* count) {
  return znrt_detail::element_count64(t->n, t->c, t->h, t->w, count);
}

inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// round(x / s + z), ties away from zero, saturated to int32, NaN as 0.
int32_t quantize_i32_one(float x, float s, int32_t z) {
  float r = roundf(x / s + static_cast<float>(z));
  if (r != r) return 0;
  if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (r < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

void quantize_i32(const float* src, float s, int32_t z, int32_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = quantize_i32_one(src[i], s, z);
}

void dequantize_i32(const int32_t* src, float s, int32_t z, float* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = s * static_cast<float>(wrap_sub(src[i], z));
}

// What one accessor is: its buffer, tag, names and the layout parameters it hands on.
template <class T>
struct Slot {
  const char* func;
  const char* message;  // "<func>: <field> = %p", logged when no buffer can be had
  uint32_t tag;
  T*& buf;
  uint32_t& ext;
  const void* message_ptr;
  bool index_params;
};

template <class T>
T* fail_message(const _vtensor_* t, const Slot<T>& s) {
  znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, s.func, __LINE__, s.message, s.message_ptr);
  return nullptr;
}

template <class T>
T* alloc_elements(_vtensor_* t, size_t count) {
  return static_cast<T*>(alloc_memory(t->owner, count * sizeof(T)));
}

// The accessor template. convert(dst, count) fills dst with the current values converted to T in
// the current order and returns false when it cannot; supported(dtype) says whether it can.
template <class T, class Supported, class Convert>
T* access(_vtensor_* t, uint32_t L, int overwrite, Slot<T> s, T* adopt, uint32_t adopt_ext,
          Supported supported, Convert convert) {
  if (t == nullptr) return nullptr;
  const uint32_t current = t->dtype;
  const bool needs_values = current != ZNRT_DTYPE_NONE && current != s.tag;
  if (needs_values && !supported(current)) {
    znrt_log(ZNRT_LOG_ERROR, 0, __FILE__, s.func, __LINE__, "%s: no conversion from dtype 0x%x",
             s.func, current);
    return nullptr;
  }
  size_t count = 0;
  const bool count_ok = count_of(t, &count);

  // 1. Buffer.
  if (s.buf == nullptr && adopt != nullptr) {
    s.buf = adopt;
    s.ext = adopt_ext;
  }
  bool fresh = false;
  if (s.buf == nullptr) {
    if (t->owner == nullptr || !count_ok) return fail_message(t, s);
    T* p = alloc_elements<T>(t, count);  // a count of 0 is logged by alloc_memory
    if (p == nullptr) return fail_message(t, s);
    s.buf = p;
    s.ext = 0;
    fresh = true;
  }
  auto undo = [&]() {
    if (fresh) {
      free_memory(t->owner, s.buf);
      s.buf = nullptr;
    }
    return static_cast<T*>(nullptr);
  };

  // 2. Values, never into the caller's buffer.
  if (needs_values) {
    if (!count_ok) return undo();
    T* target = s.buf;
    if (s.ext) {
      target = t->owner ? alloc_elements<T>(t, count) : nullptr;
      if (target == nullptr) return fail_message(t, s);
    }
    if (!convert(target, count)) {
      if (target != s.buf) free_memory(t->owner, target);
      return undo();
    }
    if (target != s.buf) {
      s.buf = target;
      s.ext = 0;
    }
  }

  // 3. Layout.
  if (t->layout == ZNRT_LAYOUT_NONE || (overwrite & 1)) {
    t->layout = L;
  } else if (t->layout != L) {
    if (!count_ok) return undo();
    if (s.ext) {
      // Reordering happens in place: work on a private copy of the caller's data.
      T* copy = t->owner ? alloc_elements<T>(t, count) : nullptr;
      if (copy == nullptr) return fail_message(t, s);
      memcpy(copy, s.buf, count * sizeof(T));
      s.buf = copy;
      s.ext = 0;
    }
    int32_t p1 = s.index_params ? t->index_c : 1;
    int32_t p2 = s.index_params ? t->index_h : 1;
    int32_t p3 = s.index_params ? t->index_w : 1;
    if (format_trans(t->owner, t->layout, L, s.buf, t->n, t->c, t->h, t->w, p1, p2, p3) < 0) {
      // The buffer keeps its old order, and so does the label.
      t->dtype = s.tag;
      return nullptr;
    }
    t->layout = L;
  }

  // 4. Tag.
  t->dtype = s.tag;
  return s.buf;
}

const uint8_t* current_u8_source(const _vtensor_* t) {
  return t->dtype == ZNRT_DTYPE_HVX_U8 ? t->data_hvx : t->data_u8;
}

}  // namespace

float* f32(_vtensor_* t, uint32_t L, int overwrite) {
  if (t == nullptr) return nullptr;
  Slot<float> s{"f32", "f32: data_f32 = %p", ZNRT_DTYPE_F32, t->data_f32, t->ext_f32, t->data_f32,
                true};
  auto supported = [](uint32_t d) {
    return d == ZNRT_DTYPE_U8 || d == ZNRT_DTYPE_HVX_U8 || d == ZNRT_DTYPE_I32 ||
           d == ZNRT_DTYPE_F16;
  };
  auto convert = [t](float* dst, size_t count) {
    switch (t->dtype) {
      case ZNRT_DTYPE_U8:
      case ZNRT_DTYPE_HVX_U8:
        // The buffer of the current tag holds the values; the other 8-bit one may be stale.
        if (const uint8_t* src = current_u8_source(t))
          dequantize_u8_to_f32(src, t->zero_point, dst, static_cast<uint32_t>(count), t->scale);
        return true;
      case ZNRT_DTYPE_I32:
        if (t->data_i32) dequantize_i32(t->data_i32, t->scale, t->zero_point, dst, count);
        return true;
      case ZNRT_DTYPE_F16:
        if (t->data_f16) f16_to_f32(dst, t->data_f16, static_cast<int32_t>(count));
        return true;
    }
    return false;
  };
  return access<float>(t, L, overwrite, s, t->data_f32_map, 0, supported, convert);
}

uint8_t* u8(_vtensor_* t, uint32_t L, int overwrite) {
  if (t == nullptr) return nullptr;
  Slot<uint8_t> s{"u8",      "u8: data_hvx = %p", ZNRT_DTYPE_U8, t->data_u8,
                  t->ext_u8, t->data_hvx,         false};
  auto supported = [](uint32_t d) { return d == ZNRT_DTYPE_F32 || d == ZNRT_DTYPE_HVX_U8; };
  auto convert = [t](uint8_t* dst, size_t count) {
    if (t->dtype == ZNRT_DTYPE_F32) {
      if (t->data_f32)
        quantize_f32_to_u8(t->data_f32, t->zero_point, dst, static_cast<uint32_t>(count), t->scale);
    } else if (t->data_hvx && t->data_hvx != dst) {
      memcpy(dst, t->data_hvx, count);
    }
    return true;
  };
  // An adopted second buffer keeps its owner: when it is the caller's, so is data_u8.
  return access<uint8_t>(t, L, overwrite, s, t->data_hvx, t->ext_hvx, supported, convert);
}

uint8_t* hvx_u8(_vtensor_* t, uint32_t L, int overwrite) {
  if (t == nullptr) return nullptr;
  Slot<uint8_t> s{
      "hvx_u8", "hvx_u8: data_hvx = %p", ZNRT_DTYPE_HVX_U8, t->data_hvx, t->ext_hvx, t->data_hvx,
      false};
  auto supported = [](uint32_t d) { return d == ZNRT_DTYPE_F32 || d == ZNRT_DTYPE_U8; };
  auto convert = [t](uint8_t* dst, size_t count) {
    if (t->dtype == ZNRT_DTYPE_F32) {
      if (t->data_f32)
        quantize_f32_to_u8(t->data_f32, t->zero_point, dst, static_cast<uint32_t>(count), t->scale);
    } else if (t->data_u8 && t->data_u8 != dst) {
      memcpy(dst, t->data_u8, count);
    }
    return true;
  };
  return access<uint8_t>(t, L, overwrite, s, nullptr, 0, supported, convert);
}

int32_t* i32(_vtensor_* t, uint32_t L, int overwrite) {
  if (t == nullptr) return nullptr;
  Slot<int32_t> s{"i32", "i32: data_i32 = %p", ZNRT_DTYPE_I32, t->data_i32, t->ext_i32, t->data_i32,
                  true};
  auto supported = [](uint32_t d) {
    return d == ZNRT_DTYPE_F32 || d == ZNRT_DTYPE_U8 || d == ZNRT_DTYPE_HVX_U8 ||
           d == ZNRT_DTYPE_F16;
  };
  auto convert = [t, L, overwrite](int32_t* dst, size_t count) {
    switch (t->dtype) {
      case ZNRT_DTYPE_F32:
        if (t->data_f32) quantize_i32(t->data_f32, t->scale, t->zero_point, dst, count);
        return true;
      case ZNRT_DTYPE_U8:
      case ZNRT_DTYPE_HVX_U8: {
        // Through the 8-bit accessor (leaving the tensor u8 in layout L), then widened: the raw
        // code, the zero point not subtracted.
        const uint8_t* src = u8(t, L, overwrite);
        if (src == nullptr) return false;
        for (size_t i = 0; i < count; ++i) dst[i] = src[i];
        return true;
      }
      case ZNRT_DTYPE_F16: {
        const float* src = f32(t, L, 0);
        if (src == nullptr) return false;
        quantize_i32(src, t->scale, t->zero_point, dst, count);
        return true;
      }
    }
    return false;
  };
  return access<int32_t>(t, L, overwrite, s, nullptr, 0, supported, convert);
}

uint16_t* f16(_vtensor_* t, uint32_t L, int overwrite) {
  if (t == nullptr) return nullptr;
  Slot<uint16_t> s{
      "f16", "f16: data_f16 = %p", ZNRT_DTYPE_F16, t->data_f16, t->ext_f16, t->data_f16, true};
  auto supported = [](uint32_t d) {
    return d == ZNRT_DTYPE_F32 || d == ZNRT_DTYPE_U8 || d == ZNRT_DTYPE_I32;
  };
  auto convert = [t](uint16_t* dst, size_t count) {
    switch (t->dtype) {
      case ZNRT_DTYPE_F32:
        if (t->data_f32) f32_to_f16(dst, t->data_f32, static_cast<uint32_t>(count));
        return true;
      case ZNRT_DTYPE_U8:
        if (t->data_u8)
          dequantize_u8_to_f16(dst, t->data_u8, t->zero_point, static_cast<int32_t>(count),
                               t->scale);
        return true;
      case ZNRT_DTYPE_I32:
        if (t->data_i32)
          for (size_t i = 0; i < count; ++i)
            dst[i] = f32_to_f16_one(t->scale *
                                    static_cast<float>(wrap_sub(t->data_i32[i], t->zero_point)));
        return true;
    }
    return false;
  };
  return access<uint16_t>(t, L, overwrite, s, nullptr, 0, supported, convert);
}

float* f32_nchw(_vtensor_* t) { return f32(t, ZNRT_LAYOUT_NCHW, 0); }

namespace {

// The caller's buffers of a destination are never written by a copy: the destination forgets
// them and gets buffers of its own.
void detach_external(_vtensor_* t) {
  if (t->ext_f32) t->data_f32 = nullptr, t->ext_f32 = 0;
  if (t->ext_f16) t->data_f16 = nullptr, t->ext_f16 = 0;
  if (t->ext_u8) t->data_u8 = nullptr, t->ext_u8 = 0;
  if (t->ext_i32) t->data_i32 = nullptr, t->ext_i32 = 0;
  if (t->ext_hvx) {
    if (t->data_u8 == t->data_hvx) t->data_u8 = nullptr;
    t->data_hvx = nullptr, t->ext_hvx = 0;
  }
}

// Raw copies of the source's buffers into the destination's (NCHW label), never more elements
// than the destination holds; the destination ends with the source's type and layout.
void copy_buffers(const _vtensor_* src, _vtensor_* dst) {
  size_t scount = 0, dcount = 0;
  if (!count_of(src, &scount) || !count_of(dst, &dcount)) return;
  const size_t count = std::min(scount, dcount);
  detach_external(dst);
  dst->dtype = ZNRT_DTYPE_NONE;  // the bytes are replaced, so nothing needs converting
  dst->layout = ZNRT_LAYOUT_NONE;
  if (src->data_f32)
    if (float* p = f32(dst, ZNRT_LAYOUT_NCHW, 0)) memcpy(p, src->data_f32, count * sizeof(float));
  if (src->data_u8)
    if (uint8_t* p = u8(dst, ZNRT_LAYOUT_NCHW, 0)) memcpy(p, src->data_u8, count);
  if (src->data_hvx)
    if (uint8_t* p = hvx_u8(dst, ZNRT_LAYOUT_NCHW, 0)) memcpy(p, src->data_hvx, count);
  if (src->data_f32_map)
    if (float* p = f32(dst, ZNRT_LAYOUT_NCHW, 0))
      memcpy(p, src->data_f32_map, count * sizeof(float));
}

void copy_quant(const _vtensor_* src, _vtensor_* dst) {
  dst->min = src->min, dst->max = src->max, dst->scale = src->scale;
  dst->zero_point = src->zero_point;
  dst->out_min = src->out_min, dst->out_max = src->out_max, dst->out_scale = src->out_scale;
  dst->out_zero_point = src->out_zero_point;
}

}  // namespace

_vtensor_* clone(const _vtensor_* source) {
  if (source == nullptr) return nullptr;
  _vtensor_* t =
      new (std::nothrow) _vtensor_(source->owner, source->n, source->c, source->h, source->w);
  if (t == nullptr) return nullptr;
  copy_clone(source, t);
  return t;
}

void copy_clone(const _vtensor_* source, _vtensor_* dst) {
  if (dst == nullptr || source == nullptr) return;
  if (dst->n != source->n) ZNRT_LOGE("t2->n = %d, n = %d", dst->n, source->n);
  if (dst->c != source->c) ZNRT_LOGE("t2->c = %d, c = %d", dst->c, source->c);
  if (dst->h != source->h) ZNRT_LOGE("t2->h = %d, h = %d", dst->h, source->h);
  if (dst->w != source->w) ZNRT_LOGE("t2->w = %d, w = %d", dst->w, source->w);
  copy_buffers(source, dst);
  copy_quant(source, dst);
  dst->dtype = source->dtype;
  dst->layout = source->layout;
}

void copy_to(const _vtensor_* source, _vtensor_* dst) {
  if (dst == nullptr || source == nullptr || dst == source) return;
  if (dst->n != source->n || dst->c != source->c || dst->h != source->h || dst->w != source->w) {
    dispose(dst);
    dst->n = source->n, dst->c = source->c, dst->h = source->h, dst->w = source->w;
  }
  copy_buffers(source, dst);
  if (source->dtype == ZNRT_DTYPE_U8 || source->dtype == ZNRT_DTYPE_HVX_U8) copy_quant(source, dst);
  dst->dtype = source->dtype;
  dst->layout = source->layout;
}

double output_sum(_vtensor_* t) {
  if (t == nullptr) return 0.0;
  size_t count = 0;
  bool ok = count_of(t, &count);
  const float* p = f32(t, ZNRT_LAYOUT_NHWC, 0);
  if (!ok || p == nullptr || count < 1) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<double>(p[i]);
  return sum;
}

namespace {

template <class Better>
double scan(_vtensor_* t, double start, Better better) {
  if (t == nullptr) return start;
  const uint32_t kept_dtype = t->dtype, kept_layout = t->layout;
  size_t count = 0;
  bool ok = count_of(t, &count);
  const float* p = f32(t, ZNRT_LAYOUT_NCHW, 0);
  double v = start;
  if (ok && p != nullptr)
    for (size_t i = 0; i < count; ++i)
      if (better(static_cast<double>(p[i]), v)) v = p[i];
  // The float buffer was a scratch view: the old type's buffer still holds the values in the old
  // order, so both labels go back together.
  if (kept_dtype != ZNRT_DTYPE_F32) {
    t->dtype = kept_dtype;
    t->layout = kept_layout;
  }
  return v;
}

}  // namespace

double tensor_max(_vtensor_* t) {
  return scan(t, std::numeric_limits<double>::lowest(), [](double x, double v) { return x > v; });
}

double tensor_min(_vtensor_* t) {
  return scan(t, std::numeric_limits<double>::max(), [](double x, double v) { return x < v; });
}

void tensor_dequantize_u8(const _vtensor_* t, float* dst, uint32_t count) {
  const uint8_t* src = t->data_hvx ? t->data_hvx : t->data_u8;
  if (src == nullptr) return;
  dequantize_u8_to_f32(src, t->zero_point, dst, count, t->scale);
}

void tensor_quantize_u8(const _vtensor_* t, uint8_t* dst, uint32_t count) {
  if (t->data_f32 == nullptr) return;
  quantize_f32_to_u8(t->data_f32, t->zero_point, dst, count, t->scale);
}

void tensor_quantize_i32(const _vtensor_* t, int32_t* dst, int32_t count) {
  if (t->data_f32 == nullptr || count < 1) return;
  quantize_i32(t->data_f32, t->scale, t->zero_point, dst, static_cast<size_t>(count));
}

void tensor_dequantize_i32(const _vtensor_* t, const int32_t* src, float* dst, int32_t count) {
  if (count < 1) return;
  dequantize_i32(src, t->scale, t->zero_point, dst, static_cast<size_t>(count));
}
