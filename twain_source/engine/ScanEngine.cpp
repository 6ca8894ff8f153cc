/*
 * Fetches raw lines from the scanner driver, fits them to the output width and hands them to the
 * caller, until the line count is reached, the user cancels or the driver fails. Both readers
 * start in beginRead and take each line through fetchLine, where colour matching happens, and the
 * width step. ReadImageLines stops there, while ReadLines goes on to lookup tables, hue adjustment
 * and optional sharpening. Progress through the scan lives in the device's line counters and in
 * EngineState, so successive calls continue one another. A driver error runs EndScan from inside
 * the read; after a cancel or the last line, ending the scan is left to the caller.
 */
#include "twain_source/engine/ScanEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock/Clock.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/DriverStatus.h"
#include "twain_source/engine/EngineStrings.h"

namespace k470::ds {
namespace {

// A missing table, or one of another depth, leaves the sample as it is, so a job without tables
// passes lines through unchanged.
inline void lookup8(uint8_t* v, const CLookupTable* t) {
    if (t && t->GetDepth() == 8) *v = t->Data8()[*v];
}
inline void lookup16(uint8_t* p, const CLookupTable* t) {
    if (!t || t->GetDepth() != 16) return;
    // Samples are stored low byte first whatever the host's byte order: bytes 0x34, 0x12 look up
    // entry 0x1234, and the result is written back the same way.
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint16_t r = t->Data16()[v];
    p[0] = static_cast<uint8_t>(r & 0xFF);
    p[1] = static_cast<uint8_t>(r >> 8);
}
inline void lookup(uint8_t* p, const CLookupTable* t, bool wide) { wide ? lookup16(p, t) : lookup8(p, t); }

}  // namespace

// The readers call through these pointers without testing them one by one, so beginRead asks here
// first and refuses to read when even one is null.
bool HasAllExports(const DriverEntryPoints& d) {
    return d.GetADFMode && d.GetTPUMode && d.SetTPUMode && d.SetScanParameter && d.SetFirstGamma && d.SetSecondGamma &&
           d.SetMaskingTable && d.DoCalibration && d.GetDataStatus && d.SetAGData && d.StartScan && d.ReadScan &&
           d.StopScan && d.GetScannerStatus && d.FindScannerEx && d.InitializeDriver && d.TerminateDriver &&
           d.InitializeScanner && d.GetCalibrationStatus;
}

ScanEngine::ScanEngine(ScanDeviceView device, EngineState& engine, IScanHost& host,
                       std::unique_ptr<IScanProgressView> view)
    : dev_(device), engine_(engine), host_(host),
      progress_(std::make_unique<CProgressHolder>(engine, host, std::move(view))) {
    // The reflective defaults of the colour-matching block.
    auto& cm = engine_.colorMatch;
    cm.sourceType = platform::kCmsSourceReflective;
    cm.mode = platform::kCmsModeColour;
    // This is a pointer into engine_.profileFolder's own storage, not a copy. Assigning that
    // string later can move its characters, so the pointer has to be taken again after such a
    // change.
    cm.profileFolder = engine_.profileFolder.c_str();
    cm.constant1 = cm.constant2 = 1;
    cm.lineCallback = nullptr;
    cm.callback2 = cm.callback3 = nullptr;
    cm.inFormat = cm.outFormat = platform::kCmsRgb8;
    cm.width = 0;
}

// Gives the index of the task's tables in the two global jobs. The host's counter runs one ahead
// of it: counter 3 gives index 2, while 0 and 1 both give 0. Without multiArea the first tables
// serve the whole scan.
int ScanEngine::currentTask() const { return engine_.multiArea ? std::max(host_.taskCounter() - 1, 0) : 0; }

// Reflective scans and positive film are matched; negative film and any other area code are not.
bool ScanEngine::matchesColour() const {
    const ScanParams& p = *dev_.params;
    return p.areaCode == kAreaReflectiveCode || (p.areaCode == kAreaFilmCode && p.negative == 0);
}

// ---- end ------------------------------------------------------------------------------------------

int32_t ScanEngine::EndScan() {
    // Lines still waiting in the read-ahead belong to this scan. If they stayed, the next scan's
    // first fetch would serve them as its own.
    dropReadAhead();
    engine_.busy = 0;
    host_.scanRunning(false);
    progress_->Hide();
    UpdateProgress();
    stopDriverScan();
    // These two are cleared after the driver has been stopped. PumpMessages reports a cancel
    // without resetting it, so this is where a cancel request is used up and the next scan begins
    // without one.
    engine_.scanning = 0;
    engine_.cancel = 0;

    const bool preview = host_.previewScan();
    const bool film = host_.isFilmMode();
    // Another task follows only outside a preview, in a multi-area scan whose counter has not
    // reached the frame count: counter 1 of 3 frames leaves tasks, counter 3 of 3 does not.
    // Controls 10014 and 10015 then get false until the last task has ended.
    const bool tasksRemain = !preview && engine_.multiArea && host_.taskCounter() < host_.frameCount();
    std::vector<ControlChange> c;
    c.push_back({10016, true, {10050, 10051, 10052, 10090}});
    if (tasksRemain) {
        c.push_back({10014, false});
        c.push_back({10015, false});
    } else {
        c.push_back({10014, true, {10050, 10051, 10052, 10090}});
        c.push_back({10015, true, {10053, 10054, 10055, 10136}});
    }
    for (int id : {10009, 10010, 10011, 10012, 10013, 10017, 10018, 10019, 10020, 10021, 10001, 10002})
        c.push_back({id, true});
    c.push_back({10007, !film});
    c.push_back({10008, true});
    if (host_.previewPresent()) {
        for (int id : {10003, 10088, 10089, 10090}) c.push_back({id, true});
        c.push_back({10004, host_.previewZoom() > 1.0f});
        if (!film) {
            c.push_back({10005, true});
            c.push_back({10061, true, {}, true});
        }
    } else {
        for (int id : {10003, 10005, 10004}) c.push_back({id, false});
    }
    host_.applyControls(c);
    host_.enableBatchDialog();
    return 0;
}

int ScanEngine::PumpMessages() {
    host_.pumpMessages();
    if (progress_->View()) progress_->View()->pumpMessages();
    // A cancel counts only while a scan or the lamp warm-up is running; at other times the flag is
    // left alone and 0 is returned. In film mode a cancel also drops the whole set of frames, so
    // the remaining tasks do not run.
    if (engine_.cancel && (engine_.scanning || progress_->IsWarmingUp())) {
        if (host_.isFilmMode()) {
            host_.removeAllFrames();
            host_.setMultiTask(false);
        }
        return 1;
    }
    return 0;
}

// ---- driver messages ------------------------------------------------------------------------------

void ScanEngine::ShowDriverError(uint8_t status) {
    // The flag is raised before the status is looked up, so a status without a known index still
    // marks the failure although no message box appears.
    host_.setDriverErrorShown(true);
    if (DeviceStatusIndex(status) < 0) return;
    if (status == kStatusNeedsBatchMode) host_.setMultiTask(host_.batchDialogVisible());
    // The window's preview reads the same driver-error flag (set above) when its scan fails.
    platform::messageBox(DriverErrorText(status, DsStringTable().language()), LoadDsString(IDS_CAPTION));
}

// A driver error in the middle of reading ends the scan here, once: the transfer that called the
// reader does not stop a scan after a driver error.
void ScanEngine::failAfterDriverError() { EndScan(); }

// ---- reading --------------------------------------------------------------------------------------

uint32_t ScanEngine::OutputWidth() const {
    const ScanParams& p = *dev_.params;
    const int requested = host_.previewScan() ? 0 : host_.outputWidth();
    if (requested > 0) return static_cast<uint32_t>(requested);
    // A preview (or a transfer that set no width) takes the width the scan itself delivers.
    uint32_t pixels = p.outputPixels;
    // The subtraction mirrors the pixels that ReduceLineWidth leaves out: 3000 pixels at a ratio
    // of 4 lose 750 and give 2250. From 2400 upwards the width step repeats pixels instead of
    // dropping them, so nothing is subtracted.
    if (engine_.scanYResolution < 2400 && engine_.dropRatio > 1.0f)
        pixels -= static_cast<uint32_t>(static_cast<float>(pixels) / engine_.dropRatio);
    return pixels;
}

// Works out the sizes every later step relies on and refuses a scan whose lines are empty or would
// not fit the shared buffers. 1000 pixels of 24 bits give b = 3 and 3000 raw bytes; with film16
// set, 6000 bytes are fetched per line and halved afterwards. Line art has b = 0 and counts eight
// pixels to a byte, dropping a remainder.
bool ScanEngine::geometry(Geometry& g) const {
    const ScanParams& p = *dev_.params;
    g.b = p.bitsPerPixel / 8;
    g.pixels = p.outputPixels;
    const uint32_t raw = g.b == 0 ? g.pixels / 8 : g.pixels * static_cast<uint32_t>(g.b);
    g.rawLineBytes = engine_.film16 ? raw * 2 : raw;
    g.outWidth = OutputWidth();
    g.outLineBytes = g.b == 0 ? g.outWidth / 8 : g.outWidth * static_cast<uint32_t>(g.b);
    g.roomPerLine = std::max(raw, g.outLineBytes);
    // The sharpen pipeline stores a line with one extra pixel at each end, so the check covers
    // that longer form: 3000 bytes at b = 3 need 3006.
    const uint32_t stored = g.outLineBytes + 2u * static_cast<uint32_t>(std::max(g.b, 1));
    return raw > 0 && g.outLineBytes > 0 && g.rawLineBytes <= dev_.blockBuffer->size() && stored <= kLineBufferSize &&
           g.pixels / 8 <= kLineBufferSize && g.outWidth <= kLineBufferSize;
}

// Delivers the next line in scan order, from the read-ahead if it holds one and otherwise straight
// from the driver. Lines served from the read-ahead were matched and counted in linesFetched when
// they were read, so that path must do neither again. On a driver error the scan has already been
// ended when this returns 1.
int ScanEngine::fetchLine(const Geometry& g, bool forImage, uint8_t* into) {
    const bool match =
        matchesColour() && (forImage ? (g.b == 1 || g.b == 3 || g.b == 6) && !host_.previewScan() : g.b != 0);
    // A new block is read only when the last one is used up and no error is pending. Reading on
    // past a pending status would lose it.
    if (aheadNext_ == aheadLines_ && aheadStatus_ == 0 && match) readAhead(g);
    if (aheadNext_ < aheadLines_) {
        std::memcpy(into, ahead_.data() + static_cast<size_t>(aheadNext_) * g.rawLineBytes, g.rawLineBytes);
        ++aheadNext_;
        return 0;
    }
    // A status kept from the read-ahead surfaces only now, after the good lines read before it
    // have been handed out. If the fourth line of a block fails, three lines are still delivered
    // first.
    uint8_t status = aheadStatus_;
    aheadStatus_ = 0;
    if (status == 0) status = readDriverLine(g, into);
    if (status != 0) {
        progress_->Hide();
        ShowDriverError(status);
        failAfterDriverError();
        return 1;
    }
    // The halving comes before matching because 16-bit film is matched at 8 bits.
    if (engine_.film16) ReduceTo8Bit(into, g.rawLineBytes);
    // The line index counts fetched lines, so every line is matched once with its own index even
    // when the sharpen pipeline runs a line behind.
    if (match) matchLines(into, 1);
    ++engine_.linesFetched;
    return 0;
}

void ScanEngine::readAhead(const Geometry& g) {
    // A pass that cuts its lines across threads wakes them once per call: it takes its lines in blocks,
    // never past the scan's last line and within a few MB. Such a pass matches 48-bit lines, which the
    // driver delivers as they are matched (16-bit film is halved first, and matched at 8 bits).
    constexpr size_t kReadAheadBytes = size_t(2) << 20;
    const int64_t remaining = int64_t(dev_.params->outputLines) - int64_t(engine_.linesFetched);
    if (g.b != 6 || engine_.film16 || remaining < 2) return;
    // The smallest of three limits wins. With 30000-byte lines the 2 MB limit allows 69 lines, so
    // a pass taking 64 per call reads 64, and only 10 when 10 lines remain.
    const int64_t lines = std::min<int64_t>(
        {engine_.cms.LinesPerCall(), remaining, static_cast<int64_t>(kReadAheadBytes / g.rawLineBytes)});
    if (lines < 2) return;
    ahead_.resize(static_cast<size_t>(lines) * g.rawLineBytes);
    int read = 0;
    for (; read < lines; ++read) {
        aheadStatus_ = readDriverLine(g, ahead_.data() + static_cast<size_t>(read) * g.rawLineBytes);
        if (aheadStatus_ != 0) break;
    }
    if (read > 0) matchLines(ahead_.data(), read);
    // The counter moves on after matchLines, which gives the block's first line the next fetched
    // index; raising it earlier would shift the index of every line in the block. Only lines
    // actually read are counted.
    engine_.linesFetched += static_cast<uint32_t>(read);
    aheadLines_ = read;
    aheadNext_ = 0;
}

uint8_t ScanEngine::readDriverLine(const Geometry& g, uint8_t* into) {
    uint8_t unused = 0;
    // Only the low byte of the driver's answer is the status, and 0 means the line was read.
    return static_cast<uint8_t>(dev_.drv->ReadScan(&unused, into, g.rawLineBytes) & 0xFF);
}

void ScanEngine::dropReadAhead() {
    ahead_.clear();
    ahead_.shrink_to_fit();
    aheadLines_ = aheadNext_ = 0;
    aheadStatus_ = 0;
}

void ScanEngine::ReduceTo8Bit(uint8_t* buffer, size_t bytes) {
    // Keeps the high byte of each low-byte-first sample: 0x34, 0x12 becomes 0x12. Working forwards
    // in place is possible because the write position i never passes the read position 2i + 1.
    for (size_t i = 0; i < bytes / 2; ++i) buffer[i] = buffer[2 * i + 1];
}

// Narrows a line by leaving out about one pixel in every dropRatio, without blending neighbours.
// The ratio has to be above zero, and widthStep calls this only when it exceeds 1.
void ScanEngine::ReduceLineWidth(uint8_t* out, const uint8_t* src, uint32_t pixels, uint32_t outLineBytes, int b) {
    const float r = engine_.dropRatio;
    const uint32_t runs = static_cast<uint32_t>(static_cast<float>(pixels) / r);
    if (b >= 1) {
        const size_t bpp = static_cast<size_t>(b);
        const size_t srcBytes = static_cast<size_t>(pixels) * bpp;
        size_t written = 0, from = 0;
        // Whole runs are copied and the pixel after each is skipped. With 8 one-byte pixels, a
        // ratio of 4 and 6 output bytes, the first run copies pixels 0 to 3 and skips 4. The
        // second run would overfill the line, so the loop breaks and the tail copy below takes
        // pixels 5 and 6.
        uint32_t previous = static_cast<uint32_t>(r);
        for (uint32_t k = 1; k <= runs; ++k) {
            uint32_t run;
            if (k == 1) {
                run = previous;
            } else {
                // Each position is computed from k afresh rather than by adding up rounded runs,
                // so a fractional ratio does not drift: 2.5 gives runs of 2, 3 and 1 pixels.
                const uint32_t next = static_cast<uint32_t>(static_cast<float>(k) * r + 1.0f);
                run = next - previous - 1;
                previous = next;
            }
            if (written + run * bpp >= outLineBytes) break;
            std::memcpy(out + written, src + from, run * bpp);
            written += run * bpp;
            from += (run + 1) * bpp;
        }
        const size_t rest = outLineBytes - written;
        // The tail is limited by both the output space and the source bytes left, and what the
        // source cannot fill becomes zero.
        const size_t available = from < srcBytes ? std::min(rest, srcBytes - from) : 0;
        std::memcpy(out + written, src + from, available);
        std::memset(out + written + available, 0, rest - available);
        return;
    }
    // The first line buffer serves as scratch space with one byte per pixel. Sharpening uses the
    // same buffers, but the reader never sharpens line art, so the two uses do not meet.
    uint8_t* bits = dev_.lineBuffers[0].data();
    for (uint32_t i = 0; i < pixels; ++i) bits[i] = (src[i >> 3] >> (7 - (i & 7))) & 1;
    // Dropped pixels are marked 2.
    for (uint32_t k = 1; k <= runs; ++k) {
        const uint32_t at = static_cast<uint32_t>(static_cast<float>(k) * r + 1.0f);
        if (at < pixels) bits[at] = 2;
    }
    std::memset(out, 0, outLineBytes);
    uint32_t o = 0;
    for (uint32_t i = 0; i < pixels && o < outLineBytes * 8; ++i) {
        if (bits[i] == 2) continue;
        if (bits[i]) out[o >> 3] |= static_cast<uint8_t>(0x80 >> (o & 7));
        ++o;
    }
}

void ScanEngine::repeatPixels(const Geometry& g, uint8_t* out) {
    const uint8_t* src = dev_.blockBuffer->data();
    const uint32_t requestedY = static_cast<uint32_t>(std::max(dev_.params->requestedYResolution, 0));
    // Each chosen source pixel is written m times: a requested y resolution of 2400 gives m = 2,
    // and anything below 2400 gives 1.
    const uint32_t m = std::max(requestedY / 1200u, 1u);
    const uint32_t ys = engine_.scanYResolution;
    if (g.b >= 1) {
        const size_t bpp = static_cast<size_t>(g.b);
        const bool oneToOne = requestedY / m == ys || requestedY == ys;
        const uint32_t groups = g.outWidth / m;
        // Outside the one-to-one case the source position advances by this fraction per group.
        // 1200 raw pixels for 3000 output pixels with m = 2 make 1500 groups and a step of 0.8, so
        // the groups start from pixels 0, 0, 1, 2.
        const float step = groups ? static_cast<float>(g.pixels) / static_cast<float>(groups) : 0.0f;
        float acc = 0.0f;
        uint32_t source = 0;
        for (uint32_t x = 0; x < g.outWidth;) {
            for (uint32_t k = 0; k < m && x < g.outWidth; ++k, ++x)
                std::memcpy(out + x * bpp, src + static_cast<size_t>(source) * bpp, bpp);
            if (oneToOne) {
                ++source;
            } else {
                acc += step;
                source = static_cast<uint32_t>(acc);
            }
            // Holds the position on the last raw pixel, so an output line longer than the source
            // repeats that pixel instead of reading beyond it.
            source = std::min(source, g.pixels ? g.pixels - 1 : 0);
        }
        return;
    }
    uint8_t* unpacked = dev_.lineBuffers[0].data();
    uint8_t* stretched = dev_.lineBuffers[1].data();
    std::memset(unpacked, 0, kLineBufferSize);
    std::memset(stretched, 0, kLineBufferSize);
    for (uint32_t i = 0; i < g.pixels; ++i) unpacked[i] = (src[i >> 3] >> (7 - (i & 7))) & 1;
    const float f = static_cast<float>(g.outWidth) / static_cast<float>(g.pixels);
    uint32_t pos = 0;
    for (uint32_t k = 0; k < g.pixels; ++k) {
        // A run is the difference of two truncated positions, which keeps the total in step with
        // the output width: a factor of 1.5 gives runs of 1, 2, 1, 2.
        const uint32_t run =
            static_cast<uint32_t>(static_cast<float>(k + 1) * f) - static_cast<uint32_t>(static_cast<float>(k) * f);
        if (unpacked[k] && pos + run <= kLineBufferSize) std::memset(stretched + pos, 1, run);
        pos += run;
    }
    for (uint32_t i = 0; i < g.outLineBytes; ++i) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>((byte << 1) | (stretched[i * 8 + bit] ? 1 : 0));
        out[i] = byte;
    }
}

// Fits the line in the block buffer to the output width in one of three ways: repeating pixels
// from a y resolution of 2400, dropping them when the ratio exceeds 1, or copying with zero
// padding or a cut at the end.
void ScanEngine::widthStep(const Geometry& g, uint8_t* out) {
    const uint8_t* src = dev_.blockBuffer->data();
    if (engine_.scanYResolution >= 2400) {
        repeatPixels(g, out);
        return;
    }
    if (engine_.dropRatio > 1.0f) {
        ReduceLineWidth(out, src, g.pixels, g.outLineBytes, g.b);
        return;
    }
    // After the reduction to 8 bits only the first half of a 16-bit film line holds samples.
    const uint32_t raw = engine_.film16 ? g.rawLineBytes / 2 : g.rawLineBytes;
    const uint32_t n = std::min(raw, g.outLineBytes);
    std::memcpy(out, src, n);
    std::memset(out + n, 0, g.outLineBytes - n);
}

void ScanEngine::ApplyLineTables(uint8_t* line, size_t bytes, int b) {
    const ScanParams& p = *dev_.params;
    // This clears the engine's shared flag, not a local copy, so adjustment stays off for later
    // lines too. The curve tables still apply to negative film.
    if (p.areaCode == kAreaFilmCode && p.negative) engine_.adjustTableFlag = 0;
    if (!engine_.adjustTableFlag && !engine_.curveTableFlag) return;
    const int t = currentTask();
    const CScanJob& s = *engine_.scanTables;
    const CScanJob& c = *engine_.curveTables;
    if (b == 1 || b == 2) {
        const bool wide = b == 2;
        for (size_t i = 0; i + b <= bytes; i += b) {
            if (engine_.adjustTableFlag) lookup(line + i, s.GetMasterTable(t), wide);
            if (engine_.curveTableFlag) lookup(line + i, c.GetMasterTable(t), wide);
        }
    } else if (b == 3 || b == 6) {
        const bool wide = b == 6;
        const size_t sample = wide ? 2 : 1;
        const CLookupTable* scanRgb[3] = {s.GetRedTable(t), s.GetGreenTable(t), s.GetBlueTable(t)};
        const CLookupTable* curveRgb[3] = {c.GetRedTable(t), c.GetGreenTable(t), c.GetBlueTable(t)};
        for (size_t i = 0; i + b <= bytes; i += b) {
            for (int ch = 0; ch < 3; ++ch) {
                uint8_t* v = line + i + ch * sample;
                // The order matters because each lookup feeds the next: adjustment first, then the
                // master curve, then the channel's own curve.
                if (engine_.adjustTableFlag) lookup(v, scanRgb[ch], wide);
                if (engine_.curveTableFlag) {
                    lookup(v, c.GetMasterTable(t), wide);
                    lookup(v, curveRgb[ch], wide);
                }
            }
        }
    }
}

bool ScanEngine::hslActive(HslValues& v) const {
    if (host_.isSimpleMode() || host_.uiHidden()) return false;
    const ScanParams& p = *dev_.params;
    v = HslValues{p.hue, p.saturation, p.lightness};
    // Hue 0, saturation 0 and lightness 128 are the neutral values; with all three the line is
    // left alone and the per-pixel work is saved.
    return v.hue != 0 || v.saturation != 0 || v.lightness != 128;
}

void ScanEngine::applyHsl(uint8_t* line, uint32_t pixels, int b) {
    HslValues v;
    if (b < 1 || !hslActive(v)) return;
    processor_.AdjustHslLine(nullptr, line, v.hue, v.saturation, v.lightness, dev_.params->bitsPerPixel, pixels);
}

void ScanEngine::UpdateProgress() {
    const int32_t total = *dev_.totalLines;
    int percent = 100;
    if (total > 0) {
        // The count is taken two lines ahead, so the bar is full slightly before the end: 98 of
        // 200 lines show 50 percent, and 198 already show 100. A total of zero or less shows 100
        // without dividing.
        const double value = (static_cast<double>(*dev_.linesRead) + 2.0) / total * 100.0;
        percent = value >= 100.0 ? 100 : static_cast<int>(value);
    }
    progress_->SetPercent(static_cast<uint8_t>(percent));
    progress_->Redraw();
}

std::optional<int32_t> ScanEngine::beginRead(const uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete,
                                             bool endIsError, Geometry& g, int32_t& count) {
    // Set before anything is fetched, because PumpMessages ignores a cancel during reading unless
    // this flag is up.
    engine_.scanning = 1;
    *written = 0;
    if (!HasAllExports(*dev_.drv) || engine_.deviceUnusable || !buffer || size < 0) return 1;
    const int32_t total = dev_.params->outputLines;
    *dev_.totalLines = total;
    // A call after the last line is a normal end for ReadLines, which returns 0 with complete set,
    // but an error for ReadImageLines, which returns 1 with complete cleared.
    if (*dev_.linesRead >= total) {
        *complete = endIsError ? 0 : 1;
        return endIsError ? 1 : 0;
    }
    if (!geometry(g)) return 1;
    // Room for whole lines only, counting the larger of the raw and the output line.
    count =
        std::min<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(size) / g.roomPerLine), total - *dev_.linesRead);
    return std::nullopt;
}

// True when the driver may write straight into the caller's buffer. Film at 16 bits is excluded
// because its raw line is twice as long before the reduction, and a raw line longer than the
// output line would run into the next one.
bool ScanEngine::plainWidth(const Geometry& g) const {
    return engine_.scanYResolution < 2400 && !(engine_.dropRatio > 1.0f) && !engine_.film16 &&
           g.rawLineBytes <= g.outLineBytes;
}

bool ScanEngine::fetchInto(const Geometry& g, uint8_t* out, bool forImage, int32_t* complete) {
    // Where the width step would only copy the line, the driver writes it into its place at once.
    const bool plain = plainWidth(g);
    if (fetchLine(g, forImage, plain ? out : dev_.blockBuffer->data()) != 0) {
        *complete = 0;
        return false;
    }
    if (plain)
        std::memset(out + g.rawLineBytes, 0, g.outLineBytes - g.rawLineBytes);
    else
        widthStep(g, out);
    return true;
}

// Only hides the progress box and reports the cancel; the cancel flag stays set and the scan stays
// open for the caller to end.
bool ScanEngine::cancelledByUser(int32_t* complete) {
    if (!PumpMessages()) return false;
    progress_->Hide();
    *complete = 0;
    return true;
}

void ScanEngine::lastLinePause() {
    platform::sleepMs(kLastLinePauseMs);
    progress_->Hide();
}

int32_t ScanEngine::ReadLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete) {
    Geometry g;
    int32_t count = 0;
    if (const auto early = beginRead(buffer, size, written, complete, false, g, count)) return *early;
    const int32_t total = *dev_.totalLines;
    uint8_t* dst = buffer;
    // Line art is never sharpened: the filter works on whole samples.
    const bool sharpen = engine_.taskSharpen != 0 && g.b >= 1;
    // The buffer outlives the call because the pipeline's last step fetches nothing and uses the
    // previous line again. It is therefore only ever enlarged here, not cleared on each call.
    if (sharpen && lastLine_.size() < g.outLineBytes) lastLine_.assign(g.outLineBytes, 0);
    for (int32_t i = 0; i < count; ++i) {
        if (sharpen) {
            bool done = false;
            if (sharpenLine(g, dst, *written, size, complete, done) != 0) return 1;
            if (done) return 0;
            continue;
        }
        if (!fetchInto(g, dst, false, complete)) return 1;
        ++*dev_.linesRead;
        UpdateProgress();
        if (*dev_.linesRead >= total) lastLinePause();
        // A cancel returns before written is raised, so the line just fetched is not reported to
        // the caller. ReadImageLines counts its line before the same check.
        if (cancelledByUser(complete)) return 1;
        if (g.b >= 1) {
            ApplyLineTables(dst, g.outLineBytes, g.b);
            applyHsl(dst, g.outWidth, g.b);
        }
        dst += g.outLineBytes;
        *written += static_cast<int32_t>(g.outLineBytes);
    }
    return 0;
}

// Takes one line into a ring of three and writes the sharpened line before it, since the filter
// needs a neighbour above and below. The first call of a scan therefore writes nothing, and the
// ring's position is kept in EngineState between reader calls.
int32_t ScanEngine::sharpenLine(const Geometry& g, uint8_t*& dst, int32_t& written, int32_t size, int32_t* complete,
                                bool& done) {
    const int32_t total = *dev_.totalLines;
    int32_t& linesRead = *dev_.linesRead;
    ScanBuffer* buffers = dev_.lineBuffers;
    const size_t b = static_cast<size_t>(g.b);
    const size_t stride = g.outLineBytes + 2 * b;
    const auto produce = [&](int top) {
        uint8_t* rows[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        processor_.SharpenLine(dst, rows, static_cast<int>(g.outLineBytes / b), top, g.b, engine_.taskSharpen);
        dst += g.outLineBytes;
        written += static_cast<int32_t>(g.outLineBytes);
    };

    bool fetched = false;
    // linesRead runs one behind the fetched lines, so at total - 1 every line has been fetched.
    // The pipeline then takes the last line a second time as its own lower neighbour.
    if (linesRead + 1 < total) {
        if (!fetchInto(g, lastLine_.data(), false, complete)) return 1;
        fetched = true;
    }
    const uint32_t ys = engine_.scanYResolution;
    // A line dropped to reach the requested y resolution counts as read but never enters the ring,
    // so the filter only sees lines that are kept. With a ratio of 4 and a multiplier of 1, the
    // drop falls where the host's line counter is 3.
    if (fetched && ys < 2400 && engine_.dropRatioY > 1.0f &&
        host_.memXferLineCounter() + 1 == static_cast<int>(engine_.dropMultiplier * engine_.dropRatioY)) {
        ++linesRead;
        UpdateProgress();
        if (cancelledByUser(complete)) return 1;
        if (linesRead + 2 >= total) lastLinePause();
        *complete = linesRead >= total ? 1 : 0;
        return 0;
    }

    int32_t& c = engine_.currentLineBuffer;
    uint8_t* stored = buffers[c].data();
    std::memcpy(stored + b, lastLine_.data(), g.outLineBytes);
    ApplyLineTables(stored + b, g.outLineBytes, g.b);
    applyHsl(stored + b, g.outWidth, g.b);
    // The edge pixels are doubled outwards after the tables and hue adjustment, so the copies
    // carry the final values and the filter has a neighbour at both ends of the line.
    std::memcpy(stored, stored + b, b);
    std::memcpy(stored + b + g.outLineBytes, stored + g.outLineBytes, b);
    // The first line has nothing above it, so it is stored twice, in buffers 0 and 1. The second
    // line goes into buffer 2, and the first output is filtered from rows 0, 1, 2 with the first
    // line in the middle.
    if (c == 0 && engine_.firstLine) {
        ++engine_.pipelineCount;
        c = 1;
        std::memcpy(buffers[1].data(), buffers[0].data(), stride);
        engine_.firstLine = 0;
    }
    c = (c + 1) % 3;
    ++engine_.pipelineCount;
    if (engine_.pipelineCount >= 3) {
        ++linesRead;
        UpdateProgress();
        if (cancelledByUser(complete)) return 1;
        if (linesRead + 2 >= total) lastLinePause();
        produce(engine_.topRow);
        engine_.pipelineCount = 3;
        // c is the buffer the next line will overwrite, so the one after it will then be the
        // oldest and becomes the top row: c = 0 gives top row 1 and the order 1, 2, 0. The count
        // is held at 3 so that each later line put into the ring gives an output line.
        engine_.topRow = (c + 1) % 3;
    }
    if (linesRead >= total) {
        // The closing line lies one beyond the line count; it is written only where the caller's
        // buffer has room for it.
        if (written + static_cast<int64_t>(g.outLineBytes) <= size) {
            const int s = c;
            c = (s + 1) % 3;
            std::memcpy(buffers[c].data(), buffers[s].data(), stride);
            produce((s + 2) % 3);
        }
        *complete = 1;
        done = true;
        return 0;
    }
    *complete = 0;
    return 0;
}

// Delivers lines without lookup tables, hue adjustment or sharpening; only colour matching and the
// width step touch them. The last parameter is not used.
int32_t ScanEngine::ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete, int32_t) {
    Geometry g;
    int32_t count = 0;
    if (const auto early = beginRead(buffer, size, written, complete, true, g, count)) return *early;
    const int32_t total = *dev_.totalLines;
    uint8_t* dst = buffer;
    for (int32_t i = 0; i < count; ++i) {
        if (!fetchInto(g, dst, true, complete)) return 1;
        dst += g.outLineBytes;
        *written += static_cast<int32_t>(g.outLineBytes);
        ++*dev_.linesRead;
        if (cancelledByUser(complete)) return 1;
        if (*dev_.linesRead >= total) {
            lastLinePause();
        } else {
            UpdateProgress();
        }
    }
    *complete = *dev_.linesRead >= total ? 1 : 0;
    return 0;
}

}  // namespace k470::ds
