// quintaven: the button panel program. Started by the user, or by the button monitor with the
// scanner button's launch arguments; a second start hands its button to the running panel.
//
// K470_PANEL_TRACE=<file> (tests) appends what the panel does to file, one line each (the process id
// first), and lets functions whose dialog is not built yet open a stand-in dialog.

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "panel/app/CPanelApp.h"
#include "panel/app/CSingleInstance.h"
#include "panel/app/PanelStrings.h"
#include "panel/app/qt/CPanelDlg.h"
#include "panel/app/qt/FunctionDialogs.h"
#include "panel/quintaven/PanelDialogRegistry.h"
#include "panel/res/PanelSkin.h"
#include "platform/process/RunGuarded.h"
#include "platform/sti/StillImage.h"
#include "platform/ui/qt/ModalRunner.h"
#include "platform/ui/qt/QtMessageSink.h"

using namespace k470;
using namespace k470::panel;

namespace {

PanelController::Trace MakeTrace() {
    const char* file = std::getenv("K470_PANEL_TRACE");
    if (!file || !*file) return {};
    return [path = std::string(file), pid = ::getpid()](const std::string& line) {
        std::ofstream out(path, std::ios::app);
        out << pid << ' ' << line << '\n';
    };
}

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::setMessageSink(std::make_shared<platform::QtMessageSink>());
    InitPanelSkin();
    const PanelController::Trace trace = MakeTrace();
    const auto log = [&](const std::string& line) {
        if (trace) trace(line);
    };

    PanelState state;
    CPanelApp(state, platform::stillImage()).ReadStiLaunch(std::vector<std::string>(argv + 1, argv + argc));

    const std::string name = LoadPanelString(PS_PROGRAM_NAME);
    CSingleInstance instance(name);
    std::string error;
    if (!instance.TryBecomeFirst(error)) {
        log("second start " + std::to_string(state.m_nButton));
        const auto reply = CSingleInstance::SendButton(instance.SocketPath(), state.m_nButton, 2000, 5000, &error);
        if (!reply) {
            std::cerr << name << ": the button was not handed over: " << error << '\n';
            log("second start no answer");
            return 1;
        }
        log(*reply == InstanceReply::Ok ? "second start answered OK" : "second start answered BUSY");
        return 0;
    }
    // Without the socket the panel still runs; only second starts cannot reach it.
    if (!error.empty()) std::cerr << name << ": " << error << '\n';
    log("first instance " + std::to_string(state.m_nButton));

    platform::ExecModalRunner runner;
    FunctionDialogs dialogs(state, runner);
    dialogs.SetStandIns(static_cast<bool>(trace));
    RegisterPanelDialogs(dialogs);
    CPanelDlg panel(state, dialogs, trace);
    dialogs.SetParent(&panel);
    instance.SetHandler([&panel](int button) { return panel.Controller().OnSecondStart(button); });
    panel.show();
    log("shown");
    runner.run(panel);
    log("closed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return k470::platform::runGuarded("quintaven", [&] { return run(argc, argv); });
}
