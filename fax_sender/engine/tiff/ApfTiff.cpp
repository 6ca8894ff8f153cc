#include "fax_sender/engine/tiff/ApfTiff.h"

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/apf/ApfReader.h"
#include "fax_sender/engine/convert/FaxConverter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace k470::kelvane {

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

void setFaxPageTags(TIFF* t, uint32_t width, uint32_t rows, bool fine)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
}

int writeApfAsTiff(const std::string& apfPath, const std::string& tiffPath, std::string& error)
{
    TApfReader reader;
    int rc = reader.OpenFaxFile(apfPath);
    if (rc != ecOK) {
        error = apfPath + ": " + faxErrorText(rc);
        return rc;
    }
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(tiffPath.c_str(), "w"));
    if (!tif) {
        error = tiffPath + ": cannot create the TIFF file";
        return ecAccessDenied;
    }
    std::vector<uint8_t> strip;
    std::vector<uint8_t> line(kMaxLineRecord);
    const unsigned pages = reader.header().pageCount;
    for (unsigned page = 1; page <= pages && rc == ecOK; ++page) {
        TPageHeaderRec ph{};
        rc = reader.SeekPage(page, ph);
        if (rc != ecOK)
            break;
        strip.clear();
        uint32_t rows = 0;
        for (;;) {
            uint16_t n = 0;
            bool end = false;
            rc = reader.ReadPageLine(line.data(), n, end);
            if (rc != ecOK || end)
                break;
            // The end-of-page record is the return to control, not a row.
            if (n == kEndOfPageLength && std::memcmp(line.data(), kEndOfPageCode.data(), n) == 0)
                continue;
            strip.insert(strip.end(), line.begin(), line.begin() + n);
            ++rows;
        }
        if (rc != ecOK)
            break;
        TIFF* t = tif.get();
        const uint32_t width = (ph.flags & pfWideLine) ? kWideWidth : kStandardWidth;
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        setFaxPageTags(t, width, rows, (ph.flags & pfHighRes) != 0);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page - 1), static_cast<uint16_t>(pages));
        if (TIFFWriteRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 ||
            !TIFFWriteDirectory(t)) {
            rc = ecDiskFull;
            error = tiffPath + ": writing page " + std::to_string(page) + " failed";
        }
    }
    if (rc != ecOK) {
        if (error.empty())
            error = apfPath + ": " + faxErrorText(rc);
        tif.reset();
        std::remove(tiffPath.c_str());
    }
    return rc;
}

}  // namespace k470::kelvane
