#pragma once
// The scanning half of the scanner device: start (tables, colour matching, lamp warm-up, scan
// parameters, calibration, driver start), the two line readers with their per-line processing, the
// end of a scan, the driver status messages and the message pump. The device (which loads and binds
// the driver adapter and opens the scanner) owns one engine and forwards its scan operations to it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/image/CImageProcessor.h"
#include "twain_source/engine/CProgressHolder.h"
#include "twain_source/engine/DriverExports.h"
#include "twain_source/engine/EngineState.h"
#include "twain_source/engine/ScanHost.h"
#include "twain_source/engine/ScanParams.h"

namespace k470::ds {

// The device's members the engine works on.
struct ScanDeviceView {
    DriverEntryPoints* drv = nullptr;
    ScanParams* params = nullptr;
    int32_t* linesRead = nullptr;
    int32_t* totalLines = nullptr;
    uint8_t* driverStatus = nullptr;
    ScanBuffer* blockBuffer = nullptr;
    ScanBuffer* lineBuffers = nullptr;  // three
};

// True when all 19 entry points are bound (the library is loaded and complete).
bool HasAllExports(const DriverEntryPoints& drv);

inline constexpr uint8_t kAreaReflectiveCode = 0;
inline constexpr uint8_t kAreaFilmCode = 2;
// The film unit's mode record: the engine sets byte 0 to 1, byte 3 to 0 and, for film, byte 8 to the
// negative flag before it polls the lamp.
inline constexpr int kTpuModeRecordSize = 13;
inline constexpr uint8_t kStatusWarmingUp = 0xA4;
inline constexpr uint32_t kWarmUpLimitMs = 30000;
inline constexpr uint32_t kWarmUpPollMs = 1000;
inline constexpr uint32_t kLastLinePauseMs = 300;
inline constexpr uint32_t kGammaTableBytes = 0x20000;

class ScanEngine {
public:
    ScanEngine(ScanDeviceView device, EngineState& engine, IScanHost& host, std::unique_ptr<IScanProgressView> view);
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    int32_t StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines);
    int32_t WarmUp(int32_t* firstTask);
    int32_t EndScan();
    int32_t ReadLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete);
    int32_t ReadImageLines(uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete, int32_t unused = 1);
    void ShowDriverError(uint8_t status);
    // 1 when the user cancelled the scan.
    int PumpMessages();

    void ReduceLineWidth(uint8_t* out, const uint8_t* src, uint32_t pixels, uint32_t outLineBytes, int b);
    void ApplyLineTables(uint8_t* line, size_t bytes, int b);
    static void ReduceTo8Bit(uint8_t* buffer, size_t bytes);
    void UpdateProgress();

    CProgressHolder& Progress() { return *progress_; }
    // The output width of the lines the readers deliver (the transfer's width; a preview's own).
    uint32_t OutputWidth() const;

private:
    struct Geometry {
        int b = 0;                  // bytes per pixel, 0 for line art
        uint32_t pixels = 0;        // raw pixels per line
        uint32_t rawLineBytes = 0;  // as fetched (doubled for 16-bit film)
        uint32_t outWidth = 0;
        uint32_t outLineBytes = 0;
        uint32_t roomPerLine = 0;  // destination bytes a line may need
    };
    bool geometry(Geometry& g) const;
    // Empty when lines are to be fetched; otherwise the reader's return, with *complete set (the end of
    // the image counts as an error where endIsError).
    std::optional<int32_t> beginRead(const uint8_t* buffer, int32_t size, int32_t* written, int32_t* complete,
                                     bool endIsError, Geometry& g, int32_t& count);
    bool fetchInto(const Geometry& g, uint8_t* out, bool forImage, int32_t* complete);
    bool cancelledByUser(int32_t* complete);
    void lastLinePause();
    int currentTask() const;
    bool matchesColour() const;
    // The driver's line into `into` (the block buffer, or the output line where the width step would
    // only copy it there), matched when the scan matches colour; taken from the read-ahead where the
    // pass matches lines in blocks.
    int fetchLine(const Geometry& g, bool forImage, uint8_t* into);
    bool plainWidth(const Geometry& g) const;
    // Matches count lines at `lines` (one after the other, the first with the next fetched index).
    void matchLines(uint8_t* lines, int count);
    // Where the pass matches a block of lines at once, reads up to a block of the scan's lines from the
    // driver into the read-ahead and matches them; otherwise leaves the lines to be fetched one by one.
    void readAhead(const Geometry& g);
    // One line from the driver into `into`; the driver's status (0: read).
    uint8_t readDriverLine(const Geometry& g, uint8_t* into);
    void dropReadAhead();
    void widthStep(const Geometry& g, uint8_t* out);
    void repeatPixels(const Geometry& g, uint8_t* out);
    void applyHsl(uint8_t* line, uint32_t pixels, int b);
    bool hslActive(HslValues& v) const;
    void stopDriverScan();
    void failAfterDriverError();
    void sendSecondGamma(CLookupTable* const tables[3]);
    int startDriver(int32_t firstTask);
    // The start's steps; the task's index from beginTask, 0 or 1 (failed) from the others.
    int beginTask(bool preview);
    void chooseTaskTables(int task, bool hidden);
    void sendTaskGamma(int task, bool preview, bool hidden);
    int32_t sendScanParameters(int32_t* width, int32_t* lines);
    void setDropRatios();
    int32_t calibrateBeforeScan();
    // A start that fails once the driver's scan is open: the driver's status read when a driver call
    // failed, the progress box hidden when the user cancelled, the scan stopped once. Answers 1.
    enum class StartFailure { Plain, DriverStatus, Cancelled };
    int32_t failStart(StartFailure why);
    int32_t sharpenLine(const Geometry& g, uint8_t*& dst, int32_t& written, int32_t size, int32_t* complete,
                        bool& done);

    ScanDeviceView dev_;
    EngineState& engine_;
    IScanHost& host_;
    std::unique_ptr<CProgressHolder> progress_;
    image::CImageProcessor processor_;
    std::vector<uint8_t> lastLine_;  // the sharpen pipeline's latest line at output width
    // Lines read from the driver and matched ahead of the reader, served in order by fetchLine, and the
    // driver's status for the line after them when reading it failed (reported when that line is due).
    std::vector<uint8_t> ahead_;
    int aheadLines_ = 0;
    int aheadNext_ = 0;
    uint8_t aheadStatus_ = 0;
    bool driverScanOpen_ = false;    // set up or started and not yet stopped
};

}  // namespace k470::ds
