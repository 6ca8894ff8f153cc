/*
 * Stands between callers and a scanner or window that may not exist, answering 1 when it is
 * missing. A shared guard turns exceptions from scanner operations into 1 as well. On the window
 * side CFakeUI gets a CUiObject from the factory, and that object takes the window from the
 * session's maker and publishes its raw pointer in the session. Create has to succeed before the
 * forwarding calls can do anything, and a replacement is built completely before the old object
 * goes.
 */
#include "twain_source/protocol/Facades.h"

#include <exception>

#include "twain_source/engine/CaughtException.h"
#include "twain_source/protocol/ScannerBase.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace {
// Every scanner operation: 1 when there is no scanner or it throws.
template <typename Fn>
int32_t guarded(CScannerBase* s, Fn fn) {
    // A missing scanner is an ordinary answer and is not logged. Whatever code fn returns passes
    // through unchanged.
    if (!s) return 1;
    try {
        return fn(*s);
    } catch (...) {
        LogCaughtException("a scanner call");
        return 1;
    }
}
}  // namespace

CFakeScanner::CFakeScanner(DsGlobals& session) : m_session(session) {}
CFakeScanner::~CFakeScanner() = default;

int32_t CFakeScanner::IsNotCreated() const { return !m_pScanner || !m_pScanner->HasDevice(); }

int32_t CFakeScanner::Create() {
    Release();
    std::unique_ptr<CScannerBase> scanner;
    CScannerFactory factory(m_session);
    if (factory.CreateScanner(&scanner) != 0) return 1;
    // A scanner object without a device is no scanner: keep none, so the next enable or scan retries.
    if (!scanner->HasDevice()) return 1;
    // The move destroys an earlier scanner only now, once its successor is known to have a device.
    m_pScanner = std::move(scanner);
    return 0;
}

int32_t CFakeScanner::Reopen() {
    return guarded(m_pScanner.get(), [](CScannerBase& s) { return s.Reopen(); });
}

void CFakeScanner::ReleaseLock() {
    if (m_pScanner) m_pScanner->ReleaseLock();
}

int32_t CFakeScanner::CheckStarted() {
    return guarded(m_pScanner.get(), [](CScannerBase& s) { return s.CheckStarted(0); });
}
int32_t CFakeScanner::GetParams(ScanParams* p) {
    return guarded(m_pScanner.get(), [p](CScannerBase& s) { return s.GetParams(p); });
}
// Kept apart from guarded because an exception here also shows a message box; a nonzero code
// returned by the scanner comes back without one.
int32_t CFakeScanner::SetParams(ScanParams* p) {
    if (!m_pScanner) return 1;
    try {
        return m_pScanner->SetParams(p);
    } catch (...) {
        LogCaughtException("setting the scan parameters");
        DsMessageBox(IDS_PARAMETER_ERROR);
        return 1;
    }
}
int32_t CFakeScanner::WarmUp(int32_t* firstTask) {
    return guarded(m_pScanner.get(), [firstTask](CScannerBase& s) { return s.WarmUp(firstTask); });
}
int32_t CFakeScanner::Reserved() {
    return guarded(m_pScanner.get(), [](CScannerBase& s) { return s.Reserved(0); });
}
int32_t CFakeScanner::StartScan(int32_t* started, int32_t* width, int32_t* height) {
    return guarded(m_pScanner.get(), [=](CScannerBase& s) { return s.StartScan(started, width, height); });
}
int32_t CFakeScanner::ReadImageLines(uint8_t* buffer, int32_t size, int32_t* bytesRead, int32_t* end) {
    return guarded(m_pScanner.get(), [=](CScannerBase& s) { return s.ReadImageLines(buffer, size, bytesRead, end); });
}
int32_t CFakeScanner::ReadStrip(uint8_t* buffer, int32_t size, int32_t* bytesRead, int32_t* end) {
    return guarded(m_pScanner.get(), [=](CScannerBase& s) { return s.ReadStrip(buffer, size, bytesRead, end); });
}
int32_t CFakeScanner::EndScan() {
    return guarded(m_pScanner.get(), [](CScannerBase& s) { return s.EndScan(); });
}
int32_t CFakeScanner::SetLineWidth(int32_t width) {
    if (m_pScanner) m_pScanner->SetLineWidth(width);
    return 1;
}

// Without this call the base's unique_ptr would delete the window with no DestroyWindow, and the
// session would keep a dangling pointer.
CUiObject::~CUiObject() { Destroy(); }

int32_t CUiObject::Show(int cmd) {
    if (!m_pMainWnd) return 1;
    m_pMainWnd->Show(cmd);
    return 0;
}

int32_t CUiObject::Destroy() {
    if (m_pMainWnd) {
        // Withdraws the published pointer only if it is this object's own: when CFakeUI::Create
        // replaces an interface, the new window is already published by the time the old object is
        // destroyed.
        if (m_session.m_pMainWnd == m_pMainWnd.get()) m_session.m_pMainWnd = nullptr;
        // Moved to a local first, so a call that comes back here during DestroyWindow finds no
        // window to destroy twice.
        std::unique_ptr<IDsWindow> wnd = std::move(m_pMainWnd);
        wnd->DestroyWindow();
    }
    return 1;
}

int32_t CUiObject::PreTranslate(const HostEvent* event) {
    return m_pMainWnd && m_pMainWnd->PreTranslate(event) ? 0 : 1;
}

int32_t CUiObject::Create(CDsCallback* callback, void* parent) {
    std::unique_ptr<IDsWindow> wnd;
    bool noneNeeded = false;
    try {
        if (m_session.makeMainWindow) {
            wnd = m_session.makeMainWindow();
            // Having no window is a success only when the maker itself returned none while the
            // interface is hidden; a maker that is unset or throws ends in the message box below.
            noneNeeded = !wnd && m_session.g_bUiHidden;
        }
    } catch (...) {
        // Reported below as the window that could not be made.
        LogCaughtException("making the main window");
        wnd.reset();
    }
    if (noneNeeded) {
        // A hidden window the maker did without: the transfers take the negotiated values.
        Destroy();
        return 0;
    }
    if (!wnd) {
        DsMessageBox(IDS_CREATE_UI_FAIL);
        return 1;
    }
    // The window's Create answers 0 for failure, the reverse of the facades. An existing window
    // survives that failure, since Destroy comes after.
    if (wnd->Create(callback, parent) == 0) return 1;
    Destroy();
    m_pMainWnd = std::move(wnd);
    m_session.m_pMainWnd = m_pMainWnd.get();
    return 0;
}

int32_t CUiFactory::CreateUI(std::unique_ptr<CUiBase>* out) {
    try {
        *out = std::make_unique<CUiObject>(m_session);
        return 0;
    } catch (...) {
        LogCaughtException("making the window's owner");
        return 1;
    }
}

CFakeUI::~CFakeUI() { Destroy(); }

int32_t CFakeUI::Create(CDsCallback* callback, void* parent) {
    std::unique_ptr<CUiBase> ui;
    CUiFactory factory(m_session);
    if (factory.CreateUI(&ui) != 0) return 1;
    if (ui->Create(callback, parent) != 0) return 1;
    m_pUI = std::move(ui);
    return 0;
}

int32_t CFakeUI::Show(int cmd) { return m_pUI ? m_pUI->Show(cmd) : 1; }

int32_t CFakeUI::Destroy() {
    if (!m_pUI) return 1;
    std::unique_ptr<CUiBase> ui = std::move(m_pUI);
    ui->Destroy();
    return 0;
}

int32_t CFakeUI::ProcessEvent(const HostEvent* event) { return m_pUI ? m_pUI->PreTranslate(event) : 1; }

}  // namespace k470::ds
