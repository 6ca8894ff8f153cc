#include "panel/app/qt/CPanelDlg.h"

#include <QKeyEvent>

#include "common/ui/qt/SkinPictures.h"

namespace k470::panel {

CPanelDlg::CPanelDlg(PanelState& state, IFunctionDialogs& dialogs, PanelController::Trace trace, QWidget* parent)
    : SkinnedWindow(parent, kPanelWidth, kPanelHeight, IDB_PANEL_BACKGROUND),
      m_controller(state, dialogs, *this, std::move(trace)) {
    setWindowTitle(QString::fromStdString(LoadPanelString(PS_PROGRAM_NAME)));
    setObjectName(windowTitle());
    if (const QPixmap icon = ui::SkinPictures::bitmap(IDI_PANEL_ICON); !icon.isNull()) setWindowIcon(QIcon(icon));
    setFont(PanelFont(state.m_font));
    AddButtons(kPanelButtons, [this](int id) { m_controller.OnCommand(id); });
    m_controller.OnInitDialog();
}

void CPanelDlg::PostHardwareButton(int button) {
    // Queued, so the function opens once the current handler (or the panel's first showing) is over.
    QMetaObject::invokeMethod(
        this, [this, button] { m_controller.OnHardwareButton(button); }, Qt::QueuedConnection);
}

void CPanelDlg::RestoreAndRaise() {
    showNormal();
    raise();
    activateWindow();
}

void CPanelDlg::ClosePanel() { reject(); }

void CPanelDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape both end the panel, as its Close button does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    SkinnedWindow::keyPressEvent(event);
}

}  // namespace k470::panel
