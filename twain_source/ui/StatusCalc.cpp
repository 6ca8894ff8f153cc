/*
 * Turns window geometry into the status strip's texts and the rulers' scale block, keeping no
 * state between calls. ComputeStatus settles the dpi, converts the selection to inches, multiplies
 * up to scan pixels, rounds them to the scan grid and derives the amount of data from the rounded
 * size. ComputeRulers works independently of it, fitting the document to the view on each axis
 * before the unit is set. The two remaining functions supply screen density and scroll offsets.
 */
#include "twain_source/ui/StatusCalc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "twain_source/engine/ScanJobBuilder.h"

namespace k470::ds {

namespace {

// `fmt` must take exactly one double. The result is cut at 63 characters by the buffer.
std::string Format(const char* fmt, double v) {
    // The C library's %f always uses '.', which the status strip wants whatever the user's locale:
    // this process never calls setlocale for numbers.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The same index means different depths: 2 is three bytes on a basic host but two bytes otherwise,
// where three bytes is index 3.
double BytesPerPixel(int mode, bool basic) {
    if (basic) {
        switch (mode) {
            case 0: return 1.0 / 8.0;
            case 1: return 1.0;
            default: return 3.0;
        }
    }
    switch (mode) {
        case 0: return 1.0 / 8.0;
        case 1: return 1.0;
        case 2: return 2.0;
        case 3: return 3.0;
        case 4: return 6.0;
        default: return 3.0;
    }
}

// Width rounding by mode, then the coarser grid above 1200 dpi.
void RoundPixels(double& w, double& h, int mode, int dpi) {
    // Mode 0 packs 8 pixels to a byte, so a multiple of 32 pixels gives rows of whole 4-byte
    // groups: 2550 becomes 318 bytes, then 79 groups, then 2528 pixels. Modes 1 to 4 only drop to
    // a multiple of 4, so 2550 becomes 2548.
    if (mode == 0)
        w = std::trunc(std::trunc(w / 8) / 4) * 32;
    else if (mode >= 1 && mode <= 4)
        w = std::trunc(w / 4) * 4;
    // Width drops to a multiple of 8 and height to an even number: 1003 by 1003 becomes 1000 by
    // 1002. At 1200 dpi or less the height keeps its fraction until it is formatted.
    if (dpi > 1200) {
        w = double((long long)((long long)((long long)w / 2) / 4) * 4 * 2);
        h = double((long long)((long long)h / 2) * 2);
    }
}

}  // namespace

StatusTexts ComputeStatus(const StatusInputs& in) {
    StatusTexts t;
    // An index outside the table gives 0 dpi, and every figure then comes out as 0. The entry
    // 25600 is a marker that selects customDpi, not a resolution.
    const int table = in.resolutionIndex >= 0 && in.resolutionIndex < 11 ? kResolutionTable[in.resolutionIndex] : 0;
    t.dpi = table == 25600 ? in.customDpi : table;
    double docW = in.docWidth, docH = in.docHeight;
    // Testing for a non-zero remainder also catches negative odd turns, where % yields -1.
    if (in.quarterTurns % 2 != 0) std::swap(docW, docH);
    const int mode = in.colourMode;
    const double dpi = t.dpi;
    double x = 0, y = 0, w, h;
    if (in.hasPreview) {
        // Set after the swap, so the strip stays 1.5 wide and 6.0 high however the view is turned.
        if (in.filmStripView) docW = 1.5, docH = 6.0;
        ui::IRect s = in.selection;
        if (s.IsZero()) s = in.area;
        double wi, hi, xi, yi;
        // Cell windows are already in document units, so zoom and document size play no part:
        // 30000 units are 1.5 inches, or 450 pixels at 300 dpi.
        if (in.filmCells) {
            wi = std::abs(s.Width()) / 20000.0;
            hi = std::abs(s.Height()) / 20000.0;
            xi = std::abs(s.left) / 20000.0;
            yi = std::abs(s.top) / 20000.0;
        } else {
            const double aw = in.area.Width(), ah = in.area.Height();
            auto inches = [&](int v, double a, double doc) {
                // Zoom is taken out first, then the share of the area is scaled to the document.
                // With zoom 2, area width 400 and an 8.5 inch document, a 200 pixel selection is
                // 100 / 400 * 8.5 = 2.125 inches. Zoom must not be 0; an empty area gives 0
                // inches.
                const float unzoomed = float(std::abs(v)) / in.zoom;
                return a != 0 ? double(unzoomed) / a * doc : 0.0;
            };
            wi = inches(s.Width(), aw, docW);
            hi = inches(s.Height(), ah, docH);
            xi = inches(s.left, aw, docW);
            yi = inches(s.top, ah, docH);
        }
        x = std::trunc(dpi * xi);
        y = std::trunc(dpi * yi);
        w = dpi * wi;
        h = dpi * hi;
    } else {
        w = dpi * docW;
        h = dpi * docH;
    }
    // This must come before the texts and the data amount, which both use the rounded size.
    RoundPixels(w, h, mode, t.dpi);
    t.position = Format("%.0f", x) + " * " + Format("%.0f", y);
    t.size = Format("%.0f", w) + " * " + Format("%.0f", h);
    std::string unit;
    double v;
    if (mode == 0) {
        // Counted in KB first. A 2528 by 3507 page is 316 * 3507 / 1024 = 1082.24 KB, above 1024,
        // so it shows as 1.06MB.
        v = w / 8 * h / 1024;
        if (v > 1024) {
            v /= 1024;
            unit = "MB";
        } else if (in.hasPreview && v < 0.01) {
            v *= 1024;
            unit = "B";
        } else {
            unit = "KB";
        }
    } else {
        v = BytesPerPixel(mode, in.basicDepthHost) * w * h / 1024 / 1024;
        unit = "MB";
        // Smaller units are used only with a preview; without one a tiny amount stays in MB. A 40
        // by 40 selection in mode 3 is 4800 bytes, about 0.0046 MB, so it shows as 4.69KB.
        if (in.hasPreview && v < 0.01) {
            v *= 1024;
            unit = "KB";
            if (v < 0.01) {
                v *= 1024;
                unit = "B";
            }
        }
    }
    // The number is in whichever unit the text ends with, so it means nothing without that unit.
    t.dataSize = v;
    t.data = Format("%.2f", v) + unit;
    return t;
}

double PixelsPerMm(int pixels, int millimetres) {
    if (millimetres <= 0 || pixels <= 0) return std::trunc(96.0 / 25.4);
    const int ppm = pixels / millimetres;
    return ppm > 0 ? double(ppm) : std::trunc(96.0 / 25.4);
}

// Scales the position's share of the range to the length and divides by the document-to-view
// ratio: length 800, position 50 in 0 to 100, ratio 2 and zoom 1 give 200. The zoom is compared
// exactly, so values other than the four listed use factor 1.
int RulerScrollOffset(int length, int position, int min, int max, float ratio, float zoom) {
    if (max == min || ratio == 0.0f) return 0;
    float f = 1.0f;
    if (zoom == 1.5f)
        f = 0.88f;
    else if (zoom == 2.0f)
        f = 0.94f;
    else if (zoom == 3.0f)
        f = 0.97f;
    else if (zoom == 4.0f)
        f = 0.98f;
    return int(std::trunc(double(length) * position * f / ratio / (max - min)));
}

RulerScale ComputeRulers(const RulerInputs& in) {
    RulerScale r;
    const float hp = float(in.horzPixelsPerMm * 25.4), vp = float(in.vertPixelsPerMm * 25.4);
    float wd = in.docWidth * hp, hd = in.docHeight * vp;
    if (in.quarterTurns == 1 || in.quarterTurns == 3) std::swap(wd, hd);
    const int s = in.scrollBarWidth;
    const float aw = float(in.area.Width()), ah = float(in.area.Height());
    const float dw = in.zoom == 1.0f ? aw : aw - float(s), dh = in.zoom == 1.0f ? ah : ah - float(s);
    r.HorzPixelRatio = dw != 0 ? wd / dw : 0.0f;
    r.VertPixelRatio = dh != 0 ? hd / dh : 0.0f;
    r.Zoom = in.zoom;
    r.ResolutionDivisor = 1;
    const int sw = in.area.Width() - (in.zoom > 1.0f ? s : 0), sh = in.area.Height() - (in.zoom > 1.0f ? s : 0);
    const int wi = int(wd), hi = int(hd);
    // A zoomed document smaller than the view is centred and its scroll position ignored: view 400
    // against 300 pixels gives offset and origin -50, length 400. Otherwise the length is the
    // zoomed document and the origin is the scroll. Each axis decides separately.
    auto axis = [&](int view, int docPixels, int scroll, int& offset, int& length, int& origin) {
        const float z = float(docPixels) * r.Zoom;
        if (float(view) > z) {
            offset = int(std::trunc(-(float(view) - z) / 2));
            length = view;
            origin = offset;
        } else {
            offset = 0;
            length = int(z);
            origin = scroll;
        }
    };
    axis(sw, wi, in.scrollX, r.HorzOffset, r.HorzLength, r.HorzOrigin);
    axis(sh, hi, in.scrollY, r.VertOffset, r.VertLength, r.VertOrigin);
    r.ViewWidth = sw;
    r.ViewHeight = sh;
    SetRulerUnit(r, in.inches ? RulerUnit::Inch : RulerUnit::Centimetre, in.zoom, in.horzPixelsPerMm,
                 in.vertPixelsPerMm);
    return r;
}

}  // namespace k470::ds
