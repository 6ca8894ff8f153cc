/*
 * Maps an id to its resource path and reads the picture there, either whole or only its header.
 */
#include "common/ui/qt/SkinPictures.h"

#include <QFile>
#include <QImageReader>
#include <QString>

namespace k470::ui {

static QString pathOf(int id) { return QStringLiteral(":/skin/%1.png").arg(id); }

QPixmap SkinPictures::bitmap(int id) {
    // Ids of 0 and below stand for no picture, so has() refuses them as well.
    if (id <= 0) return {};
    const QString path = pathOf(id);
    if (!QFile::exists(path)) return {};
    return QPixmap(path);
}

bool SkinPictures::has(int id) { return id > 0 && QFile::exists(pathOf(id)); }

QSize SkinPictures::size(int id) {
    if (!has(id)) return {};
    return QImageReader(pathOf(id)).size();
}

}  // namespace k470::ui
