#include "panel/imagefiles/ProjectObject.h"

#include "common/archive/CArchive.h"

namespace k470::panel {

void CProjectObject::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI32(id_);
        ar.WriteI32(bounds_.left);
        ar.WriteI32(bounds_.top);
        ar.WriteI32(bounds_.right);
        ar.WriteI32(bounds_.bottom);
        ar.WriteF64(value_);
        return;
    }
    // Read everything first so a short archive leaves the object as it was.
    const int32_t id = ar.ReadI32();
    CRect bounds;
    bounds.left = ar.ReadI32();
    bounds.top = ar.ReadI32();
    bounds.right = ar.ReadI32();
    bounds.bottom = ar.ReadI32();
    const double value = ar.ReadF64();
    id_ = id;
    bounds_ = bounds;
    value_ = value;
}

}  // namespace k470::panel
