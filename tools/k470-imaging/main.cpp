// k470-imaging: the panel program's imaging control from the command line. It acquires a page from the
// data source as a scan-to dialog does (or loads a file), changes its brightness as the copy dialog
// does, saves it by the control's format code, and can draw it into an A4 PDF page as a copy is printed.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/image/BmpCodec.h"
#include "common/image/ImageFileLimits.h"
#include "panel/imaging/ImagingControl.h"
#include "panel/imaging/PageFiles.h"
#include "panel/imaging/TwainAcquirer.h"
#include "platform/args/NumberArg.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

namespace {

using k470::image::CImageBuffer;
namespace im = k470::panel::imaging;

const char* kUsage =
    "usage: k470-imaging (--acquire [--dpi N] [--mode color|gray|bw] | --in IMAGE) [--brightness V]\n"
    "                    --format CODE [--bpp N] [--quality Q] --out PATH [--page OUT.pdf]\n"
    "--format: 1 PCX, 3 TIFF, 4 TGA, 6 BMP, 10 JPEG, 15 WMF, 75 PNG, 116 EMF\n"
    "--bpp: bits per pixel asked of the save (default: the page's own; 8 or more makes a 1-bit page grey)\n"
    "--quality: JPEG quality 1..100 (default -2, which is 75)\n"
    "--brightness: -100..100, as the copy dialog's slider\n"
    "--page: draws the page into an A4 PDF page (its scanned size, made smaller to fit)\n";

// Returns 2, the exit code for a wrong command line, so callers can write "return usage()"; failed
// files and acquisitions return 1 instead.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A BMP keeps its own depth and palette; other files go through Qt's readers into the depths the
// control holds.
std::unique_ptr<CImageBuffer> loadImage(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!k470::image::ReadImageFile(path, bytes, &why)) {
        *error = "cannot read " + path + ": " + why;
        return nullptr;
    }
    // The kind is taken from the first two bytes, not from the name; the size test keeps an empty
    // or one-byte file from being indexed.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        auto img = k470::image::DecodeBmp(bytes, error);
        // An 8-bit BMP is kept as it is only when its palette is the plain grey ramp, entry i
        // being (i, i, i). With any other palette the pixel values are not grey levels, so the
        // file goes on to Qt below and is held as grey or RGB.
        if (img && img->GetFormat() == k470::image::kFormat8) {
            bool grey = true;
            for (int i = 0; i < 256 && grey; ++i) {
                const uint8_t* p = img->GetPalette() + 3 * i;
                grey = p[0] == i && p[1] == i && p[2] == i;
            }
            if (grey) return img;
        } else if (img && (img->GetFormat() == k470::image::kFormat1 || img->GetFormat() == k470::image::kFormat24)) {
            return img;
        } else if (!img) {
            // DecodeBmp was handed the caller's error string, and a BMP it refuses is not tried
            // again with Qt.
            return nullptr;
        }
    }
    QImage q;
    if (!q.loadFromData(bytes.data(), int(bytes.size()))) {
        *error = "cannot read " + path + " as an image";
        return nullptr;
    }
    // Dots per metre to dots per inch, rounded: a file at 300 dpi stores 11811, and 11811 * 0.0254
    // = 299.9994, which a plain cast would cut to 299.
    const int dpiX = int(std::lround(q.dotsPerMeterX() * 0.0254)), dpiY = int(std::lround(q.dotsPerMeterY() * 0.0254));
    auto img = std::make_unique<CImageBuffer>();
    const int w = q.width(), h = q.height();
    // isGrayscale() looks at the content, so a file in a colour format whose pixels are all grey
    // is also held with one channel.
    if (q.format() == QImage::Format_Grayscale8 || q.isGrayscale()) {
        q = q.convertToFormat(QImage::Format_Grayscale8);
        img->Create(1, 8, w, h, dpiX, dpiY);
        // The same identity ramp that the BMP branch tests for, three bytes an entry.
        for (int i = 0; i < 256; ++i) std::memset(img->GetPalette() + 3 * i, i, 3);
        // Copied row by row because Qt pads each scan line to a multiple of 4 bytes while the rows
        // here lie w bytes apart: at w = 10 Qt's rows are 12 bytes long, and one large copy would
        // shear the picture.
        for (int y = 0; y < h; ++y) std::memcpy(img->GetPixels() + size_t(y) * w, q.constScanLine(y), size_t(w));
    } else {
        q = q.convertToFormat(QImage::Format_RGB888);
        img->Create(3, 8, w, h, dpiX, dpiY);
        for (int y = 0; y < h; ++y)
            std::memcpy(img->GetPixels() + size_t(y) * w * 3, q.constScanLine(y), size_t(w) * 3);
    }
    return img;
}

// The copy dialog's printing in small: the page at its scanned size, made smaller to fit an A4 page.
bool drawPage(const im::ImagingControl& control, const std::string& pdf, std::string* error) {
    // A page without a usable horizontal resolution is drawn as if scanned at 300 dpi.
    const int dpi = control.xResolution() > 0 ? control.xResolution() : 300;
    // The PDF is written under pending.path() and takes its real name only at commit(), so each
    // early return below comes before the target is replaced.
    k470::platform::paths::PendingFile pending(pdf);
    if (!pending.ok()) {
        *error = pending.error();
        return false;
    }
    // Through a file of ours: the writer itself says nothing of bytes the system refused.
    QFile file(QString::fromStdString(pending.path().string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = "cannot write " + pdf + ": " + file.errorString().toStdString();
        return false;
    }
    QPdfWriter writer(&file);
    // Page size, margins and resolution have to be set before the painter begins on the writer.
    // With the writer at the page's own dpi one unit is one scanned pixel, and without margins
    // width() and height() span the whole sheet, about 2480 x 3508 units at 300 dpi.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(dpi);
    // Declared after the file and the writer, so on an early return it is destroyed before the two
    // it draws through.
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    const double pw = writer.width(), ph = writer.height();
    const double w = control.width();
    // The writer has one resolution for both directions, so rows are converted to horizontal
    // units: 1100 rows at 100 dpi on a page 200 dpi across become 1100 * 200 / 100 = 2200.
    const double h = control.height() * (control.yResolution() > 0 ? double(dpi) / control.yResolution() : 1.0);
    // The 1.0 keeps small pages from being enlarged. A page 2550 x 3300 at 300 dpi is too wide for
    // A4's 2480 units and gets about 0.97 in both directions, which keeps its proportions.
    const double scale = std::min({1.0, pw / w, ph / h});
    control.draw(painter, QRectF(0, 0, w * scale, h * scale));
    // Ending the painter writes the rest of the PDF, so it must come before the flush and the
    // error test, or a full disk met at the end would go unnoticed.
    if (!painter.end()) return false;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        *error = "cannot write " + pdf + ": " + file.errorString().toStdString();
        return false;
    }
    file.close();
    if (!pending.commit()) {
        *error = pending.error();
        return false;
    }
    return true;
}

// Declared ahead because start() calls it while its body stands below main(), in the same unnamed
// namespace opened again.
int run(bool acquire, const std::string& in, const std::string& out, const std::string& page, const std::string& mode,
        int dpi, int brightness, int format, int bpp, int quality, int argc, char** argv);

// working: the file the run is on, for the message when something escapes it.
int start(int argc, char** argv, std::string& working) {
    // A tool: without a display it draws off screen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool acquire = false;
    std::string in, out, page, mode = "color";
    int dpi = 300, brightness = 0, format = -1, bpp = -1, quality = im::kDefaultQuality;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Apart from --acquire each option takes a value, so any other word in last place ends in
        // the usage text.
        const bool hasValue = i + 1 < argc;
        if (a == "--acquire") {
            acquire = true;
        } else if (!hasValue) {
            return usage();
        } else if (a == "--in") {
            in = argv[++i];
        } else if (a == "--out") {
            out = argv[++i];
        } else if (a == "--page") {
            page = argv[++i];
        } else if (a == "--mode") {
            mode = argv[++i];
            if (mode != "color" && mode != "gray" && mode != "bw") return usage();
        } else if (a == "--dpi" || a == "--brightness" || a == "--format" || a == "--bpp" || a == "--quality") {
            int v = 0;
            try {
                // The limits are those of a short, to which run() later narrows these numbers, so
                // the casts there lose nothing.
                v = k470::platform::args::WholeNumberAs<int>(argv[++i], a, -32768, 32767);
            } catch (const k470::platform::args::ArgError& e) {
                std::fprintf(stderr, "k470-imaging: %s\n", e.what());
                return usage();
            }
            (a == "--dpi"          ? dpi
             : a == "--brightness" ? brightness
             : a == "--format"     ? format
             : a == "--bpp"        ? bpp
                                   : quality) = v;
        } else {
            return usage();
        }
    }
    // The first comparison is true when both sources are named or neither is: with --acquire and
    // --in it reads true == true, with neither false == false.
    if (acquire == !in.empty() || out.empty() || !im::IsFileFormat(short(format)) || brightness < -100 ||
        brightness > 100 || dpi <= 0)
        return usage();
    // Nothing the user named twice is overwritten, and a name that may not be replaced is refused
    // before a page is scanned for it.
    namespace paths = k470::platform::paths;
    if ((!in.empty() && (paths::sameFile(in, out) || (!page.empty() && paths::sameFile(in, page)))) ||
        (!page.empty() && paths::sameFile(out, page))) {
        std::fprintf(stderr, "k470-imaging: %s: an output can not be the input or the other output\n",
                     (!page.empty() && paths::sameFile(out, page) ? page : out).c_str());
        return 2;
    }
    for (const std::string& target : {out, page}) {
        if (target.empty()) continue;
        if (const std::string problem = paths::outputProblem(target); !problem.empty()) {
            std::fprintf(stderr, "k470-imaging: %s\n", problem.c_str());
            return 1;
        }
    }
    // An acquisition has no input file, so the output stands for the run in a message.
    working = acquire ? out : in;
    return run(acquire, in, out, page, mode, dpi, brightness, format, bpp, quality, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // Lives outside the lambda and is captured by reference, so the name start() stores is still
    // there after an exception has unwound start().
    std::string working;
    return k470::platform::runGuarded("k470-imaging", working, [&] { return start(argc, argv, working); });
}

namespace {

int run(bool acquire, const std::string& in, const std::string& out, const std::string& page, const std::string& mode,
        int dpi, int brightness, int format, int bpp, int quality, int argc, char** argv) {
    // Qt reads QT_QPA_PLATFORM while this object is constructed, so start() has to set the
    // variable before calling run(). It also has to exist before anything is painted.
    QGuiApplication app(argc, argv);
    im::ImagingControl control(std::make_unique<im::TwainAcquirer>());
    control.setFlag(im::kIdFlag275, true);
    control.setSourceName("Velkaro_K470");
    if (acquire) {
        // As a scan-to dialog asks for its page: the source's interface hidden, an A4-wide frame.
        control.setFlag(im::kIdShowSourceUi, false);
        control.setFlag(im::kIdFlag7, false);
        control.setFlag(im::kIdFlag545, false);
        control.setTransferOption(0);
        control.setResolution(short(dpi));
        // TWAIN's pixel types: 2 is RGB, 1 grey, 0 black and white. start() has refused other
        // modes, so the last branch means "bw".
        control.setPixelType(mode == "color" ? 2 : mode == "gray" ? 1 : 0);
        // The frame is in 1/1440 inch: 16834 / 1440 = 11.69 in high and 12240 / 1440 = 8.5 in
        // wide.
        control.setFrameHeight(16834);
        control.setFrameWidth(12240);
        control.setAppName("Quintaven");
        const short rc = control.acquire(nullptr);
        if (rc != 0) {
            std::fprintf(stderr, "k470-imaging: the acquisition failed with code %d\n", rc);
            return 1;
        }
    } else {
        std::string error;
        auto img = loadImage(in, &error);
        if (!img) {
            std::fprintf(stderr, "k470-imaging: %s\n", error.c_str());
            return 1;
        }
        // The control takes over the image; from here a loaded page and an acquired one go the
        // same way.
        control.hold(std::move(img));
    }
    try {
        if (brightness != 0) {
            // The change is made with auto refresh off and carried out by applyPending(), which
            // has to run before the save and the PDF page below use the image.
            control.setFlag(im::kIdAutoRefresh, false);
            // The control counts in tenths of the slider's step: 35 becomes 350, and the limits of
            // -100..100 give -1000..1000, well within a short.
            control.adjustBrightness(short(brightness * 10));
            control.applyPending();
            control.setFlag(im::kIdAutoRefresh, true);
        }
        std::string error;
        // Without --bpp the depth asked for is that of the page now held; the quality is passed on
        // as given, its default of -2 included.
        if (control.save(out, short(format), short(bpp < 0 ? control.bitsPerPixel() : bpp), short(quality), 0,
                         &error) != 0) {
            std::fprintf(stderr, "k470-imaging: %s was not written: %s\n", out.c_str(), error.c_str());
            return 1;
        }
        std::printf("k470-imaging: wrote %s (%d x %d, %d-bit, %d dpi)\n", out.c_str(), int(control.width()),
                    int(control.height()), control.bitsPerPixel(), control.xResolution());
        // Drawn from the page the control holds, not from the saved file. If this step fails the
        // exit code is 1, yet the file saved above stays.
        if (!page.empty()) {
            std::string why;
            if (!drawPage(control, page, &why)) {
                // drawPage() leaves the reason empty when the painter could not begin or end, and
                // the colon is then left out too.
                std::fprintf(stderr, "k470-imaging: %s was not written%s\n", page.c_str(),
                             why.empty() ? "" : (": " + why).c_str());
                return 1;
            }
            std::printf("k470-imaging: wrote %s\n", page.c_str());
        }
    } catch (const im::ImagingError& e) {
        std::fprintf(stderr, "k470-imaging: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace
