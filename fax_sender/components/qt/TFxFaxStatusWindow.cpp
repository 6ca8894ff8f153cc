/*
 * Shows the status model as a dialog of label rows and passes its Cancel click back to the model.
 * The constructor builds the rows and then takes the model's single onChanged slot, so a report to
 * the model runs refresh, which rewrites the labels and shows or hides the dialog to match
 * Visible. The model must outlive the window, whose destructor still writes to it.
 */
#include "fax_sender/components/qt/TFxFaxStatusWindow.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace k470::kelvane {

TFxFaxStatusWindow::TFxFaxStatusWindow(TFxFaxStatus& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("TFxFaxStatus");
    setModal(false);
    setWindowTitle(QString::fromStdString(model.Caption));
    auto* form = new QFormLayout;
    auto row = [&](const char* label, const char* name) {
        auto* l = new QLabel(this);
        // valueText looks the label up by this name, so renaming a row here breaks its callers.
        l->setObjectName(name);
        l->setMinimumWidth(220);
        form->addRow(label, l);
        return l;
    };
    status_ = row("Status:", "status");
    remote_ = row("Remote ID:", "remote");
    pages_ = row("Page:", "pages");
    bytes_ = row("Bytes:", "bytes");
    dial_ = row("Dial attempt:", "dial");
    retry_ = row("Retry wait:", "retry");
    session_ = row("Session:", "session");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("Cancel");
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelClicked(); });
    model_.onChanged = [this] { refresh(); };
    refresh();
}

// The callback holds a pointer to this window; left in place, the next report would call into a
// destroyed object.
TFxFaxStatusWindow::~TFxFaxStatusWindow() { model_.onChanged = nullptr; }

QString TFxFaxStatusWindow::valueText(const QString& name) const {
    const auto* l = findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

void TFxFaxStatusWindow::refresh() {
    const auto& v = model_.values();
    status_->setText(QString::fromStdString(v.status));
    remote_->setText(QString::fromStdString(v.remoteId));
    pages_->setText(QString::fromStdString(v.pages));
    bytes_->setText(v.pageLength > 0 ? QString("%1 of %2").arg(v.bytes).arg(v.pageLength) : QString::number(v.bytes));
    dial_->setText(QString::number(v.dialAttempt));
    retry_->setText(QString("%1 s").arg(v.retryWait));
    // At 9600 with fine and ECM but not wide this reads "9600 bps, fine, ECM"; a rate of 0 leaves
    // the row empty.
    session_->setText(v.bitRate ? QString("%1 bps%2%3%4")
                                      .arg(v.bitRate)
                                      .arg(v.fine ? ", fine" : ", normal")
                                      .arg(v.wide ? ", wide" : "")
                                      .arg(v.ecm ? ", ECM" : "")
                                : QString());
    // Compares with the real visibility, so a window the user closed during a batch comes back at
    // the next report.
    if (model_.Visible && !isVisible()) {
        // The size must be settled first, because the centring below uses rect().
        adjustSize();
        if (const QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
        show();
    } else if (!model_.Visible && isVisible()) {
        hide();
    }
}

}  // namespace k470::kelvane
