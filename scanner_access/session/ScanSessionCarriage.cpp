// Carriage and slide motor moves: relative moves, home searches, idle waits, the constant or ramped
// speed table, the return after a scan, and the document feeder.

#include "scanner_access/session/ScanSession.h"

#include "platform/clock/Clock.h"
#include "scanner_access/chip/AsicDevice.h"

#include <cmath>
#include <cstdlib>

namespace k470::velkaro {

namespace {
// One inch is 25.4 mm, and the motor resolutions are in steps per inch.
constexpr double kInchPerMm = 0.03937007874015748;
// Settles and pauses sleep on the process clock: spinning on the tick count would only burn a core
// on real hardware and gain nothing on virtual time.
constexpr uint32_t kSettleMs = 50;
}  // namespace

uint32_t ScanSession::stepsForMm(float mm) const {
    // Adding 0.5 before truncating rounds to the nearest step for lengths of zero or more, which
    // the unsigned result requires. At 1200 steps per inch, 4 mm is 188.98 and gives 189. With the
    // resolution still at its initial 0 every length gives 0 steps, so it must be set before any
    // move.
    return static_cast<uint32_t>(std::trunc(settings.Motor_FStep_Resolution * mm * kInchPerMm + 0.5));
}

uint32_t ScanSession::fullTravelSteps() const {
    const double motor = settings.Motor_FStep_Resolution;
    // The window length is rounded to a hundredth of an inch first: 297 mm becomes 11.69 inches,
    // or 14,028 steps at 1200 per inch. The sum below adds the mark offset and half an inch, 600
    // steps here, so the travel reaches beyond the window.
    const double length = std::trunc(settings.Scan_Window_Full_Lenth * kInchPerMm * 100 + 0.5) * 0.01;
    const ModelProfile& model = modelProfile(modelRow);
    return static_cast<uint32_t>(std::trunc(length * motor + 0.5) +
                                 std::trunc(model.markOffsetDownMm * motor * kInchPerMm + 0.5) +
                                 std::trunc(motor * 0.5 + 0.5));
}

// Moves to an absolute target by sending the chip the difference from carriagePosition, then waits
// for the motor to stop. It therefore needs a position that is true at the start, which the home
// searches provide by setting it to 0.
uint32_t ScanSession::MoveCarriage(int32_t target, float speed) {
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    int32_t delta = target - carriagePosition;
    if (delta == 0) return 0;
    // One step is the same request as two, in either direction; -1 becomes -2.
    if (delta == 1 || delta == 2) delta = 2;
    if (delta == -1 || delta == -2) delta = -2;
    // A speed of zero means none was given. Moves up to 600 steps then take the model's speed,
    // while longer ones pass the zero on to the chip device.
    if (std::abs(delta) <= 600 && speed == 0.0f) speed = modelProfile(modelRow).moveSpeedMs;
    asic->SetMotorHold(m, 0);
    if (!asic->SetMotorPower(m, 1)) return kStepFailed;
    if (asic->GetLastError() != 0) return kStepFailed;
    if (!asic->MoveSteps(speed, delta)) return kStepFailed;
    // The chip ends every relative move; a motor still busy after a full travel at the start speed
    // is stuck, and waiting on it for ever would hang the host.
    const platform::Deadline deadline(fullTravelSteps() * 1000u / modelProfile(modelRow).startSpeed);
    while (asic->IsBusy(m)) {
        if (deadline.expired()) {
            asic->SetMotorPower(m, 0);
            warn(kErrChipCorrupted);
            return kStepFailed;
        }
    }
    if (asic->GetLastError() != 0) return kStepFailed;
    platform::sleepMs(kSettleMs);
    if (!asic->SetMotorHold(m, 1)) return kStepFailed;
    // The position is updated only after the whole move has succeeded; each failure above leaves
    // the old value.
    carriagePosition = target;
    return 0;
}

uint32_t ScanSession::SeekHome(float speed) {
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    // The speed is in milliseconds per step, so steps times speed is the travel time, with five
    // seconds added. 15,000 steps at 2 ms allow 35 seconds; a speed of zero leaves just the five.
    const platform::Deadline deadline(static_cast<uint32_t>(std::trunc(fullTravelSteps() * speed + 5000)));
    // The position is reset before the search, so it reads 0 after a failed search as well.
    carriagePosition = 0;
    if (!asic->SetMotorHold(m, 1)) return kStepFailed;
    // A motor that is already running gets no new move; the loop below just waits for it to stop.
    if (!asic->IsBusy(m)) {
        if (asic->GetLastError() != 0) return kStepFailed;
        if (asic->IsAtHome(m)) return 0;
        if (asic->GetLastError() != 0) return kStepFailed;
        if (!asic->MoveAtSpeed(speed)) return kStepFailed;
    }
    while (asic->IsBusy(m)) {
        if (asic->GetLastError() != 0) return kStepFailed;
        if (deadline.expired()) {
            asic->SetMotorPower(m, 0);
            return kStepFailed;
        }
    }
    platform::sleepMs(kSettleMs);
    return 0;
}

uint32_t ScanSession::RehomeCarriage(bool quick) {
    const float moveSpeed = modelProfile(modelRow).moveSpeedMs;
    // A quick rehome passes speed zero, which also shortens the deadline in SeekHome to five
    // seconds.
    if (SeekHome(quick ? 0.0f : moveSpeed) != 0) {
        warn(kErrHomeSearch);
        return kStepFailed;
    }
    // The carriage is moved 4 mm off home because SeekHome returns at once when it is already
    // there. The second search then approaches at the model's move speed, whichever speed the
    // first one used.
    if (MoveCarriage(static_cast<int32_t>(stepsForMm(4.0f)), moveSpeed) != 0) return kStepFailed;
    if (SeekHome(moveSpeed) != 0) {
        warn(kErrHomeSearch);
        return kStepFailed;
    }
    return 0;
}

// Waits until the current motor is idle and returns 0 if the chip reported no error. It raises no
// warning itself; callers decide whether a failure stops the move.
uint32_t ScanSession::CheckAsicHealth() {
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    const platform::Deadline deadline(fullTravelSteps() * 1000u / modelProfile(modelRow).startSpeed);
    while (asic->IsBusy(m)) {
        if (asic->GetLastError() != 0) return kStepFailed;
        if (deadline.expired()) {
            asic->SetMotorPower(m, 0);
            return kStepFailed;
        }
    }
    if (asic->GetLastError() != 0) return kStepFailed;
    platform::sleepMs(5);
    return 0;
}

// Fills accelerationTable for a move of d full steps in step mode s and returns the number of
// entries to use. The speed v is in the units of the model's start speed, not the milliseconds per
// step of MoveCarriage.
uint16_t ScanSession::CheckMotorTableSize(uint32_t s, uint32_t d, float v, bool accelerate) {
    const ModelProfile& model = modelProfile(modelRow);
    const float a = model.acceleration[s == 1 ? 0 : s == 2 ? 1 : 2];
    const float start = model.startSpeed;
    const uint32_t capacity = std::min<uint32_t>(model.motorTableCapacity, accelerationTable.size());
    // Half the move's steps, less four held back: s = 2 and d = 100 give 98. The test keeps the
    // unsigned subtraction from wrapping on tiny moves.
    const uint32_t half = s * d >= 4 ? (s * d - 4) / 2 : 0;
    // A move too short to ramp up to twice the start speed runs at constant start speed. With half
    // = 98, a = 10 and a start speed of 500, 980 is below 1000, so no ramp is built.
    if (half * a < 2 * start) {
        v = start;
        accelerate = false;
    }
    accelerationTable.fill(0.0f);
    const float final = s * v;
    const float increment = s * a;
    uint32_t count = 4;
    if (!accelerate) {
        for (int i = 0; i < 4; ++i) accelerationTable[i] = final;
    } else {
        for (int i = 0; i < 4; ++i) accelerationTable[i] = (i + 1) * increment;
        bool reached = false;
        while (count < capacity) {
            const float x = accelerationTable[count - 1] + increment;
            // Each entry adds one increment and the last is held to the final speed. With s = 2, a
            // = 10 and v = 100 the entries run 20, 40 and so on up to 200, ten in all.
            accelerationTable[count] = std::min(x, final);
            if (x >= final) {
                reached = true;
                break;
            }
            ++count;
        }
        // After the break, count is still the index of the last entry, so one more makes it a
        // length. Otherwise the table filled up before the final speed, and the shorter ramp is
        // used with a warning.
        if (reached)
            ++count;
        else
            warn(kWarnMotorTable);
    }
    // The ramp may not take more than half the move. Both driveHome and MoveSlideMotor keep to at
    // least 12 half steps, for which half is at least 4, so the four constant entries always fit.
    return static_cast<uint16_t>(std::min(count, half));
}

namespace {
// Drives one motor toward its home sensor over at most distance steps (the full travel when 0). The
// carriage cannot move on with a corrupted chip; the film slide only warns.
uint32_t driveHome(ScanSession& s, uint8_t motor, int32_t& position, bool corruptionFails, uint32_t d, float v,
                   bool accelerate, bool verify) {
    s.motorNumber = motor;
    s.stepMode = 2;
    uint32_t distance = d != 0 ? d : s.fullTravelSteps();
    if (distance < 12) distance = 12;
    const uint16_t entries = s.CheckMotorTableSize(2, distance, v, accelerate);
    // The record points into the session's own table, so the next call of CheckMotorTableSize
    // changes what this record describes.
    s.moveRecord = MotorMoveRecord{motor, 2, 0, s.accelerationTable.data(), entries, v};
    position = 0;
    // True when the chip is corrupted and the move must stop here.
    auto corrupted = [&] {
        if (s.CheckAsicHealth() == 0) return false;
        if (!corruptionFails) {
            s.warn(kErrChipCorrupted);
            return false;
        }
        // The status is set directly, so no message box appears here; the caller reports the
        // failed search.
        s.lastStatus = kErrChipCorrupted;
        return true;
    };
    if (!s.asic->SetMotorHold(motor, 1)) return 1;
    if (corrupted()) return 1;
    if (s.asic->IsAtHome(motor)) return 0;
    if (!s.asic->SetMotorPower(motor, 1)) return 1;
    // Negative steps lead toward home, and step mode 2 takes two steps for each full step.
    s.asic->MoveStepsWith(-static_cast<int32_t>(2 * distance), s.moveRecord);
    // Without verify there is no wait for the motor and no look at the home sensor, so 0 does not
    // mean that home was reached.
    if (!verify) return 0;
    if (corrupted()) return 1;
    return s.asic->IsAtHome(motor) ? 0 : 1;
}
}  // namespace

uint32_t ScanSession::DriveCarriageHome(uint32_t d, float v, bool accelerate, bool verify) {
    return driveHome(*this, 1, carriagePosition, true, d, v, accelerate, verify);
}

uint32_t ScanSession::DriveSlideHome(uint32_t d, float v, bool accelerate, bool verify) {
    return driveHome(*this, 2, slidePosition, false, d, v, accelerate, verify);
}

uint32_t ScanSession::MoveSlideMotor(int32_t target, float v, bool accelerate) {
    motorNumber = 2;
    stepMode = 2;
    const int32_t delta = target - slidePosition;
    // Moves under six full steps are skipped as done. slidePosition keeps its old value, so the
    // next target is still measured from where the slide stands.
    if (std::abs(2 * delta) < 12) return 0;
    const uint16_t entries = CheckMotorTableSize(2, static_cast<uint32_t>(std::abs(delta)), v, accelerate);
    slidePosition = target;
    moveRecord = MotorMoveRecord{2, 2, 0, accelerationTable.data(), entries, v};
    if (CheckAsicHealth() != 0) warn(kErrChipCorrupted);
    if (!asic->SetMotorHold(2, 0) || !asic->SetMotorPower(2, 1)) return kStepFailed;
    asic->MoveStepsWith(2 * delta, moveRecord);
    if (CheckAsicHealth() != 0) warn(kErrChipCorrupted);
    return asic->SetMotorHold(2, 1) ? 0 : 1;
}

uint32_t ScanSession::ReturnAfterScan(uint32_t d, float v, bool slide) {
    motorNumber = slide ? 3 : 1;
    stepMode = 2;
    const uint32_t distance = d != 0 ? d : fullTravelSteps();
    const uint16_t entries = CheckMotorTableSize(2, distance, v, true);
    // For the slide the record carries motor number 3, while the idle wait, hold and power calls
    // below use motor 2.
    moveRecord = MotorMoveRecord{motorNumber, 2, 0, accelerationTable.data(), entries, v};
    // Both positions are set to 0 ahead of the return. The method does not wait for the motor
    // after starting it, so a later step must do so before relying on them.
    carriagePosition = slidePosition = 0;
    if (slide) {
        motorNumber = 2;
        if (CheckAsicHealth() != 0) warn(kErrChipCorrupted);
    } else {
        motorNumber = 1;
        if (CheckAsicHealth() != 0) {
            lastStatus = kErrChipCorrupted;
            return kStepFailed;
        }
    }
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    if (!asic->SetMotorHold(m, 1) || !asic->SetMotorPower(m, 1)) return kStepFailed;
    if (d != 0)
        asic->ReturnSteps(-static_cast<int32_t>(2 * distance), moveRecord);
    else
        asic->MoveStepsWith(-static_cast<int32_t>(2 * distance), moveRecord);
    return 0;
}

uint32_t ScanSession::ReturnCarriageHome() {
    // The number is read once on entry because the drives below set motorNumber; the home search
    // is thus switched off on the same motor it was switched on for.
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    const ModelProfile& model = modelProfile(modelRow);
    if (!asic->SetHomeSearch(m, 1)) return kStepFailed;
    if (DriveCarriageHome(0, 0.75f * model.maximumSpeed, true, true) != 0) {
        fail(kErrHomeSearch);
        return kStepFailed;
    }
    // Backing off 5 mm makes the second drive a real approach, since driveHome returns early when
    // the sensor already reads home.
    if (MoveCarriage(static_cast<int32_t>(stepsForMm(5.0f)), model.moveSpeedMs) != 0) return kStepFailed;
    if (DriveCarriageHome(0, 2000.0f, true, true) != 0) {
        fail(kErrHomeSearch);
        return kStepFailed;
    }
    if (!asic->SetHomeSearch(m, 0)) return kStepFailed;
    // Any code in lastStatus counts, including a warning from the drives or one left from before
    // the call.
    return lastStatus != 0 ? 1 : 0;
}

uint32_t ScanSession::ReturnSlideHome() {
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    const ModelProfile& model = modelProfile(modelRow);
    if (!asic->SetHomeSearch(m, 1)) return kStepFailed;
    // Unlike the carriage, the slide carries on after a failed drive. The stored code makes the
    // final return value 1.
    if (DriveSlideHome(0, 0.75f * model.maximumSpeed, true, true) != 0) fail(kErrHomeSearch);
    MoveSlideMotor(static_cast<int32_t>(stepsForMm(5.0f)), 0.5f * model.maximumSpeed, true);
    if (DriveSlideHome(0, 2000.0f, true, true) != 0) fail(kErrHomeSearch);
    if (!asic->SetHomeSearch(m, 0)) return kStepFailed;
    return lastStatus != 0 ? 1 : 0;
}

uint32_t ScanSession::FeedPaper(bool eject) {
    const uint8_t m = static_cast<uint8_t>(motorNumber);
    if (!asic->SetMotorPower(m, 1)) return kStepFailed;
    // No speed table is built here; the move uses moveRecord as the last move left it, so one must
    // have been set up before.
    asic->MoveStepsWith(static_cast<int32_t>(stepsForMm(10.0f)), moveRecord);
    motorNumber = 1;
    if (CheckAsicHealth() != 0) {
        warn(kErrChipCorrupted);
        return kStepFailed;
    }
    const bool present = asic->IsPaperPresent();
    // Zero means success in both directions: after an eject no paper may remain, after a feed
    // paper must be present.
    return eject ? (present ? 1 : 0) : (present ? 0 : 1);
}

}  // namespace k470::velkaro
