#pragma once
// Helpers the calibration files share: resolutions, lamp index, clock waits and lamp relighting.

#include "scanner_access/calibration/Calibration.h"
#include "scanner_access/chip/ChipIdentification.h"
#include "scanner_access/session/ScanSession.h"

#include <cstdint>

namespace k470::velkaro::cal {

inline constexpr double kInchPerMm = 0.03937007874015748;

uint32_t opticalDpi(ScanSession& s);
uint32_t motorDpi(ScanSession& s);
uint8_t lampOfPath(ScanSession& s);
// Waits until start + ms on the tick count.
void waitUntil(uint32_t start, uint32_t ms);
double seconds(uint32_t start);
// Writes a lumen code and lets it settle 30 ms when it is not 0. kStepFailed when refused.
Status writeLumen(ScanSession& s, uint8_t code);
// Lamp of the light path on, lumen 0xFF for 30 ms, then the current code. kStepFailed when refused.
Status relightLamp(ScanSession& s);
const SensorTiming& timing(ScanSession& s);
// Little-endian word of the calibration cache block.
uint16_t cacheWord(const ScanSession& s, uint32_t at);
// Target white of a channel on the 8-bit scale (second: the second target of the row).
float targetWhiteLevel(ScanSession& s, const CalibrationState& st, int channel, bool second = false);

}  // namespace k470::velkaro::cal
