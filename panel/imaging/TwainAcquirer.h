#pragma once
// The imaging control's acquisition as any TWAIN application does it, through our source manager:
// open the manager, choose the source by product name, negotiate one native transfer at the asked
// resolution, pixel type and frame, enable the source (its interface shown or hidden), wait for its
// notification in a nested event loop, transfer, and unwind every state in order on every path.

#include <cstdint>

#include "panel/imaging/IAcquirer.h"
#include "platform/twain/TwainTypes.h"

namespace k470::panel::imaging {

class TwainAcquirer : public IAcquirer {
public:
    struct Options {
        DSMENTRYPROC manager = nullptr;  // the manager's DSM_Entry; nullptr: our libtwaindsm
        // How long a source with its interface hidden may take to announce its page (wall time). With
        // the interface shown the user takes the time it takes.
        uint32_t hiddenWaitMs = 120000;
    };
    TwainAcquirer();
    explicit TwainAcquirer(Options options);

    short acquire(const AcquireSettings& settings, std::unique_ptr<image::CImageBuffer>* page) override;

private:
    Options options_;
};

}  // namespace k470::panel::imaging
