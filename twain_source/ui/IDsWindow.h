#pragma once
// The data source's main window as the protocol layer and the engine use it. The stub window stands
// in for it until the real window exists; both are created through the window constructor in the
// module session.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/image/CImageProcessor.h"

#include "twain_source/engine/ScanHost.h"
#include "twain_source/ui/DsCallback.h"
#include "twain_source/ui/HostEvent.h"
#include "twain_source/views/IPrescanTasks.h"

namespace k470::ds {

// The steps of a window script (the test switch's text): comma-separated, empty steps skipped.
inline std::deque<std::string> SplitScriptSteps(const std::string& script) {
    std::deque<std::string> steps;
    std::size_t start = 0;
    while (start <= script.size()) {
        const std::size_t comma = script.find(',', start);
        std::string step = script.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!step.empty()) steps.push_back(std::move(step));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return steps;
}

class IDsWindow : public CDsDialogBase {
public:
    virtual void Show(int cmd) = 0;
    virtual void DestroyWindow() = 0;
    virtual void EnableWindow(bool enable) = 0;
    // True when the window took the host's event (a key for one of its controls, or its own work on
    // an idle tick that the host need not see).
    virtual bool PreTranslate(const HostEvent* event) = 0;
    // Writes the window's settings files; may throw.
    virtual void SaveSessionState() = 0;
    virtual int IsFilmMode() = 0;
    virtual int IsAutoCrop() = 0;
    virtual IPrescanTasks& GetPrescanView() = 0;
    // The current selections of the general panel's descreen list and the basic panel's sharpness list.
    virtual int GetDescreenSelection() = 0;
    virtual int GetSharpnessSelection() = 0;
    // The colour-profile folder of the window's colour style (ending in a separator), which the
    // scan's colour matching uses too; empty for a window without colour styles.
    virtual std::string GetProfileFolder() { return {}; }
    // How the user turned and mirrored the flatbed preview (quarter turns clockwise 0..3, mirror and
    // flip flags): a single-frame platen scan is delivered the same way. A window without a preview
    // view delivers upright.
    virtual int GetPreviewRotation() { return 0; }
    virtual int GetPreviewMirror() { return 0; }
    virtual int GetPreviewFlip() { return 0; }

    // What a scan asks of the window: its mode (a simple-mode scan takes none of the advanced
    // page's adjustments), whether it holds a preview (scanned or restored), whether its batch
    // dialog is shown. A window without these answers as the stand-in does: advanced, no preview.
    virtual int IsSimpleMode() { return 0; }
    virtual int HasPreviewImage() { return 0; }
    virtual int IsBatchDialogVisible() { return 0; }
    // The controls as a finished scan leaves them (the window itself is enabled by the protocol
    // layer): Preview and Scan stay off while the host still has frames of a batch to take.
    virtual void ApplyControls(const std::vector<ControlChange>& /*changes*/) {}
    virtual void EnableBatchDialog() {}
    // The current film cell drawn again once the progress window has gone from over it.
    virtual void InvalidateCurrentFilmFrame() {}

    // Film: what the film preview scan reads of the window and hands to it. A window without film
    // support keeps the defaults (the platen's values; nothing is taken).
    virtual int IsNegativeFilm() { return 1; }
    virtual int IsAutoLevel() { return 0; }
    // The film strip view's preview (the window keeps a copy and writes FilmPreview.tif).
    virtual void SaveFilmPreview(const image::CImageBuffer* /*img*/) {}
    virtual void SetFilmFrameCount(int /*n*/) {}
    // Cell i's frame as scanned (the window keeps a copy).
    virtual void SetFilmFrameOriginalImage(const image::CImageBuffer& /*img*/, int /*i*/) {}
    // Cell i's balanced frame, its scan and reference rectangles, the strip's size in inches, the
    // balance gains and whether the frame position holds a frame.
    virtual void SetFilmFrame(int /*i*/, std::unique_ptr<image::CImageBuffer> /*img*/,
                              const image::ImageRect& /*scanRect*/, const image::ImageRect& /*refRect*/,
                              float /*widthInches*/, float /*heightInches*/, const image::FrameGains& /*gains*/,
                              int /*valid*/) {}
    // Cell i's red, green and blue balance curves (channel 0..2; 16-bit), or null without a cell.
    virtual image::CLookupTable* GetFilmBalanceCurve(int /*i*/, int /*channel*/) { return nullptr; }
};

}  // namespace k470::ds
