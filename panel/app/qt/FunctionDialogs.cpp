/*
 * Runs one dialog per call: a registered maker builds it, the modal runner shows it, and it is
 * destroyed as the function returns. RunFunctionDialog tells its caller whether a dialog was
 * opened, and RunButtonSetup takes the same path without an answer.
 */
#include "panel/app/qt/FunctionDialogs.h"

#include <QLabel>
#include <QVBoxLayout>

namespace k470::panel {

namespace {

std::unique_ptr<QDialog> MakeStandIn(QWidget* parent, PanelFunction f) {
    auto dlg = std::make_unique<QDialog>(parent);
    const QString title = QString::fromStdString(FunctionDialogTitle(f));
    dlg->setWindowTitle(title);
    dlg->setObjectName(title);
    auto* layout = new QVBoxLayout(dlg.get());
    layout->addWidget(new QLabel(QString::fromUtf8(FunctionName(f)), dlg.get()));
    dlg->resize(240, 80);
    return dlg;
}

}  // namespace

bool FunctionDialogs::RunFunctionDialog(PanelFunction f) {
    std::unique_ptr<QDialog> dlg;
    if (auto it = m_makers.find(f); it != m_makers.end())
        dlg = it->second(m_parent, m_state);
    else if (m_standIns)
        dlg = MakeStandIn(m_parent, f);
    if (!dlg) return false;
    if (dlg->objectName().isEmpty()) dlg->setObjectName(QString::fromStdString(FunctionDialogTitle(f)));
    m_runner.run(*dlg);
    return true;
}

void FunctionDialogs::RunButtonSetup() {
    if (!m_setup) return;
    if (auto dlg = m_setup(m_parent, m_state)) m_runner.run(*dlg);
}

}  // namespace k470::panel
