#pragma once
// The two facades between the protocol logic and the outside: CFakeScanner owns the scanner object
// and turns every failure it raises into the answer 1; CFakeUI owns the user-interface object, which
// owns the main window. Facades answer 0 for success and 1 for failure.

#include <cstdint>
#include <memory>

#include "twain_source/engine/ScanParams.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

class CDsCallback;
class CScannerBase;
class IDsWindow;
struct DsGlobals;

class CFakeScanner {
public:
    explicit CFakeScanner(DsGlobals& session);
    ~CFakeScanner();

    // 1 while no usable scanner exists (none built, or one whose device could not be opened).
    int32_t IsNotCreated() const;
    int32_t Create();
    int32_t Release() { return 0; }
    // After MSG_CLOSEDS: takes the one-user lock again and reopens the scanner; 0 on success.
    int32_t Reopen();
    void ReleaseLock();

    int32_t CheckStarted();
    int32_t GetParams(ScanParams* params);
    int32_t SetParams(ScanParams* params);
    int32_t WarmUp(int32_t* firstTask);
    int32_t Reserved();
    int32_t StartScan(int32_t* started, int32_t* width, int32_t* height);
    int32_t ReadImageLines(uint8_t* buffer, int32_t size, int32_t* bytesRead, int32_t* end);
    int32_t ReadStrip(uint8_t* buffer, int32_t size, int32_t* bytesRead, int32_t* end);
    int32_t EndScan();
    int32_t SetLineWidth(int32_t width);

    CScannerBase* scanner() { return m_pScanner.get(); }

private:
    DsGlobals& m_session;
    std::unique_ptr<CScannerBase> m_pScanner;
};

class CUiBase {
public:
    virtual ~CUiBase() = default;
    virtual int32_t Show(int cmd) = 0;
    virtual int32_t Destroy() = 0;
    virtual int32_t PreTranslate(const HostEvent* event) = 0;
    virtual int32_t Create(CDsCallback* callback, void* parent) = 0;

protected:
    std::unique_ptr<IDsWindow> m_pMainWnd;
};

class CUiObject final : public CUiBase {
public:
    explicit CUiObject(DsGlobals& session) : m_session(session) {}
    ~CUiObject() override;
    int32_t Show(int cmd) override;
    int32_t Destroy() override;
    int32_t PreTranslate(const HostEvent* event) override;
    int32_t Create(CDsCallback* callback, void* parent) override;

private:
    // Where the window is made (its maker) and published while it exists.
    DsGlobals& m_session;
};

class CUiFactoryBase {
public:
    virtual ~CUiFactoryBase() = default;
    virtual int32_t CreateUI(std::unique_ptr<CUiBase>* out) = 0;
};

class CUiFactory final : public CUiFactoryBase {
public:
    explicit CUiFactory(DsGlobals& session) : m_session(session) {}
    int32_t CreateUI(std::unique_ptr<CUiBase>* out) override;

private:
    DsGlobals& m_session;
};

class CFakeUI {
public:
    explicit CFakeUI(DsGlobals& session) : m_session(session) {}
    ~CFakeUI();
    int32_t Create(CDsCallback* callback, void* parent);
    int32_t Show(int cmd);
    int32_t Destroy();
    int32_t ProcessEvent(const HostEvent* event);
    bool HasUI() const { return m_pUI != nullptr; }

private:
    DsGlobals& m_session;
    std::unique_ptr<CUiBase> m_pUI;
};

inline constexpr int SW_SHOWNORMAL = 1;

}  // namespace k470::ds
