/*
 * Sends one converted page to a list of recipients and lets the user edit that list between
 * batches. A send converts the bitmap once and opens the line; the later open report starts the
 * engine, which pulls jobs through FxKelvane1FaxNext and reports back through FxKelvane1FaxLog and
 * FxKelvane1FaxFinish. busy_ spans that whole path, and while it is set the send, add, modify,
 * delete, settings and font handlers only beep. entries and rows share one index, so a change to
 * one needs the same change in the other.
 */
#include "fax_sender/forms/TkvMain.h"

#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/forms/FaxListText.h"
#include "fax_sender/forms/KelvaneStrings.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MessageSink.h"

#include <cstring>

namespace k470::kelvane {

namespace paths = platform::paths;

// Only the first argument is looked at; "/S" in a later place gives false.
bool isSetupOnly(int argc, const char* const* argv) { return argc > 1 && std::strcmp(argv[1], "/S") == 0; }

// Members are built in declaration order, so setup receives kreg_ before kreg_ is constructed.
// That works because the TkvSetup constructor only binds the reference; it must not read settings
// there.
TkvMain::TkvMain(platform::Registry& reg, IFaxUi& ui, ILineDevice& line, IWindowThread& window)
    : FxKelvane1(&FxComPort1, window), setup(kreg_, ui), reg_(reg), kreg_(reg), ui_(ui), line_(line),
      ini_(paths::windowsDir() / "KELVANE.INI") {
    FxComPort1.InSize = 8192;
    FxComPort1.OutSize = 8192;
    FxComPort1.AutoOpen = false;
    FxComPort1.HWFlowOptions = hwfUseRTS | hwfRequireCTS;
    // The two marks are about nine tenths and one tenth of the 8192-byte input buffer (7372.8 and
    // 819.2, rounded down), so they have to move together with InSize.
    FxComPort1.BufferFull = 7372;
    FxComPort1.BufferResume = 819;
    FxComPort1.Tracing = true;
    FxComPort1.TraceSize = 32000;
    FxComPort1.TraceName = "KELVANE.TRC";
    FxComPort1.Logging = true;
    FxComPort1.LogName = "KELVANE.LOG";
    FxComPort1.tapiMode = TapiMode::tmOn;
    FxKelvane1.setFaxClass(TFaxClass::fcUnknown);
    FxKelvane1.setStatusDisplay(&FxFaxStatus1);
    FxKelvane1.setFaxLog(&FxFaxLog1);
    FxKelvane1.setFaxFileExt("APF");
    FxKelvane1.setEnhTextEnabled(false);
    FxFaxLog1.FaxHistoryName = "KVFAX.HIS";
    FaxConverter.FontFile = "KVFAX.FNT";
    FxKelvane1.OnFaxNext = [this](TFxCustomKelvane&, std::string& phone, std::string& cover, std::string& fax) {
        FxKelvane1FaxNext(phone, cover, fax);
    };
    FxKelvane1.OnFaxLog = [this](TFxCustomAbstractFax&, TFaxLogCode c) { FxKelvane1FaxLog(c); };
    FxKelvane1.OnFaxFinish = [this](TFxCustomAbstractFax&, int code) { FxKelvane1FaxFinish(code); };
    line_.OnTapiPortOpen = [this] { FxTapiDevice1TapiPortOpen(); };
    line_.OnTapiPortClose = [this] { FxTapiDevice1TapiPortClose(); };
    language_ = languageIndex(reg_);
}

TkvMain::~TkvMain() {
    // The port's loop may run on its own thread over the components below: it stops first.
    FxComPort1.close();
    // The line is only referenced and can outlive this window, while its callbacks capture this.
    // Clearing them keeps a close report still in the queue from reaching a destroyed object.
    line_.OnTapiPortOpen = nullptr;
    line_.OnTapiPortClose = nullptr;
}

std::filesystem::path TkvMain::bmpFile() const { return paths::faxDir() / "fax.bmp"; }
std::filesystem::path TkvMain::apfFile() const { return paths::faxDir() / "fax.APF"; }

void TkvMain::errorBox(const std::string& text) {
    platform::messageBox(text, "Kelvane", platform::MsgButtons::Ok, platform::MsgIcon::Error);
}

void TkvMain::setButtons(bool on) { sendEnabled = modifyEnabled = deleteEnabled = on; }

void TkvMain::FormShow() {
    captions = captionsFor(mainFormDef(), language_);
    const std::string text = kreg_.faxList();
    // With no stored recipients the add dialog opens at once. The buttons stay off until
    // ProcessPendingEntries accepts an entry.
    if (text.empty()) {
        kvAddClick();
        return;
    }
    // Appends without clearing the lists first, so a second call would show the stored recipients
    // twice.
    for (const auto& r : faxlist::parse(text)) {
        entries.push_back(faxlist::entryOf(r.phone, r.name));
        rows.push_back(faxlist::rowOf(r.phone, r.name));
    }
    setButtons(true);
}

void TkvMain::LoadSendSettings() { applySendSettings(readSendSettings(kreg_), FxKelvane1, FaxConverter); }

void TkvMain::KelvaneClick() {
    if (busy_) {
        ui_.beep();
        return;
    }
    // Set before the first step that can fail, so each early way out below has to clear it again.
    busy_ = true;
    try {
        LoadSendSettings();
    } catch (const std::exception& e) {
        // A setting nobody can use: say so and send nothing.
        errorBox(e.what());
        busy_ = false;
        return;
    }
    FaxConverter.InputDocumentType = idBmp;
    FaxConverter.setDocumentFile(bmpFile().string());
    // A fax file left from an earlier send must never go out in place of this page.
    std::error_code ec;
    std::filesystem::remove(FaxConverter.OutFileName, ec);
    // An aborted conversion shows no box, but the send goes on just as it does after an error.
    try {
        FaxConverter.ConvertToFile();
    } catch (const EConvertAbort&) {
    } catch (const std::exception& e) {
        // The send goes on: every job then fails visibly on the missing file.
        errorBox(std::string("Error: ") + e.what());
    }
    // Sent entries are erased from the list, so starting at 0 again retries those an earlier batch
    // left behind.
    currentIndex_ = 0;
    FxKelvane1.setStationID(kvStationID);
    FxKelvane1.setHeaderLine(kvHeader.substr(0, 255));
    FxKelvane1.setBlindDial(true);
    try {
        // Success only means that the open report will follow; busy_ therefore stays set on
        // return, and FxTapiDevice1TapiPortOpen carries on.
        line_.configAndOpen(FxComPort1);
    } catch (const std::exception& e) {
        errorBox(e.what());
        busy_ = false;
    }
}

void TkvMain::FxTapiDevice1TapiPortOpen() {
    // Exit was pressed while the line was still opening. Hanging up now brings the close report,
    // and that ends the program.
    if (exitPending_) {
        line_.cancelCall(FxComPort1);
        return;
    }
    try {
        FxKelvane1.StartTransmit();
        transmitting_ = true;
    } catch (const std::exception& e) {
        errorBox(e.what());
        // False means there was no call to end, so the port is closed directly. busy_ is cleared
        // here because no finish will come from a batch that did not start.
        if (!line_.cancelCall(FxComPort1)) FxComPort1.close();
        busy_ = false;
    }
}

// After an ordinary finish busy_ is already false and exitPending_ is not set, so this late report
// does not run quit a second time.
void TkvMain::FxTapiDevice1TapiPortClose() {
    busy_ = false;
    changed();
    if (exitPending_) quit();
}

void TkvMain::FxKelvane1FaxNext(std::string& phone, std::string& cover, std::string& fax) {
    phone.clear();
    cover.clear();
    fax.clear();
    // Past the last entry all three strings stay empty, which is the answer for no further job.
    if (currentIndex_ >= entries.size()) return;
    const auto r = faxlist::splitEntry(entries[currentIndex_]);
    FxKelvane1.setHeaderRecipient(r.name.empty() ? r.phone : r.name);
    phone = r.phone;
    // The converter's own output name: the one file every job sends.
    fax = FaxConverter.OutFileName;
    // The job just handed out is now at currentIndex_ - 1, where FxKelvane1FaxLog looks for it.
    ++currentIndex_;
}

// Removes the job just sent and steps back so the next one is not skipped. With A, B, C and A
// handed out, the index is 1: success erases A and sets it to 0, where B now stands; failure keeps
// A and leaves 1, which is also B. The test for 0 keeps the unsigned index from wrapping to 65535.
void TkvMain::FxKelvane1FaxLog(TFaxLogCode code) {
    if (code != TFaxLogCode::lfaxTransmitOk || currentIndex_ == 0) return;
    --currentIndex_;
    entries.erase(entries.begin() + currentIndex_);
    rows.erase(rows.begin() + currentIndex_);
    // Keeps the selection inside the shorter list; it becomes -1 when the last row goes.
    if (selected >= static_cast<int>(rows.size())) selected = static_cast<int>(rows.size()) - 1;
    changed();
}

void TkvMain::FxKelvane1FaxFinish(int code) {
    // Cleared first, so an Exit from here on hangs up the line instead of cancelling a batch that
    // is already over.
    transmitting_ = false;
    if (!exitPending_) platform::messageBox("Finished: " + ErrorMsg(code), "Kelvane");
    if (!line_.cancelCall(FxComPort1)) FxComPort1.close();
    if (exitPending_) return;  // the program ends when the line reports closed
    // busy_ has to be false before kvExitClick, which would otherwise only mark the exit as
    // pending. A failed batch leaves the window open with its unsent entries.
    busy_ = false;
    changed();
    if (code == 0) kvExitClick();
}

// A busy window closes in one of three ways: a running batch is cancelled, an open line without a
// batch is hung up, and a line still opening is left to its open report, which sees exitPending_.
void TkvMain::kvExitClick() {
    if (busy_) {
        exitPending_ = true;
        if (transmitting_)
            FxKelvane1.CancelFax();  // the finish closes the line, then the close ends the program
        else if (FxComPort1.isOpen())
            line_.cancelCall(FxComPort1);
        return;
    }
    quit();
}

void TkvMain::quit() {
    // Emptying the queue also ends a ProcessPendingEntries loop that is still waiting on its
    // dialog.
    pending_.clear();
    closed_ = true;
    if (onClose) onClose();
}

void TkvMain::HdrFontBtnClick() { chooseFont(FxKelvane1.EnhHeaderFont); }

void TkvMain::CvrFontBtnClick() { chooseFont(FxKelvane1.EnhFont); }

void TkvMain::chooseFont(TFaxFontSpec& font) {
    if (busy_) {
        ui_.beep();
        return;
    }
    // The dialog edits a copy, so cancelling it leaves the component's font as it was.
    TFaxFontSpec f = font;
    if (ui_.chooseFont(f)) font = f;
}

void TkvMain::onEngine(std::function<void()> fn) {
    // During a batch the record belongs to the port's loop: the change lands there between two
    // turns, so the batch's later jobs still see it.
    auto* d = busy_ ? FxComPort1.dispatcher() : nullptr;
    // A busy window may still have no dispatcher; the change then runs at once on the caller's
    // thread.
    if (d)
        d->post(std::move(fn));
    else
        fn();
}

void TkvMain::kvStationIDChange(const std::string& text) {
    // A fax ID holds printable characters only; what else is typed is refused, the ID stays.
    if (!isFaxIdText(text.substr(0, 20))) {
        ui_.beep();
        return;
    }
    kvStationID = text.substr(0, 20);
    // The lambda carries its own copy, since a posted change can run after the field has been
    // edited again.
    onEngine([this, id = kvStationID] { FxKelvane1.setStationID(id); });
}

void TkvMain::kvHeaderChange(const std::string& text) {
    kvHeader = text;
    // The window keeps the full header text; the component gets the first 255 characters, the same
    // cut as in KelvaneClick.
    onEngine([this, h = text.substr(0, 255)] { FxKelvane1.setHeaderLine(h); });
}

// Turns a job number into a queued recipient name: wparam 0x0105 keeps 0x05 and reads the key "Job
// 5". The key is deleted so the job is taken once; if that fails, the error is shown and the name
// is queued all the same.
void TkvMain::OnFaxJobMessage(uint32_t wparam) {
    const std::string key = "Job " + std::to_string(wparam & 0xFF);
    const std::string name = ini_.GetString("FaxJobs", key, "");
    try {
        ini_.DeleteKey("FaxJobs", key);
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    QueuePendingEntry({name, "", ""});
    // If the dialog loop is already running, it picks up the new entry itself; a second loop would
    // share the one faxList.
    if (!queueProcessing_) ProcessPendingEntries();
}

// The queue must not be empty, because front() on an empty deque is undefined.
TAddEntry TkvMain::PopPendingEntry() {
    TAddEntry e = pending_.front();
    pending_.pop_front();
    return e;
}

void TkvMain::kvAddClick() {
    if (busy_) {
        ui_.beep();
        return;
    }
    QueuePendingEntry({});
    ProcessPendingEntries();
}

void TkvMain::ProcessPendingEntries() {
    queueProcessing_ = true;
    // Id 104 within the language's block, so 1104 for English and 2104 or 3104 for the Chinese
    // texts.
    faxList.flActionCaption = kelvaneStringTable().load(static_cast<uint32_t>(stringBase(language_) + 104));
    while (!pending_.empty()) {
        const TAddEntry e = PopPendingEntry();
        faxList.flFileName = e.name;
        faxList.flCover = e.cover;
        faxList.flPhoneNumber = e.phone;
        faxList.ModalResult = TModalResult::mrNone;
        // A cancelled dialog or an empty phone number drops this entry and goes on to the next.
        if (ui_.runFaxList(faxList) != TModalResult::mrOk || faxList.flPhoneNumber.empty()) continue;
        const std::string& phone = faxList.flPhoneNumber;
        const std::string& name = faxList.flFileName;
        entries.push_back(faxlist::entryOf(phone, name));
        // Only the list box row is cut to 20 characters; the entry and the stored pair keep the
        // full text.
        rows.push_back(faxlist::rowOf(faxlist::TruncateText(phone, 20), faxlist::TruncateText(name, 20)));
        // If storing fails, the recipient still stays in the window's list for this run.
        try {
            kreg_.setFaxList(faxlist::appendPair(kreg_.faxList(), phone, name));
        } catch (const std::exception& ex) {
            errorBox(ex.what());
        }
        setButtons(true);
    }
    queueProcessing_ = false;
    changed();
}

void TkvMain::kvModifyClick() {
    if (busy_) {
        ui_.beep();
        return;
    }
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return;
    faxList.flActionCaption = kelvaneStringTable().load(static_cast<uint32_t>(stringBase(language_) + 106));
    const auto r = faxlist::splitEntry(entries[static_cast<std::size_t>(selected)]);
    faxList.flPhoneNumber = r.phone;
    faxList.flFileName = r.name;
    faxList.ModalResult = TModalResult::mrNone;
    if (ui_.runFaxList(faxList) != TModalResult::mrOk) return;
    const std::string& phone = faxList.flPhoneNumber;
    const std::string& name = faxList.flFileName;
    const auto at = static_cast<std::size_t>(selected);
    entries[at] = faxlist::entryOf(phone, name);
    rows[at] = faxlist::rowOf(faxlist::TruncateText(phone, 20), faxlist::TruncateText(name, 20));
    kreg_.setFaxList(faxlist::replacePair(kreg_.faxList(), at, phone, name));
}

void TkvMain::kvDeleteClick() {
    if (busy_) {
        ui_.beep();
        return;
    }
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return;
    const auto at = static_cast<std::size_t>(selected);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    kreg_.setFaxList(faxlist::removePair(kreg_.faxList(), at));
    // The selection moves to the last remaining row: deleting row 1 of four leaves three rows and
    // selects index 2.
    if (!rows.empty()) {
        selected = static_cast<int>(rows.size()) - 1;
    } else {
        selected = -1;
        setButtons(false);
    }
}

void TkvMain::kvSettingClick() {
    if (busy_) {
        ui_.beep();
        return;
    }
    setup.FormShow();
    // Radio index 0 to 3 becomes class value 1 to 4. The next send reads the stored settings again
    // through LoadSendSettings.
    if (ui_.runSetup(setup) == TModalResult::mrOk) FxKelvane1.setFaxClass(static_cast<TFaxClass>(setup.kvFaxClass + 1));
}

}  // namespace k470::kelvane
