/*
 * Receives the host's triplets in CDsApp::DsEntry, turns away those that cannot be served, and
 * sends events to the window and the rest to the dispatcher. CDsApp owns one CDS, which CDsFactory
 * builds by setting the assistor, scanner and UI first and calling Connect last. All of them work
 * on the same DsGlobals session.
 */
#include "twain_source/protocol/DS.h"

#include "twain_source/engine/CaughtException.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/TripletDispatcher.h"
#include "twain_source/protocol/DsGlobals.h"

namespace k470::ds {

// --- CDS ---

CDS::CDS(DsGlobals& session) : m_session(session) {}

// After CDsApp's own call this is a second run, which finds the pointers null and skips their
// steps.
CDS::~CDS() { Destroy(); }

// Needs all three parts set. The others get plain pointers; CDS stays the owner.
int CDS::Connect() {
    m_pAssistor->SetFakeScanner(m_pScanner.get());
    m_pAssistor->SetFakeUI(m_pUI.get());
    m_pDispatcher = std::make_unique<CTripletDispatcher>(m_session);
    return m_pDispatcher->SetAssistor(m_pAssistor.get());
}

TW_UINT16 CDS::Dispatch(TripletRecord* t) { return m_pDispatcher ? m_pDispatcher->Dispatch(t) : TWRC_FAILURE; }

// Without a window the answer is 1, not taken, which DsEntry reports as TWRC_NOTDSEVENT.
int32_t CDS::ProcessEvent(const HostEvent* event) { return m_pUI ? m_pUI->ProcessEvent(event) : 1; }

TW_UINT32 CDS::GetAppId() const { return m_pAssistor ? m_pAssistor->GetAppId() : 0; }

int CDS::SetAssistor(std::unique_ptr<CDsAssistor> a) {
    m_pAssistor = std::move(a);
    return 1;
}
int CDS::SetScanner(std::unique_ptr<CFakeScanner> s) {
    m_pScanner = std::move(s);
    return 1;
}
int CDS::SetUI(std::unique_ptr<CFakeUI> ui) {
    m_pUI = std::move(ui);
    return 1;
}

// Takes the parts down users first: the dispatcher was given the assistor, and the assistor the UI
// and scanner.
void CDS::Destroy() {
    if (m_pDispatcher) {
        m_pDispatcher->Shutdown();
        m_pDispatcher.reset();
    }
    // Compared before the reset, while the address is still known, so another assistor's entry is
    // left alone.
    if (m_session.g_pAssistor == m_pAssistor.get()) m_session.g_pAssistor = nullptr;
    m_pAssistor.reset();
    if (m_pUI) {
        m_pUI->Destroy();
        m_pUI.reset();
    }
    if (m_pScanner) {
        m_pScanner->Release();
        m_pScanner.reset();
    }
}

std::unique_ptr<CDS> CDsFactory::CreateDS() {
    auto ds = std::make_unique<CDS>(m_session);
    ds->SetAssistor(std::make_unique<CDsAssistor>(m_session));
    ds->SetScanner(std::make_unique<CFakeScanner>(m_session));
    ds->SetUI(std::make_unique<CFakeUI>(m_session));
    // On failure the half-built object is destroyed here, and InitInstance reports false.
    if (ds->Connect() != 1) return nullptr;
    return ds;
}

// --- CDsApp ---

CDsApp::CDsApp(DsGlobals& session) : m_session(session) { InitInstance(); }

CDsApp::~CDsApp() {
    ExitInstance();
    if (m_pDS) m_pDS->Destroy();
    m_pDS.reset();
}

bool CDsApp::InitInstance() {
    try {
        CDsFactory factory(m_session);
        m_pDS = factory.CreateDS();
    } catch (...) {
        // Without its worker the source answers every triplet with a failure.
        LogCaughtException("making the data source");
        m_pDS.reset();
    }
    return m_pDS != nullptr;
}

TW_UINT16 CDsApp::DsEntry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    // Without a data-source object only the reason can be told.
    if (!m_pDS) {
        if (dat == DAT_STATUS && msg == MSG_GET && data) {
            static_cast<TW_STATUS*>(data)->ConditionCode = TWCC_LOWMEMORY;
            static_cast<TW_STATUS*>(data)->Reserved = 0;
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    }
    CDsAssistor& a = *m_pDS->assistor();
    if (!origin) return a.Fail(TWCC_BADVALUE);
    const TW_UINT32 appId = m_pDS->GetAppId();
    // With no application open (0) any origin passes, so an open can get through; afterwards a
    // triplet from another Id fails.
    if (appId != 0 && appId != origin->Id) return TWRC_FAILURE;
    // Status stays readable, so the host can still ask for the reason.
    if (!a.IsUsable() && dat != DAT_STATUS) return a.Fail(TWCC_LOWMEMORY);

    if (msg == MSG_PROCESSEVENT) {
        // Only DAT_EVENT's buffer is a TW_EVENT; any other DAT's buffer says nothing about a host event.
        if (dg != DG_CONTROL || dat != DAT_EVENT) return a.Fail(TWCC_BADPROTOCOL);
        auto* ev = static_cast<TW_EVENT*>(data);
        if (!ev) return a.Fail(TWCC_BADVALUE);
        // 0 means the window took the event. Otherwise TWMessage is left as the host set it.
        if (m_pDS->ProcessEvent(static_cast<const HostEvent*>(ev->pEvent)) == 0) {
            ev->TWMessage = MSG_NULL;
            return TWRC_DSEVENT;
        }
        return TWRC_NOTDSEVENT;
    }
    TripletRecord t{origin, dg, dat, msg, data};
    return static_cast<TW_UINT16>(m_pDS->Dispatch(&t) & 0xFFFF);
}

}  // namespace k470::ds
