#pragma once
// The system's printers through Qt's print support, and the PDF folder printer; the choice of the
// two by K470_PRINTER ("pdf:<folder>" for the folder, anything else the system's printers).

#include <filesystem>

#include "panel/print/PrintBackend.h"

namespace k470::panel::print {

class QtPrintBackend final : public PrintBackend {
public:
    std::vector<std::string> Printers() override;
    std::string DefaultPrinter() override;
    std::vector<PaperEntry> Papers(const std::string& printer) override;
    std::optional<DeviceMetrics> Metrics(const std::string& printer, std::optional<int> paperId) override;
    PrintResult Print(const PrintJob& job) override;
};

// One printer that writes each job as a PDF page into a folder (Copy0001.pdf ...) and the job's
// options beside it (Copy0001.job: printer, copies, paper, quality, colour, document name, target).
// Its pages have no margins; 300 dpi.
class PdfPrintBackend final : public PrintBackend {
public:
    explicit PdfPrintBackend(std::filesystem::path folder) : folder_(std::move(folder)) {}
    static constexpr const char* kPrinterName = "K470 PDF";
    static constexpr int kDpi = 300;

    std::vector<std::string> Printers() override { return {kPrinterName}; }
    std::string DefaultPrinter() override { return kPrinterName; }
    std::vector<PaperEntry> Papers(const std::string& printer) override;
    std::optional<DeviceMetrics> Metrics(const std::string& printer, std::optional<int> paperId) override;
    PrintResult Print(const PrintJob& job) override;
    // The last job's PDF (empty before the first).
    const std::filesystem::path& LastPdf() const { return lastPdf_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path lastPdf_;
};

std::unique_ptr<PrintBackend> MakePrintBackend();

}  // namespace k470::panel::print
