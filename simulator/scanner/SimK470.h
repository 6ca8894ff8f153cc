#pragma once
// The simulated K470: the device core of its controller chip as the USB wire sees it. It decodes
// every vendor request, keeps the 256 registers, the AFE registers, the chip memory and the gamma
// memory, queues button events, charges every transfer to the shared clock, logs the wire and
// refuses (and reports) any request outside the protocol. The physics hangs behind SimPhysics.

#include "platform/clock/Clock.h"
#include "platform/usb/UsbDevice.h"
#include "simulator/scanner/SimPhysics.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k470::sim {

using platform::usb::UsbStatus;

// Chip-memory addresses the K470 library uses (the region store keeps any address).
inline constexpr uint32_t kShadingAddress = 0;
inline constexpr uint32_t kCacheBlockAddress = 4064;
inline constexpr uint32_t kMotorTableAddress[5] = {4096, 4128, 4160, 4192, 4224};
inline constexpr size_t kGammaEntries = 768;
// Chip-memory and gamma reads start with two bytes before the data.
inline constexpr size_t kMemoryReadPrefix = 2;
inline constexpr uint8_t kButtonCodes[4] = {0x04, 0x10, 0x08, 0x02};
inline constexpr uint8_t kIdlePhase = 0x7E;

struct SimK470Config {
    uint16_t vendorId = 0;  // 0: the project's vendor id
    uint16_t productId = 0x0100;
    // 0x0300 and up makes the host verify every control write; 0x0200 does not.
    uint16_t bcdDevice = 0x0300;
    bool fullSpeed = false;
    std::string name = "sim-0";
    // What an image read does when the scan has ended and the FIFO holds fewer bytes than asked:
    // deliver what is there (a short transfer), or, when nothing is there, wait out the request's
    // time-out and fail it.
    bool imageUnderrunTimesOut = false;
};

enum class WireKind : uint8_t { ControlOut, ControlIn, BulkIn, BulkOut, InterruptIn };

struct WireEntry {
    uint64_t timeUs = 0;  // on the device's clock, when the transfer began
    WireKind kind = WireKind::ControlOut;
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint8_t endpoint = 0;
    uint32_t requested = 0;
    uint32_t transferred = 0;
    UsbStatus status = UsbStatus::Ok;
    bool protocolError = false;
    // Control transfers: the whole data stage (at most 64 bytes). Bulk: the first bytes moved.
    std::vector<uint8_t> data;
};

struct SimCounters {
    uint64_t controlTransfers = 0;
    uint64_t ackReads = 0;            // 0x8E index 0x20
    uint64_t droppedWrites = 0;       // control writes discarded by the acknowledge fault
    uint64_t failedControlReads = 0;  // by the control-read fault
    uint64_t bulkInBytes = 0;
    uint64_t bulkOutBytes = 0;
    uint64_t bulkHeaders = 0;
    uint64_t abandonedBulk = 0;  // a header arrived while the previous transfer still had bytes due
    uint64_t interruptTimeouts = 0;
    uint64_t cancelRequests = 0;
    uint64_t shadingSlotsMissing = 0;  // merged pixels served without an uploaded slot
};

// The device's register-side state as the physics and the tests read it: one copy taken under one
// lock, so every value belongs to the same moment. The memories have their own readers below, since
// each of them is a bulk copy.
struct SimK470Snapshot {
    // Stored register values (no live bits) and the AFE registers.
    std::array<uint8_t, 256> registers{};
    std::array<uint16_t, 256> afe{};
    // Controller clock A in MHz from the last 0x8C index 0x10 write (0 before any), and its system
    // clock code (bits 0-3).
    int controllerClockMHz = 0;
    int systemClockCode = 0;
    size_t fifoBytes = 0;
    uint64_t producedBytes = 0;
    bool dataStarted = false;
    bool plugged = true;
    SimCounters counters;

    uint8_t reg(uint8_t address) const { return registers[address]; }
    // Big-endian values across consecutive registers, as the host writes them.
    uint32_t regValue(uint8_t address, int bytes) const;
};

// One pixel's shading words as the chip holds them: dark and gain per channel R, G, B.
struct ShadingSlot {
    std::array<uint16_t, 3> dark{};
    std::array<uint16_t, 3> gain{};
};

class SimK470 {
public:
    explicit SimK470(SimK470Config config = {});
    ~SimK470();
    SimK470(const SimK470&) = delete;
    SimK470& operator=(const SimK470&) = delete;

    // ---- the USB side (called through the device handles) ----
    UsbStatus controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                              std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs);
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs);
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred, uint32_t timeoutMs);
    UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs);
    platform::usb::UsbDeviceDescriptor descriptor() const;
    platform::usb::UsbSpeed speed() const;
    platform::usb::UsbEndpoints endpoints() const;
    const std::string& name() const { return config_.name; }

    // ---- hooks for the physics ----
    void setPhysics(std::shared_ptr<SimPhysics> physics);
    std::shared_ptr<SimPhysics> physics() const;
    // Stores a register value without any effect or hook.
    void setRegister(uint8_t address, uint8_t value);
    // Image lines for the host's bulk reads; counts toward 0x4B-0x4D and sets "data started".
    void pushImage(std::span<const uint8_t> bytes);
    // The same for n bytes the caller writes into the answer itself (as they come, not cleared),
    // before any other call on the device.
    std::span<uint8_t> imageSpace(size_t n);
    // Advances the shared clock (when it is virtual) by the time an operation takes.
    void spendMicros(uint64_t us);
    uint64_t nowUs() const;
    // The clock the device runs on: the process clock unless one is given (a device that lives in
    // its own module gets the library's clock with each open).
    void setClock(platform::IClock* clock);
    // Self-checks of the physics report here like the core's own.
    void reportProtocolError(const std::string& what);

    // ---- observation ----
    SimK470Snapshot snapshot() const;
    // Region A of the chip memory as written (empty when never written).
    std::vector<uint8_t> memoryRegion(uint32_t address) const;
    std::map<uint32_t, std::vector<uint8_t>> memoryRegions() const;
    std::vector<uint8_t> cacheBlock() const { return memoryRegion(kCacheBlockAddress); }
    std::array<uint16_t, kGammaEntries> gammaMemory() const;
    // 256 entries of channel 0 (R), 1 (G) or 2 (B).
    std::array<uint16_t, 256> gammaTable(int channel) const;
    // The shading region decoded into slots (stream words at p mod 512 in {510, 511} dropped).
    std::vector<ShadingSlot> shadingSlots() const;
    // The slot that serves merged pixel m (slot m + 2); dark 0 and gain 1.0 (unity for the current
    // gain range) when it was not uploaded, counted in shadingSlotsMissing.
    ShadingSlot shadingForMergedPixel(size_t m);
    std::vector<WireEntry> wireLog() const;
    void clearWireLog();
    std::vector<std::string> protocolErrors() const;
    std::vector<std::string> takeProtocolErrors();
    // Called for each protocol error as it happens (tests turn it into a failure). Without one the
    // error goes to standard error.
    void setProtocolErrorHandler(std::function<void(const std::string&)> handler);

    // ---- the world and faults ----
    void pressButton(int index);
    void releaseButton(int index);
    // A control file whose "press N" lines (N 1..4) become presses of button N when the host reads the
    // button state. A pressed button stays down for kControlPressReads reads (a finger's press outlasts
    // a poll, and a host's open drains one event) and is up for kControlGapReads reads before the next
    // line's press, so a host that reads twice a poll sees it go up. What was taken is recorded beside
    // the file (FILE.taken), so each line is pressed once, whichever process reads it.
    void setButtonControlFile(std::filesystem::path file);
    static constexpr int kControlPressReads = 6;
    static constexpr int kControlGapReads = 2;
    // Registers to 0, pending requests and the interrupt queue emptied, FIFO emptied; memories kept or
    // cleared.
    void powerCycle(bool keepMemory = true);
    // The device vanishes: every transfer answers NoDevice until plugged back.
    void unplug();
    void plugBack();
    // The next count control writes are not acknowledged and not applied.
    void dropAcknowledges(int count);
    // The next count control reads fail.
    void failControlReads(int count);
    // Image bulk reads fail from image byte `byte` on, until the FIFO is reset (0x0D := 1).
    void failImageReadAt(uint64_t byte);
    // The next count bulk transfers (either direction) end with status, moving nothing.
    void failBulkTransfers(int count, UsbStatus status = UsbStatus::Error);
    // The memory interface reports busy for ever.
    void setMemoryBusyStuck(bool stuck);
    // Chip-memory writes at this address are swallowed (the region keeps its old bytes).
    void ignoreMemoryWritesAt(uint32_t address);
    // The next read of this region returns its bytes with every byte inverted.
    void corruptNextMemoryRead(uint32_t address);
    void setFullSpeed(bool fullSpeed);
    void setBcdDevice(uint16_t bcd);

    // ---- persistence ----
    std::vector<uint8_t> saveState() const;
    // False with the reason in error (state unchanged) for anything that is not a whole state.
    bool loadState(std::span<const uint8_t> bytes, std::string& error);
    bool saveToFile(const std::filesystem::path& file, std::string& error) const;
    bool loadFromFile(const std::filesystem::path& file, std::string& error);

private:
    enum class BulkTarget { None, MemoryRead, ImageRead, GammaRead, MemoryWrite, GammaWrite };
    struct PendingBulk {
        BulkTarget target = BulkTarget::None;
        uint32_t length = 0;
        uint32_t remaining = 0;
        uint32_t offset = 0;   // bytes of this transfer served so far
        uint32_t address = 0;  // chip-memory address the transfer was announced for
        bool corrupt = false;  // the corrupted-read fault applies to this read
    };

    UsbStatus controlOut(WireEntry& e, std::span<uint8_t> data);
    UsbStatus controlIn(WireEntry& e, std::span<uint8_t> data);
    // Empty when the header was accepted, else why not.
    std::string header(std::span<const uint8_t> h);
    void writeRegister(uint8_t address, uint8_t value);
    uint8_t readRegisterLive(uint8_t address);
    UsbStatus refuse(WireEntry& e, const std::string& why);
    void log(WireEntry&& e);
    void chargeControl();
    void chargeBulk(size_t bytes);
    // The checks every bulk transfer passes first; the status to end it with when one fails.
    std::optional<UsbStatus> bulkRefusal(WireEntry& e, uint8_t expectedEndpoint, size_t length, bool read);
    size_t serveImage(std::span<uint8_t> out, size_t want, UsbStatus& status, uint32_t timeoutMs);
    void resetFifo();
    size_t fifoLevel() const { return fifoTail_ - fifoHead_; }
    void clearFifo() { fifoHead_ = fifoTail_ = 0; }
    uint32_t packetSize() const { return config_.fullSpeed ? 64 : 512; }
    // The most a transfer may ask for when n bytes are due: n plus less than a packet of padding.
    uint64_t withPadding(uint32_t n) const { return uint64_t(n) + packetSize() - 1; }
    std::string describeControl(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                size_t length) const;

    platform::IClock& clock() const;

    mutable std::recursive_mutex mutex_;
    platform::IClock* clock_ = nullptr;
    // The device's own time runs on from where it was when a reloaded library hands over a fresh
    // clock that starts again near 0: offset added to the clock, and the latest time read.
    uint64_t clockOffsetMs_ = 0;
    mutable uint64_t lastMs_ = 0;
    SimK470Config config_;
    std::shared_ptr<SimPhysics> physics_;
    bool plugged_ = true;

    std::array<uint8_t, 256> regs_{};
    std::array<uint16_t, 256> afe_{};
    std::map<uint32_t, std::vector<uint8_t>> regions_;
    std::array<uint16_t, kGammaEntries> gamma_{};

    // Request state.
    uint8_t selectedReg_ = 0;
    PendingBulk pending_;
    uint32_t ramAddr_ = 0;
    bool ramArmed_ = false;
    bool ramStreamOpen_ = false;  // a write stream at ramAddr_ is under way
    uint32_t ramWritePos_ = 0;
    uint32_t gammaAddr_ = 0;
    uint32_t gammaWritePos_ = 0;  // in bytes
    bool ackOk_ = true;
    bool initialised_ = false;  // 0x03 bit 7 written as 1 since power-up
    int clockMHz_ = 0;
    int systemClock_ = 0;
    uint64_t memoryBusyUntilUs_ = 0;

    // Image FIFO: the bytes from head to tail. Its room is not cleared when made: every byte of it
    // is written by a line before it is read.
    std::unique_ptr<uint8_t[]> fifo_;
    size_t fifoRoom_ = 0;
    size_t fifoHead_ = 0, fifoTail_ = 0;
    uint64_t produced_ = 0;
    uint64_t imageBytesRead_ = 0;
    bool dataStarted_ = false;

    // Buttons.
    void takeControlFilePress();
    std::vector<uint8_t> events_;
    uint8_t held_ = 0;
    std::filesystem::path buttonControlFile_;
    int controlPressButton_ = -1;  // the button a control-file line holds down
    int controlPressReads_ = 0;    // reads it stays down for
    int controlPressGap_ = 0;      // reads it stays up for before the next line

    // Faults.
    int dropAcks_ = 0;
    int failReads_ = 0;
    std::optional<uint64_t> failImageAt_;
    bool imageFaultTripped_ = false;
    int failBulk_ = 0;
    UsbStatus failBulkStatus_ = UsbStatus::Error;
    bool memoryBusyStuck_ = false;
    std::vector<uint32_t> ignoredWrites_;
    std::vector<uint32_t> corruptReads_;

    // Time not yet whole milliseconds, so 0.25-ms control transfers add up.
    uint64_t pendingUs_ = 0;

    std::vector<WireEntry> wire_;
    uint64_t wireDropped_ = 0;
    SimCounters counters_;
    std::vector<std::string> errors_;
    std::function<void(const std::string&)> errorHandler_;
};

}  // namespace k470::sim
