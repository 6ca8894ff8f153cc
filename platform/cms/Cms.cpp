#include "platform/cms/Cms.h"

#include "platform/cms/MatrixShaper16.h"
#include "platform/cms/MatrixShaper8.h"
#include "platform/thread/Bands.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace k470::platform {
namespace {

struct Layout {
    int channels = 0;
    int bytesPerSample = 0;
};

bool layoutOf(uint8_t format, Layout& out) {
    switch (format) {
        case kCmsGrey8: out = {1, 1}; return true;
        case kCmsGrey16: out = {1, 2}; return true;
        case kCmsRgb8: out = {3, 1}; return true;
        case kCmsRgb16: out = {3, 2}; return true;
        default: return false;
    }
}

// Box filter over the halftone period, across the line and down the image. Down the image it can only
// look back (lines arrive one at a time and are changed in place), so it averages the current line
// with the lines before it.
class Descreener {
public:
    void begin(uint32_t width, Layout layout, uint8_t scale, uint8_t level) {
        static constexpr double kLinesPerInch[] = {175.0, 135.0, 85.0};
        span_ = 1;
        if (level >= 1 && level <= 3) {
            const double dpi = 50.0 * std::max<uint8_t>(scale, 1);
            span_ = std::max(1, static_cast<int>(std::lround(dpi / kLinesPerInch[level - 1])));
        }
        width_ = width;
        layout_ = layout;
        samples_ = static_cast<size_t>(width) * layout.channels;
        row_.assign(samples_, 0);
        history_.assign(static_cast<size_t>(span_) * samples_, 0);
        columnSums_.assign(samples_, 0);
        nextIndex_ = -1;
    }
    bool active() const { return span_ > 1; }

    void process(uint8_t* line, int index) {
        horizontal(line);
        if (index != nextIndex_ || nextIndex_ < 0) {
            // A new image (or a jump): fill the history with this line as if it had come span times.
            for (int k = 0; k < span_; ++k)
                std::copy(row_.begin(), row_.end(), history_.begin() + static_cast<ptrdiff_t>(k) * samples_);
            for (size_t i = 0; i < samples_; ++i) columnSums_[i] = static_cast<uint64_t>(row_[i]) * span_;
            slot_ = 0;
        } else {
            uint32_t* oldest = history_.data() + static_cast<size_t>(slot_) * samples_;
            for (size_t i = 0; i < samples_; ++i) {
                columnSums_[i] += row_[i];
                columnSums_[i] -= oldest[i];
                oldest[i] = row_[i];
            }
            slot_ = (slot_ + 1) % span_;
        }
        nextIndex_ = index + 1;
        const uint64_t half = static_cast<uint64_t>(span_) / 2;
        if (layout_.bytesPerSample == 1) {
            for (size_t i = 0; i < samples_; ++i) line[i] = static_cast<uint8_t>((columnSums_[i] + half) / span_);
        } else {
            for (size_t i = 0; i < samples_; ++i) {
                const auto v = static_cast<uint16_t>((columnSums_[i] + half) / span_);
                line[2 * i] = static_cast<uint8_t>(v & 0xFF);
                line[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }

private:
    uint32_t sample(const uint8_t* line, int64_t x, int c) const {
        x = std::clamp<int64_t>(x, 0, static_cast<int64_t>(width_) - 1);
        const size_t i = static_cast<size_t>(x) * layout_.channels + c;
        if (layout_.bytesPerSample == 1) return line[i];
        return static_cast<uint32_t>(line[2 * i]) | (static_cast<uint32_t>(line[2 * i + 1]) << 8);
    }

    // Sum of the span pixels around each pixel (edges repeated), kept unscaled in row_ times 1, then
    // divided: the result is the horizontal average.
    void horizontal(const uint8_t* line) {
        const int64_t left = span_ / 2;
        const int64_t right = span_ - 1 - left;
        const uint64_t half = static_cast<uint64_t>(span_) / 2;
        for (int c = 0; c < layout_.channels; ++c) {
            uint64_t sum = 0;
            for (int64_t x = -left; x <= right; ++x) sum += sample(line, x, c);
            for (uint32_t x = 0; x < width_; ++x) {
                row_[static_cast<size_t>(x) * layout_.channels + c] = static_cast<uint32_t>((sum + half) / span_);
                sum += sample(line, static_cast<int64_t>(x) + right + 1, c);
                sum -= sample(line, static_cast<int64_t>(x) - left, c);
            }
        }
    }

    int span_ = 1;
    uint32_t width_ = 0;
    Layout layout_;
    size_t samples_ = 0;
    std::vector<uint32_t> row_;
    std::vector<uint32_t> history_;
    std::vector<uint64_t> columnSums_;
    int slot_ = 0;
    int nextIndex_ = -1;
};

// Threads that work through slices of a line, or of a block of lines, together with the calling
// thread. The 16-bit transform runs well below the scanner's rate on one core; its pixels are
// independent, so they are cut across the machine's cores and the call returns when every slice is
// done.
class SliceWorkers {
public:
    ~SliceWorkers() { stop(); }

    void start(unsigned workers) {
        stop();
        std::lock_guard<std::mutex> g(mutex_);
        quit_ = false;
        // A worker waits for the job after the ones already run (the workers of an earlier pass saw them).
        const uint64_t seen = generation_;
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i, seen] { work(i + 1, seen); });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    // fn(begin, end) over [0, count), cut into one slice per worker and one for the caller.
    void run(size_t count, const std::function<void(size_t, size_t)>& fn) {
        if (threads_.empty()) {
            fn(0, count);
            return;
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            job_ = &fn;
            count_ = count;
            pending_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();
        runSlice(0);
        std::unique_lock<std::mutex> l(mutex_);
        done_.wait(l, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    size_t slices() const { return threads_.size() + 1; }

    void runSlice(size_t k) const {
        const size_t n = slices();
        const size_t begin = count_ * k / n, end = count_ * (k + 1) / n;
        if (begin < end) (*job_)(begin, end);
    }

    void work(size_t k, uint64_t seen) {
        std::unique_lock<std::mutex> l(mutex_);
        for (;;) {
            wake_.wait(l, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            l.unlock();
            runSlice(k);
            l.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t, size_t)>* job_ = nullptr;
    size_t count_ = 0;
    size_t pending_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

// A slice is worth a thread only when matching it takes well longer than waking the thread and
// waiting for it, which on a busy machine costs as much as a few hundred pixels of matching: a line is
// cut into slices of at least this many pixels, so a page-wide line up to about 1,000 dpi stays on the
// calling thread, and a wider one wakes only as many threads as it has such slices.
constexpr uint32_t kMinSlicePixels = 4096;
constexpr unsigned kMaxSliceWorkers = 7;
// Where a pass cuts its lines across threads, the scan hands them over this many at a time, so the
// threads are woken once per block instead of once per line.
constexpr int kSplitBlockLines = 16;
// A block of lines goes to a few threads in bands of at least this many pixels: about 0.2 ms of
// matching through the tables, well above making and joining a thread.
constexpr size_t kMinBandPixels = 65536;
constexpr unsigned kMaxBands = 4;

struct Pass {
    bool open = false;
    uint32_t width = 0;
    Layout layout;
    bool match = false;
    bool descreen = false;
    // The transform outlives its pass: making it and its tables costs more than matching a whole
    // preview, and a slider drag begins a pass per repaint with the same profile. It is kept for the
    // profile's exact bytes and the sample size it was made for, and made anew when either changes.
    cmsHTRANSFORM transform = nullptr;
    std::string profileBytes;
    int transformBytesPerSample = 0;
    // Lines between matrix-shaper profiles go through one of these instead of the transform.
    MatrixShaper16 shaper;
    MatrixShaper8 shaper8;
    bool shaped = false;
    Descreener descreener;
    SliceWorkers workers;
    bool split = false;
};

// The scan's pass, and the window's own for its preview: the preview is matched when the window
// repaints, which can happen in the middle of a scan's lines (its progress lets the window's events
// run), and a shared pass would end the scan's, leaving the rest of its lines unmatched.
Pass& scanPass() {
    static Pass p;
    return p;
}

Pass& previewPass() {
    static Pass p;
    return p;
}

void stopWorkers(Pass& p) {
    if (p.split) p.workers.stop();
    p.split = false;
}

void dropTransform(Pass& p) {
    stopWorkers(p);
    p.shaped = false;
    if (p.transform) cmsDeleteTransform(p.transform);
    p.transform = nullptr;
    p.profileBytes.clear();
    p.transformBytesPerSample = 0;
}

// The whole profile file, or false when it cannot be read.
bool readProfile(const std::filesystem::path& file, std::string& bytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::filesystem::path folderPath(const char* folder) {
    std::string s(folder);
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return std::filesystem::path(s);
}

// The pass's transform, and the matrix-shaper tables where the profiles allow them: the ones of an
// earlier pass when the profile and the sample size are the same, else made anew. False without one.
bool openTransform(const ColorMatchParams& params, const Layout& layout, Pass& p) {
    std::string bytes;
    if (!params.profileFolder ||
        !readProfile(folderPath(params.profileFolder) / CmsProfileFileName(params.sourceType), bytes)) {
        dropTransform(p);
        return false;
    }
    if (p.transform && p.transformBytesPerSample == layout.bytesPerSample && p.profileBytes == bytes) return true;
    dropTransform(p);
    cmsHPROFILE input = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!input) return false;
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    const cmsUInt32Number format = layout.bytesPerSample == 1 ? TYPE_RGB_8 : TYPE_RGB_16;
    if (output && cmsGetColorSpace(input) == cmsSigRgbData)
        p.transform = cmsCreateTransform(input, format, output, format, INTENT_PERCEPTUAL, 0);
    if (p.transform)
        p.shaped = layout.bytesPerSample == 2 ? p.shaper.build(input, output, p.transform)
                                              : p.shaper8.build(input, output, p.transform);
    if (output) cmsCloseProfile(output);
    cmsCloseProfile(input);
    if (!p.transform) return false;
    p.profileBytes = std::move(bytes);
    p.transformBytesPerSample = layout.bytesPerSample;
    return true;
}

}  // namespace

const char* CmsProfileFileName(uint32_t sourceType) {
    return sourceType == kCmsSourceFilm ? "Film.icc" : "Reflective.icc";
}

namespace {

int beginPass(Pass& p, const ColorMatchParams* params) {
    stopWorkers(p);
    p.open = false;
    Layout layout;
    if (!params || params->width == 0 || !layoutOf(params->inFormat, layout) || params->outFormat != params->inFormat)
        return kCmsBadParams;
    p.width = params->width;
    p.layout = layout;
    p.descreen = (params->mode & kCmsModeDescreen) != 0;
    p.match = (params->mode & kCmsModeMatch) != 0 && layout.channels == 3;  // grey is never matched
    if (p.descreen) {
        p.descreener.begin(params->width, layout, params->descreenScale, params->descreenLevel);
        p.descreen = p.descreener.active();
    }
    p.open = true;
    if (!p.match) return kCmsOk;
    if (!openTransform(*params, layout, p)) {
        p.match = false;
        return kCmsNoProfile;
    }
    // The 8-bit transform and the matrix-shaper tables keep up on one core; any other 16-bit transform
    // is cut across the others. Transforms may run on several threads at once: each call keeps its own
    // working copy of the transform's state. The threads are as many as a line has slices: a block of
    // lines takes them all at once and so wakes them once, and more threads than that would raise its
    // rate further but cost CPU time per line the scanner's rate does not need.
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned slices = params->width / kMinSlicePixels;
    if (layout.bytesPerSample == 2 && !p.shaped && slices >= 2 && cores > 1) {
        p.workers.start(std::min({cores - 1, kMaxSliceWorkers, slices - 1}));
        p.split = true;
    }
    return kCmsOk;
}

// Matches a run of pixels on the calling thread, through the tables where the pass has them.
void matchRun(const Pass& p, uint8_t* pixels, size_t n) {
    if (p.shaped && p.layout.bytesPerSample == 2)
        p.shaper.apply(pixels, n);
    else if (p.shaped)
        p.shaper8.apply(pixels, n);
    else
        cmsDoTransform(p.transform, pixels, pixels, static_cast<cmsUInt32Number>(n));
}

int matchLine(Pass& p, uint8_t* line, int count, int index) {
    if (!p.open || !line || count < 1) return -1;
    const size_t pixelBytes = static_cast<size_t>(p.layout.channels) * p.layout.bytesPerSample;
    const size_t lineBytes = static_cast<size_t>(p.width) * pixelBytes;
    if (p.match && p.split) {
        // Descreening looks back at the lines before, so it runs line after line; the matching that
        // follows takes the lines' pixels as one run across the threads, in slices as many as a
        // line's and so count times as large.
        for (int k = 0; k < count && p.descreen; ++k) p.descreener.process(line + k * lineBytes, index + k);
        const size_t pixels = static_cast<size_t>(count) * p.width;
        p.workers.run(pixels, [&](size_t begin, size_t end) {
            cmsDoTransform(p.transform, line + begin * pixelBytes, line + begin * pixelBytes,
                           static_cast<cmsUInt32Number>(end - begin));
        });
        return 0;
    }
    if (count > 1 && p.match && !p.descreen) {
        // A block of lines (a whole preview) is one run of independent pixels, cut into bands.
        platform::runInBands(static_cast<size_t>(count) * p.width, kMinBandPixels, kMaxBands,
                             [&](size_t begin, size_t end) { matchRun(p, line + begin * pixelBytes, end - begin); });
        return 0;
    }
    for (int k = 0; k < count; ++k) {
        uint8_t* l = line + k * lineBytes;
        if (p.descreen) p.descreener.process(l, index + k);
        if (p.match) matchRun(p, l, p.width);
    }
    return 0;
}

int endPass(Pass& p) {
    stopWorkers(p);
    p.open = false;
    p.match = p.descreen = false;
    return 0;
}

}  // namespace

int CmsBeginPass(const ColorMatchParams* params) { return beginPass(scanPass(), params); }
int CmsMatchLine(uint8_t* line, int count, int index) { return matchLine(scanPass(), line, count, index); }
int CmsEndPass() { return endPass(scanPass()); }
int CmsLinesPerCall() {
    const Pass& p = scanPass();
    return p.open && p.match && p.split ? kSplitBlockLines : 1;
}

int CmsBeginPreviewPass(const ColorMatchParams* params) { return beginPass(previewPass(), params); }
int CmsMatchPreviewLine(uint8_t* line, int count, int index) { return matchLine(previewPass(), line, count, index); }
int CmsEndPreviewPass() { return endPass(previewPass()); }

}  // namespace k470::platform
