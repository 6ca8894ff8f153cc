/*
 * Answers the size from the header until the pixmap is decoded, then from the pixmap.
 */
#include "common/ui/qt/LazyPicture.h"

#include "common/ui/qt/SkinPictures.h"

namespace k470::ui {

QSize LazyPicture::size() const {
    // A null pixmap's own size is 0 x 0, which Qt counts as valid, hence the explicit invalid
    // QSize().
    if (pixmap_) return pixmap_->isNull() ? QSize() : pixmap_->size();
    return SkinPictures::size(id_);
}

const QPixmap& LazyPicture::pixmap() const {
    if (!pixmap_) pixmap_ = SkinPictures::bitmap(id_);
    return *pixmap_;
}

}  // namespace k470::ui
