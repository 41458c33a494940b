// prepare.h: brings the images of a back-camera call to the kernels' shape (sides multiples of 16,
// compact planes) and back, gives an RGBA photo even sides, and two small plane splits.
//
// A prepared record is either a copy of its source record (nothing allocated) or a new image owned
// by the preparation (grey and 4:2:0 ones over working blocks kept between calls, see
// work_memory.h); the two are told apart by their first-plane pointers.
// Callers clear the prepared records before PreprocessImages and call ReleasePreprocessedImages
// after the work, also after a failure.
#ifndef KAZ_REFOCUS_PREPARE_H
#define KAZ_REFOCUS_PREPARE_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"

class kazBaseVer_1_1_91_kazThreadPool;

// Sides multiples of 16 and compact planes: prepared = *source. Multiples of 16 with wider rows:
// a compact copy made by task 0 of a batch on pool (the calling thread without one). Otherwise a
// copy padded to the next multiples of 16 by replicating the last column (chroma pair) and row.
// 0; 3 for a null record or plane, a side below 1 or rows shorter than the pixels; 4 for a size
// whose padded sides do not fit or a format the copy does not handle; 5 without memory (prepared
// then holds the failed record).
int32_t PreprocessImageAndDepthSizeOne(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE& prepared,
                                       const KAZ_IMAGE* source);
// The output's prepared form for work that writes every byte of it before its top-left is cropped
// back: the record itself where PreprocessImageAndDepthSizeOne would keep it, else a new image
// of the shape that function would give, its bytes left unwritten (copying the caller's output
// into it would only be overwritten). Statuses as PreprocessImageAndDepthSizeOne.
int32_t PrepareOutputImage(KAZ_IMAGE& prepared, const KAZ_IMAGE* output);
// The three preparations in order; the first failing status, the later records left as they were.
int32_t PreprocessImages(kazBaseVer_1_1_91_kazThreadPool* pool, KAZ_IMAGE* preparedInput,
                         KAZ_IMAGE* preparedOutput, KAZ_IMAGE* preparedDepth,
                         const KAZ_IMAGE* input, const KAZ_IMAGE* output, const KAZ_IMAGE* depth);
// Frees each prepared image whose first plane is not its source's (FreeWorkImage).
void ReleasePreprocessedImages(KAZ_IMAGE* preparedInput, KAZ_IMAGE* preparedOutput,
                               KAZ_IMAGE* preparedDepth, const KAZ_IMAGE* input,
                               const KAZ_IMAGE* output, const KAZ_IMAGE* depth);

// src (9, 17, 18, 20) into the top-left of the larger dst, the last column, chroma pair and row
// replicated over the rest. 0; 3 for another format, a dst smaller than src, or a missing plane.
int32_t PadImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// The top-left dst-sized region of src (9, 17, 18, 20) into dst. 0; 3 for another source format,
// a src smaller than dst, or a missing plane.
int32_t CropImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst);
// The same, the rows of each plane in bands on pool (the calling thread without one).
int32_t CropImageToSize(const KAZ_IMAGE* src, KAZ_IMAGE* dst,
                        kazBaseVer_1_1_91_kazThreadPool* pool);
// An RGBA src into dst of even sides (w + (w & 1), h + (h & 1)): the last row and the last column
// repeated once where a side is odd. Nothing for another format or a dst of other sides.
void PadImageToEvenRGBA(const KAZ_IMAGE* src, KAZ_IMAGE* dst);

// Byte k of every four-byte pixel into mk. Arguments are not validated.
void SplitImageToMats4(Mat& m0, Mat& m1, Mat& m2, Mat& m3, const KAZ_IMAGE* src);
// dst = (38 b0 + 75 b1 + 15 b2) >> 7 of every four-byte pixel. Arguments are not validated.
void ImageToGrayMat(const KAZ_IMAGE* src, Mat& dst);

#endif
