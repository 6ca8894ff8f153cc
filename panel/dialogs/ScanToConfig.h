#pragma once
// What the members of the scan-to family differ in: section, texts, lists and the file-type table.

#include <cstdint>
#include <string>
#include <vector>

#include "panel/app/PanelState.h"

namespace k470::panel {

// How the held page becomes the output file.
enum class WriteKind {
    Control,  // the imaging control's save, with the format, bits and quality of the row
    Gif,      // the GIF writer, from the held page
    Metafile, // a real metafile (WMF or EMF) around the held page
    Pdf,      // the member's PDF path
};

struct FileTypeSpec {
    const char* ext;     // written exactly so: File0001.Bmp
    WriteKind kind;
    short format;        // the control's format code (Control, Metafile)
    bool bitsAtLeast8;   // smaller depths are written as 8-bit
    short quality;       // the control's quality argument
    bool converted;      // withdraws the 1200 dpi entry
};

// Scan-to texts, as the panel shows them.
inline constexpr const char* kInvalidFileName = "Please input valid file name...";
inline constexpr const char* kInvalidPathName = "Please input valid path name...";
inline constexpr const char* kCreateFolderSuffix = " doesn't exist,create?";
inline constexpr const char* kCreateFolderSuffixTight = "doesn't exist,create?";
inline constexpr const char* kOverwriteSuffix = " file has existed, overwrited it?";
inline constexpr const char* kOverwriteSuffixApp = " exists,whether override?";
inline constexpr const char* kOverwriteSuffixTight = "file has existed, overwrited it?";
inline constexpr const char* kUnableToOpen = "Unable to open file,please check!";
inline constexpr const char* kUnableToOpenOrDenied = "Unable to open file or Access denied,please check!";
inline constexpr const char* kNameWarning = "File name can't include the following char:\\/*?:><|\" .";
inline constexpr const char* kNameWarningSmall = "file name can't include the following char:\\/*?:><|\" .";
inline constexpr const char* kPathWarning = "Path name can't include following char:/*?><|\" .";
inline constexpr const char* kPathWarningApp = "Path name can't include following cha:/*?><|\" .";
inline constexpr const char* kBrowseTitle = "Please choose a directory:";
inline constexpr const char* kDeleteLinkQuestion = "Are you sure you want to delete the link?";
inline constexpr const char* kSelectApplication = "Select Application";
inline constexpr const char* kOpenFileError = "对不起，打开文件错误!";
inline constexpr const char* kInstallOcr = "Please install Ocr software";
inline constexpr const char* kScannerName = "Velkaro_K470";
inline constexpr const char* kAppName = "Quintaven";

struct ScanToConfig {
    PanelFunction function = PanelFunction::File;
    std::string section;       // registry section
    std::string caption;       // window title
    std::string defaultName;   // "File", "Application", "Ocr"
    int backgroundBitmap = 0;
    uint32_t defaultScanMode = 0;
    uint32_t defaultFileType = 0;
    std::vector<int> resolutions;  // dpi by index; an index beyond them scans at 150 dpi
    std::vector<FileTypeSpec> fileTypes;
    bool has1200Rule = true;
    const char* nameWarning = kNameWarning;
    const char* pathWarning = kPathWarning;
    const char* overwriteSuffix = kOverwriteSuffix;
    const char* createSuffix = kCreateFolderSuffix;
};

const ScanToConfig& FileConfig();
const ScanToConfig& AppConfig();
const ScanToConfig& OcrConfig();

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
