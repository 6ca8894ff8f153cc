#include "twain_source/adjust/CAdjustImageDlg.h"

#include <optional>
#include <utility>

#include <algorithm>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"

namespace k470::ds {

using image::CImageBuffer;
using image::CImageProcessor;
using image::CLookupTable;

namespace {
enum Slot { kRed = 0, kGreen = 1, kBlue = 2, kMaster = 3 };
}

struct CAdjustImageDlg::TaskValues {
    AdjustValues v;
    int autoLevel = 0;
};

int TableDepthForBits(int bitsPerPixel, int previousDepth) {
    switch (bitsPerPixel) {
        case 8:
        case 24: return 8;
        case 16:
        case 48: return 16;
        default: return previousDepth;
    }
}

bool CAdjustImageDlg::isMultiTask() const { return frames_.IsMultiTask() && frames_.AdjustFrameCount() >= 1; }

int CAdjustImageDlg::taskCount() const { return isMultiTask() ? std::min(frames_.AdjustFrameCount(), kMaxTasks) : 1; }

bool CAdjustImageDlg::WorkingSlotsEmpty() const {
    return std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return !s; });
}

CAdjustImageDlg::TaskValues CAdjustImageDlg::valuesOf(int task, bool multi) const {
    TaskValues out;
    if (multi) {
        const TaskAdjustRecord rec = frames_.GetTaskAdjust(task);
        out.v = rec.values;
        // A film frame's levels are stretched by its own balance; the working preview the automatic
        // levels would read is not the frame (a blank one turns the frame black).
        out.autoLevel = preview_.IsFilmMode() ? 0 : rec.autoLevel;
        if (preview_.IsSimpleMode() && preview_.IsFilmMode()) {
            // Simple film mode scans every frame neutral, whatever the frame once carried.
            for (int c = 0; c < 4; ++c) {
                out.v.brightness[c] = 0;
                out.v.contrast[c] = 0;
                out.v.outputShadow[c] = 0;
                out.v.outputHighlight[c] = 255;
                out.v.inputShadow[c] = 0;
                out.v.inputHighlight[c] = 255;
                out.v.gamma[c] = 1.0f;
            }
            // The window's film gamma flag is never set, so the master gamma stays 1.0 here.
        }
        return out;
    }
    for (int c = 0; c < 4; ++c) {
        out.v.gamma[c] = panels_.GetGamma(c);
        out.v.brightness[c] = panels_.GetBrightness(c);
        out.v.contrast[c] = panels_.GetContrast(c);
        out.v.inputShadow[c] = panels_.GetInputShadow(c);
        out.v.inputHighlight[c] = panels_.GetInputHighlight(c);
        out.v.outputShadow[c] = panels_.GetOutputShadow(c);
        out.v.outputHighlight[c] = panels_.GetOutputHighlight(c);
    }
    out.autoLevel = preview_.IsAutoLevel();
    return out;
}

// The image the contrast and automatic levels read, with what they read of it taken once: every
// channel of every task reads the same preview.
class CAdjustImageDlg::Reference {
public:
    explicit Reference(const CImageBuffer* image) : image_(image) {}

    void autoLevel(CImageProcessor& ip, CLookupTable& table, int channel) {
        auto& levels = levels_[size_t(channel)];
        if (!levels) {
            int low = 0, high = 255;
            levels = ip.AutoLevelRange(image_, channel, &low, &high) ? std::optional(std::pair(low, high))
                                                                     : std::optional(std::pair(-1, -1));
        }
        if (levels->first >= 0) ip.LutStretch(levels->first, levels->second, &table);
    }

    void contrast(CImageProcessor& ip, CLookupTable& table, int amount) {
        const size_t d = table.GetDepth() == 16 ? 1 : 0;
        if (!means_[d]) {
            int mean = 0;
            means_[d] = ip.ContrastMean(image_, table.GetDepth(), &mean) ? mean : -1;
        }
        if (*means_[d] >= 0) ip.LutContrastAbout(*means_[d], amount, &table);
    }

private:
    const CImageBuffer* image_;
    std::array<std::optional<std::pair<int, int>>, 4> levels_;
    std::array<std::optional<int>, 2> means_;
};

// One table's chain. channel is 0 for a grey master table, 1..3 for red, green, blue: each step
// applies the master value and then the channel's own. reference is the image the contrast and
// automatic levels read, of the table's sample size, or null. positiveFilm8 runs the first three
// steps on a 16-bit temporary that is then narrowed (positive film kept as 16-bit samples).
void CAdjustImageDlg::buildChain(CLookupTable& table, int channel, const TaskValues& tv, bool grey,
                                 Reference* reference, bool positiveFilm8) {
    CImageProcessor ip;
    const AdjustValues& v = tv.v;
    auto both = [&](auto&& step) {
        step(0);
        if (!grey) step(channel);
    };
    auto toneSteps = [&](CLookupTable& t) {
        both([&](int c) { ip.LutGamma(v.gamma[c], &t); });
        both([&](int c) { ip.LutBrightness(v.brightness[c], &t); });
        if (reference) {
            if (tv.autoLevel) reference->autoLevel(ip, t, grey ? 3 : channel - 1);
            both([&](int c) { reference->contrast(ip, t, v.contrast[c]); });
        }
    };
    if (positiveFilm8) {
        if (reference) {
            CLookupTable wide(16);
            toneSteps(wide);
            ip.Lut16To8(&table, &wide);
        }
    } else {
        toneSteps(table);
    }
    both([&](int c) { ip.LutInputShadow(v.inputShadow[c], &table); });
    both([&](int c) { ip.LutInputHighlight(v.inputHighlight[c], &table); });
    both([&](int c) { ip.LutOutputShadow(v.outputShadow[c], &table); });
    both([&](int c) { ip.LutOutputHighlight(v.outputHighlight[c], &table); });
}

void CAdjustImageDlg::BuildScanTables(CScanJob* jobs) {
    const int hasPreview = preview_.HasPreview();
    const bool multi = isMultiTask();
    const bool film = preview_.IsFilmMode() != 0;
    const bool negative = film && preview_.IsNegativeFilm() != 0;
    const bool restricted = context_.restrictedHost;
    int depth = 16;
    std::unique_ptr<CImageBuffer> widePreview;
    std::optional<Reference> wideReference, workingReference;
    const CImageBuffer *wideSource = nullptr, *workingImage = nullptr;

    for (int i = 0; i < taskCount(); ++i) {
        CScanJob& job = jobs[multi ? i : 0];
        const TaskValues tv = valuesOf(i, multi);
        const int bits = multi ? job.GetTaskBitsPerPixel(i) : job.GetBitsPerPixel();
        depth = TableDepthForBits(bits, depth);
        const int tableDepth = negative ? 16 : depth;
        for (auto& s : slots_) s = std::make_unique<CLookupTable>(tableDepth);

        const ModeKind kind = KindOfMode(multi ? job.GetTaskMode(i) : job.GetMode(), restricted);
        const bool skipColour = restricted && !multi && kind == ModeKind::Colour && bits != 24;

        // The reference the contrast and automatic levels read, at the tables' sample size.
        CImageBuffer* working = nullptr;
        if (preview_.HasStoredPreview() || hasPreview) working = preview_.GetWorkingPreview(preview_.GetDocSizeIndex());
        const bool positiveFilm8 = film && !negative && tableDepth == 8;
        Reference* reference = nullptr;
        if (working && !film && tableDepth == 16 && kind != ModeKind::BlackAndWhite && !skipColour) {
            // The preview widened to 16-bit samples, made once for all tasks.
            if (wideSource != working) {
                wideSource = working;
                widePreview.reset();
                wideReference.reset();
                auto wide = std::make_unique<CImageBuffer>();
                CImageProcessor ip;
                if (wide->Create(3, 8, working->GetWidth(), working->GetHeight(), working->GetXResolution(),
                                 working->GetYResolution()) &&
                    ip.Rgb24To48(wide.get(), working)) {
                    widePreview = std::move(wide);
                    wideReference.emplace(widePreview.get());
                }
            }
            reference = wideReference ? &*wideReference : nullptr;
        } else if (working) {
            if (!workingReference || workingImage != working) workingReference.emplace(working);
            workingImage = working;
            reference = &*workingReference;
        }

        if (kind == ModeKind::Grey) {
            buildChain(*slots_[kMaster], 0, tv, true, reference, positiveFilm8);
        } else if (kind == ModeKind::Colour && !skipColour) {
            for (int c = 1; c <= 3; ++c) buildChain(*slots_[c - 1], c, tv, false, reference, positiveFilm8);
        }

        const int index = multi ? i : 0;
        if (kind == ModeKind::Grey) job.SetMasterTable(slots_[kMaster].get(), index);
        if (kind == ModeKind::Colour || (restricted && multi)) {
            job.SetRedTable(slots_[kRed].get(), index);
            job.SetGreenTable(slots_[kGreen].get(), index);
            job.SetBlueTable(slots_[kBlue].get(), index);
        }
        for (auto& s : slots_) s.reset();

        if (multi)
            job.SetTaskAdjustUsed(i, 1);
        else
            job.SetTaskAdjustUsed(
                0, (panels_.IsBasicAdjusted() || panels_.IsLevelsAdjusted() || preview_.IsAutoLevel()) ? 1 : 0);
    }
    // The engine decides per line from the task table whether hue, saturation and lightness apply,
    // so there is no separate flag to clear here.
}

void CAdjustImageDlg::BuildCurveTables(CScanJob* jobs, CScanJob* curveJobs) {
    const bool multi = isMultiTask();
    const bool restricted = context_.restrictedHost;
    CImageProcessor ip;
    std::array<CLookupTable, 4> wide{CLookupTable(16), CLookupTable(16), CLookupTable(16), CLookupTable(16)};
    int depth = 8;

    for (int i = 0; i < taskCount(); ++i) {
        const CScanJob& job = jobs[multi ? i : 0];
        CScanJob& out = curveJobs[multi ? i : 0];
        const int index = multi ? i : 0;
        depth = TableDepthForBits(multi ? job.GetTaskBitsPerPixel(i) : job.GetBitsPerPixel(), depth);
        const ModeKind kind = KindOfMode(multi ? job.GetTaskMode(i) : job.GetMode(), restricted);

        TaskAdjustRecord rec;
        if (multi) rec = frames_.GetTaskAdjust(i);
        auto curve = [&](int c) -> const Curve256& { return multi ? rec.curves[c] : panels_.GetCurve(c); };
        // Channel c's table from its curve, widened when the task scans 16-bit samples.
        CLookupTable narrow(8);
        auto build = [&](int c) -> const CLookupTable* {
            ip.LutFromCurve(&narrow, curve(c).data());
            if (depth != 16) return &narrow;
            ip.Lut8To16(&narrow, &wide[c]);
            return &wide[c];
        };
        if (kind == ModeKind::Grey) {
            out.SetMasterTable(build(0), index);
        } else if (kind == ModeKind::Colour) {
            out.SetMasterTable(build(0), index);
            out.SetRedTable(build(1), index);
            out.SetGreenTable(build(2), index);
            out.SetBlueTable(build(3), index);
        }
        if (multi) out.SetCurveUsed(rec.values.fitted);
    }
    if (!multi) curveJobs[0].SetCurveUsed(panels_.IsFitted() ? 1 : 0);
}

}  // namespace k470::ds
