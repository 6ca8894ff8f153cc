#include "scanner_access/chip/ScanController.h"

#include "platform/filemap/LargeFill.h"
#include "platform/thread/ThreadPriority.h"
#include "scanner_access/chip/MotorTables.h"
#include "scanner_access/usb/ChipRegisters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace k470::velkaro {

namespace {

std::atomic<uint32_t> g_threadStopTimeout{5000};

// Per sensor-resolution index (register 0x05 bits 6-7): 600, 1200, 2400, 4800 dpi.
constexpr uint32_t kSensorResolutions[4] = {600, 1200, 2400, 4800};
constexpr uint32_t kMemorySizes[4] = {32768, 65536, 129024, 129024};
constexpr uint16_t kMotorTableBase[4] = {2048, 4096, 8192, 8192};
// Buffer margin with 0, 1 or 2 of register 0x01 bits 2 and 3 set. Project's own data for 4800 dpi,
// which the chip's table leaves out: the 2400-dpi margins.
constexpr uint32_t kBufferMargins[4][3] = {{900, 2000, 1000}, {800, 2000, 1000}, {500, 2000, 1000}, {500, 2000, 1000}};
// Ring sizing per sensor resolution.
constexpr uint32_t kRingTableValues[4] = {5500, 11000, 22000, 44000};

// The consumer's rounds and their length; together about 500 s without data.
constexpr uint32_t kTakeRounds = 50000;
constexpr uint32_t kTakeRoundMs = 10;
constexpr uint32_t kReaderWaitMs = 5;

// How much the consumer takes between two returns of the ring's taken pages after the reader's end: a
// large page, the least a large ring gives back while its scan goes on.
constexpr uint32_t kReleaseStep = uint32_t(platform::kLargeFillAlignment);
// How far a large ring's reader goes before it may go back to the ring's start: its first large page,
// the one the calibration's short scans keep written between them, so a host that keeps up scans
// through pages already there.
constexpr uint32_t kEarlyWrapAt = uint32_t(platform::kLargeFillAlignment);
// The least ring whose reader goes back early (smaller ones are used whole).
constexpr uint32_t kEarlyWrapRing = uint32_t(16) << 20;
constexpr uint32_t kDataPolls = 50000;
constexpr uint32_t kCountReads = 5000;
// Largest virtual slice of the reader stop wait outside a device read.
constexpr uint32_t kStopSliceMs = 50;

uint32_t sensorIndexOf(uint32_t resolution) {
    for (uint32_t i = 0; i < 4; ++i)
        if (kSensorResolutions[i] == resolution) return i;
    return 1;
}

}  // namespace

uint32_t threadStopTimeout() { return g_threadStopTimeout.load(); }
void setThreadStopTimeout(uint32_t ms) { g_threadStopTimeout.store(ms); }

ScanController::ScanController() = default;

ScanController::~ScanController() {
    StopReader(threadStopTimeout());
    FreeRing();
}

void ScanController::deriveFields() {
    const uint8_t r01 = usb_.Shadow(kRegScanControl);
    const uint8_t r05 = usb_.Shadow(kRegSensorSetup);
    const uint8_t r06 = usb_.Shadow(kRegClockMode);
    clockPeriod = 1.0f / (static_cast<float>(controllerClockMhz) * 1000000.0f);
    pixelPeriod = clockPeriod * static_cast<float>(clocksPerPixel(r06));
    longestExposure = pixelPeriod * 65535.0f;
    slowestSpeed = 1.0f / longestExposure;
    const uint32_t index = (r05 >> kSensorResolutionShift) & 3;
    sensorResolution = kSensorResolutions[index];
    const int marginColumn = ((r01 & kScanMarginSmall) ? 1 : 0) + ((r01 & kScanMarginLarge) ? 1 : 0);
    bufferMargin = kBufferMargins[index][marginColumn];
    lineMode = (r01 & kScanOneColourPerLine) ? 1 : 0;
    for (int t = 0; t < 5; ++t) motorTableAddress[t] = static_cast<uint16_t>(kMotorTableBase[index] + 32 * t);
    cacheBlockAddress = (kMemorySizes[index] - 512) / 16;
    pixelOffset = static_cast<uint8_t>((usb_.Shadow(kRegPixelOffsetUnits) & 0x3F) +
                                       2 * (usb_.Shadow(kRegPixelOffsetPairs) & 0x1F));
    shadingGainRange = (r06 & kClockShadingGainFine) ? 0 : 1;
    tableDivisor = 2;
}

uint32_t ScanController::windowEndPixel(uint32_t startPixel, uint32_t pixels, uint32_t divisor,
                                        uint32_t mappedX) const {
    return static_cast<uint32_t>(static_cast<float>(sensorResolution) / static_cast<float>(divisor) /
                                     static_cast<float>(mappedX) * static_cast<float>(pixels) +
                                 static_cast<float>((startPixel / divisor) % 65536));
}

float ScanController::readOutMs(uint32_t endPixel) const {
    constexpr uint32_t kRoundingMargin = 32;  // the largest line-period multiplier
    return static_cast<float>(endPixel + pixelOffset + kRoundingMargin) * pixelPeriod * 1000.0f;
}

// ---------------------------------------------------------------- line buffers

bool ScanController::allocLineBuffers(uint32_t count, uint32_t bytesPerLine) {
    freeLineBuffers();
    if (count == 0) return true;
    try {
        lineBlock_.assign(size_t(count) * bytesPerLine, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    lineBytes_ = bytesPerLine;
    lineBufferCount = count;
    linePosition = 0;
    return true;
}

void ScanController::freeLineBuffers() {
    lineBlock_.clear();
    lineBlock_.shrink_to_fit();
    lineBytes_ = 0;
    lineBufferCount = 0;
    linePosition = 0;
}

// ---------------------------------------------------------------- ring

bool ScanController::AllocRing() {
    const uint32_t value = kRingTableValues[sensorIndexOf(sensorResolution)];
    ringSize_ = ringSizeOverride_ ? ringSizeOverride_ : value * 3000;
    chunkSize_ = chunkSizeCopy_ = value * 24;
    // A scan shorter than the ring writes each byte of it once, all fresh memory.
    ring_.reset(static_cast<uint8_t*>(platform::AllocateLargeFill(ringSize_)));
    if (!ring_) {
        ringSize_ = 0;
        return false;
    }
    earlyWrapAt_ = ringSize_ >= kEarlyWrapRing ? kEarlyWrapAt : 0;
    wake_ = std::make_unique<platform::Event>(true, false);
    readPos_ = writePos_ = 0;
    wrapAt_ = ringSize_;
    written_ = 0;
    return true;
}

bool ScanController::FreeRing() {
    StopReader(threadStopTimeout());
    ring_.reset();
    ringSize_ = 0;
    const bool hadEvent = wake_ != nullptr;
    wake_.reset();
    return hadEvent;
}

bool ScanController::StartTransfer(uint32_t bytesPerLine, uint32_t lines, bool threaded) {
    // A reader of an earlier scan must be gone before this scan resets the ring under it.
    StopReader(threadStopTimeout());
    if (!ring_ || !wake_) return false;
    running_ = 1;
    fill_ = 0;
    takenSinceRelease_ = 0;
    readPos_ = writePos_ = 0;
    wrapAt_ = ringSize_;
    gap_ = 0;
    reuse_ = earlyWrapAt_ ? 0 : 2;
    linePosition = 0;
    readerError_ = 0;
    // The chip is told to scan the lines (line-distance lines included) and sends exactly these.
    remaining_ = uint64_t(bytesPerLine) * lines;
    bytesPerLine_ = bytesPerLine;
    threaded_ = threaded;
    chunkSize_ = chunkSizeCopy_ = std::min<uint32_t>(24 * bytesPerLine, ringSize_);
    const bool prime = lineBufferCount != 0 && lineMode == 0;
    const uint32_t primeBytes = lineBufferCount * bytesPerLine;
    if (threaded) {
        readerEnded_.reset();
        try {
            reader_ = std::thread(ScanReaderThread, this);
        } catch (const std::system_error&) {
            running_ = 0;
            return false;
        }
        if (prime) return TakeFromRing(lineBlock_.data(), primeBytes);
        return true;
    }
    if (prime) {
        if (!usb_.ReadImageData(lineBlock_.data(), primeBytes)) return false;
        remaining_ -= std::min<uint64_t>(remaining_, primeBytes);
    }
    return true;
}

bool ScanController::StopReader(uint32_t timeoutMs) {
    running_ = 0;
    if (!reader_.joinable()) return true;
    if (wake_) wake_->set();
    // The reader ends after its current device read at the latest; the transport's reads are
    // bounded, so the join always returns.
    const bool inTime = waitForReaderEnd(timeoutMs);
    reader_.join();
    return inTime;
}

bool ScanController::waitForReaderEnd(uint32_t timeoutMs) {
    platform::VirtualClock* virtualTime = platform::virtualClock();
    if (!virtualTime) return readerEnded_.wait(timeoutMs);
    // On virtual time a simulated device produces a large read at the host's real speed and charges
    // the clock only for the lines it delivers. While the reader is inside such a read the wait lets
    // virtual time pass no faster than real time, so the time-out measures the device, not how fast
    // the host computes its lines; outside a read it runs at the virtual clock's usual pace.
    const uint64_t end = virtualTime->peekMs() + timeoutMs;
    for (;;) {
        const uint64_t now = virtualTime->peekMs();
        if (now >= end) return readerEnded_.wait(0);
        const auto left = static_cast<uint32_t>(std::min<uint64_t>(end - now, kStopSliceMs));
        if (readerEnded_.wait(reading_.load() ? 1 : left)) return true;
    }
}

void ScanReaderThread(ScanController* controller) {
    platform::raiseCurrentThreadPriority();
    controller->readerLoop();
}

bool ScanController::readIntoRing(uint32_t n) {
    if (!usb_.ReadImageData(ring_.get() + writePos_, n)) return false;
    noteWritten(writePos_ + n);
    writePos_ += n;
    if (writePos_ >= ringSize_) writePos_ = 0;
    // Counted into the fill before it leaves what remains: a consumer that sees nothing remaining
    // then finds every byte not yet taken in the fill.
    fill_.fetch_add(n);
    remaining_ -= n;
    dataArrived_.set();
    return true;
}

void ScanController::readerLoop() {
    readingTime_ = 0;
    readerError_ = 0;
    wake_->reset();
    while (running_.load()) {
        const uint64_t left = remaining_.load();
        if (left == 0 || freeRoom() < chunkSize_) {
            waiting_ = 1;
            wake_->wait(kReaderWaitMs);
            wake_->reset();
            waiting_ = 0;
            continue;
        }
        reading_ = 1;
        uint32_t n = left <= chunkSize_ ? static_cast<uint32_t>(left) : chunkSize_;
        if (earlyWrapAt_) chooseWrap(n);
        const uint32_t start = platform::tickCount();
        const uint32_t toEnd = ringSize_ - writePos_;
        bool ok = true;
        if (toEnd <= n) {
            ok = readIntoRing(toEnd);
            n -= toEnd;
        }
        if (ok && n > 0) ok = readIntoRing(n);
        reading_ = 0;
        readingTime_ += platform::ticksSince(start, platform::tickCount());
        if (!ok) {
            readerError_ = -1;
            running_ = 0;
            break;
        }
    }
    uint32_t produced = 0;
    usb_.ReadRegister24(kRegLinesProduced, produced);
    dataArrived_.set();
    readerEnded_.set();
}

uint32_t ScanController::freeRoom() const {
    const uint32_t gap = gap_.load(), waiting = fill_.load();
    return waiting + uint64_t(gap) >= ringSize_ ? 0 : ringSize_ - waiting - gap;
}

void ScanController::chooseWrap(uint32_t n) {
    if (reuse_.load() == 2 || writePos_ + uint64_t(n) <= earlyWrapAt_ || gap_.load() != 0) return;
    // What waits lies just behind the reader unless it runs on from the ring's end (more waiting than
    // the reader has written since the start); before it, the consumer has left the start.
    const uint32_t waiting = fill_.load();
    if (waiting <= writePos_ && writePos_ - waiting >= n) {
        reuse_ = 1;
        wrapAt_ = writePos_;
        gap_ = ringSize_ - writePos_;
        writePos_ = 0;
    } else if (reuse_.load() == 0 && writePos_ >= 2 * earlyWrapAt_) {
        // The consumer keeps far behind: the ring is used whole, its taken pages going back.
        reuse_ = 2;
    }
}

bool ScanController::TakeFromRing(uint8_t* destination, uint32_t length) {
    if (remaining_.load() == 0 && fill_.load() == 0) {
        std::memset(destination, 0, length);
        return true;
    }
    uint32_t rounds = 0;
    while (fill_.load() < length) {
        if (readerError_.load() != 0) return false;
        if (wake_) wake_->set();
        dataArrived_.wait(kTakeRoundMs);
        if (++rounds > kTakeRounds) return false;
        if (readerError_.load() != 0) return false;
        // A reader that has ended without error will bring nothing more.
        if (!running_.load() && fill_.load() < length) return false;
    }
    // Read after the fill: a reader that went back to the start early did so before the bytes it wrote there.
    const uint32_t end = wrapAt_.load();
    const uint32_t toEnd = end - readPos_;
    if (toEnd < length) {
        std::memcpy(destination, ring_.get() + readPos_, toEnd);
        readPos_ = 0;
        fill_.fetch_sub(toEnd);
        destination += toEnd;
        length -= toEnd;
        if (end != ringSize_) {
            // The consumer is back at the start too: the ring's end is room for the reader again.
            wrapAt_ = ringSize_;
            gap_ = 0;
        }
    }
    std::memcpy(destination, ring_.get() + readPos_, length);
    readPos_ += length;
    if (readPos_ >= ringSize_) readPos_ = 0;
    fill_.fetch_sub(length);
    takenSinceRelease_ += length;
    // The reader writes what the scan still holds right after the fill, and nothing else: the rest of
    // the ring is never written again in this scan (all of it once the whole scan is fetched; in a scan
    // smaller than the ring, everything taken so far). That goes back to the system as the consumer
    // takes, a step at a time, so the ring holds what is waiting rather than all the scan has passed
    // through it. What remains is read before the fill: a chunk just read is then counted in both,
    // never in neither.
    const uint64_t unfetched = remaining_.load();
    const uint32_t waiting = fill_.load();
    if (reuse_.load() == 2 && (takenSinceRelease_ >= kReleaseStep || waiting == 0) &&
        unfetched < uint64_t(ringSize_) - waiting) {
        // Counted from the start of the large page the consumer is in, so the next return comes as it
        // leaves that page, however early this one came (a consumer that catches up returns at once).
        takenSinceRelease_ = readPos_ % kReleaseStep;
        releaseAllBut(readPos_, waiting + uint32_t(unfetched));
    }
    return true;
}

void ScanController::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

void ScanController::releaseAllBut(uint32_t from, uint32_t length) {
    uint8_t* ring = ring_.get();
    const uint64_t end = uint64_t(from) + length;
    // While the scan goes on, a ring on large pages keeps each large page that holds an unread byte
    // whole: the reader writes it again, and a split one costs a page fault per small page.
    const bool large = ringSize_ >= platform::kLargeFillMinimum;
    // Beyond what was written there is nothing to give back; asking costs a system call and a flush
    // of every core's address cache all the same.
    const uint8_t* const writtenEnd = ring + written_.load();
    const auto release = [large, writtenEnd](uint8_t* part, size_t bytes) {
        bytes = std::min<size_t>(bytes, static_cast<size_t>(std::max<ptrdiff_t>(0, writtenEnd - part)));
        if (bytes == 0) return;
        if (large)
            platform::ReleaseFilledLargePages(part, bytes);
        else
            platform::ReleaseFilledPages(part, bytes);
    };
    if (length == 0) {
        releaseWhole();
    } else if (end <= ringSize_) {
        release(ring, from);
        release(ring + end, ringSize_ - size_t(end));
    } else {
        const uint32_t wrapped = uint32_t(end - ringSize_);
        release(ring + wrapped, from - wrapped);
    }
}

void ScanController::ReleaseRingPages() {
    if (ring_ && !reader_.joinable()) releaseWhole();
}

void ScanController::noteWritten(uint32_t end) {
    uint32_t seen = written_.load();
    while (seen < end && !written_.compare_exchange_weak(seen, end)) {}
}

void ScanController::releaseWhole() {
    // A ring on large pages keeps its first large page when nothing beyond it was written: the
    // calibration's hundreds of short scans each write the ring's start again a moment later, and
    // every return of that page cost its clearing (2 MB) at the next write. A scan that wrote further
    // gives the whole ring back.
    if (ringSize_ >= platform::kLargeFillMinimum && written_.load() <= platform::kLargeFillAlignment) return;
    platform::ReleaseFilledPages(ring_.get(), ringSize_);
    written_ = 0;
}

bool ScanController::ReadDirect(uint32_t length) {
    if (!ring_ || length > ringSize_) return false;
    readPos_ = writePos_ = 0;
    wrapAt_ = ringSize_;
    gap_ = 0;
    reuse_ = 2;
    directReadLength_ = length;
    fill_ = length;
    noteWritten(length);
    const bool ok = usb_.ReadImageData(ring_.get(), length);
    if (ok) remaining_ -= std::min<uint64_t>(remaining_, length);
    return ok;
}

bool ScanController::WaitForData(int32_t& state) {
    uint32_t polls = 0;
    for (;;) {
        uint8_t r40 = 0, r41 = 0;
        if (!usb_.ReadRegister(kRegMotorStatus, r40) || !usb_.ReadRegister(kRegStatus, r41)) {
            state = 0;
            return false;
        }
        if (r41 & kStatusDataStarted) break;
        if (++polls > kDataPolls) {
            uint32_t count = 0;
            if (!usb_.ReadRegister24(kRegDataAvailable, count)) return false;
            state = 0;
            return true;
        }
        if (!(r41 & kStatusDataPending)) break;
        platform::sleepMs(5);
    }
    for (uint32_t reads = 0;;) {
        uint32_t count = 0;
        if (!usb_.ReadRegister24(kRegDataAvailable, count)) return false;
        if (count & kDataAvailableMask) {
            state = -1;
            return true;
        }
        if (++reads > kCountReads) {
            state = 0;
            return true;
        }
    }
}

}  // namespace k470::velkaro
