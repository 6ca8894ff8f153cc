// The copy window offscreen, printing into the PDF printer: its controls at their places, the lists
// filled, the slider following the brightness edit at once and the edit checked a second later, the
// spin stepping the copies, the size choices, and a scan that prints.
#include "ScanToTestSupport.h"

#include <QSpinBox>
#include <QTest>

#include "panel/dialogs/qt/CopyDialog.h"
#include "panel/print/qt/QtPrintBackend.h"
#include "panel/res/PanelSkin.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

TEST(CopyDialogView, ControlsTimersAndAPrintedCopy) {
    k470::test::TempRoot root;
    test::TempFolder out;
    PanelState state;
    auto printers = std::make_unique<print::PdfPrintBackend>(out.path());
    auto* pdf = printers.get();
    auto dlg = MakeCopyDialog(
        state, nullptr,
        std::make_unique<imaging::ImagingControl>(std::make_unique<imaging::FakeAcquirer>(test::Page(24))),
        std::move(printers));
    dlg->show();
    EXPECT_EQ(dlg->size(), QSize(350, 463));
    EXPECT_EQ(dlg->windowTitle(), "TBCopy");
    EXPECT_EQ(dlg->Combo(IDC_COPY_PRINTER)->geometry(), QRect(107, 319, 147, 17));
    EXPECT_EQ(dlg->Edit(IDC_COPY_BRIGHTNESS_EDIT)->geometry(), QRect(272, 204, 36, 18));
    EXPECT_EQ(dlg->Button(IDC_COPY_ACTUAL)->geometry(), QRect(246, 233, 15, 15));
    EXPECT_EQ(dlg->Slider()->geometry().topLeft(), QPoint(114, 203));
    EXPECT_EQ(dlg->Spin()->geometry(), QRect(256, 303, 16, 24));
    EXPECT_EQ(dlg->Combo(IDC_COPY_PRINTER)->currentText(), "K470 PDF");
    EXPECT_EQ(dlg->Combo(IDC_COPY_PAPER)->currentText(), "A4");
    EXPECT_EQ(dlg->Combo(IDC_COPY_QUALITY)->count(), 4);
    EXPECT_EQ(dlg->Combo(IDC_COPY_MODE)->itemText(1), "B/W");
    EXPECT_EQ(dlg->Combo(IDC_SCANTO_RESOLUTION)->currentText(), "300 dpi");

    // The slider moves with the typing; the range check comes a second after the last change.
    platform::RecordingMessageSink& sink = root.messages();
    QLineEdit* brightness = dlg->Edit(IDC_COPY_BRIGHTNESS_EDIT);
    brightness->selectAll();
    QTest::keyClicks(brightness, "150");
    EXPECT_EQ(dlg->Slider()->GetPos(), 100);
    EXPECT_TRUE(dlg->TimerActive(kBrightnessTimer));
    QTRY_COMPARE_WITH_TIMEOUT(brightness->text(), QString("100"), 5000);
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Please enter an integer between -100 and 100.");

    // A page key moves the slider by 20 and the edit follows.
    dlg->Slider()->setFocus();
    QTest::keyClick(dlg->Slider(), Qt::Key_PageUp);
    EXPECT_EQ(dlg->Slider()->GetPos(), 80);
    EXPECT_EQ(brightness->text(), "80");

    QLineEdit* copies = dlg->Edit(IDC_COPY_COPIES);
    EXPECT_EQ(copies->text(), "1");
    dlg->Spin()->stepUp();
    dlg->Spin()->stepUp();
    EXPECT_EQ(copies->text(), "3");
    copies->selectAll();
    QTest::keyClick(copies, Qt::Key_Delete);
    EXPECT_TRUE(dlg->TimerActive(kCopiesTimer));
    QTRY_COMPARE_WITH_TIMEOUT(copies->text(), QString("1"), 5000);
    QTest::keyClicks(copies, "2");  // "12": the edit takes two characters
    QTest::keyClicks(copies, "3");
    EXPECT_EQ(copies->text(), "12");

    QTest::mouseClick(dlg->Button(IDC_COPY_FIT), Qt::LeftButton);
    EXPECT_EQ(dlg->Core().Copy().fitToPaper, 1u);
    EXPECT_EQ(dlg->Core().FitBitmap(), 225);
    QComboBox* quality = dlg->Combo(IDC_COPY_QUALITY);
    quality->setCurrentIndex(3);
    emit quality->activated(3);
    QTest::mouseClick(dlg->Button(IDC_SCANTO_SCAN), Qt::LeftButton);
    EXPECT_TRUE(dlg->Core().ScanDone());
    ASSERT_FALSE(pdf->LastPdf().empty());
    fs::path record = pdf->LastPdf();
    record.replace_extension(".job");
    const std::string job = test::readText(record);
    EXPECT_NE(job.find("copies=12\n"), std::string::npos) << job;
    EXPECT_NE(job.find("quality=draft\n"), std::string::npos) << job;
    EXPECT_NE(job.find("paper=9\n"), std::string::npos) << job;
    EXPECT_TRUE(dlg->isEnabled());

    // Enter does nothing; Escape ends as Cancel.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// The chosen size keeps its tick while it has the focus: away from the focus rectangle the focused
// button shows what it shows without the focus, and not the unchosen picture.
TEST(CopyDialogView, TheChosenSizeStaysTickedWithTheFocus) {
    InitPanelSkin();
    k470::test::TempRoot root;
    test::TempFolder out;
    PanelState state;
    auto dlg = MakeCopyDialog(
        state, nullptr,
        std::make_unique<imaging::ImagingControl>(std::make_unique<imaging::FakeAcquirer>(test::Page(24))),
        std::make_unique<print::PdfPrintBackend>(out.path()));
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QTest::mouseClick(dlg->Button(IDC_COPY_FIT), Qt::LeftButton);
    ASSERT_EQ(dlg->Core().Copy().fitToPaper, 1u);
    dlg->Button(IDC_COPY_FIT)->setFocus();
    ASSERT_TRUE(dlg->Button(IDC_COPY_FIT)->hasFocus());
    const QImage focused = dlg->Button(IDC_COPY_FIT)->grab().toImage();
    const QImage unchosen = dlg->Button(IDC_COPY_ACTUAL)->grab().toImage();
    dlg->Edit(IDC_COPY_COPIES)->setFocus();
    ASSERT_FALSE(dlg->Button(IDC_COPY_FIT)->hasFocus());
    const QImage chosen = dlg->Button(IDC_COPY_FIT)->grab().toImage();
    ASSERT_EQ(focused.size(), QSize(15, 15));

    int sameAsChosen = 0, unlikeUnchosen = 0, outside = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            if (x >= 3 && x <= 11 && y >= 3 && y <= 11) continue;  // where the focus rectangle may be
            ++outside;
            sameAsChosen += focused.pixel(x, y) == chosen.pixel(x, y);
            unlikeUnchosen += focused.pixel(x, y) != unchosen.pixel(x, y);
        }
    EXPECT_EQ(sameAsChosen, outside);
    EXPECT_GT(unlikeUnchosen, 0) << "the tick shows";
}

}  // namespace
}  // namespace k470::panel
