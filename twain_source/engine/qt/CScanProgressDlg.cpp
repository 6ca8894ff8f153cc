#include "twain_source/engine/qt/CScanProgressDlg.h"

#include "platform/ui/qt/EventPump.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace k470::ds {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 160;
const QColor kBackground(212, 208, 199);

}  // namespace

CScanProgressDlg::CScanProgressDlg(const ProgressLabels& labels, CProgressHolder* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), owner_(owner) {
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The same size and place whatever the platform's dialog metrics say.
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    setGeometry(screen.width() / 2 - kWidth / 2, screen.height() / 2 - kHeight / 2, kWidth, kHeight);
    setFixedSize(kWidth, kHeight);

    auto label = [&](int id, const QString& text, QRect where) {
        auto* l = new QLabel(text, this);
        l->setGeometry(where);
        l->hide();
        controls_[id] = l;
    };
    label(IDC_HOST_TEXT, QString::fromStdString(labels.host), QRect(200, 35, 100, 25));
    label(IDC_TASK_TEXT, QString::fromStdString(labels.task), QRect(0, 35, 100, 25));
    label(IDC_DEST_TEXT, QString::fromStdString(labels.destination), QRect(115, 35, 100, 25));
    bar_ = new CTextProgressCtrl(this);
    bar_->setGeometry(30, 75, 340, 25);
    bar_->hide();
    controls_[IDC_PROGRESS_BAR] = bar_;
    label(IDC_WARMUP_TEXT, QString::fromStdString(labels.warmUp), QRect(80, 68, 302, 25));
    cancel_ = new QPushButton(QString::fromStdString(labels.cancel), this);
    cancel_->setGeometry(145, 120, 110, 33);
    controls_[IDC_PROGRESS_CANCEL] = cancel_;
    connect(cancel_, &QPushButton::clicked, this, &CScanProgressDlg::onCancel);
}

QWidget* CScanProgressDlg::Control(int id) const { return controls_.find(id); }

void CScanProgressDlg::onCancel() {
    // A press before the first line is read does nothing, and the button does not look pressed.
    if (!owner_ || !owner_->OnCancel()) return;
    // The button looks pressed from now on; the scan ends at the engine's next message pump.
    cancel_->setDown(true);
    bar_->setFocus();
    cancel_->repaint();
}

void CScanProgressDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}

void CScanProgressDlg::mousePressEvent(QMouseEvent* e) {
    if (DragStrip().contains(e->position().toPoint())) {
        dragging_ = true;
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CScanProgressDlg::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) move(e->globalPosition().toPoint() - dragOffset_);
}

void CScanProgressDlg::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// Enter (OK) and Escape do nothing: only the Cancel button ends a scan.
void CScanProgressDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

// ---- QtScanProgressView ---------------------------------------------------------------------------

QtScanProgressView::~QtScanProgressView() { destroy(); }

void QtScanProgressView::create(const ProgressLabels& labels, CProgressHolder* owner) {
    destroy();
    dialog_ = new CScanProgressDlg(labels, owner);
}

void QtScanProgressView::destroy() {
    // A dialog still up when the application has gone (a data source unloaded at the host's exit)
    // can no longer be taken down; the process is ending with it.
    if (dialog_ && QCoreApplication::instance()) delete dialog_.data();
    dialog_.clear();
}

void QtScanProgressView::showWindow() {
    if (!dialog_) return;
    dialog_->show();
    platform::PumpEventsAtNextAsk();
}

void QtScanProgressView::setVisible(int id, bool visible) {
    if (QWidget* w = dialog_ ? dialog_->Control(id) : nullptr) w->setVisible(visible);
}

void QtScanProgressView::setEnabled(int id, bool enabled) {
    if (QWidget* w = dialog_ ? dialog_->Control(id) : nullptr) w->setEnabled(enabled);
}

void QtScanProgressView::setBarPosition(int percent) {
    if (!dialog_) return;
    dialog_->Bar()->SetRange(0, 100);
    dialog_->Bar()->SetStep(1);
    dialog_->Bar()->SetPos(percent);
}

void QtScanProgressView::pumpMessages() { platform::PumpEventsNow(); }

}  // namespace k470::ds
