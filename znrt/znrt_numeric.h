// znrt_numeric.h: element routines the tensors and kernels share: 8-bit (de)quantisation and
// requantisation, half floats, clamping, zero padding of float rows and images, and the
// image-to-column / column-to-image transforms. Plain functions over raw buffers: no allocation,
// no status, no log.
#ifndef KAZ_ZNRT_ZNRT_NUMERIC_H
#define KAZ_ZNRT_ZNRT_NUMERIC_H

#include <stdint.h>

// y = ((x * M + B) >> s) in wrapping 32-bit arithmetic, clamped to 0..255; s in 0..31 (values
// outside are taken as the nearest end). src and dst may be the same buffer.
void requantize_u8_to_u8(const uint8_t* src, uint8_t* dst, int32_t count, int32_t M, int32_t B,
                         int32_t s);

// Two paths, kept apart on purpose (their roundings differ in rare cases, and the bytes follow):
// blocks of 16: y = x * (1/s) + z, clamp 0..255, q = trunc(y + 0.5);
// the remaining count % 16: y = x / s + z, clamp 0..255, q = round half away from zero.
// A NaN gives 0 on both paths.
void quantize_f32_to_u8(const float* src, int32_t zero_point, uint8_t* dst, uint32_t count,
                        float scale);
// y = float(q - z) * s, the subtraction in wrapping 32-bit integers.
void dequantize_u8_to_f32(const uint8_t* src, int32_t zero_point, float* dst, uint32_t count,
                          float scale);

// IEEE binary16 bit patterns; round to nearest with ties away from zero, magnitudes below 2^-24
// become signed zero, a NaN stays a NaN. Never the hardware conversion (it rounds ties to even).
uint16_t f32_to_f16_one(float f);
float f16_to_f32_one(uint16_t h);  // every NaN becomes the positive quiet NaN 0x7FC00000
void f32_to_f16(uint16_t* dst, const float* src, uint32_t count);
// Rows of cols elements, strides in elements; returns dst advanced by rows * dst_stride.
uint16_t* f32_to_f16(uint16_t* dst, const float* src, int32_t rows, uint32_t cols,
                     int32_t dst_stride, int32_t src_stride);
void f16_to_f32(float* dst, const uint16_t* src, int32_t count);
void f16_to_f32(float* dst, const uint16_t* src, int32_t rows, int32_t cols, int32_t dst_stride,
                int32_t src_stride);
// The half of float(src[j] - z) * s; above 256 elements through a 256-entry table.
void dequantize_u8_to_f16(uint16_t* dst, const uint8_t* src, int32_t zero_point, int32_t count,
                          float scale);

// Each byte := min(max(byte, lo), hi).
void clamp_u8(uint8_t* data, uint32_t count, uint8_t lo, uint8_t hi);
// Rows of 16-bit elements between strided buffers (strides in elements).
void copy_rows_u16(uint16_t* dst, const uint16_t* src, int32_t rows, int32_t cols,
                   int32_t dst_stride, int32_t src_stride);

// left*channels zeros, width*channels floats of src, right*channels zeros.
void pad_row(const float* src, float* dst, int32_t width, int32_t channels, int32_t left,
             int32_t right);
// A zero-padded copy of one NHWC float image with contiguous rows.
void pad_image(const float* src, float* dst, int32_t width, int32_t height, int32_t channels,
               int32_t left, int32_t right, int32_t top, int32_t bottom);

// Image-to-column transforms on single images. Parameters in order: channels, height, width,
// kernel height and width, dilation along rows and columns, padding top, left, bottom, right,
// stride along rows and columns. Positions outside the image give 0 (float) or pad.
void im2col_nchw_f32(const float* src, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* dst);
void im2col_nchw_u8(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad);
void im2col_nchw_16(const uint16_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint16_t* dst, uint16_t pad);
void im2col_nhwc_f32(const float* src, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* dst);
void im2col_nhwc_u8(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad);
// Output rows [first_row, end_row) of the NHWC 8-bit form without dilation; dst is the start of
// the full column matrix (the rows land at their own offset). pad_bottom is not used.
void im2col_nhwc_u8_rows(const uint8_t* src, int32_t channels, int32_t height, int32_t width,
                         int32_t kernel_h, int32_t kernel_w, int32_t first_row, int32_t end_row,
                         int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                         int32_t stride_h, int32_t stride_w, uint8_t* dst, uint8_t pad);

// Column-to-image transforms: the inverse of the matching image-to-column form, accumulating.
// Float forms clear the image first and add; 8-bit forms fill it with zero_point, then
// pixel = clamp(pixel - zero_point + value, 0, 255) per element. Out-of-image elements drop.
void col2im_nchw_f32(const float* col, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* img);
void col2im_nhwc_f32(const float* col, int32_t channels, int32_t height, int32_t width,
                     int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                     int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                     int32_t stride_h, int32_t stride_w, float* img);
void col2im_nchw_u8(const uint8_t* col, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* img, uint8_t zero_point);
void col2im_nhwc_u8(const uint8_t* col, int32_t channels, int32_t height, int32_t width,
                    int32_t kernel_h, int32_t kernel_w, int32_t dilation_h, int32_t dilation_w,
                    int32_t pad_top, int32_t pad_left, int32_t pad_bottom, int32_t pad_right,
                    int32_t stride_h, int32_t stride_w, uint8_t* img, uint8_t zero_point);

// Eight updates img[k * stride] = clamp(img[k * stride] - z + values[k], 0, 255), k = 0..7.
void col2im_add8_s1(uint8_t* img, const uint8_t* values, int32_t zero_point);
void col2im_add8_s2(uint8_t* img, const uint8_t* values, int32_t zero_point);
void col2im_add8_s3(uint8_t* img, const uint8_t* values, int32_t zero_point);
void col2im_add8_s4(uint8_t* img, const uint8_t* values, int32_t zero_point);
typedef void (*col2im_add8_fn)(uint8_t* img, const uint8_t* values, int32_t zero_point);
// Indexed by column stride - 2 (strides 2..4); stride 1 calls col2im_add8_s1 directly.
extern const col2im_add8_fn col2im_add8_by_stride[3];

#endif
