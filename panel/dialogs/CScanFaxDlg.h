#pragma once
// Scan-to-Fax: one page, black and white at 200 dpi whatever the lists hold, kept as a BMP in the
// user's folder, then handed to the fax sender: written as fax.bmp in the fax folder and the sender
// started from the model folder with no arguments. Nothing else passes between the two programs.

#include "common/image/CImageBuffer.h"
#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

inline constexpr const char* kFaxSenderProgram = "kelvane";
inline constexpr const char* kFaxHandOverName = "fax.bmp";

// Writes the page where the fax sender reads it: a 1-bit page with palette 0 black and 1 white (its
// bits turned when the page had them the other way), any other page as it is. The file is written
// under a temporary name and renamed, so a sender still reading the previous page never sees half a
// file. False when it could not be written (nothing is left behind then).
bool WriteFaxPage(const image::CImageBuffer& page, const std::filesystem::path& file, std::string* error = nullptr);

class CScanFaxDlg : public ScanFlow {
public:
    CScanFaxDlg(ScanFlowContext context, IScanToView& view);

protected:
    void SetTwainCaps() override;
    bool WriteOutput(const std::filesystem::path& out, const FileTypeSpec& type) override;
    bool HandOver(const std::filesystem::path& out) override;
};

}  // namespace k470::panel
