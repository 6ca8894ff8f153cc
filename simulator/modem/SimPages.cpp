#include "simulator/modem/SimPages.h"

#include "fax_sender/engine/tiff/ApfTiff.h"

#include <fstream>
#include <tiffio.h>
#include <vector>

namespace k470::sim::modem {

bool writePageTiff(const SimPage& page, const std::string& path, std::string& error)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) {
        error = "cannot create " + path;
        return false;
    }
    kelvane::setFaxPageTags(t, page.wide ? 2048 : 1728, static_cast<uint32_t>(page.rows), page.fine);
    const bool ok = TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(page.data.data()),
                                      static_cast<tmsize_t>(page.data.size())) >= 0;
    TIFFClose(t);
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool writePagePbm(const SimPage& page, const std::string& tiffPath, const std::string& pbmPath, std::string& error)
{
    TIFF* t = TIFFOpen(tiffPath.c_str(), "r");
    if (!t) {
        error = "cannot open " + tiffPath;
        return false;
    }
    const uint32_t w = page.wide ? 2048 : 1728;
    std::ofstream out(pbmPath, std::ios::binary);
    out << "P4\n" << w << " " << page.rows << "\n";
    std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    bool ok = true;
    for (int y = 0; y < page.rows && ok; ++y) {
        ok = TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y)) >= 0;
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(w / 8));
    }
    TIFFClose(t);
    if (!ok)
        error = "page does not decode";
    return ok && out.good();
}

}  // namespace k470::sim::modem
