#pragma once
// The batch scan dialog's widgets over their models (JobListModel, BatchDialogModel): the dialog
// CMultiScanDlg (frameless tool window dragged by its body, Add, Quit and Close), its job list
// CMultiScanView (eight slot pictures; hover and selection painted from the model's state) and the
// job information panel CJobInfoDlg (modal through an IModalRunner).

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <array>

#include "common/ui/qt/LazyPicture.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/views/JobListModel.h"

class QPlainTextEdit;

namespace k470::ui {
class CSkinButton;
class FramelessDrag;
}  // namespace k470::ui

namespace k470::ds {

class CMultiScanView final : public QAbstractScrollArea, public IJobCanvas {
public:
    static constexpr QRgb kBackground = 0xFF7BACEE;  // RGB(123, 172, 238)
    static constexpr QRgb kSelection = 0xFF12991B;   // RGB(18, 153, 27)

    CMultiScanView(QWidget* parent, JobListModel& model);
    JobListModel& model() { return model_; }
    // The slot's picture as last composed (without hover and selection, which are painted over it).
    const QImage& slotPicture(int slot) const;

    // IJobCanvas.
    void DrawThumbnail(int slot, const image::CImageBuffer* img, const image::ImageRect& src,
                       const ui::IRect& dest) override;
    void ClearSlot(int slot) override;
    void CopyThumbnailBox(int from, int to) override;
    void ScrollTo(int y) override;
    void Changed() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent*) override;
    // The pointer on the scroll bar: the hovered buttons go back to normal.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::IPoint content(QPoint client) const;
    void updateRange();
    const QImage& blank() const;
    QImage& ownSlot(int slot);

    JobListModel& model_;

    mutable QImage blank_;                 // a cleared slot's picture
    std::array<QImage, kJobSlots> slots_;  // null: cleared
};

class CJobInfoDlg final : public QDialog {
public:
    static constexpr int kWidth = 204, kHeight = 241;
    // text: the job text (CR LF line ends); at: where it opens in screen coordinates.
    CJobInfoDlg(QWidget* parent, const std::string& text, QPoint at);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap background_;
    QPlainTextEdit* edit_;
};

class CMultiScanDlg : public QDialog {
public:
    static constexpr int kWidth = 200, kHeight = 476;
    CMultiScanDlg(QWidget* parent, BatchDialogModel& model, JobListModel& jobs);
    CMultiScanView* GetJobView() { return view_; }
    ui::CSkinButton* button(int id) const;
    // The job information panel for the list's info button: opens at this dialog's corner plus the
    // click, with this dialog disabled while it is up.
    void ShowJobInfo(platform::IModalRunner& runner, const std::string& text, ui::IPoint at);
    ui::FramelessDrag* drag() const { return drag_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BatchDialogModel& model_;
    ui::LazyPicture background_;
    CMultiScanView* view_;
    ui::CSkinButton* add_;
    ui::CSkinButton* quit_;
    ui::CSkinButton* close_;
    ui::FramelessDrag* drag_;
};

}  // namespace k470::ds
