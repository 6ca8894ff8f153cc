// kelvane: the fax sender program. Started with no arguments (by the button panel after a fax
// scan, or by the user) it shows the recipient list and sends the page handed over in the fax
// folder; started with "/S" exactly it shows only the settings dialog. Other programs add
// recipients through the fax-job message (KvJobSocket.h).
//
// K470_FAX_SCRIPT=step,... (tests) drives it without a person: "send" presses Send once the main
// window shows, "exit" presses Exit once no send is running. Message boxes then go to standard
// error with their default answer, every modal dialog is named there ("kelvane: dialog NAME
// [edit|edit...]") and closed with Cancel, and the main window reports "kelvane: shown TkvMain".
#include "fax_sender/components/qt/QtWindowThread.h"
#include "fax_sender/components/qt/TFxFaxStatusWindow.h"
#include "fax_sender/forms/TFxTapiDevice.h"
#include "fax_sender/forms/TkvMain.h"
#include "fax_sender/forms/qt/KelvaneDialogs.h"
#include "fax_sender/forms/qt/KvMainWindow.h"
#include "fax_sender/kelvane/KvJobSocket.h"
#include "platform/process/RunGuarded.h"
#include "platform/registry/Registry.h"
#include "platform/ui/qt/ModalRunner.h"
#include "platform/ui/qt/QtMessageSink.h"
#include "simulator/faxline/SimFaxLine.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>

using namespace k470;
using namespace k470::kelvane;

namespace {

std::deque<std::string> scriptSteps() {
    std::deque<std::string> steps;
    const char* v = std::getenv("K470_FAX_SCRIPT");
    std::stringstream in(v ? v : "");
    for (std::string s; std::getline(in, s, ',');)
        if (!s.empty()) steps.push_back(s);
    return steps;
}

// Under a script nobody answers a dialog: it is named on standard error and cancelled.
class ReportingModalRunner final : public platform::IModalRunner {
public:
    int run(QDialog& dialog) override {
        std::string edits;
        for (auto* e : dialog.findChildren<QLineEdit*>()) edits += (edits.empty() ? "" : "|") + e->text().toStdString();
        std::fprintf(stderr, "kelvane: dialog %s [%s]\n", dialog.objectName().toUtf8().constData(), edits.c_str());
        return QDialog::Rejected;
    }
};

void say(const char* line) {
    std::fprintf(stderr, "kelvane: %s\n", line);
    std::fflush(stderr);
}

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    auto steps = scriptSteps();
    const bool scripted = std::getenv("K470_FAX_SCRIPT") != nullptr;
    if (scripted)
        platform::setMessageSink(std::make_shared<platform::StderrMessageSink>());
    else
        platform::setMessageSink(std::make_shared<platform::QtMessageSink>());
    platform::ExecModalRunner execRunner;
    ReportingModalRunner reportingRunner;
    platform::IModalRunner& runner = scripted ? static_cast<platform::IModalRunner&>(reportingRunner) : execRunner;

    int language = 0;
    try {
        language = languageIndex(platform::registry());
    } catch (const std::exception& e) {
        platform::messageBox(e.what(), "Kelvane", platform::MsgButtons::Ok, platform::MsgIcon::Error);
    }

    if (isSetupOnly(argc, argv)) {
        KelvaneRegistry reg(platform::registry());
        QtFaxUi ui(runner, language);
        TkvSetup setup(reg, ui);
        try {
            setup.FormShow();
            ui.runSetup(setup);
        } catch (const std::exception& e) {
            platform::messageBox(e.what(), "Kelvane", platform::MsgButtons::Ok, platform::MsgIcon::Error);
            return 1;
        }
        return 0;
    }

    QtWindowThread window(&app);
    sim::modem::SimFaxLine sim;
    KelvaneRegistry settings(platform::registry());
    TFxTapiDevice line(window, &sim, true, faxLine(settings));
    QtFaxUi ui(runner, language);
    TkvMain main(platform::registry(), ui, line, window);
    KvMainWindow view(main);
    TFxFaxStatusWindow status(main.FxFaxStatus1, &view);

    KvJobSocket jobs([&](uint32_t job) {
        main.OnFaxJobMessage(job);
        view.refresh();
    });
    std::string error;
    if (jobs.listen(error) && !error.empty()) std::fprintf(stderr, "kelvane: %s\n", error.c_str());

    view.show();
    QTimer::singleShot(0, &view, [&] {
        try {
            main.FormShow();
        } catch (const std::exception& e) {
            platform::messageBox(e.what(), "Kelvane", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        }
        view.refresh();
        if (scripted) say("shown TkvMain");
    });

    // The script's steps, each when the window is ready for it.
    QTimer script;
    if (!steps.empty()) {
        QObject::connect(&script, &QTimer::timeout, &view, [&] {
            if (steps.empty() || main.closed() || !view.isVisible() || main.busy()) return;
            const std::string step = steps.front();
            steps.pop_front();
            say(("script " + step).c_str());
            if (step == "send")
                view.findChild<QPushButton*>("Kelvane")->click();
            else if (step == "exit")
                view.findChild<QPushButton*>("kvExit")->click();
            else
                say(("unknown script step " + step).c_str());
        });
        script.start(20);
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    return k470::platform::runGuarded("kelvane", [&] { return run(argc, argv); });
}
