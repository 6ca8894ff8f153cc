/*
 * Looks up settings by record name in three vectors, where the first exact match wins, and hands
 * them back through the caller's references. BuiltInAsicConfig fills the vectors in its
 * constructor, parsing register texts and computing motor ramps on the way, and builtInAsicConfig
 * shares one such instance. The int32_t lookups answer -1 for found and 0 for missing, while the
 * uint32_t status codes use 0 for success and 0x80000000 for failure, so the two must not be
 * tested alike. Several searches take the first fitting table row and therefore depend on the
 * order in which the tables were filled.
 */
#include "scanner_access/chip/AsicConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace k470::velkaro {

// Walks the text once and appends address and value alternately, so "01=22 02=38" becomes the
// bytes 01 22 02 38 in the order written. Empty text gives an empty list. A malformed item throws,
// so a caller never receives half a list.
RegisterPairs registerPairsFromText(const char* text) {
    RegisterPairs pairs;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        // Trailing spaces end here. Without this check the parser would look for another address
        // at the end of the text and throw.
        if (!*p) break;
        char* end = nullptr;
        const unsigned long address = std::strtoul(p, &end, 16);
        // strtoul leaves end at p when it found no digits, which is how a missing address is told
        // from an address of 0.
        if (end == p || *end != '=') throw std::logic_error("malformed register list");
        p = end + 1;
        const unsigned long value = std::strtoul(p, &end, 16);
        // Both numbers must fit a byte, since the casts below would otherwise cut off the high
        // bits silently.
        if (end == p || address > 0xFF || value > 0xFF) throw std::logic_error("malformed register list");
        p = end;
        pairs.push_back(static_cast<uint8_t>(address));
        pairs.push_back(static_cast<uint8_t>(value));
    }
    return pairs;
}

// Returns count speeds in all: the given ones at both ends and computed ones between them. Neither
// list may be empty, and count must be at least their combined length, because the subtraction for
// the middle part is unsigned.
std::vector<float> builtInAccelerationSpeeds(const std::vector<uint32_t>& firstEight,
                                             const std::vector<uint32_t>& lastFour, uint32_t count) {
    std::vector<float> speeds;
    for (uint32_t v : firstEight) speeds.push_back(static_cast<float>(v));
    // The gaps between the eighth and the fourth-last speed fall linearly to two steps per second at
    // the top, which keeps the motor's acceleration gentle as it nears its top speed.
    const uint32_t middle = count - static_cast<uint32_t>(firstEight.size() + lastFour.size());
    const double from = firstEight.back();
    const double to = lastFour.front();
    // The middle points are joined to their neighbours by one more gap than there are points.
    const double intervals = middle + 1.0;
    const double gapEnd = 2.0;
    // A linear fall makes the average gap (gapStart + gapEnd) / 2, and all gaps together must
    // cover to - from. For 78 to 1002 with 277 middle points there are 278 gaps, so gapStart is 2
    // * 924 / 278 - 2, about 4.65.
    const double gapStart = 2.0 * (to - from) / intervals - gapEnd;
    double position = from;
    for (uint32_t i = 1; i <= middle; ++i) {
        // Each gap is sampled at its midpoint, which makes the sum of the gaps exact. The last gap
        // is not added in the loop; it is what remains up to lastFour.front().
        const double t = (i - 0.5) / intervals;
        position += gapStart + (gapEnd - gapStart) * t;
        // Only the stored value is rounded. Position keeps its fraction, so rounding errors do not
        // add up along the ramp.
        speeds.push_back(static_cast<float>(std::lround(position)));
    }
    for (uint32_t v : lastFour) speeds.push_back(static_cast<float>(v));
    return speeds;
}

// ---- lookups ----

const SensorRecord* AsicConfig::findSensor(const std::string& name) const {
    for (const auto& r : sensors_)
        if (r.name == name) return &r;
    return nullptr;
}
const ChipRecord* AsicConfig::findChip(const std::string& name) const {
    for (const auto& r : chips_)
        if (r.name == name) return &r;
    return nullptr;
}
const MotorRecord* AsicConfig::findMotor(const std::string& name) const {
    for (const auto& r : motors_)
        if (r.name == name) return &r;
    return nullptr;
}
// Here name selects the sensor record and speedName an entry within it. A null answer does not
// tell which of the two was unknown.
const SpeedEntry* AsicConfig::findSpeed(const std::string& name, const std::string& speedName) const {
    const SensorRecord* s = findSensor(name);
    if (!s) return nullptr;
    for (const auto& e : s->speeds)
        if (e.name == speedName) return &e;
    return nullptr;
}

// The base class has nothing to load or release, so these answer success without touching any
// record. ReservedB and ReservedC also set their output to 0.
uint32_t AsicConfig::Load(const std::string&) { return 0; }
uint32_t AsicConfig::Unload() { return 0; }
uint32_t AsicConfig::ReservedA(uint32_t, uint32_t) { return 0; }
uint32_t AsicConfig::ReservedB(uint32_t& value) {
    value = 0;
    return 0;
}
uint32_t AsicConfig::ReservedC(uint32_t& value) {
    value = 0;
    return 0;
}

// All four outputs stay as they were when the sensor is unknown, so callers must check the answer
// before using them.
int32_t AsicConfig::GetLineGeometry(const std::string& name, uint32_t& lineDistance, uint32_t& colourOrder,
                                    uint32_t& staggerDistance, uint32_t& staggerOrder) const {
    const SensorRecord* s = findSensor(name);
    if (!s) return kConfigMissing;
    lineDistance = s->lineDistance;
    colourOrder = s->colourOrder;
    // Without a staggered sensor the distance is reported as 0, whatever the record holds.
    staggerDistance = s->staggerSensor ? s->staggerDistance : 0;
    staggerOrder = s->staggerOrder;
    return kConfigFound;
}

// Answers a position in the table, not the entry of its values list. The position is that of the
// first threshold at or above speed, which requires ascending thresholds.
int32_t AsicConfig::GetReferenceVoltageIndex(const std::string& name, const std::string& table, float speed,
                                             uint32_t& index) const {
    const MotorRecord* m = findMotor(name);
    if (!m) return kConfigMissing;
    for (const auto& t : m->referenceVoltage) {
        if (t.name != table) continue;
        if (t.thresholds.empty()) return kConfigMissing;
        const uint32_t count = static_cast<uint32_t>(t.thresholds.size());
        // Starting from the last position covers speeds above every threshold.
        uint32_t k = count - 1;
        for (uint32_t i = 0; i < count; ++i) {
            if (t.thresholds[i] >= speed) {
                k = i;
                break;
            }
        }
        // Decreased voltage control counts the position from the other end. With the built-in
        // thresholds 250, 1700, 2500 and 10000, a speed of 1000 finds k = 1 and answers 4 - 1 - 1
        // = 2.
        index = m->decreasedVoltageControl ? count - 1 - k : k;
        return kConfigFound;
    }
    return kConfigMissing;
}

// Picks the slowest entry that still reaches speed, provided the entries ascend by topSpeed. With
// the built-in motor 1200 selects the entry with top speed 1751. The entry stays owned by the
// motor record.
int32_t AsicConfig::GetAccelerationEntry(const std::string& name, float speed, const AccelerationEntry*& entry) const {
    const MotorRecord* m = findMotor(name);
    if (!m || m->acceleration.empty()) return kConfigMissing;
    for (const auto& e : m->acceleration) {
        if (e.topSpeed >= speed) {
            entry = &e;
            return kConfigFound;
        }
    }
    // Above the fastest entry the answer is "missing", yet entry points at the fastest one. For an
    // unknown motor or an empty list entry is left untouched, so a caller that wants this fallback
    // should set it to null first.
    entry = &m->acceleration.back();
    return kConfigMissing;
}

int32_t AsicConfig::GetBackTrackSteps(const std::string& name, const std::string& table, float speed,
                                      uint32_t& steps) const {
    const MotorRecord* m = findMotor(name);
    if (!m) return kConfigMissing;
    for (const auto& t : m->backTracking) {
        if (t.name != table) continue;
        if (t.pairs.empty()) return kConfigMissing;
        // The last row is the default for speeds beyond the table, and unlike the acceleration
        // lookup this still counts as found. In the built-in table 200 falls under threshold 500
        // and gives 192 steps, while 12000 gives 255.
        steps = t.pairs.back().second;
        for (const auto& [threshold, s] : t.pairs) {
            if (threshold >= speed) {
                steps = s;
                break;
            }
        }
        return kConfigFound;
    }
    return kConfigMissing;
}

// Needs an exact match of the resolution, with no rounding to a neighbour: in the built-in map 800
// is found but 1200 is missing. The first map with the wanted name decides, even if a later one
// has the same name.
int32_t AsicConfig::GetMergeResolution(const std::string& name, const std::string& mapName, uint32_t resolution,
                                       uint32_t& merged) const {
    const ChipRecord* c = findChip(name);
    if (!c) return kConfigMissing;
    for (const auto& map : c->mergeMaps) {
        if (map.name != mapName) continue;
        for (const auto& [r, m] : map.pairs) {
            if (r == resolution) {
                merged = m;
                return kConfigFound;
            }
        }
        return kConfigMissing;
    }
    return kConfigMissing;
}

// The caller's list is replaced by a copy, so changing it afterwards leaves the configuration
// alone.
uint32_t AsicConfig::GetSpeedControlSetting(const std::string& name, const std::string& speedName,
                                            RegisterPairs& pairs) const {
    const SpeedEntry* e = findSpeed(name, speedName);
    if (!e) return kConfigNotFound;
    pairs = e->chipPairs;
    return kConfigOk;
}

uint32_t AsicConfig::GetSpeedTiming(const std::string& name, const std::string& speedName, uint32_t& controllerSpeed,
                                    uint32_t& pixelMerge) const {
    const SpeedEntry* e = findSpeed(name, speedName);
    if (!e) return kConfigNotFound;
    controllerSpeed = e->controllerSpeed;
    pixelMerge = e->pixelMerge;
    return kConfigOk;
}

uint32_t AsicConfig::GetSpeedAfeSetting(const std::string& name, const std::string& speedName,
                                        RegisterPairs& pairs) const {
    const SpeedEntry* e = findSpeed(name, speedName);
    if (!e) return kConfigNotFound;
    pairs = e->afePairs;
    return kConfigOk;
}

uint32_t AsicConfig::GetDefaultRegisters(const std::string& name, RegisterPairs& pairs) const {
    const ChipRecord* c = findChip(name);
    if (!c) return kConfigNotFound;
    pairs = c->defaultRegisters;
    return kConfigOk;
}

uint32_t AsicConfig::GetControllerClock(const std::string& name, uint32_t& mhz) const {
    const ChipRecord* c = findChip(name);
    if (!c) return kConfigNotFound;
    mhz = c->controllerClock;
    return kConfigOk;
}

uint32_t AsicConfig::GetSystemClock(const std::string& name, uint32_t& mhz) const {
    const ChipRecord* c = findChip(name);
    if (!c) return kConfigNotFound;
    mhz = c->systemClock;
    return kConfigOk;
}

// Answers a position counted from 1, not from 0. Both an unknown sensor and a resolution above the
// whole list give 1.
uint32_t AsicConfig::GetMergeIndex(const std::string& name, uint32_t resolution) const {
    const SensorRecord* s = findSensor(name);
    if (!s) return 1;
    // Searching from the end of a descending list finds the smallest resolution that is still
    // sufficient. In 4800, 2400, 800, 400 a request for 600 rejects 400 and stops at 800, giving
    // 3. The loop tests i > 0 and reads i - 1 because an unsigned counter cannot go below zero.
    for (size_t i = s->mergeResolutions.size(); i > 0; --i)
        if (s->mergeResolutions[i - 1] >= resolution) return static_cast<uint32_t>(i);
    return 1;
}

uint32_t AsicConfig::GetLampFrequency(const std::string& name, float& hz) const {
    // The frequency belongs to the chip record at the position where the sensor record was found.
    for (size_t i = 0; i < sensors_.size(); ++i) {
        if (sensors_[i].name != name) continue;
        // There may be fewer chips than sensors, so the shared position is checked before it is
        // used.
        if (i >= chips_.size()) return kConfigNotFound;
        hz = chips_[i].lampPwmFrequency;
        return kConfigOk;
    }
    return kConfigNotFound;
}

// This and the four motor lookups below answer the value itself, with 0 for an unknown motor. A
// caller cannot tell that from a stored 0, such as the built-in trigger delay.
uint32_t AsicConfig::GetMechanicalResolution(const std::string& name) const {
    const MotorRecord* m = findMotor(name);
    return m ? m->mechanicalResolution : 0;
}
uint32_t AsicConfig::GetSelfStartSpeed(const std::string& name) const {
    const MotorRecord* m = findMotor(name);
    return m ? m->selfStartSpeed : 0;
}
uint32_t AsicConfig::GetTriggerDelay(const std::string& name) const {
    const MotorRecord* m = findMotor(name);
    return m ? m->motorTriggerDelay : 0;
}
uint32_t AsicConfig::GetDecreasedVoltage(const std::string& name) const {
    const MotorRecord* m = findMotor(name);
    return m ? m->decreasedVoltageControl : 0;
}
uint32_t AsicConfig::GetQuickMoveSpeed(const std::string& name) const {
    const MotorRecord* m = findMotor(name);
    return m ? m->quickMoveSpeed : 0;
}

// A stored kind of 0 is valid, so whether the sensor exists must be read from the return value.
int32_t AsicConfig::GetSensorKind(const std::string& name, uint32_t& kind) const {
    const SensorRecord* s = findSensor(name);
    if (!s) return kConfigMissing;
    kind = s->sensorKind;
    return kConfigFound;
}

int32_t AsicConfig::GetSensorResolution(const std::string& name, uint32_t& resolution) const {
    const SensorRecord* s = findSensor(name);
    if (!s) return kConfigMissing;
    resolution = s->sensorResolution;
    return kConfigFound;
}

uint32_t AsicConfig::GetKeyMap(const std::string& name, uint32_t words[2]) const {
    const ChipRecord* c = findChip(name);
    if (!c) return kConfigNotFound;
    for (int w = 0; w < 2; ++w) {
        const uint8_t* b = c->keyMap + 4 * w;
        // Joins four bytes with the lowest first, on any host: 01 02 03 04 becomes 0x04030201.
        // Widening before the shift keeps a high top byte from overflowing a signed int.
        words[w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return kConfigOk;
}

uint32_t AsicConfig::LoadSensorSection(const std::string&, std::vector<SensorRecord>&, uint32_t&) { return 0; }
uint32_t AsicConfig::LoadChipSection(const std::string&, std::vector<ChipRecord>&, uint32_t&) { return 0; }

// Puts the entries in ascending topSpeed, the order GetAccelerationEntry relies on. Entries with
// equal top speeds may change places with each other.
void AsicConfig::SortAccelerationEntries(std::vector<AccelerationEntry>& entries) {
    // A plain exchange sort through SwapEntries, as a registry configuration fills the entries in
    // its own order.
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j)
            if (entries[j].topSpeed < entries[i].topSpeed) SwapEntries(entries[i], entries[j]);
}

// The vectors and strings change owners along with the numbers, so a pointer to either entry sees
// the other's contents afterwards.
void AsicConfig::SwapEntries(AccelerationEntry& a, AccelerationEntry& b) { std::swap(a, b); }

// ---- the registry form ----

uint32_t RegistryAsicConfig::Load(const std::string&) {
    // "Hardware Property" is never present: the delivered system carries no chip maker's key.
    return kConfigNotFound;
}
// The records and the count are left as the caller passed them.
uint32_t RegistryAsicConfig::LoadSensorSection(const std::string&, std::vector<SensorRecord>&, uint32_t&) {
    return kConfigNotFound;
}
uint32_t RegistryAsicConfig::LoadChipSection(const std::string&, std::vector<ChipRecord>&, uint32_t&) {
    return kConfigNotFound;
}

// ---- the built-in configuration ----

namespace {

// Addresses have gaps here, such as 0A followed by 0D, so each value must be written with its own
// address.
const char* const kDefaultRegisters =
    "01=22 02=38 03=9D 04=10 05=40 06=B0 07=00 08=00 09=10 0A=00 0D=01 10=00 11=00 12=00 13=00 14=00 "
    "15=00 16=33 17=0C 18=10 19=2A 1A=04 1B=00 1C=00 1D=03 1E=10 1F=01 20=20 21=05 22=20 23=20 24=05 "
    "25=00 26=04 27=C8 29=FF 2E=80 2F=80 30=00 31=49 32=53 33=B9 34=12 35=00 36=3B 37=C6 38=55 39=F8 "
    "3D=00 3E=00 3F=01 52=01 53=04 54=07 55=0A 56=0D 57=10 58=0A 5A=40 5E=63 5F=05 67=7F 68=7F 69=05 "
    "6A=05 6B=30 6C=00 6D=00 6E=0C 6F=01 70=07 71=09 72=09 73=0A 74=00 75=00 76=00 77=00 78=00 79=00 "
    "7A=00 7B=00 7C=00 7D=00 7E=00 7F=00 80=FF 81=00 82=00 83=00 84=00 85=00 86=00 87=00";

// The addresses do not ascend in the speed lists, and parsing keeps them in the order written.
const char* const kSpeed1Registers =
    "16=33 18=10 1A=04 1C=00 1D=03 70=07 71=09 72=0A 73=0B 58=13 52=02 53=05 54=07 55=09 56=0C 57=0E "
    "80=0F 74=00 75=00 76=00 77=00 78=00 79=00 7A=00 7B=00 7C=00 5A=C0";
const char* const kSpeed2Registers =
    "16=33 18=11 1A=04 1C=00 1D=03 70=08 71=0A 72=0B 73=0C 58=13 52=02 53=05 54=07 55=09 56=0C 57=0E "
    "80=0A 74=00 75=00 76=00 77=00 78=00 79=00 7A=00 7B=00 7C=00 5A=C0";
const char* const kSpeed4Registers =
    "16=33 18=13 1A=34 1C=00 1D=03 70=05 71=0B 72=0C 73=0D 58=03 52=00 53=02 54=05 55=07 56=0A 57=0C "
    "80=0F 74=00 75=07 76=1F 77=00 78=7F 79=81 7A=00 7B=03 7C=80 5A=40";

// Both texts are parsed on the spot, so a typing error in a list throws while the configuration is
// being built. The controller speed is 40 in every entry made here.
SpeedEntry speedEntry(const char* name, const char* chip, const char* afe, int32_t repair, uint32_t merge) {
    SpeedEntry e;
    e.name = name;
    e.chipPairs = registerPairsFromText(chip);
    e.afePairs = registerPairsFromText(afe);
    e.dummyPixelRepair = repair;
    e.controllerSpeed = 40;
    e.pixelMerge = merge;
    return e;
}

// Here count is the length of the whole ramp, including the speeds given in first and last. Each
// call below passes a top equal to the final speed of last, so the speed an entry is chosen by is
// one its ramp reaches.
AccelerationEntry accelerationEntry(const char* table, float top, uint32_t count, std::vector<uint32_t> first,
                                    std::vector<uint32_t> last) {
    AccelerationEntry e;
    e.table = table;
    e.topSpeed = top;
    e.speeds = builtInAccelerationSpeeds(first, last, count);
    e.vrefControl = "default";
    e.rollbackSteps = "default";
    e.phaseStyle = 4;
    return e;
}

}  // namespace

// Appends one sensor, one chip and one motor. The table orders below are part of the data, because
// the lookups do not sort.
BuiltInAsicConfig::BuiltInAsicConfig() {
    SensorRecord sensor;
    sensor.name = "Default";
    sensor.colourOrder = 0;
    sensor.lineDistance = 24;
    sensor.staggerSensor = 1;
    sensor.staggerDistance = 4;
    sensor.staggerOrder = 0;
    sensor.shadingPixelOffset = 2;
    // Must stay descending for GetMergeIndex, which searches from the end.
    sensor.mergeResolutions = {4800, 2400, 800, 400};
    sensor.sensorResolution = 1200;
    sensor.sensorKind = 0;
    // Speeds are found by these exact names. There is no "Speed 3", so asking for it is answered
    // with kConfigNotFound.
    sensor.speeds.push_back(speedEntry("Speed 0", kSpeed1Registers, "01=23 02=24 03=1F", -3, 1));
    sensor.speeds.push_back(speedEntry("Speed 1", kSpeed1Registers, "01=23 02=24 03=1F", -3, 1));
    sensor.speeds.push_back(speedEntry("Speed 2", kSpeed2Registers, "01=23 02=24 03=1F", -3, 2));
    sensor.speeds.push_back(speedEntry("Speed 4", kSpeed4Registers, "01=23 02=24 03=2F", -1, 4));
    sensors_.push_back(std::move(sensor));

    ChipRecord chip;
    chip.defaultRegisters = registerPairsFromText(kDefaultRegisters);
    chip.externalCrystal = 0;
    chip.controllerClock = 30;
    chip.systemClock = 30;
    chip.scanWatchDogTimer = 4;
    chip.hardwareResolutions = {1200, 800, 600, 400, 300, 200, 150, 100, 75, 50};
    chip.registerRecordSize = 3;
    chip.lampPwmFrequency = 125000.0f;
    chip.name = "Default";
    // Project's own data: the model code name the map is filed under.
    chip.mergeMaps.push_back(MergeMap{{{2400, 2400}, {1600, 1600}, {800, 800}, {600, 600}}, "KQ-M24"});
    // The chip takes the same position as the sensor, 0, which is what lets GetLampFrequency find
    // its 125000 Hz under the sensor's name.
    chips_.push_back(std::move(chip));

    MotorRecord motor;
    motor.name = "Flatbed";
    // The five entries are added from the slowest to the fastest top speed. A new one must go in
    // at its place, or faster entries would be chosen for speeds it covers.
    motor.acceleration.push_back(
        accelerationEntry("TB945", 1005.0f, 289, {43, 48, 53, 58, 63, 68, 73, 78}, {1002, 1003, 1004, 1005}));
    motor.acceleration.push_back(
        accelerationEntry("TB1751", 1751.0f, 333, {18, 28, 37, 46, 55, 64, 73, 82}, {1747, 1748, 1750, 1751}));
    motor.acceleration.push_back(
        accelerationEntry("TB2702", 2514.0f, 494, {16, 24, 32, 39, 47, 55, 63, 71}, {2507, 2509, 2512, 2514}));
    motor.acceleration.push_back(
        accelerationEntry("TB3581", 3144.0f, 494, {23, 35, 46, 57, 69, 80, 92, 103}, {3141, 3142, 3143, 3144}));
    motor.acceleration.push_back(
        accelerationEntry("TB4168", 4168.0f, 495, {25, 38, 56, 81, 117, 171, 275, 354}, {4163, 4164, 4166, 4168}));
    // Thresholds and values are separate lists of equal length, so a row must be added to both.
    motor.referenceVoltage.push_back(ReferenceVoltageTable{"default", {250, 1700, 2500, 10000}, {3, 1, 2, 0}});
    // Each pair is a speed limit and the steps used up to it, with the limits ascending.
    motor.backTracking.push_back(BackTrackTable{
        "default", {{150, 80}, {500, 192}, {1500, 248}, {3000, 160}, {4400, 180}, {5550, 200}, {10000, 255}}});
    motor.decreasedVoltageControl = 1;
    motor.quickMoveSpeed = 2500;
    motor.mechanicalResolution = 1200;
    motor.selfStartSpeed = 200;
    motor.motorTriggerDelay = 0;
    motors_.push_back(std::move(motor));
}

// The static is built on the first call, safely even when several threads arrive together, and
// lives until the program ends, so callers may keep the reference.
const AsicConfig& builtInAsicConfig() {
    static const BuiltInAsicConfig config;
    return config;
}

}  // namespace k470::velkaro
