/*
 * Claims a dated, numbered file for a scan and writes the held page to it, as a one-page PDF or
 * through the table of the other formats. The PDF is assembled in memory and reaches the disk
 * through a PendingFile, committed last.
 */
#include "panel/dialogs/CScanFileDlg.h"

#include <fstream>
#include <sstream>

#include "panel/imagefiles/ImageFile.h"
#include "platform/paths/PendingFile.h"

namespace k470::panel {

namespace fs = std::filesystem;

CScanFileDlg::CScanFileDlg(ScanFlowContext context, IScanToView& view)
    : ScanFlow(FileConfig(), std::move(context), view) {}

std::optional<fs::path> CScanFileDlg::DatedName(const std::string& folder, const FileTypeSpec& type) {
    // The folder must already end in a slash, since none is added here: "/scans/" gives
    // "/scans/2024_03_05".
    const std::string day = folder + DayFolderName(ctx_.today());
    std::optional<fs::path> out;
    if (ctx_.fs.isDirectory(day) || ctx_.fs.makeDirectory(day))
        out = ClaimNumbered(ctx_.fs, day, m_settings.fileName, type.ext, 1);
    if (!out) Message(kUnableToOpenOrDenied);
    return out;
}

bool CScanFileDlg::WriteOutput(const fs::path& out, const FileTypeSpec& type) {
    return type.kind == WriteKind::Pdf ? WritePdf(out) : WriteByTable(out, type);
}

// One page, a new document each scan. Both parts are built in memory and the file is put in place
// whole, so a page the writer refuses leaves no half-made PDF behind.
bool CScanFileDlg::WritePdf(const fs::path& out) {
    const image::CImageBuffer* held = ctx_.control.page();
    if (!held) return false;
    CImage page(held->Clone());
    CImageFile file;
    file.SetPdfStart(1);
    file.SetPdfFinish(0);
    // Only 24-bit pages get JPEG data, which must be set before the first WritePdf call.
    if (page.GetBitsPerPixel() == 24) {
        std::vector<uint8_t> jpeg;
        if (file.MakeJpeg(page, jpeg) != 0) return false;
        file.SetPageJpeg(std::move(jpeg));
    }
    // Both WritePdf calls append to this one stream, so their order is the order in the file.
    std::ostringstream bytes;
    if (file.WritePdf(&page, bytes, 1) != 1) return false;
    file.SetPdfFinish(1);
    if (file.WritePdf(&page, bytes, 1) != 1) return false;

    platform::paths::PendingFile pending(out);
    if (!pending.ok()) return false;
    {
        // The inner block closes the stream before the commit. The checked flush also reports a
        // failed open or write, and then nothing is committed.
        std::ofstream f(pending.path(), std::ios::binary | std::ios::trunc);
        const std::string s = bytes.str();
        f.write(s.data(), std::streamsize(s.size()));
        if (!f.flush()) return false;
    }
    return pending.commit();
}

}  // namespace k470::panel
