#pragma once
// A window without a display that stands in for the data source's main window where no Qt window can
// be made (a host that hides the window on a machine without a screen) and in the Qt-free tests of
// the session: it records what the data source asks of it and can be scripted to press its buttons. A script is a comma-separated list
// of "preview", "scan" and "exit" (and for film "source:platen|neg|pos", "autocrop:0|1" and
// "filmpreview"), the session's K470_UI_SCRIPT switch when the module makes it, or set by a test;
// one step runs at each idle tick the host passes with MSG_PROCESSEVENT, as the real window's buttons
// are pressed between host events.

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "common/image/CLookupTable.h"

#include "twain_source/engine/CScanJob.h"
#include "twain_source/ui/IDsWindow.h"
#include "twain_source/views/FrameList.h"

namespace k470::ds {

struct DsGlobals;

// The settings the stub's Scan button hands over for every task.
struct StubScanTask {
    int mode = 3;  // window colour-mode index (0 b/w, 1-2 grey, 3-4 colour; 0-2 for basic hosts)
    int bits = 24;
    int xRes = 100;
    int yRes = 100;
    float left = 0, top = 0, right = 8.5f, bottom = 11.69f;  // inches
    int descreen = 0;
    int sharpen = 0;
};

// The stand-in's frames: the preview's frame list, mirrored into the module's multi-task flag and
// frame count of the session it was made in, as the real window's view does.
class StandInFrames final : public IPrescanTasks {
public:
    explicit StandInFrames(DsGlobals& session);
    int IsMultiTask() const override;
    void SetMultiTask(int on) override { list.SetMultiTask(on); }
    int GetFrameCount() override { return list.GetFrameCount(); }
    void RemoveAllFrames() override { list.RemoveAll(); }
    int IsTemporaryTaskList() const override { return list.IsTemporaryTaskList(); }
    void ClearTemporaryTaskList() override { list.ClearTemporaryTaskList(); }
    bool GetTask(ScanTaskParams& out, int frame) const override { return list.GetTask(out, frame); }
    bool GetTaskBalance(TaskBalanceRefs& out, int frame) const override { return list.GetTaskBalance(out, frame); }
    // A frame over the part of the glass the fractions give, with its task.
    bool AddFrame(const NormFrame& where, const ScanTaskParams& task = {});

private:
    DsGlobals& session_;

public:
    FrameList list;
};

class StubDsWindow final : public IDsWindow {
public:
    explicit StubDsWindow(DsGlobals& session) : session_(session) {}
    int32_t Create(CDsCallback* callback, void* parent) override;
    void Show(int cmd) override;
    void DestroyWindow() override;
    void EnableWindow(bool enable) override { enabled = enable; }
    bool PreTranslate(const HostEvent* event) override;
    void SaveSessionState() override;
    int IsFilmMode() override;
    int IsAutoCrop() override { return autoCrop; }
    IPrescanTasks& GetPrescanView() override { return preview; }
    int GetDescreenSelection() override { return descreenSelection; }
    int GetSharpnessSelection() override { return sharpnessSelection; }
    int IsNegativeFilm() override { return negativeFilm; }
    int IsAutoLevel() override { return autoLevel; }
    void SaveFilmPreview(const image::CImageBuffer* img) override;
    void SetFilmFrameCount(int n) override { filmFrameCount = n; }
    void SetFilmFrameOriginalImage(const image::CImageBuffer& img, int i) override;
    void SetFilmFrame(int i, std::unique_ptr<image::CImageBuffer> img, const image::ImageRect& scanRect,
                      const image::ImageRect& refRect, float widthInches, float heightInches,
                      const image::FrameGains& gains, int valid) override;
    image::CLookupTable* GetFilmBalanceCurve(int i, int channel) override;

    void setScript(const std::string& script);
    // The buttons.
    void pressScan();
    void pressExit();
    bool pressPreview();

    // What the data source did to the window.
    bool created = false;
    bool visible = false;
    bool enabled = true;
    bool destroyed = false;
    void* parent = nullptr;
    int saveCalls = 0;
    int previewBytesRead = 0;
    // What the test makes it do.
    bool failCreate = false;
    bool throwOnSave = false;
    int filmMode = 0;
    int autoCrop = 0;
    int descreenSelection = 0;
    int sharpnessSelection = 0;
    int negativeFilm = 1;
    int autoLevel = 0;
    // Film: what the film preview handed over. At SaveSessionState the scanned frames are written
    // as FilmImage<i>.tif beside the data source, as the window's frame cache keeps them.
    int filmFrameCount = 0;
    std::unique_ptr<image::CImageBuffer> filmPreview;
    std::array<std::unique_ptr<image::CImageBuffer>, 5> filmOriginal, filmFrame;
    std::array<image::FrameGains, 5> filmGains{};
    std::array<image::ImageRect, 5> filmScanRect{};
    std::array<std::array<image::CLookupTable, 3>, 5> filmCurves;
    // The task the Scan button hands over: for the whole glass, or over each frame's part of it.
    StubScanTask scanTask;

private:
    DsGlobals& session_;

public:
    StandInFrames preview{session_};

private:
    std::deque<std::string> script_;
};

// Makes the stand-in window the session's main window (with the session's K470_UI_SCRIPT steps)
// unless a window maker is installed already.
void InstallStandInWindow(DsGlobals& session);

}  // namespace k470::ds
