#pragma once
// The fax-send component: properties that land in the engine's records, the port check, the start
// of a batch and its cancel. Each property writes the record field it stands for; the component
// keeps copies only of the job's own names (fax file list, cover file, phone number) and the fonts.

#include "fax_sender/components/TFxCustomAbstractFax.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"

#include <QFont>

namespace k470::kelvane {

// A font kept as family and (negative) character height in pixels, as the engine draws with it.
QFont faxFontToQFont(const TFaxFontSpec& f);

class TFxCustomKelvane : public TFxCustomAbstractFax {
public:
    // out phone, out cover file, out fax file.
    using NextEvent = std::function<void(TFxCustomKelvane&, std::string& phone, std::string& cover, std::string& fax)>;

    TFxCustomKelvane(TFxComPort* port, IWindowThread& window);
    ~TFxCustomKelvane() override;

    NextEvent OnFaxNext;

    // Raises componentError(-1005/-1009/-2007/-3006); otherwise binds the port's dispatcher to the
    // record and answers the port.
    TFxComPort& CheckPort();
    // Port check (its exceptions go to the caller), then the engine's batch start, posted to the
    // port's loop.
    void StartTransmit();
    // Asks a running batch to stop; the loop takes the request at its next turn, so a cancel never
    // re-enters the machine and may come from any thread. Outside a batch nothing happens.
    void CancelFax();

    // Properties.
    void setModemInit(const std::string& s);
    std::string ModemInit() const { return rec_->c12->userInit; }
    void setStationID(const std::string& s);
    std::string StationID() const { return rec_->fax->stationId; }
    void setFaxFileExt(const std::string& s) { rec_->fax->defaultExt = s; }
    std::string FaxFileExt() const { return rec_->fax->defaultExt; }
    void setAbortNoConnect(bool on) { setOption(foAbortNoConnect, on); }
    bool AbortNoConnect() const { return rec_->fax->faxOptions & foAbortNoConnect; }
    void setExitOnError(bool on) { setOption(foExitOnError, on); }
    bool ExitOnError() const { return rec_->fax->faxOptions & foExitOnError; }
    void setSoftwareFlow(bool on) { setOption(foSoftwareFlow, on); }
    bool SoftwareFlow() const { return rec_->fax->faxOptions & foSoftwareFlow; }
    void setHeaderLine(const std::string& s);
    std::string HeaderLine() const { return rec_->headerLine; }
    void setHeaderRecipient(const std::string& s);
    std::string HeaderRecipient() const { return rec_->fax->recipient; }
    void setDialPrefix(const std::string& s);
    std::string DialPrefix() const { return rec_->c12->dialPrefix; }
    // Seconds; held in ticks.
    void setDialWait(int64_t seconds);
    int64_t DialWait() const;
    void setDialAttempts(uint16_t n) { rec_->fax->connectAttempts = n; }
    uint16_t DialAttempts() const { return static_cast<uint16_t>(rec_->fax->connectAttempts); }
    void setDialRetryWait(int64_t seconds);
    int64_t DialRetryWait() const;
    void setBlindDial(bool on) { fSetBlindDial(*rec_, on); }
    bool BlindDial() const { return rec_->c12->blindDial; }
    void setDetectBusy(bool on) { fSetDetectBusy(*rec_, on); }
    bool DetectBusy() const { return rec_->c12->detectBusy; }
    void setToneDial(bool on) { rec_->c12->toneDial = on; }
    bool ToneDial() const { return rec_->c12->toneDial; }
    void setMaxSendCount(uint16_t n) { rec_->maxBlocks = n; }
    uint16_t MaxSendCount() const { return rec_->maxBlocks; }
    void setBufferMinimum(uint16_t n) { rec_->outBufMin = n; }
    uint16_t BufferMinimum() const { return rec_->outBufMin; }
    void setSafeMode(bool on) { rec_->safeMode = on; }
    bool SafeMode() const { return rec_->safeMode; }
    void setEnhTextEnabled(bool on) { fSetEnhTextEnabled(*rec_, on); }
    bool EnhTextEnabled() const { return rec_->c12->enhancedText; }
    // Header and cover fonts for the enhanced text kind; the owner reads them back for its font dialog.
    // Both reach the engine when a batch starts.
    TFaxFontSpec EnhHeaderFont{"Sans Serif", -11};
    TFaxFontSpec EnhFont{"Sans Serif", -11};
    // Setting the fax file makes the list that one file.
    void setFaxFile(const std::string& s);
    std::string FaxFile() const { return faxFiles_.empty() ? std::string() : faxFiles_.front(); }
    void setCoverFile(const std::string& s) { coverFile_ = cut(s); }
    std::string CoverFile() const { return coverFile_; }
    void setPhoneNumber(const std::string& s) { phoneNumber_ = cut(s); }
    std::string PhoneNumber() const override { return phoneNumber_; }
    std::vector<std::string> faxFileList() const override { return faxFiles_; }

    bool fwFaxNext() override;

    // Seconds to the engine's ticks (1/18.2 s), in 64 bits and held to the record's range.
    static int secondsToTicks(int64_t seconds);

private:
    static std::string cut(const std::string& s) { return s.substr(0, 255); }
    void setOption(uint32_t bit, bool on);

    bool sentOnce_ = false;
    std::string coverFile_;
    std::vector<std::string> faxFiles_;
    std::string phoneNumber_;
};

class TFxKelvane final : public TFxCustomKelvane {
public:
    using TFxCustomKelvane::TFxCustomKelvane;
};

}  // namespace k470::kelvane
