#pragma once
// The settings dialog: dial prefix, modem init string, dial attempts, retry wait, fax class and the
// enhanced text switch, stored in the registry on OK; its Option button edits the conversion
// options, its port button shows the line selection, whose choice OK keeps for the next start.

#include "fax_sender/forms/FaxUi.h"
#include "fax_sender/forms/KelvaneSettings.h"
#include "fax_sender/forms/TkvOptionForm.h"

#include <cstdint>
#include <string>

namespace k470::kelvane {

class TkvSetup {
public:
    TkvSetup(KelvaneRegistry& reg, IFaxUi& ui) : reg_(reg), ui_(ui) {}

    std::string kvDialPrefix;
    std::string kvModemInit;
    std::string kvDialAttempts = "5";
    std::string kvRetryWait = "30";
    int kvFaxClass = 0;     // radio index 0..3
    std::string kvComPort;  // the line chosen with the port button (empty: none chosen)
    bool EnhText = false;
    TModalResult ModalResult = TModalResult::mrNone;

    // Fills the fields from the registry (a stored fax class outside the four buttons shows as the
    // first, which is also what a send makes of it). Registry errors go to the caller.
    void FormShow();
    // The edits' change handlers: text that is neither empty nor a whole number is refused with an
    // error box and replaced by the default.
    void kvDialAttemptsChange(const std::string& text);
    void kvRetryWaitChange(const std::string& text);
    // The modem set-up string goes to the modem as one command line: a control character or a
    // quote is refused with an error box and the text stays as it was.
    void kvModemInitChange(const std::string& text);
    // OK stores all six values; Cancel stores nothing.
    void flActionClick();
    void flCancelClick() { ModalResult = TModalResult::mrCancel; }
    void kvSelectComPortClick();
    void kvOptionClick();

    TkvOptionForm& optionForm() { return option_; }

private:
    void checkNumber(std::string& field, const std::string& text, const char* reset, int32_t most = INT32_MAX);

    KelvaneRegistry& reg_;
    IFaxUi& ui_;
    TkvOptionForm option_;
};

}  // namespace k470::kelvane
