#pragma once
// The chip engine's scan controller: the fields derived from the chip's registers, the line-distance
// buffers of a scan, and the image transfer (one ring buffer per open, one reader thread per scan).

#include "platform/clock/Clock.h"
#include "scanner_access/chip/AsicConfig.h"
#include "scanner_access/usb/UsbTransport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace k470::velkaro {

// The process-wide time the end of a scan waits for its reader thread (5000 ms at load).
uint32_t threadStopTimeout();
void setThreadStopTimeout(uint32_t ms);

class ScanController {
public:
    ScanController();
    ~ScanController();
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;

    UsbTransport& usb() { return usb_; }

    // ---- fields derived from the register shadow ----
    void deriveFields();
    float clockPeriod = 1.0f / 30e6f;
    float pixelPeriod = 15.0f / 30e6f;
    float longestExposure = 15.0f / 30e6f * 65535.0f;
    float slowestSpeed = 1.0f / (15.0f / 30e6f * 65535.0f);
    uint32_t controllerClockMhz = 30;
    uint32_t sensorResolution = 1200;
    uint32_t lineMode = 0;  // the sensor delivers one colour per line
    uint32_t bufferMargin = 800;
    uint32_t shadingGainRange = 1;
    uint8_t pixelOffset = 0;
    uint8_t bitsPerPixel = 8;
    float bytesPerPixel = 1.0f;
    uint32_t tableDivisor = 2;
    uint16_t motorTableAddress[5] = {4096, 4128, 4160, 4192, 4224};
    uint32_t cacheBlockAddress = (65536 - 512) / 16;
    uint32_t cacheBlockSize = 512;
    uint32_t reverse = 0;
    RegisterPairs initialList, speedList, speedAfeList;
    // The end pixel of a window (in pixels merged by the speed's divisor), and the time the sensor's
    // pixels up to it take to clock out (ms), with room for the line period's rounding down to whole
    // multiplier units: a line cannot end sooner.
    uint32_t windowEndPixel(uint32_t startPixel, uint32_t pixels, uint32_t divisor, uint32_t mappedX) const;
    float readOutMs(uint32_t endPixel) const;

    // ---- line-distance buffers of the scan ----
    bool allocLineBuffers(uint32_t count, uint32_t bytesPerLine);
    void freeLineBuffers();
    uint8_t* lineBuffer(uint32_t index) { return lineBlock_.data() + size_t(index) * lineBytes_; }
    uint32_t lineBufferCount = 0;  // K
    uint32_t linePosition = 0;
    uint32_t lineDistance = 0;  // P
    uint32_t colourOrder = 0;
    uint32_t staggerDistance = 0;  // S
    uint32_t staggerOrder = 0;

    // ---- the transfer ----
    bool AllocRing();
    bool FreeRing();
    bool StartTransfer(uint32_t bytesPerLine, uint32_t lines, bool threaded);
    bool TakeFromRing(uint8_t* destination, uint32_t length);
    bool ReadDirect(uint32_t length);
    bool WaitForData(int32_t& state);
    // Stops the reader of the scan: clears the running flag and joins the thread. False when the
    // thread took longer than the stop time-out to end (it is joined all the same, so it can never
    // touch the ring of a later scan).
    bool StopReader(uint32_t timeoutMs);
    // Gives the ring's pages back between scans (the reader stopped): the ring stays allocated, and
    // the next scan writes every byte before it is taken, so none of its content is needed again.
    void ReleaseRingPages();

    bool ringAllocated() const { return ring_ != nullptr; }
    uint32_t ringSize() const { return ringSize_; }
    uint32_t chunkSize() const { return chunkSize_; }
    uint32_t bytesPerLine() const { return bytesPerLine_; }
    bool threaded() const { return threaded_; }
    bool readerRunning() const { return reader_.joinable(); }
    int32_t readerError() const { return readerError_.load(); }
    uint32_t fillCount() const { return fill_.load(); }
    uint64_t remaining() const { return remaining_.load(); }
    uint32_t readingTimeMs() const { return readingTime_.load(); }
    uint8_t* ringStart() { return ring_.get(); }
    // How far from its start the ring has been written since its pages last went back.
    uint32_t writtenExtent() const { return written_.load(); }

    // Test seam: the ring size the next AllocRing uses instead of the sensor's (0 = the sensor's).
    void setRingSizeForTest(uint32_t bytes) { ringSizeOverride_ = bytes; }

private:
    friend void ScanReaderThread(ScanController* controller);
    void readerLoop();
    bool readIntoRing(uint32_t n);
    // Gives back the ring's pages except those of the `length` unread bytes from `from` (consumer's).
    void releaseAllBut(uint32_t from, uint32_t length);
    void releaseWhole();
    // Counts the ring's bytes up to `end` (from its start) as written since its pages last went back.
    void noteWritten(uint32_t end);
    // The reader's choice before reading `n` bytes: back to the ring's start early (see earlyWrapAt_).
    void chooseWrap(uint32_t n);
    // Room for the reader: the ring less what waits and less the unused end after an early wrap.
    uint32_t freeRoom() const;

    UsbTransport usb_;

    std::vector<uint8_t> lineBlock_;
    uint32_t lineBytes_ = 0;

    struct FreeBlock {
        void operator()(uint8_t* p) const;
    };
    // Not cleared when made: the reader writes every byte before it is read, and clearing tens of
    // megabytes at each open kept a look at the buttons on the scanner for milliseconds. A large ring
    // lies on large pages (see releaseAllBut).
    std::unique_ptr<uint8_t, FreeBlock> ring_;
    uint32_t ringSize_ = 0;
    uint32_t ringSizeOverride_ = 0;
    uint32_t chunkSize_ = 0;
    uint32_t chunkSizeCopy_ = 0;
    uint32_t readPos_ = 0;            // consumer's
    uint32_t takenSinceRelease_ = 0;  // consumer's
    uint32_t writePos_ = 0;           // reader's
    std::atomic<uint32_t> fill_{0};
    // A large ring's reader goes back to its start rather than write past this, once the consumer has
    // left the start (0: only at the ring's end). A scan whose lines the host takes as fast as they come then
    // keeps writing the same few warm pages instead of every page of the ring once, each a fresh page
    // the system has to clear (on some machines costlier than the copy into it).
    uint32_t earlyWrapAt_ = 0;
    // Where the consumer goes back to the start: the ring's end, or where the reader went back early.
    std::atomic<uint32_t> wrapAt_{0};
    // The unused end of the ring behind wrapAt_ until the consumer has gone back too (0: none).
    std::atomic<uint32_t> gap_{0};
    // The reader's choice for the scan, made once it is earlyWrapAt_ into the ring: 0 not yet made,
    // 1 early wraps (the ring's pages stay until the scan ends), 2 straight on, the consumer giving
    // back what it has taken (see TakeFromRing). Before it is made nothing goes back: the reader may
    // write the start again.
    std::atomic<int32_t> reuse_{0};
    // How far from its start the ring has been written since its pages last went back.
    std::atomic<uint32_t> written_{0};
    // Written by the reader only; the consumer reads it to see that the scan's data is exhausted.
    std::atomic<uint64_t> remaining_{0};
    std::atomic<int32_t> running_{0};
    std::atomic<int32_t> readerError_{0};
    std::atomic<int32_t> waiting_{0}, reading_{0};
    // The stop's wait for the reader, within timeoutMs; true when it ended in time.
    bool waitForReaderEnd(uint32_t timeoutMs);
    std::atomic<uint32_t> readingTime_{0};
    std::unique_ptr<platform::Event> wake_;
    // Set by the reader after every read and when it ends, so a waiting consumer wakes at once.
    platform::Event dataArrived_{false, false};
    platform::Event readerEnded_{true, false};
    std::thread reader_;
    uint32_t bytesPerLine_ = 0;
    bool threaded_ = false;
    uint32_t directReadLength_ = 0;
};

void ScanReaderThread(ScanController* controller);

}  // namespace k470::velkaro
