#pragma once
// Where the imaging control gets its page: the TWAIN source through our source manager, or a fake.

#include <memory>
#include <string>

#include "common/image/CImageBuffer.h"

namespace k470::panel::imaging {

// Results of an acquisition, as the control's acquire answers them.
enum AcquireResult : short {
    kAcquired = 0,
    kNoSourceManager = 1,
    kNoSuchSource = 2,
    kOpenOrNegotiationFailed = 3,
    kCancelled = 4,  // cancelled, or the source asked to be closed
    kTransferFailed = 5,
};

inline constexpr short kPixelTypeAsSource = -1;  // a mode index the dialogs do not know: leave the source's

struct AcquireSettings {
    std::string sourceName;  // the source's product name
    std::string appName;     // the application's product name shown to the source
    bool showSourceUi = false;
    short resolution = 150;                // dots per inch, both directions
    short pixelType = kPixelTypeAsSource;  // 0 black-and-white, 1 grey, 2 colour
    long frameWidthTwips = 0;              // 1/1440 inch
    long frameHeightTwips = 0;
    void* parent = nullptr;  // the calling dialog's window, opaque
};

class IAcquirer {
public:
    virtual ~IAcquirer() = default;
    // One page: kAcquired with *page set (1-bit, 8-bit grey or 24-bit), else one of the codes above.
    // May throw.
    virtual short acquire(const AcquireSettings& settings, std::unique_ptr<image::CImageBuffer>* page) = 0;
};

}  // namespace k470::panel::imaging
