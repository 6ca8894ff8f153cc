/*
 * Builds the constant tables that make one scan flow serve five dialogs. Each config is a
 * function-local static filled on first use, so the reference ScanFlow keeps stays valid; fields
 * not assigned here keep the defaults from the struct. Settings store positions in these lists,
 * not their values, so reordering or inserting rows changes what an already saved index means. The
 * helpers at the end turn such indexes into list texts and control values.
 */
#include "panel/dialogs/ScanToConfig.h"

#include "panel/imaging/PageFiles.h"

namespace k470::panel {

namespace im = imaging;

namespace {

constexpr short kQ = im::kDefaultQuality;

// Initialisers are positional: extension, writer, format, at least 8 bits, quality, converted.
FileTypeSpec Bmp() { return {"Bmp", WriteKind::Control, im::kFormatBmp, false, kQ, false}; }
FileTypeSpec Tif() { return {"Tif", WriteKind::Control, im::kFormatTiff, false, kQ, false}; }
// A 1-bit page goes as 8-bit grey at quality 8 (handled where it is written).
FileTypeSpec Jpg() { return {"Jpg", WriteKind::Control, im::kFormatJpeg, false, 30, false}; }
// The format is 0 because WriteByTable sends this kind to the GIF writer, which gets only the page
// and the path.
FileTypeSpec Gif() { return {"Gif", WriteKind::Gif, 0, false, kQ, true}; }
FileTypeSpec Pcx() { return {"Pcx", WriteKind::Control, im::kFormatPcx, false, kQ, false}; }
FileTypeSpec Tga() { return {"Tga", WriteKind::Control, im::kFormatTga, true, kQ, false}; }
FileTypeSpec Png() { return {"Png", WriteKind::Control, im::kFormatPng, false, 2, false}; }
FileTypeSpec Wmf() { return {"Wmf", WriteKind::Metafile, im::kFormatWmf, false, kQ, true}; }

// Positions matter: k600Index and k1200Index point at the last two entries, and the default image
// quality 4 picks 300.
const std::vector<int> kResolutions8 = {50, 100, 150, 200, 300, 400, 600, 1200};

}  // namespace

const ScanToConfig& FileConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::File;
        c.section = "File";
        c.caption = "TBFile";
        c.defaultName = "File";
        c.backgroundBitmap = 174;
        c.resolutions = kResolutions8;
        // Pdf sits last, at index 9. WriteByTable returns false for it, so a dialog using this
        // table needs its own WriteOutput.
        c.fileTypes = {Bmp(),
                       Tif(),
                       Jpg(),
                       Gif(),
                       Pcx(),
                       Tga(),
                       Png(),
                       Wmf(),
                       {"Emf", WriteKind::Metafile, im::kFormatEmf, false, kQ, true},
                       {"Pdf", WriteKind::Pdf, 0, false, kQ, true}};
        return c;
    }();
    return c;
}

const ScanToConfig& AppConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::Application;
        c.section = "Application";
        c.caption = "TBApplication";
        c.defaultName = "Application";
        c.backgroundBitmap = 215;
        c.resolutions = kResolutions8;
        // Emf differs from the File row: it goes through the control's save with at least 8 bits,
        // not through the metafile branch, so the two tables are not interchangeable.
        c.fileTypes = {Bmp(), Tif(), Jpg(),
                       Gif(), Pcx(), Tga(),
                       Png(), Wmf(), {"Emf", WriteKind::Control, im::kFormatEmf, true, kQ, true}};
        c.nameWarning = kNameWarningSmall;
        c.pathWarning = kPathWarningApp;
        c.overwriteSuffix = kOverwriteSuffixApp;
        return c;
    }();
    return c;
}

const ScanToConfig& OcrConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::Ocr;
        c.section = "Ocr";
        c.caption = "TBOcr";
        c.defaultName = "Ocr";
        c.backgroundBitmap = 218;
        // Index 1 is Gray, which PixelTypeForMode maps to pixel type 1.
        c.defaultScanMode = 1;
        c.resolutions = {50, 100, 150, 200, 300, 400, 600};
        c.fileTypes = {Tif(), Bmp(), Jpg()};
        // The list ends at 600 dpi with seven entries. With the rule on, Apply1200Rule would see
        // fewer than eight and append a 1200 dpi entry.
        c.has1200Rule = false;
        c.nameWarning = kNameWarningSmall;
        c.overwriteSuffix = kOverwriteSuffixTight;
        c.createSuffix = kCreateFolderSuffixTight;
        return c;
    }();
    return c;
}

const ScanToConfig& EmailConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::Email;
        c.section = "Email";
        c.caption = "TBEmail";
        c.defaultName = "Email";
        c.backgroundBitmap = 216;
        c.defaultImageQuality = 1;  // 100 dpi: small enough to mail
        c.defaultFileType = 2;      // Jpg
        c.resolutions = kResolutions8;
        // A copy of the Application table, so a row changed there changes here too, and the
        // default type 2 above relies on Jpg staying third.
        c.fileTypes = AppConfig().fileTypes;
        c.overwriteSuffix = kOverwriteSuffixEmail;
        c.unableToOpen = kUnableToOpenSmall;
        c.applySuffix = kCreateFolderSuffixCn;
        c.browseTitle = kBrowseTitleEmail;
        return c;
    }();
    return c;
}

const ScanToConfig& FaxConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::Fax;
        c.section = "Fax";
        c.caption = "TBFax";
        c.defaultName = "Fax";
        c.backgroundBitmap = 217;
        // The struct's default of 4 would lie outside the single-entry list below, giving no
        // selection and 150 dpi.
        c.defaultImageQuality = 0;
        // One entry each: a fax page is black and white at 200 dpi whatever is stored.
        c.modes = {"B/W"};
        c.resolutions = {200};
        c.fileTypes = {Bmp()};
        // As for OCR, this keeps 1200 dpi from being appended to the short list.
        c.has1200Rule = false;
        c.nameWarning = kNameWarningSmall;
        c.overwriteSuffix = kOverwriteSuffixTight;
        c.overwriteIcon = platform::MsgIcon::Warning;
        c.createSuffix = kCreateFolderSuffixTight;
        c.unableToOpen = kUnableToOpenSmall;
        return c;
    }();
    return c;
}

std::vector<std::string> ResolutionEntries(const ScanToConfig& config) {
    std::vector<std::string> out;
    // Keeps the table's order, so entry i describes resolution i. It reads the config, not a
    // trimmed list, so InitLists starts from the full set each time.
    for (int dpi : config.resolutions) out.push_back(std::to_string(dpi) + " dpi");
    return out;
}

short PixelTypeForMode(uint32_t mode) {
    switch (mode) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 0;
        default: return -1;
    }
}

int DpiForIndex(const ScanToConfig& config, uint32_t index) {
    // With the File table, index 4 gives 300 and index 9 gives 150. An outdated stored index
    // therefore still scans, though ResolutionSelection shows no entry for it.
    return index < config.resolutions.size() ? config.resolutions[index] : kDefaultDpi;
}

}  // namespace k470::panel
