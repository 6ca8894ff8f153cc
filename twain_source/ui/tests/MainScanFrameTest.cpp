// The window's scan frame and preview across a scan and a restart: what a scan without a preview
// covers, the single frame SimpleSettings.dat keeps, and the preview the window saved coming back.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "common/image/CImageFileCodec.h"
#include "common/ui/qt/CSkinButton.h"
#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/ui/WindowSettings.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/views/PrescanViewCore.h"

namespace k470::ds {
namespace {

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

// An A4 preview of 424 x 584 pixels whose lines run dark to light; the jobs' frames of each hand-over.
struct FrameCallback final : CDsCallback {
    int served = 0;
    std::vector<std::array<float, 4>> frames;
    void RequestClose(int32_t) override {}
    int32_t PreviewScan(int32_t* b, int32_t* w, int32_t* h) override {
        served = 0;
        return *b = 24, *w = 424, *h = 584, 1;
    }
    int32_t ReadPreviewLines(int32_t size, uint8_t* buf, int32_t* got, int32_t* end) override {
        std::fill(buf, buf + size, uint8_t(served * 255 / 584));
        *got = size;
        *end = ++served >= 584;
        return 1;
    }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(CScanJob* jobs, CScanJob*) override {
        frames.push_back({jobs[0].GetLeft(), jobs[0].GetTop(), jobs[0].GetRight(), jobs[0].GetBottom()});
        return 1;
    }
    int32_t EndScanAndEnable() override { return 1; }
};

// A window over `folder` as the data source opens it (the folder's settings files read).
struct OpenWindow {
    Present scanner;
    FrameCallback callback;
    TaskSettings task;
    CMainScanDlg dlg{scanner, {}, std::array<QWidget*, 3>{nullptr, new QWidget, new QWidget}, task};
    explicit OpenWindow(const std::filesystem::path& folder) {
        dlg.SetDataFolder(folder);
        EXPECT_EQ(dlg.Create(&callback, nullptr), 1);
        dlg.show();
    }
    void click(int id) {
        auto* b = qobject_cast<ui::CSkinButton*>(dlg.Control(id));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << "control " << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

void writeSimple(const std::filesystem::path& folder, int simpleMode, ui::IRect frame) {
    SimpleSettings s;
    s.simpleMode = simpleMode;
    s.frame = frame;
    ASSERT_EQ(WriteSimpleSettings(folder / "SimpleSettings.dat", s), "");
}

// Without a preview, Scan in advanced mode covers the whole page from its corner; a one-touch task in
// simple mode scans the single frame the last session kept.
TEST(MainScanFrame, ScanWithoutPreviewCoversThePageOrTheKeptFrame) {
    {
        test::TempRoot root;
        writeSimple(root.path(), 0, {0, 0, 266, 364});
        OpenWindow w(root.path());
        ASSERT_FALSE(w.dlg.HasPreview());
        w.click(kScan);
        ASSERT_EQ(w.callback.frames.size(), 1u);
        const auto f = w.callback.frames[0];
        EXPECT_FLOAT_EQ(f[0], 0.0f);
        EXPECT_FLOAT_EQ(f[1], 0.0f);
        EXPECT_FLOAT_EQ(f[2], 8.5f);
        EXPECT_FLOAT_EQ(f[3], 11.69f);
    }
    test::TempRoot root;
    writeSimple(root.path(), 1, {0, 0, 133, 182});
    OpenWindow w(root.path());
    EXPECT_EQ(w.dlg.PreviewView().GetSingleFramePixelRect(), (ui::IRect{0, 0, 133, 182}));
    w.click(kTaskCustom);
    ASSERT_EQ(w.callback.frames.size(), 1u);
    const auto f = w.callback.frames[0];
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_NEAR(f[2], 4.25f, 1e-4);
    EXPECT_NEAR(f[3], 5.845f, 1e-4);
}

// The preview a session scanned and saved is the next session's preview, with the frame the session
// ended with.
TEST(MainScanFrame, RestartRestoresTheSavedPreviewAndFrame) {
    test::TempRoot root;
    writeSimple(root.path(), 0, {10, 20, 100, 200});
    std::vector<uint8_t> scanned;
    {
        OpenWindow first(root.path());
        first.click(kPreviewAdvanced);
        ASSERT_TRUE(first.dlg.HasPreview());
        const image::CImageBuffer* src = first.dlg.Store().GetSourceImage(0, false);
        scanned.assign(src->GetPixels(), src->GetPixels() + src->GetPixelBytes());
        // The preview set the frame over the whole area (no automatic crop here).
        first.dlg.SaveSessionState();
    }
    ASSERT_TRUE(std::filesystem::exists(root.path() / "Preview.bmp"));
    EXPECT_EQ(ReadSimpleSettings(root.path() / "SimpleSettings.dat").frame, (ui::IRect{0, 0, 266, 364}))
        << "the frame written back from the view";

    OpenWindow second(root.path());
    ASSERT_TRUE(second.dlg.HasPreview());
    EXPECT_TRUE(second.dlg.Control(kFrameTool)->isEnabled());
    const image::CImageBuffer* src = second.dlg.Store().GetSourceImage(0, false);
    ASSERT_EQ(src->GetPixelBytes(), scanned.size());
    EXPECT_TRUE(std::equal(scanned.begin(), scanned.end(), src->GetPixels()));
}

}  // namespace
}  // namespace k470::ds
