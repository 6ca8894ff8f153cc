/*
 * Checks the off-screen surfaces and the image drawing by reading pixels back. The first two tests
 * resize the surfaces, including to sizes that must be refused; the third builds a 2 x 2 image in
 * each of six pixel formats, stretches it onto a black 4 x 4 surface and compares all sixteen
 * pixels. Nothing is shared between the tests.
 */
#include "twain_source/image/Surfaces.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace k470::image;

TEST(Surfaces, MemDcResizeAndFill) {
    CMemDC dc;
    EXPECT_EQ(dc.GetSize(), QSize(1, 1));
    EXPECT_EQ(dc.Resize(0, 10), 0);
    EXPECT_EQ(dc.Resize(10, -1), 0);
    EXPECT_EQ(dc.GetSize(), QSize(1, 1));
    ASSERT_EQ(dc.Resize(12, 1456), 1);
    dc.Fill(0x00336699);  // 0x00BBGGRR
    // A reference to the surface's own bitmap, so the second fill shows in it without another
    // GetDC.
    const QImage& img = *dc.GetDC();
    ASSERT_EQ(img.size(), QSize(12, 1456));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0x99, 0x66, 0x33));
    EXPECT_EQ(img.pixel(11, 1455), qRgb(0x99, 0x66, 0x33));
    QRect part(2, 2, 3, 3);
    dc.Fill(0, &part);
    EXPECT_EQ(img.pixel(2, 2), qRgb(0, 0, 0));
    // The part starts at 2 and is 3 wide and high, so it covers 2 to 4; (5, 5) lies just outside.
    EXPECT_EQ(img.pixel(5, 5), qRgb(0x99, 0x66, 0x33));
}

TEST(Surfaces, BitmapHolder) {
    CBitmapHolder h;
    QImage* dc = nullptr;
    EXPECT_EQ(h.GetDC(&dc), 1);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(h.Resize(QSize(0, 5)), 0);
    ASSERT_EQ(h.Resize(QSize(30, 20)), 1);
    h.GetDC(&dc);
    EXPECT_EQ(dc->size(), QSize(30, 20));
    ASSERT_EQ(h.Resize(QSize(5, 6)), 1);
    // The pointer was fetched before this resize and must show the new size.
    EXPECT_EQ(dc->size(), QSize(5, 6));
}

TEST(Surfaces, DrawStretchesNearestNeighbourForEveryFormat) {
    // A 2 x 2 image drawn into 4 x 4: each pixel becomes a 2 x 2 block.
    const QRgb want[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int format : {1, 4, 8, 16, 24, 48}) {
        CImageBuffer img;
        // 24 and 48 are three channels of 8 or 16 bits; the other formats are one channel of the
        // full depth.
        const uint16_t ch = format >= 24 ? 3 : 1;
        ASSERT_EQ(img.Create(ch, uint16_t(format / ch), 2, 2, 0, 0), 1);
        uint8_t* p = img.GetPixels();
        if (format <= 8) {
            for (int i = 0; i < 4; ++i) {
                const int idx = format == 1 ? (i == 3 ? 1 : 0) : i;
                // Pixels are packed high bits first: at 1 bit only pixel 3 is set, giving 0x10; at
                // 4 bits the two bytes become 0x01 and 0x23.
                if (format == 1)
                    p[0] |= uint8_t(idx << (7 - i));
                else if (format == 4)
                    p[i / 2] |= uint8_t((i & 1) ? idx : idx << 4);
                else
                    p[i] = uint8_t(idx);
            }
            const int n = format == 1 ? 2 : 4;
            for (int k = 0; k < n; ++k) {
                const QRgb c = format == 1 ? (k ? want[3] : want[0]) : want[k];
                img.GetPalette()[3 * k] = uint8_t(qRed(c));
                img.GetPalette()[3 * k + 1] = uint8_t(qGreen(c));
                img.GetPalette()[3 * k + 2] = uint8_t(qBlue(c));
            }
        } else if (format == 16) {
            // Only the high byte may reach the screen: 0x10FF must show as 0x10, not rounded up to
            // 0x11.
            const uint16_t v[4] = {0x10FF, 0x2000, 0x3011, 0xFF00};
            std::memcpy(p, v, 8);
        } else {
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 3; ++c) {
                    const int v = c == 0 ? qRed(want[i]) : c == 1 ? qGreen(want[i]) : qBlue(want[i]);
                    // A 48-bit channel has its high byte second, at the odd offset.
                    if (format == 24)
                        p[3 * i + c] = uint8_t(v);
                    else
                        p[6 * i + 2 * c + 1] = uint8_t(v);
                }
        }
        QImage surface(4, 4, QImage::Format_RGB32);
        surface.fill(Qt::black);
        {
            // The block ends the painter before the surface is read.
            QPainter painter(&surface);
            ASSERT_EQ(DrawImageBuffer(img, painter, QRect(0, 0, 4, 4), QRect(0, 0, 2, 2)), 1);
        }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Source pixel under (x, y): (3, 1) gives 0 * 2 + 1 = 1, the green one.
                const int i = (y / 2) * 2 + x / 2;
                QRgb expect;
                if (format == 1)
                    expect = i == 3 ? want[3] : want[0];
                else if (format == 16)
                    expect = qRgb(0x10 * (i == 0) + 0x20 * (i == 1) + 0x30 * (i == 2) + 0xFF * (i == 3),
                                  0x10 * (i == 0) + 0x20 * (i == 1) + 0x30 * (i == 2) + 0xFF * (i == 3),
                                  0x10 * (i == 0) + 0x20 * (i == 1) + 0x30 * (i == 2) + 0xFF * (i == 3));
                else
                    expect = want[i];
                ASSERT_EQ(surface.pixel(x, y), expect) << "format " << format << " at " << x << "," << y;
            }
    }
}
