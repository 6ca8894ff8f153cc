#pragma once
// How large the copy dialog draws the held page on the printer page, in device pixels.

#include <optional>

#include "panel/print/PrintBackend.h"

namespace k470::panel::print {

struct PrintSizeInput {
    float width = 0, height = 0;  // the held page in pixels
    int xResolution = 0, yResolution = 0;
    bool fitToPaper = false;
    // The one printer that takes the page pixel for pixel (see IsDistillerCase).
    bool distillerCase = false;
    DeviceMetrics device;
};

struct PrintSize {
    float width = 0, height = 0;
};

// Fit: the page scaled to the printable area in the limiting direction (the taller side's factor is
// applied with the resolution ratio in integer steps, as the panel always did); actual size: the
// scanned inches at the printer's resolution. Single-precision throughout, truncated toward zero where
// the panel truncates. Nothing for a page or printable area under one pixel or a zero resolution:
// there is no size to print then.
std::optional<PrintSize> ComputePrintSize(const PrintSizeInput& in);

// A grey scan to the printer called "Acrobat Distiller" on a version-4 system.
bool IsDistillerCase(int systemMajorVersion, const std::string& printerName, unsigned scanMode);

}  // namespace k470::panel::print
