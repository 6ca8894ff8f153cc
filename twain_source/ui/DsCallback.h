#pragma once
// The two sides of the boundary between the data source and its window. The window reaches the data
// source only through CDsCallback (which the assistor implements), and it inherits CDsDialogBase, whose
// forwarders pass its requests on to that callback.

#include <cstdint>

namespace k470::ds {

class CScanJob;

class CDsCallback {
public:
    virtual ~CDsCallback() = default;
    // 0: ask the host to close now; non-zero: after the next transfer ends.
    virtual void RequestClose(int32_t defer) = 0;
    // width and height in 1/1200 inch; 1 when the preview scan started.
    virtual int32_t PreviewScan(int32_t* bits, int32_t* width, int32_t* height) = 0;
    virtual int32_t ReadPreviewLines(int32_t size, uint8_t* buffer, int32_t* bytesRead, int32_t* end) = 0;
    virtual int32_t EndPreviewScan() = 0;
    // Two arrays of 8: the adjustment jobs and the curve jobs. Answers 1.
    virtual int32_t ScanJobsReady(CScanJob* jobs, CScanJob* curveJobs) = 0;
    virtual int32_t EndScanAndEnable() = 0;
};

class CDsDialogBase {
public:
    virtual ~CDsDialogBase() = default;
    // Creates the window under the host's parent (opaque, may be null); non-zero on success.
    virtual int32_t Create(CDsCallback* callback, void* parent) = 0;

    void RequestClose(int32_t defer) {
        if (m_pCallback) m_pCallback->RequestClose(defer);
    }
    int32_t PreviewScan(int32_t* bits, int32_t* width, int32_t* height) {
        return m_pCallback ? m_pCallback->PreviewScan(bits, width, height) : 0;
    }
    int32_t ReadPreviewLines(int32_t size, uint8_t* buffer, int32_t* bytesRead, int32_t* end) {
        return m_pCallback ? m_pCallback->ReadPreviewLines(size, buffer, bytesRead, end) : 0;
    }
    int32_t EndPreviewScan() { return m_pCallback ? m_pCallback->EndPreviewScan() : 1; }
    int32_t ScanJobsReady(CScanJob* jobs, CScanJob* curveJobs) {
        return m_pCallback ? m_pCallback->ScanJobsReady(jobs, curveJobs) : 0;
    }
    int32_t EndScanAndEnable() { return m_pCallback ? m_pCallback->EndScanAndEnable() : 1; }

protected:
    CDsCallback* m_pCallback = nullptr;
};

}  // namespace k470::ds
