// The simulated K470's bulk pipe: headers, chip memory and gamma writes and reads, image data from the FIFO.
#include "simulator/scanner/SimK470.h"

#include <algorithm>
#include <cstring>

#include "simulator/scanner/SimK470Internal.h"

namespace k470::sim {

using namespace simdetail;

// ---------------------------------------------------------------- bulk transfers

std::string SimK470::header(std::span<const uint8_t> h) {
    // Counted before any check, so refused headers are in the figure too. The pending transfer
    // stays as it was until every check below has passed.
    ++counters_.bulkHeaders;
    if (h[0] > 1 || h[1] != 0 || h[3] != 0) return "malformed bulk header";
    // The length is little-endian: 00 02 00 00 in h[4] to h[7] announces 512 bytes.
    const uint32_t length = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (length == 0) return "bulk header announcing 0 bytes";
    const bool read = h[0] == 0;
    const uint8_t port = h[2];
    BulkTarget target = BulkTarget::None;
    // Memory and image reads share the same register and port, so only ramArmed_ tells them apart:
    // with an address still waiting the read goes to chip memory, otherwise to the image FIFO.
    if (selectedReg_ == kPortMemoryRead && read && port == kBulkPortMemory)
        target = ramArmed_ ? BulkTarget::MemoryRead : BulkTarget::ImageRead;
    else if (selectedReg_ == kPortGammaRead && read && port == kBulkPortMemory)
        target = BulkTarget::GammaRead;
    else if (selectedReg_ == kPortMemoryWrite && !read && port == kBulkPortMemory)
        target = BulkTarget::MemoryWrite;
    else if (selectedReg_ == kPortGammaWrite && !read && port == kBulkPortGamma)
        target = BulkTarget::GammaWrite;
    if (target == BulkTarget::None)
        return std::string("bulk header ") + (read ? "read" : "write") + " port " + hex(port) +
               " does not match the selected register " + hex(selectedReg_);
    // gammaWritePos_ runs on from one header to the next, so the bytes stored by earlier headers
    // count against the limit as well.
    if (target == BulkTarget::GammaWrite && gammaWritePos_ + length > kGammaBytes)
        return "gamma write beyond the gamma memory";

    // A new header is not refused while bytes are still due: the old transfer is counted as
    // abandoned and replaced whole.
    if (pending_.remaining > 0) ++counters_.abandonedBulk;
    pending_ = PendingBulk{};
    pending_.target = target;
    pending_.length = length;
    pending_.remaining = length;
    // The transfer keeps its own copy of the address, so a later change of ramAddr_ does not
    // redirect bytes already announced.
    pending_.address = ramAddr_;
    if (target == BulkTarget::MemoryRead) {
        // The fault is used up here, when the header is accepted, and the flag then carries it
        // through however many bulkIn calls the host splits the read into.
        auto it = std::find(corruptReads_.begin(), corruptReads_.end(), ramAddr_);
        if (it != corruptReads_.end()) {
            pending_.corrupt = true;
            corruptReads_.erase(it);
        }
    }
    // A memory write uses up the address as a memory read does: an image read (select 0x45
    // without an address write) may follow it.
    if (target == BulkTarget::MemoryWrite) ramArmed_ = false;
    // While the stream stays open, a further header appends instead of replacing: after a complete
    // write of 100 bytes, a second header for 50 fills bytes 100 to 149 of the same region.
    if (target == BulkTarget::MemoryWrite && !ramStreamOpen_) {
        // A write stream starting at an address replaces what was stored there.
        const bool ignored = std::find(ignoredWrites_.begin(), ignoredWrites_.end(), ramAddr_) != ignoredWrites_.end();
        // operator[] creates a missing region, so a header whose data never arrives still leaves
        // an empty region behind. At an ignored address the old bytes survive.
        if (!ignored) regions_[ramAddr_].clear();
        ramStreamOpen_ = true;
        ramWritePos_ = 0;
    }
    return {};
}

// The order of the checks matters. An injected failure is used up only by a transfer on the right
// endpoint of a plugged device, but it strikes before the header check, so it hits even when no
// transfer is pending.
std::optional<UsbStatus> SimK470::bulkRefusal(WireEntry& e, uint8_t expectedEndpoint, size_t length, bool read) {
    const std::string way = read ? "read" : "write";
    if (!plugged_) return UsbStatus::NoDevice;
    if (e.endpoint != expectedEndpoint) {
        refuse(e, "bulk " + way + " on an unknown endpoint");
        return UsbStatus::Stall;
    }
    if (failBulk_ > 0) {
        --failBulk_;
        chargeBulk(0);
        return failBulkStatus_;
    }
    const BulkTarget t = pending_.target;
    // A finished transfer sets the target back to None, which fits neither direction, so the host
    // needs a new header before it can move more data.
    const bool headerFits =
        read ? (t == BulkTarget::MemoryRead || t == BulkTarget::ImageRead || t == BulkTarget::GammaRead)
             : (t == BulkTarget::MemoryWrite || t == BulkTarget::GammaWrite);
    if (!headerFits) {
        refuse(e, "bulk " + way + " without a " + way + " header");
        return UsbStatus::Stall;
    }
    // The host may ask for up to a packet of padding (reckoned on the whole transfer, so not always
    // up to a packet boundary of what is left).
    if (length > withPadding(pending_.remaining)) {
        // With 512-byte packets and 1000 bytes due, a request for 1511 passes and one for 1512 is
        // refused.
        refuse(e, "bulk " + way + " beyond the announced length (" + std::to_string(pending_.remaining) + " due)");
        return UsbStatus::Stall;
    }
    return std::nullopt;
}

UsbStatus SimK470::bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) {
    // The mutex has to be recursive: serveImage calls the physics with this device, and the
    // physics adds its lines through pushImage or imageSpace, which lock again.
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = WireKind::BulkIn;
    e.endpoint = endpoint;
    e.requested = static_cast<uint32_t>(buffer.size());
    // Every way out goes through here exactly once, because the entry is moved into the log. The
    // data is taken from the buffer, so this must run after the buffer is filled.
    auto finish = [&](UsbStatus st, size_t n) {
        e.status = st;
        e.transferred = static_cast<uint32_t>(n);
        e.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(n, kLoggedBulkBytes)));
        transferred = n;
        log(std::move(e));
        return st;
    };
    if (const auto stop = bulkRefusal(e, kEpBulkIn, buffer.size(), true)) return finish(*stop, 0);
    const BulkTarget t = pending_.target;
    // The host gets only the announced bytes, never the padding it may ask for.
    const size_t want = std::min<size_t>(buffer.size(), pending_.remaining);
    size_t n = 0;
    UsbStatus st = UsbStatus::Ok;
    if (t == BulkTarget::ImageRead) {
        n = serveImage(buffer, want, st, timeoutMs);
    } else {
        for (size_t i = 0; i < want; ++i) {
            // The position counts from the start of the whole transfer, prefix included, so a read
            // split over several calls carries on where the last one stopped. The prefix bytes
            // read as 0, even in a corrupted read.
            const size_t pos = pending_.offset + i;
            uint8_t b = 0;
            if (pos >= kMemoryReadPrefix) {
                const size_t at = pos - kMemoryReadPrefix;
                if (t == BulkTarget::MemoryRead) {
                    auto it = regions_.find(pending_.address);
                    // Bytes past the end of the region, or of a region never written, read as 0.
                    if (it != regions_.end() && at < it->second.size()) b = it->second[at];
                    if (pending_.corrupt) b = static_cast<uint8_t>(~b);
                } else {
                    // gammaAddr_ counts entries and is doubled into bytes, low byte first: entry 5
                    // with at = 1 gives byte 11, the high half of gamma_[5].
                    const size_t byte = gammaAddr_ * 2 + at;
                    if (byte < kGammaBytes) b = static_cast<uint8_t>(gamma_[byte / 2] >> (8 * (byte % 2)));
                }
            }
            buffer[i] = b;
        }
        n = want;
    }
    // Only the bytes really delivered are taken off, so after a short or failed image read the
    // rest stays due and can be asked for again without a new header.
    pending_.offset += static_cast<uint32_t>(n);
    pending_.remaining -= static_cast<uint32_t>(n);
    if (pending_.remaining == 0) {
        // The address is used up only by the last byte; after that the same register selection
        // means an image read.
        if (t == BulkTarget::MemoryRead) ramArmed_ = false;
        pending_.target = BulkTarget::None;
    }
    counters_.bulkInBytes += n;
    chargeBulk(n);
    return finish(st, n);
}

size_t SimK470::serveImage(std::span<uint8_t> out, size_t want, UsbStatus& status, uint32_t timeoutMs) {
    status = UsbStatus::Ok;
    size_t avail = fifoLevel();
    int idleRounds = 0;
    // The physics is asked for more until the request is covered or it declines. A producer that
    // reports success 1001 times in a row without adding a byte is stopped, since the loop would
    // otherwise never end; what the FIFO holds is still served.
    while (avail < want && physics_) {
        if (!physics_->produceImage(*this, want - avail)) break;
        const size_t now = fifoLevel();
        if (now == avail && ++idleRounds > 1000) {
            reportProtocolError("the line producer claims to produce but adds nothing");
            break;
        }
        if (now != avail) idleRounds = 0;
        avail = now;
    }
    const size_t n = std::min(want, avail);
    // A read that would cross the mark fails whole. With the mark at 1000 and 900 bytes read,
    // asking for 100 succeeds, while 200 available bytes trip the fault and none are delivered.
    if (failImageAt_ && !imageFaultTripped_ && imageBytesRead_ + n > *failImageAt_) imageFaultTripped_ = true;
    if (imageFaultTripped_) {
        status = UsbStatus::Error;
        return 0;
    }
    if (n == 0 && config_.imageUnderrunTimesOut) {
        spendMicros(uint64_t(timeoutMs) * 1000);
        status = UsbStatus::Timeout;
        return 0;
    }
    // The source address is worked out only now, because producing lines may have moved the FIFO
    // or replaced its memory.
    if (n > 0) std::memcpy(out.data(), fifo_.get() + fifoHead_, n);
    fifoHead_ += n;
    imageBytesRead_ += n;
    if (fifoHead_ == fifoTail_) clearFifo();
    return n;
}

UsbStatus SimK470::bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred, uint32_t timeoutMs) {
    (void)timeoutMs;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    transferred = 0;
    WireEntry e;
    e.timeUs = nowUs();
    e.kind = WireKind::BulkOut;
    e.endpoint = endpoint;
    e.requested = static_cast<uint32_t>(data.size());
    // Taken before the checks, so the log shows the first bytes of a refused write too.
    e.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kLoggedBulkBytes)));
    auto finish = [&](UsbStatus st, size_t n) {
        e.status = st;
        e.transferred = static_cast<uint32_t>(n);
        transferred = n;
        log(std::move(e));
        return st;
    };
    if (const auto stop = bulkRefusal(e, kEpBulkOut, data.size(), false)) return finish(*stop, 0);
    const BulkTarget t = pending_.target;
    // Padding up to the packet crosses the wire but is not data.
    const size_t store = std::min<size_t>(data.size(), pending_.remaining);
    if (t == BulkTarget::MemoryWrite) {
        const bool ignored =
            std::find(ignoredWrites_.begin(), ignoredWrites_.end(), pending_.address) != ignoredWrites_.end();
        if (!ignored) {
            auto& region = regions_[pending_.address];
            if (region.size() < ramWritePos_ + store) region.resize(ramWritePos_ + store);
            std::memcpy(region.data() + ramWritePos_, data.data(), store);
        }
        // The position advances for ignored writes as well, so to the host the transfer looks like
        // any other.
        ramWritePos_ += static_cast<uint32_t>(store);
    } else {
        for (size_t i = 0; i < store; ++i) {
            const size_t byte = gammaWritePos_ + i;
            uint16_t& entry = gamma_[byte / 2];
            // Each byte replaces one half of its entry and keeps the other, so an entry may be
            // split between two transfers: 0x0123 arrives as 0x23, then 0x01.
            entry = byte % 2 ? static_cast<uint16_t>((entry & 0x00FF) | data[i] << 8)
                             : static_cast<uint16_t>((entry & 0xFF00) | data[i]);
        }
        gammaWritePos_ += static_cast<uint32_t>(store);
    }
    pending_.offset += static_cast<uint32_t>(store);
    pending_.remaining -= static_cast<uint32_t>(store);
    // Padding is counted, charged and reported as transferred, though only the announced bytes
    // were stored.
    counters_.bulkOutBytes += data.size();
    chargeBulk(data.size());
    if (pending_.remaining == 0) {
        // The busy time starts once the last announced byte is in, and after this transfer has
        // been charged to the clock.
        if (t == BulkTarget::MemoryWrite) memoryBusyUntilUs_ = nowUs() + kMemoryBusyUs;
        pending_.target = BulkTarget::None;
    }
    return finish(UsbStatus::Ok, data.size());
}

// ---------------------------------------------------------------- image FIFO

void SimK470::pushImage(std::span<const uint8_t> bytes) {
    // Held across both steps, so no other thread can move the FIFO between reserving the space and
    // filling it.
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const std::span<uint8_t> into = imageSpace(bytes.size());
    if (!bytes.empty()) std::memcpy(into.data(), bytes.data(), bytes.size());
}

std::span<uint8_t> SimK470::imageSpace(size_t n) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // With room 1000, head 600 and tail 900, a request for 200 does not fit behind the tail, but
    // the 300 unread bytes plus 200 do fit once moved to the front.
    if (fifoTail_ + n > fifoRoom_) {
        // What the host has not read yet moves to the front; the room grows only when that is not enough.
        const size_t level = fifoLevel();
        if (level + n > fifoRoom_) {
            // At least doubling keeps the number of copies low while a long scan pushes many small
            // lines.
            const size_t room = std::max(level + n, fifoRoom_ * 2);
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[room]);
            if (level > 0) std::memcpy(bigger.get(), fifo_.get() + fifoHead_, level);
            fifo_ = std::move(bigger);
            fifoRoom_ = room;
        } else if (level > 0) {
            // memmove, because the old and new places of the unread bytes may overlap.
            std::memmove(fifo_.get(), fifo_.get() + fifoHead_, level);
        }
        fifoHead_ = 0;
        fifoTail_ = level;
    }
    const std::span<uint8_t> space(fifo_.get() + fifoTail_, n);
    // The bytes count as present before the caller has written them, so the returned space must be
    // filled at once.
    fifoTail_ += n;
    produced_ += n;
    if (n > 0) dataStarted_ = true;
    return space;
}

void SimK470::resetFifo() {
    // Only the positions go back to 0; the memory is kept for the next scan.
    clearFifo();
    produced_ = 0;
    imageBytesRead_ = 0;
    dataStarted_ = false;
    // A bulk error that has struck ends with the reset; one still waiting applies to the next scan.
    if (imageFaultTripped_) {
        imageFaultTripped_ = false;
        failImageAt_.reset();
    }
}

}  // namespace k470::sim
