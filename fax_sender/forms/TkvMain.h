#pragma once
// The main window of the fax sender, without its widgets: the recipient list, the send flow from
// the Send button to the end of the batch, the queue of recipients handed over by fax-job
// messages, and the add, modify, delete and settings buttons.

#include "fax_sender/components/TFxFaxLog.h"
#include "fax_sender/components/TFxFaxStatus.h"
#include "fax_sender/components/TFxKelvane.h"
#include "fax_sender/forms/FaxUi.h"
#include "fax_sender/forms/KelvaneSettings.h"
#include "fax_sender/forms/LineDevice.h"
#include "fax_sender/forms/TkvFaxList.h"
#include "fax_sender/forms/TkvSetup.h"
#include "platform/ini/IniFile.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace k470::kelvane {

struct TAddEntry {
    std::string name, cover, phone;
};

// "/S" exactly (case matters) starts only the settings dialog.
bool isSetupOnly(int argc, const char* const* argv);

class TkvMain {
public:
    TkvMain(platform::Registry& reg, IFaxUi& ui, ILineDevice& line, IWindowThread& window);
    ~TkvMain();

    // Components, with the window's design values.
    TFxComPort FxComPort1;
    TFxFaxStatus FxFaxStatus1;
    TFxFaxLog FxFaxLog1;
    TFxKelvane FxKelvane1;
    TFxFaxConverter FaxConverter;
    TkvFaxList faxList;
    TkvSetup setup;

    // Window state.
    std::vector<std::string> entries;  // "phone^name" or "phone"
    std::vector<std::string> rows;     // the list box
    int selected = -1;
    bool sendEnabled = false, modifyEnabled = false, deleteEnabled = false;
    std::string kvStationID = "Velkaro_K470";
    std::string kvHeader = "To : $R          $D $T                      From : $I ";
    std::map<std::string, std::string> captions;
    bool busy() const { return busy_; }
    // Set once the program should end (after a clean batch, Exit, or a close).
    bool closed() const { return closed_; }
    std::function<void()> onClose;
    // Called when the list, the buttons or busy changed outside a handler the view called itself.
    std::function<void()> onChanged;

    // The files of a send: the page handed over and the fax file made from it.
    std::filesystem::path bmpFile() const;
    std::filesystem::path apfFile() const;

    void FormShow();
    void KelvaneClick();
    void kvAddClick();
    void kvModifyClick();
    void kvDeleteClick();
    void kvSettingClick();
    // Exit and window close. While a batch runs it is cancelled first; the program ends once the
    // modem has hung up and the line is closed.
    void kvExitClick();
    // The hidden font buttons: the send component's header and cover fonts through the font dialog.
    void HdrFontBtnClick();
    void CvrFontBtnClick();
    void kvStationIDChange(const std::string& text);
    void kvHeaderChange(const std::string& text);
    // The fax-job message: the low byte of wparam is the job number of a [FaxJobs] key.
    void OnFaxJobMessage(uint32_t wparam);

    void FxKelvane1FaxNext(std::string& phone, std::string& cover, std::string& fax);
    void FxKelvane1FaxLog(TFaxLogCode code);
    void FxKelvane1FaxFinish(int code);
    void FxTapiDevice1TapiPortOpen();
    void FxTapiDevice1TapiPortClose();

    void LoadSendSettings();
    void QueuePendingEntry(const TAddEntry& e) { pending_.push_back(e); }
    TAddEntry PopPendingEntry();
    void ProcessPendingEntries();

    int language() const { return language_; }

private:
    void errorBox(const std::string& text);
    void changed() {
        if (onChanged) onChanged();
    }
    void setButtons(bool on);
    void quit();
    void chooseFont(TFaxFontSpec& font);
    // Runs a change of the send component where the record lives at the moment.
    void onEngine(std::function<void()> fn);

    platform::Registry& reg_;
    KelvaneRegistry kreg_;
    IFaxUi& ui_;
    ILineDevice& line_;
    platform::IniFile ini_;
    int language_ = 0;
    uint16_t currentIndex_ = 0;
    bool busy_ = false;
    bool transmitting_ = false;  // the batch was started and its finish has not come yet
    bool queueProcessing_ = false;
    bool exitPending_ = false;
    bool closed_ = false;
    std::deque<TAddEntry> pending_;
};

}  // namespace k470::kelvane
