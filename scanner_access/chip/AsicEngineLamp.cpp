// The lamps of the chip: which one is selected, its power, and the timer that puts it out.
#include "scanner_access/chip/AsicEngine.h"

#include "scanner_access/usb/ChipRegisters.h"

namespace k470::velkaro {

bool AsicEngine::SelectLamp(uint8_t lamp) {
    if (!setBits(kRegLamp, kLampSelectSecond, lamp ? kLampSelectSecond : 0)) return false;
    selectedLamp_ = lamp ? 1 : 0;
    return true;
}

bool AsicEngine::SetLampPower(bool on) { return setBits(kRegLamp, kLampPower, on ? kLampPower : 0); }

uint32_t AsicEngine::GetLampOn() {
    uint8_t r41 = 0;
    if (!usb().ReadRegister(kRegStatus, r41)) return 0x8000;
    return (r41 & kStatusLampOn) ? 0xFFFFFFFFu : 0;
}

bool AsicEngine::writeTimerValue(uint16_t minutes, uint32_t multiplier, bool enable) {
    uint8_t r03 = 0;
    if (!usb().ReadRegister(kRegLamp, r03)) return false;
    uint8_t value;
    if (r03 & kLampSelectSecond) {
        value = r03 & ~kLampTimerValue;
    } else {
        // The lamp-power bit is taken from what the chip says the lamp does, so the timer write
        // neither lights a dark lamp nor puts out a burning one.
        const uint8_t savedTest = usb().Shadow(kRegLampTest);
        uint8_t r41 = 0;
        if (!usb().WriteRegisterQuiet(kRegLampTest, 0xFF) || !usb().ReadRegister(kRegStatus, r41) ||
            !usb().WriteRegisterQuiet(kRegLampTest, savedTest))
            return false;
        value = static_cast<uint8_t>((r03 & kLampKeptBits) | ((r41 & kStatusLampOn) ? kLampPower : 0));
    }
    if (minutes == 0)
        value = static_cast<uint8_t>((value & ~kLampTimerValue) | 0x01);
    else
        value = static_cast<uint8_t>((value & ~kLampTimerValue) | ((minutes / multiplier) & kLampTimerValue));
    if (!usb().WriteRegisterQuiet(kRegLamp, static_cast<uint8_t>(value & ~kLampTimerOn))) return false;
    return usb().WriteRegisterQuiet(kRegLamp,
                                    static_cast<uint8_t>(enable ? (value | kLampTimerOn) : (value & ~kLampTimerOn)));
}

bool AsicEngine::SetLampTimer(uint16_t minutes) {
    uint32_t k = 1;
    if (minutes != 0) {
        k = minutes > 32 ? 4 : minutes > 16 ? 2 : 1;
        if (!setBits(kRegSensorSetup, kSensorLampTimerMultiplier,
                     static_cast<uint8_t>((k / 2) << kSensorLampTimerMultiplierShift)))
            return false;
    }
    return writeTimerValue(minutes, k, minutes != 0);
}

}  // namespace k470::velkaro
