#pragma once
// The print system as the copy dialog needs it: the printers, the default one, a printer's papers as
// (name, id) pairs, the printable area and resolution of a page, and one print job that draws the held
// page into a rectangle of device pixels. Backends: Qt's print support (the system's printers) and a
// PDF folder for tests and review (qt/).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace k470::panel::imaging {
class ImagingControl;
}

namespace k470::panel::print {

// A failure of the print system, with its text for the user.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PaperEntry {
    std::string name;
    int id = 0;  // the paper's id in the print system's numbering (A4 is 9, Letter 1)
};

// The print system's three quality levels.
enum class PrintQuality { High, Normal, Draft };

struct DeviceMetrics {
    int printableWidth = 0;  // device pixels
    int printableHeight = 0;
    int dpiX = 0;
    int dpiY = 0;
};

struct DeviceRect {
    float left = 0, top = 0, width = 0, height = 0;
};

struct PrintJob {
    std::string printer;
    std::optional<int> paperId;  // none: the printer's own paper
    int copies = 1;
    PrintQuality quality = PrintQuality::Normal;
    bool color = true;
    std::string documentName;
    const imaging::ImagingControl* page = nullptr;  // drawn into target
    DeviceRect target;
};

enum class PrintResult { Printed, PrinterGone, Failed };

class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // Throws PrintError when the print system cannot be asked.
    virtual std::vector<std::string> Printers() = 0;
    // Empty when the system names no default printer.
    virtual std::string DefaultPrinter() = 0;
    // Throws PrintError when the printer cannot be read.
    virtual std::vector<PaperEntry> Papers(const std::string& printer) = 0;
    // Nothing when the printer is gone.
    virtual std::optional<DeviceMetrics> Metrics(const std::string& printer, std::optional<int> paperId) = 0;
    virtual PrintResult Print(const PrintJob& job) = 0;
};

}  // namespace k470::panel::print
