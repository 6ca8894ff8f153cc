/*
 * Runs the confirm, resolution, about and info dialogs as real widgets with mouse and key events.
 * No user is needed: a function pushed to ScriptedModalRunner receives the dialog and works its
 * controls while it is shown, and RecordingMessageSink keeps the message boxes in a list the tests
 * can count. A script has to be pushed before the dialog is run. The last test loads pictures by
 * id and compares their sizes with the places they fill.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/SkinPictures.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/qt/CConfirmDlg.h"
#include "twain_source/ui/qt/CInfoDlg.h"
#include "twain_source/ui/qt/CResolutionDlg.h"

using namespace k470::ds;
using k470::platform::RecordingMessageSink;
using k470::platform::ScriptedModalRunner;

namespace {

// GoogleTest builds a new fixture for each test, so the sink's list starts empty and the box
// counts below are per test. SetUp prepares the skin before a test body creates its dialog.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { initDsSkin(); }
    UiFontSpec font;
    RecordingMessageSink sink;
    const k470::platform::StringTable& strings = DsStringTable();
    const std::string rangeText = "Please input an integer from 50 to 24000.";
};

}  // namespace

TEST_F(DialogsTest, ConfirmTickThenOkOrCancel) {
    CConfirmDlg dlg(nullptr, strings, font);
    EXPECT_EQ(dlg.size(), QSize(410, 220));
    EXPECT_EQ(dlg.okButton()->geometry(), QRect(57, 178, 110, 33));
    EXPECT_EQ(dlg.cancelButton()->geometry(), QRect(249, 178, 110, 33));
    EXPECT_EQ(dlg.checkButton()->geometry(), QRect(79, 120, 16, 16));
    EXPECT_EQ(dlg.okButton()->toolTip(), "OK");
    EXPECT_EQ(dlg.cancelButton()->toolTip(), "Close");
    // One pushed function serves one showing. The same dialog is shown three times below, so each
    // showing starts with the flag and tick box the last one left, apart from the flag the test
    // sets itself.
    ScriptedModalRunner runner;
    // Tick and OK: the scan goes on and the warning is off.
    runner.push([](QDialog& d) {
        // The runner passes a plain QDialog; the cast holds because this script runs only with the
        // CConfirmDlg above.
        auto& c = static_cast<CConfirmDlg&>(d);
        EXPECT_EQ(c.checkButton()->setup().ids.normal, IDB_CHECK_EMPTY);
        QTest::mouseClick(c.checkButton(), Qt::LeftButton);
        EXPECT_EQ(c.checkButton()->setup().ids.normal, IDB_CHECK_TICKED);
        QTest::mouseClick(c.okButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.ConfirmationWanted());
    EXPECT_TRUE(dlg.ConfirmLargeScan(runner));
    EXPECT_EQ(dlg.GetCheckFlag(), 0);
    // The flag is what decides whether the question is asked: 0 after a ticked OK means the next
    // large scan goes ahead unasked.
    EXPECT_FALSE(dlg.ConfirmationWanted());
    // Tick and Cancel: abandoned, and the warning stays.
    dlg.SetCheckFlag(1);
    runner.push([](QDialog& d) {
        auto& c = static_cast<CConfirmDlg&>(d);
        QTest::mouseClick(c.checkButton(), Qt::LeftButton);
        QTest::mouseClick(c.cancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(dlg.ConfirmLargeScan(runner));
    EXPECT_EQ(dlg.GetCheckFlag(), 1);
    // Tick and Escape: the same as Cancel.
    runner.push([](QDialog& d) {
        auto& c = static_cast<CConfirmDlg&>(d);
        QTest::mouseClick(c.checkButton(), Qt::LeftButton);
        // Escape goes to the dialog itself, where QDialog turns it into a reject without a click
        // on the Cancel button.
        QTest::keyClick(&c, Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.ConfirmLargeScan(runner));
    EXPECT_EQ(dlg.GetCheckFlag(), 1);
}

TEST_F(DialogsTest, ResolutionLayout) {
    CResolutionDlg dlg(nullptr, 200, sink, strings, font);
    EXPECT_EQ(dlg.size(), QSize(400, 175));
    EXPECT_EQ(dlg.edit()->geometry(), QRect(164, 38, 72, 20));
    EXPECT_EQ(dlg.slider()->geometry(), QRect(138, 85, 122, 19));  // laid out 132 wide, the track 10 shorter
    EXPECT_EQ(dlg.okButton()->geometry(), QRect(145, 120, 110, 33));
    EXPECT_EQ(dlg.edit()->text(), "200");
    // The slider position is the resolution itself, not a step number, so it can be compared with
    // the text directly.
    EXPECT_EQ(dlg.slider()->GetPos(), 200);
    // Filling in the first value must not count as typing; otherwise a check would be pending as
    // soon as the dialog is built.
    EXPECT_FALSE(dlg.validationTimer().isActive());
}

TEST_F(DialogsTest, ResolutionTypedTextIsCheckedAfterItsDelay) {
    CResolutionDlg dlg(nullptr, 200, sink, strings, font);
    dlg.show();
    dlg.edit()->setFocus();
    dlg.edit()->clear();
    // After "30" a check is pending but no box has appeared. Without the delay, someone on the way
    // to 300 would be interrupted at the second digit.
    QTest::keyClicks(dlg.edit(), "30");
    EXPECT_TRUE(dlg.validationTimer().isActive());
    EXPECT_EQ(dlg.validationTimer().interval(), 800);
    EXPECT_TRUE(sink.boxes().empty());
    // Called by hand so the test need not wait. 30 is below 50, so one box appears and 50 goes to
    // the edit, the slider and the value alike.
    dlg.OnTimer();  // the 800 ms are up
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, rangeText);
    EXPECT_EQ(sink.boxes()[0].caption, "Velkaro");
    EXPECT_EQ(dlg.edit()->text(), "50");
    EXPECT_EQ(dlg.slider()->GetPos(), 50);
    EXPECT_EQ(dlg.value(), 50);
    EXPECT_FALSE(dlg.validationTimer().isActive());  // writing the value back starts nothing

    // Six characters: checked at once.
    dlg.edit()->clear();
    QTest::keyClicks(dlg.edit(), "123456");
    EXPECT_EQ(dlg.validationTimer().interval(), 0);
    // Even a timer with interval 0 fires only when the event loop runs, so the loop has to turn
    // before the result can be read.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.edit()->text(), "24000");
    EXPECT_EQ(dlg.slider()->GetPos(), 24000);
    // The count goes from 1 to 2: the six keys led to one check, not to one for each key.
    EXPECT_EQ(sink.boxes().size(), 2u);
}

TEST_F(DialogsTest, ResolutionOkChecksWhatTheTimerHasNot) {
    CResolutionDlg dlg(nullptr, 200, sink, strings, font);
    ScriptedModalRunner runner;
    runner.push([](QDialog& d) {
        auto& r = static_cast<CResolutionDlg&>(d);
        // The text is set and OK clicked in the same script, before a delay could run out, so
        // accepting has to make the check itself. 25000 is above the limit and becomes 24000.
        r.edit()->setText("25000");
        QTest::mouseClick(r.okButton(), Qt::LeftButton);
    });
    // A corrected value does not keep the dialog open: the message is shown and the dialog still
    // ends as accepted.
    EXPECT_EQ(runner.run(dlg), QDialog::Accepted);
    EXPECT_EQ(dlg.value(), 24000);
    EXPECT_EQ(sink.boxes().size(), 1u);
    // Text that is no number: the same message, the last valid value back.
    runner.push([](QDialog& d) {
        auto& r = static_cast<CResolutionDlg&>(d);
        r.edit()->setText("12x");
        // Calling accept directly must lead to the same check as a click on the button.
        r.accept();
    });
    EXPECT_EQ(runner.run(dlg), QDialog::Accepted);
    // The last valid value is the 24000 from the first showing, not the 200 the dialog was built
    // with.
    EXPECT_EQ(dlg.value(), 24000);
    ASSERT_EQ(sink.boxes().size(), 2u);
    EXPECT_EQ(sink.boxes()[1].text, rangeText);
}

TEST_F(DialogsTest, ResolutionSliderDragFeedsTheEditAndChecksOnRelease) {
    CResolutionDlg dlg(nullptr, 200, sink, strings, font);
    dlg.show();
    auto* s = dlg.slider();
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(60, 5));
    // The edit is compared with the slider's own position, so the test does not depend on which
    // value a pixel stands for.
    EXPECT_EQ(dlg.edit()->text().toInt(), s->GetPos());
    // While the button is held the edit follows, but no check is scheduled for the values the
    // thumb merely passes.
    EXPECT_FALSE(dlg.validationTimer().isActive());
    QTest::mouseMove(s, QPoint(80, 5));
    EXPECT_EQ(dlg.edit()->text().toInt(), s->GetPos());
    EXPECT_FALSE(dlg.validationTimer().isActive());
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(80, 5));
    EXPECT_TRUE(dlg.validationTimer().isActive());  // one check, after the drag
    // The value is already up to date at the release; the check that is still pending finds it
    // within the range and shows no box.
    EXPECT_EQ(dlg.value(), s->GetPos());
    dlg.OnTimer();
    EXPECT_TRUE(sink.boxes().empty());
}

TEST_F(DialogsTest, AboutAndInfo) {
    CAboutPanelDlg about;
    // The size is known before the picture is decoded; it is decoded when the page is painted.
    EXPECT_EQ(about.picture().size(), QSize(245, 210));
    EXPECT_FALSE(about.picture().decoded());
    // grab paints the widget into a pixmap without showing it, and that painting is what makes the
    // picture decode.
    const QImage painted = about.grab().toImage();
    ASSERT_TRUE(about.picture().decoded());
    const QImage picture = k470::ui::SkinPictures::bitmap(IDB_ABOUT).toImage();
    // Two opposite corners and the middle: (244, 209) is the last pixel of a 245 by 210 picture,
    // so a shifted or scaled drawing is likely to differ at one of them.
    for (const QPoint at : {QPoint(0, 0), QPoint(122, 105), QPoint(244, 209)})
        EXPECT_EQ(painted.pixel(at), picture.pixel(at)) << at.x() << "," << at.y();
    CInfoDlg info(strings, font);
    EXPECT_EQ(info.windowTitle(), "Info");
    info.SetText(QString::fromStdString(LoadDsString(IDS_NO_SHUT_DOWN)));
    EXPECT_EQ(info.textControl()->text(), "Program is running,Can't shut down!");
    EXPECT_EQ(info.textControl()->font().pixelSize(), 13);
}

// Every picture the buttons, slider, small controls and dialogs name is in the data source's bundle,
// at the size its window places it.
TEST_F(DialogsTest, EveryPictureOfTheSmallDialogsResolves) {
    // The list is kept by hand, so a new picture is covered only once its id and size are added
    // here. The normal, down and hover pictures of a button share one size, so the button keeps
    // its outline when its state changes.
    struct Pic {
        int id;
        QSize size;
    } pics[] = {
        {IDB_CHECK_EMPTY, {16, 16}},
        {IDB_CHECK_TICKED, {16, 16}},
        {IDB_ADJUST_SLIDER_CHANNEL, {150, 19}},
        {IDB_ADJUST_SLIDER_THUMB, {7, 19}},
        {IDB_STATUS_STRIP, {266, 24}},
        {IDB_OK_NORMAL, {110, 33}},
        {IDB_OK_DOWN, {110, 33}},
        {IDB_OK_HOVER, {110, 33}},
        {IDB_CANCEL_NORMAL, {110, 33}},
        {IDB_CANCEL_DOWN, {110, 33}},
        {IDB_CANCEL_HOVER, {110, 33}},
        {IDB_ABOUT, {245, 210}},
        {IDB_RESOLUTION_BACKGROUND, {400, 175}},
        {IDB_RESOLUTION_THUMB, {7, 19}},
        {IDB_RESOLUTION_CHANNEL, {133, 19}},
        {IDB_CONFIRM_BACKGROUND, {410, 220}},
        {IDB_RES_OK_NORMAL, {110, 33}},
        {IDB_RES_OK_DOWN, {110, 33}},
        {IDB_RES_OK_HOVER, {110, 33}},
    };
    for (const auto& p : pics) EXPECT_EQ(k470::ui::SkinPictures::bitmap(p.id).size(), p.size) << p.id;
}
