// The batch scan dialog with N jobs (--jobs N), job I selected (--select I), over a synthetic chart.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/MessageSink.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/views/qt/CMultiScanDlg.h"

namespace k470::demo {

namespace {

struct NoTasks final : ds::IJobListOwner {
    void StoreCurrentTask() override {}
    bool SelectTask(int) override { return true; }
    void DeleteTask(int) override {}
    void ApplyTaskToUI(int, int) override {}
    void RepaintPreview() override {}
    void UpdateStatus() override {}
    ds::ScanTaskParams GetTask(int) override { return {}; }
    void ShowJobInfo(const std::string&, ui::IPoint) override {}
    void EndBatch() override {}
};

struct NoWindow final : ds::IBatchOwner {
    bool IsFilmMode() override { return false; }
    int GetFrameCount() override { return 0; }
    bool AddDefaultFrame() override { return false; }
    void ClearFrameLists() override {}
    void SwitchMultiTask(int) override {}
    void RepaintPreview() override {}
    void RepaintStatus() override {}
    void ReleaseBatchButton() override {}
    void EnableWindows(bool) override {}
    void SetDialogVisible(bool) override {}
};

// The models live before the dialog that refers to them and go after it.
struct BatchModels {
    NoTasks tasks;
    NoWindow window;
    platform::StderrMessageSink sink;
    ds::JobListModel jobs{tasks};
    ds::BatchDialogModel model{window, jobs, sink};
    image::CImageBuffer chart;
};

class BatchDemo final : private BatchModels, public ds::CMultiScanDlg {
public:
    BatchDemo(int count, int select) : CMultiScanDlg(nullptr, model, jobs) {
        // A colour chart: red across, green down, blue in bands.
        chart.Create(3, 8, 240, 160, 50, 50);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                uint8_t* p = chart.GetPixels() + (size_t(y) * 240 + size_t(x)) * 3;
                p[0] = uint8_t(x), p[1] = uint8_t(y * 255 / 159), p[2] = uint8_t((x / 40) % 2 ? 200 : 40);
            }
        jobs.SetJobCount(count);
        // Job 1 last: the list rests at its top.
        for (int j = count; j >= 1; --j) jobs.SetJobThumbnail(&chart, {0, 0, 240, 160 - 20 * (j % 3)}, j, 0);
        jobs.SelectJob(select);
    }
};

}  // namespace

std::unique_ptr<QWidget> makeBatchDemo(const DemoArgs& args) {
    const int count = args.number("jobs", 3, 0, ds::kJobSlots);
    const int select = args.number("select", 0, -1, ds::kJobSlots - 1);
    auto dlg = std::make_unique<BatchDemo>(count, select);
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    dlg->move(g.x() + (g.width() - dlg->width()) / 2, g.y() + (g.height() - dlg->height()) / 2);
    return dlg;
}

}  // namespace k470::demo
