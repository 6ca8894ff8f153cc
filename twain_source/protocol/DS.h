#pragma once
// The top of the data source: the application object behind DS_Entry, the data-source object CDS with
// its dispatcher, assistor and facades, and the factory that wires them.

#include <cstdint>
#include <memory>

#include "platform/twain/TwainTypes.h"
#include "twain_source/ui/HostEvent.h"

namespace k470::ds {

class CDsAssistor;
class CFakeScanner;
class CFakeUI;
class CTripletDispatcher;
struct TripletRecord;

class CDS {
public:
    ~CDS();
    int Connect();
    TW_UINT16 Dispatch(TripletRecord* t);
    // 0 when the window took the event.
    int32_t ProcessEvent(const HostEvent* event);
    TW_UINT32 GetAppId() const;
    int SetAssistor(std::unique_ptr<CDsAssistor> assistor);
    int SetScanner(std::unique_ptr<CFakeScanner> scanner);
    int SetUI(std::unique_ptr<CFakeUI> ui);
    void Destroy();
    CDsAssistor* assistor() { return m_pAssistor.get(); }
    CFakeUI* ui() { return m_pUI.get(); }

private:
    std::unique_ptr<CTripletDispatcher> m_pDispatcher;
    std::unique_ptr<CDsAssistor> m_pAssistor;
    std::unique_ptr<CFakeScanner> m_pScanner;
    std::unique_ptr<CFakeUI> m_pUI;
};

class CDsFactory {
public:
    std::unique_ptr<CDS> CreateDS();
};

class CDsApp {
public:
    CDsApp();
    ~CDsApp();
    bool InitInstance();
    void ExitInstance() {}
    TW_UINT16 DsEntry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    CDS* ds() { return m_pDS.get(); }

private:
    std::unique_ptr<CDS> m_pDS;
};

// The module's one application object, made at first use.
CDsApp& TheApp();
// Tests: drop the application object and the session, as an unload and a fresh load would.
void ResetModule();

}  // namespace k470::ds
