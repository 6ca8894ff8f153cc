/*
 * Plays the main window without drawing: what the data source asks for is kept in public fields,
 * and a script or a test presses the buttons. PreTranslate takes the script one step at a time and
 * turns a step into a press or a changed setting. The Scan press builds jobs from scanTask and the
 * preview's frames, while the preview press pulls the image through in strips. Film images handed
 * over are held in five slots, which SaveSessionState writes out through the frame cache.
 */
#include "twain_source/testsupport/StubDsWindow.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "twain_source/protocol/DsGlobals.h"
#include "platform/paths/Paths.h"
#include "twain_source/views/FrameCache.h"

namespace k470::ds {

void InstallStandInWindow(DsGlobals& session) {
    if (session.makeMainWindow) return;
    // The maker holds the session by reference, so the session must outlive it. The script is read
    // when a window is made, so a switch changed after installing still counts.
    session.makeMainWindow = [&session] {
        auto w = std::make_unique<StubDsWindow>(session);
        w->setScript(session.switches.uiScript);
        return w;
    };
}

StandInFrames::StandInFrames(DsGlobals& session)
    : session_(session), list(session.g_bMultiTask, session.g_nFrameCount) {}

// A hidden window reports no multi-task, but the list keeps its flag.
int StandInFrames::IsMultiTask() const { return session_.g_bUiHidden ? 0 : list.IsMultiTask(); }

bool StandInFrames::AddFrame(const NormFrame& where, const ScanTaskParams& task) {
    FrameEntry e;
    e.norm = where;
    e.task = task;
    return list.Append(std::move(e));
}

void StubDsWindow::setScript(const std::string& script) { script_ = SplitScriptSteps(script); }

int32_t StubDsWindow::Create(CDsCallback* callback, void* parentWindow) {
    if (failCreate) return 0;
    m_pCallback = callback;
    parent = parentWindow;
    created = true;
    return 1;
}

void StubDsWindow::Show(int) { visible = true; }

void StubDsWindow::DestroyWindow() {
    visible = false;
    destroyed = true;
}

// A key event is claimed only when aimed at this window, and it uses up no script step. A null
// event or one of another kind runs the next step.
bool StubDsWindow::PreTranslate(const HostEvent* event) {
    if (event && event->kind == HostEvent::Key) return event->targetWindow == this;
    if (script_.empty()) return false;
    const std::string step = script_.front();
    // Removed before the press, so a press that leads back into PreTranslate goes on to the next
    // step instead of repeating this one.
    script_.pop_front();
    if (step == "scan")
        pressScan();
    else if (step == "exit")
        pressExit();
    else if (step == "preview" || step == "filmpreview")
        pressPreview();
    else if (step == "source:platen" || step == "source:neg" || step == "source:pos") {
        // "source:neg" gives film mode 1 and negative 1, "source:pos" gives 1 and 0, and
        // "source:platen" gives 0 and 1.
        filmMode = step == "source:platen" ? 0 : 1;
        negativeFilm = step == "source:pos" ? 0 : 1;
    } else if (step == "autocrop:0" || step == "autocrop:1")
        autoCrop = step.back() - '0';
    // Even a tick that pressed a button reports the event as not taken. An unknown step is dropped
    // without effect.
    return false;
}

void StubDsWindow::SaveSessionState() {
    // Tested first, so with the window hidden neither throwOnSave nor saveCalls comes into play.
    if (session_.g_bUiHidden) return;
    if (throwOnSave) throw std::runtime_error("settings file cannot be written");
    ++saveCalls;
    if (!filmMode) return;
    const FrameCache cache(platform::paths::modelDir());
    // The count is set without a limit, but there are five slots: a count of 7 still writes only
    // frames 0 to 4.
    for (int i = 0; i < filmFrameCount && i < 5; ++i) cache.SaveFrameImage(i, filmOriginal[size_t(i)].get());
}

void StubDsWindow::SaveFilmPreview(const image::CImageBuffer* img) {
    filmPreview = img ? img->Clone() : nullptr;
    const FrameCache cache(platform::paths::modelDir());
    // The old file goes first, so a null image leaves no earlier preview behind.
    std::filesystem::remove(cache.FilmPreviewPath());
    if (filmPreview) WriteFilmTiff(*filmPreview, cache.FilmPreviewPath());
}

void StubDsWindow::SetFilmFrameOriginalImage(const image::CImageBuffer& img, int i) {
    if (i >= 0 && i < 5) filmOriginal[size_t(i)] = img.Clone();
}

void StubDsWindow::SetFilmFrame(int i, std::unique_ptr<image::CImageBuffer> img, const image::ImageRect& scanRect,
                                const image::ImageRect&, float, float, const image::FrameGains& gains, int) {
    // The window owns img from the call on, so an index outside 0 to 4 discards the image.
    if (i < 0 || i >= 5) return;
    filmFrame[size_t(i)] = std::move(img);
    filmGains[size_t(i)] = gains;
    filmScanRect[size_t(i)] = scanRect;
}

image::CLookupTable* StubDsWindow::GetFilmBalanceCurve(int i, int channel) {
    if (i < 0 || i >= 5 || channel < 0 || channel > 2) return nullptr;
    // Points into the window's own array: the caller must not free it or use it after the window
    // is gone.
    return &filmCurves[size_t(i)][size_t(channel)];
}

int StubDsWindow::IsFilmMode() { return session_.g_bUiHidden ? 0 : filmMode; }

void StubDsWindow::pressScan() {
    session_.g_bReloadPendingCount = 1;
    // Both session values are set before ScanJobsReady, so whatever it starts finds the counter at
    // 0.
    session_.g_nTaskCounter = 0;
    std::vector<CScanJob> jobs(8), curves(8);
    const int frames = preview.GetFrameCount();
    const StubScanTask& t = scanTask;
    for (int i = 0; i < 8; ++i) {
        CScanJob& job = jobs[i];
        job.SetMode(static_cast<uint8_t>(t.mode));
        job.SetBitsPerPixel(static_cast<uint8_t>(t.bits));
        job.SetXResolution(static_cast<uint16_t>(t.xRes));
        job.SetYResolution(static_cast<uint16_t>(t.yRes));
        job.SetLeft(t.left);
        job.SetTop(t.top);
        job.SetRight(t.right);
        job.SetBottom(t.bottom);
        job.SetDescreen(t.descreen);
        job.SetSharpen(t.sharpen);
        job.SetTaskMode(i, static_cast<uint8_t>(t.mode));
        job.SetTaskBitsPerPixel(i, static_cast<uint8_t>(t.bits));
        job.SetTaskXResolution(i, static_cast<uint16_t>(t.xRes));
        job.SetTaskYResolution(i, static_cast<uint16_t>(t.yRes));
        job.SetTaskValue(i, t.descreen);
        job.SetTaskValue2(i, t.sharpen);
        float left = t.left, top = t.top, right = t.right, bottom = t.bottom;
        // A frame's fractions are scaled to the task's area: with left 0 and right 8.5, a frame
        // from 0.5 to 1 runs from 4.25 to 8.5 inches. Tasks beyond the last frame keep the whole
        // area.
        if (const FrameEntry* f = preview.list.at(i); f && i < frames) {
            const float w = t.right - t.left, h = t.bottom - t.top;
            left = t.left + static_cast<float>(f->norm.left * w);
            top = t.top + static_cast<float>(f->norm.top * h);
            right = t.left + static_cast<float>(f->norm.right * w);
            bottom = t.top + static_cast<float>(f->norm.bottom * h);
        }
        job.SetTaskGeometry(i, right - left, bottom - top, left, right, top, bottom);
    }
    enabled = false;  // the window keeps itself disabled while the scan runs
    // Both arrays die when this method returns, so the pointers are good only during the call.
    ScanJobsReady(jobs.data(), curves.data());
}

void StubDsWindow::pressExit() { RequestClose(0); }

bool StubDsWindow::pressPreview() {
    int32_t bits = 0, width = 10200, height = 14028;
    if (!PreviewScan(&bits, &width, &height)) return false;
    // IsFilmMode() answers 0 while the window is hidden, so the strips are then read even if
    // filmMode is set.
    if (IsFilmMode()) return true;  // the film preview read itself and handed its images over
    std::vector<uint8_t> buffer(0x10000);
    int32_t read = 0, end = 0;
    while (!end) {
        if (!ReadPreviewLines(static_cast<int32_t>(buffer.size()), buffer.data(), &read, &end)) return false;
        // Added before end is tested again, so the strip that ends the image is counted too.
        previewBytesRead += read;
    }
    EndPreviewScan();
    return true;
}

}  // namespace k470::ds
