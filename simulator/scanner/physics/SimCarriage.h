#pragma once
// The simulated K470's carriage: a position in full motor steps from the home stop (1200 per inch),
// a home sensor active at 0 and below, moves at a constant speed in virtual time that stop at the
// home stop or stall at the mechanical end.

#include <cstdint>

namespace k470::sim {

class SimCarriage {
public:
    // Project's own data: the carriage's full travel is 15267 steps and it stalls 200 beyond.
    static constexpr double kFullTravel = 15267.0;
    static constexpr double kMechanicalEnd = kFullTravel + 200.0;

    // Starts a move of distance full steps (towards home when towardHome) at speed steps/s.
    void startMove(uint64_t nowUs, double distance, bool towardHome, double speed);
    // Position at nowUs; a move that has ended is settled.
    double position(uint64_t nowUs);
    bool moving(uint64_t nowUs);
    bool atHome(uint64_t nowUs) { return position(nowUs) <= 0.0; }
    // Places the carriage (a scan moves it line by line).
    void place(double position);
    void stop(uint64_t nowUs);
    bool stalled() const { return stalled_; }
    void setStuck(bool stuck) { stuck_ = stuck; }

    double position_ = 0.0;

private:
    bool moving_ = false;
    uint64_t startUs_ = 0;
    double from_ = 0.0;
    double to_ = 0.0;
    double speed_ = 1.0;
    bool stalled_ = false;
    bool stuck_ = false;
};

}  // namespace k470::sim
