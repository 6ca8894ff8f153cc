#pragma once
// The top of the data source: the application object behind DS_Entry, the data-source object CDS with
// its dispatcher, assistor and facades, and the factory that wires them.

#include <cstdint>
#include <memory>

#include "platform/twain/TwainTypes.h"
#include "twain_source/ui/HostEvent.h"

namespace k470::ds {

class CDsAssistor;
struct DsGlobals;
class CFakeScanner;
class CFakeUI;
class CTripletDispatcher;
struct TripletRecord;

class CDS {
public:
    explicit CDS(DsGlobals& session);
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
    DsGlobals& m_session;
    std::unique_ptr<CTripletDispatcher> m_pDispatcher;
    std::unique_ptr<CDsAssistor> m_pAssistor;
    std::unique_ptr<CFakeScanner> m_pScanner;
    std::unique_ptr<CFakeUI> m_pUI;
};

class CDsFactory {
public:
    explicit CDsFactory(DsGlobals& session) : m_session(session) {}
    std::unique_ptr<CDS> CreateDS();

private:
    DsGlobals& m_session;
};

// The application object over one session: the session outlives it.
class CDsApp {
public:
    explicit CDsApp(DsGlobals& session);
    ~CDsApp();
    bool InitInstance();
    void ExitInstance() {}
    TW_UINT16 DsEntry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    CDS* ds() { return m_pDS.get(); }

private:
    DsGlobals& m_session;
    std::unique_ptr<CDS> m_pDS;
};

}  // namespace k470::ds
