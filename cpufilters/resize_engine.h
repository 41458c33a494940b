// resize_engine.h: the plan-based resampler of 8-bit planes. A ResizePlan is built once for a pair
// of sizes and applied to any number of planes of those sizes: each output pixel is a two-tap
// separable blend with Q6 weights (sum 64) computed once per phase of the repeating pattern of
// source positions. Pixel centres are not offset (output 0 takes source 0). A horizontal pass
// resamples the source rows that the output needs into intermediate rows; a vertical pass blends
// pairs of them. A second form resamples planes of interleaved byte pairs.
#ifndef KAZ_CPUFILTERS_RESIZE_ENGINE_H
#define KAZ_CPUFILTERS_RESIZE_ENGINE_H

#include <stdint.h>

// Lengths above this do not fit the 16-bit index tables.
constexpr int32_t kResizeMaxLength = 65535;

struct ResizePlan {
  uint8_t* inter;   // one-channel plans: row 0 of the horizontally resampled rows
  uint8_t* inter0;  // two-buffer plans: first channel, laid out like inter
  uint8_t* inter1;  // two-buffer plans: second channel
  uint8_t* work;    // the work area (second allocation)
  // In the work area: per output column the source column and the two weights of its phase; for
  // ratios other than integer downscales and 2x upscales, per group of 16 columns its first
  // source column and a 64-byte table (offsets of both samples, both weights), hGroups groups
  // looked up in hTable bytes (0: none); the two channel rows of a pair plane's source row.
  int32_t* hSource;
  uint8_t* hW0;
  uint8_t* hW1;
  int32_t* hGroupBase;
  uint8_t* hGroupTab;
  int32_t hGroups, hTable;
  uint8_t* split0;
  uint8_t* split1;
  int16_t* hPairs;      // (w0, w1) per horizontal phase
  uint16_t* hExpanded;  // per phase 16 lanes: eight copies of w0, eight of w1
  int16_t* vPairs;
  uint16_t* vExpanded;
  int32_t srcW, srcH, dstW, dstH, hPhases, vPhases;
  uint16_t* hIndex;  // floor(srcW x i / dstW), i < dstW (the passes read the first hPhases)
  uint16_t* vIndex;  // floor(srcH x i / dstH), i < dstH
  int32_t bx, by;         // column block and row block, in periods (by: the vertical-only pass)
  int32_t vPeriodRows;    // source rows per vertical period
  void* block;            // the first allocation, released last
};

// One block from the system allocator, handed out in aligned pieces.
struct PlanArena {
  uint8_t* cur;
  int64_t remaining;
};

// Null for a side below 1 or above kResizeMaxLength, or when memory is short (nothing is left
// allocated then). twoBuffers != 0 makes the two channel buffers of interleaved planes.
ResizePlan* CreateResizePlan(int32_t dstW, int32_t dstH, int32_t srcW, int32_t srcH,
                             int32_t twoBuffers);
// 0, or 3 for a null plan.
int32_t FreeResizePlan(ResizePlan* plan);

// One strip: source rows [startRow, srcH) of a plane whose height the plan gives (srcH up to the
// plan's). Output rows whose source rows fall in the strip are written; a strip that is not the
// last leaves the rows needing the next strip's first row to that strip, so strips of one plan
// run in order. Only slot 0 exists. Sizes, phases and the intermediate buffer must be the plan's
// (inter stride dstW + 64): otherwise nothing is done. Strides in bytes.
void ResamplePlane(ResizePlan* plan, int32_t hPhases, uint8_t* inter, const uint8_t* src,
                   int32_t dstW, int32_t interStride, int32_t srcH, int32_t srcW, int32_t srcStride,
                   int32_t vPhases, uint8_t* dst, int32_t dstH, int32_t dstStride, int32_t startRow,
                   int32_t slot, int32_t lastStrip);
// The same for a plane of byte pairs (widths and the src / dst strides in pairs): the two bytes
// of each pair are resampled apart with the same plan and interleaved again, first at the even
// byte. Output height is the plan's.
void ResampleInterleavedPlane(ResizePlan* plan, int32_t hPhases, uint8_t* inter0, uint8_t* inter1,
                              const uint8_t* src, int32_t dstW, int32_t interStride, int32_t srcH,
                              int32_t srcW, int32_t srcStride, int32_t vPhases, uint8_t* dst,
                              int32_t dstStride, int32_t startRow, int32_t slot,
                              int32_t lastStrip);

// The whole plane with the plan's own fields. 0; 3 for a null argument, a plan without the
// buffers of this form, or a stride narrower than the plan's width (pairs for the interleaved
// form). Heights are not checked: the planes must hold the plan's rows.
int32_t RunResizePlan(ResizePlan* plan, uint8_t* dst, const uint8_t* src, int32_t dstStride,
                      int32_t srcStride);
int32_t RunResizePlanInterleaved(ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                                 int32_t dstStride, int32_t srcStride);

// Q6 pair for a source position: linear interpolation truncated, the lost unit going to the
// larger weight (computed through a normalised two-tap sinc, which is 1 - f and f).
void TwoTapSincWeightsQ6(int16_t* outPair, float position);
// Allocates and fills one pair per phase of outLen outputs from inLen inputs; *outTable is null
// when the arena is exhausted. Returns the phase count.
int32_t MakePhaseWeights(int16_t** outTable, PlanArena* arena, int32_t outLen, int32_t inLen);
// Allocates and fills floor(inLen x i / outLen) for i < outLen (null when the arena is exhausted).
void MakeSourceIndexTable(uint16_t** outTable, PlanArena* arena, int32_t inLen, int32_t outLen);
// rowCount copies of the expansion of pairCount pairs into 16-lane entries.
void ExpandTapWeights(int32_t pairCount, int32_t rowCount, uint16_t* outExpanded,
                      const int16_t* pairs);
// While the taps do not sum to target: the first tap with the largest float weight moves by +1
// (sum below target) or -1 (above), its float weight by that step / target.
void BalanceTapWeights(int16_t* taps, float* weights, int32_t n, int32_t target);
// i x a / b in single precision.
float ResamplePosition(int32_t i, int32_t a, int32_t b);
// Pads the address up to a multiple of align (a power of two), takes size bytes; null once the
// remaining count has become negative (the address advances all the same).
void* ArenaAlloc(PlanArena* arena, int64_t size, int32_t align);

// The vertical pass over outRows rows of width columns, in groups of rowBlock x vPhases output
// rows that advance rowBlock x srcRowsPerPeriod source rows. src is intermediate row 0; the
// rows below its last row must be readable (the plan's guard rows).
void ResampleRowsVertical(int32_t width, int32_t outRows, int32_t vPhases, int32_t rowBlock,
                          int32_t srcRowsPerPeriod, const uint16_t* vIndex,
                          const uint16_t* vExpanded, const uint8_t* src, int32_t srcStride,
                          uint8_t* dst, int32_t dstStride);
// The vertical pass with the plan's tables and its row group (the plan's by, reduced to
// max(dstH / vPhases, 1) when by x vPhases exceeds dstH, doubled for dstH >= 256 while the
// doubled group stays below 17 rows). srcH is not read. Nothing for a null plan or phases that are
// not the plan's.
void ResampleVerticalBlocks(const ResizePlan* plan, int32_t vPhases, uint8_t* dst,
                            const uint8_t* src, int32_t width, int32_t dstH, int32_t srcH,
                            int32_t dstStride, int32_t srcStride);
// Rows of byte pairs into two planes and back; the pair-side stride is in pairs.
void DeinterleavePairs(uint8_t* first, uint8_t* second, const uint8_t* src, int32_t widthPairs,
                       int32_t rows, int32_t srcStridePairs, int32_t dstStride);
void InterleavePairs(uint8_t* dst, const uint8_t* first, const uint8_t* second,
                     int32_t widthPairs, int32_t rows, int32_t dstStridePairs, int32_t srcStride);

// Scalar forms of the vector operations of the passes.
struct EmuU8x8 {
  uint8_t lane[8];
};
struct EmuU16x4 {
  uint16_t lane[4];
};
struct EmuS16x4 {
  int16_t lane[4];
};
EmuU8x8 EmuZip1U8(EmuU8x8 a, EmuU8x8 b);               // a0 b0 a1 b1 a2 b2 a3 b3
EmuU8x8 EmuZip2U8(EmuU8x8 a, EmuU8x8 b);               // a4 b4 a5 b5 a6 b6 a7 b7
EmuU16x4 EmuMulU16(EmuU16x4 a, EmuU16x4 b);            // modulo 2^16
EmuS16x4 EmuShrS16(EmuS16x4 a, int32_t n);             // arithmetic, by n mod 32
EmuU8x8 EmuNarrowSatS16ToU8(EmuS16x4 a, EmuS16x4 b);   // clamped to 0..255, a in bytes 0-3
EmuS16x4 EmuAddSatS16(EmuS16x4 a, EmuS16x4 b);
EmuS16x4 EmuMaxS16(EmuS16x4 a, EmuS16x4 b);
// out = (plane[i], plane[i + stride]).
void LoadColumnPair(int32_t* out, const uint8_t* plane, int32_t i, int32_t stride);
// v = w0 a + w1 b + 32: 0 when v < -63, 255 when v >= 16320, else v / 64 truncated.
uint8_t TwoTapQ6(const int16_t* weights, const uint8_t* samples);

namespace ref {

// The result of the runners computed pixel by pixel from the plan's tables: two horizontal
// blends (columns x and x + 1 of rows y and y + 1, indexes past the end replaced by the last),
// then the vertical blend, each through TwoTapQ6. Same statuses as the runners.
int32_t RunResizePlan(const ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                      int32_t dstStride, int32_t srcStride);
int32_t RunResizePlanInterleaved(const ResizePlan* plan, uint8_t* dst, const uint8_t* src,
                                 int32_t dstStride, int32_t srcStride);

}  // namespace ref

#endif
