// The dialogs offscreen, driven through the scripted modal runner as a user would: typing, clicking
// radio buttons and the action buttons; captions by tag in the chosen language.
#include "fax_sender/forms/qt/KelvaneDialogs.h"
#include "platform/serial/LineDevice.h"
#include "platform/testsupport/TestRoot.h"

#include <QApplication>
#include <QInputDialog>
#include <QScreen>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

// A missing widget is reported by name, but the expectation does not stop the test and null is
// still returned.
template <typename W>
W* child(QDialog& d, const char* name) {
    W* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Members are built in this order and destroyed in reverse, so the temporary root is in place
// before reg_ takes platform::registry() and goes away last.
class Dialogs : public ::testing::Test {
protected:
    test::TempRoot root_;
    platform::ScriptedModalRunner runner_;
    KelvaneRegistry reg_{platform::registry()};
};

TEST_F(Dialogs, RecipientDialogTakesTypedTextAndCaptions) {
    QtFaxUi ui(runner_, 1);
    TkvFaxList model;
    model.flActionCaption = "(&A)增加";
    model.flFileName = "Jones";
    QString title, nameShown;
    bool coverHidden = false;
    // The step runs while runFaxList() has the dialog open. The dialog is gone when that call
    // returns, so values checked later are copied into locals here.
    runner_.push([&](QDialog& d) {
        title = d.windowTitle();
        nameShown = child<QLineEdit>(d, "flFileName")->text();
        // isVisibleTo() tells whether the edit would show along with the dialog, so an edit hidden
        // explicitly gives false.
        coverHidden = !child<QLineEdit>(d, "flCover")->isVisibleTo(&d);
        EXPECT_EQ(child<QPushButton>(d, "flAction")->text(), "(&A)增加");
        EXPECT_EQ(child<QLabel>(d, "PhoneLabel")->text(), "(&P)電話號碼:");
        // Centred on the screen, with a fixed size.
        EXPECT_LE((d.frameGeometry().center() - d.screen()->availableGeometry().center()).manhattanLength(), 2);
        // Equal minimum and maximum sizes are the effect of the layout's fixed size constraint.
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        QTest::keyClicks(child<QLineEdit>(d, "flPhoneNumber"), "0123456");
        QTest::mouseClick(child<QPushButton>(d, "flAction"), Qt::LeftButton);
    });
    EXPECT_EQ(ui.runFaxList(model), TModalResult::mrOk);
    EXPECT_EQ(title, "增加 /修改傳真");
    EXPECT_EQ(nameShown, "Jones");
    EXPECT_TRUE(coverHidden);
    EXPECT_EQ(model.flPhoneNumber, "0123456");
    EXPECT_EQ(model.flFileName, "Jones");
    // Escape (a step that does nothing) is a cancel.
    runner_.push([](QDialog&) {});
    // The same model still holds mrOk from the first run, so this also proves that runFaxList()
    // resets ModalResult before it opens the dialog.
    EXPECT_EQ(ui.runFaxList(model), TModalResult::mrCancel);
}

TEST_F(Dialogs, SetupDialogRefusesNonNumbersAndStoresOnOk) {
    QtFaxUi ui(runner_, 0);
    TkvSetup setup(reg_, ui);
    // Has to precede runSetup(), since the dialog copies the model's fields as they stand when it
    // is constructed.
    setup.FormShow();
    runner_.push([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Setting");
        EXPECT_EQ(child<QRadioButton>(d, "kvFaxClass#3")->text(), "class 2.0");
        EXPECT_TRUE(child<QRadioButton>(d, "kvFaxClass#0")->isChecked());
        auto* attempts = child<QLineEdit>(d, "kvDialAttempts");
        // Selecting everything makes the "x" replace the whole text. The controller refuses it and
        // the edit shows the kept "5" again.
        attempts->selectAll();
        QTest::keyClicks(attempts, "x");
        EXPECT_EQ(attempts->text(), "5");
        attempts->selectAll();
        // The keys arrive one by one, so the controller sees "-" and then "-3". Had the lone minus
        // been refused, the edit would have gone back to "5" and ended as "53".
        QTest::keyClicks(attempts, "-3");
        QTest::keyClicks(child<QLineEdit>(d, "kvDialPrefix"), "9,");
        QTest::mouseClick(child<QRadioButton>(d, "kvFaxClass#2"), Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>(d, "EnhText"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "flAction"), Qt::LeftButton);
    });
    EXPECT_EQ(ui.runSetup(setup), TModalResult::mrOk);
    // Exactly one message box: the "x" caused it, and both steps of "-3" passed without another.
    ASSERT_EQ(root_.messages().boxes().size(), 1u);
    EXPECT_EQ(root_.messages().boxes()[0].text, "Invalid value");
    // Reading the registry shows that the click on flAction copied the widgets into the model
    // before the values were stored.
    EXPECT_EQ(reg_.readString("DialAttempts"), "-3");
    EXPECT_EQ(reg_.readString("DialPrefix"), "9,");
    EXPECT_EQ(reg_.readInt("FaxClass"), 2);
    EXPECT_EQ(reg_.readBool("EnhText"), true);
}

TEST_F(Dialogs, OptionDialogFromSetupShowsAndStoresTheRadioIndexes) {
    // Resolution is stored as 1 beforehand, to tell an index that was loaded from the 0 expected
    // of the other groups.
    reg_.writeInt("Resolution", 1);
    QtFaxUi ui(runner_, 2);
    TkvSetup setup(reg_, ui);
    runner_.push([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "传真变换选项");
        EXPECT_TRUE(child<QRadioButton>(d, "ResolutionRadioGroup#1")->isChecked());
        EXPECT_TRUE(child<QRadioButton>(d, "WidthRadioGroup#0")->isChecked());
        // The bitmap buttons carry the generated glyphs.
        for (const char* b : {"OkBtn", "CancelBtn"}) EXPECT_FALSE(child<QPushButton>(d, b)->icon().isNull()) << b;
        QTest::mouseClick(child<QRadioButton>(d, "WidthRadioGroup#1"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "OkBtn"), Qt::LeftButton);
    });
    // Called directly, without the setup dialog around it; the controller opens the option dialog
    // through the ui it was given.
    setup.kvOptionClick();
    // Only the width was clicked, so it goes from 0 to 1 while the resolution keeps its stored 1.
    EXPECT_EQ(reg_.readInt("FaxWidth"), 1);
    EXPECT_EQ(reg_.readInt("Resolution"), 1);
    EXPECT_EQ(reg_.readInt("Position"), 0);
}

// Every caption with a mnemonic hands it to its edit: the "&" is not shown, and Alt with the
// letter puts the caret into that edit.
void expectMnemonicsReachTheirEdits(QDialog& d, const std::vector<std::pair<const char*, const char*>>& labelToEdit) {
    for (auto* l : d.findChildren<QLabel*>())
        if (l->text().contains('&'))
            EXPECT_NE(l->buddy(), nullptr) << l->objectName().toStdString() << " shows " << l->text().toStdString();
    // Qt delivers Alt shortcuts only to the active window, so the key clicks below have to wait
    // for activation. A failed ASSERT leaves this helper, not the test that called it.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    for (const auto& [labelName, editName] : labelToEdit) {
        auto* l = child<QLabel>(d, labelName);
        auto* e = child<QLineEdit>(d, editName);
        ASSERT_TRUE(l && e);
        EXPECT_EQ(l->buddy(), e) << labelName;
        // A hidden edit can't take the focus, so for the cover only the buddy is checked.
        if (!e->isVisibleTo(&d)) continue;
        const QString text = l->text();
        const auto at = text.indexOf('&');
        ASSERT_GE(at, 0) << labelName;
        // Qt's key codes for Latin letters equal their upper case characters. In "Dial a&ttempts:"
        // the "&" is at index 6, the letter after it is "t", and so Alt+T is sent.
        QTest::keyClick(&d, static_cast<Qt::Key>(text.at(at + 1).toUpper().unicode()), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), e) << labelName;
    }
}

TEST_F(Dialogs, CaptionMnemonicsBelongToTheirEdits) {
    QtFaxUi ui(runner_, 0);
    TkvFaxList model;
    // The step closes nothing and the result of the run is ignored; only the state of the open
    // dialog matters here.
    runner_.push([&](QDialog& d) {
        expectMnemonicsReachTheirEdits(
            d, {{"PhoneLabel", "flPhoneNumber"}, {"NameLabel", "flFileName"}, {"CoverLabel", "flCover"}});
    });
    ui.runFaxList(model);
    TkvSetup setup(reg_, ui);
    setup.FormShow();
    runner_.push([&](QDialog& d) {
        EXPECT_EQ(child<QLabel>(d, "DialAttemptsLabel")->text(), "Dial a&ttempts:");
        expectMnemonicsReachTheirEdits(d, {{"DialAttemptsLabel", "kvDialAttempts"},
                                           {"RetryWaitLabel", "kvRetryWait"},
                                           {"DialPrefixLabel", "kvDialPrefix"},
                                           {"ModemInitLabel", "kvModemInit"}});
    });
    ui.runSetup(setup);
}

TEST_F(Dialogs, LineSelectionOffersTheConfiguredLineFirst) {
    QtFaxUi ui(runner_, 0);
    QString first;
    runner_.push([&](QDialog& d) {
        // The cast is unchecked and relies on selectLineDevice() running a QInputDialog.
        auto& in = static_cast<QInputDialog&>(d);
        // value(0) gives an empty string for an empty list, where indexing would be out of range.
        first = in.comboBoxItems().value(0);
        // Accepting without touching the list takes the preselected item, which must be the first
        // one and also the configured line.
        d.accept();
    });
    const std::string chosen = ui.selectLineDevice();
    EXPECT_EQ(chosen, first.toStdString());
    EXPECT_EQ(chosen, platform::serial::configuredFaxLine());
    // A step that does nothing leaves the dialog unaccepted, which selectLineDevice() reports as
    // an empty name.
    runner_.push([](QDialog&) {});
    EXPECT_EQ(ui.selectLineDevice(), "");
}

}  // namespace
}  // namespace k470::kelvane
