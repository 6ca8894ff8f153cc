/*
 * Drives the transport against a simulated scanner and checks what went over the wire, what the
 * chip ended up holding and what the caller got back. The fixture builds a bench for a given
 * configuration, attaches the transport, identifies the device and clears the wire log, so a test
 * sees only its own traffic. Tests then inject faults, call the transport and compare requests,
 * registers, memory or simulated time. After each test the control requests still in the log are
 * checked against a separately written protocol table, so a test fails on an unknown request even
 * when its own expectations hold.
 */
#include "scanner_access/usb/UsbTransport.h"

#include "simulator/scanner/SimTestBench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace k470::velkaro {
namespace {

using sim::SimK470Config;
using sim::SimTestBench;
using sim::WireEntry;
using sim::WireKind;

// The vendor requests the chip knows, written out independently of both the transport and the
// simulator: (direction, value, index, length rule).
bool inProtocolTable(const WireEntry& e) {
    const bool out = e.kind == WireKind::ControlOut;
    const uint32_t len = e.requested;
    // The request code follows from the length alone: a register select of one byte goes as 0x0C,
    // a single register pair of two bytes already as 0x04.
    if (e.bRequest != (len > 1 ? 0x04 : 0x0C)) return false;
    if (e.bmRequestType != (out ? 0x40 : 0xC0)) return false;
    if (out) {
        // One byte selects a register; otherwise the data is whole (address, value) pairs, at most
        // 32 of them, hence an even length up to 64.
        if (e.wValue == 0x83 && e.wIndex == 0) return len == 1 || (len % 2 == 0 && len >= 2 && len <= 64);
        if (e.wValue == 0x82 && e.wIndex == 0) return len == 8;
        if (e.wValue == 0x8C && len == 1) {
            if (e.wIndex == 0x19) return e.data[0] == 0x10;
            if (e.wIndex == 0x0F) return e.data[0] == 0x01;
            if (e.wIndex == 0x10) return (e.data[0] & 0x80) != 0;
        }
        return false;
    }
    // Control reads carry one byte each, so wider values such as a 24-bit register take several
    // reads.
    if (len != 1) return false;
    if (e.wValue == 0x84 || e.wValue == 0x8A) return e.wIndex == 0;
    if (e.wValue == 0x8E) return e.wIndex == 0 || e.wIndex == 0x18 || e.wIndex == 0x20;
    return false;
}

class TransportTest : public ::testing::Test {
protected:
    // May be called more than once in a test. Each call replaces the bench, so the registers, log
    // and counters of the former one are gone.
    void start(SimK470Config config = {}) {
        bench_ = std::make_unique<SimTestBench>(config);
        usb_.Attach(bench_->open());
        ASSERT_TRUE(usb_.Identify());
        // Identification sends requests of its own; dropping them here lets tests compare exact
        // request counts.
        bench_->device().clearWireLog();
    }
    // Only the log of the current bench since its last clearing is checked. Requests made before a
    // further start() or clearWireLog() do not reach the table.
    void TearDown() override {
        if (!bench_) return;
        for (const auto& e : bench_->device().wireLog()) {
            // Relies on the order of WireKind: kinds after ControlIn are skipped, and whatever
            // remains and is not ControlOut is judged as a read.
            if (e.kind > WireKind::ControlIn) continue;
            EXPECT_TRUE(inProtocolTable(e)) << "request " << int(e.bRequest) << " value " << e.wValue << " index "
                                            << e.wIndex << " length " << e.requested;
        }
        usb_.Detach();
    }
    sim::SimK470& dev() { return bench_->device(); }
    std::vector<WireEntry> log() { return dev().wireLog(); }
    std::vector<WireEntry> of(WireKind kind) {
        std::vector<WireEntry> out;
        for (const auto& e : log())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // Control writes of value 0x82 (bulk headers), as announced lengths.
    std::vector<uint32_t> headerLengths() {
        // The length sits in header bytes 4 to 7, low byte first: 130000 is 0x0001FBD0 and travels
        // as D0 FB 01 00. The top byte is widened before its shift so that it cannot run into the
        // sign bit of an int.
        std::vector<uint32_t> out;
        for (const auto& e : of(WireKind::ControlOut))
            if (e.wValue == 0x82)
                out.push_back(e.data[4] | e.data[5] << 8 | e.data[6] << 16 | uint32_t(e.data[7]) << 24);
        return out;
    }
    // Gives the requested sizes in wire order for any kind, control requests included.
    std::vector<uint32_t> bulkSizes(WireKind kind) {
        std::vector<uint32_t> out;
        for (const auto& e : of(kind)) out.push_back(e.requested);
        return out;
    }
    // The i * 13 part repeats every 256 bytes, so the block number i >> 9 is added to tell
    // 512-byte blocks apart: byte 0 is 0, byte 512 is 1, byte 61440 is 120. Data that is shifted
    // by whole packets or pieces therefore fails the comparison.
    static std::vector<uint8_t> pattern(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + (i >> 9));
        return v;
    }

    // Members are destroyed in reverse order, so the transport goes before the bench that opened
    // its device.
    std::unique_ptr<SimTestBench> bench_;
    UsbTransport usb_;
};

TEST_F(TransportTest, IdentificationSetsSpeedAndWriteVerifyFromTheDevice) {
    struct Case {
        uint16_t bcd;
        bool fullSpeed;
        bool verify;
        uint32_t packet;
        uint8_t speedCode;
    };
    // 0x02FF and 0x0300 pin both sides of the version from which writes are verified. Speed is
    // varied independently of it, showing that packet size and speed code do not depend on the
    // version.
    for (const Case c : {Case{0x0300, false, true, 512, 2}, Case{0x0200, false, false, 512, 2},
                         Case{0x0310, true, true, 64, 1}, Case{0x02FF, true, false, 64, 1}}) {
        SimK470Config config;
        config.bcdDevice = c.bcd;
        config.fullSpeed = c.fullSpeed;
        start(config);
        EXPECT_EQ(usb_.WriteVerify(), c.verify);
        EXPECT_EQ(usb_.PacketSize(), c.packet);
        EXPECT_EQ(usb_.GetUsbSpeed(), c.speedCode);
        EXPECT_EQ(usb_.DeviceDescriptor().bcdDevice, c.bcd);
        // Every control write is followed by an acknowledge read exactly when verifying.
        ASSERT_TRUE(usb_.WriteRegister(0x30, 0x12));
        // A select is a control write too, so together with the register write it makes two
        // acknowledge reads.
        ASSERT_TRUE(usb_.SelectRegister(0x45));
        EXPECT_EQ(dev().snapshot().counters.ackReads, c.verify ? 2u : 0u);
        EXPECT_EQ(dev().snapshot().reg(0x30), 0x12);
    }
}

TEST_F(TransportTest, DroppedAcknowledgeIsRetriedFourTimesThenTheWriteFails) {
    start();
    // A write gets five attempts in all: four are lost here and the fifth succeeds. With five
    // lost, as below, the call fails and the register keeps its 0.
    dev().dropAcknowledges(4);
    EXPECT_TRUE(usb_.WriteRegister(0x31, 0x77));
    EXPECT_EQ(dev().snapshot().reg(0x31), 0x77);
    EXPECT_EQ(of(WireKind::ControlOut).size(), 5u);

    dev().clearWireLog();
    dev().dropAcknowledges(5);
    EXPECT_FALSE(usb_.WriteRegister(0x32, 0x66));
    EXPECT_EQ(dev().snapshot().reg(0x32), 0);
    EXPECT_EQ(of(WireKind::ControlOut).size(), 5u);

    // Without write-verify nothing is retried and no acknowledge is read.
    SimK470Config old;
    old.bcdDevice = 0x0200;
    start(old);
    // The armed drop has no effect on the result, because without write-verify the transport never
    // asks whether the write was taken.
    dev().dropAcknowledges(1);
    EXPECT_TRUE(usb_.WriteRegister(0x33, 0x55));
    EXPECT_EQ(of(WireKind::ControlOut).size(), 1u);
    EXPECT_EQ(dev().snapshot().counters.ackReads, 0u);
}

TEST_F(TransportTest, ControlReadsRetryTwentyTimesAtFullSpeedAndThreeAtHigh) {
    struct Case {
        bool fullSpeed;
        int failures;
        bool ok;
    };
    // Each speed is tested on both sides of its limit: with three attempts, two failures are
    // survived and three are not; with twenty, nineteen and twenty.
    for (const Case c : {Case{false, 2, true}, Case{false, 3, false}, Case{true, 19, true}, Case{true, 20, false}}) {
        SimK470Config config;
        config.fullSpeed = c.fullSpeed;
        start(config);
        dev().setRegister(0x40, 0x06);
        // Selected before the failures are armed, since the acknowledge read of the select would
        // otherwise use some of them up.
        ASSERT_TRUE(usb_.SelectRegister(0x40));
        dev().failControlReads(c.failures);
        uint8_t v = 0;
        EXPECT_EQ(usb_.ReadControl(kReqRegisterRead, 1, &v), c.ok) << c.failures;
        EXPECT_EQ(v, c.ok ? 0x06 : 0);
    }
    // An acknowledge that cannot be read at all counts as not acknowledged.
    start();
    // Enough failures to outlast five writes, even if each acknowledge read were tried twenty
    // times.
    dev().failControlReads(1000);
    EXPECT_FALSE(usb_.WriteRegister(0x30, 1));
    EXPECT_EQ(of(WireKind::ControlOut).size(), 5u);
    dev().failControlReads(0);
}

TEST_F(TransportTest, RegisterReadsSelectThenReadAnd24BitReadsAreBigEndian) {
    start();
    dev().setRegister(0x25, 0x01);
    dev().setRegister(0x26, 0x23);
    dev().setRegister(0x27, 0x45);
    uint32_t v = 0;
    ASSERT_TRUE(usb_.ReadRegister24(0x25, v));
    EXPECT_EQ(v, 0x012345u);
    // Select a + 2, a + 1, a in turn, each followed by its acknowledge read and the 0x84 read.
    const auto selects = of(WireKind::ControlOut);
    ASSERT_EQ(selects.size(), 3u);
    EXPECT_EQ(selects[0].data[0], 0x27);
    EXPECT_EQ(selects[2].data[0], 0x25);
    EXPECT_EQ(of(WireKind::ControlIn).size(), 6u);

    dev().failControlReads(1000);
    // Filled with ones so that the zero expected below can only come from the failed call, which
    // clears its result.
    v = 0xFFFFFFFF;
    EXPECT_FALSE(usb_.ReadRegister24(0x25, v));
    EXPECT_EQ(v, 0u);
    dev().failControlReads(0);
}

TEST_F(TransportTest, WriteRegister24GoesOutInOneRequestAndLeavesTheShadow) {
    start();
    ASSERT_TRUE(usb_.WriteRegister(0x3D, 0x99));
    // A 24-bit write ignores the deferred mode and goes out at once. It also leaves the shadow
    // alone, so Shadow(0x3D) still answers 0x99 while the chip holds 0x0A; code that relies on the
    // shadow must not expect such writes in it.
    ASSERT_TRUE(usb_.SetWriteMode(2));
    dev().clearWireLog();
    ASSERT_TRUE(usb_.WriteRegister24(0x3D, 0x0A0B0C));
    const auto writes = of(WireKind::ControlOut);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x3D, 0x0A, 0x3E, 0x0B, 0x3F, 0x0C}));
    EXPECT_EQ(usb_.Shadow(0x3D), 0x99);
    EXPECT_EQ(dev().snapshot().regValue(0x3D, 3), 0x0A0B0Cu);
    ASSERT_TRUE(usb_.SetWriteMode(1));
}

TEST_F(TransportTest, ModeTwoSendsEachDirtyRegisterOnceInAddressOrder) {
    start();
    ASSERT_TRUE(usb_.SetWriteMode(2));
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x50, 1));
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x10, 2));
    // The second value for 0x50 replaces the first, so only 3 is sent. The shadow follows
    // immediately, before anything reaches the chip.
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x50, 3));
    // The high byte goes to the lower address: 0x02 to 0x2C and 0x58 to 0x2D.
    ASSERT_TRUE(usb_.WriteRegister16(0x2C, 0x0258));
    EXPECT_TRUE(of(WireKind::ControlOut).empty());
    EXPECT_EQ(usb_.Shadow(0x50), 3);
    // Switching between the deferred modes sends nothing.
    ASSERT_TRUE(usb_.SetWriteMode(4));
    ASSERT_TRUE(usb_.SetWriteMode(2));
    EXPECT_TRUE(of(WireKind::ControlOut).empty());
    // Going back to mode 1 flushes what is pending. Four dirty registers make one request of eight
    // bytes, sorted by address although 0x50 was written first.
    ASSERT_TRUE(usb_.SetWriteMode(1));
    const auto writes = of(WireKind::ControlOut);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x10, 2, 0x2C, 0x02, 0x2D, 0x58, 0x50, 3}));
    EXPECT_EQ(dev().snapshot().reg(0x50), 3);
}

TEST_F(TransportTest, ModeFourFlushesAtTheTwoHundredFiftySixthEntryInCallOrder) {
    start();
    ASSERT_TRUE(usb_.SetWriteMode(4));
    // Addresses run downwards so that call order and address order differ; the first pair sent
    // must be for register 255. 255 entries are one short of the limit, so nothing goes out yet.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(usb_.WriteRegisterQuiet(uint8_t(255 - i), uint8_t(i)));
    EXPECT_TRUE(of(WireKind::ControlOut).empty());
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x00, 0xEE));
    const auto writes = of(WireKind::ControlOut);
    ASSERT_EQ(writes.size(), 8u);  // 256 pairs in lists of 32
    for (const auto& w : writes) EXPECT_EQ(w.requested, 64u);
    EXPECT_EQ(writes[0].data[0], 255);
    EXPECT_EQ(writes[7].data[62], 0x00);
    EXPECT_EQ(writes[7].data[63], 0xEE);
    // Address 0x80 is 128, or 255 - 127, so it was given the value 127.
    EXPECT_EQ(dev().snapshot().reg(0x80), 127);
    dev().clearWireLog();
    ASSERT_TRUE(usb_.SetWriteMode(1));  // nothing left to send
    EXPECT_TRUE(of(WireKind::ControlOut).empty());
}

TEST_F(TransportTest, AFailedFlushKeepsTheQueueForTheNextOne) {
    SimK470Config config;
    config.bcdDevice = 0x0200;
    start(config);
    ASSERT_TRUE(usb_.SetWriteMode(4));
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x20, 1));
    ASSERT_TRUE(usb_.WriteRegisterQuiet(0x21, 2));
    dev().unplug();
    EXPECT_FALSE(usb_.FlushRegisters());
    dev().plugBack();
    // Leaving mode 4 flushes again, and both entries kept from the failed flush arrive.
    EXPECT_TRUE(usb_.SetWriteMode(1));
    EXPECT_EQ(dev().snapshot().reg(0x20), 1);
    EXPECT_EQ(dev().snapshot().reg(0x21), 2);

    // A full queue whose flush fails refuses more entries instead of growing.
    ASSERT_TRUE(usb_.SetWriteMode(4));
    dev().unplug();
    // Accepted while unplugged because they are only queued; no request is made before the queue
    // is full.
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(usb_.WriteRegisterQuiet(0x40, uint8_t(i)));
    // The 256th entry is queued first and then triggers the flush, which fails. So false here does
    // not mean the write is lost: 0x41 still arrives later. The next call finds the queue full and
    // is refused outright, and 0x42 stays 0.
    EXPECT_FALSE(usb_.WriteRegisterQuiet(0x41, 1));
    EXPECT_FALSE(usb_.WriteRegisterQuiet(0x42, 1));
    dev().plugBack();
    EXPECT_TRUE(usb_.SetWriteMode(1));
    EXPECT_EQ(dev().snapshot().reg(0x41), 1);
    EXPECT_EQ(dev().snapshot().reg(0x42), 0);
}

TEST_F(TransportTest, PairListsAreSplitIntoRequestsOfThirtyTwoPairs) {
    start();
    std::vector<uint8_t> list;
    // 70 pairs are 140 bytes, split into 64, 64 and 12.
    for (int i = 0; i < 70; ++i) list.insert(list.end(), {uint8_t(0x60 + i), uint8_t(i)});
    ASSERT_TRUE(usb_.SendRegisterPairs(list.data(), list.size()));
    EXPECT_EQ(bulkSizes(WireKind::ControlOut), (std::vector<uint32_t>{64, 64, 12}));
    EXPECT_EQ(dev().snapshot().reg(0x60 + 69), 69);
    // An empty list counts as success; an odd byte count cannot be whole pairs and is refused.
    EXPECT_TRUE(usb_.SendRegisterPairs(list.data(), 0));
    EXPECT_FALSE(usb_.SendRegisterPairs(list.data(), 3));

    dev().clearWireLog();
    ASSERT_TRUE(usb_.WriteAfeRegister(0x28, 0x00A0));
    ASSERT_EQ(of(WireKind::ControlOut).size(), 1u);
    EXPECT_EQ(dev().snapshot().afe[0x28], 0x00A0);
    EXPECT_EQ(usb_.AfeShadow(0x28), 0x00A0);
}

TEST_F(TransportTest, BulkReadsAnnounceTheLengthAndPadOnlyTheLastPacket) {
    struct Case {
        bool fullSpeed;
        uint32_t length;
        std::vector<uint32_t> pieces;  // bulk IN requests
    };
    // The last piece is padded to a full packet, 512 bytes at high speed and 64 at full speed.
    // 130000 leaves 7120 after two pieces of 61440, and 48 bytes of padding make 7168. At full
    // speed 2000 leaves 464 after three pieces of 512, again padded by 48. 61440 is already a
    // multiple of 512 and gets none.
    const std::vector<Case> cases = {
        {false, 100, {512}},
        {false, 61440, {61440}},
        {false, 61441, {61440, 512}},
        {false, 130000, {61440, 61440, 7168}},
        {true, 100, {128}},
        {true, 2000, {512, 512, 512, 512}},  // 464 + 48 padding
        {true, 1, {64}},
    };
    for (const auto& c : cases) {
        SimK470Config config;
        config.fullSpeed = c.fullSpeed;
        start(config);
        const auto image = pattern(c.length);
        dev().pushImage(image);
        // The extra bytes act as a guard: padding has to be read from the device but must not
        // reach the caller's buffer.
        std::vector<uint8_t> out(c.length + 16, 0xCC);
        ASSERT_TRUE(usb_.ReadImageData(out.data(), c.length)) << c.length;
        EXPECT_EQ(headerLengths(), std::vector<uint32_t>{c.length});
        EXPECT_EQ(bulkSizes(WireKind::BulkIn), c.pieces) << c.length;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
        EXPECT_EQ(out[c.length], 0xCC);  // nothing delivered past the length
        EXPECT_EQ(dev().snapshot().fifoBytes, 0u);
    }
    start();
    // A length of zero is refused before any request is made, so the null buffer is never touched.
    EXPECT_FALSE(usb_.ReadImageData(nullptr, 0));
    EXPECT_TRUE(log().empty());
}

TEST_F(TransportTest, BulkReadSpanningCallsReadsExactLengthsUntilTheLastPart) {
    start();
    const auto image = pattern(70000);
    dev().pushImage(image);
    std::vector<uint8_t> out(70000);
    // A read in parts needs this order: select the port, announce the whole length once, then take
    // the data with as many BulkRead calls as wanted.
    ASSERT_TRUE(usb_.SelectRegister(kPortMemoryRead));
    ASSERT_TRUE(usb_.PrepareBulkRead(70000));
    ASSERT_TRUE(usb_.BulkRead(out.data(), 1000));          // the transfer goes on: exactly 1000
    // After 1000 and 61440 bytes, 7560 are left. 70000 is 144 short of 137 packets of 512, so the
    // last request is for 7704, which is no multiple of 512 itself but completes the transfer as a
    // whole.
    ASSERT_TRUE(usb_.BulkRead(out.data() + 1000, 69000));  // 61440, then the padded rest
    // The padding is that of the whole transfer (70000 -> 144), not of what is left.
    EXPECT_EQ(bulkSizes(WireKind::BulkIn), (std::vector<uint32_t>{1000, 61440, 7560 + 144}));
    EXPECT_EQ(out, image);
}

TEST_F(TransportTest, BulkWriteSendsAHeaderPerPieceAndPadsTheLast) {
    start();
    const auto data = pattern(130000);
    ASSERT_TRUE(usb_.WriteAsicRam(0, data.data(), 130000));
    // Unlike a read, which is announced once, each written piece has its own header. The last
    // announces 7120 bytes without padding, while 7168 are transferred.
    EXPECT_EQ(headerLengths(), (std::vector<uint32_t>{61440, 61440, 7120}));
    EXPECT_EQ(bulkSizes(WireKind::BulkOut), (std::vector<uint32_t>{61440, 61440, 7168}));
    EXPECT_EQ(dev().memoryRegion(0), data);  // padding is not stored; the address ran on across pieces

    // Address first (high byte first), then the port, then the header.
    const auto writes = of(WireKind::ControlOut);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x2A, 0x00}));
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0x2B, 0x00}));
    EXPECT_EQ(writes[2].data, (std::vector<uint8_t>{0x3C}));
}

TEST_F(TransportTest, ChipMemoryAndGammaRoundTripWithTheTwoLeadingBytes) {
    start();
    const auto cache = pattern(512);
    ASSERT_TRUE(usb_.WriteAsicRam(4064, cache.data(), 512));
    // Memory reads deliver two bytes ahead of the data, so reading back 512 bytes takes a length
    // of 514 and a buffer to match; the data starts at offset 2.
    std::vector<uint8_t> back(514);
    ASSERT_TRUE(usb_.ReadAsicRam(4064, back.data(), 514));
    EXPECT_TRUE(std::equal(cache.begin(), cache.end(), back.begin() + 2));

    std::vector<uint8_t> gamma(512);
    // Entries are stored low byte first and stretch 8 bits to 12 by putting the top four bits in
    // front: entry 0x12 becomes 0x0112, entry 255 becomes 0x0FFF.
    for (int i = 0; i < 256; ++i) gamma[2 * i] = uint8_t(i), gamma[2 * i + 1] = uint8_t(i >> 4);
    ASSERT_TRUE(usb_.WriteGammaRam(512, gamma.data(), 512));
    EXPECT_EQ(dev().gammaTable(2)[255], 0x0FFF);
    std::vector<uint8_t> gback(514);
    ASSERT_TRUE(usb_.ReadGammaRam(512, gback.data(), 514));
    EXPECT_TRUE(std::equal(gamma.begin(), gamma.end(), gback.begin() + 2));
}

TEST_F(TransportTest, MemoryWriteWaitsOutABusyInterfaceAndGivesUpOnAStuckOne) {
    start();
    const auto table = pattern(64);
    ASSERT_TRUE(usb_.WriteAsicRam(4096, table.data(), 64));
    // Right after a write the interface is busy: the next write waits, then lets it settle 30 ms.
    const uint64_t t0 = bench_->clock().peekMs();
    ASSERT_TRUE(usb_.WriteAsicRam(4128, table.data(), 64));
    // 30 ms of settling plus at least 1 ms of waiting for the busy state to end.
    EXPECT_GE(bench_->clock().peekMs() - t0, 31u);
    EXPECT_EQ(dev().memoryRegion(4128), table);

    // A stuck interface fails the write after a bounded wait, also when the tick count wraps
    // during the wait.
    dev().setMemoryBusyStuck(true);
    // The first round starts at the current time. The second starts 1000 ms before a 32-bit
    // millisecond count wraps, so the wrap falls inside the 3000 ms wait; started at 0xFFFFFC18, a
    // count of 2000 must be taken as 3000 ms elapsed.
    for (uint64_t startMs : {bench_->clock().peekMs(), (uint64_t(1) << 32) - 1000}) {
        if (startMs > bench_->clock().peekMs()) bench_->clock().advance(startMs - bench_->clock().peekMs());
        const uint64_t t1 = bench_->clock().peekMs();
        EXPECT_FALSE(usb_.WriteAsicRam(4160, table.data(), 64));
        EXPECT_GE(bench_->clock().peekMs() - t1, 3000u);
        // The upper bound catches a wait that starts over or runs on because of the wrap.
        EXPECT_LT(bench_->clock().peekMs() - t1, 10000u);
        EXPECT_TRUE(dev().memoryRegion(4160).empty());
    }
}

TEST_F(TransportTest, BulkFaultsFailTheReadAfterTheAttempts) {
    start();
    dev().pushImage(pattern(200000));
    // Byte 100000 lies in the second piece, which covers bytes 61440 to 122879.
    dev().failImageReadAt(100000);
    std::vector<uint8_t> out(200000);
    EXPECT_FALSE(usb_.ReadImageData(out.data(), 200000));
    // One good piece, then the three attempts at the piece that holds byte 100000.
    EXPECT_EQ(bulkSizes(WireKind::BulkIn), (std::vector<uint32_t>{61440, 61440, 61440, 61440}));
    // The FIFO reset ends the fault; the next transfer works.
    ASSERT_TRUE(usb_.WriteRegister(0x0D, 1));
    dev().pushImage(pattern(1000));
    EXPECT_TRUE(usb_.ReadImageData(out.data(), 1000));

    // Two failed attempts at high speed are retried; the attempts continue where data stopped.
    dev().pushImage(pattern(5000));
    dev().failBulkTransfers(2, platform::usb::UsbStatus::Timeout);
    EXPECT_TRUE(usb_.ReadImageData(out.data(), 5000));
    dev().pushImage(pattern(5000));
    dev().failBulkTransfers(3, platform::usb::UsbStatus::Timeout);
    EXPECT_FALSE(usb_.ReadImageData(out.data(), 5000));

    // A failed bulk write fails the memory write.
    dev().failBulkTransfers(1);
    const auto table = pattern(64);
    EXPECT_FALSE(usb_.WriteAsicRam(4192, table.data(), 64));
}

TEST_F(TransportTest, EventWaitTimesOutWithCancelAndReportsEventsAndFailures) {
    start();
    uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint64_t t0 = bench_->clock().peekMs();
    EXPECT_FALSE(usb_.WaitInterrupt(buf, sizeof buf));
    EXPECT_EQ(buf[0], 0);
    EXPECT_GE(bench_->clock().peekMs() - t0, 32u);
    // The time-out leaves exactly one request, the cancel of the pending event.
    const auto writes = of(WireKind::ControlOut);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].wValue, 0x8C);
    EXPECT_EQ(writes[0].wIndex, 0x19);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>{0x10});
    EXPECT_EQ(dev().snapshot().counters.ackReads, 0u);  // the cancel is never verified

    dev().pressButton(2);
    EXPECT_TRUE(usb_.WaitInterrupt(buf, sizeof buf));
    EXPECT_EQ(buf[0], 0x08);
    uint8_t phase = 0;
    ASSERT_TRUE(usb_.ReadControl8A(phase));
    // The phase byte has the bit of the reported event cleared: 0x7E becomes 0x76.
    EXPECT_EQ(phase, 0x7E ^ 0x08);

    // A wait that fails at once is a failure, not an event.
    dev().clearWireLog();
    dev().unplug();
    buf[0] = 0xFF;
    // The result looks the same as for a time-out, false with 0 in the buffer, so a caller cannot
    // tell the two apart from this call.
    EXPECT_FALSE(usb_.WaitInterrupt(buf, sizeof buf));
    EXPECT_EQ(buf[0], 0);
    dev().plugBack();
}

TEST_F(TransportTest, ClockCodeWritesAreVerifiedControlWrites) {
    start();
    // The code has bit 0x80 set, as the protocol table demands of clock codes; the second write,
    // to index 0x0F, applies it.
    ASSERT_TRUE(usb_.WriteControl8C(0x10, 0xA4));
    ASSERT_TRUE(usb_.WriteControl8C(0x0F, 0x01));
    EXPECT_EQ(dev().snapshot().controllerClockMHz, 30);
    EXPECT_EQ(dev().snapshot().counters.ackReads, 2u);
}

TEST_F(TransportTest, RegisterReadsFromTwoThreadsNeverCross) {
    start();
    dev().setRegister(0x4B, 0);  // live: produced bytes, 0
    dev().setRegister(0x10, 0x11);
    dev().setRegister(0x20, 0x22);
    std::atomic<int> wrong{0};
    // ReadRegister selects and then reads. If the other thread's select fell between the two
    // steps, this thread would get 0x22 where it expects 0x11. Failed reads count as wrong as
    // well, and the counter is atomic because both threads raise it.
    auto reader = [&](uint8_t reg, uint8_t expect) {
        for (int i = 0; i < 2000; ++i) {
            uint8_t v = 0;
            if (!usb_.ReadRegister(reg, v) || v != expect) ++wrong;
        }
    };
    std::thread a(reader, 0x10, 0x11);
    std::thread b(reader, 0x20, 0x22);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace k470::velkaro
