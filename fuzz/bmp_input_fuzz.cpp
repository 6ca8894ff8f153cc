// Feeds arbitrary bytes to the BMP input as a picture: parse, deliver every raster row at both
// line widths with centring, and code each row as the converter would.
#include "fax_sender/engine/convert/BmpInput.h"

#include <cstdint>
#include <memory>
#include <vector>

using namespace k470::kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto picture = std::make_unique<BmpImage>();
    if (picture->parse(std::vector<uint8_t>(data, data + size)) != 0) return 0;
    FaxCvtPtr rec;
    if (bcInitBmpConverter(rec) != 0) return 0;
    // Small pictures also go through the wide, fine, uncentred path.
    acSetResolutionWidth(*rec, size % 2 ? 2 : 1);
    acSetResolutionMode(*rec, size % 3 == 0);
    if (size % 5 == 0) acOptionsOff(*rec, fcCenterImage);
    acOptionsOn(*rec, fcHalfHeight);
    if (bcSetInputBitmap(*rec, std::move(picture)) == 0 && bcOpenBitmap(*rec, "") == 0) {
        for (;;) {
            std::fill(rec->rasterLine.begin(), rec->rasterLine.end(), 0);
            int n = 0;
            bool end = false, more = false;
            if (bcGetBitmapRasterLine(*rec, rec->rasterLine.data(), n, end, more) != 0 || end) break;
            acCompressRasterLine(*rec, rec->rasterLine.data());
        }
    }
    bcCloseBitmap(*rec);
    bcDoneBmpConverter(rec);
    return 0;
}
