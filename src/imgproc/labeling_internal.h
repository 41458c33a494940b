// labeling_internal.h: what the single-thread and the strip labelling share: record checks,
// the union of two labels, and the removal of final regions by size over a label range.
#ifndef KAZ_IMGPROC_LABELING_INTERNAL_H
#define KAZ_IMGPROC_LABELING_INTERNAL_H

#include <stdint.h>

#include "src/imgproc/kaz_labeling_v1.h"

// The record checks of the labelling entries (statuses as in kaz_labeling_v1.h); extra is the
// workspace or pool that the entry needs (non-null), or null when it needs none.
int32_t kazLabelingCheck(const KAZ_IMAGE* src, const KAZ_IMAGE* label, int32_t connectivity,
                         bool needExtra, const void* extra);

inline uint16_t* kazLabelPlane(const KAZ_IMAGE* label) {
  return reinterpret_cast<uint16_t*>(label->data[0]);
}

// Clears the tight label plane (after a failed labelling).
void kazLabelingClear(KAZ_IMAGE* label);

// Root: follow links while they are smaller. Union links the larger root to the smaller.
inline int32_t kazLabelRoot(const uint16_t* parent, int32_t l) {
  while (parent[l] < l) l = parent[l];
  return l;
}
inline void kazLabelUnite(uint16_t* parent, int32_t a, int32_t b) {
  a = kazLabelRoot(parent, a);
  b = kazLabelRoot(parent, b);
  if (a < b)
    parent[b] = static_cast<uint16_t>(a);
  else if (b < a)
    parent[a] = static_cast<uint16_t>(b);
}

// Maps to 0 every label in [lo, hi) whose final region's count exceeds (larger) or is below
// (!larger) threshold. Needs counts[0] >= 2.
void kazLabelingRemoveRange(kazLabelingWorkspace* ws, int32_t lo, int32_t hi, uint32_t threshold,
                            bool larger);

#endif
