// The main window offscreen over its controller: rows, buttons and captions follow the controller;
// clicks reach it.
#include "fax_sender/forms/qt/KvMainWindow.h"
#include "fax_sender/forms/qt/KelvaneDialogs.h"
#include "platform/testsupport/TestRoot.h"

#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

// A line that never opens. The window tests need a device only to build TkvMain, and neither
// presses the send button, so the throw is not reached.
struct NoLine : ILineDevice {
    void configAndOpen(TFxComPort&) override { throw std::runtime_error("no line"); }
    // False means there was no call to cancel, which fits an exit with nothing running.
    bool cancelCall(TFxComPort&) override { return false; }
};

TEST(KvMainWindow, ListButtonsAndCaptionsFollowTheController) {
    test::TempRoot root;
    // Language and list are stored before the controller and the window are built, so both find
    // them at whatever point they read them. The stored text holds two pairs: 1 with A and 2 with
    // B.
    platform::registry().setDword(platform::Hive::LocalMachine, kLanguageKey, "language", 1);
    platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "1\nA\n2\nB\n");
    platform::ScriptedModalRunner runner;
    QtFaxUi ui(runner, 1);
    NoLine line;
    SameThreadWindow window;
    TkvMain main(platform::registry(), ui, line, window);
    main.FormShow();
    KvMainWindow view(main);
    view.show();
    EXPECT_EQ(view.windowTitle(), "發送傳真");
    // Halving odd sizes rounds the centres, so a combined x and y difference of up to two pixels
    // still counts as centred.
    EXPECT_LE((view.frameGeometry().center() - view.screen()->availableGeometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(view.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(view.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The captions' mnemonics belong to their edits (a label without one shows the "&").
    EXPECT_EQ(view.findChild<QLabel*>("StationLabel")->buddy(), view.findChild<QLineEdit*>("kvStationID"));
    EXPECT_EQ(view.findChild<QLabel*>("HeaderLabel")->buddy(), view.findChild<QLineEdit*>("kvHeader"));
    EXPECT_EQ(view.findChild<QGroupBox*>("FaxToGroup")->title(), "傳真到:");
    auto* list = view.findChild<QListWidget*>("kvFaxListBox");
    ASSERT_EQ(list->count(), 2);
    // The phone number is padded to 20 characters, then comes one blank, then the name padded to
    // 20: 41 characters in all.
    EXPECT_EQ(list->item(0)->text(), "1                    A                   ");
    EXPECT_EQ(view.findChild<QLineEdit*>("kvStationID")->maxLength(), 20);
    EXPECT_FALSE(view.findChild<QPushButton*>("HdrFontBtn")->isVisible());
    auto* del = view.findChild<QPushButton*>("kvDelete");
    EXPECT_TRUE(del->isEnabled());

    list->setCurrentRow(0);
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(list->count(), 1);
    // With row 0 gone, B moves up to index 0 and becomes the selection, so the next click deletes
    // it without selecting again.
    EXPECT_EQ(list->currentRow(), 0);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(view.findChild<QPushButton*>("Kelvane")->isEnabled());
    EXPECT_EQ(KelvaneRegistry(platform::registry()).faxList(), "");

    // Typing in the station ID reaches the send component.
    auto* station = view.findChild<QLineEdit*>("kvStationID");
    // keyClicks adds to what the edit holds, so any text left in it would end up in the station
    // ID.
    station->clear();
    QTest::keyClicks(station, "MY_FAX");
    EXPECT_EQ(main.FxKelvane1.StationID(), "MY_FAX");

    // Exit with nothing running closes the window.
    QTest::mouseClick(view.findChild<QPushButton*>("kvExit"), Qt::LeftButton);
    EXPECT_TRUE(main.closed());
    EXPECT_FALSE(view.isVisible());
}

TEST(KvMainWindow, HiddenHeaderFontButtonRunsTheFontDialogOverTheComponentsFont) {
    test::TempRoot root;
    platform::ScriptedModalRunner runner;
    QtFaxUi ui(runner, 0);
    NoLine line;
    SameThreadWindow window;
    TkvMain main(platform::registry(), ui, line, window);
    KvMainWindow view(main);
    main.FxKelvane1.EnhHeaderFont = {"DejaVu Sans", -11};
    QFont seen;
    // The script runs inside the click below, in place of a user. The cast to a reference throws
    // if the dialog is not a font dialog, and the font first shown is copied out for checking
    // afterwards.
    runner.push([&](QDialog& d) {
        auto& fd = dynamic_cast<QFontDialog&>(d);
        seen = fd.currentFont();
        QFont f("DejaVu Serif");
        f.setPixelSize(17);
        fd.setCurrentFont(f);
        fd.accept();
    });
    // click() works on a button that is not visible, where a simulated mouse press needs a shown
    // widget.
    view.findChild<QPushButton*>("HdrFontBtn")->click();
    EXPECT_EQ(runner.ran(), (std::vector<std::string>{"FontDialog"}));
    EXPECT_EQ(seen.family(), "DejaVu Sans");
    EXPECT_EQ(main.FxKelvane1.EnhHeaderFont.family, "DejaVu Serif");
    // A negative height is a size in pixels, so setPixelSize(17) comes back as -17, just as -11
    // above stands for 11 pixels.
    EXPECT_EQ(main.FxKelvane1.EnhHeaderFont.height, -17);
    EXPECT_EQ(main.FxKelvane1.EnhFont.family, "Sans Serif");  // the cover font is its own
}

}  // namespace
}  // namespace k470::kelvane
