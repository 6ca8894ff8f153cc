#include "simulator/scanner/physics/K470Physics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace k470::sim {

namespace {
std::string mediaSwitches() {
    std::string s;
    for (const char* name : {"K470_SIM_DOCUMENT", "K470_SIM_DOCUMENT_DPI", "K470_SIM_FILM", "K470_SIM_FILM_IMAGE"}) {
        const char* v = std::getenv(name);
        s += v ? v : "";
        s += '\n';
    }
    return s;
}
}  // namespace

K470Physics::K470Physics(SimDocument document, SensorModel model)
    : document_(std::move(document)), sensor_(model), mediaSwitches_(mediaSwitches()) {
    auto film = SimFilmStrip::fromEnvironment(filmError_);
    if (!filmError_.empty()) std::fprintf(stderr, "k470 simulator: %s\n", filmError_.c_str());
    if (film) layFilm(std::move(film));
}

void K470Physics::followMediaSwitches() {
    std::string now = mediaSwitches();
    if (now == mediaSwitches_) return;
    mediaSwitches_ = std::move(now);
    document_ = SimDocument::fromEnvironment();
    filmError_.clear();
    auto film = SimFilmStrip::fromEnvironment(filmError_);
    if (!filmError_.empty()) std::fprintf(stderr, "k470 simulator: %s\n", filmError_.c_str());
    layFilm(std::move(film));
}

void K470Physics::layFilm(std::optional<SimFilmStrip> film) {
    film_ = std::move(film);
    if (!film_) {
        fitTransparencyUnit(std::nullopt);
        return;
    }
    // The unit keeps its own light box; the holder guides its lamp's light to the strip wherever the
    // strip lies.
    fitTransparencyUnit(SimTransparencyUnit{});
}

void attachK470Physics(SimK470& device) { device.setPhysics(std::make_shared<K470Physics>()); }

MotorTableReader K470Physics::tableReader(SimK470& device) const {
    return [&device](uint32_t address, uint16_t& first, uint16_t& last) {
        const std::vector<uint8_t> bytes = device.memoryRegion(address);
        if (bytes.size() < 2) return false;
        first = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        const size_t n = bytes.size() / 2;
        last = static_cast<uint16_t>(bytes[2 * n - 2] | bytes[2 * n - 1] << 8);
        return true;
    };
}

void K470Physics::registerWritten(SimK470& device, uint8_t reg, uint8_t previous, uint8_t value) {
    const uint64_t now = device.nowUs();
    switch (reg) {
        case 0x03: lamp_.register03Written(value, device.snapshot().reg(0x05), now); break;
        case 0x01:
            if ((previous & 0x01) && !(value & 0x01)) endScan(device);
            break;
        case 0x0F:
            if (value == 0xFF) {
                if (device.snapshot().reg(0x01) & 0x01)
                    startScan(device);
                else
                    startMove(device);
            }
            break;
        default: break;
    }
}

void K470Physics::startMove(SimK470& device) {
    MoveProgram move;
    std::string error;
    const SimK470Snapshot state = device.snapshot();
    if (!decodeMove(state.registers, state.controllerClockMHz, tableReader(device), move, error)) {
        device.reportProtocolError(error);
        return;
    }
    if (!move.motorOn) return;
    carriage_.startMove(device.nowUs(), move.distance, move.towardHome, move.speed);
}

void K470Physics::startScan(SimK470& device) {
    ScanProgram program;
    std::string error;
    const SimK470Snapshot state = device.snapshot();
    if (!decodeScan(state.registers, state.controllerClockMHz, tableReader(device), program, error)) {
        device.reportProtocolError(error);
        scan_.reset();
        scanning_ = false;
        return;
    }
    scan_ = program;
    scanning_ = true;
    linesProduced_ = 0;
    feedCharged_ = false;
    scanStartUs_ = device.nowUs();
    scanStartPosition_ = carriage_.position(scanStartUs_);
    carriage_.stop(device.nowUs());
    firstLine_ = scanStartPosition_ + program.feedDistance;
    if (program.shading) shading_ = device.shadingSlots();
    if (program.gamma)
        for (int c = 0; c < 3; ++c) {
            gamma_[c] = device.gammaTable(c);
            gammaLevels_[c] = gammaLevels(gamma_[c]);
        }
    sensorPixels_.resize(size_t(program.pixels) * program.merge);
    for (auto& v : shadingDark_) v.clear();
    for (auto& v : shadingGain_) v.clear();
    for (uint32_t j = 0; j < program.pixels; ++j) {
        const uint32_t merged = program.startMerged + static_cast<uint32_t>(std::floor(j * program.mergedPerPixel));
        for (uint32_t i = 0; i < program.merge; ++i)
            sensorPixels_[size_t(j) * program.merge + i] = static_cast<int>(merged * program.merge + i);
        // The merged pixels rise along the line: those with a slot come first.
        if (program.shading && merged + 2 < shading_.size())
            for (size_t c = 0; c < 3; ++c) {
                shadingDark_[c].push_back(shading_[merged + 2].dark[c]);
                shadingGain_[c].push_back(shading_[merged + 2].gain[c]);
            }
    }
    // Without noise a pixel reads the same however often the list names it: the sensor reads the span
    // once, and the list picks from it unless it is the span itself.
    listIsSpan_ = true;
    spanFirst_ = sensorPixels_.empty() ? 0 : sensorPixels_.front();
    int last = spanFirst_;
    for (size_t i = 0; i < sensorPixels_.size(); ++i) {
        listIsSpan_ = listIsSpan_ && sensorPixels_[i] == spanFirst_ + static_cast<int>(i);
        spanFirst_ = std::min(spanFirst_, sensorPixels_[i]);
        last = std::max(last, sensorPixels_[i]);
    }
    spanCount_ = sensorPixels_.empty() ? 0 : last - spanFirst_ + 1;
}

uint16_t mergedMean(uint32_t sum, uint32_t merge) {
    // Halves round up, as std::round does for these non-negative means. The usual merges are powers
    // of two, whose division is a shift.
    const uint64_t twice = uint64_t{sum} * 2 + merge;
    if ((merge & (merge - 1)) == 0) return static_cast<uint16_t>(twice >> (std::countr_zero(merge) + 1));
    return static_cast<uint16_t>(twice / (uint64_t{merge} * 2));
}

uint16_t shadedSample(uint16_t v, uint16_t dark, uint16_t gain, uint16_t unity) {
    // Unity is a power of two. A sample at or below its dark level floors to 0 or below and clips to
    // 0; above it the product stays within 32 bits. Unsigned 32-bit steps let a line's samples go many
    // at a time.
    const uint32_t above = v > dark ? uint32_t(v - dark) : 0u;
    return static_cast<uint16_t>(std::min<uint32_t>((above * gain) >> std::countr_zero(unity), 65535u));
}

std::vector<uint8_t> gammaLevels(const std::array<uint16_t, 256>& table) {
    // The highest level whose start lies at or below the input: mark each start, then carry the
    // highest mark up the scale.
    std::vector<uint8_t> levels(65536, 0);
    for (int l = 1; l < 256; ++l)
        if (table[l] != 0xFFFF) levels[table[l]] = std::max<uint8_t>(levels[table[l]], static_cast<uint8_t>(l));
    for (size_t v = 1; v < levels.size(); ++v) levels[v] = std::max(levels[v], levels[v - 1]);
    return levels;
}

void K470Physics::endScan(SimK470& device) {
    if (!scanning_) return;
    scanning_ = false;
    if (scan_ && scan_->returnHome && scan_->motorOn) {
        const uint64_t now = device.nowUs();
        carriage_.startMove(now, carriage_.position(now), true, 2500.0);
    }
}

bool K470Physics::produceImage(SimK470& device, size_t bytesWanted) {
    if (!scanning_ || !scan_ || linesProduced_ >= scan_->lines) return false;
    const uint32_t lineBytes = scan_->bytesPerLine();
    if (lineBytes == 0) return false;
    size_t produced = 0;
    do {
        produceLine(device);
        produced += lineBytes;
    } while (produced < bytesWanted && linesProduced_ < scan_->lines);
    return true;
}

namespace {

// The merged means of the usual merges of 2 and 4 sensor pixels, each pixel's samples read as one
// word and summed within it, which the compiler runs many pixels at once (built for 512- and
// 256-bit vectors too).
template <uint32_t kMerge>
__attribute__((target_clones("avx512f", "avx2", "default"))) void mergeWords(const uint16_t* samples, uint32_t pixels,
                                                                             uint16_t* values) {
    using Word = std::conditional_t<kMerge == 4, uint64_t, uint32_t>;
    for (uint32_t j = 0; j < pixels; ++j) {
        Word w;
        std::memcpy(&w, samples + size_t(j) * kMerge, sizeof w);
        Word sum = 0;
        for (uint32_t i = 0; i < kMerge; ++i) sum += (w >> (16 * i)) & 0xFFFF;
        values[j] = mergedMean(static_cast<uint32_t>(sum), kMerge);
    }
}

}  // namespace

void K470Physics::produceLine(SimK470& device) {
    const ScanProgram& s = *scan_;
    const uint64_t feedUs = s.feedSpeed > 0.0 ? static_cast<uint64_t>(s.feedDistance / s.feedSpeed * 1e6) : 0;
    const uint64_t lineUs = static_cast<uint64_t>(s.linePeriod * (s.dummyLines + 1) * 1e6);
    if (!feedCharged_) {
        feedCharged_ = true;
        device.spendMicros(feedUs);
    }
    const double y = firstLine_ + linesProduced_ * s.linePitch;
    carriage_.place(y);
    const double exposureMs = s.linePeriod * 1000.0;
    // The chip exposes its lines at its own pace from the start of the scan, whenever the host comes
    // for them: the lamp lights a line as it was at that line's turn, so the image does not depend on
    // how the host's threads happened to run.
    const double lamp = lamp_.level(scanStartUs_ + feedUs + linesProduced_ * lineUs);
    const SimK470Snapshot state = device.snapshot();
    uint8_t offsets[3], gains[3];
    for (int c = 0; c < 3; ++c) {
        offsets[c] = static_cast<uint8_t>(state.afe[0x20 + c]);
        gains[c] = static_cast<uint8_t>(state.afe[0x28 + c]);
    }
    const uint32_t channels = s.channels();
    const int firstChannel = s.channelFilter == 0 ? 0 : s.channelFilter - 1;
    const uint16_t unity = (state.reg(0x06) & 0x08) ? 16384 : 8192;
    const bool unitLit = unit_ && lamp_.transparencySelected();
    const BedView* bedView = unitLit ? static_cast<const BedView*>(&*unit_) : &document_;
    if (film_) {
        // The holder guides the lit lamp's light through the strip: the unit's light box, or the
        // reflective lamp's light that a white paper would send back. The unit's light reaches the
        // strip only in its holder, which begins at the light box's lower edge; above that edge the
        // sensor sees the box itself, where the unit's calibration reads the bare light.
        if (unitLit)
            film_->setBase(bedView, unit_->opening, unit_->bottom);
        else
            film_->setBase(bedView, BedLayout::kPrintWhite);
        bedView = &*film_;
    }
    const BedView& bed = *bedView;
    for (uint32_t k = 0; k < channels; ++k) {
        const int c = firstChannel + static_cast<int>(k);
        samples_[k].resize(sensorPixels_.size());
        uint16_t* into = listIsSpan_ ? samples_[k].data() : (span_.resize(size_t(spanCount_)), span_.data());
        sensor_.sampleLine(spanFirst_, spanCount_, c, y, exposureMs, lamp, bed, offsets[c], gains[c], into);
        if (!listIsSpan_)
            for (size_t i = 0; i < sensorPixels_.size(); ++i)
                samples_[k][i] = span_[size_t(sensorPixels_[i] - spanFirst_)];
    }
    for (uint32_t k = 0; k < channels; ++k) chipChannel(k, firstChannel + static_cast<int>(k), unity);
    // Laid out straight into the FIFO. Every byte is written there; only line art sets its bits into
    // cleared bytes.
    const std::span<uint8_t> line = device.imageSpace(s.bytesPerLine());
    if (s.bitsPerSample == 1) std::fill(line.begin(), line.end(), uint8_t{0});
    layOutLine(channels, line.data());
    ++linesProduced_;
    // The carriage moves on while a line is exposed: after the last one it stands past its end, and
    // then coasts down its ramp.
    if (linesProduced_ == s.lines) carriage_.place(firstLine_ + linesProduced_ * s.linePitch + s.runOn);
    device.spendMicros(lineUs);
}

// One channel at a time, in passes over the channel's pixels that the compiler runs many samples at
// once: the merged means, then the shading (looked up when the scan started) of the pixels that have a
// slot, then the gamma. What the loops read is held in locals: a store into the samples may alias any
// memory, so a member or a field of the program would be read again after every sample.
void K470Physics::chipChannel(uint32_t k, int c, uint16_t unity) {
    const ScanProgram& s = *scan_;
    const uint32_t pixels = s.pixels, merge = s.merge;
    const uint16_t* const samples = samples_[k].data();
    merged_[k].resize(pixels);
    uint16_t* const values = merged_[k].data();
    switch (merge) {
        case 1: std::memcpy(values, samples, size_t(pixels) * sizeof *values); break;
        case 2: mergeWords<2>(samples, pixels, values); break;
        case 4: mergeWords<4>(samples, pixels, values); break;
        default:
            for (uint32_t j = 0; j < pixels; ++j) {
                const uint16_t* m = samples + size_t(j) * merge;
                uint32_t sum = 0;
                for (uint32_t i = 0; i < merge; ++i) sum += m[i];
                values[j] = mergedMean(sum, merge);
            }
            break;
    }
    // A merged pixel beyond the slots the host wrote is shaded with no dark level at unity gain: it
    // stays as read.
    if (s.shading) {
        const uint16_t* const darks = shadingDark_[size_t(c)].data();
        const uint16_t* const gains = shadingGain_[size_t(c)].data();
        const uint32_t slotted = std::min<uint32_t>(pixels, static_cast<uint32_t>(shadingDark_[size_t(c)].size()));
        for (uint32_t j = 0; j < slotted; ++j) values[j] = shadedSample(values[j], darks[j], gains[j], unity);
    }
    // The chip's table gives where each output level begins on the 16-bit input scale.
    if (s.gamma) {
        const uint8_t* const levels = gammaLevels_[size_t(c)].data();
        for (uint32_t j = 0; j < pixels; ++j) values[j] = static_cast<uint16_t>(levels[values[j]] * 257);
    }
}

// The channels' samples into the line's bytes, pixel after pixel.
void K470Physics::layOutLine(uint32_t channels, uint8_t* const out) {
    const ScanProgram& s = *scan_;
    const uint32_t pixels = s.pixels;
    const std::array<const uint16_t*, 3> v = {merged_[0].data(), merged_[1].data(), merged_[2].data()};
    if (s.bitsPerSample == 1) {
        // Line art has one channel.
        for (uint32_t j = 0; j < pixels; ++j)
            if (v[0][j] >= 0x8000) out[j / 8] |= static_cast<uint8_t>(0x80 >> (j % 8));
    } else if (s.bitsPerSample > 8) {
        for (uint32_t j = 0; j < pixels; ++j)
            for (uint32_t k = 0; k < channels; ++k) {
                const size_t at = (size_t(j) * channels + k) * 2;
                out[at] = static_cast<uint8_t>(v[k][j]);
                out[at + 1] = static_cast<uint8_t>(v[k][j] >> 8);
            }
    } else if (channels == 3) {
        const uint16_t *const r = v[0], *const g = v[1], *const b = v[2];
        for (uint32_t j = 0; j < pixels; ++j) {
            out[size_t(j) * 3] = static_cast<uint8_t>(r[j] >> 8);
            out[size_t(j) * 3 + 1] = static_cast<uint8_t>(g[j] >> 8);
            out[size_t(j) * 3 + 2] = static_cast<uint8_t>(b[j] >> 8);
        }
    } else {
        for (uint32_t j = 0; j < pixels; ++j)
            for (uint32_t k = 0; k < channels; ++k) out[size_t(j) * channels + k] = static_cast<uint8_t>(v[k][j] >> 8);
    }
}

uint8_t K470Physics::registerRead(SimK470& device, uint8_t reg, uint8_t value) {
    const uint64_t now = device.nowUs();
    switch (reg) {
        case 0x40: {
            const bool moving = carriage_.moving(now) || motorBusyStuck_;
            return static_cast<uint8_t>((value & ~0x06) | (moving ? 0x02 : 0));
        }
        case 0x41: {
            // A scan shows its data as soon as the chip has fed to the first line.
            if (scanning_ && scan_ && linesProduced_ == 0 && device.snapshot().fifoBytes == 0) produceLine(device);
            const bool moving = carriage_.moving(device.nowUs());
            const bool busy = moving || motorBusyStuck_ || (scanning_ && scan_ && linesProduced_ < scan_->lines);
            uint8_t v = static_cast<uint8_t>(value & ~0x0D);
            if (busy) v |= 0x01;
            if (lamp_.lit(device.nowUs())) v |= 0x04;
            if (carriage_.atHome(device.nowUs()) && !homeSensorStuckOff_) v |= 0x08;
            if (device.snapshot().dataStarted) v |= 0x10;
            return v;
        }
        case 0x42:
        case 0x43:
        case 0x44:
            if (scanning_ && scan_ && linesProduced_ == 0 && device.snapshot().fifoBytes == 0) {
                produceLine(device);
                const uint64_t f = std::min<uint64_t>(device.snapshot().fifoBytes, 0x7FFFF);
                return static_cast<uint8_t>(f >> (8 * (0x44 - reg)));
            }
            return value;
        default: return value;
    }
}

void K470Physics::powerCycled(SimK470&) {
    lamp_.reset();
    scanning_ = false;
    scan_.reset();
}

namespace {
void putF64(std::vector<uint8_t>& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
double getF64(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
constexpr uint8_t kStateTag[4] = {'K', 'P', 'H', '1'};
}  // namespace

std::vector<uint8_t> K470Physics::saveState() const {
    std::vector<uint8_t> out(kStateTag, kStateTag + 4);
    putF64(out, carriage_.position_);
    putF64(out, lamp_.heat_);
    return out;
}

bool K470Physics::loadState(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() != 20 || std::memcmp(bytes.data(), kStateTag, 4) != 0) return false;
    const double position = getF64(bytes.data() + 4);
    const double heat = getF64(bytes.data() + 12);
    if (!std::isfinite(position) || !std::isfinite(heat) || heat < 0.0 || heat > 1.0) return false;
    carriage_.place(position);
    lamp_.heat_ = heat;
    return true;
}

}  // namespace k470::sim
