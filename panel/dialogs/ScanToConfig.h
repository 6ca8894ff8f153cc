#pragma once
// What the members of the scan-to family differ in: section, texts, lists and the file-type table.

#include <cstdint>
#include <string>
#include <vector>

#include "panel/app/PanelState.h"
#include "panel/app/PanelStrings.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

// How the held page becomes the output file.
enum class WriteKind {
    Control,   // the imaging control's save, with the format, bits and quality of the row
    Gif,       // the GIF writer, from the held page
    Metafile,  // a real metafile (WMF or EMF) around the held page
    Pdf,       // the member's PDF path
};

struct FileTypeSpec {
    const char* ext;  // written exactly so: File0001.Bmp
    WriteKind kind;
    short format;       // the control's format code (Control, Metafile)
    bool bitsAtLeast8;  // smaller depths are written as 8-bit
    short quality;      // the control's quality argument
    bool converted;     // withdraws the 1200 dpi entry
};

// Scan-to texts: rows of the panel string table.
inline constexpr PanelString kInvalidFileName = PS_ST_INVALID_FILE_NAME;
inline constexpr PanelString kInvalidPathName = PS_ST_INVALID_PATH_NAME;
inline constexpr PanelString kCreateFolderSuffix = PS_ST_CREATE_FOLDER;
inline constexpr PanelString kCreateFolderSuffixTight = PS_ST_CREATE_FOLDER_TIGHT;
inline constexpr PanelString kOverwriteSuffix = PS_ST_OVERWRITE;
inline constexpr PanelString kOverwriteSuffixApp = PS_ST_OVERWRITE_APP;
inline constexpr PanelString kOverwriteSuffixTight = PS_ST_OVERWRITE_TIGHT;
inline constexpr PanelString kUnableToOpen = PS_ST_UNABLE_TO_OPEN;
inline constexpr PanelString kUnableToOpenOrDenied = PS_ST_UNABLE_OR_DENIED;
inline constexpr PanelString kNameWarning = PS_ST_NAME_WARNING;
inline constexpr PanelString kNameWarningSmall = PS_ST_NAME_WARNING_SMALL;
inline constexpr PanelString kPathWarning = PS_ST_PATH_WARNING;
inline constexpr PanelString kPathWarningApp = PS_ST_PATH_WARNING_APP;
inline constexpr PanelString kBrowseTitle = PS_ST_BROWSE_TITLE;
inline constexpr PanelString kDeleteLinkQuestion = PS_ST_DELETE_LINK;
inline constexpr PanelString kSelectApplication = PS_ST_SELECT_APPLICATION;
inline constexpr PanelString kOpenFileError = PS_ST_OPEN_FILE_ERROR;
inline constexpr PanelString kInstallOcr = PS_ST_INSTALL_OCR;
inline constexpr PanelString kOverwriteSuffixEmail = PS_ST_OVERWRITE_EMAIL;
inline constexpr PanelString kUnableToOpenSmall = PS_ST_UNABLE_TO_OPEN_SMALL;
inline constexpr PanelString kCreateFolderSuffixCn = PS_ST_CREATE_FOLDER_CN;
inline constexpr PanelString kBrowseTitleEmail = PS_ST_BROWSE_TITLE_EMAIL;
inline constexpr const char* kScannerName = "Velkaro_K470";
inline constexpr const char* kAppName = "Quintaven";

struct ScanToConfig {
    PanelFunction function = PanelFunction::File;
    std::string section;      // registry section
    std::string caption;      // window title
    std::string defaultName;  // "File", "Application", "Ocr"
    int backgroundBitmap = 0;
    uint32_t defaultScanMode = 0;
    uint32_t defaultFileType = 0;
    uint32_t defaultImageQuality = 4;  // 300 dpi
    std::vector<std::string> modes = {"Color", "Gray", "B/W"};
    std::vector<int> resolutions;  // dpi by index; an index beyond them scans at 150 dpi
    std::vector<FileTypeSpec> fileTypes;
    bool has1200Rule = true;
    PanelString nameWarning = kNameWarning;
    PanelString pathWarning = kPathWarning;
    PanelString overwriteSuffix = kOverwriteSuffix;
    PanelString createSuffix = kCreateFolderSuffix;
    PanelString applySuffix = kCreateFolderSuffixTight;  // Apply's folder question
    PanelString unableToOpen = kUnableToOpen;            // the output cannot be made
    PanelString browseTitle = kBrowseTitle;
    platform::MsgIcon overwriteIcon = platform::MsgIcon::None;
};

const ScanToConfig& FileConfig();
const ScanToConfig& AppConfig();
const ScanToConfig& OcrConfig();
const ScanToConfig& EmailConfig();
const ScanToConfig& FaxConfig();

// "50 dpi" ... one entry per resolution.
std::vector<std::string> ResolutionEntries(const ScanToConfig& config);
inline constexpr int kDefaultDpi = 150;
inline constexpr int k1200Index = 7;
inline constexpr int k600Index = 6;
inline constexpr const char* k1200Appended = "1200dpi";

// The scan mode index as the control's pixel type: Color 2, Gray 1, B/W 0, anything else -1.
short PixelTypeForMode(uint32_t mode);
int DpiForIndex(const ScanToConfig& config, uint32_t index);

}  // namespace k470::panel
