#pragma once
// A progress bar that draws its own percentage (or a text) in two colours: one over the filled part,
// one over the rest.

#include <QColor>
#include <QString>
#include <QWidget>

namespace k470::ds {

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
    // What the bar shows, for the accessibility tools and hands that read it.
    Q_PROPERTY(int position READ GetPos)
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper) {
        lower_ = lower;
        upper_ = upper;
    }
    void SetStep(int step) { step_ = step; }
    // Returns the previous position. Redraws only when the filled width changes.
    int SetPos(int position);
    int GetPos() const { return position_; }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetShowText(bool show) { showText_ = show; }
    // The filled width for the current position and size.
    int BarWidth() const;
    // The text the bar shows: the stored text, or the percentage.
    QString DisplayText() const;
    int Repaints() const { return repaints_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int position_ = 0;
    int step_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    QString text_;
    bool showText_ = true;
    int lastBarWidth_ = -1;
    QColor barColour_, backgroundColour_, textOnBackground_, textOnBar_;
    int repaints_ = 0;
};

}  // namespace k470::ds
