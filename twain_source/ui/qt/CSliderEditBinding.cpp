/*
 * Writes one position to an edit box and a slider through the two overridable conversions; a null
 * control is skipped.
 */
#include "twain_source/ui/qt/CSliderEditBinding.h"

#include <QLineEdit>

#include "common/ui/qt/CBitmapSlider.h"

namespace k470::ds {

void CSliderEditBinding::SetValue(int pos) {
    if (edit_) edit_->setText(QString::number(PosToValue(pos)));
    if (slider_) slider_->SetPos(pos);
}

void CSliderEditBinding::SetSliderPos(int value) {
    if (slider_) slider_->SetPos(ValueToPos(value));
}

}  // namespace k470::ds
