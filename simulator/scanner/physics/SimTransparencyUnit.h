#pragma once
// A transparency unit on the simulated K470's glass (the K470 ships without one; tests fit it). Its
// own lamp, selected by register 0x03 bit 5, shines down through the light box: the sensor sees the
// box's opening lit and the unit's frame around it dark. The opening's lower edge is where the film
// holder begins.

#include "simulator/scanner/physics/SimDocument.h"

namespace k470::sim {

struct SimTransparencyUnit final : BedView {
    // Project's own data: the opening, in sensor pixels across and motor steps down from home, laid
    // out for a unit whose light box lies 1.4 in across and 1.3 in down the bed.
    double left = 1660.0;
    double right = 4967.0;
    double top = 1583.0;
    double bottom = 2040.0;
    float opening = 0.95f;  // transmittance of the diffuser
    float frame = 0.01f;

    Reflectance at(double x, double y) const override;
};

}  // namespace k470::sim
