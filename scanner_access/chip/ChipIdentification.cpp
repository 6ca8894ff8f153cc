/*
 * Holds constant tables that refer to each other by row number: a model's row gives the rows of
 * its chip, front end and sensor, and the sensor row then selects the timing. Because the links
 * are bare positions, inserting or reordering a name row means renumbering the assignments, the
 * timing rows and the sensor kind test.
 */
#include "scanner_access/chip/ChipIdentification.h"

namespace k470::velkaro {

// Project's own data: the placeholder rows (chip row 9, AFE row 7) and the model code names.
const std::array<const char*, kChipNameRows> kChipNames = {"KX646U", "KX841U2", "KX842U2", "KX843U2", "KX844U2",
                                                           "LM983X", "PV6115",  "RTS8822", "VelAsic", "KXPROTO"};
const std::array<const char*, kAfeNameRows> kAfeNames = {"AD9826",  "BL8531H", "ES8140Q", "ES8160P", "LM983X",
                                                         "RTS8822", "WM8199",  "KQAFE1",  "",        ""};
const std::array<const char*, kSensorNameRows> kSensorNames = {"ILX548KA",  "ILX569K",  "ILX575K",  "TCD2952D",
                                                               "TCD2954D",  "TCD2955D", "TCD2958C", "uPD8872",
                                                               "C261062R5", "CPA12216N"};
const std::array<const char*, kInterfaceNameRows> kInterfaceNames = {"IEEE1394", "USB-1.X", "USB-2.X"};
const std::array<const char*, kModelRows> kModelNames = {"Auto",    "KQ-1100", "KQ-1200", "KQ-1210",
                                                         "KQ-2100", "KQ-2110", "KQ-3100", "KQ-2200",
                                                         "K470",    "KQ-4710", "KQ-5100", "KQ-5110"};

// Rows run parallel to kModelNames. Row 8, {2, 6, 7, 0}, means chip row 2, front end row 6, sensor
// row 7 and lamp kind 0. Lamp kind 1 occurs just where the sensor row is 8 or 9.
const std::array<ModelAssignment, kModelRows> kModelAssignments = {{
    {2, 6, 8, 1},
    {1, 6, 3, 0},
    {4, 6, 4, 0},
    {4, 6, 6, 0},
    {0, 3, 0, 0},
    {0, 3, 1, 0},
    {6, 2, 9, 1},
    {0, 3, 7, 0},
    {2, 6, 7, 0},
    {2, 6, 7, 0},
    {3, 6, 5, 0},
    {3, 6, 5, 0},
}};

// There is no range check: a row outside the table also gives 0.
uint32_t sensorKindOfRow(int sensorRow) { return sensorRow == 8 || sensorRow == 9 ? 1 : 0; }

// In mode 1 only sensor rows 2, 3 and 4 hold nonzero values, so a caller can meet an activeCount
// of 0 there. In mode 0, rows 8 and 9 give the shielded range the same start and count as the
// active one.
const std::array<std::array<SensorTiming, kSensorNameRows>, 2> kSensorTimings = {{
    {{
        {0, 0, 69, 69, 5340},
        {1, 0, 170, 148, 10680},
        {1, 0, 170, 148, 21360},
        {1, 0, 64, 64, 21360},
        {28, 92, 128, 128, 42720},
        {14, 46, 64, 64, 28480},
        {28, 92, 132, 132, 42720},
        {14, 48, 66, 66, 10800},
        {0, 2500, 0, 0, 2500},
        {96, 10208, 96, 96, 10208},
    }},
    {{
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {1, 0, 170, 148, 5340},
        {1, 0, 64, 64, 5340},
        {112, 176, 320, 320, 42720},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    }},
}};

}  // namespace k470::velkaro
