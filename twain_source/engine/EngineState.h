#pragma once
// The scan engine's process-wide state: the flags that tie the engine, the progress dialog and the
// window together, the per-scan pipeline state, the shared buffers, the two global scan jobs, the
// colour-matching block and the one-user lock. One instance per loaded data source (in its session).

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/cms/Cms.h"
#include "platform/memory/ZeroedAllocator.h"
#include "twain_source/engine/CScanJob.h"

namespace k470::ds {

inline constexpr size_t kBlockBufferSize = 0x300000;
inline constexpr size_t kLineBufferSize = 264000;

// The block buffer and the line buffers the scanner device shares with the engine and the transfers.
using ScanBuffer = platform::ZeroedVector<uint8_t>;

// The colour-management calls the engine makes; tests put recorders in their place.
struct CmsFunctions {
    int (*BeginPass)(const platform::ColorMatchParams*) = platform::CmsBeginPass;
    int (*MatchLine)(uint8_t*, int, int) = platform::CmsMatchLine;
    int (*EndPass)() = platform::CmsEndPass;
    int (*LinesPerCall)() = platform::CmsLinesPerCall;
};

struct EngineState {
    EngineState();
    ~EngineState();
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    // Flags.
    int32_t busy = 0;
    int32_t scanning = 0;
    int32_t cancel = 0;

    // Per-scan state prepared by StartScan.
    int32_t multiArea = 0;
    int32_t taskDescreen = 0;
    int32_t taskSharpen = 0;
    int32_t adjustTableFlag = 0;
    int32_t curveTableFlag = 0;
    int32_t film16 = 0;
    uint32_t scanYResolution = 0;
    float dropRatio = 0.0f;   // pixels: scan resolution to the requested x resolution (0: none)
    float dropRatioY = 0.0f;  // lines: scan resolution to the requested y resolution (0: none)
    float dropMultiplier = 0.0f;
    uint32_t outputPixels = 0;
    // Sharpen pipeline: the buffer the next line goes into (shared with the transfers' own
    // three-line pipelines), the top row, the pipeline count and the first-line flag.
    int32_t currentLineBuffer = 0;
    int32_t topRow = 0;
    int32_t pipelineCount = 0;
    int32_t firstLine = 1;
    uint32_t linesFetched = 0;  // raw lines fetched in this scan: the colour-matching line index

    // Buffers (allocated by the scanner device, shared with the transfers).
    std::vector<uint8_t> blockBuffer;
    std::array<std::vector<uint8_t>, 3> lineBuffers;

    // The global jobs: adjustment tables and curve tables.
    std::unique_ptr<CScanJob> scanTables;
    std::unique_ptr<CScanJob> curveTables;

    // Colour matching of scans.
    platform::ColorMatchParams colorMatch;
    std::string profileFolder;
    CmsFunctions cms;

    // Set when a failed warm-up terminated the driver: the device must be rebuilt before it scans.
    int32_t deviceUnusable = 0;

    void ResetPipeline();
};

}  // namespace k470::ds
