/*
 * Prints a held page either on a system printer or into a numbered PDF with a text record beside
 * it. In both cases a job goes through Configure for its options and then Paint for the drawing,
 * so the two outputs differ mainly in how the QPrinter is set up. Metrics must describe the same
 * page and resolution that Print later uses, because a job's target rectangle is given in those
 * device pixels. A printer that cannot be found is an exception from Papers, nothing from Metrics
 * and PrinterGone from Print.
 */
#include "panel/print/qt/QtPrintBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPageSize>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "panel/imaging/ImagingControl.h"

namespace k470::panel::print {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The print system's job options that Qt has no call for (the quality level) travel in this property
// of the print engine, as name/value pairs, to the system's print plugin.
const QPrintEngine::PrintEnginePropertyKey kSystemJobOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The print-quality values of the system's job options, as text: 3 is draft, 4 normal and 5 high.
const char* QualityValue(PrintQuality q) {
    switch (q) {
        case PrintQuality::High: return "5";
        case PrintQuality::Draft: return "3";
        default: return "4";
    }
}

const char* QualityName(PrintQuality q) {
    switch (q) {
        case PrintQuality::High: return "high";
        case PrintQuality::Draft: return "draft";
        default: return "normal";
    }
}

// Sets everything of the job on the printer except its output; false when the page id is unknown.
void Configure(QPrinter& printer, const PrintJob& job) {
    printer.setDocName(Q(job.documentName));
    printer.setCopyCount(job.copies);
    // Without a paper id the printer keeps the size it already has. The id is the Windows paper
    // number, so 9 selects A4.
    if (job.paperId) printer.setPageSize(QPageSize(QPageSize::id(*job.paperId)));
    printer.setColorMode(job.color ? QPrinter::Color : QPrinter::GrayScale);
}

// Draws the page; false when the device could not be opened.
bool Paint(QPrinter& printer, const PrintJob& job) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    bool ok = true;
    try {
        // A job without a page still succeeds and leaves the sheet blank.
        if (job.page)
            job.page->draw(painter, QRectF(job.target.left, job.target.top, job.target.width, job.target.height));
    } catch (const std::exception&) {
        ok = false;
    }
    // end() comes first in the expression so that the painter is finished even after drawing
    // threw; the other way round, a failed drawing would skip it.
    return painter.end() && ok;
}

// Qt gives one resolution for both axes, so it fills dpiX and dpiY alike. The paint rectangle is
// the page less its margins, measured at that same resolution.
std::optional<DeviceMetrics> MetricsOf(QPrinter& printer) {
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    return DeviceMetrics{area.width(), area.height(), printer.resolution(), printer.resolution()};
}

}  // namespace

std::vector<std::string> QtPrintBackend::Printers() {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

std::string QtPrintBackend::DefaultPrinter() { return QPrinterInfo::defaultPrinterName().toStdString(); }

std::vector<PaperEntry> QtPrintBackend::Papers(const std::string& name) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(Q(name));
    if (info.isNull()) throw PrintError("The printer " + name + " cannot be found.");
    std::vector<PaperEntry> papers;
    for (const QPageSize& size : info.supportedPageSizes())
        papers.push_back({size.name().toStdString(), size.windowsId()});
    return papers;
}

std::optional<DeviceMetrics> QtPrintBackend::Metrics(const std::string& name, std::optional<int> paperId) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(Q(name));
    if (info.isNull()) return std::nullopt;
    QPrinter printer(info, QPrinter::HighResolution);
    // The paper has to be set before measuring, since the printable area follows from it.
    if (paperId) printer.setPageSize(QPageSize(QPageSize::id(*paperId)));
    return MetricsOf(printer);
}

PrintResult QtPrintBackend::Print(const PrintJob& job) {
    // Looked up afresh for each job, as the printer may have gone since its metrics were read.
    const QPrinterInfo info = QPrinterInfo::printerInfo(Q(job.printer));
    if (info.isNull()) return PrintResult::PrinterGone;
    QPrinter printer(info, QPrinter::HighResolution);
    Configure(printer, job);
    if (QPrintEngine* engine = printer.printEngine()) {
        // The list is read, extended and written back so that options already on the engine
        // survive. It is flat, each name followed by its value, and has to be in place before
        // Paint starts the job.
        QStringList options = engine->property(kSystemJobOptions).toStringList();
        options << QStringLiteral("print-quality") << QString::fromLatin1(QualityValue(job.quality));
        engine->setProperty(kSystemJobOptions, options);
    }
    return Paint(printer, job) ? PrintResult::Printed : PrintResult::Failed;
}

std::vector<PaperEntry> PdfPrintBackend::Papers(const std::string& printer) {
    if (printer != kPrinterName) throw PrintError("The printer " + printer + " cannot be found.");
    std::vector<PaperEntry> papers;
    for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A5})
        papers.push_back({QPageSize::name(id).toStdString(), QPageSize::windowsId(id)});
    return papers;
}

std::optional<DeviceMetrics> PdfPrintBackend::Metrics(const std::string& printer, std::optional<int> paperId) {
    if (printer != kPrinterName) return std::nullopt;
    // The A4 fallback has to match the one in Print, or a target computed from these metrics would
    // not fit the page.
    const QPageSize size(paperId ? QPageSize::id(*paperId) : QPageSize::A4);
    // From the paper's own measure (A4: 210 x 297 mm is 2480 x 3508 at 300 dpi), not its rounded points.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Rounded rather than cut: 297 mm comes to 3507.87 pixels, which truncation would make 3507.
    return DeviceMetrics{int(std::lround(mm.width() / 25.4 * kDpi)), int(std::lround(mm.height() / 25.4 * kDpi)), kDpi,
                         kDpi};
}

PrintResult PdfPrintBackend::Print(const PrintJob& job) {
    if (job.printer != kPrinterName) return PrintResult::PrinterGone;
    std::error_code ec;
    // The error code is not looked at here: if the folder is still missing, the open below fails
    // and ends the job.
    fs::create_directories(folder_, ec);
    // Claim the next number so that two copies never share a file.
    fs::path pdf;
    for (int n = 1; n <= 9999 && pdf.empty(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Copy%04d.pdf", n);
        const fs::path candidate = folder_ / name;
        // O_EXCL makes the check and the creation one step, so another process cannot take the
        // same number in between. The empty file holds the name until Qt writes the PDF over it.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            pdf = candidate;
        } else if (errno != EEXIST) {
            // Only a name already taken is worth another number; a missing folder or a refused
            // permission would fail for each of them.
            return PrintResult::Failed;
        }
    }
    // All 9999 names are in use.
    if (pdf.empty()) return PrintResult::Failed;

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    printer.setResolution(kDpi);
    // Zero margins make the paintable area the whole paper, which is what Metrics reports.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    PrintJob onePage = job;
    // The copies are the print system's business: the file holds the page once, the record the count.
    onePage.copies = 1;
    Configure(printer, onePage);
    // Configure leaves the size alone when the job names no paper, so the default is set here.
    if (!job.paperId) printer.setPageSize(QPageSize(QPageSize::A4));
    if (!Paint(printer, job)) {
        // Removes the claimed file, which frees its number for the next job.
        fs::remove(pdf, ec);
        return PrintResult::Failed;
    }
    fs::path record = pdf;
    record.replace_extension(".job");
    std::ofstream out(record);
    // Written from the original job, not onePage: a job for three copies records copies=3 beside a
    // PDF holding the page once. The quality level has no effect on the PDF and appears only here.
    out << "printer=" << job.printer << "\n"
        << "copies=" << job.copies << "\n"
        << "paper=" << (job.paperId ? std::to_string(*job.paperId) : std::string("printer")) << "\n"
        << "quality=" << QualityName(job.quality) << "\n"
        << "color=" << (job.color ? "color" : "monochrome") << "\n"
        << "document=" << job.documentName << "\n"
        << "target=" << job.target.left << "," << job.target.top << "," << job.target.width << "," << job.target.height
        << "\n";
    // Closing flushes the buffer, so a late write error shows in the stream state tested next.
    // LastPdf moves on only once both files are written.
    out.close();
    if (!out) return PrintResult::Failed;
    lastPdf_ = pdf;
    return PrintResult::Printed;
}

std::unique_ptr<PrintBackend> MakePrintBackend() {
    const char* choice = std::getenv("K470_PRINTER");
    // rfind with position 0 tests the prefix only, and the folder is what follows its four
    // characters: "pdf:/tmp/out" gives "/tmp/out".
    if (choice && std::string(choice).rfind("pdf:", 0) == 0) return std::make_unique<PdfPrintBackend>(choice + 4);
    return std::make_unique<QtPrintBackend>();
}

}  // namespace k470::panel::print
