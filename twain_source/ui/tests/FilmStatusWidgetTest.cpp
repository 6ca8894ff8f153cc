// What the window itself adds to film mode: the status strip measuring the current film cell, and
// the counted wait cursor the film strip and the cells' balancing hold.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/ui/qt/QtWaitCursor.h"

namespace k470::ds {
namespace {

struct Present final : IScannerPresence {
    bool IsScannerPresent() override { return true; }
};

struct NoCallback final : CDsCallback {
    void RequestClose(int32_t) override {}
    int32_t PreviewScan(int32_t*, int32_t*, int32_t*) override { return 0; }
    int32_t ReadPreviewLines(int32_t, uint8_t*, int32_t*, int32_t*) override { return 0; }
    int32_t EndPreviewScan() override { return 1; }
    int32_t ScanJobsReady(CScanJob*, CScanJob*) override { return 1; }
    int32_t EndScanAndEnable() override { return 1; }
};

// With film frame cells the strip measures the current cell's window (1/20000 inch) at 50 dpi in
// 24-bit colour; the film strip view and the platen do not ask the cells.
TEST(FilmStatusWidget, StatusStripMeasuresTheCurrentCell) {
    test::TempRoot root;
    Present scanner;
    NoCallback callback;
    TaskSettings task;
    CMainScanDlg dlg(scanner, {}, {nullptr, new QWidget, new QWidget}, task);
    dlg.SetDataFolder(root.path());
    ASSERT_EQ(dlg.Create(&callback, nullptr), 1);
    int asked = 0;
    ui::IRect window{7000, 2312, 21000, 9250};
    dlg.filmCellStatusWindow = [&] {
        ++asked;
        return window;
    };
    auto* page = dlg.findChild<CGeneralDlg*>();
    ASSERT_NE(page, nullptr);
    page->OnSourceChanged(1);
    ASSERT_EQ(dlg.General().AutoCrop(), 1);
    struct Case {
        ui::IRect window;
        const char *position, *size;
    };
    // x 0.35 in, y 0.1156 in, 0.7 x 0.3469 in: 17 * 5 and 35 (down to 32) x 17.3 pixels.
    for (const Case& c :
         {Case{{7000, 2312, 21000, 9250}, "17 * 5", "32 * 17"}, Case{{0, 0, 18500, 28000}, "0 * 0", "44 * 70"}}) {
        window = c.window;
        const StatusTexts t = dlg.StatusText();
        EXPECT_EQ(t.position, c.position);
        EXPECT_EQ(t.size, c.size);
    }
    const int cellsAsked = asked;
    dlg.General().SetAutoCrop(0);
    dlg.StatusText();
    page->OnSourceChanged(0);
    dlg.StatusText();
    EXPECT_EQ(asked, cellsAsked);
}

TEST(FilmStatusWidget, WaitCursorIsCountedAndNeverDropsBelowNone) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        QtWaitCursor cursor;
        cursor.Push();
        cursor.Push();
        cursor.Pop();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        cursor.Pop();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        cursor.Pop();
        EXPECT_EQ(cursor.Depth(), 0);
        cursor.Push();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        cursor.Push();
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a cursor that goes releases what it held";
}

}  // namespace
}  // namespace k470::ds
