// labeling.h: 8-connected component labelling of 16-bit bitmaps with bounding boxes (union-find),
// clean-up of mask regions whose bounding box is too large, and a row copy between images.
#ifndef KAZ_CPUFILTERS_LABELING_H
#define KAZ_CPUFILTERS_LABELING_H

#include <stdint.h>

#include "cpufilters/mat.h"
#include "kaz_luma_veil.h"
#include "src/imgproc/kaz_labeling.h"

// Made only by BitmapCreate; every block from AlignedMalloc.
struct Bitmap {
  int32_t width;
  int32_t height;
  int32_t rowBytes;    // a multiple of 4
  int32_t totalBytes;  // rowBytes x height
  int32_t channels;
  int32_t bitsPerPixel;  // bits of one channel element
  uint8_t* data;         // totalBytes bytes, not cleared
  uint8_t** rows;        // rows[i] = data + rowBytes x i
};

// A component's label and inclusive box (first and last column, first and last row). In the
// union-find table of LabelComponents, label is the parent link, never larger than the entry.
struct ComponentBox {
  int32_t label;
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
};

// Null when a side or the size is out of range or memory is short (nothing left allocated).
Bitmap* BitmapCreate(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t channels);
// Frees the bitmap and sets *bitmap to null; null is ignored.
void BitmapFree(Bitmap** bitmap);

// Statuses of LabelComponents besides the component count.
enum {
  kLabelNoMemory = -1,
  kLabelOverflow = -2,  // more components than 16-bit signed labels can tell apart
  kLabelBadInput = -3,  // null or mismatched bitmaps, or not 16-bit elements
};
// Labels the elements of src that differ from bg (8-connected) into labels (16-bit, src's size):
// bg where unset, final label k + 1 in component k. Returns the count and *out an AlignedMalloc
// array of count boxes in root order (null for 0 or on failure; free with AlignedFree); on
// failure a negative status, nothing left allocated and *out null.
int32_t LabelComponents(const Bitmap* src, int32_t bg, Bitmap* labels, ComponentBox** out);
// Unites the trees of a and b under the smaller root, compressing both paths; returns the root.
int32_t UnionLabels(ComponentBox* table, int32_t a, int32_t b);
int32_t FindLabelRoot(const ComponentBox* table, int32_t label);
// Points every link from label to its root (the old root included) at root; root's box grows by
// the old root's box.
void SetLabelRoot(ComponentBox* table, int32_t label, int32_t root);
// Keeps the best-scoring component of src (elements of 8, 16 or 32 bits; set where != bg) as 255
// and clears the rest to 0. Score: box (x1 - x0) x (y1 - y0), or with weight (8-bit, src's size)
// the count of weight bytes equal to 1 in rows y0..y1-1, columns x0..x1-1. Writes the winner's box
// to *box; returns the count of 255 elements, 0 when nothing is labelled or memory is short.
int32_t KeepLargestComponent(Bitmap* src, const Bitmap* weight, int32_t bg, ComponentBox* box);

// Sets every region (8-connected pixels that differ from bg) of the one-channel 8-bit mask whose
// (maxY - minY) x (maxX - minX) exceeds threshold back to bg; other pixels keep their values (fill
// only marks the kept regions in the labelling's table). 0; 3 for a mask without data; 5 when the
// label image cannot be had or the labelling fails (mask unchanged).
int32_t CleanMaskByComponents(Mat& mask, int32_t bg, int32_t fill, int32_t threshold);
// The same on a format-9 image.
int32_t CleanImageByComponents(KAZ_IMAGE* image, int32_t bg, int32_t fill, int32_t threshold);
// The clearing step over a labelled image (label: format 24 of image's size) and its table.
// Always 0.
int32_t ClearLargeRegions(KAZ_IMAGE* image, int32_t bg, int32_t fill, const KAZ_IMAGE* label,
                          int32_t threshold, kazRegionTable* table);

// Copies src's planes row by row into dst (same format and sides, each with its own strides):
// formats 9, 17, 18, 20. 0 (also when both describe the same bytes), 3 for null records or planes
// or different formats or sides, 4 for another format.
int32_t CopyImageSameFormat(KAZ_IMAGE* dst, const KAZ_IMAGE* src);

#endif
