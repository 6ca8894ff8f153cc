// tb01lld-scan: one scan through the driver adapter, called as the data source's engine calls it:
// find, initialise, then TPU mode, three gamma tables, scan parameters, start, read line by line,
// stop, and terminate.
//
//   tb01lld-scan [--dpi N] [--mode color|gray|lineart] [--depth 8|16] [--window L,T,R,B]
//                [--gamma 1.0|2.2] [--out file.pnm|file.tif] [--json]

#include "common/image/CImageBuffer.h"
#include "common/image/TiffWriter.h"
#include "platform/filemap/LargeFill.h"
#include "platform/args/NumberArg.h"
#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// The defaults describe a whole page in 8-bit colour at 300 dpi. An empty out means that the scan
// runs but no image is written.
struct Options {
    int dpi = 300;
    std::string mode = "color";
    int depth = 8;
    double window[4] = {0.0, 0.0, 8.5, 11.7};  // inches: left, top, right, bottom
    double gamma = 1.0;
    std::string out;
    bool json = false;
};

// The exports the engine binds, in the form it calls them.
struct Driver {
    // BIND in scan() uses each field's name as the name of the export to look up, so renaming a
    // field changes which symbol is bound.
    int (*FindScannerEx)(const char*);
    int (*InitializeDriver)();
    int (*TerminateDriver)();
    int (*InitializeScanner)();
    int (*GetTPUMode)(uint8_t*);
    int (*SetTPUMode)(const void*);
    int (*SetSecondGamma)(const uint16_t*, uint8_t, uint32_t);
    int (*SetScanParameter)(uint8_t*);
    int (*StartScan)();
    int (*ReadScan)(uint8_t*, uint8_t*, uint32_t);
    int (*StopScan)();
};

// Collects the result and duration of each call made through timed(). The json flag has to be set
// before the first call, because add() consults it to decide whether to report on standard error
// at once.
struct CallLog {
    bool json = false;
    std::vector<std::string> entries;
    void add(const char* name, int result, double ms) {
        char line[160];
        // The name goes into the JSON without escaping, so it must be a plain identifier.
        std::snprintf(line, sizeof line, "{\"call\":\"%s\",\"result\":%d,\"ms\":%.3f}", name, result, ms);
        entries.emplace_back(line);
        if (!json) std::fprintf(stderr, "%-18s -> %d (%.1f ms)\n", name, result, ms);
    }
    // Prints the entries as one JSON array on standard output, with a separator before each entry
    // but the first; an empty log gives "[]".
    void print() const {
        if (!json) return;
        std::printf("[");
        for (size_t i = 0; i < entries.size(); ++i) std::printf("%s%s", i ? ",\n " : "", entries[i].c_str());
        std::printf("]\n");
    }
};

// Arguments are taken by value, so whatever a driver call has to fill in must be passed as a
// pointer. The driver's result is returned unchanged for the caller to judge.
template <typename F, typename... A>
int timed(CallLog& log, const char* name, F f, A... args) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = f(args...);
    log.add(name, r, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return r;
}

// Returns 2 for a bad command line, which keeps it apart from the 1 of a failed scan.
int usage(const char* why) {
    std::fprintf(stderr,
                 "tb01lld-scan: %s\nusage: tb01lld-scan [--dpi N] [--mode color|gray|lineart] [--depth 8|16]"
                 " [--window L,T,R,B] [--gamma 1.0|2.2] [--out file.pnm|file.tif] [--json]\n",
                 why);
    return 2;
}

// Fills o from the arguments and returns false with a reason in error, which must be empty on
// entry because the final result is read from it. An option given twice keeps its last value.
bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop does not read it again as an option. At the end of
        // the list it gives null instead.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--json") {
            o.json = true;
            continue;
        }
        // The value is fetched before the name is recognised, so an unknown option in last place
        // is reported as needing a value.
        const char* v = value();
        if (!v) {
            error = a + " needs a value";
            return false;
        }
        namespace args = k470::platform::args;
        try {
            // The upper limit is the largest number that fits the two-byte resolution fields of
            // the scan record.
            if (a == "--dpi")
                o.dpi = args::WholeNumberAs<int>(v, a, 1, 65535);
            else if (a == "--mode")
                o.mode = v;
            else if (a == "--depth")
                o.depth = args::WholeNumberAs<int>(v, a, 8, 16);
            else if (a == "--gamma")
                o.gamma = args::Number(v, a, 0.01, 100);
            else if (a == "--out")
                o.out = v;
            else if (a == "--window") {
                // The last two arguments ask for exactly four numbers, which is what the copy into
                // the four-element window needs.
                const std::vector<double> w = args::Numbers(v, a, 0, 1000, 4, 4);
                std::copy(w.begin(), w.end(), o.window);
            } else {
                error = "unknown option " + a;
                return false;
            }
        } catch (const args::ArgError& e) {
            error = e.what();
            return false;
        }
    }
    if (o.mode != "color" && o.mode != "gray" && o.mode != "lineart")
        error = "--mode is color, gray or lineart";
    else if (o.depth != 8 && o.depth != 16)
        error = "--depth is 8 or 16";
    else if (o.window[2] <= o.window[0] || o.window[3] <= o.window[1] || o.window[0] < 0 || o.window[1] < 0)
        error = "--window must have right > left and bottom > top, from 0";
    return error.empty();
}

// Stores the low 16 bits of v, least significant byte first: 300 (0x012C) becomes 2C 01.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A PNM written line by line as the scan delivers them, so that no whole page is held for it. The
// lines go to a file beside the named one, which takes its name only when the image is complete: a
// failed scan leaves whatever was there before.
class PnmWriter {
public:
    // After finish() both members are already empty, so this does nothing; on any other way out it
    // drops the partial file.
    ~PnmWriter() { discard(); }

    // On false the object may still hold an open file, which discard() or the destructor releases.
    bool open(const std::string& path, int width, int height, int channels, int bits) {
        pending_ = std::make_unique<k470::platform::paths::PendingFile>(path);
        bits_ = bits;
        if (!pending_->ok()) return false;
        file_ = std::fopen(pending_->path().c_str(), "wb");
        if (!file_) return false;
        std::setvbuf(file_, nullptr, _IOFBF, 64 << 10);
        const char* magic = bits == 1 ? "P4" : channels == 3 ? "P6" : "P5";
        // A bitmap header has no maximum value, so it ends after the width and height.
        if (bits == 1) return std::fprintf(file_, "%s\n%d %d\n", magic, width, height) > 0;
        return std::fprintf(file_, "%s\n%d %d\n%d\n", magic, width, height, bits == 16 ? 65535 : 255) > 0;
    }

    // Needs a successful open() first. The caller's line is left untouched, as converted bytes go
    // to scratch_, which is reused from line to line.
    bool put(std::span<const uint8_t> line) {
        std::span<const uint8_t> bytes = line;
        if (bits_ == 16) {
            // PNM stores 16-bit samples most significant byte first.
            scratch_.resize(line.size());
            for (size_t i = 0; i + 1 < line.size(); i += 2) {
                // The pair 34 12 as delivered, meaning 0x1234, is written as 12 34.
                scratch_[i] = line[i + 1];
                scratch_[i + 1] = line[i];
            }
            bytes = scratch_;
        } else if (bits_ == 1) {
            // The scanner's bit 1 is a light pixel; PBM's is black.
            scratch_.resize(line.size());
            for (size_t i = 0; i < line.size(); ++i) scratch_[i] = static_cast<uint8_t>(~line[i]);
            bytes = scratch_;
        }
        // The file is buffered, so a full disk may show only at a later call or when finish()
        // closes the file.
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }

    // Gives the complete image its name; false (and nothing left behind) when that fails.
    bool finish() {
        // Taking the pointer out first keeps the file from being closed twice. The close must come
        // before the commit, since it writes out the last buffered bytes and its failure must stop
        // the file from getting its name.
        std::FILE* f = std::exchange(file_, nullptr);
        const bool ok = f && std::fclose(f) == 0 && pending_->commit();
        pending_.reset();
        return ok;
    }

    void discard() {
        // The file is closed before the pending file that owns its path is let go.
        if (file_) std::fclose(std::exchange(file_, nullptr));
        pending_.reset();
    }

private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<k470::platform::paths::PendingFile> pending_;
    int bits_ = 8;
    std::vector<uint8_t> scratch_;
};

// Copies the page into an image buffer and writes that to a pending file, which is committed only
// after both the write and the close succeed. On false the named file has not been replaced.
bool writeTiff(const std::string& path, int width, int height, int channels, int bits, int dpi,
               std::span<const uint8_t> data, std::string& error) {
    k470::image::CImageBuffer image;
    const uint16_t perChannel = static_cast<uint16_t>(bits);
    if (!image.Create(static_cast<uint16_t>(channels), perChannel, width, height, dpi, dpi)) {
        error = "cannot make the image";
        return false;
    }
    // One block copy for the whole page: the image's rows must be packed exactly as the scanned
    // lines are.
    std::memcpy(image.GetPixels(), data.data(), data.size());
    k470::platform::paths::PendingFile pending(path);
    std::FILE* f = pending.ok() ? std::fopen(pending.path().c_str(), "wb") : nullptr;
    if (!f) {
        error = "cannot create " + path + (pending.ok() ? "" : ": " + pending.error());
        return false;
    }
    const bool written = k470::image::WriteTiffFile(image, f, &error) == 0;
    // The close stands first in the condition so that the file is closed even when writing failed.
    if (std::fclose(f) != 0 || !written) return false;
    if (!pending.commit()) {
        error = pending.error();
        return false;
    }
    return true;
}

// Returns 0 on success and 1 on failure. The module is declared before everything that calls into
// it, so it is still loaded when the Stopper below runs its driver calls.
int scan(const Options& o) {
    std::string error;

    const auto path = k470::platform::paths::modelDir() / "libTB01LLD.so";
    auto module = k470::platform::Module::load(path, error);
    if (!module) {
        std::fprintf(stderr, "tb01lld-scan: cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    Driver d{};
// Looks up one export under the field's own name and with the field's type, and leaves scan() if
// it is missing. All of this happens before the first driver call, so there is nothing to shut
// down yet.
#define BIND(name)                                                                \
    d.name = module->bind<decltype(d.name)>(#name);                               \
    if (!d.name) {                                                                \
        std::fprintf(stderr, "tb01lld-scan: %s lacks %s\n", path.c_str(), #name); \
        return 1;                                                                 \
    }
    BIND(FindScannerEx)
    BIND(InitializeDriver) BIND(TerminateDriver) BIND(InitializeScanner) BIND(GetTPUMode) BIND(SetTPUMode)
        BIND(SetSecondGamma) BIND(SetScanParameter) BIND(StartScan) BIND(ReadScan) BIND(StopScan)
#undef BIND

            CallLog log;
    log.json = o.json;
    int status = 0;
    // The results of these first two calls are only logged; InitializeScanner decides whether the
    // run goes on.
    timed(log, "FindScannerEx", d.FindScannerEx, "");
    timed(log, "InitializeDriver", d.InitializeDriver);
    status = timed(log, "InitializeScanner", d.InitializeScanner);
    if (status != 0) {
        std::fprintf(stderr, "tb01lld-scan: the scanner did not open (status %d)\n", status);
        // No scan has started, so only the driver is closed. The log is still printed, to show
        // which call failed.
        timed(log, "TerminateDriver", d.TerminateDriver);
        log.print();
        return 1;
    }

    uint8_t tpu[13];
    timed(log, "GetTPUMode", d.GetTPUMode, tpu);
    // The block just read is handed back as it stands.
    timed(log, "SetTPUMode", d.SetTPUMode, static_cast<const void*>(tpu));
    std::vector<uint16_t> curve(65536);
    // Entry i is 65535 * (i / 65535)^(1 / gamma), rounded to the nearest integer. A gamma of 1.0
    // gives back i itself; with 2.2 the middle entry 32768 rises to about 47800, which lightens
    // the midtones.
    for (uint32_t i = 0; i < curve.size(); ++i)
        curve[i] =
            static_cast<uint16_t>(std::min(65535.0, std::trunc(65535.0 * std::pow(i / 65535.0, 1.0 / o.gamma) + 0.5)));
    // The same curve goes to all three channels, in grey and line art too. The size is in bytes:
    // 65536 entries of two bytes are 131072.
    for (uint8_t c = 0; c < 3; ++c) timed(log, "SetSecondGamma", d.SetSecondGamma, curve.data(), c, 131072u);

    const int channels = o.mode == "color" ? 3 : 1;
    // Line art has one bit per sample whatever --depth says.
    const int bits = o.mode == "lineart" ? 1 : o.depth;
    uint8_t record[22] = {};
    put16(record + 2, static_cast<uint32_t>(o.dpi));
    put16(record + 4, static_cast<uint32_t>(o.dpi));
    // Window positions are sent in 1/1200 inch, whatever the scan resolution: 1.5 in becomes 1800.
    // Rounding matters because a product such as 11.7 * 1200 need not come out as a whole number
    // in floating point.
    put16(record + 6, static_cast<uint32_t>(std::lround(o.window[0] * 1200)));
    put16(record + 8, static_cast<uint32_t>(std::lround(o.window[1] * 1200)));
    // The last two window fields hold width and height, not the right and bottom edges; the
    // default window gives 10200 and 14040.
    put16(record + 10, static_cast<uint32_t>(std::lround((o.window[2] - o.window[0]) * 1200)));
    put16(record + 12, static_cast<uint32_t>(std::lround((o.window[3] - o.window[1]) * 1200)));
    record[18] = o.mode == "color" ? 4 : o.mode == "gray" ? 2 : 0;
    // Bits per whole pixel: 24 or 48 in colour, 8 or 16 in grey, 1 in line art.
    record[20] = static_cast<uint8_t>(bits * channels);
    timed(log, "SetScanParameter", d.SetScanParameter, record);
    // The size comes from bytes 14 to 17, which SetScanParameter fills in. It can be smaller than
    // window times resolution: the tests get 148 pixels, not 150, for one inch at 150 dpi.
    // Everything below must use these numbers.
    const int width = record[14] | record[15] << 8;
    const int height = record[16] | record[17] << 8;

    // A failure here does not return at once; the reading is skipped and the normal stop and
    // terminate calls still run.
    status = timed(log, "StartScan", d.StartScan);
    // What ends the run early (a page the memory cannot hold) still stops the scan and closes the driver.
    struct Stopper {
        const Driver& d;
        bool armed = true;
        ~Stopper() {
            // These calls bypass the log, which is not printed when an exception ends the scan.
            if (armed) d.StopScan(), d.TerminateDriver();
        }
    } stopper{d};
    // A PNM is written as the lines come; a TIFF is made from the whole page, which is then read into
    // place line by line (so the block is not cleared first).
    const bool tif = o.out.size() > 4 && (o.out.ends_with(".tif") || o.out.ends_with(".tiff"));
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<uint8_t> line;
    PnmWriter pnm;
    bool writable = true;
    // Bytes in one line as the driver delivers it: 148 pixels in 8-bit colour make 444. In line
    // art the division is exact only for a width that is a multiple of eight.
    const size_t lineBytes = width <= 0 ? 0 : bits == 1 ? width / 8 : size_t(width) * channels * (bits / 8);
    if (status == 0 && width > 0 && height > 0) {
        if (tif) {
            // If this allocation throws, the Stopper ends the scan and the exception goes on to
            // runGuarded in main.
            pixels = std::make_unique_for_overwrite<uint8_t[]>(lineBytes * height);
            k470::platform::AdviseLargeFill(pixels.get(), lineBytes * height);
        } else {
            line.resize(lineBytes);
            if (!o.out.empty()) writable = pnm.open(o.out, width, height, channels, bits);
        }
        uint8_t readStatus = 0;
        // The first failed read or write ends the loop; the driver is then stopped in the usual
        // way.
        for (int y = 0; y < height && status == 0 && writable; ++y) {
            // For a TIFF each line lands at its final place in the page; otherwise one line buffer
            // is overwritten again and again.
            uint8_t* into = tif ? pixels.get() + lineBytes * y : line.data();
            status = timed(log, "ReadScan", d.ReadScan, &readStatus, into, static_cast<uint32_t>(lineBytes));
            if (status == 0 && !tif && !o.out.empty()) writable = pnm.put({into, lineBytes});
        }
    }
    // Must come before the logged calls below, or the Stopper would stop and terminate the driver
    // a second time on return.
    stopper.armed = false;
    timed(log, "StopScan", d.StopScan);
    timed(log, "TerminateDriver", d.TerminateDriver);
    log.print();
    // Returning from here without finish() lets the PnmWriter's destructor discard the partial
    // image.
    if (status != 0) {
        std::fprintf(stderr, "tb01lld-scan: the scan failed with status %d\n", status);
        return 1;
    }
    // Reached with a zero width or height, for which the read loop was skipped and no output file
    // was opened.
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "tb01lld-scan: the driver reported an empty image\n");
        return 1;
    }
    if (!o.out.empty()) {
        const bool ok =
            tif ? writeTiff(o.out, width, height, channels, bits, o.dpi, {pixels.get(), lineBytes * height}, error)
                : writable && pnm.finish();
        if (!ok) {
            std::fprintf(stderr, "tb01lld-scan: cannot write %s %s\n", o.out.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // o.out is still empty when runGuarded is called; parse fills it inside the callback. The
    // tests expect the message for a page too large for memory to contain that name.
    return k470::platform::runGuarded("tb01lld-scan", o.out, [&] {
        std::string error;
        return parse(argc, argv, o, error) ? scan(o) : usage(error.c_str());
    });
}
