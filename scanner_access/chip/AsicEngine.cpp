/*
 * Runs the controller chip over USB: it loads the configuration, moves the carriage, fills the
 * chip's memories and carries out scans. A configuration is chosen and a device attached before
 * Open, because Open copies settings out of the configuration and then writes them to the chip. A
 * scan goes through SetupScan, ReadLines and EndScan. SetupScan keeps an edited copy of the
 * request in descriptor_ and passes a ScanSetupPlan from stage to stage, and ReadLines relies on
 * that copy and on the line length worked out there. Register changes start from the shadow values
 * kept by the USB layer, so writes that bypass that layer would upset later ones.
 */
#include "scanner_access/chip/AsicEngine.h"

#include "platform/clock/Clock.h"
#include "scanner_access/chip/ChipGamma.h"
#include "scanner_access/chip/LineInterleave.h"
#include "scanner_access/usb/ChipRegisters.h"
#include "scanner_access/usb/VendorRequests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace k470::velkaro {

namespace {

// These are lookup keys for the configuration, not display text. Changing one makes the lookups
// search for a different entry.
const char* const kSensorName = "Default";
const char* const kChipName = "Default";
const char* const kMotorName = "Flatbed";
// The engine asks the merge map under the model's own key name, which the built-in map is not filed
// under, so the built-in configuration keeps every resolution as it is.
const char* const kMergeMapKey = "K470";

// Replaces the masked bits and ignores bits given outside the mask. With value 0xF3, mask 0x0F and
// bits 0x25 the result is 0xF0 | 0x05 = 0xF5.
uint8_t withBits(uint8_t value, uint8_t mask, uint8_t bits) {
    return static_cast<uint8_t>((value & ~mask) | (bits & mask));
}

}  // namespace

// Pointing at the built-in configuration from the start keeps config_ non-null, which the other
// methods rely on when they use it without a check.
AsicEngine::AsicEngine() : config_(&builtInAsicConfig()) {}

AsicEngine::~AsicEngine() { Close(); }

// Takes ownership; null selects the built-in configuration. The move frees the previous registry
// configuration, so config_ must be set again at once or it would point to freed memory. Switch
// before Open, since Open also keeps a pointer to an acceleration entry that it got from the
// configuration.
void AsicEngine::useRegistryConfig(std::unique_ptr<RegistryAsicConfig> config) {
    registryConfig_ = std::move(config);
    config_ = registryConfig_ ? static_cast<const AsicConfig*>(registryConfig_.get()) : &builtInAsicConfig();
}

// A null or empty key latches the built-in configuration, and while that latch is set a later call
// with a real key also gets the built-in one and returns 0. A caller cannot tell from the result
// alone which configuration is in use.
uint32_t LoadAsicConfig(AsicEngine& engine, const char* registryKey) {
    if (!registryKey || !*registryKey) engine.latchBuiltInConfig();
    if (engine.builtInLatched()) {
        engine.useRegistryConfig(nullptr);
        return 0;
    }
    auto config = std::make_unique<RegistryAsicConfig>();
    // The registry configuration is loaded into a local object first, so a failed load leaves the
    // current configuration in place.
    if (config->Load(registryKey) != 0) return kLoadConfigFailed;
    engine.useRegistryConfig(std::move(config));
    return 0;
}

// Returns 0 for success and 0xFF for an empty handle or a failed step, unlike the bool results of
// the other methods. Attach has to come first, because Identify and SetWriteMode take no handle
// and work on the attached device.
uint8_t AsicEngine::AttachDevice(const UsbDeviceHandle& device) {
    if (!device) return 0xFF;
    usb().Attach(device);
    if (!usb().Identify()) return 0xFF;
    if (!usb().SetWriteMode(1)) return 0xFF;
    return 0;
}

// ---------------------------------------------------------------- register helpers

bool AsicEngine::setBits(uint8_t reg, uint8_t mask, uint8_t value) {
    // The bits outside the mask come from the shadow copy and not from a fresh register read. This
    // lets several calls in a row change different bits of one register without undoing each
    // other.
    return usb().WriteRegisterQuiet(reg, withBits(usb().Shadow(reg), mask, value));
}

// The list is flat: register, value, register, value. A trailing register without a value is
// skipped, so five bytes make two writes. The first failure stops the walk, with the earlier pairs
// already on the chip.
bool AsicEngine::writePairs(const RegisterPairs& pairs) {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (!usb().WriteRegisterQuiet(pairs[i], pairs[i + 1])) return false;
    return true;
}

bool AsicEngine::writeAfePairs(const RegisterPairs& pairs) {
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (!usb().WriteAfeRegister(pairs[i], pairs[i + 1])) return false;
    return true;
}

// Sends the highest byte to the lowest register number: 0x012345 goes out as 0x01, 0x23, 0x45 to
// reg, reg + 1 and reg + 2. Bits above 24 are dropped.
bool AsicEngine::writeQuiet24(uint8_t reg, uint32_t value) {
    return usb().WriteRegisterQuiet(reg, static_cast<uint8_t>(value >> 16)) &&
           usb().WriteRegisterQuiet(static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value >> 8)) &&
           usb().WriteRegisterQuiet(static_cast<uint8_t>(reg + 2), static_cast<uint8_t>(value));
}

// The mask would turn an oversized count into a different, shorter one, so both callers clamp to
// the same limit beforehand.
bool AsicEngine::writeFeedSteps(uint32_t steps) { return writeQuiet24(kRegFeedSteps, steps & kFeedStepsMask); }

bool AsicEngine::startMotor() {
    // The motor register is sent again so the chip starts from its current value.
    return usb().WriteRegisterQuiet(kRegMotorControl, usb().Shadow(kRegMotorControl)) &&
           usb().WriteRegisterQuiet(kRegMotorStart, kMotorGo);
}

bool AsicEngine::waitNotBusy() {
    // The chip is busy while the carriage moves; a move never takes longer than the full travel.
    const platform::Deadline deadline(kBusyLimitMs);
    for (;;) {
        uint8_t r40 = 0, r41 = 0;
        if (!usb().ReadRegister(kRegStatus, r41) || !usb().ReadRegister(kRegMotorStatus, r40)) return false;
        // Both flags have to be clear in the same round. The deadline is tested after the reads,
        // so an idle chip passes on the first round; a failed read ends the wait as a failure and
        // is not retried.
        if (!(r41 & kStatusBusy) && !(r40 & kMotorMoving)) return true;
        if (deadline.expired()) return false;
    }
}

// Writes the clock code and then the command that applies it. The frequency is recorded after both
// succeed, so controllerClockMhz keeps its former value if the chip did not accept the change.
// initialLoad uses that record as its starting value.
bool AsicEngine::clockSetup(uint32_t controllerMhz, uint32_t systemMhz) {
    const uint8_t code = clockCode(controllerMhz, systemMhz);
    if (!usb().WriteControl8C(kControlClockCode, static_cast<uint8_t>(code | kClockCodeValid))) return false;
    if (!usb().WriteControl8C(kControlClockApply, kClockApply)) return false;
    controller_.controllerClockMhz = controllerMhz;
    return true;
}

bool AsicEngine::initialLoad() {
    ScanController& c = controller_;
    // Presets for the two clocks: the controller's present clock and 30 MHz for the system. The
    // results of the lookups are not checked, so a lookup that leaves its argument alone leaves
    // the preset in force.
    uint32_t a = c.controllerClockMhz, b = 30;
    config_->GetControllerClock(kChipName, a);
    config_->GetSystemClock(kChipName, b);
    if (!clockSetup(a, b)) return false;
    uint8_t ignored = 0;
    usb().ReadRegister(kRegStatus, ignored);
    // The initial list is sent in write mode 4 and the speed list further down in mode 2, with a
    // return to mode 1 after each. Single register writes in between rely on mode 1 being
    // restored.
    if (!usb().SetWriteMode(4) || !writePairs(c.initialList) || !usb().SetWriteMode(1)) return false;
    if (!usb().WriteControl8C(kControlClockApply, kClockApply)) return false;
    if (!setBits(kRegClockSelect, kClockControllerSelect,
                 static_cast<uint8_t>(controllerClockSelect(a) << kClockControllerSelectShift)))
        return false;
    // Keep this ahead of the pixel offset write; speedLoad uses the same order.
    c.deriveFields();
    if (!usb().WriteRegisterQuiet(kRegPixelOffset, c.pixelOffset)) return false;
    if (!writeAfePairs(c.speedAfeList)) return false;
    if (!usb().SetWriteMode(2) || !writePairs(c.speedList) || !usb().SetWriteMode(1)) return false;
    return true;
}

bool AsicEngine::speedLoad(const std::string& speedName) {
    ScanController& c = controller_;
    // A speed without control settings is refused before anything is written. The result of the
    // AFE lookup that follows is not checked, so a missing AFE list does not by itself fail the
    // load.
    if (config_->GetSpeedControlSetting(kSensorName, speedName, c.speedList) != kConfigOk) return false;
    config_->GetSpeedAfeSetting(kSensorName, speedName, c.speedAfeList);
    if (!writeAfePairs(c.speedAfeList)) return false;
    if (!usb().SetWriteMode(2) || !writePairs(c.speedList)) return false;
    c.deriveFields();
    if (!usb().WriteRegisterQuiet(kRegPixelOffset, c.pixelOffset)) return false;
    return usb().SetWriteMode(1);
}

// ---------------------------------------------------------------- open and close

bool AsicEngine::Open() {
    ScanController& c = controller_;
    const AsicConfig& cfg = *config_;
    // A zero from the configuration means no setting, and the speed already held stays. The
    // mechanical resolution below is treated in the same way, which also keeps a zero out of later
    // divisions.
    if (const uint32_t quick = cfg.GetQuickMoveSpeed(kMotorName)) quickMoveSpeed_ = static_cast<float>(quick);
    cfg.GetDefaultRegisters(kChipName, c.initialList);
    cfg.GetSpeedControlSetting(kSensorName, "Speed 1", c.speedList);
    cfg.GetSpeedAfeSetting(kSensorName, "Speed 1", c.speedAfeList);
    cfg.GetAccelerationEntry(kMotorName, quickMoveSpeed_, quickEntry_);
    // No acceleration entry may exist for the quick speed. The voltage index then keeps its
    // earlier value, and the users of quickEntry_ below have to allow for null.
    if (quickEntry_)
        cfg.GetReferenceVoltageIndex(kMotorName, quickEntry_->vrefControl, quickMoveSpeed_, quickVrefIndex_);
    cfg.GetLineGeometry(kSensorName, lineDistance_, colourOrder_, staggerDistance_, staggerOrder_);
    cfg.GetKeyMap(kChipName, keyMap_);
    cfg.GetSensorResolution(kSensorName, sensorResolution_);
    if (const uint32_t m = cfg.GetMechanicalResolution(kMotorName)) motorResolution_ = m;

    uint8_t event[8] = {};
    // Neither the event nor the result is used, so a wait that brings nothing does not fail the
    // open.
    usb().WaitInterrupt(event, sizeof event);
    uint8_t r41 = 0;
    if (!usb().ReadRegister(kRegStatus, r41)) return false;
    if (r41 & kStatusSetUp) {
        uint8_t r03 = 0;
        if (!usb().ReadRegister(kRegLamp, r03)) return false;
        if (GetLampOn() == 0x8000) return false;
    }

    // Without an entry the ramp is built from an empty speed list and the target speed. The length
    // is stored beside it because Move and planMotion both weigh it against the distance to
    // travel.
    quickRamp_ = rampUpTo(quickEntry_ ? quickEntry_->speeds : std::vector<float>{}, quickMoveSpeed_);
    quickRampLength_ = static_cast<uint32_t>(quickRamp_.size());

    uint8_t r03 = 0;
    if (!usb().ReadRegister(kRegLamp, r03)) return false;
    if (r41 & kStatusSetUp) {
        // The chip was set up before (the lamp may be burning): keep its lamp register as it is.
        for (size_t i = 0; i + 1 < c.initialList.size(); i += 2)
            if (c.initialList[i] == kRegLamp) c.initialList[i + 1] = r03;
    }
    if (!initialLoad()) return false;
    // Comes after initialLoad so that no register list sent there can override the finer gain
    // setting.
    if (!setBits(kRegClockMode, kClockShadingGainFine, kClockShadingGainFine)) return false;
    // Neutral starting values for the analogue front end; the setters also record them in
    // afeGainCodes_ and afeOffsets_. The ring is allocated last, when the chip has accepted
    // everything before it.
    if (!SetAfeGains(1.0f, 1.0f, 1.0f) || !SetAfeOffsets(10, 10, 10)) return false;
    return c.AllocRing();
}

bool AsicEngine::Close() {
    // A running scan has to end while the ring and the USB connection still exist, since EndScan
    // stops the reader and writes registers. Its result is ignored so that the rest is released in
    // any case. The destructor calls Close again, and by then scanActive_ is already false.
    if (scanActive_) EndScan();
    controller_.FreeRing();
    registryConfig_.reset();
    config_ = &builtInAsicConfig();
    // The session closes its device handle after this; the transport must not keep the device open
    // behind its back (the next open configures the device again).
    usb().Detach();
    return true;
}

// ---------------------------------------------------------------- queries

bool AsicEngine::GetValue(uint32_t code, uint32_t& value) {
    // Cleared first so that an unknown code or a failed read leaves 0 and not old data. The return
    // value separates a true 0 from a failure.
    value = 0;
    switch (code) {
        case 1: value = usb().GetUsbSpeed(); return true;
        case 2: {
            const auto d = usb().DeviceDescriptor();
            // Packs the vendor number into the upper half: vendor 0x1234 and product 0x5678 give
            // 0x12345678. The value is filled in even without a device, so the result must be
            // checked.
            value = uint32_t(d.idVendor) << 16 | d.idProduct;
            return usb().IsAttached();
        }
        case 3: {
            uint8_t r40 = 0, r41 = 0;
            if (!usb().ReadRegister(kRegMotorStatus, r40) || !usb().ReadRegister(kRegStatus, r41)) return false;
            // Tests the same two flags as waitNotBusy, but takes a single look and does not wait.
            value = ((r40 & kMotorMoving) || (r41 & kStatusBusy)) ? 1 : 0;
            return true;
        }
        case 4: {
            uint8_t r41 = 0;
            if (!usb().ReadRegister(kRegStatus, r41)) return false;
            value = (r41 & kStatusAtHome) ? 1 : 0;
            return true;
        }
        case 6: value = selectedLamp_; return true;
        case 7: {
            uint8_t event[8] = {};
            const bool ok = usb().WaitInterrupt(event, sizeof event);
            value = ok ? event[0] : 0;
            return ok;
        }
        case 8: {
            uint8_t phase = 0;
            const bool ok = usb().ReadControl8A(phase);
            value = ok ? phase : 0;
            return ok;
        }
        default: return false;
    }
}

// ---------------------------------------------------------------- motor

bool AsicEngine::SetMotorPower(bool on) { return setBits(kRegMotorControl, kMotorPower, on ? kMotorPower : 0); }

// Tables are numbered from 1, so the address index is table - 1. Entries go out low byte first:
// 0x1234 becomes 0x34, 0x12. The wait keeps the table memory from being rewritten while the
// carriage is still moving.
bool AsicEngine::writeMotorTable(int table, const SlopeTable& slope) {
    std::vector<uint8_t> bytes(slope.entries.size() * 2);
    for (size_t i = 0; i < slope.entries.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(slope.entries[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(slope.entries[i] >> 8);
    }
    if (!waitNotBusy()) return false;
    return usb().WriteAsicRam(controller_.motorTableAddress[table - 1], bytes.data(),
                              static_cast<uint32_t>(bytes.size()));
}

// Builds a ramp, writes it to the two fast tables, sets the remaining distance and starts the
// motor. It returns once the motor has been told to start, not when the carriage has arrived.
// Direction 0 means toward home, and speed 0 selects the quick ramp prepared by Open.
bool AsicEngine::Move(float speed, uint32_t steps, uint32_t direction) {
    ScanController& c = controller_;
    // The register holds the multiplier as a power of two, so code 2 gives 4. The ramp times must
    // be divided by the multiplier the chip is using now.
    const uint32_t z = 1u << (usb().Shadow(kRegLinePeriodMultiplier) & kMultiplierCode);
    if (!setBits(kRegMotorControl, kMotorTowardHome, direction == 0 ? kMotorTowardHome : 0) || !SetMotorPower(true) ||
        !setBits(kRegMotorControl, kMotorFastFeed, kMotorFastFeed))
        return false;
    SlopeTable table;
    if (speed != 0.0f) {
        // A given speed is reached in four stages: 1000 steps per second is approached through
        // 670, 800 and 900.
        table = slopeTable({0.67f * speed, 0.8f * speed, 0.9f * speed, speed}, 2, z, 2, 1, c.pixelPeriod);
    } else {
        uint32_t h = quickRampLength_;
        // On a short move at most about half of the steps go into speeding up, leaving the rest
        // for slowing down. For 100 steps and a longer ramp, (100 - 1) / 2 = 49, which is rounded
        // down to 48 as a multiple of four. Very short moves come out as 0 and are raised to 4.
        if (steps <= h) h = (steps - (steps > 0 ? 1 : 0)) / 2;
        h = h / 4 * 4;
        if (h == 0) h = 4;
        // The minimum matters when h was raised to 4 but the quick ramp is shorter than that;
        // without it the copy would run past the end.
        std::vector<float> ramp(quickRamp_.begin(), quickRamp_.begin() + std::min<size_t>(h, quickRamp_.size()));
        table = slopeTable(ramp, 2, z, 2, 1, c.pixelPeriod);
    }
    // A move shorter than its table would make the feed negative and wrap the 18-bit feed registers
    // into a runaway move: such a move runs on the first steps of its ramp alone.
    if (steps < table.length()) {
        // Keeps an even number of entries and at least two: 7 steps keep 6, and 0 or 1 step keeps
        // 2. The sum is added up again because it must match the entries that remain.
        const uint32_t keep = std::max<uint32_t>(2, steps & ~1u);
        if (keep < table.length()) {
            table.entries.resize(keep);
            table.sum = 0;
            for (uint16_t e : table.entries) table.sum += e;
        }
    }
    if (!writeMotorTable(4, table) || !writeMotorTable(5, table)) return false;
    // The register counts in units of tableDivisor, not in entries, and holds one byte.
    if (!usb().WriteRegisterQuiet(kRegFastTableLength, static_cast<uint8_t>(table.length() / c.tableDivisor)))
        return false;
    if (!setBits(kRegFastStepMode, kStepModeBits, static_cast<uint8_t>(stepModeCode(2) << kStepModeShift)))
        return false;
    // The motor runs in step mode 2, so the feed is counted in half steps. The two ramps together
    // take as many whole steps as the table has entries: 1000 steps with a table of 200 leave 2 *
    // (1000 - 200) = 1600. The signed 64-bit type lets a negative result show up and be clamped to
    // 0.
    const int64_t feed = 2 * (int64_t(steps) - int64_t(table.length()));
    const uint32_t feedSteps = static_cast<uint32_t>(std::clamp<int64_t>(feed, 0, kFeedStepsMask));
    if (!writeFeedSteps(feedSteps)) return false;
    if (!usb().WriteRegisterQuiet(kRegReferenceVoltages, 0)) return false;
    for (uint8_t r : kRegMoveClear)
        if (!usb().WriteRegisterQuiet(r, 0)) return false;
    if (!usb().WriteRegisterQuiet(kRegMoveMode, 2)) return false;
    return startMotor();
}

// The timer field has four bits and an optional doubling. 0 switches it off, 1 to 15 are stored as
// they are, and 16 to 30 are halved and doubled by the chip, so 21 becomes 10 doubled, which is
// 20. Anything above 30 is held at 15 doubled.
bool AsicEngine::setScanTimer(uint32_t units) {
    if (units == 0) return setBits(kRegScanControl, kScanTimerOn, 0);
    uint8_t value;
    bool doubled;
    if (units > 30) {
        value = 15;
        doubled = true;
    } else if (units >= 16) {
        value = static_cast<uint8_t>(units / 2);
        doubled = true;
    } else {
        value = static_cast<uint8_t>(units);
        doubled = false;
    }
    const uint8_t r1c =
        withBits(usb().Shadow(kRegLinePeriodMultiplier), kScanTimerDoubled, doubled ? kScanTimerDoubled : 0);
    // The write is skipped when the doubling bit is already right. The timer is enabled last,
    // after its value and doubling are in place.
    if (r1c != usb().Shadow(kRegLinePeriodMultiplier) && !usb().WriteRegisterQuiet(kRegLinePeriodMultiplier, r1c))
        return false;
    return setBits(kRegDummyLines, kScanTimerValue, static_cast<uint8_t>(value << 4)) &&
           setBits(kRegScanControl, kScanTimerOn, kScanTimerOn);
}

// ---------------------------------------------------------------- AFE

bool AsicEngine::SetAfeGainCodes(uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t codes[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (!usb().WriteAfeRegister(static_cast<uint8_t>(kAfeGainRed + i), codes[i])) return false;
        // Recorded channel by channel after the write succeeds, so after a failure the array still
        // matches what was sent.
        afeGainCodes_[i] = codes[i];
    }
    return true;
}

bool AsicEngine::SetAfeGains(float red, float green, float blue) {
    return SetAfeGainCodes(afeGainCode(red), afeGainCode(green), afeGainCode(blue));
}

bool AsicEngine::SetAfeOffsets(uint16_t red, uint16_t green, uint16_t blue) {
    const uint16_t offsets[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        // The register gets the low byte while afeOffsets_ keeps the whole value, so offsets must
        // stay within 0 to 255 for the two to agree.
        if (!usb().WriteAfeRegister(static_cast<uint8_t>(kAfeOffsetRed + i), offsets[i] & 0xFF)) return false;
        afeOffsets_[i] = offsets[i];
    }
    return true;
}

bool AsicEngine::SetAfeClamp(uint8_t level) {
    // The upper four bits of the register are kept: a shadow of 0xA3 and a level of 7 give 0xA7.
    const uint16_t value = static_cast<uint16_t>((usb().AfeShadow(kAfeClamp) & 0xF0) | (level & 0x0F));
    return usb().WriteAfeRegister(kAfeClamp, value);
}

// ---------------------------------------------------------------- memories

bool AsicEngine::UploadGamma(const uint16_t* red, const uint16_t* green, const uint16_t* blue, uint32_t bits) {
    // Widths of 16 and more are treated as 16. Below 8 the shift that reduces values to bytes
    // would be negative, so such a width is refused before anything is sent.
    if (bits > 15) bits = 16;
    if (bits < 8) return false;
    const uint32_t entries = 1u << bits;
    const uint16_t* tables[3] = {red, green, blue};
    uint8_t flags = 0;
    bool ok = true;
    // One level fewer than the table has entries: at 12 bits, 4095 levels are taken from 4096
    // entries and the last entry is not read. Values are cut to 8 bits on the way, so 4095 >> 4
    // becomes 255.
    std::vector<uint8_t> levels(entries - 1);
    for (int c = 1; c <= 3; ++c) {
        const uint16_t* t = tables[c - 1];
        for (uint32_t i = 0; i + 1 < entries; ++i) levels[i] = static_cast<uint8_t>(t[i] >> (bits - 8));
        const ChipGammaTable g = buildChipGammaTable(levels);
        uint8_t bytes[512];
        for (int i = 0; i < 256; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(g.start[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(g.start[i] >> 8);
        }
        // Successive tables are 256 apart although each takes 512 bytes, so the address counts
        // 16-bit entries. Red starts at 0, green at 256 and blue at 512.
        const uint16_t address = static_cast<uint16_t>(256 * (c - 1));
        uint8_t readBack[514];
        // The transfer stands before "&& ok" on purpose: the remaining colours are still sent
        // after one fails, and the failure is carried to the result.
        ok = usb().WriteGammaRam(address, bytes, sizeof bytes) && ok;
        ok = usb().ReadGammaRam(address, readBack, sizeof readBack) && ok;
        // Low clipping uses bits 2, 1 and 0 for red, green and blue, and high clipping uses bits
        // 5, 4 and 3. The falling flag is shared, so one falling table sets it for the whole
        // upload.
        if (g.lowClip) flags |= static_cast<uint8_t>(1u << (3 - c));
        if (g.highClip) flags |= static_cast<uint8_t>(1u << (6 - c));
        if (g.falling) flags |= kGammaFalling;
    }
    return usb().WriteRegisterQuiet(kRegGammaFlags, flags) && ok;
}

void AsicEngine::GetShadingFormat(uint32_t& multiplier, float& ceiling) const {
    // In both formats multiplier times ceiling is 65536, the full span of a 16-bit word. A
    // multiplier of 8192 reaches gains up to 8 in coarser steps, while 16384 stops at 4 with steps
    // half as large.
    if (controller_.shadingGainRange == 1) {
        multiplier = 8192;
        ceiling = 8.0f;
    } else {
        multiplier = 16384;
        ceiling = 4.0f;
    }
}

bool AsicEngine::UploadShadingData(uint32_t address, const uint8_t* data, uint32_t length) {
    // Waits for the carriage to stop, as the motor table upload does. The cache block transfers
    // below do not wait.
    if (!waitNotBusy()) return false;
    return usb().WriteAsicRam(static_cast<uint16_t>(address), data, length);
}

bool AsicEngine::WriteCacheBlock(const uint8_t* data, uint32_t length) {
    return usb().WriteAsicRam(static_cast<uint16_t>(controller_.cacheBlockAddress), data, length);
}

bool AsicEngine::ReadCacheBlock(uint8_t* buffer, uint32_t length) {
    return usb().ReadAsicRam(static_cast<uint16_t>(controller_.cacheBlockAddress), buffer, length);
}

// ---------------------------------------------------------------- scan set-up

bool AsicEngine::SetupScan(const AsicScanDescriptor& request) {
    ScanController& c = controller_;
    if (!waitNotBusy() || !usb().SetWriteMode(2)) return false;

    // The request is edited below, so the work is done on a copy. The copy outlives this call
    // because line assembly needs its channels, sample size and image bits.
    descriptor_ = request;
    AsicScanDescriptor& d = descriptor_;
    if (d.channels == 0) d.channels = 1;
    // In line mode the colours arrive on separate lines, so 100 lines of three channels become 300
    // chip lines. Dummy lines are folded into the exposure: 4 ms with two dummy lines becomes 12
    // ms with none.
    if (c.lineMode) {
        if (d.dummyLines != 0) {
            d.exposure *= static_cast<float>(d.dummyLines + 1);
            d.dummyLines = 0;
        }
        d.lines *= d.channels;
    }

    const bool threaded = (d.transferBits & kTransferThreaded) != 0;
    // A continuation takes over the window, timing and motor tables of the set-up before it. Just
    // the line length and the line count are renewed, so it needs an earlier full set-up with the
    // same geometry.
    if (d.transferBits & kTransferContinuation) {
        if (!usb().SetWriteMode(1)) return false;
        bytesPerLine_ = static_cast<uint32_t>(static_cast<float>(d.channels * d.bitsPerSample) / 8.0f *
                                              static_cast<float>(d.pixels));
        if (!usb().WriteRegister24(kRegScanLines, d.lines & kScanLinesMask)) return false;
    } else {
        ScanSetupPlan plan;
        if (!planSpeedAndWindow(d, plan)) return false;
        planMotion(d, plan);
        // The order of the stages matters: writeTiming finds the multiplier the motor tables are
        // scaled by, writeMotorTables sets the feed and the line length, and allocLineBuffers
        // needs that length and settles how many extra lines to scan.
        if (!writeTiming(d, plan) || !writeMotorTables(d, plan) || !allocLineBuffers(d, plan)) return false;
        bool ok = writeFeedAndWindow(d, plan);
        // Receives the result so far and does not get skipped, because it also updates the
        // controller's pixel format. Write mode 1 is likewise restored before a failure is
        // returned.
        ok = writeOutputFormat(d, plan, ok);
        ok = usb().SetWriteMode(1) && ok;
        if (!ok) return false;
    }
    return startScan(d, threaded);
}

float AsicEngine::ShortestExposure(const AsicScanDescriptor& d) const {
    // Starts as the requested resolution, so a lookup that leaves it alone means no mapping. The
    // window end and read-out time come from the same functions as in planSpeedAndWindow; change
    // both places together, or this answer will differ from the exposure used in the scan.
    uint32_t mapped = d.xResolution;
    config_->GetMergeResolution(kChipName, kMergeMapKey, d.xResolution, mapped);
    if (mapped == 0) return 0.0f;
    // Bits 4 to 6 of the image bits hold the speed number: 0x20 gives 2, and 0 is raised to 1 to
    // avoid a division by zero.
    const uint32_t divisor = std::max<uint32_t>((d.imageBits >> 4) & 7, 1);
    return controller_.readOutMs(controller_.windowEndPixel(d.startPixel, d.pixels, divisor, mapped));
}

bool AsicEngine::planSpeedAndWindow(AsicScanDescriptor& d, ScanSetupPlan& plan) {
    const ScanController& c = controller_;
    const AsicConfig& cfg = *config_;
    // A speed number without an entry ends the set-up before any register is written. Speed
    // number 0 has an entry but would divide by zero below: it scans without pixel merging.
    const uint32_t n = (d.imageBits >> 4) & 7;
    char speedName[16];
    std::snprintf(speedName, sizeof speedName, "Speed %u", n);
    RegisterPairs probe;
    // The settings go into a scratch list, so an unknown speed does not disturb the controller's
    // current list.
    if (cfg.GetSpeedControlSetting(kSensorName, speedName, probe) != kConfigOk) return false;
    plan.divisor = std::max<uint32_t>(n, 1);
    if (!usb().SetWriteMode(2) || !speedLoad(speedName)) return false;

    mappedXResolution_ = d.xResolution;
    cfg.GetMergeResolution(kChipName, kMergeMapKey, d.xResolution, mappedXResolution_);
    // A zero resolution on either axis is refused here because both are used in later divisions.
    if (mappedXResolution_ == 0 || d.yResolution == 0) return false;

    plan.startPixel = d.startPixel / plan.divisor;
    plan.endPixel = c.windowEndPixel(d.startPixel, d.pixels, plan.divisor, mappedXResolution_);
    plan.bytesPerPixel = static_cast<float>(d.channels * d.bitsPerSample) * 0.125f;

    // The line period is the exposure, and a line cannot end before the pixels up to the window's
    // end have been clocked out of the sensor: some film exposure rows are shorter than that at low
    // resolutions on this chip. The exposure is lengthened before the motor speed is planned from
    // it, so the carriage still moves one line per period.
    if (d.exposure > 0) d.exposure = std::max(d.exposure, c.readOutMs(plan.endPixel));
    // The count shares its register with the scan timer in the upper four bits, so 15 is the most
    // that fits.
    plan.dummy = std::min<uint32_t>(d.dummyLines, 15);
    // Time per output line in seconds: 4 ms with one dummy line gives 2 * 4 * 0.001 = 0.008. In
    // line mode this is multiplied by the channel count, as the carriage advances one full line
    // per set of colours.
    plan.lineTime = static_cast<float>(plan.dummy + 1) * d.exposure * 0.001f;
    if (c.lineMode) {
        plan.afeChannelSelect = (usb().AfeShadow(kAfeChannelSelect) & kAfeSelectsChannels) != 0;
        plan.lineTime *= static_cast<float>(d.channels);
    }
    return true;
}

void AsicEngine::planMotion(const AsicScanDescriptor& d, ScanSetupPlan& plan) {
    const AsicConfig& cfg = *config_;
    std::string vrefName = "default", rollbackName = "default";
    // At least 1, because the fast-feed test below divides by it; without an entry it is 2.
    const uint32_t quickPhase = quickEntry_ ? std::max<uint32_t>(quickEntry_->phaseStyle, 1) : 2;
    const uint32_t fastLength = quickRampLength_;
    if (d.motionBits & kMotionStill) {
        plan.scanStepMode = 1;
        plan.speed = 1.0f / plan.lineTime;
        const float still = 1.0f / (d.exposure * 0.001f);
        // The carriage stands still, but the chip still gets a ramp. Four equal entries at one
        // step per exposure serve as a placeholder, and back-tracking is off.
        scanRamp_.assign(4, still);
        plan.fastStepMode = 2;
        plan.vrefIndex = 2;
        plan.backTrackSteps = 1;
        plan.backTrackOff = true;
        return;
    }
    // Speed in motor steps per second: a motor resolution of 1200 at 600 lines per inch is 2 steps
    // per line, and at 0.008 s per line that makes 250.
    const float v = static_cast<float>(motorResolution_) / static_cast<float>(d.yResolution) / plan.lineTime;
    plan.speed = v;
    const float selfStart = static_cast<float>(cfg.GetSelfStartSpeed(kMotorName));
    // Below the self-start speed the motor can begin at full speed, so a flat table of four equal
    // entries replaces the ramp. The same flat table is the fallback when no acceleration entry is
    // found.
    if (v < selfStart || (d.motionBits & kMotionNoRamp)) {
        scanRamp_.assign(4, v);
        plan.scanStepMode = 2;
    } else {
        const AccelerationEntry* entry = nullptr;
        cfg.GetAccelerationEntry(kMotorName, v, entry);
        if (entry) {
            scanRamp_ = rampUpTo(entry->speeds, v);
            plan.scanStepMode = std::max<uint32_t>(entry->phaseStyle, 1);
            vrefName = entry->vrefControl;
            rollbackName = entry->rollbackSteps;
        } else {
            scanRamp_.assign(4, v);
        }
    }
    cfg.GetReferenceVoltageIndex(kMotorName, vrefName, v, plan.vrefIndex);
    cfg.GetBackTrackSteps(kMotorName, rollbackName, v, plan.backTrackSteps);
    // Fast feed pays off when the distance is longer than its two ramps. With a ramp of 200
    // entries in step mode 2, the feed must exceed 2 * 200 / 2 = 200 steps.
    plan.fastFeed = d.feed > static_cast<int32_t>(2 * fastLength / quickPhase);
    plan.fastStepMode = plan.fastFeed ? quickPhase : plan.scanStepMode;
    // Back-tracking needs both the request and a step count other than zero.
    plan.backTrackOff = !((d.motionBits & kMotionBackTrack) && plan.backTrackSteps != 0);
    plan.extraFeed = plan.fastFeed ? usb().Shadow(kRegFastFeedExtra) : 0;
}

bool AsicEngine::writeTiming(const AsicScanDescriptor& d, ScanSetupPlan& plan) {
    const ScanController& c = controller_;
    // Long exposures or slow speeds are expressed as a shorter period times this multiplier. The
    // tables and the line period must use the same multiplier, so it is stored in the plan.
    plan.multiplier = exposureMultiplier(d.exposure * 0.001f, plan.speed, c.longestExposure, c.slowestSpeed);
    const uint32_t z = plan.multiplier;
    // The exposure in pixel periods, the unit in which the line period register counts.
    const float x = d.exposure * 0.001f / c.pixelPeriod;
    if (c.lineMode) {
        const float e[3] = {d.redExposure, d.greenExposure, d.blueExposure};
        for (int i = 0; i < 3; ++i) {
            const uint32_t periods = static_cast<uint32_t>(e[i] * 0.001f / c.pixelPeriod + 0.5f);
            if (!usb().WriteRegister16(static_cast<uint8_t>(kRegChannelExposure + 2 * i),
                                       static_cast<uint16_t>(std::min<uint32_t>(periods, 0xFFFF))))
                return false;
        }
    }
    const int zCode = multiplierCode(z);
    // The multiplier has no register code. Write mode 1 is restored first, since this return skips
    // the place where SetupScan does so.
    if (zCode < 0) {
        usb().SetWriteMode(1);
        return false;
    }
    bool ok = setBits(kRegLinePeriodMultiplier, kMultiplierCode, static_cast<uint8_t>(zCode));
    // Exposure per multiplier step: 10000 pixel periods with a multiplier of 4 give 2500. The
    // result is held at 65535 to avoid wrapping in the 16-bit register.
    const uint32_t linePeriod = static_cast<uint32_t>((x + 0.5f) / static_cast<float>(z));
    ok = ok && usb().WriteRegister16(kRegLinePeriod, static_cast<uint16_t>(std::min<uint32_t>(linePeriod, 0xFFFF)));

    ok = ok && setBits(kRegMotorControl, kMotorReturnHome, (d.motionBits & kMotionReturnHome) ? kMotorReturnHome : 0);
    // The chip applies its gamma table when both image bits are set; either one alone leaves it
    // off. Shading follows the same rule with its own two bits.
    const bool chipGamma = (d.imageBits & kImageGamma) && (d.imageBits & kImageLineCorrection);
    ok = ok && setBits(kRegSensorSetup, kSensorChipGamma, chipGamma ? kSensorChipGamma : 0);
    const bool shading = (d.imageBits & kImageShadingA) && (d.imageBits & kImageShadingB);
    ok = ok && setBits(kRegScanControl, kScanShading | kScanShadingBypass, shading ? kScanShading : 0);
    ok = ok && setBits(kRegMotorControl, kMotorFastFeed, plan.fastFeed ? kMotorFastFeed : 0);
    ok = ok && setBits(kRegDummyLines, kDummyLineCount, static_cast<uint8_t>(plan.dummy));
    ok = ok && setBits(kRegMotorControl, kMotorBackTrackOff, plan.backTrackOff ? kMotorBackTrackOff : 0);
    // Packs four two-bit fields, the quick index twice on top and the scan index twice below.
    // Quick 2 and scan 1 give 10 10 01 01, or 0xA5.
    ok = ok && usb().WriteRegisterQuiet(kRegReferenceVoltages,
                                        static_cast<uint8_t>((quickVrefIndex_ & 3) << 6 | (quickVrefIndex_ & 3) << 4 |
                                                             (plan.vrefIndex & 3) << 2 | (plan.vrefIndex & 3)));
    ok = ok && usb().WriteRegisterQuiet(kRegBackTrackSteps, static_cast<uint8_t>(plan.backTrackSteps));
    ok = ok && usb().WriteRegisterQuiet(kRegBackTrackStepsAgain, static_cast<uint8_t>(plan.backTrackSteps));
    return ok;
}

bool AsicEngine::writeMotorTables(const AsicScanDescriptor& d, ScanSetupPlan& plan) {
    const ScanController& c = controller_;
    const uint32_t z = plan.multiplier;
    // One scan ramp fills tables 1 and 2, a resampled form of it fills table 3, and the quick ramp
    // fills tables 4 and 5. The length and step mode registers below must describe these same
    // tables.
    const SlopeTable scanTable = slopeTable(scanRamp_, plan.scanStepMode, z, 2, 1, c.pixelPeriod);
    const SlopeTable table3 = resampledSlopeTable(scanRamp_, plan.scanStepMode, z, c.pixelPeriod);
    const SlopeTable fastTable = slopeTable(quickRamp_, plan.fastStepMode, z, 2, plan.fastStepMode, c.pixelPeriod);
    bool ok = writeMotorTable(1, scanTable) && writeMotorTable(2, scanTable) && writeMotorTable(3, table3) &&
              writeMotorTable(4, fastTable) && writeMotorTable(5, fastTable);
    ok = ok && usb().WriteRegisterQuiet(kRegScanTableLength, static_cast<uint8_t>(scanTable.length() / c.tableDivisor));
    ok =
        ok && usb().WriteRegisterQuiet(kRegScanTable2Length, static_cast<uint8_t>(scanTable.length() / c.tableDivisor));
    ok = ok && usb().WriteRegisterQuiet(kRegScanTable3Length, static_cast<uint8_t>(table3.length() / c.tableDivisor));
    ok = ok && usb().WriteRegisterQuiet(kRegFastTableLength, static_cast<uint8_t>(fastTable.length() / c.tableDivisor));
    ok = ok && setBits(kRegScanStepMode, kStepModeBits,
                       static_cast<uint8_t>(stepModeCode(plan.scanStepMode) << kStepModeShift));
    ok = ok && setBits(kRegFastStepMode, kStepModeBits,
                       static_cast<uint8_t>(stepModeCode(plan.fastStepMode) << kStepModeShift));
    if (!ok) return false;

    // Feed: the steps taken on the ramps are part of the distance to the first line. A ramp
    // can end on a part step, so the sum is kept exact until it is counted in the feed's own
    // step mode (a whole-step sum left the first line up to 3/4 step late).
    const double g = plan.fastFeed ? 2.0 * double(fastTable.length()) / plan.fastStepMode : 0.0;
    const double m = plan.fastFeed ? plan.fastStepMode : plan.scanStepMode;
    // Whole steps spent on the ramps. A scan table of 8 entries in mode 2 takes 4 steps, and a
    // fast table of 200 entries in mode 2 adds 200. With no extra feed, a distance of 1000 leaves
    // 796 steps, written as 1592 half steps.
    const double rampSteps = (double(scanTable.length()) + double(plan.extraFeed)) / plan.scanStepMode + g;
    const int64_t feedSteps = static_cast<int64_t>(std::floor((double(d.feed) - rampSteps) * m + 0.5));
    // A distance shorter than the ramps gives a negative count, which would wrap to a huge feed in
    // the register; it is held at 1.
    plan.feedSteps = std::clamp<int64_t>(feedSteps, 1, kFeedStepsMask);

    // Whole bytes per line; a partial byte is dropped, so 101 one-bit pixels give 12.
    bytesPerLine_ = static_cast<uint32_t>(static_cast<float>(d.pixels) * plan.bytesPerPixel);
    return true;
}

bool AsicEngine::allocLineBuffers(const AsicScanDescriptor& d, ScanSetupPlan& plan) {
    ScanController& c = controller_;
    // Cleared first so that a scan without line correction does not inherit the distances of the
    // one before.
    c.lineDistance = c.staggerDistance = 0;
    plan.lineBufferLines = 0;
    if (d.imageBits & kImageLineCorrection) {
        // Scales the sensor's row distance from motor steps to scan lines: at 600 over a motor
        // resolution of 1200, a distance of 8 becomes 4. With one channel there are no colour rows
        // to align, so it is 0.
        const float yr = static_cast<float>(d.yResolution) / static_cast<float>(motorResolution_);
        const uint32_t p = d.channels >= 2 ? static_cast<uint32_t>(yr * static_cast<float>(lineDistance_) + 0.5f) : 0;
        const uint32_t st =
            (staggerDistance_ != 0 && mappedXResolution_ == c.sensorResolution)
                ? static_cast<uint32_t>(
                      yr * (static_cast<float>(motorResolution_) / static_cast<float>(sensorResolution_)) *
                          static_cast<float>(staggerDistance_) +
                      0.5f)
                : 0;
        if (!c.lineMode) {
            c.lineDistance = p;
            c.colourOrder = colourOrder_;
            c.staggerDistance = st;
            c.staggerOrder = staggerOrder_;
        }
        // Enough lines to reach from the oldest row to the farthest one: a colour distance of 4
        // without stagger needs 2 * 4 + 1 = 9. Zero turns the correction off, and assembleLine
        // must not run then because it divides by this count.
        plan.lineBufferLines = (p + st == 0 || c.lineMode) ? 0 : 2 * p + 2 * st + 1;
    }
    return c.allocLineBuffers(plan.lineBufferLines, bytesPerLine_);
}

bool AsicEngine::writeFeedAndWindow(const AsicScanDescriptor& d, const ScanSetupPlan& plan) {
    const ScanController& c = controller_;
    const int64_t feedSteps = plan.feedSteps;
    bool ok = writeFeedSteps(static_cast<uint32_t>(feedSteps));
    // The offset is added to start and end alike, so it shifts the window without changing its
    // width.
    ok = ok && usb().WriteRegister16(kRegStartPixel, static_cast<uint16_t>(plan.startPixel + c.pixelOffset));
    ok = ok && usb().WriteRegister16(kRegEndPixel, static_cast<uint16_t>(plan.endPixel + c.pixelOffset));
    ok = ok &&
         usb().WriteRegister16(kRegHorizontalResolution,
                               static_cast<uint16_t>(std::min(c.sensorResolution, mappedXResolution_ * plan.divisor)));
    // The chip has to scan extra lines to fill the line buffer: 1000 lines with a buffer of 9 make
    // 1009. startScan asks the transfer for the same surplus.
    const uint32_t scanLines = (d.lines + plan.lineBufferLines) & kScanLinesMask;
    ok = ok && writeQuiet24(kRegScanLines, scanLines);
    return ok;
}

bool AsicEngine::writeOutputFormat(const AsicScanDescriptor& d, const ScanSetupPlan& plan, bool ok) {
    ScanController& c = controller_;
    // The controller's idea of the pixel format is kept even when an earlier write failed.
    const uint32_t product = d.channels * d.bitsPerSample;
    // Both registers are changed in local copies and written once at the end, so the chip does not
    // see a half-changed format.
    uint8_t r04 = usb().Shadow(kRegOutputFormat);
    uint8_t r01 = usb().Shadow(kRegScanControl);
    // Line art is kept on for a one-colour-per-line sensor whatever the format.
    const uint8_t keep01 = (r01 & kScanOneColourPerLine) ? kScanLineArt : 0;
    constexpr uint8_t kFormatBits = kOutputOneBit | kOutputSixteenBit | kOutputChannelFilter;
    bool known = true;
    // The case is channels times bits per sample. A 10-bit sample is delivered as one byte, like
    // an 8-bit one. An unknown product leaves the format bits and the controller's pixel size as
    // they were.
    switch (product) {
        case 1:
            r04 = withBits(r04, kFormatBits, kOutputOneBit | (2 << kOutputChannelFilterShift));
            r01 |= kScanLineArt;
            c.bytesPerPixel = 0.125f;
            break;
        case 8:
        case 10:
            r04 = withBits(r04, kFormatBits, kOutputChannelFilter);
            r01 = withBits(r01, kScanLineArt, keep01);
            c.bytesPerPixel = 1.0f;
            break;
        case 16:
            r04 = withBits(r04, kFormatBits, kOutputSixteenBit | kOutputChannelFilter);
            r01 = withBits(r01, kScanLineArt, keep01);
            c.bytesPerPixel = 2.0f;
            break;
        case 24:
            r04 = withBits(r04, kFormatBits, 0);
            r01 = withBits(r01, kScanLineArt, keep01);
            c.bytesPerPixel = 3.0f;
            break;
        case 48:
            r04 |= kOutputSixteenBit;
            r01 = withBits(r01, kScanLineArt, keep01);
            c.bytesPerPixel = 6.0f;
            break;
        default: known = false; break;
    }
    if (known) c.bitsPerPixel = static_cast<uint8_t>(product);
    uint8_t filter = 0;
    if (d.channels == 1) {
        // Channels 0-2 select red, green, blue. A channel number beyond them would select all
        // three channels and triple the data the host reads as one; it scans the green channel,
        // the default of grey scans.
        filter = static_cast<uint8_t>(d.monoChannel <= 2 ? d.monoChannel + 1 : 2);
    }
    // Replaces the channel filter set in the switch. Several channels give filter 0, which passes
    // all three; a single channel gives 1, 2 or 3.
    r04 = withBits(r04, kOutputChannelFilter, static_cast<uint8_t>(filter << kOutputChannelFilterShift));
    ok = ok && usb().WriteRegisterQuiet(kRegOutputFormat, r04) && usb().WriteRegisterQuiet(kRegScanControl, r01);
    if (c.lineMode && plan.afeChannelSelect) {
        ok =
            ok && setBits(kRegLineSensorChannels, kLineSensorAllChannels, d.channels != 1 ? kLineSensorAllChannels : 0);
        const uint16_t field = static_cast<uint16_t>(d.channels == 1 ? d.monoChannel : 0);
        const uint16_t afe6 =
            static_cast<uint16_t>((usb().AfeShadow(kAfeChannelSelect) & ~(kAfeChannelField | kAfeAllChannels)) |
                                  ((field & 3) << 4) | (d.channels != 1 ? kAfeAllChannels : 0));
        ok = ok && usb().WriteAfeRegister(kAfeChannelSelect, afe6);
    }

    // A scan runs away from home, and a still scan leaves the motor unpowered.
    ok = ok && setBits(kRegMotorControl, kMotorTowardHome, 0) &&
         setBits(kRegMotorControl, kMotorPower, (d.motionBits & kMotionStill) ? 0 : kMotorPower);
    const uint32_t bufferSize = bytesPerLine_ + c.bufferMargin;
    ok = ok && writeQuiet24(kRegLineBufferSize, bufferSize);
    return ok;
}

bool AsicEngine::startScan(const AsicScanDescriptor& d, bool threaded) {
    ScanController& c = controller_;
    // Holds 1 when the reverse bit of the request is clear. assembleLine combines this flag with
    // the sensor's row order to decide which row leads.
    c.reverse = (d.motionBits & kMotionReverse) ? 0 : 1;
    // The FIFO is reset before the scan bit is set, so no data of an earlier scan is read as the
    // first line. The motor starts last, when everything else is in place.
    bool ok = setBits(kRegClockSelect, kClockReversePass, c.reverse ? kClockReversePass : 0) &&
              setScanTimer(d.scanTimer) && usb().WriteRegisterQuiet(kRegFifoReset, 1) &&
              setBits(kRegScanControl, kScanRunning, kScanRunning) && startMotor();
    if (!ok) return false;
    // Set before the wait for data, so that Close still ends the scan if no data arrives.
    scanActive_ = true;
    scanThreaded_ = threaded;

    int32_t state = 0;
    // A state of zero fails the start even when the wait itself succeeded.
    if (!c.WaitForData(state) || state == 0) return false;
    return c.StartTransfer(bytesPerLine_, d.lines + c.lineBufferCount, threaded);
}

// ---------------------------------------------------------------- line reading

bool AsicEngine::assembleLine(uint8_t* out) {
    ScanController& c = controller_;
    const uint32_t k = c.lineBufferCount;
    const uint32_t p = c.lineDistance;
    const uint32_t s = c.staggerDistance;
    const bool stagger = s != 0 && mappedXResolution_ == c.sensorResolution;
    // Scanning the other way swaps which colour row passes a spot first, so direction and sensor
    // order cancel each other out when both are set.
    const bool colourFlag = (c.colourOrder != 0) != (c.reverse != 0);
    const bool staggerFlag = (c.staggerOrder != 0) != (c.reverse != 0);
    const uint32_t pos = c.linePosition;
    const uint32_t channels = descriptor_.channels;
    const uint32_t sampleBytes = descriptor_.bitsPerSample > 8 ? 2 : 1;
    const uint32_t pixelBytes = channels * sampleBytes;
    const uint32_t pixels = bytesPerLine_ / pixelBytes;

    uint32_t lineOf[3];
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const uint32_t step = colourFlag ? (2 - ch) : ch;
        lineOf[ch] = (pos + step * p) % k;
    }
    // Where each channel comes from, for the pixels of this sensor row and for its staggered partner's
    // (the odd or even pixels when the stagger is corrected): worked out once per line, not per sample.
    const uint8_t* from[2][3] = {};
    for (uint32_t ch = 0; ch < channels && ch < 3; ++ch) {
        from[0][ch] = c.lineBuffer(lineOf[ch]) + ch * sampleBytes;
        from[1][ch] = c.lineBuffer((lineOf[ch] + s) % k) + ch * sampleBytes;
    }
    // Picks the staggered partner for odd pixels, or for even ones when the flag is set. The
    // eight-bit colour path below expresses the same choice as StaggerPixels, and the two must
    // stay in step.
    const auto rowOf = [&](uint32_t j) { return stagger && ((j & 1) != 0) != staggerFlag ? 1 : 0; };
    if (channels == 3 && sampleBytes == 1) {
        const StaggerPixels partner = staggerFlag ? StaggerPixels::Even : StaggerPixels::Odd;
        InterleaveColour8(out, from, pixels, stagger ? partner : StaggerPixels::None);
    } else {
        for (uint32_t j = 0; j < pixels; ++j) {
            const uint8_t* const* f = from[rowOf(j)];
            const size_t at = size_t(j) * pixelBytes;
            for (uint32_t ch = 0; ch < channels; ++ch)
                std::memcpy(out + at + ch * sampleBytes, f[ch] + at, sampleBytes);
        }
    }
    // The oldest line has given everything it holds; the next line from the chip takes its place.
    uint8_t* refill = c.lineBuffer(pos);
    // Refilled after the output line is complete, since that line still needed the old contents. A
    // failed refill fails the call although the output is whole, and the position moves on either
    // way.
    const bool ok = c.TakeFromRing(refill, bytesPerLine_);
    c.linePosition = (pos + 1) % k;
    return ok;
}

bool AsicEngine::ReadLines(uint8_t* buffer, uint32_t byteCount, uint32_t) {
    ScanController& c = controller_;
    // Zero means no scan has been set up; the division below depends on this check.
    if (bytesPerLine_ == 0) return false;
    // Without a reader thread the requested bytes are first fetched into the ring here. With one,
    // the thread fills the ring, and an error it has met ends the read.
    if (!scanThreaded_) {
        if (!c.ReadDirect(byteCount)) return false;
    } else if (c.readerError() != 0) {
        return false;
    }
    // Whole lines are delivered and a remainder is ignored: 1000 bytes at 300 per line give 3
    // lines.
    const uint32_t lines = byteCount / bytesPerLine_;
    // Lines go straight from the ring to the caller when no rows need aligning. The test for an
    // empty line buffer also protects the modulo in assembleLine.
    const bool passThrough = !(descriptor_.imageBits & kImageLineCorrection) || c.lineMode || c.lineBufferCount == 0 ||
                             (c.lineDistance == 0 && c.staggerDistance == 0);
    for (uint32_t i = 0; i < lines; ++i) {
        uint8_t* out = buffer + size_t(i) * bytesPerLine_;
        if (passThrough) {
            if (!c.TakeFromRing(out, bytesPerLine_)) return false;
        } else if (!assembleLine(out)) {
            return false;
        }
    }
    return true;
}

bool AsicEngine::EndScan() {
    ScanController& c = controller_;
    // A reader that stops too late does not cut the clean-up short; it shows in the result at the
    // end. Without a thread this stays true.
    bool inTime = true;
    if (scanThreaded_)
        inTime = c.StopReader(threadStopTimeout());
    else
        c.StopReader(0);
    // The scan's data is all delivered (or given up): the ring's pages are not held while the caller
    // finishes its image.
    c.ReleaseRingPages();
    scanActive_ = false;
    scanThreaded_ = false;
    c.freeLineBuffers();
    // Scanning and the timer are switched off before the FIFO is reset, so the chip does not put
    // new data into it afterwards.
    const bool ok = setBits(kRegScanControl, kScanRunning | kScanTimerOn, 0) &&
                    setBits(kRegClockSelect, kClockReversePass, 0) && usb().WriteRegisterQuiet(kRegFifoReset, 1);
    return ok && inTime;
}

}  // namespace k470::velkaro
