// mask_regions.h: the pixels of a photo classed by a subject mask (0 subject, 255 background) of
// any size, kept only where they lie well inside their class, and a measure of how smooth a plane
// is there; for tests that check what an effect did to the subject and to the background.
#ifndef KAZ_TESTS_UTIL_MASK_REGIONS_H
#define KAZ_TESTS_UTIL_MASK_REGIONS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace kaztest {

enum class Region : uint8_t { kSubject, kBackground, kEdge };

// Classes every pixel of a w x h photo by the mask sample nearest to it (mask of mw x mh, rows at
// maskStride): kSubject or kBackground when every pixel within margin pixels (square window)
// samples 0, or 255, else kEdge. Row-major, w x h entries.
std::vector<Region> DeepRegions(const uint8_t* mask, int mw, int mh, int maskStride, int w, int h,
                                int margin);

// Number of pixels of a class.
size_t RegionCount(const std::vector<Region>& regions, Region r);

// Mean absolute difference between horizontally or vertically adjacent samples that both lie in
// region r: sample (x, y) is plane[y * stride + x * step]. 0 when no pair lies there.
double MeanStep(const uint8_t* plane, int stride, int step, int w, int h,
                const std::vector<Region>& regions, Region r);

}  // namespace kaztest

#endif
