#pragma once
// Keeps a bitmap slider and the edit box beside it showing the same value. The conversions are the
// identity here; a binding with another scale overrides them.

class QLineEdit;

namespace k470::ui {
class CBitmapSlider;
}

namespace k470::ds {

class CSliderEditBinding {
public:
    CSliderEditBinding(QLineEdit* edit, ui::CBitmapSlider* slider) : edit_(edit), slider_(slider) {}
    virtual ~CSliderEditBinding() = default;
    virtual int ValueToPos(int value) { return value; }
    virtual int PosToValue(int pos) { return pos; }
    // The box shows the value of pos ("%d"); the slider moves to pos.
    void SetValue(int pos);
    void SetSliderPos(int value);

private:
    QLineEdit* edit_;
    ui::CBitmapSlider* slider_;
};

}  // namespace k470::ds
