/*
 * Works out the carriage's position on demand from the time since its move began; the other timed
 * calls go through position(), which settles a finished move.
 */
#include "simulator/scanner/physics/SimCarriage.h"

#include <algorithm>
#include <cmath>

namespace k470::sim {

void SimCarriage::startMove(uint64_t nowUs, double distance, bool towardHome, double speed) {
    // Read before the checks, so that even a refused move leaves position_ where the interrupted
    // one had got to.
    from_ = position(nowUs);
    if (stuck_ || distance <= 0.0 || !(speed > 0.0)) {
        moving_ = false;
        return;
    }
    double target = towardHome ? from_ - distance : from_ + distance;
    if (towardHome) target = std::max(target, 0.0);
    if (target > kMechanicalEnd) {
        target = kMechanicalEnd;
        stalled_ = true;
    }
    to_ = target;
    speed_ = speed;
    startUs_ = nowUs;
    moving_ = to_ != from_;
}

double SimCarriage::position(uint64_t nowUs) {
    if (!moving_) return position_;
    // At 1200 steps/s, 500000 us give 600 steps.
    const double travelled = double(nowUs - startUs_) / 1e6 * speed_;
    const double span = to_ - from_;
    if (travelled >= std::abs(span)) {
        position_ = to_;
        moving_ = false;
    } else {
        position_ = from_ + (span > 0 ? travelled : -travelled);
    }
    return position_;
}

bool SimCarriage::moving(uint64_t nowUs) {
    position(nowUs);
    return moving_;
}

void SimCarriage::place(double position) {
    moving_ = false;
    position_ = std::clamp(position, 0.0, kMechanicalEnd);
}

void SimCarriage::stop(uint64_t nowUs) {
    // Brings position_ up to now first, since position() returns it unchanged once moving_ is
    // false.
    position(nowUs);
    moving_ = false;
}

}  // namespace k470::sim
