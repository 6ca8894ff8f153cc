#pragma once
// The physics of the simulated K470 behind the device core: the lamp, the carriage and its motor,
// the sensor and front end, the bed with its document, and the scan engine that turns the
// programmed registers into image lines.

#include "simulator/scanner/SimK470.h"
#include "simulator/scanner/SimPhysics.h"
#include "simulator/scanner/physics/SimCarriage.h"
#include "simulator/scanner/physics/SimDocument.h"
#include "simulator/scanner/physics/SimFilmStrip.h"
#include "simulator/scanner/physics/SimLamp.h"
#include "simulator/scanner/physics/SimScanProgram.h"
#include "simulator/scanner/physics/SimSensor.h"
#include "simulator/scanner/physics/SimTransparencyUnit.h"

#include <memory>
#include <optional>
#include <vector>

namespace k470::sim {

class K470Physics final : public SimPhysics {
public:
    explicit K470Physics(SimDocument document = SimDocument::fromEnvironment(), SensorModel model = {});

    void registerWritten(SimK470& device, uint8_t reg, uint8_t previous, uint8_t value) override;
    uint8_t registerRead(SimK470& device, uint8_t reg, uint8_t value) override;
    bool produceImage(SimK470& device, size_t bytesWanted) override;
    void powerCycled(SimK470& device) override;
    std::vector<uint8_t> saveState() const override;
    bool loadState(std::span<const uint8_t> bytes) override;

    SimLamp& lamp() { return lamp_; }
    SimCarriage& carriage() { return carriage_; }
    SimSensor& sensor() { return sensor_; }
    // Status faults: the motor reports busy for ever; the home sensor never reports home.
    void setMotorBusyStuck(bool stuck) { motorBusyStuck_ = stuck; }
    void setHomeSensorStuckOff(bool stuck) { homeSensorStuckOff_ = stuck; }
    const SimDocument& document() const { return document_; }
    void setDocument(SimDocument document) { document_ = std::move(document); }
    // Fits (or, with nullopt, removes) a transparency unit with its lamp; the K470 has none.
    void fitTransparencyUnit(std::optional<SimTransparencyUnit> unit) {
        unit_ = std::move(unit);
        lamp_.setTransparencyLampFitted(unit_.has_value());
    }
    // Lays (or, with nullopt, takes out) a film strip in the film holder; a strip comes with a
    // transparency unit fitted. K470_SIM_FILM lays one at construction.
    void layFilm(std::optional<SimFilmStrip> film);
    const std::optional<SimFilmStrip>& film() const { return film_; }
    // Why the film switches could not be followed (empty when they could).
    const std::string& filmError() const { return filmError_; }
    // The page and the strip the switches name now, when they name others than those laid: a user
    // changes the page on the glass or the strip in the holder between two uses of the scanner.
    void followMediaSwitches();
    // The program of the running (or last) scan.
    const std::optional<ScanProgram>& scan() const { return scan_; }
    uint32_t linesProduced() const { return linesProduced_; }
    // Carriage position at the first delivered line of the last scan.
    double firstLinePosition() const { return firstLine_; }

private:
    void startScan(SimK470& device);
    void endScan(SimK470& device);
    void startMove(SimK470& device);
    void produceLine(SimK470& device);
    // A line's channel k (colour c) from its sensor samples to what leaves the chip; the line's bytes.
    void chipChannel(uint32_t k, int c, uint16_t unity);
    void layOutLine(uint32_t channels, uint8_t* out);
    MotorTableReader tableReader(SimK470& device) const;

    SimDocument document_;
    std::optional<SimTransparencyUnit> unit_;
    std::optional<SimFilmStrip> film_;
    std::string filmError_;
    // The switches the page and the strip were laid from.
    std::string mediaSwitches_;
    SimSensor sensor_;
    SimLamp lamp_;
    SimCarriage carriage_;
    std::optional<ScanProgram> scan_;
    bool scanning_ = false;
    uint32_t linesProduced_ = 0;
    double firstLine_ = 0.0;
    double scanStartPosition_ = 0.0;
    uint64_t scanStartUs_ = 0;
    bool feedCharged_ = false;
    std::vector<ShadingSlot> shading_;
    std::array<std::array<uint16_t, 256>, 3> gamma_{};
    // Worked out when a scan starts: the shading dark level and gain per channel of the output pixels
    // that have a slot (the first ones),
    // the sensor pixels each output pixel merges (in order) and the span they lie in, each channel's
    // samples of the span and of the list, and the gamma tables as level lookups.
    std::array<std::vector<uint16_t>, 3> shadingDark_, shadingGain_;
    std::vector<int> sensorPixels_;
    int spanFirst_ = 0, spanCount_ = 0;
    bool listIsSpan_ = true;
    std::vector<uint16_t> span_;
    std::array<std::vector<uint16_t>, 3> merged_;  // each channel's samples as they leave the chip
    std::array<std::vector<uint16_t>, 3> samples_;
    std::array<std::vector<uint8_t>, 3> gammaLevels_;
    bool motorBusyStuck_ = false;
    bool homeSensorStuckOff_ = false;
};

// The scan engine's integer steps, kept apart so that they can be checked against their arithmetic:
// the rounded mean of `merge` samples summing to `sum`; a sample shaded by a slot's dark level and
// gain (unity the chip's gain of 1, a power of two), floored and clipped to 16 bits; and the output
// level of every 16-bit input under a chip gamma table, whose entries give where each level begins
// (0xFFFF: unused).
uint16_t mergedMean(uint32_t sum, uint32_t merge);
uint16_t shadedSample(uint16_t v, uint16_t dark, uint16_t gain, uint16_t unity);
std::vector<uint8_t> gammaLevels(const std::array<uint16_t, 256>& table);

// Attaches the physics to a simulated K470 (the process's device gets one when it is made).
void attachK470Physics(SimK470& device);

}  // namespace k470::sim
