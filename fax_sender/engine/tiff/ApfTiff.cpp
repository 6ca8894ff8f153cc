/*
 * Repackages each page of an APF file as one TIFF page. The coded lines of a page are gathered
 * into a single strip, which goes to the writer along with the width, row count and resolution
 * taken from the page. The first failure ends the run, and the writer is closed only when every
 * page went through.
 */
#include "fax_sender/engine/tiff/ApfTiff.h"

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/apf/ApfReader.h"
#include "fax_sender/engine/convert/FaxConverter.h"
#include "platform/codecs/FaxTiff.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace k470::kelvane {

// The APF file is opened before the writer is created, so an unreadable source never touches the
// TIFF path.
int writeApfAsTiff(const std::string& apfPath, const std::string& tiffPath, std::string& error) {
    TApfReader reader;
    int rc = reader.OpenFaxFile(apfPath);
    if (rc != ecOK) {
        error = apfPath + ": " + faxErrorText(rc);
        return rc;
    }
    std::unique_ptr<platform::codecs::faxtiff::FaxTiffWriter> tif =
        platform::codecs::faxtiff::FaxTiffWriter::Create(tiffPath, error);
    if (!tif) return ecAccessDenied;
    std::vector<uint8_t> strip;
    std::vector<uint8_t> line(kMaxLineRecord);
    const unsigned pages = reader.header().pageCount;
    for (unsigned page = 1; page <= pages && rc == ecOK; ++page) {
        TPageHeaderRec ph{};
        rc = reader.SeekPage(page, ph);
        if (rc != ecOK) break;
        strip.clear();
        uint32_t rows = 0;
        for (;;) {
            uint16_t n = 0;
            bool end = false;
            rc = reader.ReadPageLine(line.data(), n, end);
            if (rc != ecOK || end) break;
            // The end-of-page record is the return to control, not a row.
            if (n == kEndOfPageLength && std::memcmp(line.data(), kEndOfPageCode.data(), n) == 0) continue;
            // Only the first n bytes belong to this line; the buffer is reused and may hold older
            // data beyond them. Rows are counted here so that the number given to the writer
            // matches the lines in the strip.
            strip.insert(strip.end(), line.begin(), line.begin() + n);
            ++rows;
        }
        if (rc != ecOK) break;
        const platform::codecs::faxtiff::FaxPageFormat format{(ph.flags & pfWideLine) ? kWideWidth : kStandardWidth,
                                                              rows, (ph.flags & pfHighRes) != 0};
        // The reader counts pages from 1 and the writer is given them from 0, so the first of
        // three pages is passed as 0 of 3.
        if (!tif->WriteCodedPage(format, static_cast<uint16_t>(page - 1), static_cast<uint16_t>(pages), strip)) {
            rc = ecDiskFull;
            error = tiffPath + ": writing page " + std::to_string(page) + " failed";
        }
    }
    std::string why;
    // Close can still fail after every page was written, and that is reported as a disk error with
    // the writer's own reason.
    if (rc == ecOK && !tif->Close(&why)) {
        rc = ecDiskFull;
        error = tiffPath + ": " + why;
    }
    // A writer given up leaves whatever the name held before.
    if (rc != ecOK && error.empty()) error = apfPath + ": " + faxErrorText(rc);
    return rc;
}

}  // namespace k470::kelvane
