#include "fax_sender/components/TFxKelvane.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace k470::kelvane {

QFont faxFontToQFont(const TFaxFontSpec& f) {
    QFont font(QString::fromStdString(f.family));
    font.setPixelSize(std::max(1, std::abs(f.height)));
    return font;
}

TFxCustomKelvane::TFxCustomKelvane(TFxComPort* port, IWindowThread& window) : TFxCustomAbstractFax(port, window) {
    faxMode_ = 1;
    setAbortNoConnect(false);
    setExitOnError(false);
    setSoftwareFlow(false);
    setBlindDial(false);
    setDetectBusy(true);
    setToneDial(true);
    setDialWait(60);
    setDialAttempts(3);
    setDialRetryWait(60);
    setMaxSendCount(50);
    setBufferMinimum(1000);
    setSafeMode(true);
}

TFxCustomKelvane::~TFxCustomKelvane() = default;

int TFxCustomKelvane::secondsToTicks(int64_t seconds) {
    const int64_t ticks = seconds * 1675 / 92;
    return static_cast<int>(std::clamp<int64_t>(ticks, 0, INT_MAX));
}

void TFxCustomKelvane::setOption(uint32_t bit, bool on) {
    if (on)
        rec_->fax->faxOptions |= bit;
    else
        rec_->fax->faxOptions &= ~bit;
}

void TFxCustomKelvane::setModemInit(const std::string& s) {
    if (!fSetModemInit(*rec_, s))
        throw std::invalid_argument("The modem initialization string may hold no control characters or quotes");
}
void TFxCustomKelvane::setStationID(const std::string& s) { rec_->fax->stationId = s.substr(0, 20); }
void TFxCustomKelvane::setHeaderLine(const std::string& s) { rec_->headerLine = cut(s); }
void TFxCustomKelvane::setHeaderRecipient(const std::string& s) { rec_->fax->recipient = cut(s); }
void TFxCustomKelvane::setDialPrefix(const std::string& s) { rec_->c12->dialPrefix = s.substr(0, 40); }
void TFxCustomKelvane::setDialWait(int64_t seconds) { rec_->c12->dialWait = secondsToTicks(seconds); }
int64_t TFxCustomKelvane::DialWait() const { return int64_t(rec_->c12->dialWait) * 92 / 1675; }
void TFxCustomKelvane::setDialRetryWait(int64_t seconds) { rec_->fax->retryWait = secondsToTicks(seconds); }
int64_t TFxCustomKelvane::DialRetryWait() const { return int64_t(rec_->fax->retryWait) * 92 / 1675; }

void TFxCustomKelvane::setFaxFile(const std::string& s) { faxFiles_ = {cut(s)}; }

TFxComPort& TFxCustomKelvane::CheckPort() {
    TFxComPort* port = ComPort();
    if (!port) throw componentError(ecNoComPort);
    if (port->deviceLayer == DeviceLayer::dlWinsock) throw componentError(ecWinsockPort);
    if (!port->dispatcher()) throw componentError(ecNotOpen);
    fSetFaxPort(*rec_, port->dispatcher());
    if (port->OutSize < 8192) throw componentError(ecOutBufferTooSmall);
    return *port;
}

void TFxCustomKelvane::StartTransmit() {
    TFxComPort& port = CheckPort();
    fSetEnhSmallFont(*rec_, faxFontToQFont(EnhHeaderFont));
    fSetEnhStandardFont(*rec_, faxFontToQFont(EnhFont));
    // The next-fax handler names the one file of every job; nothing is joined.
    if (OnFaxNext) rec_->fax->joinedFile = false;
    sentOnce_ = false;
    if (faxMode_ != 1) return;
    // The batch lives on the port's loop: it starts there at the loop's next turn, so its first
    // notices reach a window thread that has returned and is free to answer them.
    TC12Kelvane* rec = rec_;
    port.dispatcher()->post([rec] { fStartTransmit(*rec); });
}

void TFxCustomKelvane::CancelFax() {
    TFxComPort* port = ComPort();
    platform::serial::PortDispatcher* d = port ? port->dispatcher() : nullptr;
    if (!d) return;
    // The batch's state belongs to the loop's thread, so the loop itself decides whether a batch
    // runs to be cancelled.
    TFaxData* fax = rec_->fax;
    d->post([fax, d] {
        if (fax->eventRoutine && fax->inProgress) d->postCancel();
    });
}

bool TFxCustomKelvane::fwFaxNext() {
    std::string phone, cover, file;
    if (OnFaxNext) {
        OnFaxNext(*this, phone, cover, file);
        setPhoneNumber(phone);
        setFaxFile(file);
        setCoverFile(cover);
    } else if (!sentOnce_) {
        // Without a handler the component sends its own properties once.
        sentOnce_ = true;
        phone = phoneNumber_;
        file = FaxFile();
        cover = coverFile_;
    }
    if (phone.empty()) return false;
    afSetNextFax(*rec_->fax, phone, file, cover);
    return true;
}

}  // namespace k470::kelvane
