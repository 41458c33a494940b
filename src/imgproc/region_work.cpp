// region_work.cpp: finalisation of the region labellings' working table into a kazRegionTable.
#include "src/imgproc/region_work.h"

#include <string.h>

kazRegionTable kazRegionWorkFinish(kazMemPool* pool, kazRegionWork& w, int64_t mapEntries) {
  kazRegionTable result = {nullptr, 0, nullptr, 0};
  const int32_t next = w.next;
  // Ascending order keeps the walks short: each smaller label already points straight at its root.
  for (int32_t i = 1; i < next; ++i) w.t[i].label = w.Root(i);
  const int64_t entries = std::max<int64_t>({next, mapEntries, 1});
  auto* labelMap =
      static_cast<uint16_t*>(kazMemPoolAlloc(pool, static_cast<int32_t>(entries * 2)));
  auto* order = static_cast<int32_t*>(kazMemPoolAlloc(pool, next * 4));
  if (!labelMap || !order) {
    if (labelMap) kazMemPoolFree(pool, labelMap);
    if (order) kazMemPoolFree(pool, order);
    return result;
  }
  memset(labelMap, 0, static_cast<size_t>(entries) * 2);
  int32_t k = 0;
  // A root takes the next final number, a non-root copies its root's. If labels 1 to 4 have roots
  // 1, 1, 3, 3, their finals are 1, 1, 2, 2 and order holds 1, 3.
  for (int32_t i = 1; i < next; ++i) {
    kazRegion& e = w.t[i];
    const int32_t r = e.label;
    if (r < i) {
      // r was met earlier, so its label field already holds its final label.
      e.label = w.t[r].label;
      // A box that Union has already merged may be merged again, since repeating a minimum or
      // maximum changes nothing.
      w.MergeBox(r, i);
      labelMap[i] = static_cast<uint16_t>(e.label);
      w.t[r].pixelCount += e.pixelCount;
      e.pixelCount = 0;
    } else {
      e.label = ++k;
      labelMap[i] = static_cast<uint16_t>(k);
      order[k - 1] = i;
    }
  }
  kazRegion* regions = nullptr;
  if (k > 0) {
    regions = static_cast<kazRegion*>(
        kazMemPoolAlloc(pool, static_cast<int32_t>(k * sizeof(kazRegion))));
    if (!regions) {
      kazMemPoolFree(pool, labelMap);
      kazMemPoolFree(pool, order);
      return result;
    }
    // Copying waits for the loop above to end, because a root can gain pixels and box extent from
    // any later label.
    for (int32_t j = 0; j < k; ++j) regions[j] = w.t[order[j]];
  }
  kazMemPoolFree(pool, order);
  result = {regions, k, labelMap, next};
  return result;
}
