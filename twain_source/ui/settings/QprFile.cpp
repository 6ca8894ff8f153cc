#include "twain_source/ui/settings/QprFile.h"

#include "common/archive/CArchive.h"
#include "twain_source/ui/settings/TaskWords.h"

namespace k470::ds::settings {

namespace {

struct BadCount {
    int32_t n;
};

template <class IO>
void channelTone(IO& io, QprChannel& c) {
    io.i(c.point1.x);
    io.i(c.point1.y);
    io.i(c.point2.x);
    io.i(c.point2.y);
    for (int32_t& v : c.curve) io.i(v);
}

template <class IO>
void channelLevels(IO& io, QprChannel& c) {
    io.i(c.outputShadow);
    io.i(c.outputHighlight);
    io.i(c.inputShadow);
    io.i(c.inputHighlight);
    io.f(c.midtone);
}

template <class IO>
void channelHsl(IO& io, QprChannel& c) {
    io.i(c.hue);
    io.i(c.saturation);
    io.i(c.lightness);
}

template <class IO>
void adjustWords(IO& io, QprAdjust& a) {
    switch (a.family) {
        case AdjustFamily::None: return;
        case AdjustFamily::BlackWhite: io.i(a.threshold); break;
        case AdjustFamily::Grey: {
            QprChannel& c = a.channel[0];
            io.i(c.brightness);
            io.i(c.contrast);
            io.f(c.gamma);
            io.i(a.threshold);
            io.i(a.sharpness);
            channelTone(io, c);
            channelLevels(io, c);
            channelHsl(io, c);
            io.i(a.basicAdjusted);
            io.i(a.curveFitted);
            io.i(a.levelsAdjusted);
            break;
        }
        case AdjustFamily::Colour:
            for (QprChannel& c : a.channel) {
                io.i(c.brightness);
                io.i(c.contrast);
                io.f(c.gamma);
            }
            io.i(a.threshold);
            io.i(a.sharpness);
            for (QprChannel& c : a.channel) channelTone(io, c);
            for (QprChannel& c : a.channel) channelLevels(io, c);
            for (QprChannel& c : a.channel) channelHsl(io, c);
            io.i(a.basicAdjusted);
            io.i(a.curveFitted);
            io.i(a.levelsAdjusted);
            break;
    }
    io.i(a.page);
}

// One description of the body (everything after the header) for both directions.
template <class IO, bool Reading>
void bodyWords(IO& io, ScanSettingsRecord& r) {
    io.i(r.hostFlag);
    io.i(r.multiTask);
    io.i(r.filmMode);
    io.i(r.quarterTurns);
    io.i(r.mirror);
    io.i(r.flip);
    if (r.multiTask) {
        int32_t n = int32_t(r.frames.size());
        io.i(n);
        if constexpr (Reading) {
            // The count indexes the eight task slots and job pictures: refuse it before anything else.
            if (n < 0 || n > kMaxFrames) throw BadCount{n};
            if (io.ar.Remaining() < size_t(n) * kQprFrameBytes)
                throw archive::ArchiveError(archive::ArchiveError::Kind::EndOfArchive,
                                            "shorter than its " + std::to_string(n) + " frames");
            r.frames.resize(size_t(n));
        }
        for (QprFrame& f : r.frames) {
            io.i(f.rect.top);
            io.i(f.rect.bottom);
            io.i(f.rect.left);
            io.i(f.rect.right);
            TaskWords(io, f.task, TaskForm::Frame);
        }
        if (n >= 1) return;
    } else {
        io.rect(r.singleFrame);
    }
    QprGeneral& g = r.general;
    for (int32_t* v : {&g.source, &g.resIndex, &g.sizeIndex, &g.colourIndex, &g.descreen, &g.autoCrop, &g.autoLevel,
                       &g.customDpi, &g.channel, &g.selected[0], &g.selected[1], &g.selected[2], &g.selected[3]})
        io.i(*v);
    if constexpr (Reading) r.adjust.family = FamilyOf(ModeOf(r), r.hostFlag != 0);
    adjustWords(io, r.adjust);
}

bool rectInside(const ui::IRect& r, const QprContext& ctx) {
    const ui::IRect n = r.normalized();
    return n.left >= 0 && n.top >= 0 && n.right <= ctx.previewWidth && n.bottom <= ctx.previewHeight;
}

std::string bad(const char* field) { return field; }

}  // namespace

AdjustFamily FamilyOf(int m, bool hostFlag) {
    if (hostFlag) {
        switch (m) {
            case 0: return AdjustFamily::BlackWhite;
            case 1: return AdjustFamily::Grey;
            case 2: return AdjustFamily::Colour;
            default: return AdjustFamily::None;
        }
    }
    switch (m) {
        case 0: return AdjustFamily::BlackWhite;
        case 1:
        case 2: return AdjustFamily::Grey;
        case 3:
        case 4: return AdjustFamily::Colour;
        default: return AdjustFamily::None;
    }
}

std::string FirstBadQprField(const ScanSettingsRecord& r, const QprContext& ctx) {
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (r.hostFlag != ctx.hostFlag) return bad("hostFlag");
    if (!in(r.multiTask, 0, 1)) return bad("multiTask");
    if (!in(r.filmMode, 0, 1)) return bad("filmMode");
    if (!in(r.quarterTurns, 0, 3)) return bad("quarterTurns");
    if (!in(r.mirror, 0, 1)) return bad("mirror");
    if (!in(r.flip, 0, 1)) return bad("flip");
    if (r.multiTask) {
        if (r.frames.size() > size_t(kMaxFrames)) return bad("frameCount");
        for (const QprFrame& f : r.frames) {
            if (!rectInside(f.rect, ctx)) return bad("frame.rect");
            const std::string t = FirstBadTaskWord(f.task, TaskForm::Frame);
            if (!t.empty()) return "frame." + t;
        }
    } else if (!rectInside(r.singleFrame, ctx)) {
        return bad("singleFrame");
    }
    if (!r.HasGeneral()) return {};

    const QprGeneral& g = r.general;
    const bool film = g.source > 0;
    // The colour list of the file's source: film lists lack black and white, the host's lists the
    // 16-bit modes.
    const int lastColour = ctx.hostFlag ? (film ? 1 : 2) : (film ? 3 : 4);
    if (!in(g.source, 0, 2)) return bad("source");
    if (!in(g.resIndex, 0, kCustomResolutionIndex)) return bad("resIndex");
    if (!in(g.sizeIndex, 0, 2)) return bad("sizeIndex");
    if (!in(g.colourIndex, 0, lastColour)) return bad("colourIndex");
    if (!in(g.descreen, 0, 3)) return bad("descreen");
    if (!in(g.autoCrop, 0, 1)) return bad("autoCrop");
    if (!in(g.autoLevel, 0, 1)) return bad("autoLevel");
    if (!in(g.customDpi, 50, 24000)) return bad("customDpi");
    if (!in(g.channel, 0, 3)) return bad("channel");
    for (int32_t s : g.selected)
        if (!in(s, 0, 1)) return bad("selected");

    const QprAdjust& a = r.adjust;
    if (a.family == AdjustFamily::None) return {};
    if (!in(a.page, 0, 2)) return bad("page");
    if (!in(a.threshold, 0, 255)) return bad("threshold");
    if (a.family == AdjustFamily::BlackWhite) return {};
    if (!in(a.sharpness, 0, 2)) return bad("sharpness");
    if (!in(a.basicAdjusted, 0, 1) || !in(a.curveFitted, 0, 1) || !in(a.levelsAdjusted, 0, 1)) return bad("flags");
    const int channels = a.family == AdjustFamily::Grey ? 1 : 4;
    for (int k = 0; k < channels; ++k) {
        const QprChannel& c = a.channel[k];
        if (!in(c.brightness, -127, 127)) return bad("brightness");
        if (!in(c.contrast, -127, 127)) return bad("contrast");
        if (!F(0.1f, 9.9f).holds(c.gamma)) return bad("gamma");
        for (int v : {c.point1.x, c.point1.y, c.point2.x, c.point2.y})
            if (!in(v, 0, 255)) return bad("curvePoint");
        for (int v : c.curve)
            if (!in(v, 0, 255)) return bad("curve");
        for (int v : {c.outputShadow, c.outputHighlight, c.inputShadow, c.inputHighlight})
            if (!in(v, 0, 255)) return bad("levels");
        if (!F(0.0f, 255.0f).holds(c.midtone)) return bad("midtone");
        if (!in(c.hue, 0, 360)) return bad("hue");
        if (!in(c.saturation, 0, 255)) return bad("saturation");
        if (!in(c.lightness, 0, 255)) return bad("lightness");
    }
    return {};
}

QprParse ParseQpr(std::span<const uint8_t> bytes, const QprContext& ctx) {
    QprParse out;
    archive::CArchive ar(bytes);
    ScanSettingsRecord r;
    try {
        if (ctx.header) {
            if (bytes.size() < kQprMinBytes) {
                out.status = QprParse::Status::TooShort;
                out.error = "shorter than 50 bytes";
                return out;
            }
            try {
                const std::string title = ar.ReadString(kQprHeaderStringMax);
                const std::string version = ar.ReadString(kQprHeaderStringMax);
                if (title != kQprTitle || version != kQprVersion)
                    throw archive::ArchiveError(archive::ArchiveError::Kind::BadValue,
                                                "header \"" + title + "\" \"" + version + "\"");
            } catch (const archive::ArchiveError& e) {
                out.status = QprParse::Status::BadHeader;
                out.error = e.what();
                return out;
            }
        }
        // The host flag is the first word: a file of the other host is refused before its counts.
        const size_t bodyStart = bytes.size() - ar.Remaining();
        if (ar.Remaining() >= 4) {
            archive::CArchive peek(bytes.subspan(bodyStart, 4));
            if (peek.ReadI32() != ctx.hostFlag) {
                out.status = QprParse::Status::HostMismatch;
                out.error = "written under another host-compatibility flag";
                return out;
            }
        }
        ArchiveIn in{ar};
        bodyWords<ArchiveIn, true>(in, r);
    } catch (const BadCount& b) {
        out.status = QprParse::Status::BadCount;
        out.error = "frame count " + std::to_string(b.n) + " outside 0..8";
        return out;
    } catch (const archive::ArchiveError& e) {
        out.status = QprParse::Status::Truncated;
        out.error = e.what();
        return out;
    }
    out.error = FirstBadQprField(r, ctx);
    if (!out.error.empty()) {
        out.status = QprParse::Status::OutOfRange;
        return out;
    }
    out.status = QprParse::Status::Ok;
    out.record = std::move(r);
    return out;
}

std::vector<uint8_t> SerialiseQpr(const ScanSettingsRecord& record, bool header) {
    archive::CArchive ar;
    if (header) {
        ar.WriteString(kQprTitle);
        ar.WriteString(kQprVersion);
    }
    ScanSettingsRecord r = record;
    if (r.HasGeneral()) r.adjust.family = FamilyOf(ModeOf(r), r.hostFlag != 0);
    ArchiveOut out{ar};
    bodyWords<ArchiveOut, false>(out, r);
    return ar.Data();
}

}  // namespace k470::ds::settings
