/*
 * Gives one grey transmittance per bed point; the right and bottom edges count as frame.
 */
#include "simulator/scanner/physics/SimTransparencyUnit.h"

namespace k470::sim {

Reflectance SimTransparencyUnit::at(double x, double y) const {
    const float v = (x >= left && x < right && y >= top && y < bottom) ? opening : frame;
    return {v, v, v};
}

}  // namespace k470::sim
