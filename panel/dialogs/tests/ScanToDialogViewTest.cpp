// The scan-to window offscreen: its controls at their places, the lists and the toggle following the
// core, Default and Apply, Enter ignored, and the auto-scan that closes only after a completed scan.
#include "ScanToTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "panel/dialogs/qt/ScanToDialogBase.h"
#include "platform/registry/Registry.h"

#include <sys/stat.h>

#include <fstream>

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

// Wraps the acquirer in the control each dialog takes over. Without an argument the fake hands out
// a 24-bit test page, so a scan succeeds; a test wanting another outcome passes its own fake.
std::unique_ptr<imaging::ImagingControl> Control(std::unique_ptr<imaging::FakeAcquirer> fake = nullptr) {
    if (!fake) fake = std::make_unique<imaging::FakeAcquirer>(test::Page(24));
    return std::make_unique<imaging::ImagingControl>(std::move(fake));
}

TEST(ScanToDialogView, ControlsListsToggleDefaultAndApply) {
    // Made before the state and the dialog, and so destroyed after them: the dialog starts from a
    // fresh registry, not from settings another test left.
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
    // setCurrentIndex does not send activated, which Qt keeps for a user's choice, so the test
    // sends it by hand to let the core hear of the new index.
    emit res->activated(7);
    QComboBox* type = dlg->Combo(IDC_SCANTO_FILETYPE);
    type->setCurrentIndex(9);
    emit type->activated(9);
    // Type 9 offers one resolution fewer. Index 7 was selected and the list now ends at index 6,
    // so the selection has to fall back to an entry that exists, 600 dpi.
    EXPECT_EQ(res->count(), 7);
    EXPECT_EQ(res->currentText(), "600 dpi");
    type->setCurrentIndex(0);
    emit type->activated(0);
    // Going back to type 0 must bring the dropped entry back at index 7, which shows that the list
    // is refilled and not just cut.
    EXPECT_EQ(res->itemText(7), "1200dpi");

    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOffBitmap);
    // The toggle is found by its object name, which is the control id written as a decimal number.
    QTest::mouseClick(dlg->findChild<QWidget*>(QString::number(IDC_SCANTO_USEDATE)), Qt::LeftButton);
    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOnBitmap);

    dlg->Edit(IDC_SCANTO_FILENAME)->setText("Typed");
    // setText sends textChanged but not textEdited, so the edit signal is sent separately to stand
    // for typing.
    emit dlg->Edit(IDC_SCANTO_FILENAME)->textEdited("Typed");
    EXPECT_EQ(dlg->Core().Settings().fileName, "Typed");
    // Both the typed name and the switched toggle are away from their defaults here, so one click
    // shows that Default resets the core and that the view follows it.
    QTest::mouseClick(dlg->Button(IDC_SCANTO_DEFAULT), Qt::LeftButton);
    EXPECT_EQ(dlg->Edit(IDC_SCANTO_FILENAME)->text(), "File");
    EXPECT_EQ(dlg->Core().UseDateBitmap(), kUseDateOffBitmap);

    // A plain QDialog lets Return press its default button, which could close the window or start
    // a scan.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible()) << "Enter does not close the dialog";
    QTest::mouseClick(dlg->Button(IDC_SCANTO_APPLY), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    // Apply closes the window with the Rejected result, so a caller cannot tell it from a cancel
    // by the result code.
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
    // The lookup gives null for a control this member does not have, whereas the application
    // dialog above has the field.
    EXPECT_EQ(ocr->Edit(IDC_SCANTO_LINKPATH), nullptr);
}

TEST(ScanToDialogView, EmailAndFaxMembers) {
    k470::test::TempRoot root;
    PanelState state;
    auto email = MakeScanEmailDialog(state, nullptr, Control());
    EXPECT_EQ(email->windowTitle(), "TBEmail");
    EXPECT_EQ(email->Combo(IDC_SCANTO_FILETYPE)->count(), 9);
    EXPECT_EQ(email->Combo(IDC_SCANTO_FILETYPE)->currentText(), "Jpg");
    EXPECT_EQ(email->Combo(IDC_SCANTO_RESOLUTION)->currentText(), "100 dpi");
    EXPECT_EQ(email->Edit(IDC_SCANTO_FILENAME)->text(), "Email");
    auto fax = MakeScanFaxDialog(state, nullptr, Control());
    EXPECT_EQ(fax->windowTitle(), "TBFax");
    // The fax lists hold a single entry each, so the mode, resolution and file type checked below
    // are the only ones a user can get.
    for (int id : {IDC_SCANTO_SCANNER, IDC_SCANTO_MODE, IDC_SCANTO_RESOLUTION, IDC_SCANTO_PAPER, IDC_SCANTO_FILETYPE})
        EXPECT_EQ(fax->Combo(id)->count(), 1) << id;
    EXPECT_EQ(fax->Combo(IDC_SCANTO_MODE)->currentText(), "B/W");
    EXPECT_EQ(fax->Combo(IDC_SCANTO_RESOLUTION)->currentText(), "200 dpi");
    EXPECT_EQ(fax->Combo(IDC_SCANTO_FILETYPE)->currentText(), "Bmp");
    EXPECT_EQ(fax->Edit(IDC_SCANTO_FILENAME)->text(), "Fax");
}

// Answers the next modal file chooser once it is up: with `path`, or cancels it when `path` is empty.
// Notes the chooser's title.
void AnswerChooser(const QString& path, QString* title) {
    // The chooser runs its own event loop inside the click that opens it, so the answer has to
    // come from a timer. The timer belongs to the application because it must outlive this
    // function, and it deletes itself once its work is done.
    auto* poll = new QTimer(qApp);
    // What one tick leaves for the next. QPointer turns null when the chooser is destroyed, so a
    // later chooser is not taken for the answered one.
    struct Answer {
        bool given = false;
        QPointer<QFileDialog> chooser;
    };
    // The lambda captures by value and its copies are const, so the changing state sits behind a
    // shared pointer, which also keeps it alive after this function returns.
    auto answered = std::make_shared<Answer>();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (answered->given) {
            // Still up after its answer: the answer was not taken; close it so the test fails, not hangs.
            if (chooser && chooser == answered->chooser) chooser->reject();
            poll->deleteLater();
            return;
        }
        // No chooser is up yet; the timer keeps running and looks again at the next tick.
        if (!chooser) return;
        *title = chooser->windowTitle();
        if (path.isEmpty()) {
            chooser->reject();
            poll->deleteLater();
            return;
        }
        // Typed as a person would: the chooser takes the typed path whether or not it has listed
        // that folder yet.
        if (auto* typed = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) typed->setText(path);
        // Set before accept is called, so any later tick takes the branch above and does not type
        // the path a second time.
        answered->given = true;
        answered->chooser = chooser;
        // accept is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    poll->start(20);
}

TEST(ScanToDialogView, BrowseAndLinkOpenTheRealChoosers) {
    k470::test::TempRoot root;
    test::TempFolder out;
    PanelState state;
    QString title;
    // Browse: the folder chooser with the member's title; a cancelled chooser changes nothing.
    for (bool email : {false, true}) {
        auto dlg =
            email ? MakeScanEmailDialog(state, nullptr, Control()) : MakeScanFileDialog(state, nullptr, Control());
        dlg->show();
        const std::string before = dlg->Core().Settings().filePath;
        // Must come before the click, which does not return until the chooser has closed. The same
        // order holds for each chooser below.
        AnswerChooser(QString(), &title);
        QTest::mouseClick(dlg->Button(IDC_SCANTO_BROWSE), Qt::LeftButton);
        EXPECT_EQ(title, email ? "Please select path:" : "Please choose a directory:");
        EXPECT_EQ(dlg->Core().Settings().filePath, before);
        AnswerChooser(QString::fromStdString(out.path().string()), &title);
        QTest::mouseClick(dlg->Button(IDC_SCANTO_BROWSE), Qt::LeftButton);
        EXPECT_EQ(dlg->Core().Settings().filePath, out.path().string());
        EXPECT_EQ(dlg->Edit(IDC_SCANTO_FOLDER)->text().toStdString(), out.path().string());
    }
    // Link: the file chooser; only an executable file becomes the link.
    const fs::path plain = out.path() / "notes.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // chooser looks at the file.
    std::ofstream(plain) << "text";
    const fs::path viewer = out.path() / "viewer";
    std::ofstream(viewer) << "#!/bin/sh\n";
    ::chmod(viewer.c_str(), 0755);
    auto app = MakeScanAppDialog(state, nullptr, Control());
    app->show();
    // The plain file has no execute permission, so the link must keep its old value even though
    // the chooser was accepted.
    AnswerChooser(QString::fromStdString(plain.string()), &title);
    QTest::mouseClick(app->Button(IDC_SCANTO_LINK), Qt::LeftButton);
    EXPECT_EQ(title, "Select Application");
    EXPECT_EQ(app->Edit(IDC_SCANTO_LINKPATH)->text(), "xdg-open");
    AnswerChooser(QString::fromStdString(viewer.string()), &title);
    QTest::mouseClick(app->Button(IDC_SCANTO_LINK), Qt::LeftButton);
    EXPECT_EQ(app->Edit(IDC_SCANTO_LINKPATH)->text().toStdString(), viewer.string());
}

TEST(ScanToDialogView, AutoScanClosesOnlyAfterACompletedScan) {
    for (bool works : {true, false}) {
        k470::test::TempRoot root;
        test::TempFolder out;
        // Written before the dialog is made, so that its scan goes to the private folder where the
        // test looks for File.Bmp.
        platform::registry().setString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Filepath",
                                       out.path().string());
        PanelState state;
        state.m_bAutoScanFile = 1;
        // The second pass gives the fake a cancelled code in place of a page, so that scan ends
        // without an image.
        auto dlg = MakeScanFileDialog(
            state, nullptr,
            Control(works ? nullptr : std::make_unique<imaging::FakeAcquirer>(short(imaging::kCancelled))));
        // Stays false when the scan closes the dialog before the timer fires. With the dialog as
        // the timer's context, the lambda cannot run once the dialog is gone.
        bool stillOpen = false;
        // A dialog left open after a failed scan is closed by the test once it has looked.
        QTimer::singleShot(300, dlg.get(), [&] {
            stillOpen = dlg->isVisible();
            dlg->reject();
        });
        dlg->exec();
        // The request is used up whether or not the scan worked, so opening the dialog again would
        // not scan by itself.
        EXPECT_EQ(state.m_bAutoScanFile, 0);
        EXPECT_EQ(stillOpen, !works);
        EXPECT_EQ(fs::exists(out.path() / "File.Bmp"), works);
        // Checked after both outcomes: a cancelled scan must not leave the window disabled either.
        EXPECT_TRUE(dlg->isEnabled());
    }
}

}  // namespace
}  // namespace k470::panel
