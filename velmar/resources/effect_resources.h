// effect_resources.h: accessors of the embedded pictures and tables of the effect filters (the
// framework's own are in resources.h, whose layout notes hold here too): the standard face masks
// and their 110 mesh coordinates, the face-rect mask, the rainbow picture and the colour and
// rainbow 33^3 LUTs. Each is generated on first use by a fixed rule in integer or IEEE double
// arithmetic (no libm beyond sqrt), so every target builds the same bytes; the values are
// placeholders for drawn and tuned data, the sizes, layouts and channel meanings are the ones the
// filters rely on.
//
// Mask channels: r face region (blend weight), g light mask (128 neutral, above brightens, below
// darkens), b shadow mask (128 neutral).
#ifndef KAZ_VELMAR_RESOURCES_EFFECT_RESOURCES_H
#define KAZ_VELMAR_RESOURCES_EFFECT_RESOURCES_H

#include <stdint.h>

namespace velmar {

// 110 (x, y) float pairs: where each face-mesh point lies in the 400 x 600 standard masks,
// normalised to 0..1 of their width and height. The contour (0..18) is a convex arc through the
// points 0 (0.2183, 0.3841), 9 (0.4967, 0.6955) and 18 (0.7667, 0.3795); point 19 and the forehead
// points 103 (0.5146, 0.1622), 104 (0.311, 0.1991), 105 (0.695, 0.2078) close the face loop
// 0..18, 105, 103, 104, 19; 101 sits at (0.49, 0.3625) and the frame corners 106..109 at
// (0.0683, 0.9989), (0.9183, 0.9989), (0.9183, 0.0), (0.0683, 0.0). Every other point is the mean
// of its mesh neighbours (a harmonic embedding of the mesh inside the loop), so that no triangle
// of the mesh folds over another.
const float* getFaceMeshStdCoords();
// The face loop, in order (23 indices into the mesh points).
const int32_t* getFaceLoopIndices();
int32_t getFaceLoopCount();

// Standard face mask, RGB 400 x 600: region = the face loop with a feathered edge; light mask
// brightened around the middle of the face; shadow mask darkened towards both cheeks.
const uint8_t* getFaceMaskStdData();
// Light-direction mask, RGB 400 x 600: the face region; light from the side of larger x (the
// light mask brightened there), shadow on the side of smaller x. Mirrored at run time.
const uint8_t* getLightDirectMaskData();
// Rainbow face mask, RGB 400 x 600: the face region and a broad light mask; shadow neutral.
const uint8_t* getRainbowFaceMaskData();
int32_t getFaceMaskStdWidth();   // 400
int32_t getFaceMaskStdHeight();  // 600

// Face-rect mask, RGB 320 x 320 over a whole face rectangle: an ellipse of face region, a light
// mask brightened in its middle and a shadow mask darkened towards the side of smaller x.
const uint8_t* getFaceRectMaskData();
int32_t getFaceRectMaskWidth();   // 320
int32_t getFaceRectMaskHeight();  // 320

// Rainbow picture, RGB 564 x 752 (portrait): a diagonal band of hues fading to black on both
// sides.
const uint8_t* getRainbowImageData();
int32_t getRainbowImageWidth();   // 564
int32_t getRainbowImageHeight();  // 752

// Colour LUT, RGB 33^3 as 33 x 1089: each channel through the tone curve
// f(c) = c + c (255 - c) / 10837.5, rounded: black, white and the primaries stay, the grid centre
// (16, 16, 16) becomes 129.
const uint8_t* getColorLut3DData();
// Rainbow LUT, RGB 33^3 as 33 x 1089: each channel lifted, f(c) = 20 + c x 235 / 255, rounded.
const uint8_t* getRainbowLut3DData();
int32_t getEffectLut3DWidth();   // 33
int32_t getEffectLut3DHeight();  // 1089

}  // namespace velmar

#endif
