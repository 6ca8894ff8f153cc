// The image information and the three transfers (native, memory, file), with the palette and the
// file transfer's set-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/image/CImageBuffer.h"
#include "platform/paths/PendingFile.h"
#include "platform/twain/TwMem.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/Handlers.h"
#include "twain_source/protocol/TransferImage.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace tw = platform::twain;

namespace {

CDsAssistor& A(DsGlobals& g) { return *g.g_pAssistor; }

bool isFilmWindow(const DsGlobals& g) {
    IDsWindow* w = g.m_pMainWnd;
    return w && !g.g_bUiHidden && w->IsFilmMode();
}

// The scan was started but the transfer gives up: end it now, and only now.
void endStartedScan(DsGlobals& g) {
    A(g).EndScanAndEnable();
    g.g_bXferEnded = 1;
}

// Hosts that never ask for image information but expect every native transfer to bring the next task.
bool nativeStepsTask(const DsGlobals& g) {
    const std::string name = g.g_szHostExeName;
    if (g.g_bBasicDepthHost) return name != "ACDSee.exe" && name != "ACDSEE.EXE";
    return name == "pmk3.exe" || name == "PMK3.EXE" || name == "PhotoWorkshop.exe" || name == "KODAKIMG.EXE" ||
           name == "kodakimg.exe";
}

}  // namespace

// --- DAT_IMAGEINFO ---
CImageInfoHandler::CImageInfoHandler() : CTripletHandler(DAT_IMAGEINFO) {}
TW_UINT16 CImageInfoHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    if (a.GetState() != kStateTransferReady) return a.Fail(TWCC_SEQERROR);
    if (t->MSG != MSG_GET) return a.Fail(TWCC_BADPROTOCOL);
    if (!t->data) return a.Fail(TWCC_BADVALUE);
    const bool multi = a.IsMultiTaskWithFrames();
    int task = 0;
    if (multi) {
        // Past the last frame there is no task to describe.
        const int frames = g.m_pMainWnd->GetPrescanView().GetFrameCount();
        if (g.g_nTaskCounter >= frames || g.g_nTaskCounter > 7) return a.Fail(TWCC_SEQERROR);
        task = g.g_nTaskCounter;
    }
    TW_IMAGEINFO info{};
    const CDsAssistor::TaskCaps c = a.TakeTaskIntoCaps(task);
    const float x = c.xResolution, y = c.yResolution;
    const TW_UINT16 type = c.pixelType;
    const TW_UINT16 bpp = c.bitDepth;
    const float* frame = c.frame;
    if (multi) ++g.g_nTaskCounter;
    info.XResolution = CDsAssistor::FloatToFix32(x);
    info.YResolution = CDsAssistor::FloatToFix32(y);
    info.PixelType = static_cast<TW_INT16>(type);
    info.BitsPerPixel = static_cast<TW_INT16>(bpp);
    info.Planar = 0;
    info.Compression = TWCP_NONE;
    if (bpp < 24) {
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = static_cast<TW_INT16>(bpp);
    } else {
        info.SamplesPerPixel = 3;
        for (int i = 0; i < 3; ++i) info.BitsPerSample[i] = static_cast<TW_INT16>(bpp / 3);
    }
    // The length always follows the frame: a fixed page length would ask the transfers for rows the
    // scan never delivers.
    const ImageSize s = TaskImageSize(bpp, x, y, frame, true);
    g.g_nInfoWidth = static_cast<int32_t>(s.width);
    g.g_nInfoLength = static_cast<int32_t>(s.length);
    g.g_bInfoDone = 1;
    a.TakeOrientation();
    int32_t width = static_cast<int32_t>(s.width), length = static_cast<int32_t>(s.length);
    if (g.g_nQuarterTurns == 1 || g.g_nQuarterTurns == 3) {
        std::swap(width, length);
        if (bpp == 1) width -= width % 8;
    }
    info.ImageWidth = width;
    info.ImageLength = length;
    if (g.g_bSetupMemStepsTask && (isFilmWindow(g) || multi) && g.g_nTaskCounter > 0) --g.g_nTaskCounter;
    std::memcpy(t->data, &info, sizeof info);
    return TWRC_SUCCESS;
}

// --- DAT_IMAGENATIVEXFER ---
CImageNativeXferHandler::CImageNativeXferHandler() : CTripletHandler(DAT_IMAGENATIVEXFER) {}
TW_UINT16 CImageNativeXferHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    if (nativeStepsTask(g)) ++g.g_nTaskCounter;
    auto* handle = static_cast<TW_HANDLE*>(t->data);
    int task = 0;
    TW_UINT16 rc;
    if (a.GetState() != kStateTransferReady) {
        rc = a.Fail(TWCC_SEQERROR);
    } else if (t->MSG != MSG_GET) {
        rc = a.Fail(TWCC_BADPROTOCOL);
    } else if (!handle) {
        rc = a.Fail(TWCC_BADVALUE);
    } else if (!a.CurrentTask(&task)) {
        rc = a.Fail(TWCC_SEQERROR);
    } else {
        *handle = nullptr;
        a.LockWindow();
        ScanParams& p = a.m_taskParams[task];
        a.FillScanParams(&p, task);
        int32_t w = a.m_nImageWidth, h = a.m_nImageHeight, bpl = 0;
        if (p.bitsPerPixel != 1 && p.bitsPerPixel != 8 && p.bitsPerPixel != 24) {
            // A bitmap has no 16-bit grey or 48-bit colour form: refuse before scanning.
            rc = a.Fail(TWCC_BADVALUE);
            a.EnableAfterTransfer(task);
        } else if (!a.RunScan(&w, &h, &bpl)) {
            rc = TWRC_CANCEL;
            endStartedScan(g);
        } else {
            a.FillScanParams(&p, task);
            a.SizeImageIfUnknown(task, p.bitsPerPixel);
            a.TakeOrientation();
            a.ColourPass(p, true);
            if (a.ScanToImage(p)) {
                a.FinishImage(task, true, false);
                const TW_UINT16 cc = a.BuildNativeDib(handle);
                if (cc == TWCC_SUCCESS) {
                    rc = TWRC_XFERDONE;
                } else {
                    rc = a.Fail(cc);
                    endStartedScan(g);
                }
            } else {
                rc = TWRC_CANCEL;
                endStartedScan(g);
            }
            a.ColourPass(p, false);
        }
    }
    if (rc != TWRC_FAILURE) a.SetState(kStateTransferring);
    if (rc == TWRC_FAILURE || rc == TWRC_CANCEL) a.RequestClose(0);
    if (rc == TWRC_XFERDONE) a.EnableAfterTransfer(task);
    return rc;
}

// --- DAT_PALETTE8 ---
CPalette8Handler::CPalette8Handler() : CTripletHandler(DAT_PALETTE8) {}
TW_UINT16 CPalette8Handler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    if (a.GetState() < kStateSourceOpen || a.GetState() > kStateTransferReady) return a.Fail(TWCC_SEQERROR);
    switch (t->MSG) {
        case MSG_GET: break;
        case MSG_GETDEFAULT:
        case MSG_SET:
        case MSG_RESET: return TWRC_SUCCESS;
        default: return a.Fail(TWCC_BADPROTOCOL);
    }
    auto* pal = static_cast<TW_PALETTE8*>(t->data);
    if (!pal) return a.Fail(TWCC_BADVALUE);
    // The palette of the last image (or of the negotiated type before any), read without touching it.
    int format;
    const uint8_t* colours = nullptr;
    if (image::CImageBuffer* img = a.Image()) {
        format = img->GetFormat();
        colours = img->GetPalette();
    } else {
        const auto type = static_cast<int>(g.caps.getNumber(ICAP_PIXELTYPE));
        format = type == TWPT_BW ? 1 : type == TWPT_GRAY ? static_cast<int>(g.caps.getNumber(kCapBitDepthGrey)) : 24;
    }
    const int n = format == 1 ? 2 : format == 8 ? 256 : 0;
    pal->NumColors = static_cast<TW_UINT16>(n);
    pal->PaletteType = TWPA_RGB;
    for (int i = 0; i < n; ++i) {
        const uint8_t grey = static_cast<uint8_t>(n == 2 ? (i ? 255 : 0) : i);
        pal->Colors[i].Index = static_cast<TW_UINT8>(i);
        pal->Colors[i].Channel1 = colours ? colours[3 * i] : grey;
        pal->Colors[i].Channel2 = colours ? colours[3 * i + 1] : grey;
        pal->Colors[i].Channel3 = colours ? colours[3 * i + 2] : grey;
    }
    return TWRC_SUCCESS;
}

// --- DAT_SETUPFILEXFER ---
CSetupFileXferHandler::CSetupFileXferHandler() : CTripletHandler(DAT_SETUPFILEXFER) {}
TW_UINT16 CSetupFileXferHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    if (a.GetState() < kStateSourceOpen || a.GetState() > kStateTransferReady) return a.Fail(TWCC_SEQERROR);
    auto* setup = static_cast<TW_SETUPFILEXFER*>(t->data);
    switch (t->MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
            if (!setup) return a.Fail(TWCC_BADVALUE);
            std::memset(setup->FileName, 0, sizeof setup->FileName);
            std::strncpy(setup->FileName, a.GetXferFileName().c_str(), sizeof setup->FileName - 1);
            setup->Format = TWFF_BMP;
            setup->VRefNum = 0;
            return TWRC_SUCCESS;
        case MSG_SET: break;
        default: return a.Fail(TWCC_BADPROTOCOL);
    }
    if (!setup) return a.Fail(TWCC_BADVALUE);
    // The file transfer writes BMP and nothing else: a name set up for another format would get a BMP.
    if (setup->Format != TWFF_BMP) return a.Fail(TWCC_BADVALUE);
    const size_t len = strnlen(setup->FileName, sizeof setup->FileName);
    // A name must end within its field, and must name something that can become a file.
    if (len == 0 || len == sizeof setup->FileName) return a.Fail(TWCC_BADVALUE);
    const std::string name(setup->FileName, len);
    a.SetXferFileName(name);
    // A folder, device or pipe under the name is never replaced by a transfer.
    if (!platform::paths::outputProblem(name).empty()) return a.Fail(TWCC_BADVALUE);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) return TWRC_SUCCESS;
    // Making the file is the one sure test that it can be made; the empty file is taken back at once,
    // as no transfer may ever follow. The transfer makes the real one beside it and renames it in.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return a.Fail(TWCC_BADVALUE);
    ::close(fd);
    ::unlink(name.c_str());
    return TWRC_SUCCESS;
}

// --- DAT_IMAGEFILEXFER ---
CImageFileXferHandler::CImageFileXferHandler() : CTripletHandler(DAT_IMAGEFILEXFER) {}
TW_UINT16 CImageFileXferHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    if (a.GetState() != kStateTransferReady || t->MSG != MSG_GET) {
        const TW_UINT16 rc = a.Fail(a.GetState() != kStateTransferReady ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
        if (g.m_pMainWnd) g.m_pMainWnd->EnableWindow(true);
        return rc;
    }
    int task = 0;
    if (!a.CurrentTask(&task)) return a.Fail(TWCC_SEQERROR);
    const std::string name = a.GetXferFileName().empty() ? std::string("TWAIN.BMP") : a.GetXferFileName();
    a.LockWindow();
    ScanParams p;
    a.FillScanParams(&p, task);
    int32_t w = a.m_nImageWidth, h = a.m_nImageHeight, bpl = 0;
    TW_UINT16 rc;
    bool scanned = false;
    if (p.bitsPerPixel != 1 && p.bitsPerPixel != 8 && p.bitsPerPixel != 24) {
        // A BMP has no 16-bit grey or 48-bit colour form: refuse before scanning.
        rc = a.Fail(TWCC_BADVALUE);
    } else if (!a.RunScan(&w, &h, &bpl)) {
        rc = TWRC_CANCEL;
        endStartedScan(g);
    } else {
        scanned = true;
        a.FillScanParams(&p, task);
        a.SizeImageIfUnknown(task, p.bitsPerPixel);
        // The line reader matches colours, so the file transfer frames its scan in a pass too. When
        // that pass descreens the lines, the image is not descreened a second time: the file then
        // holds the native transfer's pixels (the file transfer still applies no sharpening).
        const bool passDescreens = a.ColourPass(p, true);
        if (!a.ScanToImage(p)) {
            rc = TWRC_CANCEL;
            endStartedScan(g);
        } else {
            a.FinishImage(task, false, !passDescreens);
            const TW_UINT16 cc = a.WriteFileXfer(name);
            if (cc == TWCC_SUCCESS) {
                rc = TWRC_XFERDONE;
            } else {
                rc = a.Fail(cc);
                endStartedScan(g);
            }
        }
        a.ColourPass(p, false);
    }
    if (scanned && g.g_bKeepOpen == 0) a.NotifyCloseRequest();
    if (rc != TWRC_FAILURE) a.SetState(kStateTransferring);
    if (rc == TWRC_XFERDONE)
        a.EnableAfterTransfer(task);
    else if (g.m_pMainWnd)
        g.m_pMainWnd->EnableWindow(true);
    return rc;
}

}  // namespace k470::ds
