/*
 * Checks that a scripted run ends its dialog with the right result, and that a real modal box
 * reports the button clicked in it. The first test needs no event loop; the second runs inside the
 * loop that exec starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/qt/ModalRunner.h"
#include "platform/ui/qt/QtMessageSink.h"

using namespace k470::platform;

TEST(ScriptedModalRunner, StepsActOnTheShownDialogAndRejectWhatStaysOpen) {
    ScriptedModalRunner runner;
    QDialog d;
    d.setObjectName("resolution");
    bool wasVisible = false;
    runner.push([&](QDialog& dlg) {
        wasVisible = dlg.isVisible();
        dlg.accept();
    });
    EXPECT_EQ(runner.run(d), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(d.isVisible());
    runner.push([](QDialog&) {});  // the user does nothing: Escape
    EXPECT_EQ(runner.run(d), QDialog::Rejected);
    EXPECT_EQ(runner.run(d), QDialog::Rejected);  // no step left
    // 7 is neither Accepted nor Rejected, which shows that a done() code comes back unchanged.
    runner.pushResult(7);
    EXPECT_EQ(runner.run(d), 7);
    // Runs without a step are recorded too.
    EXPECT_EQ(runner.ran(), (std::vector<std::string>{"resolution", "resolution", "resolution", "resolution"}));
}

TEST(QtMessageSink, AnswersWithTheButtonPressed) {
    QtMessageSink sink;
    // Queued before show, which blocks: the timer fires inside the box's own loop and clicks
    // there.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Velkaro");
        EXPECT_EQ(box->text(), "Please input an integer from 50 to 24000.");
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(sink.show("Please input an integer from 50 to 24000.", "Velkaro", MsgButtons::OkCancel, MsgIcon::Warning),
              MsgAnswer::Cancel);
}
