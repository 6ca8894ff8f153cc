// The reader thread and its ring: every byte of a scan arrives once and in order, the reader stops
// and is joined on every path, and nothing of a scan outlives it.

#include "ChipTestRig.h"

#include "simulator/scanner/physics/SimScanProgram.h"

#include "platform/testsupport/ThreadCount.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>

namespace k470::velkaro {
namespace {

using test::ChipRig;
using test::scanRequest;

// Lines whose every byte tells where it belongs: byte o of line i is (i * 31 + o * 7) mod 251.
class PatternPhysics final : public sim::SimPhysics {
public:
    static uint8_t byteAt(uint32_t line, uint32_t offset) {
        return static_cast<uint8_t>((line * 31u + offset * 7u) % 251u);
    }

    void registerWritten(sim::SimK470& device, uint8_t reg, uint8_t, uint8_t value) override {
        if (reg == 0x01 && !(value & 0x01)) scanning = false;
        const sim::SimK470Snapshot state = device.snapshot();
        if (reg != 0x0F || value != 0xFF || !(state.reg(0x01) & 0x01)) return;
        sim::ScanProgram program;
        std::string error;
        auto tables = [&device](uint32_t a, uint16_t& first, uint16_t& last) {
            const auto b = device.memoryRegion(a);
            if (b.size() < 2) return false;
            first = static_cast<uint16_t>(b[0] | b[1] << 8);
            last = static_cast<uint16_t>(b[b.size() - 2] | b[b.size() - 1] << 8);
            return true;
        };
        if (!sim::decodeScan(state.registers, state.controllerClockMHz, tables, program, error)) {
            device.reportProtocolError(error);
            return;
        }
        lineBytes = program.bytesPerLine();
        lines = program.lines;
        produced = 0;
        scanning = true;
    }
    uint8_t registerRead(sim::SimK470& device, uint8_t reg, uint8_t value) override {
        if ((reg == 0x41 || reg == 0x42) && scanning && produced == 0) produce(device);
        if (reg == 0x41) value = static_cast<uint8_t>((value & ~0x01) | (device.snapshot().dataStarted ? 0x10 : 0));
        if (reg == 0x42 || reg == 0x43 || reg == 0x44) {
            const uint64_t f = std::min<uint64_t>(device.snapshot().fifoBytes, 0x7FFFF);
            value = static_cast<uint8_t>(f >> (8 * (0x44 - reg)));
        }
        return value;
    }
    bool produceImage(sim::SimK470& device, size_t wanted) override {
        if (!scanning || produced >= lines || produced >= stallAfter) return false;
        for (size_t n = 0; n < wanted && produced < lines && produced < stallAfter; n += lineBytes) produce(device);
        return true;
    }
    void produce(sim::SimK470& device) {
        // A device slower than the host: the line at holdAt waits until the test lets it go.
        for (uint32_t hold; produced >= (hold = holdAt.load());) holdAt.wait(hold);
        std::vector<uint8_t> line(lineBytes);
        for (uint32_t o = 0; o < lineBytes; ++o) line[o] = byteAt(produced, o);
        device.pushImage(line);
        ++produced;
        device.spendMicros(2000);
    }

    uint32_t lineBytes = 0, lines = 0, produced = 0;
    uint32_t stallAfter = UINT32_MAX;
    std::atomic<uint32_t> holdAt{UINT32_MAX};
    bool scanning = false;
};

struct PatternRig : ChipRig {
    explicit PatternRig(sim::SimK470Config config = {}) : ChipRig(std::make_shared<PatternPhysics>(), config) {}
    PatternPhysics& pattern() { return static_cast<PatternPhysics&>(*physics_); }
};

using k470::test::settledThreadCount;
using k470::test::threadCount;

AsicScanRequest greyRequest(uint32_t lines, bool threaded = true) {
    AsicScanRequest r = scanRequest(300, false, 0x08, 400, 500, 1000, lines, 4.0f);
    r.options &= ~kOptLineCorrection;
    if (!threaded) r.options &= ~kOptReaderThread;
    return r;
}

// Reads lines in blocks and checks each against the pattern; returns the lines that matched.
uint32_t readAndCheck(ChipRig& rig, uint32_t lines, uint32_t firstChipLine = 0, uint16_t block = 37) {
    const uint32_t bpl = rig.engine().BytesPerLine();
    std::vector<uint8_t> buffer(size_t(bpl) * block);
    uint32_t good = 0;
    for (uint32_t done = 0; done < lines;) {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(block, lines - done));
        if (rig.device->ReadLines(n, buffer.data(), 0)) return good;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t o = 0; o < bpl; ++o)
                if (buffer[size_t(i) * bpl + o] != PatternPhysics::byteAt(firstChipLine + done + i, o)) return good;
        good += n;
        done += n;
    }
    return good;
}

TEST(ReaderThread, DeliversEveryLineOnceAndInOrderAcrossRingWraps) {
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        PatternRig rig;
        // A ring of a little over three chunks, so reads split at its end in every way.
        rig.engine().controller().setRingSizeForTest(3 * 24 * 500 + 7);
        ASSERT_TRUE(rig.configureAndOpen());
        uint8_t size = 0;
        ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(1000, threaded)));
        ASSERT_EQ(rig.engine().BytesPerLine(), 500u);
        EXPECT_EQ(readAndCheck(rig, 1000), 1000u);
        EXPECT_EQ(rig.pattern().produced, 1000u) << "the reader asks for exactly the lines the chip scans";
        if (threaded) {
            // Past the end the ring answers blank lines without asking the chip.
            std::vector<uint8_t> extra(500, 0xAA);
            EXPECT_FALSE(rig.device->ReadLines(1, extra.data(), 0));
            EXPECT_EQ(extra[0], 0);
        }
        EXPECT_TRUE(rig.device->EndScan());
        EXPECT_FALSE(rig.engine().controller().readerRunning());
    }
}

// Resident pages among those wholly inside [block, block + bytes).
size_t residentPages(const uint8_t* block, size_t bytes) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (end <= start) return 0;
    std::vector<unsigned char> in((end - start) / page);
    if (::mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

TEST(ReaderThread, TheRingGivesItsPagesBackOnceTheScanIsTaken) {
    // A scan of 3,000,000 bytes, past the megabyte the taken part of the ring goes back in: in a ring
    // larger than the scan, and in a smaller one whose unread tail wraps round its end. Every line
    // arrives intact while the ring gives back what was taken, nothing of the ring is held once the
    // last line is out, and the next scan fills the same ring again.
    for (const uint32_t ringBytes : {4u << 20, (2u << 20) + 7}) {
        SCOPED_TRACE(ringBytes);
        PatternRig rig;
        ScanController& c = rig.engine().controller();
        c.setRingSizeForTest(ringBytes);
        ASSERT_TRUE(rig.configureAndOpen());
        for (int scan = 0; scan < 2; ++scan) {
            SCOPED_TRACE(scan);
            uint8_t size = 0;
            ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(6000)));
            EXPECT_EQ(readAndCheck(rig, 6000, 0, 500), 6000u);
            EXPECT_EQ(residentPages(c.ringStart(), c.ringSize()), 0u);
            EXPECT_TRUE(rig.device->EndScan());
        }
    }
}

TEST(ReaderThread, ShortScansKeepTheRingsFirstLargePageBetweenThem) {
    // The calibration runs hundreds of scans of a few lines, each writing the ring's start again a
    // moment later: its first large page stays between them (each return cost its clearing at the next
    // write), nothing else of the ring is held, and a scan that wrote beyond it gives the whole back.
    constexpr size_t kLargePage = size_t(2) << 20;
    PatternRig rig;
    ScanController& c = rig.engine().controller();
    c.setRingSizeForTest(8u << 20);
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    const auto longScan = [&] {
        ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(6000)));
        EXPECT_EQ(readAndCheck(rig, 6000, 0, 500), 6000u);
        EXPECT_TRUE(rig.device->EndScan());
        EXPECT_EQ(residentPages(c.ringStart(), c.ringSize()), 0u);
    };
    longScan();  // also clears what the allocator's block held before it became the ring
    for (const bool threaded : {false, true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "direct");
        ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(100, threaded)));
        EXPECT_EQ(readAndCheck(rig, 100), 100u);
        EXPECT_TRUE(rig.device->EndScan());
        EXPECT_GT(residentPages(c.ringStart(), kLargePage), 0u);
        EXPECT_EQ(residentPages(c.ringStart() + kLargePage, c.ringSize() - kLargePage), 0u);
    }
    longScan();
}

TEST(ReaderThread, TakenPagesGoBackWhileTheReaderIsStillFetching) {
    // A scan of 3,000,000 bytes in a ring of 4 MiB, the device held after 5000 of its 6000 lines: what
    // the consumer has taken is never written again, so it goes back before the scan is fetched, and
    // the ring holds what waits, not everything that has passed through it.
    PatternRig rig;
    ScanController& c = rig.engine().controller();
    c.setRingSizeForTest(4u << 20);
    ASSERT_TRUE(rig.configureAndOpen());
    rig.pattern().holdAt = 5000;
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(6000)));
    EXPECT_EQ(readAndCheck(rig, 4500, 0, 500), 4500u);
    EXPECT_GE(c.remaining(), 1000u * 500) << "the reader has not fetched the held lines";
    // The ring goes back a step (a large page taken) at a time: by now its first MiB has gone,
    // whatever the reader and consumer's pace.
    EXPECT_EQ(residentPages(c.ringStart(), size_t(1) << 20), 0u) << "2,250,000 bytes taken";
    rig.pattern().holdAt = UINT32_MAX;
    rig.pattern().holdAt.notify_all();
    EXPECT_EQ(readAndCheck(rig, 1500, 4500, 500), 1500u);
    EXPECT_EQ(residentPages(c.ringStart(), c.ringSize()), 0u);
    EXPECT_TRUE(rig.device->EndScan());
}

TEST(ReaderThread, ALargeRingsReaderGoesBackToItsStartOnceTheConsumerHasLeftIt) {
    // A scan of 12,000,000 bytes through a ring of 32 MiB. A device no faster than the host (its lines
    // let out 480 at a time, once the host has taken all before them): the reader stays in the ring's
    // first large page (2 MiB), going back to its start instead of writing every fresh page once. A host far behind
    // (the first 1,800,000 bytes fetched before it takes any): the reader goes back while most of what
    // it wrote still waits, and the host's reads cross the point it went back from. Every line arrives
    // intact either way, and after the scan the ring holds nothing beyond its first large page (kept
    // for the next scan, as between the calibration's short scans).
    constexpr uint32_t kLines = 24000, kStep = 480, kLineBytes = 500, kAhead = 3600;
    for (const bool hostBehind : {false, true}) {
        SCOPED_TRACE(hostBehind ? "host far behind" : "host keeps up");
        PatternRig rig;
        ScanController& c = rig.engine().controller();
        c.setRingSizeForTest(32u << 20);
        ASSERT_TRUE(rig.configureAndOpen());
        const auto letOut = [&](uint32_t lines) {
            rig.pattern().holdAt = lines;
            rig.pattern().holdAt.notify_all();
        };
        uint8_t size = 0;
        letOut(hostBehind ? kAhead : kStep);
        ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(kLines)));
        ASSERT_EQ(rig.engine().BytesPerLine(), kLineBytes);
        uint32_t good = 0;
        if (hostBehind) {
            // The reader fetches what the device lets out on its own; the host only waits for it.
            while (c.remaining() > uint64_t(kLines - kAhead) * kLineBytes) std::this_thread::yield();
            letOut(UINT32_MAX);
            good = readAndCheck(rig, kLines);
        } else {
            uint32_t extent = 0;  // the most of the ring written at once (the scan's end gives it all back)
            for (uint32_t done = 0; done < kLines && good == done; done += kStep) {
                extent = std::max(extent, c.writtenExtent());
                good += readAndCheck(rig, kStep, done);
                letOut(done + 2 * kStep);
            }
            EXPECT_LE(extent, 2u << 20);
        }
        EXPECT_EQ(good, kLines);
        EXPECT_TRUE(rig.device->EndScan());
        EXPECT_EQ(residentPages(c.ringStart() + (2u << 20), c.ringSize() - (2u << 20)), 0u);
    }
}

TEST(ReaderThread, PrimesTheLineBuffersFromTheSameStream) {
    PatternRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    AsicScanRequest r = scanRequest(300, false, 0x08, 400, 500, 1000, 200, 4.0f);
    r.options |= kOptLineCorrection;
    ASSERT_TRUE(rig.device->SetupScan(size, r));
    // One channel, no stagger below the sensor resolution: no line buffers, a straight stream.
    EXPECT_EQ(rig.engine().controller().lineBufferCount, 0u);
    EXPECT_EQ(readAndCheck(rig, 200), 200u);
    EXPECT_TRUE(rig.device->EndScan());

    // Colour at 300 dpi: 13 line buffers primed first; the chip scans 13 lines more.
    r = scanRequest(300, true, 0x08, 400, 100, 1000, 200, 4.0f);
    ASSERT_TRUE(rig.device->SetupScan(size, r));
    EXPECT_EQ(rig.engine().controller().lineBufferCount, 13u);
    EXPECT_EQ(rig.pattern().lines, 213u);
    std::vector<uint8_t> buffer(size_t(rig.engine().BytesPerLine()) * 200);
    EXPECT_FALSE(rig.device->ReadLines(200, buffer.data(), 0));
    EXPECT_EQ(rig.pattern().produced, 213u);
    // Output line 0 takes red from chip line 0, green from line 6, blue from line 12.
    EXPECT_EQ(buffer[0], PatternPhysics::byteAt(0, 0));
    EXPECT_EQ(buffer[1], PatternPhysics::byteAt(6, 1));
    EXPECT_EQ(buffer[2], PatternPhysics::byteAt(12, 2));
    const size_t last = size_t(199) * rig.engine().BytesPerLine();
    EXPECT_EQ(buffer[last + 2], PatternPhysics::byteAt(199 + 12, 2));
    EXPECT_TRUE(rig.device->EndScan());
}

TEST(ReaderThread, EndingEarlyStopsAndJoinsTheReader) {
    PatternRig rig;
    // A ring smaller than the scan, so the reader has to wait for room.
    rig.engine().controller().setRingSizeForTest(4 * 24 * 500);
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(5000)));
    EXPECT_EQ(readAndCheck(rig, 100), 100u);
    const uint64_t before = rig.bench.clock().peekMs();
    EXPECT_TRUE(rig.device->EndScan()) << "the reader ended within the stop time-out";
    EXPECT_LT(rig.bench.clock().peekMs() - before, threadStopTimeout());
    EXPECT_FALSE(rig.engine().controller().readerRunning());
    EXPECT_LT(rig.pattern().produced, 5000u) << "the reader stopped fetching";
    // What the ended scan left unread is not held until the device closes.
    EXPECT_EQ(residentPages(rig.engine().controller().ringStart(), rig.engine().controller().ringSize()), 0u);
}

TEST(ReaderThread, EndingWhileTheReaderWaitsInABulkRead) {
    sim::SimK470Config config;
    config.imageUnderrunTimesOut = true;  // a read the chip cannot serve waits for its time-out
    PatternRig rig(config);
    ASSERT_TRUE(rig.configureAndOpen());
    rig.pattern().stallAfter = 100;
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(1000)));
    // The reader meets the stall in a bulk read of its fifth chunk, whether or not the consumer got
    // its lines first; the end must come back and leave no reader behind.
    readAndCheck(rig, 48);
    EXPECT_TRUE(rig.device->EndScan());
    EXPECT_FALSE(rig.engine().controller().readerRunning());
    // The next scan starts on a clean ring.
    rig.pattern().stallAfter = UINT32_MAX;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(100)));
    EXPECT_EQ(readAndCheck(rig, 100), 100u);
    EXPECT_TRUE(rig.device->EndScan());
}

TEST(ReaderThread, AStalledChipEndsTheReaderAndTheReadFails) {
    PatternRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    rig.pattern().stallAfter = 300;
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(1000)));
    // The lines handed out are intact; once the reader has failed the next read fails (the reader
    // may have got there before the consumer's first read).
    const uint32_t good = readAndCheck(rig, 1000);
    EXPECT_LE(good, 288u) << "at most the whole chunks before the stall";
    EXPECT_NE(rig.engine().controller().readerError(), 0);
    EXPECT_FALSE(rig.engine().controller().readerRunning() && rig.engine().controller().readerError() == 0);
    rig.device->SetThreadStopTimeout(1000);
    EXPECT_TRUE(rig.device->EndScan());
    EXPECT_FALSE(rig.engine().controller().readerRunning());
    rig.device->SetThreadStopTimeout(5000);
}

TEST(ReaderThread, ABulkErrorReachesTheConsumer) {
    PatternRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    // Armed before the scan starts: the reader thread may otherwise be past the byte already.
    rig.sim().failImageReadAt(100 * 500);
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(1000)));
    std::vector<uint8_t> buffer(500 * 1000);
    EXPECT_TRUE(rig.device->ReadLines(1000, buffer.data(), 0)) << "true means failed";
    EXPECT_EQ(rig.engine().controller().readerError(), -1);
    EXPECT_TRUE(rig.device->EndScan());
}

TEST(ReaderThread, NoThreadOrRingOutlivesFiftyScans) {
    const size_t threadsBefore = threadCount();
    {
        PatternRig rig;
        ASSERT_TRUE(rig.configureAndOpen());
        for (int scan = 0; scan < 50; ++scan) {
            SCOPED_TRACE(scan);
            uint8_t size = 0;
            ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(200, scan % 5 != 4)));
            // Every third scan is ended early.
            const uint32_t lines = scan % 3 == 2 ? 50 : 200;
            EXPECT_EQ(readAndCheck(rig, lines), lines);
            EXPECT_TRUE(rig.device->EndScan());
            EXPECT_FALSE(rig.engine().controller().readerRunning());
            EXPECT_LE(settledThreadCount(threadsBefore), threadsBefore);
        }
        EXPECT_TRUE(rig.device->Close());
        EXPECT_FALSE(rig.engine().controller().ringAllocated());
    }
    EXPECT_LE(settledThreadCount(threadsBefore), threadsBefore);
}

TEST(ReaderThread, ClosingDuringAScanStopsTheReader) {
    PatternRig rig;
    ASSERT_TRUE(rig.configureAndOpen());
    uint8_t size = 0;
    ASSERT_TRUE(rig.device->SetupScan(size, greyRequest(3000)));
    EXPECT_EQ(readAndCheck(rig, 10), 10u);
    EXPECT_TRUE(rig.device->Close());
    EXPECT_FALSE(rig.engine().controller().readerRunning());
    EXPECT_FALSE(rig.engine().controller().ringAllocated());
}

}  // namespace
}  // namespace k470::velkaro
