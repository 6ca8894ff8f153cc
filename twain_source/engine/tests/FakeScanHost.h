/*
 * Answers the engine's questions from public fields and records what the engine asks for. A test
 * sets the fields before a start and reads the recorded values afterwards. Setters write back to
 * the same fields the getters read, so a change made by the engine is visible to its own later
 * queries. No window or message loop is involved.
 */
#pragma once
// The rest of the data source as plain data, for engine tests.

#include <array>
#include <string>
#include <vector>

#include "twain_source/engine/ScanHost.h"

namespace k470::ds::test {

class FakeScanHost final : public IScanHost {
public:
    bool uiHidden() const override { return hidden; }
    bool previewScan() const override { return preview; }
    int taskCounter() const override { return counter; }
    void setTaskCounter(int v) override { counter = v; }
    int outputWidth() const override { return width; }
    bool driverErrorShown() const override { return driverError; }
    void setDriverErrorShown(bool v) override { driverError = v; }
    int memXferLineCounter() const override { return lineCounter; }
    std::string hostProductName() const override { return "TestHost"; }
    int frameCount() const override { return frames; }
    bool isFilmMode() const override { return film; }
    bool isSimpleMode() const override { return simple; }
    bool previewPresent() const override { return havePreview; }
    float previewZoom() const override { return zoom; }
    std::string profileFolder() const override { return profiles; }
    // Also sets the frame count to 0, so frameCount() agrees with the removal afterwards.
    void removeAllFrames() override {
        ++framesRemoved;
        frames = 0;
    }
    // Keeps the calls in order, so a test can check the sequence and not just the last value.
    void setMultiTask(bool on) override { multiTask.push_back(on); }
    bool batchDialogVisible() const override { return batchVisible; }
    void enableBatchDialog() override { ++batchEnabled; }
    // Replaces the previous batch instead of adding to it, so controls holds only the latest
    // changes.
    void applyControls(const std::vector<ControlChange>& c) override { controls = c; }
    void invalidateCurrentFilmFrame() override {}
    // The index is not checked: t must be 0 to 7, the size of the arrays.
    int taskThreshold(int t) const override { return threshold[t]; }
    HslValues taskHsl(int t) const override { return hsl[t]; }
    // Only counts and returns at once, so a waiting engine is never held up here.
    void pumpMessages() override { ++pumps; }
    void scanRunning(bool on) override { running.push_back(on); }
    std::vector<bool> running;  // each start (true) and end (false) of a scan

    // Finds the first change for an id in the latest batch, or null if that batch has none. The
    // pointer leads into controls and is invalid after the next applyControls.
    const ControlChange* control(int id) const {
        for (const auto& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }

    bool hidden = false, preview = false, film = false, simple = false, havePreview = false;
    bool batchVisible = false, driverError = false;
    // The defaults describe a first task with no frames and no preview, so a test sets only what
    // it is about.
    int counter = 1, width = 0, lineCounter = 0, frames = 0;
    float zoom = 1.0f;
    std::string profiles;
    std::array<int, 8> threshold{128, 128, 128, 128, 128, 128, 128, 128};
    std::array<HslValues, 8> hsl{};
    std::vector<bool> multiTask;
    std::vector<ControlChange> controls;
    int framesRemoved = 0, batchEnabled = 0, pumps = 0;
};

}  // namespace k470::ds::test
