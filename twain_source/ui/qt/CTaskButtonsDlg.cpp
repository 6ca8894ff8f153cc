/*
 * Builds the task dialog in its constructor and keeps its widgets in step with the
 * TaskPresetModel. A click on a task, or a choice of mode or resolution, goes to the model first,
 * and sync() then reads the shown preset back into the buttons and lists. The model has to be open
 * before the first sync(). OK leaves through the model's Ok() and accept(); the close button,
 * Cancel and Esc leave through reject(), which cancels the model.
 */
#include "twain_source/ui/qt/CTaskButtonsDlg.h"

#include <QShortcut>

#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {
QString Text(int id) { return QString::fromStdString(LoadDsString(uint32_t(id))); }
constexpr int kBackground = 10123;
}  // namespace

CTaskButtonsDlg::CTaskButtonsDlg(TaskPresetModel& model, bool basic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), model_(model),
      background_(ui::SkinPictures::bitmap(kBackground)) {
    setObjectName("CTaskButtonsDlg");
    setFixedSize(500, 340);
    ui::applySkinPalette(this);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 250 and 170 are half of the fixed 500 x 340, so the two centres meet: on a 1920 x 1080
    // screen at 0, 0 the corner goes to 710, 370.
    move(screen.x() + screen.width() / 2 - 250, screen.y() + screen.height() / 2 - 170);
    model_.Open();

    struct Place {
        int x, y, normal, down, hover, tip;
    } places[5] = {{284, 61, 10035, 10127, 10037, IDS_TASK_PHOTO},
                   {386, 61, 10038, 10128, 10040, IDS_TASK_MAGAZINE},
                   {284, 150, 10041, 10129, 10043, IDS_TASK_OCR},
                   {386, 150, 10044, 10130, 10046, IDS_TASK_WEB},
                   {284, 236, 10047, 10131, 10049, IDS_TASK_CUSTOM}};
    for (int t = 0; t < 5; ++t) {
        const Place& p = places[t];
        auto* b = new ui::CSkinButton(this, kTaskButtonIds[t]);
        b->SetBitmaps(p.normal, p.down, p.hover, p.down);  // the chosen task shows pressed and disabled
        b->SetTooltipText(Text(p.tip));
        b->setGeometry(p.x, p.y, 79, 79);
        // The lambda copies t, as the loop variable is gone by the time a click arrives.
        connect(b, &QAbstractButton::clicked, this, [this, t] {
            model_.SelectTask(t);
            sync();
        });
        tasks_[size_t(t)] = b;
    }
    struct Button {
        int id, normal, down, hover, tip, x, y, w, h;
    } buttons[3] = {{10002, 10011, 10012, 10013, IDS_TIP_CLOSE, 429, 1, 70, 23},
                    {1, 10124, 10125, 10126, IDS_TIP_OK, 13, 290, 110, 33},
                    {2, 10137, 10138, 10139, IDS_CANCEL, 128, 290, 110, 33}};
    for (const Button& d : buttons) {
        auto* b = new ui::CSkinButton(this, d.id);
        b->SetBitmaps(d.normal, d.down, d.hover);
        b->SetTooltipText(Text(d.tip));
        b->setGeometry(d.x, d.y, d.w, d.h);
        if (d.id == 1)
            connect(b, &QAbstractButton::clicked, this, [this] {
                std::string error;
                // A failed write is logged and does not hold the dialog open: accept() runs either
                // way.
                model_.Ok(&error);
                if (!error.empty()) DsLog("Settings.dat was not written: " + error);
                accept();
            });
        else
            connect(b, &QAbstractButton::clicked, this, &CTaskButtonsDlg::reject);
    }
    // The skinned buttons keep every key but Enter to themselves: Esc reaches the dialog by a shortcut.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &CTaskButtonsDlg::reject);
    auto combo = [this](int y, const std::vector<QString>& items) {
        auto* c = new QComboBox(this);
        for (const QString& s : items) c->addItem(s);
        c->setGeometry(88, y, 146, 24);
        return c;
    };
    // The position in this list is what SetMode() receives and what sync() selects by, so the
    // order matters: IDS_MODE_COLOR24 is index 2 in the basic list and index 3 in the full one.
    std::vector<QString> modes;
    for (int id :
         basic ? std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_COLOR24}
               : std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_GREY16, IDS_MODE_COLOR24, IDS_MODE_COLOR48})
        modes.push_back(Text(id));
    std::vector<QString> dpis;
    // Stopping before kCustomResolutionIndex leaves the table's fixed values and no custom entry.
    for (int i = 0; i < kCustomResolutionIndex; ++i) dpis.push_back(QString::number(kResolutionTable[i]) + "dpi");
    mode_ = combo(68, modes);
    resolution_ = combo(113, dpis);
    descreen_ = combo(158, {Text(IDS_DESCREEN_NONE), Text(IDS_DESCREEN_HQ_PRESS), Text(IDS_DESCREEN_MAGAZINE),
                            Text(IDS_DESCREEN_NEWSPAPER)});
    size_ = combo(203, {Text(IDS_SIZE_A4), Text(IDS_SIZE_B5), Text(IDS_SIZE_LETTER)});
    // Qt sends activated for a user's choice and not for setCurrentIndex(), so sync() can set the
    // lists without calling back into the model.
    connect(mode_, qOverload<int>(&QComboBox::activated), this, [this](int i) { model_.SetMode(i), sync(); });
    connect(resolution_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { model_.SetResolution(i), sync(); });
    connect(descreen_, qOverload<int>(&QComboBox::activated), this, [this](int i) { model_.SetDescreen(i); });
    connect(size_, qOverload<int>(&QComboBox::activated), this, [this](int i) { model_.SetSize(i); });
    // The band that drags the dialog is 470 x 23 here, the 500 width less 30 at the right.
    new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, width() - 30, 23}; });
    sync();
}

void CTaskButtonsDlg::sync() {
    for (int t = 0; t < 5; ++t) {
        // One answer drives both states: a task the model reports as not enabled is checked and
        // cannot be clicked again.
        tasks_[size_t(t)]->SetCheck(!model_.TaskButtonEnabled(t));
        tasks_[size_t(t)]->setEnabled(model_.TaskButtonEnabled(t));
    }
    const TaskPreset& p = model_.Shown();
    mode_->setCurrentIndex(p.mode);
    resolution_->setCurrentIndex(p.resolutionIndex);
    descreen_->setCurrentIndex(p.descreen);
    descreen_->setEnabled(model_.DescreenEnabled());
    size_->setCurrentIndex(p.size);
    size_->setEnabled(model_.SizeEnabled());
}

// QDialog also calls this when the window system closes the dialog, so the model is cancelled on
// that path too.
void CTaskButtonsDlg::reject() {
    model_.Cancel();
    QDialog::reject();
}

void CTaskButtonsDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_.isNull())
        p.fillRect(rect(), ui::dialogBackgroundColor());
    else
        p.drawPixmap(0, 0, background_);
}

}  // namespace k470::ds
