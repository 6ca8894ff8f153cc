#include "twain_source/engine/EngineState.h"

namespace k470::ds {

EngineState::EngineState() : scanTables(std::make_unique<CScanJob>()), curveTables(std::make_unique<CScanJob>()) {}

// The curve tables were made after the scan tables, so they go first.
EngineState::~EngineState() {
    curveTables.reset();
    scanTables.reset();
}

void EngineState::ResetPipeline() {
    currentLineBuffer = 0;
    topRow = 0;
    pipelineCount = 0;
    firstLine = 1;
    linesFetched = 0;
}

}  // namespace k470::ds
