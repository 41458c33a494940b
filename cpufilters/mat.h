// mat.h: the Mat matrix record (64-byte aligned buffers with slack before and after the data),
// the aligned allocation it uses, and the whole-plane operations on Mat records.
#ifndef KAZ_CPUFILTERS_MAT_H
#define KAZ_CPUFILTERS_MAT_H

#include <stddef.h>
#include <stdint.h>

#include "kaz_luma_veil.h"

// Aligned block: at least 4104 bytes before the returned pointer (its last 8 hold the system
// allocator's pointer) and at least 4096 bytes after size, so kernels may read a row above the
// first or below the last row of a plane without a bounds test. Contents are not cleared.
// Null when align is not a power of two, the request does not fit, or memory is short.
void* AlignedMalloc(size_t size, size_t align);
// Null is ignored.
void AlignedFree(void* p);

// {cols, rows}; one 64-bit value with width in the low half.
struct MatSize {
  int32_t width;
  int32_t height;
};

// Type codes: bits 0..2 depth (bytes per value 1, 1, 2, 2, 4, 4, 8; 7 has none), bits 3 and up
// channels - 1. 0 is one 8-bit channel, 4 one 32-bit channel, 16 three 8-bit channels.
//
// Headers are plain values: copies, assignment and views never own; only the record that
// allocated a buffer (owns = 1) frees it, once. Keep the owner alive while copies are in use, and
// do not return an owner by value (the copy would not own and the original would free).
class Mat {
 public:
  // Empty one-channel 8-bit record (data null).
  Mat();
  // Allocate and own rows x cols of type; data is null after a failed allocation (owns stays 1),
  // also when the byte size does not fit int32 or a side is negative. Depth 7 allocates nothing.
  Mat(int32_t rows, int32_t cols, int32_t type);
  Mat(MatSize size, int32_t type);
  // Non-owning view over data with packed rows.
  Mat(int32_t rows, int32_t cols, int32_t type, void* data);
  // Shallow copy, never owns.
  Mat(const Mat& other);
  ~Mat();
  // Releases the target's own buffer, then copies the header (not owning). Self-assignment keeps
  // the record as it is.
  Mat& operator=(const Mat& other);

  // As the allocating constructors; a buffer the record owned is released first.
  void create(int32_t rows, int32_t cols, int32_t type);
  void create(MatSize size, int32_t type);
  // As the view constructor; a buffer the record owned is released first.
  void create(int32_t rows, int32_t cols, int32_t type, void* data);
  // Frees an owned buffer; data null and owns 0 afterwards, other fields kept. Harmless twice.
  void release();

  int32_t type() const { return typeCode; }
  int32_t channels() const { return nChannels; }
  int32_t bytesPerChannel() const { return depthBytes; }
  MatSize size() const { return MatSize{cols, rows}; }
  // rows x step bytes into dst's buffer; sizes are not compared. Nothing when a buffer is null.
  void copyDataTo(Mat& dst) const;

  int32_t nChannels;
  int32_t cols;
  int32_t rows;
  uint8_t* data;
  int32_t step;  // bytes from one row to the next
  int32_t owns;
  int32_t typeCode;
  int32_t depthBytes;
};

// Format-9 image over the Mat's bytes (width cols, height rows, plane 0 data, stride step).
KAZ_IMAGE MatToImage(const Mat& m);
// data, cols, rows and step from the image's first plane; the other fields of m are kept, so m
// should be a non-owning record of the wanted type.
void ImageToMat(const KAZ_IMAGE& img, Mat& m);

// Plane operations. Mats passed by value are header copies: results go into the caller's buffers.
// Statuses: 0 success, 3 invalid parameter, 5 out of memory, or the image library's status.
// dsize is not read; the destination record gives the size.

// Bilinear resize of the whole plane (equal sizes copy); 3 when both types are non-zero.
int32_t MatResizeGray(Mat src, Mat dst, MatSize dsize);
// Destination rows [row0, row1) only.
int32_t MatResizeGrayRows(Mat src, Mat dst, MatSize dsize, int32_t row0, int32_t row1);
// Exact 2x up, 1/2 and 1/4 box down, 4x up (through a temporary plane), same-size copy, else the
// bilinear resize. 5 when the 4x temporary cannot be had.
int32_t MatResizeFast(Mat src, Mat dst, MatSize dsize);
// dst = min(src x k, 255) for one-channel 8-bit src; k in 0..255.
void MatScaleU8(Mat& dst, const Mat& src, int32_t k);
// rect = {left, top, right, bottom} (exclusive ends), each rounded down to even and written back;
// dst becomes a new owner of the cropped copy. 3 for an empty rectangle or one outside src (or a
// src without data), 5 when the buffer cannot be had.
int32_t MatCrop(Mat& dst, const Mat& src, int32_t* rect);
// Row i of widthBytes bytes, in order i = 0 .. rows-1 (a destination one row after its source
// replicates that row downward).
void CopyPlaneRows(uint8_t* dst, const uint8_t* src, int32_t dstStep, int32_t srcStep,
                   int32_t widthBytes, int32_t rows);
// Full-size Y, U, V planes to B, G, R planes over rows [row0, row1); width = B.cols.
void YuvToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r,
                    int32_t row0, int32_t row1);

// Second entries with the behaviour of MatResizeGray / MatResizeGrayRows.
int32_t MatResizeGrayTwin(Mat src, Mat dst, MatSize dsize);
int32_t MatResizeGrayTwin2(Mat src, Mat dst, MatSize dsize);
int32_t MatResizeGrayRowsTwin(Mat src, Mat dst, MatSize dsize, int32_t row0, int32_t row1);
// Same size: row copy; else the bilinear resize (status dropped) unless both types are non-zero.
void MatResizeOrCopy(const Mat& src, const Mat& dst);
// Same size: row copy; else through a resize handle of the resize engine (format 9 views, results
// dropped); nothing is written when no handle can be had.
void MatResizeByPlan(const Mat& src, const Mat& dst);
// m = clamp(m x k) for one-channel 8-bit m.
void MatScaleU8InPlace(Mat& m, int32_t k);
// out = |a - b| per byte, out created as a's shape when a and b have equal shape and type.
void MatAbsDiff(Mat& out, const Mat& a, const Mat& b);
// I420 (8) planes to three grey (9) planes B, G, R over dstB's size in 2x2 blocks. 0, or 3 for a
// null record, a wrong format or a side below 2.
int32_t I420ToBgrPlanes(const KAZ_IMAGE* src, KAZ_IMAGE* dstB, KAZ_IMAGE* dstG, KAZ_IMAGE* dstR);
int32_t I420MatsToBgrPlanes(const Mat& y, const Mat& u, const Mat& v, Mat& b, Mat& g, Mat& r);

#endif
