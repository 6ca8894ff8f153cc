// k470-buttond [--panel PATH] [--interval MS]: watches the K470's buttons and starts the button panel
// (quintaven beside this program by default) when one is pressed. Polls every 150 ms by default.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/args/NumberArg.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/process/RunGuarded.h"
#include "tools/k470-buttond/ButtonMonitor.h"
#include "tools/k470-buttond/VelkaroButtons.h"

using namespace k470;

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

class ProcessStarter final : public buttond::IPanelStarter {
public:
    explicit ProcessStarter(std::string panel) : m_panel(std::move(panel)) {}
    bool Start(const std::vector<std::string>& args, std::string& error) override {
        // Detached: the panel lives on its own; the process layer reaps it when it ends.
        const auto r = platform::startProgram(m_panel, args);
        error = r.error;
        return r.started;
    }

private:
    std::string m_panel;
};

int Usage() {
    std::cerr << "usage: k470-buttond [--panel PATH] [--interval MS]\n";
    return 2;
}

int run(int argc, char** argv) {
    std::string panel = (platform::executableFile().parent_path() / "quintaven").string();
    uint32_t interval = 150;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--panel" && i + 1 < argc) {
            panel = argv[++i];
        } else if (a == "--interval" && i + 1 < argc) {
            try {
                interval = platform::args::WholeNumberAs<uint32_t>(argv[++i], a, 1, 60000);
            } catch (const platform::args::ArgError& e) {
                std::cerr << "k470-buttond: " << e.what() << '\n';
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    std::string error;
    auto reader = buttond::VelkaroButtons::Load(platform::paths::modelDir() / "libVelkaro.so", error);
    if (!reader) {
        std::cerr << "k470-buttond: " << error << '\n';
        return 1;
    }
    ProcessStarter starter(panel);
    buttond::ButtonMonitor monitor(*reader, starter, platform::stillImage());
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // The polls keep the user's pace, whatever clock a simulated scanner runs the library on.
    platform::IClock& wall = platform::realClock();
    while (!g_stop) {
        monitor.PollOnce();
        wall.sleepMs(monitor.NextPauseMs(interval));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return platform::runGuarded("k470-buttond", [&] { return run(argc, argv); });
}
