// libznrt_tensor.h: the engine's tensor _vtensor_ (dimensions, one buffer per element type,
// quantisation, fusion and index fields), its memory, quantisation setters, index arithmetic and
// the typed accessors through which every kernel reaches tensor data.
#ifndef KAZ_ZNRT_LIBZNRT_TENSOR_H
#define KAZ_ZNRT_LIBZNRT_TENSOR_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct znrt_net;

// Element-type tags (dtype) of the current values.
enum : uint32_t {
  ZNRT_DTYPE_NONE = 0,
  ZNRT_DTYPE_F32 = 0x10001,
  ZNRT_DTYPE_U8 = 0x10002,
  ZNRT_DTYPE_F16 = 0x10003,
  ZNRT_DTYPE_I32 = 0x10004,
  ZNRT_DTYPE_HVX_U8 = 0x40001,  // the second 8-bit buffer
};

// Layout codes; element (n, c, h, w) of dimensions N, C, H, W sits at:
enum : uint32_t {
  ZNRT_LAYOUT_NONE = 0,        // no order yet: the first accessor only sets the code
  ZNRT_LAYOUT_NCHW = 1,        // ((n*C + c)*H + h)*W + w
  ZNRT_LAYOUT_NHWC = 2,        // ((n*H + h)*W + w)*C + c
  ZNRT_LAYOUT_INDEX_NCHW = 3,  // as 1; values are positions h'*W' + w' in a channel plane
  ZNRT_LAYOUT_INDEX_NHWC = 4,  // as 2; values are positions (h'*W' + w')*C' + c in a batch
  ZNRT_LAYOUT_HWCN = 5,        // ((h*W + w)*C + c)*N + n
  ZNRT_LAYOUT_CHWN = 6,        // ((c*H + h)*W + w)*N + n
};

class _vtensor_ {
 public:
  int32_t n = 0, c = 0, h = 0, w = 0;
  int32_t index_flag = 0;                         // set by max pooling on the index tensor it fills
  int32_t index_c = 0, index_h = 0, index_w = 0;  // shape the indices point into
  std::string name;
  znrt_net* owner = nullptr;  // serves the buffers and receives layout-conversion failures
  uint32_t dtype = ZNRT_DTYPE_NONE;
  uint32_t layout = ZNRT_LAYOUT_NONE;
  float* data_f32 = nullptr;
  uint16_t* data_f16 = nullptr;       // binary16 bit patterns
  uint32_t ext_f32 = 0, ext_f16 = 0;  // 1: the buffer is the caller's and is never written
  uint8_t* data_u8 = nullptr;
  uint32_t ext_u8 = 0;
  int32_t* data_i32 = nullptr;
  uint32_t ext_i32 = 0;
  float fuse_bound = -1.0f;  // bound of a folded float activation; -1 means none
  int32_t fuse_hint = -1;    // 2: the producing convolution can apply a following activation
  uint32_t fused = 0;        // the activation on this tensor was folded into its producer
  int32_t fuse_in_zp = 0;
  float fuse_in_scale = 0.0f;
  int32_t fuse_out_zp = 0;
  float fuse_out_scale = 0.0f;
  uint8_t* data_hvx = nullptr;
  uint32_t ext_hvx = 0;
  float* data_f32_map = nullptr;  // float buffer owned elsewhere, adopted by f32 when empty
  float min = 0.0f, max = 0.0f, scale = 0.0f;  // current quantisation: v = (q - zero_point)*scale
  int32_t zero_point = 0;
  float out_min = 0.0f, out_max = 0.0f, out_scale = 0.0f;  // pending output quantisation
  int32_t out_zero_point = 0;
  void* aux = nullptr;  // heap cache of a kernel (checked_malloc), freed by dispose

  _vtensor_() = default;
  explicit _vtensor_(znrt_net* owner);
  _vtensor_(znrt_net* owner, int32_t n, int32_t c, int32_t h, int32_t w);
  // Over the caller's data, which the tensor never frees nor writes; dimensions stay 0.
  _vtensor_(znrt_net* owner, float* data, const char* name);     // layout 1
  _vtensor_(znrt_net* owner, uint8_t* data, const char* name);   // layout 1
  _vtensor_(znrt_net* owner, int32_t* data, const char* name);   // layout 1
  _vtensor_(znrt_net* owner, uint16_t* data, const char* name);  // layout 2
  ~_vtensor_();

  // Member by member (buffer pointers shared); meant for tensors that own no buffer.
  _vtensor_(const _vtensor_& other) = default;
  _vtensor_& operator=(const _vtensor_& other);
  // Moves hand the buffers over, so a vector of tensors may grow after buffers exist.
  _vtensor_(_vtensor_&& other) noexcept;
  _vtensor_& operator=(_vtensor_&& other) noexcept;

 private:
  void forget_buffers();
};

// Tensor memory from the owner: its pool when it has one, else the heap (32-byte aligned, the
// size rounded up to a multiple of 32). Null net or size 0 (logged) gives null.
void* alloc_memory(znrt_net* net, size_t size);
void free_memory(znrt_net* net, void* ptr);

// Frees the tensor's own buffers (external ones stay attached) and makes it type-less.
void dispose(_vtensor_* t);
// Every field except name and owner back to its initial value; frees nothing.
void reset(_vtensor_* t);
void map_u8_nchw(_vtensor_* t, uint8_t* data, int32_t n, int32_t c, int32_t h, int32_t w);
void map_f32_nchw(_vtensor_* t, float* data, int32_t n, int32_t c, int32_t h, int32_t w);
void map_u8_nhwc(_vtensor_* t, uint8_t* data, int32_t n, int32_t c, int32_t h, int32_t w);
void map_f32_nhwc(_vtensor_* t, float* data, int32_t n, int32_t c, int32_t h, int32_t w);

void set_quant(_vtensor_* t, int32_t zero_point, float min, float max, float scale);
void set_out_quant(_vtensor_* t, int32_t zero_point, float min, float max, float scale);
void inherit_out_quant(_vtensor_* t, const _vtensor_* source);
void commit_out_quant(_vtensor_* t);  // current := pending; the pending values stay

// 32-bit index arithmetic that wraps and checks nothing.
uint32_t element_count(const _vtensor_* t);
uint32_t plane_size(const _vtensor_* t);
uint32_t batch_offset_nchw(const _vtensor_* t, int32_t n);
uint32_t batch_offset_nhwc(const _vtensor_* t, int32_t n);
uint32_t plane_offset_nchw(const _vtensor_* t, int32_t n, int32_t c);
uint32_t row_offset_nchw(const _vtensor_* t, int32_t n, int32_t c, int32_t h);
uint32_t offset_nchw(const _vtensor_* t, int32_t n, int32_t c, int32_t h, int32_t w);
uint32_t row_offset_nhwc(const _vtensor_* t, int32_t n, int32_t h);
uint32_t pixel_offset_nhwc(const _vtensor_* t, int32_t n, int32_t h, int32_t w);
uint32_t offset_nhwc(const _vtensor_* t, int32_t n, int32_t h, int32_t w, int32_t c);

// Typed accessors: the tensor's buffer of that type holding its values in layout code L,
// allocated, converted from the current type and reordered on demand; that type and L become
// current. Bit 0 of overwrite set: the caller is about to write every element, so a layout
// change only relabels. Null when no buffer can be had, when the current type has no conversion
// to this one, or when the reordering fails (the tensor then keeps its old layout, and a failed
// reordering leaves a negative status in the owner). External buffers are never written: a
// conversion or reordering that would write one goes to a private copy.
float* f32(_vtensor_* t, uint32_t layout, int overwrite);
uint8_t* u8(_vtensor_* t, uint32_t layout, int overwrite);
uint8_t* hvx_u8(_vtensor_* t, uint32_t layout, int overwrite);
int32_t* i32(_vtensor_* t, uint32_t layout, int overwrite);
uint16_t* f16(_vtensor_* t, uint32_t layout, int overwrite);
float* f32_nchw(_vtensor_* t);  // f32(t, 1, 0)

// A new tensor (owner, dimensions of source, empty name) with copies of the source's buffers,
// type, layout and quantisation; the caller deletes it. Null when it cannot be allocated.
_vtensor_* clone(const _vtensor_* source);
void copy_clone(const _vtensor_* source, _vtensor_* destination);
// Makes destination a copy of source, re-dimensioning it when the dimensions differ.
void copy_to(const _vtensor_* source, _vtensor_* destination);

double output_sum(_vtensor_* t);  // leaves the tensor f32 in layout 2
double tensor_max(_vtensor_* t);
double tensor_min(_vtensor_* t);

void tensor_dequantize_u8(const _vtensor_* t, float* dst, uint32_t count);
void tensor_quantize_u8(const _vtensor_* t, uint8_t* dst, uint32_t count);
void tensor_quantize_i32(const _vtensor_* t, int32_t* dst, int32_t count);
void tensor_dequantize_i32(const _vtensor_* t, const int32_t* src, float* dst, int32_t count);

// Operations of a GPU build: they log and return.
void* acl_cl_tensor(_vtensor_* t);
int32_t DumpFP16WeightBiasToFile(znrt_net* net);
int32_t cl_f32(_vtensor_* t);
int32_t cl_f16(_vtensor_* t);
int32_t cl_u8(_vtensor_* t);
int32_t image_f16(_vtensor_* t);
int32_t host_to_cl_f16(_vtensor_* t);
int32_t host_to_image_f16(_vtensor_* t);
int32_t MergeWeightBias(znrt_net* net);

#endif
