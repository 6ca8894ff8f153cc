/*
 * Builds a frameless window of fixed size, centres it and paints its background. A derived window
 * calls AddButtons with its layout table; each button then reports its id through the one
 * callback, and Button finds it again by that id.
 */
#include "panel/app/qt/SkinnedWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/QtRect.h"
#include "common/ui/qt/SkinPictures.h"

namespace k470::panel {

QFont PanelFont(const UiFont& font) {
    QFont f(QString::fromStdString(font.face));
    f.setStyleHint(QFont::SansSerif);
    // The sign of the height is dropped, so -12 and 12 both give 12 pixels.
    f.setPixelSize(font.height < 0 ? -font.height : font.height);
    f.setWeight(font.weight >= 700 ? QFont::Bold : QFont::Normal);
    return f;
}

SkinnedWindow::SkinnedWindow(QWidget* parent, int width, int height, int background)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_background(ui::SkinPictures::bitmap(background)) {
    setFixedSize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // Half of the space left over goes on each side: a 556 x 120 window on a 1920 x 1080
        // screen at (0, 0) lands at (682, 480).
        move(s.x() + (s.width() - width) / 2, s.y() + (s.height() - height) / 2);
    }
    // Presses on the buttons belong to the buttons; every other point of the window drags it.
    new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, this->width(), this->height()}; });
}

ui::CSkinButton* SkinnedWindow::Button(int id) const {
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void SkinnedWindow::AddButtons(std::span<const SkinButtonSpec> specs, const std::function<void(int)>& onCommand) {
    for (const auto& s : specs) {
        auto* b = new ui::CSkinButton(this, s.id, ui::SkinKind::Push, ui::SkinVariant::Panel);
        const auto& p = s.pictures;
        b->SetBitmaps(p.normal, p.pressed, p.hover, p.disabled, p.focus, p.region, 0, 0, 0);
        // The table's place wins over the region picture's size.
        b->setGeometry(ui::toQRect(s.rect));
        b->SetTooltipText(QString::fromStdString(LoadPanelString(s.tooltip)));
        b->setObjectName(QString::number(s.id));
        // The callback and the id are captured by copy, because the click comes long after this
        // call and its arguments are gone.
        connect(b, &QAbstractButton::clicked, this, [onCommand, id = s.id] { onCommand(id); });
        m_buttons[s.id] = b;
    }
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.isNull())
        p.drawPixmap(0, 0, m_background);
    else
        p.fillRect(rect(), palette().window());
}

}  // namespace k470::panel
