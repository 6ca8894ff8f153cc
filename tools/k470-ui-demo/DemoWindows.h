#pragma once
// The windows the demo can show. Each window has one entry in the table of DemoWindows.cpp: its
// --window name and a function that builds it in the requested state.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k470::demo {

struct DemoArgs {
    std::vector<std::string> states;  // every --state given
    bool has(const std::string& s) const;
    // The value of a --state NAME=VALUE, or fallback.
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    // The whole number of a --state NAME=N in [low, high], or fallback; any other text is refused
    // (platform::args::ArgError).
    int number(const std::string& name, int fallback, int low, int high) const;
};

struct DemoWindow {
    const char* name;
    const char* help;
    std::function<std::unique_ptr<QWidget>(const DemoArgs&)> make;
};

const std::vector<DemoWindow>& demoWindows();

// The windows' makers (one per file).
std::unique_ptr<QWidget> makeControlsDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeConfirmDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeResolutionDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeAboutDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeInfoDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makePreviewDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeFilmDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeAdjustDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeMainDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeTasksDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeBatchDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makePanelDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeButtonSetupDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeScanFileDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeScanAppDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeScanOcrDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeScanEmailDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeScanFaxDemo(const DemoArgs& args);
std::unique_ptr<QWidget> makeCopyDemo(const DemoArgs& args);

}  // namespace k470::demo
