// The scan path of the assistor: a task's scan parameters, the scan start every transfer shares, the
// whole-image read of the native and file transfers, the finishing of that image and its bitmap and
// BMP file forms.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "platform/filemap/LargeFill.h"
#include "platform/paths/PendingFile.h"
#include "common/image/CLookupTable.h"
#include "platform/twain/TwMem.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/TransferImage.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace tw = platform::twain;
using image::CImageProcessor;

namespace {

// The largest edge the 16-bit scan window can address, in inches.
constexpr float kMaxFrameInches = 65535.0f / 1200.0f;

uint16_t u16Of(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)); }

bool isFilm(const DsGlobals& g) {
    IDsWindow* w = g.m_pMainWnd;
    return w && !g.g_bUiHidden && w->IsFilmMode();
}

bool taskRecord(const DsGlobals& g, int task, ScanTaskParams* out) {
    IDsWindow* w = g.m_pMainWnd;
    return w && w->GetPrescanView().GetTask(*out, task);
}

TaskBalanceRefs taskBalance(const DsGlobals& g, int task) {
    TaskBalanceRefs refs;
    if (IDsWindow* w = g.m_pMainWnd) w->GetPrescanView().GetTaskBalance(refs, task);
    return refs;
}

int32_t mirrorCodeOf(int32_t mirror, int32_t flip) { return (mirror ? 1 : 0) | (flip ? 2 : 0); }

// How the engine's scan start left the task: its tables and levels.
struct TaskFinish {
    int32_t multiArea = 0, sharpen = 0, descreen = 0, adjustTableFlag = 0, curveTableFlag = 0;
    const image::CLookupTable* adjust[4] = {};  // master, red, green, blue
    const image::CLookupTable* curve[4] = {};
};

TaskFinish finishOf(const DsGlobals& g, int task) {
    const EngineState& e = g.engineState;
    TaskFinish f;
    // Multi-area is the window holding frames (the engine's scan start decides it the same way).
    IDsWindow* w = g.m_pMainWnd;
    f.multiArea = w && w->GetPrescanView().GetFrameCount() > 0 ? 1 : 0;
    f.sharpen = e.taskSharpen;
    f.descreen = e.taskDescreen;
    f.adjustTableFlag = e.adjustTableFlag;
    f.curveTableFlag = e.curveTableFlag;
    const int t = f.multiArea ? std::clamp(task, 0, 7) : 0;
    const auto tables = [t](const CScanJob& j, const image::CLookupTable* out[4]) {
        out[0] = j.GetMasterTable(t), out[1] = j.GetRedTable(t), out[2] = j.GetGreenTable(t),
        out[3] = j.GetBlueTable(t);
    };
    tables(*e.scanTables, f.adjust);
    tables(*e.curveTables, f.curve);
    return f;
}

}  // namespace

int32_t CDsAssistor::SetImageLayout(const TW_FRAME* f) {
    const float frame[4] = {Fix32ToFloat(f->Top), Fix32ToFloat(f->Left), Fix32ToFloat(f->Right),
                            Fix32ToFloat(f->Bottom)};
    const float top = frame[0], left = frame[1], right = frame[2], bottom = frame[3];
    if (!(left >= 0 && top >= 0 && right > left && bottom > top && right <= kMaxFrameInches &&
          bottom <= kMaxFrameInches))
        return 1;
    m_session.caps.setFrame(frame);
    return 0;
}

bool CDsAssistor::CurrentTask(int* task) {
    DsGlobals& g = m_session;
    const int t = std::max(g.g_nTaskCounter - 1, 0);
    if (IsMultiTaskWithFrames()) {
        const int frames = g.m_pMainWnd->GetPrescanView().GetFrameCount();
        if (t >= frames || t > 7) return false;
        *task = t;
        return true;
    }
    // One task: its values are the current capability values whatever the counter says.
    *task = std::min(t, 7);
    return true;
}

int32_t CDsAssistor::FillScanParams(ScanParams* p, int task) {
    DsGlobals& g = m_session;
    CapabilityStore& caps = g.caps;
    g.g_bPreviewScan = g.g_ScanTableJob.IsPreview() ? 1 : 0;
    if (g.g_bPreviewScan) {
        // The preview's task over task 0's frame, reported as 24-bit colour even when film reads 48.
        TaskScanSettings preview;
        preview.xRes = preview.yRes = isFilm(m_session) ? 400 : 50;
        preview.pixelType = TWPT_RGB;
        preview.colourDepth = 24;
        preview.frame = g.g_TaskScan[0].frame;
        PutTaskIntoCaps(preview, {true, TaskCapParts::Depth::OfType, true, true});
    } else {
        TakeTaskIntoCaps(task);
        ScanTaskParams rec;
        if (isFilm(m_session) && taskRecord(m_session, task, &rec)) {
            p->areaCode = 2;
            std::copy(rec.frameGains, rec.frameGains + 3, p->gains);
            p->negative = rec.negativeFilm;
            p->flip = rec.flip;
            p->mirror = rec.mirror;
            p->quarterTurns = rec.quarterTurns;
            const TaskBalanceRefs balance = taskBalance(m_session, task);
            for (int i = 0; i < 3; ++i) p->balanceTables[i] = balance.curves[i];
            p->filmTaskIndex = rec.taskIndex;
            p->optionFlag = 0;
        } else {
            p->areaCode = 0;
        }
    }
    p->xResolution = SnapXResolution(static_cast<float>(caps.getNumber(ICAP_XRESOLUTION)));
    p->yResolution = SnapYResolution(static_cast<float>(caps.getNumber(ICAP_YRESOLUTION)));
    float frame[4];
    caps.getFrame(frame);
    const double top = frame[0], left = frame[1], right = frame[2], bottom = frame[3];
    p->width = u16Of(std::trunc((right - left) * 1200.0) + (p->yResolution > 1200 ? 4 : 0));
    p->left = u16Of(std::trunc(left * 1200.0));
    p->height = u16Of(std::trunc((bottom - top) * 1200.0));
    p->top = u16Of(std::trunc(top * 1200.0));
    p->pixelTypeCode = PixelCodeOfTwainType(static_cast<int>(caps.getNumber(ICAP_PIXELTYPE)), p->pixelTypeCode);
    const TW_UINT16 depthCap = BitDepthCapOf(TwainTypeOfPixelCode(p->pixelTypeCode));
    p->bitsPerPixel = static_cast<uint8_t>(caps.getNumber(depthCap));
    // The task the engine scans: with frames on the preview, the frame the counter is at; a task
    // scanned from a frame asks for that frame's own resolution, whatever the capability said.
    IDsWindow* w = g.m_pMainWnd;
    const bool multiArea = w && w->GetPrescanView().GetFrameCount() > 0;
    const int t = multiArea ? std::clamp(g.g_nTaskCounter - 1, 0, 7) : 0;
    p->requestedXResolution = g.g_nRequestedXRes;
    p->requestedYResolution = g.g_nRequestedYRes;
    const TaskScanSettings& scan = g.g_TaskScan[size_t(t)];
    if (multiArea && !g.g_bPreviewScan) {
        p->requestedXResolution = scan.xRes;
        p->requestedYResolution = scan.yRes;
        // The transfer drops lines towards the same resolution; with the window hidden it keeps
        // the negotiated one, which each filling above takes again.
        if (!g.g_bUiHidden) {
            g.g_nRequestedXRes = p->requestedXResolution;
            g.g_nRequestedYRes = p->requestedYResolution;
        }
    }
    p->descreen = scan.descreen;
    p->sharpen = scan.sharpen;
    p->lineArtThreshold = g.g_TaskAdjust.threshold[t];
    // A film frame keeps its colour values under the frame's own index.
    const int hslTask = std::clamp(multiArea ? (w->IsFilmMode() ? p->filmTaskIndex : g.g_nTaskCounter - 1) : 0, 0, 7);
    p->hue = g.g_TaskAdjust.hue[hslTask][0];
    p->saturation = g.g_TaskAdjust.saturation[hslTask][0];
    p->lightness = g.g_TaskAdjust.lightness[hslTask][0];
    return 1;
}

int32_t CDsAssistor::GetTaskMirrorFlip(int task) {
    ScanTaskParams rec;
    return taskRecord(m_session, task, &rec) ? mirrorCodeOf(rec.mirror, rec.flip) : 0;
}
int32_t CDsAssistor::GetTaskRotation(int task) {
    ScanTaskParams rec;
    return taskRecord(m_session, task, &rec) ? rec.quarterTurns & 3 : 0;
}
int32_t CDsAssistor::GetMirrorFlip() {
    IDsWindow* w = m_session.m_pMainWnd;
    return w ? mirrorCodeOf(w->GetPreviewMirror(), w->GetPreviewFlip()) : 0;
}
int32_t CDsAssistor::GetRotation() {
    IDsWindow* w = m_session.m_pMainWnd;
    return w ? w->GetPreviewRotation() & 3 : 0;
}

void CDsAssistor::TakeOrientation() {
    DsGlobals& g = m_session;
    if (isFilm(m_session)) {
        const int t = g.m_pMainWnd->IsAutoCrop() ? std::max(g.g_nTaskCounter - 1, 0) : 0;
        g.g_nMirrorCode = GetTaskMirrorFlip(t);
        g.g_nQuarterTurns = GetTaskRotation(t);
    } else {
        g.g_nMirrorCode = GetMirrorFlip();
        g.g_nQuarterTurns = GetRotation();
    }
}

void CDsAssistor::SizeImageIfUnknown(int task, int bpp) {
    DsGlobals& g = m_session;
    if (g.g_bInfoDone) return;
    const TaskCaps c = TakeTaskIntoCaps(task);
    const ImageSize s = TaskImageSize(bpp, c.xResolution, c.yResolution, c.frame, false);
    g.g_nInfoWidth = static_cast<int32_t>(s.width);
    g.g_nInfoLength = static_cast<int32_t>(s.length);
}

int32_t CDsAssistor::BytesPerLine(int bpp) const {
    const int32_t w = m_nImageWidth;
    switch (bpp) {
        case 1: return w / 8;
        case 8: return w;
        case 16: return w * 2;
        case 24: return w * 3;
        case 48: return w * 6;
        default: return 0;
    }
}

int32_t CDsAssistor::RunScan(int32_t* width, int32_t* height, int32_t* bytesPerLine) {
    DsGlobals& g = m_session;
    g.g_nLinesDone = 0;
    if (m_pScanner->IsNotCreated() && m_pScanner->Create() != 0) return 0;
    int task = 0;
    if (!CurrentTask(&task)) return 0;
    ScanParams p;
    FillScanParams(&p, task);
    if (!StartFilledScan(&p, width, height)) return 0;
    m_nImageWidth = *width;
    m_nImageHeight = *height;
    *bytesPerLine = BytesPerLine(p.bitsPerPixel);
    return 1;
}

bool CDsAssistor::StartFilledScan(ScanParams* p, int32_t* width, int32_t* height) {
    m_pScanner->SetParams(p);
    m_pScanner->GetParams(p);
    int32_t started = 0;
    const int32_t rc = m_pScanner->StartScan(&started, width, height);
    if (rc != 0 || started == 0) {
        m_pScanner->Release();
        return false;
    }
    if (m_pScanner->CheckStarted() != 0) {
        m_pScanner->Release();
        DsMessageBox(IDS_INIT_SCANNER_ERROR);
        return false;
    }
    return true;
}

int32_t CDsAssistor::ScanToImage(const ScanParams& p) {
    DsGlobals& g = m_session;
    g.g_nLinesDone = 0;
    const int bpp = p.bitsPerPixel;
    if (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 48) return 0;
    uint32_t width = static_cast<uint32_t>(std::max(g.g_nInfoWidth, 0));
    width -= width % (bpp == 1 ? 8 : 4);
    const uint32_t lines = static_cast<uint32_t>(std::max(g.g_nInfoLength, 0));
    const uint16_t channels = ChannelsOfPixelCode(p.pixelTypeCode);
    const uint16_t bits = bpp == 1 ? 1 : (bpp == 16 || bpp == 48) ? 16 : 8;
    auto img = std::make_unique<CImageBuffer>();
    const int xr = static_cast<int>(m_session.caps.getNumber(ICAP_XRESOLUTION));
    const int yr = static_cast<int>(m_session.caps.getNumber(ICAP_YRESOLUTION));
    // Room for a bitmap's header in front of the rows: a native transfer then hands the image's own
    // block over as the host's bitmap instead of a copy of the page.
    const size_t headroom = DibHeaderBytes(int(channels) * int(bits));
    if (width == 0 || lines == 0 ||
        !img->CreateWithHeadroom(headroom, channels, bits, static_cast<int>(width), static_cast<int>(lines), xr, yr)) {
        DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
        return 0;
    }
    // Every row is written once below: fresh memory, backed by large pages where the system can.
    platform::AdviseLargeFill(img->GetPixels(), img->GetPixelBytes());
    if (uint8_t* pal = img->GetPalette()) {
        const int n = bpp == 1 ? 2 : 256;
        for (int i = 0; i < n; ++i) std::memset(pal + 3 * i, bpp == 1 ? (i ? 255 : 0) : i, 3);
    }
    const uint32_t rowBytes = RowBytes(width, bpp);
    RowFeed::Setup s;
    s.rowBytes = rowBytes;
    s.lineRoom = std::max<uint32_t>(rowBytes, static_cast<uint32_t>(std::max(BytesPerLine(bpp), 0)));
    s.rows = lines;
    s.engineLines = static_cast<uint32_t>(std::max(m_nImageHeight, 0));
    s.dropRatio = LineDropRatio(p.yResolution, static_cast<uint32_t>(std::max(g.g_nRequestedYRes, 0)));
    if (g.g_nRequestedYRes > 4800 && s.engineLines)
        s.repeatStep = static_cast<float>(lines) / static_cast<float>(s.engineLines);
    s.rowsStay = true;  // the rows of img
    RowFeed feed(s, [this](uint8_t* line, int32_t room, int32_t* written, int32_t* complete) {
        const int32_t rc = m_pScanner->ReadImageLines(line, room, written, complete);
        ++m_session.g_nLinesDone;
        return rc;
    });
    uint8_t* row = img->GetPixels();
    for (;;) {
        const RowFeed::Result r = feed.Next(row);
        if (r == RowFeed::Result::Fail) return 0;
        if (r == RowFeed::Result::End) break;
        row += rowBytes;
    }
    if (!feed.Drain()) return 0;
    m_image = std::move(img);
    return 1;
}

void CDsAssistor::FinishImage(int task, bool sharpen, bool descreen) {
    CImageBuffer* img = m_image.get();
    if (!img) return;
    DsGlobals& g = m_session;
    const TaskFinish f = finishOf(m_session, task);
    const int t = f.multiArea ? std::clamp(g.g_nTaskCounter - 1, 0, 7) : 0;
    const int format = img->GetFormat();
    CImageProcessor proc;
    if (sharpen && f.sharpen != 0 && format != 1) {
        float kernel[9], scale = 1.0f;
        if (proc.GetSharpenKernel(f.sharpen, kernel, &scale)) proc.Filter3x3(img, kernel, scale);
    }
    if (format == 8) {
        if (f.adjustTableFlag && f.adjust[0]) proc.ApplyLutGrey(img, f.adjust[0]);
        if (f.curveTableFlag && f.curve[0]) proc.ApplyLutGrey(img, f.curve[0]);
    } else if (format == 24) {
        if (f.adjustTableFlag) proc.ApplyLutsRgb(img, f.adjust[1], f.adjust[2], f.adjust[3]);
        if (f.curveTableFlag) {
            if (f.curve[0]) proc.ApplyLutsRgb(img, f.curve[0], f.curve[0], f.curve[0]);
            proc.ApplyLutsRgb(img, f.curve[1], f.curve[2], f.curve[3]);
        }
    }
    int hslIndex = t;
    ScanTaskParams rec;
    if (isFilm(m_session) && taskRecord(m_session, t, &rec)) hslIndex = std::clamp(rec.taskIndex, 0, 7);
    const int hue = g.g_TaskAdjust.hue[hslIndex][0], sat = g.g_TaskAdjust.saturation[hslIndex][0];
    const int light = g.g_TaskAdjust.lightness[hslIndex][0];
    if ((hue != 0 || sat != 0 || light != 128) && !g.g_bUiHidden && (format == 8 || format == 24))
        proc.AdjustHslAny(img, hue, sat, light - 128);
    if (descreen && f.descreen != 0 && (format == 8 || format == 24)) {
        // Each row from the rows around it as they were, the edge rows standing in for the rows beyond
        // the image. The three are copies (each widened by its edge pixels), so a finished row goes
        // straight back into the image: the next row's upper neighbour is still the copy.
        const int w = img->GetWidth(), h = img->GetHeight(), b = format / 8;
        const size_t rowBytes = size_t(w) * b, stride = rowBytes + 2 * b;
        std::vector<uint8_t> ring(3 * stride);
        const auto load = [&](uint8_t* d, int r) {
            std::memcpy(d + b, img->GetPixels() + size_t(r) * rowBytes, rowBytes);
            std::memcpy(d, d + b, b);
            std::memcpy(d + b + rowBytes, d + rowBytes, b);
        };
        uint8_t* rows[3] = {ring.data(), ring.data() + stride, ring.data() + 2 * stride};
        load(rows[1], 0);
        std::memcpy(rows[0], rows[1], stride);
        for (int r = 0; r < h; ++r) {
            load(rows[2], std::min(r + 1, h - 1));
            proc.DescreenLine(img->GetPixels() + size_t(r) * rowBytes, rows, w, 0, b, f.descreen);
            std::rotate(rows, rows + 1, rows + 3);  // this row becomes the next one's upper neighbour
        }
    }
}

TW_UINT16 CDsAssistor::BuildNativeDib(TW_HANDLE* out) {
    *out = nullptr;
    if (!m_image) return TWCC_SEQERROR;
    const int format = m_image->GetFormat();
    if (format != 1 && format != 8 && format != 24) return TWCC_BADVALUE;
    DsGlobals& g = m_session;
    const int q = g.g_nQuarterTurns >= 1 && g.g_nQuarterTurns <= 3 ? g.g_nQuarterTurns : 0;
    const int m = g.g_nMirrorCode >= 1 && g.g_nMirrorCode <= 3 ? g.g_nMirrorCode : 0;
    std::unique_ptr<CImageBuffer> turned;
    if ((q || m) && CanOrientInPlace(*m_image)) {
        // The image was scanned for this transfer alone: it is oriented where it lies.
        if (!OrientImageInPlace(*m_image, m, q)) {
            DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
            return TWCC_LOWMEMORY;
        }
    } else if (q || m) {
        turned = OrientImage(*m_image, m, q);
        if (!turned) {
            DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
            return TWCC_LOWMEMORY;
        }
    }
    if (!turned) {
        // The page becomes the host's bitmap where it lies.
        if (uint8_t* block = HandOverAsDib(*m_image)) {
            g.g_hNativeDib = block;
            *out = block;
            return TWCC_SUCCESS;
        }
    }
    const CImageBuffer& finished = turned ? *turned : *m_image;
    const size_t bytes = DibBlockSize(finished);
    // Written whole below, so not cleared first; the host frees it with free() as any TWAIN block.
    TW_HANDLE h = bytes <= 0xFFFFFFFFu ? platform::AllocateLargeFill(bytes) : nullptr;
    if (!h) {
        DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
        return TWCC_LOWMEMORY;
    }
    // Straight into the host's block: no second copy of a page-sized bitmap.
    WriteDibBlock(finished, static_cast<uint8_t*>(tw::memLock(h)));
    tw::memUnlock(h);
    // The host's block holds the page now: the pixels go, the format and palette stay for the palette
    // query, and the next transfer scans a new image.
    m_image->FreePixels();
    g.g_hNativeDib = h;
    *out = h;
    return TWCC_SUCCESS;
}

TW_UINT16 CDsAssistor::WriteFileXfer(const std::string& name) {
    if (!m_image) return TWCC_OPERATIONERROR;
    const int format = m_image->GetFormat();
    if (format != 1 && format != 8 && format != 24) return TWCC_BADVALUE;
    // A temporary file beside the target, renamed over it once complete: a longer old file never
    // leaves its tail behind, and a failed write never leaves half a picture under the host's name.
    platform::paths::PendingFile pending{std::filesystem::path(name)};
    if (!pending.ok()) return TWCC_FILEWRITEERROR;
    image::CImageFileCodec codec;
    std::FILE* f = std::fopen(pending.path().c_str(), "wb");
    if (!f) return TWCC_FILEWRITEERROR;
    const int rc = codec.WriteBmp(m_image.get(), f);
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    if (rc != 0 || !flushed || !closed || !pending.commit()) return TWCC_FILEWRITEERROR;
    return TWCC_SUCCESS;
}

bool CDsAssistor::ColourPass(const ScanParams& p, bool begin) {
    if (p.areaCode != 0 && p.negative) return false;
    EngineState& e = m_session.engineState;
    if (!begin) {
        e.cms.EndPass();
        return false;
    }
    e.colorMatch.width = e.outputPixels;
    // An open pass descreens even without its profiles (only the matching needs them).
    const bool open = e.cms.BeginPass(&e.colorMatch) != platform::kCmsBadParams;
    const uint8_t level = e.colorMatch.descreenLevel;
    return open && (e.colorMatch.mode & platform::kCmsModeDescreen) != 0 && level >= 1 && level <= 3;
}

void CDsAssistor::LockWindow() {
    DsGlobals& g = m_session;
    if (g.m_pMainWnd) g.m_pMainWnd->EnableWindow(false);
    g.g_bXferEnded = 0;
}

void CDsAssistor::EnableAfterTransfer(int task) {
    DsGlobals& g = m_session;
    IDsWindow* w = g.m_pMainWnd;
    if (!w) return;
    const int frames = w->GetPrescanView().GetFrameCount();
    const bool multiArea = finishOf(m_session, task).multiArea != 0;
    w->EnableWindow(!multiArea || task >= frames - 1);
}

}  // namespace k470::ds
