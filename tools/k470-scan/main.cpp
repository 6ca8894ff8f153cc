// k470-scan: a command-line TWAIN host. It opens the source manager, chooses a source, negotiates,
// enables, waits for the source's notification, transfers every pending image and closes again.
// --json keeps a record of every triplet, notification, image information and memory strip.
// Each image is saved by the extension of --out: .bmp, .tif/.tiff, or .pnm (.pbm/.pgm/.ppm).

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/image/BmpCodec.h"
#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "platform/args/NumberArg.h"
#include "platform/clock/Clock.h"
#include "platform/filemap/LargeFill.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"
#include "platform/twain/TwMem.h"
#include "platform/twain/TwainHost.h"
#include "platform/twain/TwainTypes.h"

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData);

namespace {

namespace tw = k470::platform::twain;
using k470::image::CImageBuffer;
using k470::image::CImageFileCodec;

struct Options {
    bool list = false;
    std::string source = "Velkaro_K470";
    bool showUi = false;
    std::string transfer = "native";
    // Without options: an A4 page in colour at 150 dpi.
    std::string pixelType = "rgb";
    int depth = 0;
    double xDpi = 150, yDpi = 150;
    bool frame = true;
    double l = 0, t = 0, r = 8.5, b = 11.69;
    uint32_t membuf = 0;
    int count = 0;
    std::string out = "scan.bmp";
    std::string json;
    double timeout = 30;
    bool poll = false;
    bool noEvents = false;
    std::string holdWhile;
};

const char* kUsage =
    "usage: k470-scan [--list] [--source NAME] [--ui show|hide] [--transfer native|memory|file]\n"
    "                 [--pixel-type bw|gray|rgb] [--depth N] [--dpi X[,Y]] [--frame L,T,R,B] [--membuf BYTES]\n"
    "                 [--count N] [--out PATH] [--json PATH] [--timeout S] [--poll | --no-events]\n"
    "                 [--hold-while FILE]\n"
    "defaults: --transfer native --pixel-type rgb --dpi 150 --frame 0,0,8.5,11.69 --out scan.bmp\n"
    "--out chooses the file format by its extension: .bmp, .tif/.tiff, or .pnm/.pbm/.pgm/.ppm\n"
    "--no-events: never send MSG_PROCESSEVENT; hear the source only through the callback, as hosts that\n"
    "                 do not pump events do\n"
    "--hold-while FILE (for tests of two hosts): once the source is enabled, create FILE and keep the source\n"
    "                 enabled, transferring nothing, until FILE is removed (at most --timeout); then close\n";

// The library's progress lines (on standard error) end without a newline by design; this host's own
// messages there start on a line of their own (one extra line at worst).
void say(FILE* stream, const std::string& text) {
    static bool first = true;
    const bool afterProgress = first && stream == stderr;
    std::fflush(stdout);
    std::fprintf(stream, "%sk470-scan: %s\n", afterProgress ? "\n" : "", text.c_str());
    if (stream == stderr) first = false;
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string jsonStr(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            o += '\\', o += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else
            o += static_cast<char>(c);
    }
    return o + "\"";
}

class Host {
public:
    explicit Host(Options o) : opt_(std::move(o)), twain_(tw::hostIdentity("K470", "Tools", "k470-scan"), &DSM_Entry) {
        twain_.setRecorder([this](const tw::TripletCall& c) {
            std::ostringstream e;
            e << "{\"type\":\"triplet\",\"dest\":" << (c.toSource ? "\"source\"" : "\"manager\"") << ",\"dg\":" << c.dg
              << ",\"dat\":" << c.dat << ",\"msg\":" << c.msg << ",\"rc\":" << c.rc << ",\"cc\":" << c.cc << "}";
            event(e.str());
        });
    }

    int run();
    // The record of the run, written as any output is; false (after saying why) when it could not be.
    bool writeJson(const std::string& result);

private:
    void listSources();
    void openSource();
    void negotiate();
    TW_UINT16 waitForNotification();
    void hold();
    void transferAll();
    void transferNative(int index);
    void transferMemory(int index, const TW_IMAGEINFO& info);
    void transferFile(int index);
    void save(const CImageBuffer& image, int index);
    std::string outputName(int index) const;
    void event(const std::string& json) {
        std::lock_guard g(recordLock_);
        events_.push_back(json);
    }
    void written(const std::string& name) {
        std::lock_guard g(recordLock_);
        outputs_.push_back(name);
    }

    Options opt_;
    tw::TwainHost twain_;
    // The record is also written by the watchdog's thread while this one is stuck in the source.
    std::mutex recordLock_;
    std::vector<std::string> events_;
    std::vector<std::string> outputs_;
};

void Host::listSources() {
    for (const TW_IDENTITY& id : twain_.sources()) {
        std::printf("%s\tprotocol %u.%u\t%s\t%s\n", id.ProductName, id.ProtocolMajor, id.ProtocolMinor, id.Manufacturer,
                    id.Version.Info);
        std::ostringstream e;
        e << "{\"type\":\"source\",\"name\":" << jsonStr(id.ProductName) << ",\"protocol\":\"" << id.ProtocolMajor
          << "." << id.ProtocolMinor << "\",\"manufacturer\":" << jsonStr(id.Manufacturer) << "}";
        event(e.str());
    }
}

void Host::openSource() {
    if (!twain_.openSource(opt_.source, !opt_.poll)) throw Failure("no source named \"" + opt_.source + "\"");
}

void Host::negotiate() {
    // The bit depth follows the pixel type in this source, so the type goes first.
    if (!opt_.pixelType.empty()) {
        const TW_UINT16 type = opt_.pixelType == "bw" ? TWPT_BW : opt_.pixelType == "gray" ? TWPT_GRAY : TWPT_RGB;
        twain_.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, type);
    }
    if (opt_.depth) twain_.setOneValue(ICAP_BITDEPTH, TWTY_UINT16, static_cast<TW_UINT32>(opt_.depth));
    if (opt_.xDpi > 0) {
        twain_.setOneValue(ICAP_XRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(opt_.xDpi)));
        twain_.setOneValue(ICAP_YRESOLUTION, TWTY_FIX32,
                           tw::fix32Bits(tw::toFix32(opt_.yDpi > 0 ? opt_.yDpi : opt_.xDpi)));
    }
    const TW_UINT16 mech = opt_.transfer == "memory" ? TWSX_MEMORY : opt_.transfer == "file" ? TWSX_FILE : TWSX_NATIVE;
    twain_.setOneValue(ICAP_XFERMECH, TWTY_UINT16, mech);
    if (opt_.count)
        twain_.setOneValue(CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(static_cast<int16_t>(opt_.count)));
    if (opt_.frame) twain_.setFrame(opt_.l, opt_.t, opt_.r, opt_.b);
}

// The host waits on the wall clock: the source may spend a minute of virtual time (a lamp warm-up) in
// one idle tick. Its own sleeps stay on the process clock so that virtual time still moves on.
void idle() {
    k470::platform::sleepMs(10);
    if (k470::platform::virtualClock()) k470::platform::realClock().sleepMs(1);
}

// A source call that never comes back (a box of the source's window waiting for an answer nobody
// gives) cannot be timed out by its caller: while armed, the watchdog ends the run as a failed one when
// its bound passes, with the text it was armed with. The process ends at once; the kernel lets go of
// the source's locks.
class Watchdog {
public:
    explicit Watchdog(std::function<void(const std::string&)> expired)
        : expired_(std::move(expired)), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard g(m_);
            done_ = true;
        }
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // From now on the run ends with `why` when `seconds` of wall time pass before disarm().
    void arm(double seconds, std::string why) {
        std::lock_guard g(m_);
        deadline_.emplace(static_cast<uint32_t>(seconds * 1000), k470::platform::realClock());
        why_ = std::move(why);
    }
    void disarm() {
        std::lock_guard g(m_);
        deadline_.reset();
    }

private:
    void watch() {
        for (;;) {
            std::string why;
            {
                std::lock_guard g(m_);
                if (done_) return;
                if (deadline_ && deadline_->expired()) why = why_;
            }
            if (!why.empty()) {
                expired_(why);
                std::fflush(nullptr);
                std::_Exit(1);
            }
            k470::platform::realClock().sleepMs(20);
        }
    }

    std::function<void(const std::string&)> expired_;
    std::mutex m_;
    std::optional<k470::platform::Deadline> deadline_;
    std::string why_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

TW_UINT16 Host::waitForNotification() {
    k470::platform::Deadline deadline(static_cast<uint32_t>(opt_.timeout * 1000), k470::platform::realClock());
    for (;;) {
        // Idle ticks let the source's window run; with --poll they also collect the notification.
        const tw::Notification n = twain_.poll(!opt_.noEvents);
        if (n.msg != MSG_NULL) {
            event("{\"type\":\"notification\",\"msg\":" + std::to_string(n.msg) + ",\"name\":\"" +
                  (n.msg == MSG_XFERREADY ? "MSG_XFERREADY" : "MSG_CLOSEDSREQ") + "\",\"via\":\"" +
                  (n.viaCallback ? "callback" : "processevent") + "\"}");
            return n.msg;
        }
        if (deadline.expired()) throw Failure("no notification from the source within the time-out");
        idle();
    }
}

void Host::hold() {
    namespace fs = std::filesystem;
    if (!std::ofstream(opt_.holdWhile)) throw Failure("could not create " + opt_.holdWhile);
    k470::platform::Deadline deadline(static_cast<uint32_t>(opt_.timeout * 1000), k470::platform::realClock());
    std::error_code ec;
    while (fs::exists(opt_.holdWhile, ec)) {
        if (deadline.expired()) throw Failure(opt_.holdWhile + " was not removed within the time-out");
        // The source's window keeps running while it is held.
        twain_.poll(!opt_.noEvents);
        idle();
    }
    event("{\"type\":\"held\"}");
}

std::string Host::outputName(int index) const {
    if (index == 0) return opt_.out;
    const auto dot = opt_.out.find_last_of('.');
    const std::string stem = dot == std::string::npos ? opt_.out : opt_.out.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : opt_.out.substr(dot);
    return stem + "-" + std::to_string(index + 1) + ext;
}

enum class Format { Bmp, Tiff, Pnm, Unknown };

Format formatOf(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bmp") return Format::Bmp;
    if (ext == ".tif" || ext == ".tiff") return Format::Tiff;
    if (ext == ".pnm" || ext == ".pbm" || ext == ".pgm" || ext == ".ppm") return Format::Pnm;
    return Format::Unknown;
}

// Netpbm: line art inverted (1 is black there), 16-bit samples big-endian; rows are whole bytes.
bool writePnm(const CImageBuffer& img, const std::filesystem::path& name) {
    const int format = img.GetFormat();
    const uint32_t w = static_cast<uint32_t>(img.GetWidth()), h = static_cast<uint32_t>(img.GetHeight());
    std::ofstream f(name, std::ios::binary);
    const char* magic = format == 1 ? "P4" : img.GetChannels() == 1 ? "P5" : "P6";
    f << magic << "\n" << w << " " << h << "\n";
    if (format != 1) f << (img.GetBitsPerChannel() == 16 ? 65535 : 255) << "\n";
    const size_t rowBytes = format == 1 ? (w + 7) / 8 : size_t(w) * (format / 8);
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t r = 0; r < h; ++r) {
        if (format == 1) {
            std::fill(row.begin(), row.end(), 0);
            k470::image::ExtractBitRun(img.GetPixels(), size_t(r) * w, w, row.data());
            for (auto& c : row) c = static_cast<uint8_t>(~c);
        } else {
            std::memcpy(row.data(), img.GetPixels() + r * rowBytes, rowBytes);
            if (img.GetBitsPerChannel() == 16)
                for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(row[i], row[i + 1]);
        }
        f.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(rowBytes));
    }
    return static_cast<bool>(f.flush());
}

void Host::save(const CImageBuffer& image, int index) {
    const std::string name = outputName(index);
    // Written beside the name and put in place whole: a failed write leaves what was there.
    k470::platform::paths::PendingFile pending(name);
    if (!pending.ok()) throw Failure("could not write " + name + ": " + pending.error());
    CImageFileCodec codec;
    bool ok = false;
    switch (formatOf(name)) {
        case Format::Bmp: ok = codec.WriteBmp(&image, pending.path()) == 0; break;
        case Format::Tiff: ok = codec.WriteTiff(&image, pending.path()) == 0; break;
        default: ok = writePnm(image, pending.path()); break;
    }
    if (!ok)
        throw Failure("could not write " + name + (codec.GetLastError().empty() ? "" : ": " + codec.GetLastError()));
    if (!pending.commit()) throw Failure("could not write " + name + ": " + pending.error());
    written(name);
}

// Only TWRC_XFERDONE means the image arrived whole; a cancel (the source's answer to a device error
// part way) leaves no image, so nothing may be reported as written.
std::string notWritten(const char* mech, TW_UINT16 dat, TW_UINT16 rc, TW_UINT16 cc, const std::string& name) {
    const std::string why = rc == TWRC_CANCEL    ? "was cancelled by the source"
                            : rc == TWRC_FAILURE ? "failed with condition code " + tw::conditionName(cc)
                                                 : "ended with " + tw::returnCodeName(rc);
    return std::string("the ") + mech + " transfer (" + tw::tripletName(DG_IMAGE, dat, MSG_GET) + ") " + why + "; " +
           name + " was not written";
}

void Host::transferNative(int index) {
    tw::HandedBlock dib;
    const TW_UINT16 rc = twain_.transferNative(&dib);
    if (rc != TWRC_XFERDONE || !dib.block)
        throw Failure(notWritten("native", DAT_IMAGENATIVEXFER, rc, twain_.lastCondition(), outputName(index)));
    const auto* p = static_cast<const uint8_t*>(dib.block.get());
    k470::image::BmpInfoHeader info;
    if (dib.size >= k470::image::kBmpInfoHeaderSize && k470::image::ReadBmpInfoHeader({p, dib.size}, &info)) {
        const uint32_t headerSize = info.headerSize;
        const int32_t width = info.width;
        const int32_t height = info.height;
        const uint32_t bits = info.bitCount;
        uint32_t colours = info.coloursUsed;
        if (colours == 0 && bits <= 8) colours = 1u << bits;
        const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t(height) : height);
        const uint64_t stride = ((uint64_t(static_cast<uint32_t>(width)) * bits + 31) / 32) * 4;
        event("{\"type\":\"dib\",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
              ",\"bitCount\":" + std::to_string(bits) + ",\"xPelsPerMeter\":" +
              std::to_string(uint32_t(info.xPelsPerMetre)) + ",\"colours\":" + std::to_string(bits <= 8 ? colours : 0) +
              ",\"bytes\":" + std::to_string(headerSize + (bits <= 8 ? uint64_t(colours) * 4 : 0) + stride * rows) +
              "}");
    }
    const std::string name = outputName(index);
    const auto unreadable = [](const std::string& error) {
        return Failure("the native transfer delivered a bitmap this host cannot read: " + error);
    };
    std::string error;
    if (formatOf(name) != Format::Bmp) {
        const auto img = k470::image::DecodeDib({p, dib.size}, &error);
        if (!img) throw unreadable(error);
        save(*img, index);
        return;
    }
    // A BMP file is the bitmap behind a file header: written from the handed block row by row.
    k470::platform::paths::PendingFile pending(name);
    if (!pending.ok()) throw Failure("could not write " + name + ": " + pending.error());
    std::FILE* f = std::fopen(pending.path().c_str(), "wb");
    if (!f) throw Failure("could not write " + name);
    bool started = false;  // a bitmap that cannot be read is refused before the first write
    const auto sink = [&](const uint8_t* bytes, size_t n) {
        started = true;
        return std::fwrite(bytes, 1, n, f) == n;
    };
    const bool ok = k470::image::EncodeDibAsBmp({p, dib.size}, sink, &error) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!ok && !started) throw unreadable(error);
    if (!ok || !closed) throw Failure("could not write " + name + (error.empty() ? "" : ": " + error));
    if (!pending.commit()) throw Failure("could not write " + name + ": " + pending.error());
    written(name);
}

void Host::transferMemory(int index, const TW_IMAGEINFO& info) {
    TW_SETUPMEMXFER setup{};
    twain_.call(true, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    const uint32_t size = opt_.membuf ? opt_.membuf : setup.Preferred;
    std::vector<uint8_t> buffer(size);
    const int bpp = info.BitsPerPixel;
    const uint16_t channels = info.SamplesPerPixel == 3 ? 3 : 1;
    const uint16_t bitsPerChannel = static_cast<uint16_t>(bpp / channels);
    const int width = info.ImageWidth, height = info.ImageLength;
    const int xDpi = static_cast<int>(tw::fromFix32(info.XResolution));
    const int yDpi = static_cast<int>(tw::fromFix32(info.YResolution));
    if (!k470::image::PixelBlockBytes(bpp, width, height) || channels * bitsPerChannel != bpp)
        throw Failure("the image information describes no image this host can hold");
    std::vector<uint8_t> palette(size_t(k470::image::PaletteEntries(bpp)) * 3);
    for (size_t i = 0; i < palette.size() / 3; ++i) std::memset(&palette[3 * i], bpp == 1 ? (i ? 255 : 0) : int(i), 3);
    const std::string name = outputName(index);
    // A BMP file takes each strip at its place as it comes; other formats are written from the page.
    const bool bands = formatOf(name) == Format::Bmp;
    std::optional<k470::platform::paths::PendingFile> pending;
    k470::image::CBmpBandFile file;
    CImageBuffer img;
    if (bands) {
        pending.emplace(name);
        if (!pending->ok()) throw Failure("could not write " + name + ": " + pending->error());
        if (file.Create(pending->path(), bpp, width, height, xDpi, yDpi, palette.empty() ? nullptr : palette.data()))
            throw Failure("could not write " + name + ": " + file.GetLastError());
    } else {
        if (!img.Create(channels, bitsPerChannel, width, height, xDpi, yDpi))
            throw Failure("the image information describes no image this host can hold");
        // The strips fill the page once, all fresh memory: large pages where the system has them.
        k470::platform::AdviseLargeFill(img.GetPixels(), img.GetPixelBytes());
        if (uint8_t* pal = img.GetPalette()) std::memcpy(pal, palette.data(), palette.size());
    }
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * bpp + 7) / 8;
    const size_t imageBytes = size_t(rowBytes) * static_cast<uint32_t>(height);
    for (;;) {
        TW_IMAGEMEMXFER mx{};
        mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        mx.Memory.Length = size;
        mx.Memory.TheMem = buffer.data();
        const TW_UINT16 rc = twain_.call(true, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx, false);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
            throw Failure(notWritten("memory", DAT_IMAGEMEMXFER, rc, twain_.lastCondition(), name));
        std::ostringstream e;
        e << "{\"type\":\"strip\",\"bytesPerRow\":" << mx.BytesPerRow << ",\"columns\":" << mx.Columns
          << ",\"rows\":" << mx.Rows << ",\"xOffset\":" << mx.XOffset << ",\"yOffset\":" << mx.YOffset
          << ",\"bytesWritten\":" << mx.BytesWritten << "}";
        event(e.str());
        // Place the piece: tiles start at a byte column of the row; only rows wholly in the buffer count.
        const uint32_t xByte = (mx.XOffset * static_cast<uint32_t>(bpp)) / 8;
        const size_t n = std::min<size_t>(mx.BytesPerRow, rowBytes - std::min<size_t>(rowBytes, xByte));
        const uint32_t rows = n == 0 || n > buffer.size() || mx.BytesPerRow == 0
                                  ? 0
                                  : uint32_t(std::min<size_t>(mx.Rows, (buffer.size() - n) / mx.BytesPerRow + 1));
        if (bands) {
            if (rows && mx.YOffset < uint32_t(height) && mx.XOffset < uint32_t(width) &&
                file.PutRows(int(mx.YOffset), int(std::min<uint32_t>(rows, uint32_t(height))), int(mx.XOffset),
                             int(std::min<uint64_t>(uint64_t(n) * 8 / uint32_t(bpp), uint32_t(width))), buffer.data(),
                             mx.BytesPerRow))
                throw Failure("could not write " + name + ": " + file.GetLastError());
        } else {
            for (uint32_t row = 0; row < rows; ++row) {
                const size_t dst = size_t(mx.YOffset + row) * rowBytes + xByte;
                if (dst + n <= imageBytes) std::memcpy(img.GetPixels() + dst, &buffer[size_t(row) * mx.BytesPerRow], n);
            }
        }
        if (rc == TWRC_XFERDONE) break;
    }
    if (!bands) return save(img, index);
    if (file.Close()) throw Failure("could not write " + name + ": " + file.GetLastError());
    if (!pending->commit()) throw Failure("could not write " + name + ": " + pending->error());
    written(name);
}

void Host::transferFile(int index) {
    // The source writes BMP; another format is converted from a BMP beside the output.
    const std::string name = outputName(index);
    const bool bmp = formatOf(name) == Format::Bmp;
    const std::string target = bmp ? name : name + ".part.bmp";
    TW_SETUPFILEXFER setup{};
    tw::copyStr(setup.FileName, target.c_str());
    setup.Format = TWFF_BMP;
    twain_.call(true, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    const TW_UINT16 rc = twain_.call(true, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, false);
    if (rc != TWRC_XFERDONE) throw Failure(notWritten("file", DAT_IMAGEFILEXFER, rc, twain_.lastCondition(), name));
    if (bmp) {
        written(name);
        return;
    }
    std::unique_ptr<CImageBuffer> img;
    CImageFileCodec codec;
    const int read = codec.ReadBmp(std::filesystem::path(target), &img);
    std::error_code ec;
    std::filesystem::remove(target, ec);
    if (read != 0 || !img) throw Failure("the source's file could not be read: " + codec.GetLastError());
    save(*img, index);
}

void Host::transferAll() {
    int index = 0;
    for (;;) {
        const TW_IMAGEINFO info = twain_.imageInfo();
        std::ostringstream e;
        e << "{\"type\":\"imageinfo\",\"xres\":" << tw::fromFix32(info.XResolution)
          << ",\"yres\":" << tw::fromFix32(info.YResolution) << ",\"width\":" << info.ImageWidth
          << ",\"length\":" << info.ImageLength << ",\"samplesPerPixel\":" << info.SamplesPerPixel
          << ",\"bitsPerPixel\":" << info.BitsPerPixel << ",\"pixelType\":" << info.PixelType << "}";
        event(e.str());
        if (opt_.transfer == "memory")
            transferMemory(index, info);
        else if (opt_.transfer == "file")
            transferFile(index);
        else
            transferNative(index);
        const TW_UINT16 pending = twain_.endTransfer();
        ++index;
        if (pending == 0 || (opt_.count > 0 && index >= opt_.count)) break;
    }
}

int Host::run() {
    // A little beyond the waits' own time-out, which reports the usual way when no call is stuck.
    const double bound = opt_.timeout + 2;
    const std::string box = " (a box of its window may be waiting for an answer)";
    Watchdog watchdog([this](const std::string& why) {
        say(stderr, why);
        writeJson(why);
    });
    const auto failed = [&](const std::string& why) {
        say(stderr, why);
        watchdog.arm(bound, why + "; then the source did not close within the time-out" + box);
        twain_.closeAll();
        watchdog.disarm();
        writeJson(why);
        return 1;
    };
    try {
        twain_.openDsm();
        if (opt_.list) {
            listSources();
            twain_.closeAll();
            return writeJson("ok") ? 0 : 1;
        }
        openSource();
        negotiate();
        twain_.enable(opt_.showUi, false, nullptr);
        watchdog.arm(bound, "the source did not return within the time-out" + box);
        TW_UINT16 heard = MSG_NULL;
        if (!opt_.holdWhile.empty())
            hold();
        else
            heard = waitForNotification();
        // A transfer takes as long as its scan does.
        watchdog.disarm();
        if (heard == MSG_XFERREADY) transferAll();
        watchdog.arm(bound, "the source did not close within the time-out" + box);
        twain_.closeAll();
        watchdog.disarm();
        if (!writeJson("ok")) return 1;
        for (const auto& name : outputs_) say(stdout, "wrote " + std::filesystem::absolute(name).string());
        return 0;
    } catch (const std::runtime_error& f) {  // Failure, or a TwainError of a triplet that must succeed
        return failed(f.what());
    } catch (const std::exception& e) {  // memory, a library's error: named with the image being made
        return failed(opt_.out + ": " + e.what());
    }
}

bool Host::writeJson(const std::string& result) {
    if (opt_.json.empty()) return true;
    std::lock_guard g(recordLock_);
    k470::platform::paths::PendingFile pending(opt_.json);
    bool ok = pending.ok();
    if (ok) {
        std::ofstream f(pending.path());
        f << "{\"result\":" << jsonStr(result) << ",\"outputs\":[";
        for (size_t i = 0; i < outputs_.size(); ++i) f << (i ? "," : "") << jsonStr(outputs_[i]);
        f << "],\"events\":[\n";
        for (size_t i = 0; i < events_.size(); ++i) f << (i ? ",\n" : "") << events_[i];
        f << "\n]}\n";
        ok = static_cast<bool>(f.flush());
    }
    if (ok && pending.commit()) return true;
    say(stderr, "could not write the record " + opt_.json + (pending.error().empty() ? "" : ": " + pending.error()));
    return false;
}

int run(int argc, char** argv, std::string& working) {
    namespace args = k470::platform::args;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "k470-scan: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        // A value its option does not take ends the run as a usage error, as a missing one does.
        const auto number = [&](const auto& parse) {
            try {
                return parse(value());
            } catch (const args::ArgError& e) {
                std::fprintf(stderr, "k470-scan: %s\n%s", e.what(), kUsage);
                std::exit(2);
            }
        };
        if (a == "--list") {
            o.list = true;
        } else if (a == "--source") {
            o.source = value();
        } else if (a == "--ui") {
            const std::string v = value();
            if (v != "show" && v != "hide") return std::fprintf(stderr, "%s", kUsage), 2;
            o.showUi = v == "show";
        } else if (a == "--transfer") {
            o.transfer = value();
            if (o.transfer != "native" && o.transfer != "memory" && o.transfer != "file")
                return std::fprintf(stderr, "%s", kUsage), 2;
        } else if (a == "--pixel-type") {
            o.pixelType = value();
            if (o.pixelType != "bw" && o.pixelType != "gray" && o.pixelType != "rgb")
                return std::fprintf(stderr, "%s", kUsage), 2;
        } else if (a == "--depth") {
            o.depth = number([&](const std::string& v) { return args::WholeNumberAs<int>(v, a, 1, 64); });
        } else if (a == "--dpi") {
            // Resolutions and frames travel as TWAIN fixed-point numbers, whose whole part is 16 bits.
            const std::vector<double> n =
                number([&](const std::string& v) { return args::Numbers(v, a, 1, 32767, 1, 2); });
            o.xDpi = n[0];
            o.yDpi = n.size() > 1 ? n[1] : n[0];
        } else if (a == "--frame") {
            const std::vector<double> n =
                number([&](const std::string& v) { return args::Numbers(v, a, -32768, 32767, 4, 4); });
            o.frame = true;
            o.l = n[0], o.t = n[1], o.r = n[2], o.b = n[3];
        } else if (a == "--membuf") {
            o.membuf = number([&](const std::string& v) { return args::WholeNumberAs<uint32_t>(v, a, 1, UINT32_MAX); });
        } else if (a == "--count") {
            // CAP_XFERCOUNT: -1 for every image the source has, else how many (0 is no count at all).
            o.count = number([&](const std::string& v) {
                const int n = args::WholeNumberAs<int>(v, a, -1, 32767);
                if (n == 0) throw args::ArgError("--count takes -1 (every image) or 1 to 32767, not 0");
                return n;
            });
        } else if (a == "--out") {
            o.out = value();
            if (formatOf(o.out) == Format::Unknown) {
                std::fprintf(stderr,
                             "k470-scan: --out %s: the name must end in .bmp, .tif, .tiff or .pnm (.pbm, .pgm, .ppm)\n",
                             o.out.c_str());
                return 2;
            }
        } else if (a == "--json") {
            o.json = value();
        } else if (a == "--timeout") {
            o.timeout = number([&](const std::string& v) { return args::Number(v, a, 0.001, 86400); });
        } else if (a == "--poll") {
            o.poll = true;
        } else if (a == "--no-events") {
            o.noEvents = true;
        } else if (a == "--hold-while") {
            o.holdWhile = value();
        } else {
            std::fprintf(stderr, "k470-scan: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (o.poll && o.noEvents) {
        // Without the callback and without events the host would never hear the source.
        std::fprintf(stderr, "k470-scan: --poll and --no-events exclude each other\n%s", kUsage);
        return 2;
    }
    working = o.out;
    Host host(o);
    return host.run();
}

}  // namespace

int main(int argc, char** argv) {
    std::string working;
    return k470::platform::runGuarded("k470-scan", working, [&] { return run(argc, argv, working); });
}
