#pragma once
// The scan progress dialog: a small frameless window in the middle of the screen with the job texts,
// the warming-up text, the progress bar and Cancel. It holds no logic: its owner (CProgressHolder)
// decides the forms, and Cancel goes back to the owner.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <memory>

#include "common/ui/qt/ControlMap.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/qt/CTextProgressCtrl.h"

namespace k470::ds {

class CScanProgressDlg : public QDialog {
    Q_OBJECT
public:
    CScanProgressDlg(const ProgressLabels& labels, CProgressHolder* owner);

    QWidget* Control(int id) const;
    CTextProgressCtrl* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The strip the dialog is dragged by: the top 23 pixels, less the rightmost 30.
    QRect DragStrip() const { return QRect(0, 0, width() - 30, 23); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onCancel();

    CProgressHolder* owner_;
    QPushButton* cancel_;
    CTextProgressCtrl* bar_;
    k470::ui::ControlMap<QWidget> controls_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The Qt window behind CProgressHolder.
class QtScanProgressView final : public IScanProgressView {
public:
    QtScanProgressView() = default;
    ~QtScanProgressView() override;
    bool exists() const override { return !dialog_.isNull(); }
    void create(const ProgressLabels& labels, CProgressHolder* owner) override;
    void destroy() override;
    void showWindow() override;
    void setVisible(int controlId, bool visible) override;
    void setEnabled(int controlId, bool enabled) override;
    void setBarPosition(int percent) override;
    void pumpMessages() override;
    CScanProgressDlg* Dialog() const { return dialog_.data(); }

private:
    QPointer<CScanProgressDlg> dialog_;
};

}  // namespace k470::ds
