/*
 * Stores a received page's coded bytes as a one-page TIFF, 2048 or 1728 pixels wide, and turns
 * such a TIFF into a binary PBM. The PBM is built from the file on disk, not from the page passed
 * in, so writePageTiff has to run first with the same path.
 */
#include "simulator/modem/SimPages.h"

#include "platform/codecs/FaxTiff.h"
#include "platform/paths/PendingFile.h"

#include <string>
#include <vector>

namespace k470::sim::modem {

namespace faxtiff = platform::codecs::faxtiff;

bool writePageTiff(const SimPage& page, const std::string& path, std::string& error) {
    auto w = faxtiff::FaxTiffWriter::Create(path, error);
    if (!w) return false;
    const faxtiff::FaxPageFormat f{page.wide ? 2048u : 1728u, static_cast<uint32_t>(page.rows), page.fine};
    if (!w->WriteCodedPage(f, 0, 1, page.data)) {
        error = "cannot write " + path;
        return false;
    }
    w->Close();
    return true;
}

bool writePagePbm(const SimPage& page, const std::string& tiffPath, const std::string& pbmPath, std::string& error) {
    const faxtiff::DecodedFaxTiff d = faxtiff::DecodeFaxTiff(tiffPath);
    if (d.errors || d.pages.size() != 1) {
        error = d.messages.empty() ? "page does not decode" : d.messages;
        return false;
    }
    const auto& p = d.pages[0];
    std::string pbm = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.rows.size()) + "\n";
    std::string row((p.width + 7) / 8, '\0');
    for (const auto& r : p.rows) {
        std::fill(row.begin(), row.end(), 0);
        // Pixels are packed from the top bit down: x = 10 sets 0x20 in byte 1. A short row stays
        // white to its end.
        for (std::size_t x = 0; x < r.size() && x < p.width; ++x)
            if (r[x]) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        pbm += row;
    }
    (void)page;
    error = platform::paths::writeWholeFile(pbmPath, pbm);
    return error.empty();
}

}  // namespace k470::sim::modem
