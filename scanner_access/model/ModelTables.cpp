#include "scanner_access/model/ModelTables.h"

#include "scanner_access/chip/ChipIdentification.h"
#include "scanner_access/usb/UsbIds.h"

#include <cstring>

namespace k470::velkaro {

namespace {

struct ModelTableStorage {
    ModelNameRow rows[kModelCount] = {};
    ModelTableStorage() {
        for (int i = 0; i < kModelCount; ++i) std::strncpy(rows[i], kModelNames[i], sizeof rows[i] - 1);
    }
};

const ButtonRow kNoButtons = {};
const ButtonRow kK470Buttons = {0x04, 0x10, 0x08, 0x02, 0, 0, 0, 0, 0x7E};

// The K470's constants. The motor acceleration list and the table capacity are the project's own
// data, built by the motor-table rules: with no acceleration every table is the constant one.
const ModelProfile kK470 = {
    "K470",
    1200,
    1200,
    2,
    6,
    7,
    0,
    218.0f,
    298.0f,
    7.5f,
    12.5f,
    2.0f,
    6.1f,
    1.6f,
    6.9f,
    0,
    3,
    800,
    4500,
    1.2f,
    0x14,
    {4, 4, 4, 4, 4, 4, 2, 2, 1, 1, 1, 1, 1, 1},
    {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, {0, 0}, {1, 1},
     {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}},
    {0, 0, 0},
    {0.0f, 0.0f, 0.0f},
    0,
    0xFF,
};

const TransparencyUnitProfile kNoUnit = {};

const SensorProfile kUpd8872 = {2, 2, {24, 0}, 4, 0, 0, {{66, 66}, {66, 66}}, 0};

// Project's own data: the K470's reflective calibration exposure by resolution index
// (4.0 ms up to 300 dpi, 6.0 ms at 400 and 600 dpi, 8.0 ms at 1200 dpi).
const std::array<float, 14> kK470Exposures = {4.0f, 0.0f, 4.0f, 4.0f, 4.0f, 4.0f, 6.0f,
                                              6.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

const ModelNameRow* modelTable() {
    static const ModelTableStorage storage;
    return storage.rows;
}

const ButtonRow& buttonRow(uint32_t modelRow) { return modelRow == kK470ModelRow ? kK470Buttons : kNoButtons; }

uint32_t modelRowForIds(uint16_t vendor, uint16_t product) {
    // The other models' identifier pairs name other products; only the K470's is known here.
    if (vendor == vendorId() && product == kK470ProductId) return kK470ModelRow;
    return kNoModel;
}

namespace {
const ModelProfile* testModel = nullptr;
const TransparencyUnitProfile* testUnit = nullptr;
uint32_t testUnitRow = 0;
}  // namespace

void overrideModelForTest(const ModelProfile* model, uint32_t unitRow, const TransparencyUnitProfile* unit) {
    testModel = model;
    testUnit = model ? unit : nullptr;
    testUnitRow = unitRow;
}

const ModelProfile& modelProfile(uint32_t) { return testModel ? *testModel : kK470; }
const TransparencyUnitProfile& transparencyUnit(uint32_t row) {
    return testUnit && row == testUnitRow ? *testUnit : kNoUnit;
}
const char* transparencyUnitName(uint32_t) { return "N/A"; }
const SensorProfile& sensorProfile(uint32_t) { return kUpd8872; }
const std::array<float, 14>& exposureTimes(uint32_t) { return kK470Exposures; }

}  // namespace k470::velkaro
