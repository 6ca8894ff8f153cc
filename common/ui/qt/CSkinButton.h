#pragma once
// The owner-drawn button of every skinned window: one picture per state (normal, down, hover,
// disabled, focus, and a mask that shapes the window), a pressed look the program switches, its own
// tooltip, and Enter as a command for its parent. The face it shows is decided by the core
// (chooseFace); this class loads the pictures and paints.
//
// In the data source's variant every key is swallowed except Enter (so the space bar does nothing);
// the panel program's variant keeps its check state in the pressed look, shows the down picture while
// the mouse holds it and toggles check boxes and radio buttons with the space bar.

#include <QAbstractButton>
#include <QPixmap>
#include <QRegion>

#include "common/ui/SkinButtonFace.h"

namespace k470::ui {

class CSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    CSkinButton(QWidget* parent, int commandId, SkinKind kind = SkinKind::Push,
                SkinVariant variant = SkinVariant::DataSource);

    void SetBitmaps(int normal, int down, int hover = 0, int disabled = 0, int focus = 0, int mask = 0,
                    int drawMode = 1, int border = 0, int focusInset = 0);
    void SetTooltipText(const QString& text) { setToolTip(text); }
    // The pressed look (the data source's tool modes and toggles; the panel's check byte).
    void SetCheck(bool on);
    bool pressedLook() const { return pressedLook_; }

    // BM_SETCHECK / BM_GETCHECK: check boxes and radio buttons only; a push button stays 0.
    void setCheckState(int state);
    int checkState() const;
    // Radio buttons of one group (same parent, same group number) uncheck each other.
    void setRadioGroup(int group) { radioGroup_ = group; }

    int commandId() const { return commandId_; }
    SkinKind kind() const { return kind_; }
    SkinVariant variant() const { return variant_; }
    const SkinButtonSetup& setup() const { return setup_; }
    // Decodes the pictures when they have not been yet: the face depends on which of them loaded.
    SkinFace currentFace() const;
    // Whether the pictures are decoded: not before the button is first painted (or asked its face).
    bool picturesLoaded() const { return picturesLoaded_; }
    bool hovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;

private:
    SkinFaceState faceState() const;
    void loadPictures() const;
    const QPixmap& pixmapOf(SkinFace face) const;
    void drawPicture(QPainter& p, const QPixmap& pm) const;
    void uncheckOthersInGroup();

    const int commandId_;
    const SkinKind kind_;
    const SkinVariant variant_;
    SkinButtonSetup setup_;
    mutable QPixmap normal_, down_, hover_, disabled_, focus_;
    mutable bool picturesLoaded_ = false;
    QRegion shape_;
    bool pressedLook_ = false;  // the panel's check byte as well
    bool checked_ = false;
    bool hovering_ = false;
    int radioGroup_ = 0;
};

}  // namespace k470::ui
