#pragma once
// The data source's TWAIN worker: the TWAIN state (kept as 100 times the state number), the condition
// code DAT_STATUS reports, the source's own and the connected application's identity, the control
// operations, capability negotiation, and the callback through which the window reaches the source.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/twain/TwainTypes.h"
#include "twain_source/engine/ScanParams.h"
#include "twain_source/engine/TaskScanSettings.h"
#include "twain_source/protocol/CapabilityStore.h"
#include "twain_source/ui/DsCallback.h"
#include "twain_source/ui/IImageObject.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

// The TWAIN states the source passes through, kept as 100 times the state number.
inline constexpr TW_UINT16 kStateSourceClosed = 300;   // the manager is open, this source is not
inline constexpr TW_UINT16 kStateSourceOpen = 400;     // capabilities may be negotiated
inline constexpr TW_UINT16 kStateSourceEnabled = 500;  // the window or the scan is under way
inline constexpr TW_UINT16 kStateTransferReady = 600;  // an image waits for the host
inline constexpr TW_UINT16 kStateTransferring = 700;   // a transfer has begun and not ended

class CFakeScanner;
class CFakeUI;
struct DsGlobals;
struct TripletRecord;

struct CapabilityDescriptor {
    TW_UINT16 id = 0;
    TW_UINT16 itemType = 0;
    TW_UINT16 getCon = 0;
    TW_UINT16 curCon = 0;
    TW_UINT32 mask = 0;
    CapValues* values = nullptr;  // listed, default and current values in module storage
    TW_UINT32 reserved[2] = {};
};

class CDsAssistor : public CDsCallback {
public:
    static constexpr size_t kScanBufferSize = 0x400064;
    static constexpr size_t kStripBufferSize = 0x300000;
    static constexpr int kCapSlots = 43;
    // The film preview: the holder's frame window in inches and the image it fills (360 x 560 at
    // 400 dpi, read 2,160 bytes, one line, at a time).
    static constexpr float kFilmWindowLeft = 3.945f;
    static constexpr float kFilmWindowTop = 0.52f;
    static constexpr float kFilmWindowRight = 4.845f;
    static constexpr float kFilmWindowBottom = 1.92f;
    static constexpr int kFilmPreviewWidth = 360;
    static constexpr int kFilmPreviewHeight = 560;
    static constexpr size_t kFilmPreviewBlock = 2160;

    explicit CDsAssistor(DsGlobals& session);
    ~CDsAssistor() override;
    CDsAssistor(const CDsAssistor&) = delete;
    CDsAssistor& operator=(const CDsAssistor&) = delete;

    // False when the buffers could not be had: every request then fails with TWCC_LOWMEMORY.
    bool IsUsable() const { return m_bUsable; }

    void SetFakeScanner(CFakeScanner* scanner) { m_pScanner = scanner; }
    void SetFakeUI(CFakeUI* ui) { m_pUI = ui; }
    CFakeScanner* GetFakeScanner() { return m_pScanner; }
    CFakeUI* GetFakeUI() { return m_pUI; }

    // State and condition.
    TW_UINT16 GetState() const { return m_nState; }
    void SetState(TW_UINT16 state) { m_nState = state; }
    TW_UINT16 GetCondition() const { return m_nCondition; }
    void SetCondition(TW_UINT16 cc) { m_nCondition = cc; }
    // Sets the condition and answers TWRC_FAILURE.
    TW_UINT16 Fail(TW_UINT16 cc) {
        m_nCondition = cc;
        return TWRC_FAILURE;
    }

    // Identity and control operations.
    TW_UINT16 GetIdentity(TW_IDENTITY* out) const;
    TW_UINT16 OpenDS(const TripletRecord* t);
    void ClearAppIdentity() { m_appIdentity.Id = 0; }
    TW_UINT32 GetAppId() const { return m_appIdentity.Id; }
    const TW_IDENTITY& AppIdentity() const { return m_appIdentity; }
    const TW_IDENTITY& OwnIdentity() const { return m_identity; }
    TW_UINT16 EnableDS(const TW_USERINTERFACE* ui);
    TW_UINT16 DisableDS();
    TW_UINT16 CloseDS();
    void NotifyXferReady();
    void NotifyCloseRequest();
    int32_t HasPendingTasks() const;
    int32_t IsFeederEnabled() const;
    void ResetTaskCounter();
    int32_t GetKeepOpenFlag() const;

    // Capability negotiation.
    void InitCaps();
    void ResetCaps();
    CapabilityDescriptor* FindCap(TW_UINT16 cap);
    TW_UINT16 HandleCapability(const TripletRecord* t, TW_UINT16* condition);
    TW_UINT16 CapGet(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);
    TW_UINT16 CapGetCurrent(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);
    TW_UINT16 CapGetDefault(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);
    TW_UINT16 CapSet(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);
    TW_UINT16 CapReset(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);
    TW_UINT16 QuerySupport(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc);

    // Container builders: the container is the host's to free. TWCC_LOWMEMORY when none can be had.
    static TW_UINT16 BuildOneValue(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* item);
    static TW_UINT16 BuildEnumeration(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* items, uint32_t count,
                                      uint32_t current, uint32_t def);
    static TW_UINT16 BuildRange(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* minMaxStep, const uint8_t* def,
                                const uint8_t* current);
    static TW_UINT16 BuildArray(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* items, uint32_t count);
    // Container readers: an item of the host's container in internal form.
    static void ReadOneValue(TW_UINT16 type, const uint8_t* containerItem, uint8_t* internal);
    static void CopyEnumeration(TW_UINT16 type, const uint8_t* containerItem, uint8_t* internal);
    static bool IsListedValue(const CapValues& v, const uint8_t* internal);
    static uint32_t IndexOfValue(const CapValues& v, const uint8_t* internal);
    static TW_FIX32 FloatToFix32(float v);
    static float Fix32ToFloat(TW_FIX32 f);

    // A task as the capabilities describe it once they hold its values.
    struct TaskCaps {
        float xResolution = 0, yResolution = 0;
        TW_UINT16 pixelType = 0;
        TW_UINT16 bitDepth = 0;  // of pixelType; 0 for a type without a depth
        float frame[4] = {};     // top, left, right, bottom in inches
    };
    // The capabilities that describe a task, as a caller takes them from the task's record: the
    // pixel type, the bit depth of the record's type or both depths, the resolutions, the frame.
    struct TaskCapParts {
        enum class Depth { None, OfType, Both };
        bool pixelType = false;
        Depth depth = Depth::None;
        bool resolution = false;
        bool frame = false;
    };
    // The one place a task's record becomes capability values.
    void PutTaskIntoCaps(const TaskScanSettings& t, TaskCapParts parts);
    // The capabilities take a task's values before it is described or scanned: a frame of a
    // multi-task window brings its resolution, depths and frame, a shown window its pixel type; with
    // the window hidden the negotiated resolution is the requested one.
    TaskCaps TakeTaskIntoCaps(int task);
    TW_UINT16 GetSupportedSize() const;

    // CDsCallback: what the window asks of the source.
    void RequestClose(int32_t defer) override;
    int32_t PreviewScan(int32_t* bits, int32_t* width, int32_t* height) override;
    // The film holder's frame window scanned at 400 dpi, 48-bit, and handed to the window's film views.
    int32_t FilmPreviewScan();
    // Task 0 as a preview everywhere the parameter filling and the engine read it: RGB at dpi and depth
    // over frame (top, left, right, bottom in inches).
    void SetPreviewTask(int dpi, int depth, const float frame[4]);
    // Hands filled parameters to the scanner and starts it; false (scanner released, the user told
    // when the start check fails) when it did not start.
    bool StartFilledScan(ScanParams* p, int32_t* width, int32_t* height);
    int32_t ReadPreviewLines(int32_t size, uint8_t* buffer, int32_t* bytesRead, int32_t* end) override;
    int32_t EndPreviewScan() override;
    int32_t ScanJobsReady(CScanJob* jobs, CScanJob* curveJobs) override;
    int32_t EndScanAndEnable() override;
    int32_t StoreTaskSettings(CScanJob* jobs);

    // Hooks of the scan path that the transfers provide; until then a scan never starts.
    virtual int32_t CopyScanTables(CScanJob* jobs);
    virtual int32_t CopyCurveTables(CScanJob* curveJobs, CScanJob* jobs);
    virtual int32_t RunScan(int32_t* width, int32_t* height, int32_t* bytesPerLine);

    // The DAT_IMAGELAYOUT frame: becomes the current ICAP_FRAMES value; 1 (and nothing changes) for a
    // frame that is empty, reversed, negative or beyond what the scan window can address.
    int32_t SetImageLayout(const TW_FRAME* frame);

    // The scan path of the transfers.
    int32_t FillScanParams(ScanParams* params, int task);
    // The current task (counter - 1, at least 0); false when the host asks past the last task.
    bool CurrentTask(int* task);
    int32_t GetTaskMirrorFlip(int task);
    int32_t GetTaskRotation(int task);
    int32_t GetMirrorFlip();
    int32_t GetRotation();
    // g_nMirrorCode and g_nQuarterTurns for the task being transferred.
    void TakeOrientation();
    // g_nInfoWidth and g_nInfoLength from task t when no image information was asked.
    void SizeImageIfUnknown(int task, int bitsPerPixel);
    // Reads the whole task into the image object; 1 on success.
    int32_t ScanToImage(const ScanParams& params);
    // Sharpening (when asked), tables and hue, saturation and lightness on the image object.
    void FinishImage(int task, bool sharpen, bool descreen);
    // The finished image's bitmap in a host-owned handle; TWCC_* of the failure otherwise.
    TW_UINT16 BuildNativeDib(TW_HANDLE* out);
    // Writes the image object to `name` as BMP; TWCC_SUCCESS or why not.
    TW_UINT16 WriteFileXfer(const std::string& name);
    void SetXferFileName(const std::string& name) { m_strXferFile = name; }
    std::string GetXferFileName() const { return m_strXferFile; }
    // Begins or ends the colour-matching pass around a scan (none for negative film). True when a
    // begun pass descreens the lines as they are read.
    bool ColourPass(const ScanParams& params, bool begin);
    // The window rule at the end of a transfer of task t.
    void EnableAfterTransfer(int task);
    void LockWindow();
    image::CImageBuffer* Image() { return m_image.get(); }
    int32_t BytesPerLine(int bitsPerPixel) const;

    // Working data the transfers share.
    int32_t m_nImageWidth = 0;
    int32_t m_nImageHeight = 0;
    std::unique_ptr<uint8_t[]> m_scanBuffer;
    size_t m_nReadPos = 0;
    void* m_hParent = nullptr;
    std::string m_strXferFile;
    std::unique_ptr<IImageObject> m_image1, m_image2;
    std::unique_ptr<image::CImageBuffer> m_image;
    ScanParams m_taskParams[8];

    bool IsMultiTaskWithFrames();
    // Set when the file transfer's name was created empty by MSG_SET (removed again if the transfer fails).

private:
    void SwitchStiNotifications(bool on, bool* problem);

    // The module session the source works on.
    DsGlobals& m_session;
    TW_UINT16 m_nState = kStateSourceClosed;
    TW_UINT16 m_nCondition = TWCC_SUCCESS;
    TW_IDENTITY m_identity{};
    TW_IDENTITY m_appIdentity{};
    CFakeScanner* m_pScanner = nullptr;
    CFakeUI* m_pUI = nullptr;
    CapabilityDescriptor m_caps[kCapSlots];
    bool m_bUsable = false;
    std::unique_ptr<uint8_t[]> m_stripBuffer;
};

}  // namespace k470::ds
