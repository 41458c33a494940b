// region_work.h: the working table that the region labellings share: union-find over kazRegion
// entries indexed by provisional label (a link never points to a larger label), copies that take
// one parent step, and the finalisation into a kazRegionTable.
#ifndef KAZ_IMGPROC_REGION_WORK_H
#define KAZ_IMGPROC_REGION_WORK_H

#include <stdint.h>

#include <algorithm>

#include "base/kaz_mem_pool.h"
#include "src/imgproc/kaz_labeling.h"

struct kazRegionWork {
  kazRegion* t;
  int32_t next;
  int32_t cap;

  int32_t Root(int32_t l) const {
    while (t[l].label < l) l = t[l].label;
    return l;
  }

  // Points every label from l up to and including oldRoot at r.
  void Relink(int32_t l, int32_t oldRoot, int32_t r) {
    while (l != oldRoot) {
      const int32_t up = t[l].label;
      t[l].label = r;
      l = up;
    }
    t[oldRoot].label = r;
  }

  void MergeBox(int32_t into, int32_t from) {
    kazRegion& d = t[into];
    const kazRegion& s = t[from];
    d.minX = std::min(d.minX, s.minX);
    d.minY = std::min(d.minY, s.minY);
    d.maxX = std::max(d.maxX, s.maxX);
    d.maxY = std::max(d.maxY, s.maxY);
  }

  // Joins the trees of a (the upper-right neighbour's label) and b; the smaller root wins and
  // takes the other's box. Pixel counts are not moved.
  int32_t Union(int32_t a, int32_t b) {
    const int32_t ra = Root(a);
    int32_t r = ra;
    if (a != b) {
      const int32_t rb = Root(b);
      r = std::min(ra, rb);
      Relink(b, rb, r);
      MergeBox(r, rb);
    }
    Relink(a, ra, r);
    MergeBox(r, ra);
    return r;
  }

  // The entry a copied pixel joins: one parent step from the neighbour's label.
  kazRegion& Copy(uint16_t* out, uint16_t neighbour) {
    const int32_t p = t[neighbour].label;
    *out = static_cast<uint16_t>(p);
    kazRegion& e = t[p];
    ++e.pixelCount;
    return e;
  }
};

// Final regions in the order of their smallest provisional label, counts and boxes merged into
// the roots; each region is a copy of its root entry. labelMap gets max(next, mapEntries) entries
// (entry 0 and those past next hold 0). The all-zero table when memory is short; w.t stays the
// caller's. Buffers come from pool (null: the guarded allocator).
kazRegionTable kazRegionWorkFinish(kazMemPool* pool, kazRegionWork& w, int64_t mapEntries);

#endif
