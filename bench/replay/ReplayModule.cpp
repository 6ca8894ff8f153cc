// A stand-in for the simulated K470's module that records the scanner's USB traffic once and plays it
// back later with no simulation behind it, so a benchmark can measure the host side alone (the
// scanner access library, the adapter, the data source and the host) at the cost of a read from the
// file (in the page cache after the first run) per transfer. It exports the simulator's entry and is copied over libk470sim.so in a benchmark's own
// run-time root:
//   K470_REPLAY_RECORD=file  the real simulator answers and every transfer is appended to file;
//   K470_REPLAY_FILE=file    the transfers are answered from file;
//   K470_REPLAY_LINK_MBS=n   (with K470_REPLAY_FILE) image data arrives no faster than n MB per real
//                            second, as over a real scanner's link; unset, it comes at memory speed.
// Playback answers each request with the next recorded one of the same kind and fields. The bulk
// reads are the exception: what the device sends over its bulk endpoint is one stream, which the host
// may cut into reads other than the recorded ones (its reader's chunks meet the ring's end at other
// places when the host keeps up at another pace), so each bulk read gets what the host's last bulk
// header still announces, from where the stream's previous read stopped. The host may
// poll a status a different number of times than when it was recorded (its reader thread races the
// main one), so a request that is not next is looked for a little further on, and a poll that was not
// recorded at all is answered as the last one like it was; both are counted and written beside the
// recording at exit, so a benchmark can tell a faithful replay from a drifting one.

#include "platform/clock/Clock.h"
#include "platform/usb/UsbBackend.h"
#include "scanner_access/usb/VendorRequests.h"
#include "simulator/scanner/SimBackend.h"
#include "simulator/scanner/physics/K470Physics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace k470::platform::usb;

enum class Kind : uint8_t { ControlIn, ControlOut, BulkIn, BulkOut, InterruptIn };

constexpr char kMagic[8] = {'K', '4', '7', '0', 'R', 'P', 'L', '1'};

// One transfer as it crossed the wire; for the three kinds that read, `transferred` bytes follow it.
#pragma pack(push, 1)
struct Record {
    uint8_t kind;
    uint8_t requestType, request;
    uint16_t value, index;
    uint8_t endpoint;
    uint32_t length;
    uint8_t status;
    uint32_t transferred;
};
struct Header {
    char magic[8];
    UsbDeviceDescriptor descriptor;
    uint8_t speed;
    UsbEndpoints endpoints;
    char name[32];
};
#pragma pack(pop)

bool reads(Kind k) { return k == Kind::ControlIn || k == Kind::BulkIn || k == Kind::InterruptIn; }

bool sameRequest(const Record& a, const Record& b) {
    return a.kind == b.kind && a.requestType == b.requestType && a.request == b.request && a.value == b.value &&
           a.index == b.index && a.endpoint == b.endpoint && a.length == b.length;
}

// ------------------------------------------------------------------ recording

class Recorder {
public:
    explicit Recorder(const char* file) : file_(std::fopen(file, "wb")) {
        if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    ~Recorder() {
        if (file_) std::fclose(file_);
    }
    void header(const UsbDeviceInfo& info, UsbSpeed speed, UsbEndpoints endpoints) {
        std::lock_guard<std::mutex> g(mutex_);
        if (!file_ || headerWritten_) return;
        Header h{};
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.descriptor = info.descriptor;
        h.speed = static_cast<uint8_t>(speed);
        h.endpoints = endpoints;
        std::snprintf(h.name, sizeof h.name, "%s", info.name.c_str());
        std::fwrite(&h, sizeof h, 1, file_);
        headerWritten_ = true;
    }
    void add(const Record& r, const uint8_t* data) {
        std::lock_guard<std::mutex> g(mutex_);
        if (!file_) return;
        std::fwrite(&r, sizeof r, 1, file_);
        if (reads(Kind(r.kind)) && r.transferred && data) std::fwrite(data, 1, r.transferred, file_);
    }
    void flush() {
        std::lock_guard<std::mutex> g(mutex_);
        if (file_) std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_;
    bool headerWritten_ = false;
};

class RecordingDevice final : public IUsbDevice {
public:
    RecordingDevice(std::shared_ptr<IUsbDevice> inner, std::shared_ptr<Recorder> recorder)
        : inner_(std::move(inner)), recorder_(std::move(recorder)) {}
    ~RecordingDevice() override { recorder_->flush(); }

    UsbStatus controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                              std::span<uint8_t> data, size_t& transferred, uint32_t timeoutMs) override {
        const UsbStatus s = inner_->controlTransfer(requestType, request, value, index, data, transferred, timeoutMs);
        note(requestType & 0x80 ? Kind::ControlIn : Kind::ControlOut, requestType, request, value, index, 0,
             data.size(), s, transferred, data.data());
        return s;
    }
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t timeoutMs) override {
        const UsbStatus s = inner_->bulkIn(endpoint, buffer, transferred, timeoutMs);
        note(Kind::BulkIn, 0, 0, 0, 0, endpoint, buffer.size(), s, transferred, buffer.data());
        return s;
    }
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred,
                      uint32_t timeoutMs) override {
        const UsbStatus s = inner_->bulkOut(endpoint, data, transferred, timeoutMs);
        note(Kind::BulkOut, 0, 0, 0, 0, endpoint, data.size(), s, transferred, nullptr);
        return s;
    }
    UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred,
                          uint32_t timeoutMs) override {
        const UsbStatus s = inner_->interruptIn(endpoint, buffer, transferred, timeoutMs);
        note(Kind::InterruptIn, 0, 0, 0, 0, endpoint, buffer.size(), s, transferred, buffer.data());
        return s;
    }
    UsbDeviceDescriptor deviceDescriptor() const override { return inner_->deviceDescriptor(); }
    UsbSpeed speed() const override { return inner_->speed(); }
    UsbEndpoints endpoints() const override { return inner_->endpoints(); }

private:
    void note(Kind kind, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t endpoint,
              size_t length, UsbStatus status, size_t transferred, const uint8_t* data) {
        Record r{uint8_t(kind),   requestType,          request, value, index, endpoint, uint32_t(length),
                 uint8_t(status), uint32_t(transferred)};
        recorder_->add(r, data);
    }

    std::shared_ptr<IUsbDevice> inner_;
    std::shared_ptr<Recorder> recorder_;
};

class RecordingBackend final : public IUsbBackend {
public:
    RecordingBackend(std::shared_ptr<IUsbBackend> inner, const char* file)
        : inner_(std::move(inner)), recorder_(std::make_shared<Recorder>(file)) {}
    std::string backendName() const override { return "sim"; }
    std::vector<UsbDeviceInfo> enumerate(std::string& error) override { return inner_->enumerate(error); }
    std::shared_ptr<IUsbDevice> open(uint16_t vendorId, uint16_t productId, const std::string& name,
                                     std::string& error) override {
        auto device = inner_->open(vendorId, productId, name, error);
        if (!device) return nullptr;
        std::string ignored;
        const auto list = inner_->enumerate(ignored);
        UsbDeviceInfo info = list.empty() ? UsbDeviceInfo{} : list.front();
        info.descriptor = device->deviceDescriptor();
        recorder_->header(info, device->speed(), device->endpoints());
        return std::make_shared<RecordingDevice>(std::move(device), recorder_);
    }

private:
    std::shared_ptr<IUsbBackend> inner_;
    std::shared_ptr<Recorder> recorder_;
};

// ------------------------------------------------------------------ playback

// How far ahead a request that is not next is looked for, in transfers.
constexpr size_t kLookAhead = 64;

class Recording {
public:
    explicit Recording(const char* file) : reportFile_(std::string(file) + ".report") {
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || size_t(st.st_size) < sizeof(Header)) {
            if (fd >= 0) ::close(fd);
            return;
        }
        fd_ = fd;
        const size_t size = size_t(st.st_size);
        if (!readAt(&header_, sizeof header_, 0) || std::memcmp(header_.magic, kMagic, sizeof kMagic) != 0) return;
        // The records are found with block reads that skip the recorded data: a mapping walked from end
        // to end would leave the whole recording counted in the peak memory of the process that plays
        // it, and its page faults (one per bulk transfer) in the host's CPU time.
        // A small window: past a bulk read its data is skipped, not read with the records after it.
        std::vector<uint8_t> window(1 << 12);
        size_t windowAt = 0, windowBytes = 0;
        for (size_t at = sizeof(Header); at + sizeof(Record) <= size;) {
            if (at < windowAt || at + sizeof(Record) > windowAt + windowBytes) {
                windowAt = at;
                windowBytes = std::min(window.size(), size - at);
                if (!readAt(window.data(), windowBytes, windowAt)) break;
            }
            Record r;
            std::memcpy(&r, window.data() + (at - windowAt), sizeof r);
            const size_t data = at + sizeof r;
            const size_t next = data + (reads(Kind(r.kind)) ? r.transferred : 0);
            if (next > size || r.transferred > r.length) break;
            if (Kind(r.kind) == Kind::BulkIn)
                stream_.push_back({r, data});
            else
                entries_.push_back({r, data});
            at = next;
        }
        ok_ = true;
    }
    ~Recording() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    const Header& header() const { return header_; }

    // The recorded answer to this request, copied into `in` for the kinds that read.
    UsbStatus answer(const Record& asked, std::span<uint8_t> in, size_t& transferred) {
        std::lock_guard<std::mutex> g(mutex_);
        ++asked_;
        size_t found = entries_.size();
        for (size_t i = cursor_; i < entries_.size() && i < cursor_ + kLookAhead; ++i)
            if (sameRequest(entries_[i].record, asked)) {
                found = i;
                break;
            }
        if (found < entries_.size()) {
            skipped_ += found - cursor_;
            cursor_ = found + 1;
        } else {
            // Not recorded near here: answer as the last one like it, without moving on.
            ++repeated_;
            for (size_t i = std::min(cursor_, entries_.size()); i-- > 0;)
                if (sameRequest(entries_[i].record, asked)) {
                    found = i;
                    break;
                }
            if (found == entries_.size()) {
                ++unknown_;
                transferred = 0;
                return UsbStatus::Stall;
            }
        }
        const Entry& e = entries_[found];
        transferred = e.record.transferred;
        // Straight from the file into the caller's buffer: none of the recording becomes resident.
        if (reads(Kind(e.record.kind)) && transferred && !readAt(in.data(), transferred, e.data)) {
            transferred = 0;
            return UsbStatus::Stall;
        }
        return UsbStatus(e.record.status);
    }

    // The next `want` bytes of the bulk stream (fewer where it ends), copied into `in`. A recorded read
    // that failed fails here too, once the stream has reached it.
    UsbStatus stream(std::span<uint8_t> in, size_t want, size_t& transferred) {
        std::lock_guard<std::mutex> g(mutex_);
        ++asked_;
        transferred = 0;
        while (transferred < want && piece_ < stream_.size()) {
            const Entry& e = stream_[piece_];
            if (e.record.status != uint8_t(UsbStatus::Ok) && pieceAt_ == 0) {
                ++piece_;
                if (transferred == 0) return UsbStatus(e.record.status);
                break;
            }
            const size_t n = std::min<size_t>(want - transferred, e.record.transferred - pieceAt_);
            if (n && !readAt(in.data() + transferred, n, e.data + pieceAt_)) return UsbStatus::Stall;
            transferred += n;
            pieceAt_ += n;
            if (pieceAt_ == e.record.transferred) {
                ++piece_;
                pieceAt_ = 0;
            }
        }
        if (transferred == 0) {
            ++unknown_;
            return UsbStatus::Stall;
        }
        return UsbStatus::Ok;
    }

    // Written beside the recording when the process ends: "asked played recorded skipped repeated unknown".
    void report() const {
        if (std::FILE* f = std::fopen(reportFile_.c_str(), "w")) {
            std::fprintf(f, "%zu %zu %zu %zu %zu %zu\n", asked_, cursor_, entries_.size(), skipped_, repeated_,
                         unknown_);
            std::fclose(f);
        }
    }

private:
    bool readAt(void* out, size_t bytes, size_t offset) const {
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(out) + done, bytes - done, off_t(offset + done));
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    struct Entry {
        Record record;
        size_t data;
    };

    std::string reportFile_;
    std::mutex mutex_;
    int fd_ = -1;
    Header header_{};
    std::vector<Entry> entries_;
    // The recorded bulk reads, in order, and how far the stream has been played.
    std::vector<Entry> stream_;
    size_t piece_ = 0, pieceAt_ = 0;
    bool ok_ = false;
    size_t cursor_ = 0, asked_ = 0, skipped_ = 0, repeated_ = 0, unknown_ = 0;
};

class ReplayDevice final : public IUsbDevice {
public:
    explicit ReplayDevice(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}

    UsbStatus controlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                              std::span<uint8_t> data, size_t& transferred, uint32_t) override {
        const Kind k = requestType & 0x80 ? Kind::ControlIn : Kind::ControlOut;
        // A read's bulk header: the length the device will send over the bulk endpoint next.
        if (k == Kind::ControlOut && value == k470::velkaro::kReqBulkHeader && data.size() == 8)
            announced_ = data[0] == 0 ? uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                                            uint32_t(data[7]) << 24
                                      : 0;
        return recording_->answer({uint8_t(k), requestType, request, value, index, 0, uint32_t(data.size()), 0, 0},
                                  data, transferred);
    }
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t) override {
        (void)endpoint;
        // As the device does: never more than announced, whatever padding the host leaves room for.
        const UsbStatus s = recording_->stream(buffer, std::min<size_t>(buffer.size(), announced_.load()), transferred);
        announced_ -= uint32_t(transferred);
        paceLink(transferred);
        return s;
    }
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, size_t& transferred, uint32_t) override {
        return recording_->answer({uint8_t(Kind::BulkOut), 0, 0, 0, 0, endpoint, uint32_t(data.size()), 0, 0}, {},
                                  transferred);
    }
    UsbStatus interruptIn(uint8_t endpoint, std::span<uint8_t> buffer, size_t& transferred, uint32_t) override {
        return recording_->answer({uint8_t(Kind::InterruptIn), 0, 0, 0, 0, endpoint, uint32_t(buffer.size()), 0, 0},
                                  buffer, transferred);
    }
    UsbDeviceDescriptor deviceDescriptor() const override { return recording_->header().descriptor; }
    UsbSpeed speed() const override { return UsbSpeed(recording_->header().speed); }
    UsbEndpoints endpoints() const override { return recording_->header().endpoints; }

private:
    // A transfer ends no earlier than the link could have carried it after the one before (real time:
    // the point is how the host keeps up with a device of that speed).
    void paceLink(size_t bytes) {
        static const double bytesPerSecond = [] {
            const char* v = std::getenv("K470_REPLAY_LINK_MBS");
            return v ? std::atof(v) * 1e6 : 0.0;
        }();
        if (bytesPerSecond <= 0 || bytes == 0) return;
        const auto now = std::chrono::steady_clock::now();
        linkFree_ = std::max(linkFree_, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(double(bytes) / bytesPerSecond));
        std::this_thread::sleep_until(linkFree_);
    }

    std::shared_ptr<Recording> recording_;
    std::atomic<uint32_t> announced_{0};  // bytes the last read header announced and the stream has not yet sent
    std::chrono::steady_clock::time_point linkFree_{};
};

class ReplayBackend final : public IUsbBackend {
public:
    explicit ReplayBackend(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
    ~ReplayBackend() override { recording_->report(); }
    std::string backendName() const override { return "sim"; }
    std::vector<UsbDeviceInfo> enumerate(std::string&) override {
        if (!recording_->ok()) return {};
        return {UsbDeviceInfo{recording_->header().name, recording_->header().descriptor}};
    }
    std::shared_ptr<IUsbDevice> open(uint16_t vendorId, uint16_t productId, const std::string&,
                                     std::string& error) override {
        const auto& d = recording_->header().descriptor;
        if (!recording_->ok() || d.idVendor != vendorId || d.idProduct != productId) {
            error = "the recording holds no such device";
            return nullptr;
        }
        return std::make_shared<ReplayDevice>(recording_);
    }

private:
    std::shared_ptr<Recording> recording_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IUsbBackend* K470Sim_UsbBackend(k470::platform::IClock* clock) {
    // Made once and kept to the end of the process, as the simulator's own backend is.
    static const char* const playFile = std::getenv("K470_REPLAY_FILE");
    static const bool playing = playFile && *playFile;
    static std::unique_ptr<IUsbBackend> backend = []() -> std::unique_ptr<IUsbBackend> {
        if (playing) return std::make_unique<ReplayBackend>(std::make_shared<Recording>(playFile));
        const char* record = std::getenv("K470_REPLAY_RECORD");
        return std::make_unique<RecordingBackend>(k470::sim::SimBackend::process(), record ? record : "/dev/null");
    }();
    // Recording: the simulator runs on the clock handed over, as its own module does.
    if (!playing)
        for (const auto& device : k470::sim::SimBackend::process()->devices()) {
            device->setClock(clock);
            if (!device->physics()) k470::sim::attachK470Physics(*device);
        }
    return backend.get();
}
