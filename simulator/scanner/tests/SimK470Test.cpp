/*
 * Drives a simulated USB scanner with raw transfers and checks the results over the wire and
 * through the simulator's own inspection calls, such as snapshot(). A data exchange has a fixed
 * order: register pairs set an address, a one-byte select picks the port, an eight-byte header
 * announces direction and length, and only then do the bytes move in bulk. The Wire helpers wrap
 * these steps, so that tests can also send them malformed or out of order. Time is read from a
 * simulated clock that the transfers themselves advance, which lets costs and timeouts be checked
 * exactly. The last tests reach the same simulator as a process-wide backend, as a loadable module
 * and as a bus whose state is kept in a file.
 */
#include "simulator/scanner/SimTestBench.h"

#include "platform/usb/UsbBackendSelection.h"
#include "scanner_access/usb/UsbIds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include "platform/module/Module.h"
#include "platform/paths/Paths.h"

namespace k470::sim {
namespace {

using platform::usb::UsbStatus;

// Raw wire access, so these tests check the device without the library's transport.
class Wire {
public:
    explicit Wire(std::shared_ptr<platform::usb::IUsbDevice> d) : d_(std::move(d)) {}

    // With request left at -1 the code follows from the data size: more than one byte goes out as
    // 0x04, a single byte as 0x0C. Thus a four-byte pair list uses 0x04 and a select uses 0x0C.
    // Passing a request overrides this, which the malformed cases use to send a code that does not
    // fit the size.
    UsbStatus out(uint16_t value, std::vector<uint8_t> data, uint16_t index = 0, int request = -1) {
        size_t n = 0;
        const uint8_t req = request >= 0 ? uint8_t(request) : data.size() > 1 ? 0x04 : 0x0C;
        return d_->controlTransfer(0x40, req, value, index, data, n, 1000);
    }
    // result is overwritten whatever the status, so a caller has to check the status before it
    // relies on the byte. Only the first byte is handed back; a length above 1 serves to switch
    // the request code to 0x04.
    UsbStatus in(uint16_t value, uint16_t index, uint8_t& result, size_t length = 1) {
        std::vector<uint8_t> b(length);
        size_t n = 0;
        const UsbStatus st = d_->controlTransfer(0xC0, length > 1 ? 0x04 : 0x0C, value, index, b, n, 1000);
        result = b.empty() ? 0 : b[0];
        return st;
    }
    // The list alternates register and value and is applied from left to right. An odd number of
    // bytes and a list of 33 pairs are both refused by the device.
    UsbStatus pairs(std::vector<uint8_t> list) { return out(0x83, std::move(list)); }
    // Goes to the same value 0x83 as a pair list, but a lone byte writes nothing: it names the
    // register that the following read or header refers to.
    UsbStatus select(uint8_t reg) { return out(0x83, {reg}); }
    // Uses EXPECT, not ASSERT, because the fatal macros of GoogleTest return without a value and
    // so cannot be used in a function that returns one.
    uint8_t read(uint8_t reg) {
        uint8_t v = 0;
        EXPECT_EQ(select(reg), UsbStatus::Ok);
        EXPECT_EQ(in(0x84, 0, v), UsbStatus::Ok);
        return v;
    }
    // dir is 1 for a write to the chip and 0 for a read. The port is 0 for gamma writes and 0x82
    // for the memory ports and the gamma read. The length goes out low byte first, so 512 becomes
    // 00 02 00 00.
    UsbStatus header(uint8_t dir, uint8_t port, uint32_t len) {
        return out(0x82, {dir, 0, port, 0, uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24)});
    }
    // The size of buf is the amount asked for, while n tells how much came. The two may differ on
    // success, since the device ends a transfer early when it has less to give.
    UsbStatus bulkIn(std::vector<uint8_t>& buf, size_t& n) { return d_->bulkIn(0x81, buf, n, 1000); }
    UsbStatus bulkOut(const std::vector<uint8_t>& data) {
        size_t n = 0;
        return d_->bulkOut(0x02, data, n, 1000);
    }
    // Chip memory write of data at address, in one piece.
    void writeMemory(uint16_t address, const std::vector<uint8_t>& data) {
        // The address is split high byte first: 4064 is 0x0FE0, so 0x2A gets 0x0F and 0x2B gets
        // 0xE0. It has to be set before the header, or the data would continue an earlier stream.
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(pairs({0x2A, uint8_t(address >> 8), 0x2B, uint8_t(address)}), UsbStatus::Ok);
        ASSERT_EQ(select(0x3C), UsbStatus::Ok);
        ASSERT_EQ(header(1, 0x82, uint32_t(data.size())), UsbStatus::Ok);
        ASSERT_EQ(bulkOut(data), UsbStatus::Ok);
    }
    // length counts the two bytes the chip sends ahead of the data, so 512 bytes of content need
    // 514. The result is cut to what arrived, so callers check its size before they index it.
    std::vector<uint8_t> readMemory(uint16_t address, uint32_t length) {
        EXPECT_EQ(pairs({0x2A, uint8_t(address >> 8), 0x2B, uint8_t(address)}), UsbStatus::Ok);
        EXPECT_EQ(select(0x45), UsbStatus::Ok);
        EXPECT_EQ(header(0, 0x82, length), UsbStatus::Ok);
        std::vector<uint8_t> buf(length);
        size_t n = 0;
        EXPECT_EQ(bulkIn(buf, n), UsbStatus::Ok);
        buf.resize(n);
        return buf;
    }

private:
    // Shared ownership keeps the handle open as long as the Wire lives, so a test may pass
    // bench.open() straight in without a variable of its own.
    std::shared_ptr<platform::usb::IUsbDevice> d_;
};

// The i >> 8 term makes each 256-byte block differ from the one before. With seed 9, byte 0 is 9
// and byte 256 is 10; without the term both would be 9, and data shifted by 256 bytes would still
// compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

TEST(SimK470, IdentityFollowsTheConfiguration) {
    SimTestBench bench;
    auto d = bench.open();
    EXPECT_EQ(d->deviceDescriptor().idVendor, velkaro::vendorId());
    EXPECT_EQ(d->deviceDescriptor().idProduct, 0x0100);
    EXPECT_EQ(d->deviceDescriptor().bcdDevice, 0x0300);
    EXPECT_EQ(d->speed(), platform::usb::UsbSpeed::High);
    EXPECT_EQ(d->endpoints().bulkIn, 0x81);
    EXPECT_EQ(d->endpoints().bulkOut, 0x02);
    EXPECT_EQ(d->endpoints().interruptIn, 0x83);
    Wire w(d);
    uint8_t status = 0xFF;
    EXPECT_EQ(w.in(0x8E, 0, status), UsbStatus::Ok);
    EXPECT_EQ(status & 0x08, 0);
    // The speed changes while the handle is open. The same handle must then report the new status
    // bit and the full-speed bulk packet size of 64.
    bench.device().setFullSpeed(true);
    EXPECT_EQ(w.in(0x8E, 0, status), UsbStatus::Ok);
    EXPECT_EQ(status & 0x08, 0x08);
    EXPECT_EQ(d->endpoints().maxPacketBulk, 64);
}

// Negative controls: each malformed request is refused, logged as a protocol error and never
// applied.
TEST(SimK470, MalformedRequestsAreRefusedAndReported) {
    SimTestBench bench;
    bench.expectProtocolErrors();
    Wire w(bench.open());
    // One refused request: what labels a failure, run sends the request and returns its status.
    struct Case {
        const char* what;
        // Some cases need a valid select first. If that select fails, run returns Ok, so the
        // expectation of a Stall fails and the case cannot pass for the wrong reason.
        std::function<UsbStatus()> run;
    };
    // Captured by reference in the cases below, so both have to outlive the table.
    std::vector<uint8_t> buf(512);
    size_t n = 0;
    const std::vector<Case> cases = {
        {"request code 0x04 for one byte", [&] { return w.out(0x83, {0x10}, 0, 0x04); }},
        {"request code 0x0C for a pair",
         [&] {
             // Two bytes would go out as 0x04 by default; the explicit 0x0C is the only thing
             // wrong here.
             return w.out(0x83, {0x10, 1}, 0, 0x0C);
         }},
        {"unknown value",
         [&] {
             return w.out(0x85, {0x10, 1});
         }},
        {"odd pair list",
         [&] {
             return w.out(0x83, {0x10, 1, 0x11});
         }},
        {"33 pairs", [&] { return w.out(0x83, std::vector<uint8_t>(66, 0x20)); }},
        {"register write with an index",
         [&] {
             return w.out(0x83, {0x10, 1}, 5);
         }},
        {"header of 7 bytes",
         [&] {
             // One byte short of what header() sends: the top byte of the length is missing.
             return w.out(0x82, {0, 0, 0x82, 0, 1, 0, 0});
         }},
        {"header of 0 bytes length",
         [&] { return w.select(0x45) == UsbStatus::Ok ? w.header(0, 0x82, 0) : UsbStatus::Ok; }},
        {"header port for gamma on the memory port",
         [&] { return w.select(0x3C) == UsbStatus::Ok ? w.header(1, 0, 16) : UsbStatus::Ok; }},
        {"header read on a write port",
         [&] { return w.select(0x28) == UsbStatus::Ok ? w.header(0, 0x82, 16) : UsbStatus::Ok; }},
        {"header for an unselected port",
         [&] { return w.select(0x10) == UsbStatus::Ok ? w.header(0, 0x82, 16) : UsbStatus::Ok; }},
        {"unknown control index", [&] { return w.out(0x8C, {0x01}, 0x11); }},
        {"clock code without bit 7", [&] { return w.out(0x8C, {0x24}, 0x10); }},
        {"cancel with another byte", [&] { return w.out(0x8C, {0x11}, 0x19); }},
        {"two-byte status read",
         [&] {
             uint8_t v;
             return w.in(0x8E, 0, v, 2);
         }},
        {"unknown status index",
         [&] {
             uint8_t v;
             return w.in(0x8E, 0x19, v);
         }},
        {"read of an unknown value",
         [&] {
             uint8_t v;
             return w.in(0x85, 0, v);
         }},
        {"bulk read without header", [&] { return w.bulkIn(buf, n); }},
        {"bulk write without header", [&] { return w.bulkOut(std::vector<uint8_t>(16)); }},
        {"bulk read beyond the announced length",
         [&] {
             // The header is valid and announces 100 bytes. A buffer rounded up to a whole
             // 512-byte packet is accepted elsewhere, as with 2 bytes read into 512 or 514 into
             // 1024. Here 100 rounds up to 512, and 1024 goes beyond that.
             w.select(0x45);
             w.header(0, 0x82, 100);
             std::vector<uint8_t> big(1024);
             return w.bulkIn(big, n);
         }},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the checks below concern this case alone; the error count
        // is expected to be 1 every time, not a growing total.
        bench.device().clearWireLog();
        EXPECT_EQ(c.run(), UsbStatus::Stall) << c.what;
        EXPECT_EQ(bench.protocolErrors().size(), 1u) << c.what;
        const auto log = bench.device().wireLog();
        ASSERT_FALSE(log.empty()) << c.what;
        // Looks at the last entry because a case may log a valid select or header before the
        // request that is refused.
        EXPECT_TRUE(log.back().protocolError) << c.what;
    }
    // None of the refused register writes reached the register file.
    EXPECT_EQ(bench.device().snapshot().reg(0x10), 0);
    // 0x20 is the register that the list of 33 pairs repeats; the other refused lists begin with
    // 0x10.
    EXPECT_EQ(bench.device().snapshot().reg(0x20), 0);
}

TEST(SimK470, RegisterFileAppliesPairsInOrderWithLiveBits) {
    SimTestBench bench;
    Wire w(bench.open());
    ASSERT_EQ(w.pairs({0x25, 1, 0x26, 2, 0x25, 3, 0x01, 0xFF}), UsbStatus::Ok);
    EXPECT_EQ(bench.device().snapshot().reg(0x25), 3);  // the later pair wins
    // Joins two neighbouring registers with the lower-numbered one on top: 0x25 holds 3 and 0x26
    // holds 2, which gives 0x0302.
    EXPECT_EQ(bench.device().snapshot().regValue(0x25, 2), 0x0302u);
    EXPECT_EQ(w.read(0x01), 0x7F);      // bit 7: a CCD, not one colour per line
    EXPECT_EQ(w.read(0x41) & 0x80, 0);  // not initialised yet
    ASSERT_EQ(w.pairs({0x03, 0x80}), UsbStatus::Ok);
    EXPECT_EQ(w.read(0x41) & 0x88, 0x88);  // initialised, carriage at home

    // AFE registers commit on the write of 0x3B.
    ASSERT_EQ(w.pairs({0x51, 0x28, 0x3A, 0x01, 0x3B, 0x60}), UsbStatus::Ok);
    // 0x51 picks the AFE register, 0x3A supplies the high byte and 0x3B the low byte: 0x01 and
    // 0x60 make 0x0160.
    EXPECT_EQ(bench.device().snapshot().afe[0x28], 0x0160);
    // Stops short of 0x3B on purpose: the high byte alone must leave AFE register 0x20 unchanged.
    ASSERT_EQ(w.pairs({0x51, 0x20, 0x3A, 0x00}), UsbStatus::Ok);
    EXPECT_EQ(bench.device().snapshot().afe[0x20], 0);

    // FIFO level and produced total, big-endian across their registers; 0x0D := 1 clears them.
    bench.device().pushImage(pattern(0x12345, 1));
    // The level 0x012345 is spread over 0x42, 0x43 and 0x44, top byte first. 0x4D holds the low
    // byte of the produced total, which equals the level here because nothing has been read yet.
    EXPECT_EQ(w.read(0x42), 0x01);
    EXPECT_EQ(w.read(0x43), 0x23);
    EXPECT_EQ(w.read(0x44), 0x45);
    EXPECT_EQ(w.read(0x4D), 0x45);
    // Bit 4 of 0x41 is set while the FIFO holds data and drops once 0x0D clears it.
    EXPECT_EQ(w.read(0x41) & 0x10, 0x10);
    ASSERT_EQ(w.pairs({0x0D, 1}), UsbStatus::Ok);
    EXPECT_EQ(w.read(0x44), 0);
    EXPECT_EQ(w.read(0x4D), 0);
    EXPECT_EQ(w.read(0x41) & 0x10, 0);

    // Clock code and button phase.
    ASSERT_EQ(w.out(0x8C, {0xA4}, 0x10), UsbStatus::Ok);
    EXPECT_EQ(bench.device().snapshot().controllerClockMHz, 30);
    EXPECT_EQ(bench.device().snapshot().systemClockCode, 4);
    uint8_t phase = 0;
    ASSERT_EQ(w.in(0x8A, 0, phase), UsbStatus::Ok);
    // The idle value, with no button down. A pressed button clears its bit.
    EXPECT_EQ(phase, 0x7E);
}

TEST(SimK470, ChipMemoryIsARegionStoreReadWithTwoLeadingBytes) {
    SimTestBench bench;
    Wire w(bench.open());
    const auto cache = pattern(512, 9);
    w.writeMemory(4064, cache);
    // cacheBlock() returns the region that was written at address 4064.
    EXPECT_EQ(bench.device().cacheBlock(), cache);
    const auto back = w.readMemory(4064, 514);
    ASSERT_EQ(back.size(), 514u);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_TRUE(std::equal(cache.begin(), cache.end(), back.begin() + 2));

    // A completed memory read disarms the address: the same port then reads the image FIFO.
    bench.device().pushImage(std::vector<uint8_t>{0xAB, 0xCD});
    ASSERT_EQ(w.select(0x45), UsbStatus::Ok);
    ASSERT_EQ(w.header(0, 0x82, 2), UsbStatus::Ok);
    std::vector<uint8_t> img(512);
    size_t n = 0;
    ASSERT_EQ(w.bulkIn(img, n), UsbStatus::Ok);
    ASSERT_EQ(n, 2u);  // the padding of the packet is not served
    EXPECT_EQ(img[0], 0xAB);

    // A stream continues across headers until the address is set again; a new stream replaces the
    // region.
    ASSERT_EQ(w.pairs({0x2A, 0, 0x2B, 0}), UsbStatus::Ok);
    ASSERT_EQ(w.select(0x3C), UsbStatus::Ok);
    for (int part = 0; part < 2; ++part) {
        ASSERT_EQ(w.header(1, 0x82, 4), UsbStatus::Ok);
        // The first byte is the part number, so the stored region shows both the order of the two
        // parts and that the second was appended at offset 4.
        ASSERT_EQ(w.bulkOut({uint8_t(part), 1, 2, 3}), UsbStatus::Ok);
    }
    EXPECT_EQ(bench.device().memoryRegion(0), (std::vector<uint8_t>{0, 1, 2, 3, 1, 1, 2, 3}));
    // writeMemory() sets the address anew, so this starts a new stream. The region shrinks to two
    // bytes; the six old ones behind them do not survive.
    w.writeMemory(0, {7, 7});
    EXPECT_EQ(bench.device().memoryRegion(0), (std::vector<uint8_t>{7, 7}));
}

TEST(SimK470, GammaMemoryHoldsThreeTablesOfWords) {
    SimTestBench bench;
    Wire w(bench.open());
    std::vector<uint8_t> table(512);
    // Low and high byte run in opposite directions, so swapped bytes would show: entry 0 is stored
    // as 00 FF and has to decode to 0xFF00, entry 255 to 0x00FF.
    for (int i = 0; i < 256; ++i) table[2 * i] = uint8_t(i), table[2 * i + 1] = uint8_t(255 - i);
    // 0x5B and 0x5C hold the high and low byte of an address counted in entries, not bytes: 0x0100
    // is entry 256, the first of the second table.
    ASSERT_EQ(w.pairs({0x5B, 0x01, 0x5C, 0x00}), UsbStatus::Ok);  // green at entry 256
    ASSERT_EQ(w.select(0x28), UsbStatus::Ok);
    ASSERT_EQ(w.header(1, 0x00, 512), UsbStatus::Ok);
    ASSERT_EQ(w.bulkOut(table), UsbStatus::Ok);
    const auto green = bench.device().gammaTable(1);
    EXPECT_EQ(green[0], 0xFF00);
    EXPECT_EQ(green[255], 0x00FF);
    EXPECT_EQ(bench.device().gammaTable(0)[0], 0);

    ASSERT_EQ(w.pairs({0x5B, 0x01, 0x5C, 0x00}), UsbStatus::Ok);
    ASSERT_EQ(w.select(0x4E), UsbStatus::Ok);
    // The gamma read has two leading bytes like the memory read, hence 514 for a table of 512. The
    // buffer is rounded up to two whole packets.
    ASSERT_EQ(w.header(0, 0x82, 514), UsbStatus::Ok);
    std::vector<uint8_t> back(1024);
    size_t n = 0;
    ASSERT_EQ(w.bulkIn(back, n), UsbStatus::Ok);
    ASSERT_EQ(n, 514u);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), back.begin() + 2));

    // The gamma memory ends after the blue table.
    bench.expectProtocolErrors();
    // 0x0201 is entry 513. A table of 256 entries from there would end at 769, one past the 768
    // entries of three tables. The header alone is refused, before any data is sent.
    ASSERT_EQ(w.pairs({0x5B, 0x02, 0x5C, 0x01}), UsbStatus::Ok);
    ASSERT_EQ(w.select(0x28), UsbStatus::Ok);
    EXPECT_EQ(w.header(1, 0x00, 512), UsbStatus::Stall);
    EXPECT_EQ(bench.protocolErrors().size(), 1u);
}

TEST(SimK470, ShadingRegionDecodesIntoSlotsSkippingTheBlockTails) {
    SimTestBench bench;
    Wire w(bench.open());
    // 200 slots of 6 words laid out as the host streams them: after every 510 words two words that
    // are not slot data.
    std::vector<uint16_t> words;
    for (int slot = 0; slot < 200; ++slot)
        for (int k = 0; k < 6; ++k) {
            // Tested before each word is added, so the filler lands on words 510 and 511 of every
            // 512-word block. The 1200 data words get two such fillers, 1204 words in all.
            if (words.size() % 512 == 510) words.insert(words.end(), {0xDEAD, 0xBEEF});
            words.push_back(uint16_t(slot * 10 + k));
        }
    std::vector<uint8_t> bytes;
    // Words travel low byte first.
    for (uint16_t v : words) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
    w.writeMemory(0, bytes);
    const auto slots = bench.device().shadingSlots();
    ASSERT_EQ(slots.size(), 200u);
    // 85 slots of 6 words fill exactly 510 words, so slot 85 is the first one behind a filler. A
    // decoder that did not skip it would find 0xDEAD here.
    EXPECT_EQ(slots[85].dark[0], 850);
    // Dark and gain alternate within a slot, colour by colour: word 0 is dark[0], word 1 gain[0],
    // and word 5 gain[2], hence 85 * 10 + 5.
    EXPECT_EQ(slots[85].gain[2], 855);
    EXPECT_EQ(slots[199].gain[0], 1991);
    EXPECT_EQ(bench.device().shadingForMergedPixel(0).dark[1], 22);  // slot 2 serves pixel 0
    ASSERT_EQ(w.pairs({0x06, 0x08}), UsbStatus::Ok);
    // Slots run two ahead of pixels, so pixel 198 needs slot 200, one past the last that was
    // written. The answer is a gain of 16384 and the missing-slot counter goes up by one.
    EXPECT_EQ(bench.device().shadingForMergedPixel(198).gain[0], 16384);
    EXPECT_EQ(bench.device().snapshot().counters.shadingSlotsMissing, 1u);
}

TEST(SimK470, ButtonsQueueEventsAndSetThePhase) {
    SimTestBench bench;
    auto d = bench.open();
    Wire w(d);
    std::vector<uint8_t> ev(1);
    size_t n = 0;
    const uint64_t t0 = bench.clock().peekMs();
    // With no event queued, the read waits out its full 32 ms on the simulated clock and reports a
    // timeout.
    EXPECT_EQ(d->interruptIn(0x83, ev, n, 32), UsbStatus::Timeout);
    EXPECT_EQ(bench.clock().peekMs() - t0, 32u);

    bench.device().pressButton(1);
    bench.device().pressButton(3);
    uint8_t phase = 0;
    ASSERT_EQ(w.in(0x8A, 0, phase), UsbStatus::Ok);
    // Button 1 clears bit 0x10 and button 3 clears bit 0x02. pressButton() counts from 0, while
    // the control file counts from 1: "press 4" there gives the same 0x02 as pressButton(3).
    EXPECT_EQ(phase, 0x7E ^ 0x12);
    // Each read takes one event, oldest first. Taking it does not release the button, so button 3
    // still shows as down at the end of the test.
    ASSERT_EQ(d->interruptIn(0x83, ev, n, 32), UsbStatus::Ok);
    EXPECT_EQ(ev[0], 0x10);
    ASSERT_EQ(d->interruptIn(0x83, ev, n, 32), UsbStatus::Ok);
    EXPECT_EQ(ev[0], 0x02);
    bench.device().releaseButton(1);
    ASSERT_EQ(w.in(0x8A, 0, phase), UsbStatus::Ok);
    EXPECT_EQ(phase, 0x7E ^ 0x02);
}

// A control-file press holds its button down for a few reads, is up for two, and each line is
// pressed once even by a second device reading the same file (another process's scanner).
TEST(SimK470, ControlFilePressesHoldForAFewReadsAndComeOncePerLine) {
    test::TempRoot root{test::TempRoot::Options{.virtualClock = false}};
    SimTestBench bench;
    const auto file = root.path() / "buttons";
    { std::ofstream(file) << "press 3\nbogus\npress 3\npress 1\npress 9\n"; }
    // The stream above lives in a block of its own, so the file is flushed and closed before the
    // device looks at it.
    bench.device().setButtonControlFile(file);
    auto d = bench.open();
    Wire w(d);
    std::vector<uint8_t> ev(1);
    size_t n = 0;
    // Folds a timeout into 0, so 0 stands for "no button event" in the checks below.
    auto read = [&]() -> int { return d->interruptIn(0x83, ev, n, 32) == UsbStatus::Ok ? ev[0] : 0; };
    const int k = SimK470::kControlPressReads;
    for (int i = 0; i < k; ++i) EXPECT_EQ(read(), 0x08) << i;
    uint8_t phase = 0;
    ASSERT_EQ(w.in(0x8A, 0, phase), UsbStatus::Ok);
    EXPECT_EQ(phase, 0x7E);  // button 3 is up again
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    for (int i = 0; i < k; ++i) EXPECT_EQ(read(), 0x08) << i;  // the line after the bad one
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    // Uses up only the first read of this press; the others are taken near the end of the test.
    EXPECT_EQ(read(), 0x04);
    ASSERT_EQ(w.in(0x8A, 0, phase), UsbStatus::Ok);
    EXPECT_EQ(phase, 0x7E ^ 0x04);                        // held while its reads last
    { std::ofstream(file, std::ios::app) << "press 4"; }  // not yet a whole line

    // A second simulator on the same file. The three good lines before "press 9" were already
    // taken by the first device, so none of them may show up here.
    SimTestBench other;
    other.device().setButtonControlFile(file);
    auto d2 = other.open();
    auto read2 = [&]() -> int { return d2->interruptIn(0x83, ev, n, 32) == UsbStatus::Ok ? ev[0] : 0; };
    EXPECT_EQ(read2(), 0);  // "press 9" is no button; "press 4" is unfinished
    { std::ofstream(file, std::ios::app) << "\n"; }
    // The newline completes "press 4", and the second device is the first to read it, so the press
    // belongs to that device.
    EXPECT_EQ(read2(), 0x02);
    // Starts at 1 because one read of this press was taken above.
    for (int i = 1; i < k; ++i) read();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read(), 0);  // the first device's button 1 went up; nothing is left for it
}

TEST(SimK470, EveryTransferCostsVirtualTime) {
    SimTestBench bench;
    Wire w(bench.open());
    const uint64_t t0 = bench.clock().peekMs();
    for (int i = 0; i < 40; ++i) w.select(0x10);  // 40 x 0.25 ms
    // Fractions of a millisecond have to add up: rounding each select on its own would give 0 or
    // 40 instead of 10.
    EXPECT_EQ(bench.clock().peekMs() - t0, 10u);

    bench.device().pushImage(std::vector<uint8_t>(3'500'000));
    w.select(0x45);
    w.header(0, 0x82, 3'500'000);
    // Taken after the select and the header, so that only the bulk reads are measured.
    const uint64_t t1 = bench.clock().peekMs();
    size_t total = 0, n = 0;
    while (total < 3'500'000) {
        // 61440 is 120 packets of 512 bytes. 56 full reads leave 59,360 bytes for the last one.
        std::vector<uint8_t> buf(std::min<size_t>(61440, 3'500'000 - total));
        // An error or an empty read ends the loop, which could otherwise run forever; the check of
        // total then reports the shortfall.
        if (w.bulkIn(buf, n) != UsbStatus::Ok || n == 0) break;
        total += n;
    }
    EXPECT_EQ(total, 3'500'000u);
    // 3.5 MB at 35 MB/s, within a millisecond of rounding.
    EXPECT_NEAR(double(bench.clock().peekMs() - t1), 100.0, 1.0);

    bench.device().setFullSpeed(true);
    const uint64_t t2 = bench.clock().peekMs();
    for (int i = 0; i < 10; ++i) w.select(0x10);
    // At full speed a select costs 1 ms, four times the 0.25 ms seen above.
    EXPECT_EQ(bench.clock().peekMs() - t2, 10u);
}

TEST(SimK470, DroppedAcknowledgeDiscardsTheWriteUntilItIsResent) {
    SimTestBench bench;
    Wire w(bench.open());
    bench.device().dropAcknowledges(1);
    // The transfer itself succeeds although the write is discarded. Only bit 0 of status index
    // 0x20 tells the host, which is why a write has to be followed by that check.
    ASSERT_EQ(w.pairs({0x30, 0x55}), UsbStatus::Ok);
    uint8_t ack = 1;
    ASSERT_EQ(w.in(0x8E, 0x20, ack), UsbStatus::Ok);
    EXPECT_EQ(ack & 1, 0);
    EXPECT_EQ(bench.device().snapshot().reg(0x30), 0);
    ASSERT_EQ(w.pairs({0x30, 0x55}), UsbStatus::Ok);
    ASSERT_EQ(w.in(0x8E, 0x20, ack), UsbStatus::Ok);
    EXPECT_EQ(ack & 1, 1);
    EXPECT_EQ(bench.device().snapshot().reg(0x30), 0x55);
}

TEST(SimK470, MemoryInterfaceIsBusyBrieflyAfterAWrite) {
    SimTestBench bench;
    Wire w(bench.open());
    w.writeMemory(4096, pattern(64, 3));
    uint8_t s = 0;
    ASSERT_EQ(w.in(0x8E, 0x18, s), UsbStatus::Ok);
    EXPECT_EQ(s & 0x0C, 0x0C);
    // Counts the read above as the first. The busy bits have to be clear by the ninth read; a
    // tenth fails the test, so a device that stays busy cannot hang it.
    int polls = 1;
    while (s & 0x0C) {
        ASSERT_EQ(w.in(0x8E, 0x18, s), UsbStatus::Ok);
        ASSERT_LT(++polls, 10);
    }
    // Raises the busy bits without any new write, and they must read as set.
    bench.device().setMemoryBusyStuck(true);
    ASSERT_EQ(w.in(0x8E, 0x18, s), UsbStatus::Ok);
    EXPECT_EQ(s & 0x0C, 0x0C);
}

// A physics stand-in: records the hooks and produces numbered lines of 100 bytes, 2 ms each.
class LineMaker : public SimPhysics {
public:
    std::vector<std::pair<uint8_t, uint8_t>> written;
    // Serves three purposes: the lines still to come, the fill value of the next line, and whether
    // the scan still counts as running.
    int linesLeft = 5;
    void registerWritten(SimK470&, uint8_t reg, uint8_t, uint8_t value) override { written.emplace_back(reg, value); }
    // Sets bit 0 of 0x41 while lines remain and passes the other bits, and all other registers,
    // through unchanged.
    uint8_t registerRead(SimK470&, uint8_t reg, uint8_t value) override {
        return reg == 0x41 && linesLeft > 0 ? uint8_t(value | 0x01) : value;
    }
    // Makes one line per call whatever size is asked for; false means that no more image will
    // come.
    bool produceImage(SimK470& device, size_t) override {
        if (linesLeft == 0) return false;
        // The value is taken before the decrement, so five lines are filled with 5, 4, 3, 2 and 1.
        device.pushImage(std::vector<uint8_t>(100, uint8_t(linesLeft--)));
        device.spendMicros(2000);
        return true;
    }
    std::vector<uint8_t> saveState() const override { return {uint8_t(linesLeft)}; }
    bool loadState(std::span<const uint8_t> b) override {
        // Checks the size before touching linesLeft, so a refused state changes nothing.
        if (b.size() != 1) return false;
        linesLeft = b[0];
        return true;
    }
};

TEST(SimK470, PhysicsHooksSeeWritesAndProduceTheImage) {
    SimTestBench bench;
    auto physics = std::make_shared<LineMaker>();
    bench.device().setPhysics(physics);
    Wire w(bench.open());
    ASSERT_EQ(w.pairs({0x01, 0x01, 0x0F, 0xFF}), UsbStatus::Ok);
    EXPECT_EQ(physics->written, (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, 0x01}, {0x0F, 0xFF}}));
    EXPECT_EQ(w.read(0x41) & 0x01, 0x01);

    ASSERT_EQ(w.select(0x45), UsbStatus::Ok);
    // Announces 1000 bytes although only 500 will ever be produced, so the read has to end because
    // the image does, not because the length is reached.
    ASSERT_EQ(w.header(0, 0x82, 1000), UsbStatus::Ok);
    std::vector<uint8_t> buf(512);
    size_t n = 0;
    const uint64_t t0 = bench.clock().peekMs();
    ASSERT_EQ(w.bulkIn(buf, n), UsbStatus::Ok);
    EXPECT_EQ(n, 500u);  // the scan ended after 5 lines: a short transfer
    // Five lines at 2 ms each are spent inside this one bulk read.
    EXPECT_GE(bench.clock().peekMs() - t0, 10u);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[499], 1);
    EXPECT_EQ(w.read(0x41) & 0x01, 0);
    EXPECT_EQ(bench.device().snapshot().producedBytes, 500u);
}

TEST(SimK470, StateSurvivesSaveAndLoadAndDamagedStatesAreRefused) {
    SimTestBench bench;
    auto physics = std::make_shared<LineMaker>();
    // Differs from the initial 5, so finding 42 in the other object proves that it came from the
    // saved state.
    physics->linesLeft = 42;
    bench.device().setPhysics(physics);
    Wire w(bench.open());
    w.writeMemory(4064, pattern(512, 4));
    ASSERT_EQ(w.pairs({0x05, 0x40, 0x51, 0x03, 0x3A, 0, 0x3B, 0x0F}), UsbStatus::Ok);
    const auto state = bench.device().saveState();

    SimK470 other;
    auto otherPhysics = std::make_shared<LineMaker>();
    // Attached before the load, so that there is an object to take the physics part of the state.
    other.setPhysics(otherPhysics);
    std::string error;
    ASSERT_TRUE(other.loadState(state, error)) << error;
    EXPECT_EQ(other.cacheBlock(), pattern(512, 4));
    EXPECT_EQ(other.snapshot().reg(0x05), 0x40);
    EXPECT_EQ(other.snapshot().afe[0x03], 0x0F);
    EXPECT_EQ(otherPhysics->linesLeft, 42);

    // Every truncation and a flipped magic leave the device as it was.
    SimK470 fresh;
    // Samples the prefixes in steps of 97 bytes, beginning with the empty one.
    for (size_t cut = 0; cut < state.size(); cut += 97) {
        EXPECT_FALSE(fresh.loadState(std::span(state).first(cut), error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    auto bad = state;
    bad[0] ^= 1;
    EXPECT_FALSE(fresh.loadState(bad, error));
    // Checked on the device that went through all the refused loads, so a load that applied part
    // of its input before failing would show here.
    EXPECT_TRUE(fresh.memoryRegions().empty());
    EXPECT_EQ(fresh.snapshot().reg(0x05), 0);

    test::TempRoot root{test::TempRoot::Options{.virtualClock = false}};
    const auto file = root.path() / "k470-sim.state";
    ASSERT_TRUE(bench.device().saveToFile(file, error)) << error;
    // Has no physics attached although the saved state contains a physics part; the load must
    // succeed all the same.
    SimK470 fromFile;
    ASSERT_TRUE(fromFile.loadFromFile(file, error)) << error;
    EXPECT_EQ(fromFile.cacheBlock(), pattern(512, 4));
}

TEST(SimK470, PowerCycleClearsRegistersAndKeepsMemoryWhenAsked) {
    SimTestBench bench;
    Wire w(bench.open());
    w.writeMemory(4064, pattern(512, 5));
    ASSERT_EQ(w.pairs({0x03, 0x80, 0x30, 0x12}), UsbStatus::Ok);
    // Leaves an event in the queue, which the power cycle has to drop: the interrupt read below
    // must time out.
    bench.device().pressButton(0);
    bench.device().powerCycle(true);
    EXPECT_EQ(bench.device().snapshot().reg(0x30), 0);
    // Goes through the handle opened before the power cycle, which must still work afterwards.
    EXPECT_EQ(w.read(0x41) & 0x80, 0);
    EXPECT_EQ(bench.device().cacheBlock(), pattern(512, 5));
    std::vector<uint8_t> ev(1);
    size_t n = 0;
    EXPECT_EQ(bench.open()->interruptIn(0x83, ev, n, 32), UsbStatus::Timeout);
    bench.device().powerCycle(false);
    EXPECT_TRUE(bench.device().cacheBlock().empty());
}

TEST(SimBackend, OpensOnlyTheK470AndServesAsTheSimBackend) {
    SimTestBench bench;
    std::string error;
    EXPECT_EQ(bench.backend().open(velkaro::vendorId(), 0x0101, "", error), nullptr);
    EXPECT_FALSE(error.empty());
    {
        // Scoped, so that the handle closes at the end of the block and the count can be seen to
        // return to zero.
        auto h = bench.open();
        EXPECT_EQ(bench.backend().openHandles(), 1);
    }
    EXPECT_EQ(bench.backend().openHandles(), 0);
    bench.device().unplug();
    EXPECT_TRUE(bench.backend().enumerate(error).empty());
    bench.device().plugBack();
    ASSERT_EQ(bench.backend().enumerate(error).size(), 1u);
    EXPECT_EQ(bench.backend().enumerate(error)[0].name, "sim-0");

    // The provider is shared by the whole process. The old one is kept and put back at the end,
    // and it is emptied here so that the backend found below can only come from
    // registerSimBackend().
    auto old = platform::usb::setSimBackendProvider(nullptr);
    registerSimBackend();
    auto chosen = platform::usb::selectBackend(platform::usb::DeviceChoice::Sim, velkaro::vendorId(), 0x0100, error);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, SimBackend::process());
    // The process backend keeps one K470 for the life of the process.
    EXPECT_EQ(SimBackend::process()->devices().size(), 1u);
    platform::usb::setSimBackendProvider(old);
}

}  // namespace
}  // namespace k470::sim

namespace k470::sim {
namespace {

// The module a scanner access library loads: its K470 keeps its memory when every user of the
// module has unloaded it, and it runs on the clock it is given.
TEST(SimModule, KeepsTheDeviceAcrossUnloadAndLoad) {
    test::TempRoot root;
    const std::filesystem::path file = K470_SIM_MODULE_FILE;
    using Entry = platform::usb::IUsbBackend* (*)(platform::IClock*);
    const std::vector<uint8_t> cache(512, 0x5A);
    // Loads the module, uses its device and drops both on return. Each failure yields an empty
    // vector, which the size check at the end catches.
    auto useModule = [&](bool write) {
        std::string error;
        // Declared before the device and the Wire, so it is destroyed after them. The device's
        // code lives in the module and must not be unloaded while a handle is still open.
        auto module = platform::Module::load(file, error);
        EXPECT_NE(module, nullptr) << error;
        if (!module) return std::vector<uint8_t>{};
        auto entry = module->bind<Entry>("K470Sim_UsbBackend");
        EXPECT_NE(entry, nullptr);
        if (!entry) return std::vector<uint8_t>{};
        auto device = entry(root.clock())->open(velkaro::vendorId(), 0x0100, "", error);
        EXPECT_NE(device, nullptr) << error;
        if (!device) return std::vector<uint8_t>{};
        Wire w(device);
        const uint64_t t0 = root.clock()->peekMs();
        if (write) w.writeMemory(4064, cache);
        auto back = w.readMemory(4064, 514);
        EXPECT_GT(root.clock()->peekMs(), t0);  // the module's device spends the caller's time
        return back;
    };
    useModule(true);
    // Writes nothing this time, so the bytes it finds must have outlasted the unload.
    const auto back = useModule(false);
    ASSERT_EQ(back.size(), 514u);
    EXPECT_TRUE(std::equal(cache.begin(), cache.end(), back.begin() + 2));
}

TEST(SimModule, InstallsAsTheSimBackend) {
    test::TempRoot root;
    auto old = platform::usb::setSimBackendProvider(nullptr);
    std::string error;
    // A path that does not exist has to be reported as an error. The valid file must still install
    // after the failed attempt.
    EXPECT_FALSE(platform::usb::installSimBackendModule(
        std::filesystem::path(K470_SIM_MODULE_FILE).parent_path() / "libk470_missing.so", error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(platform::usb::installSimBackendModule(K470_SIM_MODULE_FILE, error)) << error;
    auto backend = platform::usb::selectBackend(platform::usb::DeviceChoice::Sim, velkaro::vendorId(), 0x0100, error);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->backendName(), "sim");
    // Not this program's own simulator: the module's.
    EXPECT_NE(backend, std::static_pointer_cast<platform::usb::IUsbBackend>(SimBackend::process()));
    EXPECT_NE(backend->open(velkaro::vendorId(), 0x0100, "", error), nullptr);
    platform::usb::setSimBackendProvider(old);
}

}  // namespace
}  // namespace k470::sim

namespace k470::sim {
namespace {

TEST(SimBackend, PersistentBusSavesTheStateWhenTheHandleClosesAndSurvivesADamagedFile) {
    test::TempRoot root;
    const auto file = root.path() / "k470-sim.state";
    const std::vector<uint8_t> cache(512, 0x3C);
    {
        auto bus = SimBackend::persistent(file);
        std::string error;
        auto handle = bus->open(velkaro::vendorId(), 0x0100, "", error);
        ASSERT_NE(handle, nullptr) << error;
        // The temporary Wire is gone after this statement, but handle keeps the device open until
        // the block ends. It is destroyed before bus, so the bus still exists when the handle
        // closes.
        Wire(handle).writeMemory(4064, cache);
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // A new bus on the same file, so the cache can only come from the saved state.
    EXPECT_EQ(SimBackend::persistent(file)->devices()[0]->cacheBlock(), cache);

    // A damaged file leaves a powered-on scanner with empty memory, not a crash or a half state.
    std::filesystem::resize_file(file, 100);
    EXPECT_TRUE(SimBackend::persistent(file)->devices()[0]->cacheBlock().empty());
}

}  // namespace
}  // namespace k470::sim
