// The scan-to window offscreen: its controls at their places, the lists and the toggle following the
// core, Default and Apply, Enter ignored, and the auto-scan that closes only after a completed scan.
#include "ScanToTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "panel/dialogs/qt/ScanToDialogBase.h"
#include "platform/registry/Registry.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<imaging::ImagingControl> Control(std::unique_ptr<imaging::FakeAcquirer> fake = nullptr) {
    if (!fake) fake = std::make_unique<imaging::FakeAcquirer>(test::Page(24));
    return std::make_unique<imaging::ImagingControl>(std::move(fake));
}

TEST(ScanToDialogView, ControlsListsToggleDefaultAndApply) {
    k470::test::TempRoot root;
    PanelState state;
    auto dlg = MakeScanFileDialog(state, nullptr, Control());
    dlg->show();
    EXPECT_EQ(dlg->size(), QSize(350, 463));
    EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg->windowTitle(), "TBFile");
    EXPECT_EQ(dlg->Combo(IDC_SCANTO_FILETYPE)->geometry(), QRect(107, 268, 147, 17));
    EXPECT_EQ(dlg->Edit(IDC_SCANTO_FOLDER)->geometry(), QRect(30, 291, 224, 17));
    EXPECT_EQ(dlg->Button(IDC_SCANTO_SCAN)->geometry(), QRect(265, 407, 74, 45));
    EXPECT_EQ(dlg->Combo(IDC_SCANTO_FILETYPE)->count(), 10);
    EXPECT_EQ(dlg->Edit(IDC_SCANTO_FILENAME)->text(), "File");

    QComboBox* res = dlg->Combo(IDC_SCANTO_RESOLUTION);
    EXPECT_EQ(res->count(), 8);
    EXPECT_EQ(res->currentText(), "300 dpi");
    res->setCurrentIndex(7);
    emit res->activated(7);
    QComboBox* type = dlg->Combo(IDC_SCANTO_FILETYPE);
    type->setCurrentIndex(9);
    emit type->activated(9);
    EXPECT_EQ(res->count(), 7);
    EXPECT_EQ(res->currentText(), "600 dpi");
    type->setCurrentIndex(0);
    emit type->activated(0);
    EXPECT_EQ(res->itemText(7), "1200dpi");

    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOffBitmap);
    QTest::mouseClick(dlg->findChild<QWidget*>(QString::number(IDC_SCANTO_USEDATE)), Qt::LeftButton);
    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOnBitmap);

    dlg->Edit(IDC_SCANTO_FILENAME)->setText("Typed");
    emit dlg->Edit(IDC_SCANTO_FILENAME)->textEdited("Typed");
    EXPECT_EQ(dlg->Core().Settings().fileName, "Typed");
    QTest::mouseClick(dlg->Button(IDC_SCANTO_DEFAULT), Qt::LeftButton);
    EXPECT_EQ(dlg->Edit(IDC_SCANTO_FILENAME)->text(), "File");
    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOffBitmap);

    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible()) << "Enter does not close the dialog";
    QTest::mouseClick(dlg->Button(IDC_SCANTO_APPLY), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

TEST(ScanToDialogView, ApplicationAndOcrMembers) {
    k470::test::TempRoot root;
    PanelState state;
    auto app = MakeScanAppDialog(state, nullptr, Control());
    EXPECT_EQ(app->windowTitle(), "TBApplication");
    EXPECT_EQ(app->Combo(IDC_SCANTO_FILETYPE)->count(), 9);
    ASSERT_NE(app->Edit(IDC_SCANTO_LINKPATH), nullptr);
    EXPECT_EQ(app->Edit(IDC_SCANTO_LINKPATH)->text(), "xdg-open");
    EXPECT_TRUE(app->Edit(IDC_SCANTO_LINKPATH)->isReadOnly());
    EXPECT_EQ(app->Button(IDC_SCANTO_LINK)->geometry(), QRect(257, 363, 72, 25));
    auto ocr = MakeScanOcrDialog(state, nullptr, Control());
    EXPECT_EQ(ocr->windowTitle(), "TBOcr");
    EXPECT_EQ(ocr->Combo(IDC_SCANTO_RESOLUTION)->count(), 7);
    EXPECT_EQ(ocr->Combo(IDC_SCANTO_MODE)->currentText(), "Gray");
    EXPECT_EQ(ocr->Edit(IDC_SCANTO_LINKPATH), nullptr);
}

TEST(ScanToDialogView, AutoScanClosesOnlyAfterACompletedScan) {
    for (bool works : {true, false}) {
        k470::test::TempRoot root;
        test::TempFolder out;
        platform::registry().setString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Filepath",
                                       out.path().string());
        PanelState state;
        state.m_bAutoScanFile = 1;
        auto dlg = MakeScanFileDialog(
            state, nullptr,
            Control(works ? nullptr : std::make_unique<imaging::FakeAcquirer>(short(imaging::kCancelled))));
        bool stillOpen = false;
        // A dialog left open after a failed scan is closed by the test once it has looked.
        QTimer::singleShot(300, dlg.get(), [&] {
            stillOpen = dlg->isVisible();
            dlg->reject();
        });
        dlg->exec();
        EXPECT_EQ(state.m_bAutoScanFile, 0);
        EXPECT_EQ(stillOpen, !works);
        EXPECT_EQ(fs::exists(out.path() / "File.Bmp"), works);
        EXPECT_TRUE(dlg->isEnabled());
    }
}

}  // namespace
}  // namespace k470::panel
