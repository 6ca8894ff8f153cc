// k470-ui-demo: shows one of the windows in a chosen state, optionally clicks into it, and grabs the
// screen into a PNG. Under Xvfb the grab is the whole screen (QScreen::grabWindow(0)), so window
// masks show as they would to a user; the widget's own grab() would ignore them.
//
//   k470-ui-demo --window NAME [--state S]... [--click X,Y]... [--screenshot PATH]
//
// Clicks are in the window's coordinates and land on the child under the point. The window's place
// and size are printed as "window X Y W H".

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/args/NumberArg.h"
#include "platform/process/RunGuarded.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/res/skin/DsSkin.h"

namespace {

void usage() {
    std::fprintf(
        stderr, "usage: k470-ui-demo --window NAME [--state S]... [--click X,Y]... [--move X,Y] [--screenshot PATH]\n");
    for (const auto& w : k470::demo::demoWindows()) std::fprintf(stderr, "  %-12s %s\n", w.name, w.help);
}

// Lets the window system and the event loop catch up (exposure, repaints, zero timers).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string name, screenshot;
    k470::demo::DemoArgs args;
    std::vector<QPoint> clicks;
    std::optional<QPoint> move;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--window" && hasValue)
            name = argv[++i];
        else if (a == "--state" && hasValue)
            args.states.push_back(argv[++i]);
        else if (a == "--screenshot" && hasValue)
            screenshot = argv[++i];
        else if ((a == "--click" || a == "--move") && hasValue) {
            // --move: the pointer rests at X,Y (window coordinates) when the screen is grabbed: hover faces.
            const auto xy = k470::platform::args::WholeNumbers(argv[++i], a, -100000, 100000, 2, 2);
            (a == "--click" ? clicks.emplace_back() : move.emplace()) = QPoint(int(xy[0]), int(xy[1]));
        } else if (a.rfind("--", 0) == 0 && a.size() > 2 && hasValue) {
            // Any other --NAME VALUE is the state NAME=VALUE (windows document theirs in their help).
            args.states.push_back(a.substr(2) + "=" + argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    const k470::demo::DemoWindow* chosen = nullptr;
    for (const auto& w : k470::demo::demoWindows())
        if (name == w.name) chosen = &w;
    if (!chosen) {
        usage();
        return 2;
    }
    k470::ds::initDsSkin();
    std::unique_ptr<QWidget> window = chosen->make(args);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "k470-ui-demo: the window was never shown\n");
        return 1;
    }
    settle(100);
    for (const QPoint& p : clicks) {
        QWidget* target = window->childAt(p);
        if (!target) target = window.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), p));
        settle(50);
    }
    if (move) {
        QTest::mouseMove(window.get(), *move);
        settle(100);
    }
    settle(100);
    const QRect g = window->frameGeometry();
    std::printf("window %d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    if (!screenshot.empty()) {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!shot.save(QString::fromStdString(screenshot), "PNG")) {
            std::fprintf(stderr, "k470-ui-demo: cannot write %s\n", screenshot.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return k470::platform::runGuarded("k470-ui-demo", [&] {
        try {
            return run(argc, argv);
        } catch (const k470::platform::args::ArgError& e) {
            std::fprintf(stderr, "k470-ui-demo: %s\n", e.what());
            usage();
            return 2;
        }
    });
}
