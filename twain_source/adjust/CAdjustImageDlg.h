#pragma once
// The adjustment host panel's core: when the user scans, it turns the panels' values (or, in a
// multi-task scan, each frame's recorded values) into the tone tables the scan engine applies to
// every line: gamma, brightness, automatic levels, contrast and levels composed into one master
// table for grey tasks or a red, a green and a blue table for colour tasks; and the tone curves
// into a second set of tables. Nothing is kept between builds.

#include <array>
#include <memory>

#include "common/image/CLookupTable.h"
#include "twain_source/adjust/AdjustPorts.h"
#include "twain_source/engine/ScanJobBuilder.h"

namespace k470::ds {

// Table depth from bits per pixel: 8 and 24 give 8-bit tables, 16 and 48 16-bit; anything else
// (1 for black and white) keeps the depth chosen before.
int TableDepthForBits(int bitsPerPixel, int previousDepth);

class CAdjustImageDlg : public IJobTables {
public:
    CAdjustImageDlg(IPreviewPasses& preview, IFrameAdjustSource& frames, IPanelValues& panels, const DsContext& context)
        : preview_(preview), frames_(frames), panels_(panels), context_(context) {}

    // Adjustment tables and adjustment-used flags into the first job array.
    void BuildScanTables(CScanJob* jobs) override;
    void EmptyTableStep(CScanJob*, CScanJob*) override {}
    // Curve tables and curve-used flags into the second array; the first gives modes and depths.
    void BuildCurveTables(CScanJob* jobs, CScanJob* curveJobs) override;

    // The working slots (red, green, blue, master): empty between builds.
    bool WorkingSlotsEmpty() const;

private:
    struct TaskValues;
    class Reference;
    bool isMultiTask() const;
    int taskCount() const;
    TaskValues valuesOf(int task, bool multi) const;
    void buildChain(image::CLookupTable& table, int channel, const TaskValues& v, bool grey, Reference* reference,
                    bool positiveFilm8);

    IPreviewPasses& preview_;
    IFrameAdjustSource& frames_;
    IPanelValues& panels_;
    const DsContext& context_;
    std::array<std::unique_ptr<image::CLookupTable>, 4> slots_;  // red, green, blue, master
};

}  // namespace k470::ds
