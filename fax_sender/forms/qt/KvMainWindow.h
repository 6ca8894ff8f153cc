#pragma once
// The main window's widgets over the TkvMain controller: the recipient list box in a fixed-pitch
// font, the station ID and header edits, and the buttons. Handlers live in the controller; the
// window only forwards and redraws.

#include "fax_sender/forms/TkvMain.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace k470::kelvane {

class KvMainWindow final : public QWidget {
public:
    explicit KvMainWindow(TkvMain& main, QWidget* parent = nullptr);
    ~KvMainWindow() override;
    void refresh();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    TkvMain& main_;
    QListWidget* list_;
    QLineEdit* station_;
    QLineEdit* header_;
    QPushButton* send_;
    QPushButton* modify_;
    QPushButton* delete_;
    bool placed_ = false;
};

}  // namespace k470::kelvane
