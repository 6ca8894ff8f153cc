#pragma once
// What the scan engine needs of the rest of the data source: the protocol layer's per-task values and
// flags, the main window and preview, the adjustment panels' per-task values, and the message pump.
// The data source implements it over its session; tests use FakeScanHost.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace k470::ds {

// A window control as the engine leaves it when a scan ends.
struct ControlChange {
    int id = 0;
    bool enable = true;
    std::array<int, 4> bitmaps{};  // normal, pressed, hover, disabled; all 0: bitmaps unchanged
    bool show = false;             // also make it visible
};

struct HslValues {
    int hue = 0;
    int saturation = 0;
    int lightness = 128;  // 128 is neutral
};

class IScanHost {
public:
    virtual ~IScanHost() = default;

    // Protocol layer.
    virtual bool uiHidden() const = 0;     // the host hid the user interface
    virtual bool previewScan() const = 0;  // the scan in progress is a preview
    virtual int taskCounter() const = 0;   // counts tasks from 1; the current task is this minus one
    virtual void setTaskCounter(int value) = 0;
    virtual int outputWidth() const = 0;        // the image width the transfer set, pixels
    virtual bool driverErrorShown() const = 0;  // g_bDriverErrorShown
    virtual void setDriverErrorShown(bool shown) = 0;
    virtual int memXferLineCounter() const = 0;  // the memory transfer's line counter (line dropping)
    virtual std::string hostProductName() const = 0;

    // Main window and preview.
    virtual int frameCount() const = 0;  // scan frames of the preview
    virtual bool isFilmMode() const = 0;
    virtual bool isSimpleMode() const = 0;
    virtual bool previewPresent() const = 0;  // a preview scanned or a stored one loaded
    virtual float previewZoom() const = 0;
    virtual std::string profileFolder() const = 0;
    virtual void removeAllFrames() = 0;
    virtual void setMultiTask(bool on) = 0;
    virtual bool batchDialogVisible() const = 0;
    virtual void enableBatchDialog() = 0;
    virtual void applyControls(const std::vector<ControlChange>& changes) = 0;
    virtual void invalidateCurrentFilmFrame() = 0;

    // Takes and dispatches the thread's waiting window messages.
    virtual void pumpMessages() = 0;

    // A scan or preview starts (true) or has ended (false): the system is kept from sleeping or
    // shutting down between the two.
    virtual void scanRunning(bool on) = 0;
};

}  // namespace k470::ds
