#include "twain_source/protocol/DsAssistor.h"

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/module/Module.h"
#include "platform/sti/StillImage.h"
#include "platform/twain/DsmLink.h"
#include "platform/twain/TwMem.h"
#include "twain_source/engine/CaughtException.h"
#include "twain_source/engine/ScanEngine.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/ScannerBase.h"
#include "twain_source/protocol/TripletDispatcher.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

using platform::twain::copyStr;

namespace {

// Hosts that cope only with black-and-white, 8-bit grey and 24-bit colour.
constexpr const char* kBasicDepthHosts[] = {
    "PHOTOSTUDIO.EXE",     "PHOTOIMPRESSION.EXE", "PHOTOMONTAGE.EXE",    "SCANNERPARTNER.EXE",   "FZRSMAIN.EXE",
    "IMAGEREADY.EXE",      "PHOTOMANAGER.EXE",    "ACDPHOTOEDITOR3.EXE", "WINOCR32.EXE",         "ACROBAT.EXE",
    "SCANNER PARTNER.EXE", "CORELDRW.EXE",        "PAINT SHOP PRO.EXE",  "PAINT SHOP PRO 9.EXE", "PMK3.EXE",
    "KODARKING.EXE",       "KODAKIMG.EXE",        "ACDSEE.EXE",          "ACDSEE5.EXE",          "ACDSEE7.EXE",
    "PHOTOWORKSHOP.EXE",   "EASYSCAN.EXE"};
// The product names of the same kind of host, as it gives them (the two Chinese ones in GBK).
constexpr const char* kBasicDepthProducts[] = {"Imaging", "\xCD\xBC\xCF\xF1", "\xD3\xB3\xCF\xF3"};
// Hosts that step the task counter at each DAT_SETUPMEMXFER.
constexpr const char* kSetupMemStepsHosts[] = {"KODAKIMG.EXE", "ACDSEE5.EXE", "PHOTOMANAGER.EXE", "ACDPHOTOEDITOR3.EXE",
                                               "ACDSEE7.EXE"};

template <size_t N>
bool inList(const std::string& name, const char* const (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* s) { return name == s; });
}

}  // namespace

CDsAssistor::CDsAssistor(DsGlobals& session) : m_session(session) {
    try {
        // Reserved, not filled: nothing reads them before it writes, and untouched pages cost no memory.
        m_scanBuffer.reset(new uint8_t[kScanBufferSize]);
        m_stripBuffer.reset(new uint8_t[kStripBufferSize]);
        m_image1 = MakeImageObject();
        m_image2 = MakeImageObject();
    } catch (const std::bad_alloc&) {
        m_scanBuffer.reset();
        m_stripBuffer.reset();
        DsMessageBox(IDS_MEMORY_NOT_ENOUGH, true);
        return;
    }
    m_session.g_pStripBuffer = m_stripBuffer.get();

    m_identity.Id = 0;
    m_identity.Version.MajorNum = 1;
    m_identity.Version.MinorNum = 601;
    m_identity.Version.Language = TWLG_USA;
    m_identity.Version.Country = TWCY_USA;
    copyStr(m_identity.Version.Info, "1.0.0.1");
    m_identity.ProtocolMajor = 1;
    m_identity.ProtocolMinor = 8;
    m_identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyStr(m_identity.Manufacturer, "Marzen Group");
    copyStr(m_identity.ProductFamily, "TWAIN");
    copyStr(m_identity.ProductName, "Velkaro_K470");
    m_nState = kStateSourceClosed;
    m_bUsable = true;
}

CDsAssistor::~CDsAssistor() {
    if (m_session.g_pStripBuffer == m_stripBuffer.get()) m_session.g_pStripBuffer = nullptr;
}

TW_UINT16 CDsAssistor::GetIdentity(TW_IDENTITY* out) const {
    std::memcpy(out, &m_identity, sizeof(TW_IDENTITY));
    return TWRC_SUCCESS;
}

TW_UINT16 CDsAssistor::OpenDS(const TripletRecord* t) {
    DsGlobals& g = m_session;
    std::string exe = g.hostExeOverride.empty() ? platform::executableFile().filename().string() : g.hostExeOverride;
    if (const auto slash = exe.find_last_of("\\/"); slash != std::string::npos) exe = exe.substr(slash + 1);
    copyStr(g.g_szHostExeName, exe.c_str());

    TW_UINT16 rc = TWRC_SUCCESS;
    if (m_appIdentity.Id != 0) {
        rc = Fail(TWCC_MAXCONNECTIONS);
    } else {
        std::memcpy(&m_appIdentity, t->origin, sizeof(TW_IDENTITY));
        std::memcpy(&m_identity, t->data, sizeof(TW_IDENTITY));
    }
    copyStr(g.g_szHostProductName,
            std::string(m_appIdentity.ProductName, strnlen(m_appIdentity.ProductName, 34)).c_str());

    std::string upper(g.g_szHostExeName);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string product(g.g_szHostProductName);
    g.g_bBasicDepthHost = inList(upper, kBasicDepthHosts) || inList(product, kBasicDepthProducts) ? 1 : 0;
    if (inList(upper, kSetupMemStepsHosts)) g.g_bSetupMemStepsTask = 1;
    if (g.windowsMajorVersion == 4) g.g_bWindowsMajor4 = 1;
    if (g.windowsMajorVersion == 5) g.g_bWindowsMajor4 = 0;
    return rc;
}

void CDsAssistor::SwitchStiNotifications(bool on, bool* problem) {
    platform::IStillImage& sti = platform::stillImage();
    std::vector<std::string> devices;
    if (!sti.deviceList(devices)) {
        *problem = true;
        DsLog("the still-image device list cannot be had");
        return;
    }
    auto it = std::find(devices.begin(), devices.end(), std::string(platform::kStillImageDeviceName));
    if (it != devices.end()) {
        sti.enableHwNotifications(*it, on);
    } else if (!devices.empty()) {
        *problem = true;
        DsLog("the scanner is not in the still-image device list");
    }
}

TW_UINT16 CDsAssistor::EnableDS(const TW_USERINTERFACE* ui) {
    DsGlobals& g = m_session;
    // A scanner lock that was refused (held elsewhere, or not to be made) has told the user so
    // already; the scanner's connection is not to blame then.
    const auto notOpened = [&] {
        const platform::NamedLock* lock = g.m_scannerLock.get();
        if (!lock || lock->held() || lock->lastError().empty()) DsMessageBox(IDS_SCANNER_NOT_CONNECTED);
        return Fail(TWCC_OPERATIONERROR);
    };
    // The scanner is made (or, after a close, reopened) before the state is looked at.
    if (m_pScanner->IsNotCreated()) {
        if (m_pScanner->Create() != 0) return notOpened();
    } else if (m_nState == kStateSourceOpen && m_pScanner->Reopen() != 0) {
        return notOpened();
    }
    if (m_nState != kStateSourceOpen) return Fail(TWCC_SEQERROR);
    // Only the window's Preview asks for a preview scan; whatever an earlier session previewed,
    // a new enable scans the host's own values.
    g.g_ScanTableJob.SetPreviewFlag(false);

    m_hParent = ui->hParent;
    g.g_bUiHidden = ui->ShowUI ? 0 : 1;
    TW_UINT16 rc = TWRC_SUCCESS;
    if (m_pUI->Create(this, m_hParent) != 0) {
        DsMessageBox(IDS_CREATE_UI_FAIL);
        rc = Fail(TWCC_LOWMEMORY);
    } else if (ui->ShowUI) {
        g.g_bUiHidden = 0;
        g.g_bMultiTask = 0;
        g.g_nSharpenSetting = 0;
        m_pUI->Show(SW_SHOWNORMAL);
        m_nState = kStateSourceEnabled;
    } else {
        g.g_bUiHidden = 1;
        NotifyXferReady();
    }
    // The scanner's buttons must not start the panel while a host holds the source; a problem with the
    // still-image service is no reason to fail an enable that has already happened.
    bool problem = false;
    SwitchStiNotifications(false, &problem);
    return rc;
}

TW_UINT16 CDsAssistor::DisableDS() {
    if (IDsWindow* wnd = m_session.m_pMainWnd) {
        try {
            wnd->SaveSessionState();
        } catch (...) {
            // The settings could not be saved; the host still gets its source back in state 4, and
            // the window goes all the same (a later enable makes a new one).
            LogCaughtException("saving the window's settings while the host disables the source");
        }
        m_pUI->Destroy();
    }
    m_nState = kStateSourceOpen;
    return TWRC_SUCCESS;
}

TW_UINT16 CDsAssistor::CloseDS() {
    ClearAppIdentity();
    m_nState = kStateSourceClosed;
    ResetCaps();
    // The lock goes with the application, the window too; the scanner object stays for the next one.
    m_pScanner->ReleaseLock();
    m_pUI->Destroy();
    bool problem = false;
    SwitchStiNotifications(true, &problem);
    return TWRC_SUCCESS;
}

void CDsAssistor::NotifyXferReady() {
    m_nState = kStateTransferReady;
    platform::twain::DsmLink link;
    if (!link.entry()) return;
    TW_IDENTITY own = m_identity, app = m_appIdentity;
    link.entry()(&own, &app, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
}

void CDsAssistor::NotifyCloseRequest() {
    platform::twain::DsmLink link;
    if (!link.entry()) return;
    TW_IDENTITY own = m_identity, app = m_appIdentity;
    link.entry()(&own, &app, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr);
}

int32_t CDsAssistor::HasPendingTasks() const { return m_session.g_nPendingXfers != 0 ? 1 : 0; }
int32_t CDsAssistor::IsFeederEnabled() const { return m_session.caps.getNumber(CAP_FEEDERENABLED) != 0 ? 1 : 0; }
void CDsAssistor::ResetTaskCounter() { m_session.g_nPendingXfers = 0; }
int32_t CDsAssistor::GetKeepOpenFlag() const { return m_session.g_bKeepOpen; }

// --- the window's callback ---

void CDsAssistor::RequestClose(int32_t defer) {
    if (defer == 0)
        NotifyCloseRequest();
    else
        m_session.g_bKeepOpen = 0;
}

int32_t CDsAssistor::PreviewScan(int32_t* bits, int32_t* width, int32_t* height) {
    DsGlobals& g = m_session;
    IDsWindow* wnd = g.m_pMainWnd;
    // In film mode the whole film preview runs here and goes to the window's film views.
    if (wnd && wnd->IsFilmMode()) return FilmPreviewScan();
    *bits = 24;
    const float frame[4] = {0.0f, 0.0f, *width / 1200.0f, *height / 1200.0f};
    SetPreviewTask(50, 24, frame);
    g.g_TaskScan[0].descreen = wnd ? wnd->GetDescreenSelection() : 0;
    g.g_TaskScan[0].sharpen = wnd ? wnd->GetSharpnessSelection() : 0;
    int32_t bytesPerLine = 0;
    const int32_t started = RunScan(width, height, &bytesPerLine);
    if (started) {
        // The engine's width step writes preview lines of this width, not the last transfer's.
        g.g_nInfoWidth = *width;
        g.g_nInfoLength = *height;
        // Those are the preview's sizes now: a transfer without new image information sizes itself.
        g.g_bInfoDone = 0;
    }
    return started ? 1 : 0;
}

void CDsAssistor::SetPreviewTask(int dpi, int depth, const float frame[4]) {
    DsGlobals& g = m_session;
    g.g_nRequestedXRes = g.g_nRequestedYRes = dpi;
    // The descreen and sharpen of task 0 and its grey depth stay: the preview's caller sets the
    // first two, and a colour preview does not report the third.
    TaskScanSettings& t = g.g_TaskScan[0];
    t.xRes = t.yRes = dpi;
    t.colourDepth = static_cast<int16_t>(depth);
    t.pixelType = TWPT_RGB;
    std::copy(frame, frame + 4, t.frame.begin());
    g.g_nTaskCounter = 1;
    PutTaskIntoCaps(t, {true, TaskCapParts::Depth::OfType, true, true});
    g.g_ScanTableJob.SetPreviewFlag(true);
    g.g_ScanTableJob.SetMode(3);
}

int32_t CDsAssistor::FilmPreviewScan() {
    DsGlobals& g = m_session;
    IDsWindow* wnd = g.m_pMainWnd;
    if (!wnd) return 0;
    auto img = std::make_unique<image::CImageBuffer>();
    if (!img->Create(3, 16, kFilmPreviewWidth, kFilmPreviewHeight, 400, 400)) return 0;
    const int negative = wnd->IsNegativeFilm() ? 1 : 0;
    // Task 0 becomes the film frame everywhere the parameter filling and the engine read it.
    const float frame[4] = {kFilmWindowTop, kFilmWindowLeft, kFilmWindowRight, kFilmWindowBottom};
    SetPreviewTask(400, 48, frame);
    g.g_nLinesDone = 0;

    if (m_pScanner->IsNotCreated() && m_pScanner->Create() != 0) return 0;
    ScanParams p;
    FillScanParams(&p, 0);
    p.areaCode = kAreaFilmCode;
    p.bitsPerPixel = 48;
    p.negative = static_cast<uint8_t>(negative);
    int32_t width = 0, height = 0;
    if (!StartFilledScan(&p, &width, &height)) return 0;
    g.g_nInfoWidth = kFilmPreviewWidth;

    // The reader is never asked for more than the image still holds; lines beyond it (an engine that
    // rounds the window up) are read to the end of the scan and dropped.
    std::vector<uint8_t> block(kFilmPreviewBlock);
    uint8_t* into = img->GetPixels();
    size_t room = img->GetPixelBytes();
    const size_t maxReads = room / kFilmPreviewBlock + 4096;
    int32_t got = 0, end = 0;
    for (size_t reads = 0; !end; ++reads) {
        const size_t want = room ? std::min(room, kFilmPreviewBlock) : kFilmPreviewBlock;
        if (reads >= maxReads || !ReadPreviewLines(static_cast<int32_t>(want), block.data(), &got, &end)) {
            EndPreviewScan();
            return 0;
        }
        const size_t n = std::min(room, static_cast<size_t>(std::max(got, 0)));
        std::memcpy(into, block.data(), n);
        into += n;
        room -= n;
    }
    EndPreviewScan();

    if (!wnd->IsAutoCrop()) {
        wnd->SaveFilmPreview(img.get());
        return 1;
    }
    wnd->SetFilmFrameCount(1);
    // A quarter turn counter-clockwise: the frame stands upright, 560 x 360.
    image::CImageProcessor ip;
    ip.Rotate(img.get(), 90);
    ip.Rotate(img.get(), 180);
    wnd->SetFilmFrameOriginalImage(*img, 0);
    image::CLookupTable own[3];
    image::FilmBalanceParams fb;
    fb.filmFlag = static_cast<uint8_t>(negative);
    fb.image = img.get();
    fb.rect = {0, 0, img->GetWidth(), img->GetHeight()};
    image::FrameGains gains;
    fb.gains = &gains;
    for (int c = 0; c < 3; ++c) {
        image::CLookupTable* t = wnd->GetFilmBalanceCurve(0, c);
        fb.tables[c] = t ? t : &own[c];
    }
    fb.restretch = wnd->IsAutoLevel();
    fb.apply = 1;
    if (ip.AutoFilmBalance(fb) != 1) DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
    const image::ImageRect r = fb.rect;
    wnd->SetFilmFrame(0, std::move(img), r, r, 1.5f, 6.0f, gains, 1);
    return 1;
}

int32_t CDsAssistor::ReadPreviewLines(int32_t size, uint8_t* buffer, int32_t* bytesRead, int32_t* end) {
    if (m_pScanner->ReadImageLines(buffer, size, bytesRead, end) == 0) return 1;
    m_pScanner->EndScan();
    return 0;
}

int32_t CDsAssistor::EndPreviewScan() { return m_pScanner->EndScan(); }

int32_t CDsAssistor::ScanJobsReady(CScanJob* jobs, CScanJob* curveJobs) {
    CopyScanTables(jobs);
    CopyCurveTables(curveJobs, jobs);
    StoreTaskSettings(jobs);
    NotifyXferReady();
    return 1;
}

bool CDsAssistor::IsMultiTaskWithFrames() {
    IDsWindow* wnd = m_session.m_pMainWnd;
    if (!wnd) return false;
    IPrescanTasks& view = wnd->GetPrescanView();
    return view.IsMultiTask() && view.GetFrameCount() != 0;
}

namespace {
// The TWAIN pixel type of the window's mode index: for hosts limited to the basic depths the index is
// the pixel type itself (0-2); else 0 is line art, 1-2 the grey depths, 3-4 the colour depths. False
// for an index out of range.
bool PixelTypeOfWindowMode(int32_t mode, bool basicDepthHost, int16_t* type) {
    if (basicDepthHost) {
        if (mode < 0 || mode > 2) return false;
        *type = static_cast<int16_t>(mode);
    } else {
        if (mode < 0 || mode > 4) return false;
        *type = mode == 0 ? TWPT_BW : (mode <= 2 ? TWPT_GRAY : TWPT_RGB);
    }
    return true;
}

}  // namespace

int32_t CDsAssistor::StoreTaskSettings(CScanJob* jobs) {
    DsGlobals& g = m_session;
    CapabilityStore& caps = g.caps;
    caps.setNumber(ICAP_UNITS, TWUN_INCHES);
    auto pixelTypeOf = [&](int32_t mode, int16_t* type) {
        return PixelTypeOfWindowMode(mode, g.g_bBasicDepthHost != 0, type);
    };
    using Depth = TaskCapParts::Depth;
    if (IsMultiTaskWithFrames()) {
        const int frames = g.m_pMainWnd->GetPrescanView().GetFrameCount();
        for (int i = 0; i < frames && i < kTaskScanSlots; ++i) {
            CScanJob& job = jobs[i];
            // A task keeps the depth of the kind it is not, and its type when the job's mode names none.
            TaskScanSettings t = g.g_TaskScan[size_t(i)];
            int16_t type;
            if (pixelTypeOf(job.GetTaskMode(i), &type)) {
                const auto bits = static_cast<int16_t>(job.GetTaskBitsPerPixel(i));
                t.pixelType = type;
                if (type == TWPT_GRAY) t.greyDepth = bits;
                if (type == TWPT_RGB) t.colourDepth = bits;
            }
            t.xRes = job.GetTaskXResolution(i);
            t.yRes = job.GetTaskYResolution(i);
            const TaskFrame frame = job.GetTaskFrame(i);
            t.frame = {frame.top, frame.left, frame.right, frame.bottom};
            t.descreen = job.GetTaskValue(i);
            t.sharpen = job.GetTaskValue2(i);
            g.g_TaskScan[size_t(i)] = t;
        }
        caps.setNumber(ICAP_PLANARCHUNKY, TWPC_CHUNKY);
    } else {
        // One task: the capabilities are its store (the host reads them for the image it gets). Task
        // 0's record takes only its descreen and sharpen: a scan made while frames remain on the
        // preview (multi-task off, or the window hidden) asks for the resolution the record keeps.
        const CScanJob& job = jobs[0];
        TaskScanSettings one;
        TaskCapParts parts{false, Depth::None, true, true};
        if (pixelTypeOf(job.GetMode(), &one.pixelType)) {
            parts.pixelType = true;
            parts.depth = Depth::OfType;
            one.greyDepth = one.colourDepth = static_cast<int16_t>(job.GetBitsPerPixel());
        }
        one.xRes = job.GetXResolution();
        one.yRes = job.GetYResolution();
        one.frame = {job.GetTop(), job.GetLeft(), job.GetRight(), job.GetBottom()};
        PutTaskIntoCaps(one, parts);
        caps.setNumber(ICAP_PLANARCHUNKY, TWPC_CHUNKY);
        g.g_TaskScan[0].descreen = job.GetDescreen();
        g.g_TaskScan[0].sharpen = job.GetSharpen();
        const auto current = static_cast<int16_t>(caps.getNumber(ICAP_PIXELTYPE));
        for (TaskScanSettings& t : g.g_TaskScan) t.pixelType = current;
    }
    g.g_nRequestedXRes = static_cast<int32_t>(caps.getNumber(ICAP_XRESOLUTION));
    g.g_nRequestedYRes = static_cast<int32_t>(caps.getNumber(ICAP_YRESOLUTION));
    g.g_ScanTableJob.SetPreviewFlag(false);
    return 1;
}

int32_t CDsAssistor::EndScanAndEnable() {
    if (IDsWindow* wnd = m_session.m_pMainWnd) wnd->EnableWindow(true);
    return m_pScanner->EndScan();
}

namespace {
// The kind of tables a window mode carries: 0 line art (none), 1 grey (master), 2 colour (all four).
int tableKind(const DsGlobals& g, int32_t mode) {
    if (g.g_bBasicDepthHost) return mode >= 0 && mode <= 2 ? mode : -1;
    if (mode == 0) return 0;
    if (mode == 1 || mode == 2) return 1;
    if (mode == 3 || mode == 4) return 2;
    return -1;
}

void copyTables(CScanJob& to, const CScanJob& from, int task, int kind) {
    if (kind >= 1) to.SetMasterTable(from.GetMasterTable(task), task);
    if (kind == 2) {
        to.SetRedTable(from.GetRedTable(task), task);
        to.SetGreenTable(from.GetGreenTable(task), task);
        to.SetBlueTable(from.GetBlueTable(task), task);
    }
}
}  // namespace

int32_t CDsAssistor::CopyScanTables(CScanJob* jobs) {
    CScanJob& scan = m_session.g_ScanTableJob;
    const bool perTask = IsMultiTaskWithFrames();
    const int passes = perTask ? std::min(m_session.m_pMainWnd->GetPrescanView().GetFrameCount(), 8) : 1;
    for (int i = 0; i < passes; ++i) {
        const CScanJob& job = jobs[i];
        const int kind = tableKind(m_session, perTask ? job.GetTaskMode(i) : job.GetMode());
        if (kind >= 0) scan.SetMode(static_cast<uint8_t>(kind * 2));
        copyTables(scan, job, i, kind);
        scan.SetTableFlag(job.GetTableFlag());
        scan.SetTaskAdjustUsed(i, job.IsTaskAdjustUsed(i));
    }
    return 1;
}

int32_t CDsAssistor::CopyCurveTables(CScanJob* curveJobs, CScanJob* jobs) {
    CScanJob& curves = m_session.g_CurveTableJob;
    IDsWindow* wnd = m_session.m_pMainWnd;
    const int frames = wnd ? wnd->GetPrescanView().GetFrameCount() : 0;
    const bool perTask = frames > 0;
    const int passes = perTask ? std::min(frames, 8) : 1;
    for (int i = 0; i < passes; ++i) {
        const int kind = tableKind(m_session, perTask ? jobs[i].GetTaskMode(i) : jobs[0].GetMode());
        copyTables(curves, curveJobs[i], i, kind);
        curves.SetTaskCurveUsed(i, curveJobs[i].IsCurveUsed());
    }
    if (perTask) wnd->GetPrescanView().SetMultiTask(1);
    return 1;
}

}  // namespace k470::ds
