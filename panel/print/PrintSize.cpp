/*
 * Turns a scanned page's pixel size and resolution into a drawing size in device pixels. Inputs
 * that cannot give a size return nothing before any division. The Distiller case then skips
 * scaling, fit takes the smaller of two axis factors, and actual size converts through inches.
 */
#include "panel/print/PrintSize.h"

#include <cmath>

namespace k470::panel::print {

std::optional<PrintSize> ComputePrintSize(const PrintSizeInput& in) {
    const float W = in.width, H = in.height;
    // Written as negations so that a NaN size is refused too.
    if (!(W >= 1.0f) || !(H >= 1.0f) || in.xResolution <= 0 || in.yResolution <= 0) return std::nullopt;
    if (in.distillerCase) {
        if (in.fitToPaper) return PrintSize{W, H};
        return PrintSize{std::trunc(W), std::trunc(H)};
    }
    const DeviceMetrics& d = in.device;
    if (in.fitToPaper) {
        if (d.printableWidth < 1 || d.printableHeight < 1) return std::nullopt;
        const int XR = in.xResolution, YR = in.yResolution;
        float w1, h1;
        // Integer division drops the fraction: 300/200 counts as 1, 600/200 as 3.
        if (XR >= YR) {
            w1 = std::trunc(W);
            h1 = std::trunc(H * float(XR / YR));
        } else {
            w1 = std::trunc(W * float(YR / XR));
            h1 = std::trunc(H);
        }
        const float sx = float(d.printableWidth) / w1;
        const float sy = float(d.printableHeight) / h1;
        // Height limits: 1000x2000 on 2480x3508 takes 1.754, giving 1754x3508.
        if (sx >= sy) return PrintSize{std::trunc(W * sy), std::trunc(H * sy)};
        return PrintSize{W * sx, H * sx};
    }
    if (d.dpiX < 1 || d.dpiY < 1) return std::nullopt;
    return PrintSize{std::trunc(W * float(d.dpiX) / float(in.xResolution)),
                     std::trunc(H * float(d.dpiY) / float(in.yResolution))};
}

bool IsDistillerCase(int systemMajorVersion, const std::string& printerName, unsigned scanMode) {
    return systemMajorVersion == 4 && printerName == "Acrobat Distiller" && scanMode == 1;
}

}  // namespace k470::panel::print
