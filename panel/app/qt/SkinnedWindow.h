#pragma once
// What the panel's frameless windows share: the skin buttons of a layout table, the program's UI font
// on every child, the background picture painted at (0, 0), the window centred on its screen, and a
// drag from any point of the background.

#include <QDialog>
#include <QFont>
#include <QPixmap>

#include <map>
#include <span>

#include "common/ui/qt/CSkinButton.h"
#include "panel/app/PanelLayout.h"
#include "panel/app/PanelState.h"

namespace k470::panel {

// The program's UI font as Qt draws it.
QFont PanelFont(const UiFont& font);

class SkinnedWindow : public QDialog {
public:
    SkinnedWindow(QWidget* parent, int width, int height, int background);

    ui::CSkinButton* Button(int id) const;

protected:
    // The layout's buttons, each clicking into onCommand with its id.
    void AddButtons(std::span<const SkinButtonSpec> specs, const std::function<void(int)>& onCommand);
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
    std::map<int, ui::CSkinButton*> m_buttons;
};

}  // namespace k470::panel
