// Drawing the held page into a painter: the printer page of a copy, a PDF page, an image.
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstring>

#include "panel/imaging/ImagingControl.h"

namespace k470::panel::imaging {

namespace {

// The page as a QImage sharing nothing with it (the page may change after drawing).
QImage ToQImage(const image::CImageBuffer& page) {
    const int w = page.GetWidth(), h = page.GetHeight();
    const uint8_t* px = page.GetPixels();
    if (page.GetFormat() == image::kFormat24) {
        QImage img(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), px + size_t(y) * size_t(w) * 3, size_t(w) * 3);
        return img;
    }
    if (page.GetFormat() == image::kFormat8) {
        QImage img(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), px + size_t(y) * size_t(w), size_t(w));
        return img;
    }
    QImage img(w, h, QImage::Format_Mono);
    const uint8_t* pal = page.GetPalette();
    img.setColorTable(
        {pal ? qRgb(pal[0], pal[1], pal[2]) : qRgb(0, 0, 0), pal ? qRgb(pal[3], pal[4], pal[5]) : qRgb(255, 255, 255)});
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        image::ExtractBitRun(px, size_t(y) * size_t(w), size_t(w), row);
    }
    return img;
}

}  // namespace

short ImagingControl::draw(QPainter& painter, const QRectF& target) const {
    if (!page_) throw ImagingError("There is no image to draw.");
    painter.save();
    // A scanned page is printed as scanned: no smoothing between its pixels, and a PDF keeps them
    // exactly instead of coding them as JPEG.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(target, ToQImage(*page_));
    painter.restore();
    return 0;
}

}  // namespace k470::panel::imaging
