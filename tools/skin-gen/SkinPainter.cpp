/*
 * Turns one table row into a finished QImage. paintSkinPicture chooses the pixel format, fills the
 * image, opens a QPainter on it and hands that to the style function for the row's kind, with the
 * colours from paletteOf. The style functions leave their pen, brush and render hints set on the
 * painter, which does no harm between pictures because each one gets a painter of its own.
 * Coordinates in the options are parsed again here from strings that parseSkinTable has already
 * checked, so the drawing code leans on that check.
 */
#include "tools/skin-gen/SkinPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace k470::skingen {

namespace {

// `light` and `shadow` are the two edge colours: light above and left of a face makes it look
// raised, the reverse makes it look pressed.
struct Palette {
    QColor face, text, light, shadow, accent;
};

// A name without a branch here gets the grey set at the end; that is how "skin" finds its colours.
Palette paletteOf(const std::string& name) {
    if (name == "accent")
        return {QColor(58, 110, 165), Qt::white, QColor(120, 165, 210), QColor(30, 60, 100), QColor(250, 200, 60)};
    if (name == "dark")
        return {QColor(70, 72, 80), Qt::white, QColor(120, 122, 130), QColor(30, 30, 36), QColor(90, 160, 230)};
    // The dialog background grey the whole skin is drawn on.
    return {QColor(212, 208, 199), Qt::black, QColor(255, 255, 255), QColor(128, 128, 128), QColor(40, 80, 140)};
}

// The installed DejaVu, at a pixel size (so the pictures do not depend on the screen's dpi).
QFont skinFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// The length is passed in bytes, not characters, as fromUtf8 expects.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The font of a text in its box. Wrapping breaks lines between words, so a word wider than the box
// was cut: the box then reaches to the picture's edge (`widest`), and the font gets smaller until the
// word fits there, as measured in the installed font.
QFont fittedFont(const QString& text, QRect& box, int widest) {
    // The pattern also splits at line breaks written into the text, so each piece measured is one
    // that wrapping cannot break further.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const auto longest = [&](const QFont& f) {
        const QFontMetrics m(f);
        int w = 0;
        for (const QString& word : words) w = std::max(w, m.horizontalAdvance(word));
        return w;
    };
    QFont font = skinFont(12);
    // Text whose words all fit at 12 pixels, and text without words, leaves the caller's box as it
    // was.
    if (longest(font) <= box.width()) return font;
    // The caller draws into this same box, so the change must reach it through the reference. For
    // text at x = 100 in a picture 200 wide, the box grows from 92 to 99 pixels.
    box.setWidth(std::max(box.width(), widest));
    // The test measures the font chosen so far before a smaller one is taken, so a word that fits
    // the widened box at 12 stays at 12. Otherwise 11, 10, 9 and 8 are tried in turn; 8 is the
    // floor and is returned even if the word is still wider.
    for (int px = 11; px >= 8 && longest(font) > box.width(); --px) font = skinFont(px);
    return font;
}

enum class ButtonState { Normal, Down, Hover, Disabled };

// One style for every button face: flat, raised when up, darker and sunken (text one pixel down and
// right) when pressed, lighter on hover, grey when disabled.
void paintButton(QPainter& p, const QRect& r, const Palette& pal, ButtonState st, const QString& label) {
    QColor face = pal.face;
    QColor text = pal.text;
    // Qt's factors are percentages: darker(125) divides the brightness by 1.25 and lighter(112)
    // multiplies it by 1.12, so the grey face's 212 becomes about 170 or 237.
    if (st == ButtonState::Down) face = face.darker(125);
    if (st == ButtonState::Hover) face = face.lighter(112);
    if (st == ButtonState::Disabled) {
        // qGray weighs the channels (11 red, 16 green, 5 blue, over 32), so each palette keeps its
        // own brightness when disabled: the accent face 58, 110, 165 becomes grey 100.
        const int g = qGray(face.rgb());
        face = QColor(g, g, g);
        text = QColor(150, 150, 150);
    }
    p.fillRect(r, face);
    const bool sunken = st == ButtonState::Down;
    // Swapping the two edge colours is what makes the face look pressed. The bottom and right
    // lines are drawn last, so they own the two corners they share with the top and left lines.
    const QColor tl = sunken ? pal.shadow : pal.light, br = sunken ? pal.light : pal.shadow;
    p.setPen(tl);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(br);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    if (label.isEmpty()) return;
    // Half the height, held between 9 and 14 pixels: a button 22 high gets 11, one 16 high gets 9
    // and one 40 high gets 14.
    p.setFont(skinFont(std::max(9, std::min(r.height() / 2, 14)), true));
    p.setPen(text);
    p.drawText(r.translated(sunken ? 1 : 0, sunken ? 1 : 0), Qt::AlignCenter, label);
}

void paintCheck(QPainter& p, const QRect& r, const Palette& pal, bool ticked) {
    p.fillRect(r, Qt::white);
    p.setPen(pal.shadow);
    // A one-pixel outline from drawRect reaches one pixel past the rectangle's width and height,
    // so without the -1 the right and bottom edges would fall outside the picture.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (!ticked) return;
    // Switched on only after the frame, which keeps the frame's lines sharp while the tick is
    // smoothed.
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the box: 2 pixels at a width of 16, and never below 1.5.
    p.setPen(QPen(QColor(20, 20, 20), std::max(1.5, r.width() / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The points are fractions of the size with no offset added, so `r` has to start at 0,0.
    const qreal w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(w * 0.22, h * 0.52);
    path.lineTo(w * 0.42, h * 0.74);
    path.lineTo(w * 0.80, h * 0.26);
    p.drawPath(path);
}

void paintChannel(QPainter& p, const QRect& r, const Palette& pal) {
    p.fillRect(r, pal.face);
    p.setRenderHint(QPainter::Antialiasing);
    // A quarter of the height, at least 4: a channel 24 high gets a groove 6 high starting at y =
    // 9. The radius of half that height rounds its ends fully.
    const qreal gh = std::max(4, r.height() / 4);
    const QRectF groove(1, (r.height() - gh) / 2.0, r.width() - 2, gh);
    p.setPen(pal.shadow);
    p.setBrush(pal.accent.lighter(150));
    p.drawRoundedRect(groove, gh / 2, gh / 2);
}

void paintThumb(QPainter& p, const QRect& r, const Palette& pal) {
    p.fillRect(r, pal.accent);
    // Both edge colours are derived from the accent, because the palette's light and shadow belong
    // to its face colour.
    p.setPen(pal.accent.lighter(160));
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(pal.accent.darker(160));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// A colour wheel in the square x, y, d: hue 0 to the right, counter-clockwise, full saturation at
// the rim fading to white at the centre, as the hue/saturation page reads its marker.
void paintColourWheel(QPainter& p, const std::vector<int>& v) {
    // Needs exactly three numbers in `v`; paintBackground checks the count before calling.
    const int x0 = v[0], y0 = v[1], d = v[2];
    const double c = d / 2.0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            // The half pixel measures from the pixel's centre, and dy is turned round because
            // picture rows count downwards while the angle counts upwards.
            const double dx = x + 0.5 - c, dy = c - (y + 0.5);
            const double r = std::sqrt(dx * dx + dy * dy) / c;
            // Pixels beyond the rim are left alone, so the background shows in the corners of the
            // square.
            if (r > 1.0) continue;
            double hue = std::atan2(dy, dx) * 180.0 / M_PI;
            // atan2 gives -180 to 180 degrees, while fromHsvF takes a hue from 0 to 1: straight
            // down is -90, becomes 270 and is passed as 0.75.
            if (hue < 0) hue += 360.0;
            p.setPen(QColor::fromHsvF(float(hue / 360.0), float(r), 1.0f));
            p.drawPoint(x0 + x, y0 + y);
        }
}

// Later layers cover earlier ones: face, band with title, border, frames, texts, wheels, white
// boxes, and last the row's label.
void paintBackground(QPainter& p, const QRect& r, const Palette& pal, const SkinRow& row) {
    p.fillRect(r, pal.face);
    int band = 23;
    // std::stoi would throw on a bad number; parseSkinTable has already rejected any band that is
    // not a whole int.
    if (auto b = row.first("band")) band = std::stoi(*b);
    // With band=0 there is no strip, and a title is not drawn either, since it lives inside the
    // strip.
    if (band > 0) {
        QLinearGradient g(0, 0, 0, band);
        g.setColorAt(0, pal.accent.lighter(130));
        g.setColorAt(1, pal.accent);
        p.fillRect(QRect(0, 0, r.width(), band), g);
        if (auto title = row.first("title")) {
            p.setFont(skinFont(13, true));
            p.setPen(Qt::white);
            p.drawText(QRect(8, 0, r.width() - 16, band), Qt::AlignVCenter | Qt::AlignLeft, q(*title));
        }
    }
    p.setPen(pal.shadow);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    for (const auto& f : row.all("frame")) {
        const auto v = parseInts(f);
        // Four numbers are taken for granted here, because parseSkinTable refuses a frame with any
        // other count.
        const QRect fr(v[0], v[1], v[2], v[3]);
        // Dark above and left, light below and right: the frame looks cut into the surface, the
        // opposite of a raised button.
        p.setPen(pal.shadow);
        p.drawLine(fr.topLeft(), fr.topRight());
        p.drawLine(fr.topLeft(), fr.bottomLeft());
        p.setPen(pal.light);
        p.drawLine(fr.bottomLeft(), fr.bottomRight());
        p.drawLine(fr.topRight(), fr.bottomRight());
    }
    p.setPen(pal.text);
    for (const auto& t : row.all("text")) {
        const TextItem item = parseTextItem(t);
        // Leaves 8 pixels free at the right edge; fittedFont may give up all but one of them for a
        // long word.
        QRect box(item.x, item.y, r.width() - item.x - 8, r.height() - item.y);
        const QString text = q(item.text);
        QFont font = fittedFont(text, box, r.width() - item.x - 1);
        p.setFont(font);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    for (const auto& w : row.all("wheel")) {
        const auto v = parseInts(w);
        if (v.size() == 3) paintColourWheel(p, v);
    }
    for (const auto& b : row.all("box")) {
        const auto v = parseInts(b);
        if (v.size() == 4) p.fillRect(QRect(v[0], v[1], v[2], v[3]), Qt::white);
    }
    if (!row.label.empty()) {
        p.setFont(skinFont(12));
        // Centred in the area below the band, not in the whole picture.
        p.drawText(r.adjusted(0, band, 0, 0), Qt::AlignCenter | Qt::TextWordWrap, q(row.label));
    }
}

void paintCircleMask(QPainter& p, const QRect& r) {
    p.fillRect(r, Qt::white);
    // Smoothing would add greys along the rim; the mask is to hold black and white alone.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(r.adjusted(0, 0, -1, -1));
}

// Tool cursors: black outline with a white fill on a transparent ground, so they show on any preview.
void paintHandCursor(QPainter& p, const QRect& r) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    const int w = r.width(), h = r.height();
    // At 32 pixels a finger is 4 wide and they start at x = 8, 13, 18 and 23. The outline adds a
    // pixel, hence the step of fw + 1, which makes neighbours touch without overlapping.
    const int fw = std::max(2, w / 8);
    for (int i = 0; i < 4; ++i) p.drawRect(QRect(w / 4 + i * (fw + 1), h / 6 + (i == 0 || i == 3 ? 2 : 0), fw, h / 2));
    // Drawn after the fingers so that its white fill hides their lower ends. Its width of 4 * (fw
    // + 1) - 1 ends it flush with the last finger, at x = 27 for a 32-pixel cursor.
    p.drawRoundedRect(QRect(w / 4, h / 2, 4 * (fw + 1) - 1, h / 3), 2, 2);
    p.drawRect(QRect(w / 4 - fw, h / 2 - 1, fw, h / 4));  // the thumb
}

void paintZoomCursor(QPainter& p, const QRect& r, const std::string& signs) {
    p.setRenderHint(QPainter::Antialiasing, false);
    const int w = r.width(), h = r.height();
    const QRect lens(1, 1, w * 5 / 8, h * 5 / 8);
    p.setPen(QPen(Qt::black, 2));
    // The handle starts inside the lens and is drawn first, so the lens's fill covers its inner
    // end and no gap shows at the rim.
    p.drawLine(lens.center() + QPoint(lens.width() / 3, lens.height() / 3), QPoint(w - 2, h - 2));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(lens);
    const QPoint c = lens.center();
    const int a = lens.width() / 4;
    if (signs.find('+') != std::string::npos) {
        p.drawLine(c.x() - a, c.y(), c.x() + a, c.y());
        p.drawLine(c.x(), c.y() - a, c.x(), c.y() + a);
    }
    // With both signs the minus moves below the plus: in a 32-pixel cursor `a` is 5, so it sits 7
    // pixels under the centre. Alone it stays in the centre.
    if (signs.find('-') != std::string::npos)
        p.drawLine(c.x() - a, c.y() + (signs.size() > 1 ? a + 2 : 0), c.x() + a,
                   c.y() + (signs.size() > 1 ? a + 2 : 0));
}

// Button glyphs: a green tick (accept) or a red cross (cancel) on a transparent ground, drawn beside
// a button's caption.
void paintGlyph(QPainter& p, const QRect& r, bool tick) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(tick ? QColor(0, 140, 0) : QColor(200, 0, 0), std::max(2.0, w / 6.0), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    QPainterPath path;
    if (tick) {
        path.moveTo(w * 0.15, h * 0.55);
        path.lineTo(w * 0.40, h * 0.80);
        path.lineTo(w * 0.85, h * 0.20);
    } else {
        // Two separate strokes: the second moveTo keeps the path from joining them along the edge.
        path.moveTo(w * 0.2, h * 0.2);
        path.lineTo(w * 0.8, h * 0.8);
        path.moveTo(w * 0.8, h * 0.2);
        path.lineTo(w * 0.2, h * 0.8);
    }
    p.drawPath(path);
}

}  // namespace

// Expects a row that passed parseSkinTable, with a positive size and a known kind. A kind without
// a branch below would give just the filled ground.
QImage paintSkinPicture(const SkinRow& row) {
    // Only cursors and glyphs need an alpha channel; the other kinds cover their whole rectangle.
    const bool clear = row.kind.rfind("cursor.", 0) == 0 || row.kind.rfind("glyph.", 0) == 0;
    QImage img(row.width, row.height, clear ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and the cursor and glyph functions paint only part
    // of theirs.
    img.fill(clear ? Qt::transparent : Qt::white);
    QPainter p(&img);
    const QRect r(0, 0, row.width, row.height);
    const Palette pal = paletteOf(row.palette);
    const QString label = q(row.label);
    if (row.kind == "button.normal")
        paintButton(p, r, pal, ButtonState::Normal, label);
    else if (row.kind == "button.down")
        paintButton(p, r, pal, ButtonState::Down, label);
    else if (row.kind == "button.hover")
        paintButton(p, r, pal, ButtonState::Hover, label);
    else if (row.kind == "button.disabled")
        paintButton(p, r, pal, ButtonState::Disabled, label);
    else if (row.kind == "check.empty")
        paintCheck(p, r, pal, false);
    else if (row.kind == "check.ticked")
        paintCheck(p, r, pal, true);
    else if (row.kind == "slider.channel")
        paintChannel(p, r, pal);
    else if (row.kind == "slider.thumb")
        paintThumb(p, r, pal);
    else if (row.kind == "background")
        paintBackground(p, r, pal, row);
    else if (row.kind == "mask.circle")
        paintCircleMask(p, r);
    else if (row.kind == "cursor.hand")
        paintHandCursor(p, r);
    else if (row.kind == "cursor.zoom")
        paintZoomCursor(p, r, row.label);
    else if (row.kind == "glyph.tick")
        paintGlyph(p, r, true);
    else if (row.kind == "glyph.cross")
        paintGlyph(p, r, false);
    // The painter must let go of the image before it is returned, since `p` would otherwise still
    // be active on it while the result is handed over.
    p.end();
    return img;
}

}  // namespace k470::skingen
