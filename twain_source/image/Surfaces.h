#pragma once
// Off-screen drawing surfaces and the drawing of image objects. Windows draw into a surface first and
// copy it to the screen in one go, so nothing flickers. Surfaces are QImages in the screen's format;
// owners paint on them with a QPainter.

#include "common/image/CImageBuffer.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <cstdint>

namespace k470::image {

// Draws the source rectangle (image pixels) of the image stretched into the destination rectangle,
// nearest neighbour, replacing what was there. Returns 1; draws nothing for an image without pixels
// or a rectangle that misses the image.
int DrawImageBuffer(CImageBuffer& image, QPainter& painter, const QRect& dst, const QRect& src);
// The display bits last prepared by the image as a top-down QImage (null when none).
QImage DisplayImage(const CImageBuffer& image);

// Colours as the drawing code passes them: 0x00BBGGRR.
using ColorRef = uint32_t;
inline QColor FromColorRef(ColorRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The rulers' surface: always has a bitmap (1 x 1 when new).
class CMemDC {
public:
    CMemDC();
    virtual ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // 0 for a width or height <= 0 (the old bitmap stays) or when no bitmap can be made.
    int Resize(int width, int height);
    // Fills the area (the whole bitmap when null) with a solid colour.
    void Fill(ColorRef colour, const QRect* area = nullptr);
    QImage* GetDC() { return &bitmap_; }
    QSize GetSize() const { return size_; }

private:
    QImage bitmap_;
    QSize size_;
};

// The dialogs' surface: no bitmap until the first resize.
class CBitmapHolder {
public:
    CBitmapHolder();
    ~CBitmapHolder();
    CBitmapHolder(const CBitmapHolder&) = delete;
    CBitmapHolder& operator=(const CBitmapHolder&) = delete;

    int Resize(const QSize& size);
    // The surface (1), even before the first resize, when it is still empty.
    int GetDC(QImage** out);
    QSize GetSize() const { return size_; }

private:
    QImage bitmap_;
    QSize size_;
};

}  // namespace k470::image
