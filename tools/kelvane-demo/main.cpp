// kelvane-demo: one window of the fax sender over sample data, with a screenshot of the whole screen.
//
//   kelvane-demo --window main|faxlist|setup|option|status [--language N] [--screenshot PATH]
//
// It works in a private root of its own (the registry it fills with a sample list and the language
// is not the user's). Printed: "window X Y W H", "title TEXT" and "caption NAME TEXT" for each
// button, so a test can check the language without reading text pixels.
#include "fax_sender/components/TFxFaxStatus.h"
#include "fax_sender/components/TFxKelvane.h"
#include "fax_sender/components/qt/TFxFaxStatusWindow.h"
#include "fax_sender/forms/TkvMain.h"
#include "fax_sender/forms/qt/KelvaneDialogs.h"
#include "fax_sender/forms/qt/KvMainWindow.h"
#include "platform/args/NumberArg.h"
#include "platform/paths/Paths.h"
#include "platform/process/RunGuarded.h"
#include "platform/registry/Registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace k470;
using namespace k470::kelvane;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: kelvane-demo --window main|faxlist|setup|option|status [--language N] [--screenshot PATH]\n");
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct NoLine : ILineDevice {
    void configAndOpen(TFxComPort&) override { throw std::runtime_error("no line in the demo"); }
    bool cancelCall(TFxComPort&) override { return true; }
};

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string name, screenshot;
    int language = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--window" && hasValue)
            name = argv[++i];
        else if (a == "--screenshot" && hasValue)
            screenshot = argv[++i];
        else if (a == "--language" && hasValue) {
            try {
                // Any stored number: one the program has no table for shows its fall-back.
                language = platform::args::WholeNumberAs<int>(argv[++i], a, 0, 65535);
            } catch (const platform::args::ArgError& e) {
                std::fprintf(stderr, "kelvane-demo: %s\n", e.what());
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    platform::paths::setRootOverride(platform::paths::tempDir());
    auto& reg = platform::registry();
    reg.setDword(platform::Hive::LocalMachine, kLanguageKey, "language", static_cast<uint32_t>(language));
    reg.setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList",
                  "5551234\nSmith & Co\n5559876\nJones\n0123456789\n\n");

    platform::ExecModalRunner runner;
    QtFaxUi ui(runner, language);
    NoLine line;
    SameThreadWindow thread;
    TkvMain main(reg, ui, line, thread);
    TkvFaxList faxList;
    faxList.flActionCaption = "&Add";
    faxList.flPhoneNumber = "5551234";
    faxList.flFileName = "Smith & Co";
    KelvaneRegistry kreg(reg);
    TkvSetup setup(kreg, ui);
    // The status model outlives the component: the component's end unhooks itself from it.
    TFxFaxStatus statusModel;
    TFxKelvane fax(nullptr, thread);

    std::unique_ptr<QWidget> window;
    if (name == "main") {
        main.FormShow();
        main.selected = 0;
        window = std::make_unique<KvMainWindow>(main);
    } else if (name == "faxlist") {
        window = std::make_unique<KvFaxListDialog>(faxList, language);
    } else if (name == "setup") {
        setup.FormShow();
        window = std::make_unique<KvSetupDialog>(setup, language);
    } else if (name == "option") {
        window = std::make_unique<KvOptionDialog>(setup.optionForm(), language);
    } else if (name == "status") {
        fax.setStatusDisplay(&statusModel);
        auto w = std::make_unique<TFxFaxStatusWindow>(statusModel);
        // The window shows itself, centred, at the first report of a batch.
        statusModel.UpdateDisplay(true, false);
        window = std::move(w);
    } else {
        usage();
        return 2;
    }
    if (!window->isVisible()) {
        window->adjustSize();
        if (const QScreen* s = QGuiApplication::primaryScreen())
            window->move(s->availableGeometry().center() - window->rect().center());
        window->show();
    }
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "kelvane-demo: the window was never shown\n");
        return 1;
    }
    settle(200);
    const QRect g = window->frameGeometry();
    std::printf("window %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    std::printf("title %s\n", window->windowTitle().toUtf8().constData());
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible())
            std::printf("caption %s %s\n", b->objectName().toUtf8().constData(), b->text().toUtf8().constData());
    if (!screenshot.empty()) {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!shot.save(QString::fromStdString(screenshot), "PNG")) {
            std::fprintf(stderr, "kelvane-demo: cannot write %s\n", screenshot.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return k470::platform::runGuarded("kelvane-demo", [&] { return run(argc, argv); });
}
