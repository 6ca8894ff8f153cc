#include "simulator/scanner/physics/SimSensor.h"

#include <algorithm>
#include <cmath>

namespace k470::sim {

SimSensor::SimSensor(SensorModel model) : model_(model), noise_(model.seed ^ 0x9E3779B9u) {
    std::mt19937 rng(model_.seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int c = 0; c < 3; ++c) {
        prnu_[c].resize(kPixels);
        dsnu_[c].resize(kPixels);
        for (int p = 0; p < kPixels; ++p) {
            const double spread = std::clamp(model_.prnuSigma * normal(rng), -0.03, 0.03);
            prnu_[c][p] = static_cast<float>(1.0 + spread);
            dsnu_[c][p] = static_cast<float>(model_.dsnuMax * uniform(rng));
        }
    }
}

double SimSensor::falloff(int p) const {
    const double u = (p - 5466.0) / 5400.0;
    return 1.0 - 0.10 * u * u;
}

uint16_t SimSensor::sample(int p, int c, double y, double exposureMs, double lamp, const BedView& bed,
                           uint8_t offsetCode, uint8_t gainCode) {
    double signal = 0.0;
    if (p >= 0 && p < kPixels) {
        if (p >= kActiveStart && p < kActiveEnd && lamp > 0.0) {
            const double row = y + (rowsSwapped_ ? -kRowOffset[c] : kRowOffset[c]) + ((p & 1) ? kStagger : 0.0);
            const Reflectance r = bed.at(p + 0.5, row);
            signal = model_.countsPerMs * exposureMs * lamp * model_.channelResponse[c] * r[c] * prnu_[c][p] *
                     falloff(p);
        }
        signal += dsnu_[c][p] + model_.darkCurrentPerMs * exposureMs;
    }
    if (model_.temporalNoiseSigma > 0.0) signal += model_.temporalNoiseSigma * normal_(noise_);
    const double pre = signal + model_.afeZeroLevel[c] - kOffsetStep * offsetCode;
    const double adc = std::round(gainOfCode(gainCode) * pre);
    return static_cast<uint16_t>(std::clamp(adc, 0.0, 65535.0));
}

}  // namespace k470::sim
