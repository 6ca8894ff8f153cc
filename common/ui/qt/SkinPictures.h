#pragma once
// The skin's pictures by their original bitmap ids. The build draws them (tools/skin-gen) into a
// resource bundle under :/skin/<id>.png; a program links the bundle of its own pictures.

#include <QPixmap>

namespace k470::ui {

class SkinPictures {
public:
    // A null pixmap for an id no bundle holds; every control survives that.
    static QPixmap bitmap(int id);
    static bool has(int id);
    // The picture's size from its header (nothing decoded); an invalid size for an id no bundle holds.
    static QSize size(int id);
};

}  // namespace k470::ui
