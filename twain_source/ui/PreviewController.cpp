/*
 * Runs a preview from the scanner check to the framed picture, and starts the real scan. DoPreview
 * readies the window and opens the preview scan, then leaves film to the window and gives 24-bit
 * page previews to readPreview. That fills two images line by line, draws progress, sets the frame
 * and writes the file. OnScan stores the window's settings, builds the jobs and hands them to the
 * dialog. Both disable the window on the way, so a path that ends early has to enable it again.
 */
#include "twain_source/ui/PreviewController.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "platform/cms/AutoCrop.h"
#include "platform/paths/PendingFile.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanController.h"

namespace k470::ds {

using image::CImageBuffer;

namespace {

// The rectangle is written only when the library answers 0, so the caller's one is untouched after
// a failure.
int projectCrop(const uint8_t* px, int w, int h, int channels, ui::IRect* out) {
    platform::CmsRect r;
    const int rc = platform::RGB_Crop(px, w, h, channels, &r, 0);
    if (rc == 0) *out = {r.left, r.top, r.right, r.bottom};
    return rc;
}

// The source and the shown preview take the layout of the preview being scanned.
bool fitLayout(CImageBuffer& img, int w, int h) {
    // An image that already fits is reused with its old pixels, which is why readPreview paints
    // both images white before reading.
    if (img.GetPixels() && img.GetFormat() == image::kFormat24 && img.GetWidth() == w && img.GetHeight() == h)
        return true;
    return img.Create(3, 8, w, h, PreviewController::kPreviewDpi, PreviewController::kPreviewDpi) != 0;
}

}  // namespace

// Without a clock the platform's is used; a passed one lets the scan guard in OnScan run on other
// time.
PreviewController::PreviewController(IPreviewWindow& window, CDsDialogBase& dialog, IScannerPresence& scanner,
                                     ScanJobBuilder& builder, PreviewSessionRefs session, platform::IClock* clock)
    : autoCrop(projectCrop), wnd_(window), dlg_(dialog), scanner_(scanner), builder_(builder), session_(session),
      clock_(clock ? clock : &platform::clock()) {}

// The fraction is cut off, so 7.16 inches gives 8591 and not 8592. An unknown size returns false
// and leaves both outputs as they were.
bool PreviewController::PreviewSize1200(int sizeIndex, int32_t* width, int32_t* height) {
    float w = 0, h = 0;
    if (!DocumentSizeInches(sizeIndex, &w, &h)) return false;
    // In float 7.16f x 1200 rounds up to 8592; the double product of the same float is 8591.99...
    *width = static_cast<uint16_t>(static_cast<double>(w) * 1200.0);
    *height = static_cast<uint16_t>(static_cast<double>(h) * 1200.0);
    return true;
}

// Returns 1 once a page preview has been read, even in part, and 0 when none was. In film mode a
// started scan returns the window's own answer.
int PreviewController::DoPreview() {
    if (!scanner_.IsScannerPresent()) {
        platform::messageBox(LoadDsString(IDS_SCANNER_NOT_CONNECTED), LoadDsString(IDS_CAPTION));
        dlg_.RequestClose(0);
        return 0;
    }
    session_.previewZoomValue = 1.0f;
    wnd_.EnablePreviewButtons(false);
    const bool hadPreview = wnd_.HasPreview();
    wnd_.PrepareView();
    if (hadPreview) wnd_.DeletePreview();
    int32_t width = 0, height = 0, bits = 0;
    PreviewSize1200(wnd_.GetDocSizeIndex(), &width, &height);
    wnd_.DisableForScan();
    const bool film = wnd_.IsFilmMode();
    if (film) {
        // Cleared before the scan starts, so the test after a failed film preview does not see an
        // error left from an earlier one.
        session_.driverErrorShown = 0;
        wnd_.SetPreviewDone(true);
        wnd_.FilmPreviewStarting();
    }

    // The call may change bits, width and height, and the values after it are what the reading
    // relies on. On failure the buttons come back only if a driver error was shown, and the dialog
    // is asked to close either way.
    if (!dlg_.PreviewScan(&bits, &width, &height)) {
        wnd_.SetPreviewDone(false);
        wnd_.EnableWindow();
        wnd_.PreviewFailed();
        if (session_.driverErrorShown) wnd_.EnablePreviewButtons(true);
        dlg_.RequestClose(0);
        return 0;
    }
    // Film leaves before the depth test; reading its lines and ending its scan are not done here.
    if (film) return wnd_.FilmPreviewStarted();
    if (bits != 24) {
        // Nothing to show: the window and its buttons are given back rather than left disabled.
        dlg_.EndPreviewScan();
        wnd_.EnableWindow();
        wnd_.EnablePreviewButtons(true);
        return 0;
    }
    return readPreview(width, height);
}

// Works on the whole display image at each call, lines already treated included. Mode 0 becomes
// black and white by the threshold and mode 1 grey; mode 2 becomes grey only when the host is not
// a basic depth one. Simple mode keeps the colours.
void PreviewController::greyStep(CImageBuffer& display) {
    if (wnd_.IsSimpleMode()) return;
    const int m = wnd_.GetColorModeIndex();
    image::CImageProcessor ip;
    if (m == 0)
        ip.ThresholdGreen(&display, wnd_.GetThreshold());
    else if (m == 1 || (m == 2 && !wnd_.IsBasicDepthHost()))
        ip.GreyFromGreen(&display);
}

// The source image keeps the lines as they were read and is what goes into the file; the display
// image gets the grey step and is what is drawn and cropped.
int PreviewController::readPreview(int32_t width, int32_t lineCount) {
    const int size = wnd_.GetDocSizeIndex();
    CImageBuffer* source = wnd_.GetWorkingPreview(size);
    CImageBuffer* display = wnd_.GetOriginalPreview(size);
    // The order matters: the sizes and both pointers are tested before fitLayout uses them. The
    // scan is already open here, so this way out has to end it too.
    if (width <= 0 || lineCount <= 0 || !source || !display || !fitLayout(*source, width, lineCount) ||
        !fitLayout(*display, width, lineCount)) {
        DsLog("preview: no image for " + std::to_string(width) + " x " + std::to_string(lineCount) + " pixels");
        dlg_.EndPreviewScan();
        wnd_.EnableWindow();
        wnd_.EnablePreviewButtons(true);
        return 0;
    }
    // Lines not read (after a failed read) stay white in both images.
    std::memset(display->GetPixels(), 255, display->GetPixelBytes());
    std::memset(source->GetPixels(), 255, source->GetPixelBytes());
    session_.previewLineWidth = width;
    const size_t lineBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> line(lineBytes);
    EnableAfterPreview();
    wnd_.ShowRulers();

    const size_t capacity = source->GetPixelBytes();
    size_t pos = 0;
    int linesRead = 0, blockCount = 0, block = kBlockLines;
    // Ends on a failed read or on the end mark, not on the line count.
    for (;;) {
        int32_t got = 0, end = 0;
        if (!dlg_.ReadPreviewLines(static_cast<int32_t>(lineBytes), line.data(), &got, &end)) {
            // The data source has ended the scan; what arrived is kept and shown.
            if (session_.driverErrorShown == 1) dlg_.RequestClose(0);
            break;
        }
        // A line can be no longer than the buffer it was read into, nor run past the images.
        const size_t n = std::min({static_cast<size_t>(std::max(got, 0)), lineBytes, capacity - pos});
        // Lines are packed one behind the other at pos. When the images are full n is 0, so
        // further lines are read and dropped until the scan reports its end.
        std::memcpy(source->GetPixels() + pos, line.data(), n);
        std::memcpy(display->GetPixels() + pos, line.data(), n);
        pos += n;
        ++linesRead;
        ++blockCount;
        if (end) break;
        if (blockCount < block) continue;
        blockCount = 0;
        if (linesRead + block >= lineCount) {
            block = lineCount - linesRead;
            if (block != 0) --block;
        }
        // The block has just been copied in as raw colour, so it is converted before it is drawn.
        greyStep(*display);
        wnd_.SetPreviewAvailable();
        wnd_.DrawPreviewProgress(*display, std::max(0, linesRead - block), linesRead);
    }
    // A failed read comes here as well, so a partial preview is framed, saved and ended like a
    // full one.
    wnd_.SetPreviewAvailable();
    wnd_.SetPreviewDone(true);
    // The rulers show only with a preview available, which the first call above could not see.
    wnd_.ShowRulers();
    wnd_.EnableWindow();
    wnd_.RenderPreview();
    finishAutoCrop(*display);
    wnd_.AfterPreviewFrames();
    writePreviewFile(*source);
    dlg_.EndPreviewScan();
    EnableAfterPreview();
    wnd_.EnablePreviewButtons(true);
    return 1;
}

// A basic depth host has tones at index 1 and 2, others at 1 to 4. Index 3 without contrast gives
// {true, false, true, false} on the latter, but on a basic depth host two false values and two
// left without a value.
AdjustControlStates PreviewController::AdjustControlsFor(int index, bool basicDepthHost, bool withContrast) {
    if (index == 0) return {false, false, false, true};
    const bool toned = basicDepthHost ? (index == 1 || index == 2) : (index >= 1 && index <= 4);
    if (toned) return {true, withContrast, true, false};
    return {withContrast, withContrast, std::nullopt, std::nullopt};
}

void PreviewController::UpdateAdjustControls(int withContrast) {
    // Film counts one higher, so its first selection is treated as index 1 and not as the row for
    // index 0.
    const int index = wnd_.GetColorModeSelection() + (wnd_.IsFilmMode() ? 1 : 0);
    wnd_.SetBasicControls(AdjustControlsFor(index, wnd_.IsBasicDepthHost(), withContrast != 0));
}

void PreviewController::EnableAfterPreview() {
    UpdateAdjustControls(1);
    wnd_.EnableAfterPreview();
}

void PreviewController::setColorStyle(int style) {
    // A refused request leaves colorStyle_ as it was, so the same style can be asked for again
    // after leaving simple mode.
    if (wnd_.IsSimpleMode() || style == colorStyle_) return;
    colorStyle_ = style;
    wnd_.ApplyColorStyle(style);
}

void PreviewController::finishAutoCrop(CImageBuffer& display) {
    const ui::IRect area = wnd_.GetPreviewAreaRect();
    // The whole area is the answer when auto crop is off, the resize fails or the library finds
    // nothing.
    ui::IRect frame{0, 0, area.Width(), area.Height()};
    if (wnd_.IsAutoCropOn() && autoCrop) {
        CImageBuffer small;
        ui::IRect found;
        // The size is checked because the crop call is told the constants, not the real size. What
        // it finds is used as the frame without scaling.
        if (image::CImageProcessor().Resize(&small, &display, kCropWidth, kCropHeight) &&
            small.GetWidth() == kCropWidth && small.GetHeight() == kCropHeight &&
            autoCrop(small.GetPixels(), kCropWidth, kCropHeight, 3, &found) == 0) {
            // Whatever the library answers, the frame stays on the preview.
            found.normalize();
            frame = {std::clamp(found.left, 0, kCropWidth), std::clamp(found.top, 0, kCropHeight),
                     std::clamp(found.right, 0, kCropWidth), std::clamp(found.bottom, 0, kCropHeight)};
        }
    }
    wnd_.SetFrameRect(frame);
}

// A failure at any step is only logged and the preview on screen stays. commit is reached only
// after the bitmap was written in full.
void PreviewController::writePreviewFile(const CImageBuffer& source) {
    if (previewFile_.empty()) return;
    // Written beside and renamed over, so the next start never reads a half-written file.
    platform::paths::PendingFile pending(previewFile_);
    image::CImageFileCodec codec;
    if (!pending.ok()) {
        DsLog("Preview.bmp not written: " + pending.error());
    } else if (codec.WriteBmp(&source, pending.path()) != 0) {
        DsLog("Preview.bmp not written: " + codec.GetLastError());
    } else if (!pending.commit()) {
        DsLog("Preview.bmp not written: " + pending.error());
    }
}

void PreviewController::OnScan() {
    // A click within kScanGuardMs of the last accepted one is dropped without restarting the wait.
    const uint64_t now = clock_->nowMs();
    // Clicks that come while a scan is being prepared are one click.
    if (lastScan_ && now - *lastScan_ < kScanGuardMs) return;
    if (!scanner_.IsScannerPresent()) {
        platform::messageBox(LoadDsString(IDS_SCANNER_NOT_CONNECTED), LoadDsString(IDS_CAPTION));
        dlg_.RequestClose(0);
        return;
    }
    // In film mode with auto crop the tasks come from the cells, and a refusal stops here before
    // anything is stored.
    if (wnd_.IsFilmMode() && wnd_.IsAutoCropOn() && !wnd_.AddFilmCellTasks()) return;
    session_.transferCounter = 0;
    if (wnd_.IsFilmMode() && !wnd_.IsAutoCropOn()) wnd_.PrepareTasksForScan();
    wnd_.StoreCurrentTask();
    wnd_.CommitAreaSettings();
    // Set only now, so a click turned away earlier, for want of a scanner for example, does not
    // block the next one. Storing the task and the area settings comes before the inputs are
    // gathered.
    lastScan_ = now;
    const JobBuildInputs in = GatherJobInputs();
    if (builder_.BuildScanJobs(in, jobs_, 0, curveJobs_, wnd_.JobTables())) {
        // The window stays disabled while its jobs are scanned; the data source enables it again at
        // the end of the transfer.
        wnd_.DisableForScan();
        dlg_.ScanJobsReady(jobs_, curveJobs_);
        return;
    }
    // No jobs were built: the frames go only if the builder asks for it, and the window is usable
    // again at once.
    if (builder_.DiscardFrames()) wnd_.DiscardFrames();
    wnd_.EnableWindow();
}

}  // namespace k470::ds
