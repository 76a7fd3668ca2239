/*
 * Applies one linear factor to every coordinate list and elevation a surface holds, leaving its
 * area fields alone.
 */
#include "core/surface.hpp"

namespace brelo::core {

void scale_linear_in_place(Surface& surface, double factor) {
  scale_in_place(surface.points, factor);
  scale_in_place(surface.elev_min, factor);
  scale_in_place(surface.elev_max, factor);
  for (SurfaceBoundary& b : surface.boundaries) scale_in_place(b.points, factor);
  for (Breakline& b : surface.breaklines) scale_in_place(b.points, factor);
  for (Contour& c : surface.contours) {
    // Contour elevation is a bare double, so it is multiplied directly.
    c.elev *= factor;
    scale_in_place(c.points, factor);
  }
  for (Watershed& w : surface.watersheds) scale_in_place(w.points, factor);
}

}  // namespace brelo::core
