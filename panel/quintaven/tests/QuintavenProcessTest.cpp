// quintaven as processes: second starts while the first runs with and without a function dialog, and
// a start after the first was killed. What each process did is read from the trace file.
#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <map>
#include <sstream>

#include "panel/app/CPanelApp.h"
#include "platform/clock/Clock.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;

class Quintaven : public ::testing::Test {
protected:
    test::TempRoot root{{.virtualClock = false}};
    const fs::path trace = root.path() / "trace";
    std::vector<std::unique_ptr<QProcess>> procs;
    std::map<const QProcess*, qint64> pids;  // a finished QProcess forgets its id

    ~Quintaven() override {
        for (auto& p : procs) {
            p->kill();
            p->waitForFinished(2000);
        }
    }

    QProcess& Start(int button) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("K470_ROOT", QString::fromStdString(root.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root.path() / "run").string()));
        env.insert("K470_PANEL_TRACE", QString::fromStdString(trace.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A Copy dialog here must never reach a real printer.
        env.insert("K470_PRINTER", QString::fromStdString("pdf:" + (root.path() / "printed").string()));
        p->setProcessEnvironment(env);
        QStringList args;
        for (const auto& a : platform::stiLaunchArguments(platform::kStillImageDeviceId, button))
            args << QString::fromStdString(a);
        p->start(QString::fromStdString((test::buildDir() / "bin" / "quintaven").string()), args);
        EXPECT_TRUE(p->waitForStarted(5000));
        pids[p.get()] = p->processId();
        procs.push_back(std::move(p));
        return *procs.back();
    }

    std::string Trace() const {
        std::ifstream in(trace);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Line(const QProcess& p, const std::string& what) const {
        return std::to_string(pids.at(&p)) + " " + what + "\n";
    }
    bool Has(const QProcess& p, const std::string& what) const {
        return Trace().find(Line(p, what)) != std::string::npos;
    }
    // Waits (up to 10 s) until process p has traced what.
    bool WaitFor(const QProcess& p, const std::string& what) const {
        const platform::Deadline deadline(10000);
        while (!Has(p, what)) {
            if (deadline.expired()) return false;
            platform::sleepMs(10);
        }
        return true;
    }
};

TEST_F(Quintaven, SecondStartsHandOverOrDropTheirButtonAndACrashLeavesNoLockBehind) {
    QProcess& a = Start(0);
    ASSERT_TRUE(WaitFor(a, "shown")) << Trace();
    EXPECT_TRUE(Has(a, "first instance 0"));

    // Button 2 while no dialog is open: handed over, the second start ends at once with status 0.
    QProcess& b = Start(2);
    ASSERT_TRUE(b.waitForFinished(10000));
    EXPECT_EQ(b.exitCode(), 0);
    EXPECT_TRUE(Has(b, "second start answered OK")) << Trace();
    ASSERT_TRUE(WaitFor(a, "open Copy auto")) << Trace();
    EXPECT_EQ(a.state(), QProcess::Running);

    // Button 3 while the Copy dialog is open: BUSY, dropped, the dialog untouched.
    QProcess& c = Start(3);
    ASSERT_TRUE(c.waitForFinished(10000));
    EXPECT_EQ(c.exitCode(), 0);
    EXPECT_TRUE(Has(c, "second start answered BUSY")) << Trace();
    EXPECT_TRUE(Has(a, "second start 3 busy"));
    EXPECT_FALSE(Has(a, "button 3 Ocr"));
    EXPECT_FALSE(Has(a, "closed Copy"));
    EXPECT_EQ(a.state(), QProcess::Running);

    // The first is killed: the next start is the first instance and opens its own button's function.
    a.kill();
    ASSERT_TRUE(a.waitForFinished(5000));
    QProcess& d = Start(4);
    ASSERT_TRUE(WaitFor(d, "open Email auto")) << Trace();
    EXPECT_TRUE(Has(d, "first instance 4"));
}

TEST_F(Quintaven, StartsTogetherLoseNoButton) {
    // Started together, the second may find the lock taken before the first listens; whichever is
    // second hands its button over once the first answers.
    // Either may win the lock; the user's start (button 0) has nothing to lose, button 2 must open
    // the Copy function in whichever process runs the panel.
    QProcess& a = Start(0);
    QProcess& b = Start(2);
    const platform::Deadline deadline(10000);
    while (a.state() == QProcess::Running && b.state() == QProcess::Running && !deadline.expired()) {
        a.waitForFinished(10);
        b.waitForFinished(10);
    }
    QProcess& first = a.state() == QProcess::Running ? a : b;
    QProcess& second = &first == &a ? b : a;
    ASSERT_NE(second.state(), QProcess::Running) << Trace();
    EXPECT_EQ(second.exitCode(), 0) << Trace();
    EXPECT_TRUE(WaitFor(first, "open Copy auto")) << Trace();
}

}  // namespace
}  // namespace k470::panel
