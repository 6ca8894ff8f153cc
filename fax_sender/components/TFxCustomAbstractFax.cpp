/*
 * Turns the send engine's notices into calls on the window thread and from there into updates of
 * the linked display and log and the owner's events. The engine calls FaxNotifier, which hands
 * each notice to the window; the component's fwFax methods then run there. The component owns the
 * fax record and gives the engine a pointer to its own notifier, so it must outlive both the
 * engine's work and any finish still queued. Error codes become texts here, and the port is given
 * the settings faxing needs.
 */
#include "fax_sender/components/TFxCustomAbstractFax.h"

#include "fax_sender/components/TFxFaxLinks.h"

namespace k470::kelvane {

// Codes of the component layer have their texts here; the rest fall through to the engine's table.
std::string ErrorMsg(int code) {
    switch (code) {
        case ecNoComPort: return "ComPort component not assigned";
        case ecWindowClass: return "Internal error creating window class";
        case ecWinsockPort: return "Component not compatible with WinSock";
        case ecNotOpen: return "ie_NOpen - device not open";
        case ecOutBufferTooSmall: return "Output buffer too small for block";
        default: return faxErrorText(code);
    }
}

EFaxError componentError(int code) { return EFaxError(code, ErrorMsg(code)); }

// ---- the notifier ---------------------------------------------------------------------------

void SameThreadWindow::post(std::function<void()> fn) {
    std::lock_guard lock(m_);
    posted_.push_back(std::move(fn));
}

bool SameThreadWindow::hasPosted() const {
    std::lock_guard lock(m_);
    return !posted_.empty();
}

void SameThreadWindow::runPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            // The lock covers taking the call out of the queue, not running it: fn may itself
            // post, which would deadlock on the same mutex if it were still held.
            std::lock_guard lock(m_);
            if (posted_.empty()) return;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        fn();
    }
}

bool FaxNotifier::nextFax(TFaxData&) {
    bool more = false;
    // Capturing by reference works because send() returns after the call has run, so more is set
    // before it is read.
    window_.send([&] { more = fax_.fwFaxNext(); });
    return more;
}

void FaxNotifier::status(TFaxData&, bool first, bool last) {
    window_.send([&] { fax_.fwFaxStatus(first, last); });
}

void FaxNotifier::log(TFaxData&, TFaxLogCode code) {
    window_.send([&] { fax_.fwFaxLog(code); });
}

void FaxNotifier::error(TFaxData&, int code) {
    window_.send([&] { fax_.fwFaxError(code); });
}

void FaxNotifier::finish(TFaxData&, int code) {
    // The whole code travels: a 16-bit message parameter would turn -8064 into a code nobody knows.
    TFxCustomAbstractFax* fax = &fax_;
    // Captured by value, because finish() has returned by the time this runs.
    window_.post([fax, code] { fax->fwFaxFinish(code); });
}

// ---- the abstract component -----------------------------------------------------------------

TFxCustomAbstractFax::TFxCustomAbstractFax(TFxComPort* port, IWindowThread& window) : notifier_(*this, window) {
    // A refused initialisation throws from the constructor, so the destructor and its
    // fDoneC12Kelvane do not run for that record.
    if (const int rc = fInitC12Kelvane(rec_, "", nullptr, &notifier_); rc != ecOK) throw componentError(rc);
    setComPort(port);
}

TFxCustomAbstractFax::~TFxCustomAbstractFax() {
    // The link is cleared just when it still points here; the display may have been given to
    // another fax since.
    if (statusDisplay_ && statusDisplay_->Fax == this) statusDisplay_->Fax = nullptr;
    if (faxLog_ && faxLog_->Fax == this) faxLog_->Fax = nullptr;
    fDoneC12Kelvane(rec_);
}

// Stores settings without touching an open port: TFxComPort reads Baud and HWFlowOptions when it
// is opened, so this belongs before the open. Null unlinks the port.
void TFxCustomAbstractFax::setComPort(TFxComPort* port) {
    comPort_ = port;
    if (!port) return;
    port->DataBits = 8;
    port->StopBits = 1;
    port->ParityBits = Parity::pNone;
    port->Baud = 19200;
    port->InSize = 8192;
    port->OutSize = 8192;
    port->HWFlowOptions = hwfUseRTS | hwfRequireCTS;
}

void TFxCustomAbstractFax::setStatusDisplay(TFxAbstractFaxStatus* display) {
    statusDisplay_ = display;
    if (display) display->Fax = this;
}

void TFxCustomAbstractFax::setFaxLog(TFxAbstractFaxLog* log) {
    faxLog_ = log;
    if (log) log->Fax = this;
}

// Each getter below asks the engine afresh; take one pageInfo() when the figures must belong
// together.
TFxCustomAbstractFax::PageInfo TFxCustomAbstractFax::pageInfo() const {
    PageInfo p;
    fGetPageInfoC12(*rec_, p.pages, p.page, p.sent, p.length);
    return p;
}

uint16_t TFxCustomAbstractFax::TotalPages() const { return pageInfo().pages; }
uint16_t TFxCustomAbstractFax::CurrentPage() const { return pageInfo().page; }
int32_t TFxCustomAbstractFax::BytesTransferred() const { return pageInfo().sent; }
int32_t TFxCustomAbstractFax::PageLength() const { return pageInfo().length; }

// The linked display is updated before the owner's event, so a handler finds it current.
void TFxCustomAbstractFax::fwFaxStatus(bool first, bool last) {
    if (statusDisplay_) statusDisplay_->UpdateDisplay(first, last);
    if (OnFaxStatus) OnFaxStatus(*this, first, last);
}

void TFxCustomAbstractFax::fwFaxLog(TFaxLogCode code) {
    if (faxLog_) faxLog_->UpdateLog(code);
    if (OnFaxLog) OnFaxLog(*this, code);
}

void TFxCustomAbstractFax::fwFaxError(int code) {
    if (OnFaxError) OnFaxError(*this, code);
}

void TFxCustomAbstractFax::fwFaxFinish(int code) {
    // No joined temporary file is ever made here (every job names its one fax file), so there is
    // nothing to delete before the owner hears the finish.
    if (OnFaxFinish) OnFaxFinish(*this, code);
    // Cleared after the event, so the handler can still read which file was finished.
    rec_->fax->faxFileName.clear();
}

}  // namespace k470::kelvane
