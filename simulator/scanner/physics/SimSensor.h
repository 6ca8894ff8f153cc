#pragma once
// The simulated K470's CCD and analog front end. The sensor has 10900 pixels across at 1200 per
// inch (dummy, shielded and active ones), three colour rows along the travel and odd pixels on rows
// staggered behind the even ones; every pixel has its own response and dark level (seeded). The
// front end adds its offset and applies its gain as the WM8199's codes say.

#include "simulator/scanner/physics/SimDocument.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace k470::sim {

struct SensorModel {
    // Project's own data: the simulator's physical defaults.
    double countsPerMs = 5000.0;  // light of a white at unit gain
    std::array<double, 3> channelResponse{0.95, 1.00, 0.85};
    double prnuSigma = 0.01;  // per-pixel response spread, clipped at 3 %
    double dsnuMax = 150.0;   // dark non-uniformity, uniform 0 to this
    double darkCurrentPerMs = 4.0;
    double temporalNoiseSigma = 0.0;
    std::array<double, 3> afeZeroLevel{3600.0, 3500.0, 3700.0};
    uint32_t seed = 0x4B470u;
};

// The lit pixels of a line (litLevel and the ADC's count) in vector lanes: n pixels from the even
// and odd pixels' bed rows (the first pixel's number even or odd as oddFirst says), their responses
// and dark levels, and the lamp's light after the gain.
using LitLanes = void (*)(int n, bool oddFirst, const float* even, const float* odd, const float* response,
                          const float* dark, float light, uint16_t* out);
// One build of the lanes for each processor level this machine runs, the widest first: the sensor
// uses the first; tests hold the others to the same counts.
std::vector<std::pair<std::string, LitLanes>> litLanesThisMachineRuns();

class SimSensor {
public:
    static constexpr int kPixels = 10900;
    static constexpr int kShieldedStart = 14;
    static constexpr int kShieldedEnd = 62;  // exclusive
    static constexpr int kActiveStart = 66;
    static constexpr int kActiveEnd = 10866;  // exclusive
    // Rows along the travel, in motor steps from the carriage reference: red ahead, blue behind;
    // odd pixels sit 4 steps behind their even neighbours.
    static constexpr double kRowOffset[3] = {24.0, 0.0, -24.0};
    static constexpr double kStagger = -4.0;
    // Counts per offset code at unit gain: (520/255 mV) / (3000 mV / 65535).
    static constexpr double kOffsetStep = (520.0 / 255.0) / (3000.0 / 65535.0);

    explicit SimSensor(SensorModel model = {});

    const SensorModel& model() const { return model_; }
    // The ADC value of pixel p, channel c with the carriage at y (steps), exposure in ms, lamp level
    // (0 dark), what the light passes through or comes back from, AFE offset and gain codes of that channel.
    uint16_t sample(int p, int c, double y, double exposureMs, double lamp, const BedView& bed, uint8_t offsetCode,
                    uint8_t gainCode);
    // sample() for sensor pixels first .. first + count - 1 of channel c, with what stays the same along
    // the line worked out once (what stays the same along a scan, once for the scan) and the bed read a
    // whole line at a time.
    void sampleLine(int first, int count, int c, double y, double exposureMs, double lamp, const BedView& bed,
                    uint8_t offsetCode, uint8_t gainCode, uint16_t* out);
    static double gainOfCode(uint8_t code) { return 208.0 / (283.0 - code); }
    double falloff(int p) const;
    // A fault of assembly: the red and blue rows mounted the other way round along the travel.
    void setColourRowsSwapped(bool swapped) { rowsSwapped_ = swapped; }

private:
    // A sample is worked out in single precision from factors made beforehand: the light of the line
    // after the gain (one number), each pixel's response with its fall-off, and each pixel's level
    // without light after the gain, made when the codes or the exposure change.
    struct Levels {
        double exposureMs = -1.0;
        uint8_t offsetCode = 0, gainCode = 0;
        std::vector<float> dark;  // per pixel
        float outside = 0.0f;     // beyond the sensor's ends
    };
    const Levels& levels(int c, double exposureMs, uint8_t offsetCode, uint8_t gainCode);
    float lightAfterGain(int c, double exposureMs, double lamp, uint8_t gainCode) const;

    SensorModel model_;
    std::array<std::vector<float>, 3> prnu_;
    std::array<std::vector<float>, 3> dsnu_;
    std::array<std::vector<float>, 3> response_;  // prnu x falloff(p)
    std::array<Levels, 3> levels_;
    std::vector<float> evenRow_, oddRow_;
    std::mt19937 noise_;
    bool rowsSwapped_ = false;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace k470::sim
