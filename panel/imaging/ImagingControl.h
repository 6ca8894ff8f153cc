#pragma once
// The panel program's imaging control: one per scan-to dialog, no window. It acquires one page from a
// TWAIN source, holds it, changes its brightness, saves it in the panel's file formats and draws it
// into a printer page. The methods are the component's dispatch ids, by name (the id beside each);
// a call that cannot be carried out throws ImagingError.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/image/CImageBuffer.h"
#include "panel/imaging/IAcquirer.h"
#include "panel/imaging/ImagingError.h"

class QPainter;
class QRectF;

namespace k470::panel::imaging {

// The dispatch ids the dialogs use.
enum DispatchId : int {
    kIdHasImage = 1,
    kIdAutoRefresh = 2,
    kIdFlag7 = 7,
    kIdWidth = 10,
    kIdHeight = 11,
    kIdBitsPerPixel = 12,
    kIdShowSourceUi = 20,
    kIdXResolution = 37,
    kIdYResolution = 38,
    kIdAppName = 78,
    kIdSourceName = 79,
    kIdPixelType = 81,
    kIdResolution = 82,
    kIdFrameWidth = 85,
    kIdFrameHeight = 86,
    kIdTransferOption = 89,
    kIdFlag275 = 275,
    kIdAdjustBrightness = 306,
    kIdAcquire = 308,
    kIdApplyPending = 313,
    kIdSave = 317,
    kIdDraw = 331,
    kIdFlag545 = 545,
};

class ImagingControl {
public:
    explicit ImagingControl(std::unique_ptr<IAcquirer> acquirer);
    ~ImagingControl();

    void setSourceName(std::string name);  // 79
    const std::string& sourceName() const { return settings_.sourceName; }
    void setAppName(std::string name);  // 78
    const std::string& appName() const { return settings_.appName; }
    // 2, 7, 20, 275, 545: stored; 20 is "show the source's interface" for the next acquisition.
    void setFlag(int id, bool on);
    bool flag(int id) const;
    void setTransferOption(short value) { transferOption_ = value; }  // 89, stored
    short transferOption() const { return transferOption_; }
    void setResolution(short dpi) { settings_.resolution = dpi; }  // 82
    short resolution() const { return settings_.resolution; }
    void setPixelType(short type) { settings_.pixelType = type; }  // 81: 2 colour, 1 grey, 0 black-and-white
    short pixelType() const { return settings_.pixelType; }
    void setFrameWidth(long twips) { settings_.frameWidthTwips = twips; }    // 85
    void setFrameHeight(long twips) { settings_.frameHeightTwips = twips; }  // 86
    long frameWidth() const { return settings_.frameWidthTwips; }
    long frameHeight() const { return settings_.frameHeightTwips; }

    // 308: one page from the source; 0 when a page is held, else an AcquireResult. The held page is
    // dropped first, so a failed or throwing acquisition leaves nothing held.
    short acquire(void* parentWindow);

    long hasImage() const { return page_ ? 1 : 0; }  // 1
    short bitsPerPixel() const;                      // 12
    float width() const;                             // 10
    float height() const;                            // 11
    short xResolution() const;                       // 37
    short yResolution() const;                       // 38
    const image::CImageBuffer* page() const { return page_.get(); }
    // Holds a page that did not come through acquire (a file the tool loads).
    void hold(std::unique_ptr<image::CImageBuffer> page);

    // 317: 0 written, nonzero when the file could not be written; throws with nothing held or for an
    // unknown format. The multi-page argument has one meaning here: a single page.
    short save(const std::filesystem::path& path, short format, short bits, short quality, short multipage = 0,
               std::string* error = nullptr);

    // 306: brightness x 10 (-1000..1000), kept until 313 applies it.
    short adjustBrightness(short value);
    // 313: adds round(v x 255 / 1000) to every sample of an 8-bit grey or 24-bit page (clamped); a
    // 1-bit page stays as it is.
    short applyPending();

    // 331: the held page scaled into the target rectangle of any painter (printer page, PDF, image).
    // Throws with nothing held. Defined with the Qt drawing code (panel/imaging/qt).
    short draw(QPainter& painter, const QRectF& target) const;

private:
    std::unique_ptr<IAcquirer> acquirer_;
    AcquireSettings settings_;
    std::map<int, bool> flags_;
    short transferOption_ = 0;
    short pendingBrightness_ = 0;
    std::unique_ptr<image::CImageBuffer> page_;
};

// Changes the brightness of a page in place by round(value x 255 / 1000); 1-bit pages are unchanged.
void ApplyBrightness(image::CImageBuffer& page, int value);

}  // namespace k470::panel::imaging
