// The data source's small dialogs: the large-scan confirmation, the custom resolution dialog, the
// about page and the information window, shown without a main window (modal ones shown modeless).

#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/MessageSink.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/qt/CConfirmDlg.h"
#include "twain_source/ui/qt/CInfoDlg.h"
#include "twain_source/ui/qt/CResolutionDlg.h"

namespace k470::demo {

namespace {

// One default font description for the dialogs here. Being static, it outlives the call, so the
// reference stays valid for a dialog that holds on to it.
const ds::UiFontSpec& demoFont() {
    static const ds::UiFontSpec font;
    return font;
}

// Works from the widget's current size, so call it after anything that may resize the widget. A
// width of 301 on a 1920 screen gives x = 809, the half pixel being dropped.
void centre(QWidget& w) {
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    w.move(s.x() + (s.width() - w.width()) / 2, s.y() + (s.height() - w.height()) / 2);
}

}  // namespace

std::unique_ptr<QWidget> makeConfirmDemo(const DemoArgs& args) {
    auto dlg = std::make_unique<ds::CConfirmDlg>(nullptr, ds::DsStringTable(), demoFont());
    // The flag is on unless flag=0 is given; a number other than 0 or 1 is refused by number().
    dlg->SetCheckFlag(args.number("flag", 1, 0, 1));
    return dlg;
}

std::unique_ptr<QWidget> makeResolutionDemo(const DemoArgs& args) {
    // The start value is 200 unless given, and the 1 to 100000 limit applies to the argument,
    // before the dialog sees it.
    return std::make_unique<ds::CResolutionDlg>(nullptr, args.number("value", 200, 1, 100000), platform::messageSink(),
                                                ds::DsStringTable(), demoFont());
}

std::unique_ptr<QWidget> makeAboutDemo(const DemoArgs&) {
    auto page = std::make_unique<ds::CAboutPanelDlg>();
    // The page has no parent here and so becomes a window of its own; the flag drops the system
    // frame from it.
    page->setWindowFlag(Qt::FramelessWindowHint);
    centre(*page);
    return page;
}

std::unique_ptr<QWidget> makeInfoDemo(const DemoArgs& args) {
    auto info = std::make_unique<ds::CInfoDlg>(ds::DsStringTable(), demoFont());
    // The text is set before centring, so a size that changed with it would be taken into account.
    // The bare word "standby" picks the stand-by text; without it the shut-down text is shown.
    info->SetText(
        QString::fromStdString(ds::LoadDsString(args.has("standby") ? ds::IDS_NO_STAND_BY : ds::IDS_NO_SHUT_DOWN)));
    centre(*info);
    return info;
}

}  // namespace k470::demo
