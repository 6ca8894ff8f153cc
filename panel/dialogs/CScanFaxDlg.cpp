#include "panel/dialogs/CScanFaxDlg.h"

#include <cstdio>
#include <cstring>

#include "panel/imaging/PageFiles.h"
#include "platform/paths/Paths.h"

namespace k470::panel {

namespace fs = std::filesystem;
namespace im = imaging;

namespace {
constexpr short kFaxDpi = 200;
constexpr short kBlackAndWhite = 0;
constexpr long kFrameHeightTwips = 16834;
constexpr long kFrameWidthTwips = 12240;

int Luminance(const uint8_t* rgb) { return rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114; }
}  // namespace

bool WriteFaxPage(const image::CImageBuffer& page, const fs::path& file, std::string* error) {
    const image::CImageBuffer* out = &page;
    image::CImageBuffer blackFirst;
    const uint8_t* pal = page.GetPalette();
    if (page.GetFormat() == image::kFormat1 && pal) {
        if (!blackFirst.Create(1, 1, page.GetWidth(), page.GetHeight(), page.GetXResolution(), page.GetYResolution())) {
            if (error) *error = "Not enough memory for the fax page.";
            return false;
        }
        const bool turn = Luminance(pal) > Luminance(pal + 3);
        const uint8_t* src = page.GetPixels();
        uint8_t* dst = blackFirst.GetPixels();
        for (size_t i = 0; i < page.GetPixelBytes(); ++i) dst[i] = turn ? uint8_t(~src[i]) : src[i];
        const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
        std::memcpy(blackFirst.GetPalette(), blackWhite, sizeof blackWhite);
        out = &blackFirst;
    }
    // The page is written beside the name and put in place whole: the sender never reads half a page.
    std::string why;
    if (im::SavePage(*out, file, im::kFormatBmp, short(out->GetFormat()), im::kDefaultQuality, &why) != 0) {
        if (error) *error = why;
        return false;
    }
    return true;
}

CScanFaxDlg::CScanFaxDlg(ScanFlowContext context, IScanToView& view)
    : ScanFlow(FaxConfig(), std::move(context), view) {}

void CScanFaxDlg::SetTwainCaps() {
    auto& c = ctx_.control;
    c.setTransferOption(0);
    c.setResolution(kFaxDpi);
    c.setPixelType(kBlackAndWhite);
    c.setFrameHeight(kFrameHeightTwips);
    c.setFrameWidth(kFrameWidthTwips);
}

bool CScanFaxDlg::WriteOutput(const fs::path& out, const FileTypeSpec&) {
    // The user's copy is a keepsake: the fax goes out whether or not it could be written. An empty
    // placeholder is not left behind, though.
    if (ctx_.control.save(out, im::kFormatBmp, ctx_.control.bitsPerPixel(), im::kDefaultQuality) != 0)
        ctx_.fs.remove(out);
    return true;
}

bool CScanFaxDlg::HandOver(const fs::path&) {
    const fs::path dir = platform::paths::faxDir();
    const fs::path file = dir / kFaxHandOverName;
    std::error_code ec;
    fs::create_directory(dir, ec);
    bool saved = false;
    try {
        if (!ctx_.control.page()) throw im::ImagingError("There is no page to hand over.");
        saved = fs::is_directory(dir, ec) && WriteFaxPage(*ctx_.control.page(), file);
    } catch (const std::exception&) {
        Message(PS_FAX_SAVE_FAILURE_DOTS);
        return false;
    }
    if (!saved) Message(PS_FAX_SAVE_FAILURE);
    // No "already running" check: a sender still busy with the last page sends its own.
    if (!ctx_.start((platform::paths::modelDir() / kFaxSenderProgram).string(), {}).started)
        Message(PS_FAX_FAIL_TO_SEND);
    return true;
}

}  // namespace k470::panel
