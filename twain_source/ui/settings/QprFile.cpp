/*
 * Reads and writes a scan settings file through one description of its body, bodyWords, which runs
 * against an input or an output archive. The words that follow depend on words already passed: the
 * multi-task flag, the frame count and the mode decide which parts exist, so the order of fields
 * is the format. ParseQpr checks the optional header, peeks at the host flag, reads the body and
 * then has FirstBadQprField judge the values. Unlike a file that is repaired field by field, one
 * bad value refuses the whole file, and the record is handed over only on success.
 */
#include "twain_source/ui/settings/QprFile.h"

#include "common/archive/CArchive.h"
#include "twain_source/ui/settings/TaskWords.h"

namespace k470::ds::settings {

namespace {

// Thrown by bodyWords and deliberately not an ArchiveError, so that ParseQpr can report a bad
// frame count apart from a file that ends too early.
struct BadCount {
    int32_t n;
};

template <class IO>
void channelTone(IO& io, ChannelAdjust& c) {
    io.i(c.point1.x);
    io.i(c.point1.y);
    io.i(c.point2.x);
    io.i(c.point2.y);
    for (int32_t& v : c.curve) io.i(v);
}

template <class IO>
void channelLevels(IO& io, ChannelAdjust& c) {
    io.i(c.outputShadow);
    io.i(c.outputHighlight);
    io.i(c.inputShadow);
    io.i(c.inputHighlight);
    io.f(c.midtone);
}

template <class IO>
void channelHsl(IO& io, ChannelAdjust& c) {
    io.i(c.hue);
    io.i(c.saturation);
    io.i(c.lightness);
}

template <class IO>
void adjustWords(IO& io, AdjustFamily family, TaskSettings& t, PanelView& view) {
    switch (family) {
        // Returns rather than breaks, so a record without an adjustment family has no page word
        // either.
        case AdjustFamily::None: return;
        case AdjustFamily::BlackWhite: io.i(t.threshold); break;
        case AdjustFamily::Grey: {
            // A grey file carries the first channel only; on reading, the other three keep their
            // defaults.
            ChannelAdjust& c = t.channel[0];
            io.i(c.brightness);
            io.i(c.contrast);
            io.f(c.gamma);
            io.i(t.threshold);
            io.i(t.sharpness);
            channelTone(io, c);
            channelLevels(io, c);
            channelHsl(io, c);
            io.i(t.basicAdjusted);
            io.i(t.curveFitted);
            io.i(t.levelsAdjusted);
            break;
        }
        case AdjustFamily::Colour:
            // Colour files are grouped by kind, not by channel: the basic values of all channels,
            // then all curves, all levels and all hue sets. Merging these loops would change the
            // byte order and misread existing files.
            for (ChannelAdjust& c : t.channel) {
                io.i(c.brightness);
                io.i(c.contrast);
                io.f(c.gamma);
            }
            io.i(t.threshold);
            io.i(t.sharpness);
            for (ChannelAdjust& c : t.channel) channelTone(io, c);
            for (ChannelAdjust& c : t.channel) channelLevels(io, c);
            for (ChannelAdjust& c : t.channel) channelHsl(io, c);
            io.i(t.basicAdjusted);
            io.i(t.curveFitted);
            io.i(t.levelsAdjusted);
            break;
    }
    io.i(view.page);
}

// One description of the body (everything after the header) for both directions.
template <class IO, bool Reading>
void bodyWords(IO& io, ScanSettingsRecord& r) {
    TaskSettings& t = r.task;
    io.i(r.hostFlag);
    io.i(r.multiTask);
    io.i(t.filmMode);
    io.i(t.quarterTurns);
    io.i(t.mirror);
    io.i(t.flip);
    // Any non-zero flag takes this branch while reading. A file holding 2 is read as multi-task
    // and refused afterwards by the range check.
    if (r.multiTask) {
        int32_t n = int32_t(r.frames.size());
        io.i(n);
        if constexpr (Reading) {
            // The count indexes the eight task slots and job pictures: refuse it before anything else.
            if (n < 0 || n > kMaxFrames) throw BadCount{n};
            // Tested before the resize. ParseQpr reports this as Truncated, while a count such as
            // 9 has already left as BadCount.
            if (io.ar.Remaining() < size_t(n) * kQprFrameBytes)
                throw archive::ArchiveError(archive::ArchiveError::Kind::EndOfArchive,
                                            "shorter than its " + std::to_string(n) + " frames");
            r.frames.resize(size_t(n));
        }
        for (QprFrame& f : r.frames) {
            // Frame edges are stored top, bottom, left, right. Another order would still read
            // without an error but mix up the edges.
            io.i(f.rect.top);
            io.i(f.rect.bottom);
            io.i(f.rect.left);
            io.i(f.rect.right);
            TaskWords(io, f.task, TaskForm::Frame);
        }
        // With frames present the body ends here, without general or adjustment words. A
        // multi-task file with no frames carries on with the general part, but has no single-frame
        // rectangle.
        if (n >= 1) return;
    } else {
        io.rect(t.frame);
    }
    // The file names the resolution by its list entry and keeps the custom value after it.
    int32_t resIndex = ResolutionIndexOf(t), customDpi = t.customDpi;
    PanelView& v = r.view;
    for (int32_t* w : {&t.source, &resIndex, &t.sizeIndex, &t.colourIndex, &t.descreen, &t.autoCrop, &t.autoLevel,
                       &customDpi, &v.channel, &v.selected[0], &v.selected[1], &v.selected[2], &v.selected[3]})
        io.i(*w);
    if constexpr (Reading) {
        // Both values were read into locals. The custom value is stored first, so it is in place
        // when the list index is applied to the task.
        t.customDpi = customDpi;
        SetResolutionIndex(t, resIndex);
    }
    // The family is worked out from the record as filled so far, so when reading, this call must
    // stay behind the general words.
    adjustWords(io, r.Family(), t, v);
}

bool rectInside(const ui::IRect& r, const QprContext& ctx) {
    // Only the test uses the normalised form; the record keeps the edges as read. Edges may touch
    // the border: with a preview 400 wide, a right edge of 400 passes and 401 fails.
    const ui::IRect n = r.normalized();
    return n.left >= 0 && n.top >= 0 && n.right <= ctx.previewWidth && n.bottom <= ctx.previewHeight;
}

std::string bad(const char* field) { return field; }

}  // namespace

AdjustFamily ScanSettingsRecord::Family() const {
    return HasGeneral() ? FamilyOf(ModeOf(*this), hostFlag != 0) : AdjustFamily::None;
}

// The same m means different things under the two flags: 2 is Colour with the host flag and Grey
// without it. An m outside the list gives None, so no adjustment words are expected.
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

// Returns the name of the first field that fails, or an empty string when all pass. The branches
// must follow those of bodyWords, so that only words the file really holds are judged.
std::string FirstBadQprField(const ScanSettingsRecord& r, const QprContext& ctx) {
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (r.hostFlag != ctx.hostFlag) return bad("hostFlag");
    if (!in(r.multiTask, 0, 1)) return bad("multiTask");
    const TaskSettings& t = r.task;
    if (!in(t.filmMode, 0, 1)) return bad("filmMode");
    if (!in(t.quarterTurns, 0, 3)) return bad("quarterTurns");
    if (!in(t.mirror, 0, 1)) return bad("mirror");
    if (!in(t.flip, 0, 1)) return bad("flip");
    if (r.multiTask) {
        if (r.frames.size() > size_t(kMaxFrames)) return bad("frameCount");
        for (const QprFrame& f : r.frames) {
            if (!rectInside(f.rect, ctx)) return bad("frame.rect");
            const std::string t = FirstBadTaskWord(f.task, TaskForm::Frame);
            if (!t.empty()) return "frame." + t;
        }
    } else if (!rectInside(t.frame, ctx)) {
        return bad("singleFrame");
    }
    if (!r.HasGeneral()) return {};

    const PanelView& v = r.view;
    const bool film = t.source > 0;
    // The colour list of the file's source: film lists lack black and white, the host's lists the
    // 16-bit modes.
    const int lastColour = ctx.hostFlag ? (film ? 1 : 2) : (film ? 3 : 4);
    if (!in(t.source, 0, 2)) return bad("source");
    // The record keeps no list index, so the resolution is looked up again and a negative result
    // refuses it.
    if (ResolutionIndexOf(t) < 0) return bad("resIndex");
    if (!in(t.sizeIndex, 0, 2)) return bad("sizeIndex");
    if (!in(t.colourIndex, 0, lastColour)) return bad("colourIndex");
    if (!in(t.descreen, 0, 3)) return bad("descreen");
    if (!in(t.autoCrop, 0, 1)) return bad("autoCrop");
    if (!in(t.autoLevel, 0, 1)) return bad("autoLevel");
    if (!in(t.customDpi, 50, 24000)) return bad("customDpi");
    if (!in(v.channel, 0, 3)) return bad("channel");
    for (int32_t s : v.selected)
        if (!in(s, 0, 1)) return bad("selected");

    const AdjustFamily family = r.Family();
    if (family == AdjustFamily::None) return {};
    if (!in(v.page, 0, 2)) return bad("page");
    if (!in(t.threshold, 0, 255)) return bad("threshold");
    // Black and white files hold just the threshold and the page, both checked by now.
    if (family == AdjustFamily::BlackWhite) return {};
    if (!in(t.sharpness, 0, 2)) return bad("sharpness");
    if (!in(t.basicAdjusted, 0, 1) || !in(t.curveFitted, 0, 1) || !in(t.levelsAdjusted, 0, 1)) return bad("flags");
    // Matches what adjustWords stores: one channel for grey, four for colour.
    const int channels = family == AdjustFamily::Grey ? 1 : 4;
    for (int k = 0; k < channels; ++k) {
        const ChannelAdjust& c = t.channel[size_t(k)];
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
            // The inner try makes a failure while reading the two strings a BadHeader; the outer
            // handler would call it Truncated.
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
        // The peek uses its own archive over the same four bytes, so ar still stands at the flag
        // when bodyWords reads it again. With fewer than four bytes left the peek is skipped and
        // the body read deals with the short file.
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
    // The error text doubles as the verdict: empty means every check passed, otherwise it names
    // the field.
    out.error = FirstBadQprField(r, ctx);
    if (!out.error.empty()) {
        out.status = QprParse::Status::OutOfRange;
        return out;
    }
    out.status = QprParse::Status::Ok;
    out.record = std::move(r);
    return out;
}

// The header choice must match the context given to ParseQpr later, since nothing in the body
// tells whether a header precedes it.
std::vector<uint8_t> SerialiseQpr(const ScanSettingsRecord& record, bool header) {
    archive::CArchive ar;
    if (header) {
        ar.WriteString(kQprTitle);
        ar.WriteString(kQprVersion);
    }
    // Works on a copy because bodyWords takes a changeable record for both directions; the
    // caller's record stays untouched.
    ScanSettingsRecord r = record;
    ArchiveOut out{ar};
    bodyWords<ArchiveOut, false>(out, r);
    return ar.Data();
}

}  // namespace k470::ds::settings
