#pragma once
// The fax status window: non-modal, centred on the screen, drawn from the status model; it appears
// with the first report of a batch and goes with the last, and its Cancel asks the batch to stop.

#include "fax_sender/components/TFxFaxStatus.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace k470::kelvane {

class TFxFaxStatusWindow final : public QDialog {
public:
    explicit TFxFaxStatusWindow(TFxFaxStatus& model, QWidget* parent = nullptr);
    ~TFxFaxStatusWindow() override;

    QPushButton* cancelButton() const { return cancel_; }
    // The shown text of a value row by its name ("status", "remote", "pages", "bytes", "dial", "retry", "session").
    QString valueText(const QString& name) const;

private:
    void refresh();

    TFxFaxStatus& model_;
    QLabel* status_;
    QLabel* remote_;
    QLabel* pages_;
    QLabel* bytes_;
    QLabel* dial_;
    QLabel* retry_;
    QLabel* session_;
    QPushButton* cancel_;
};

}  // namespace k470::kelvane
