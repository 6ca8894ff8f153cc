/*
 * Holds the dialog's fields as typed text and checks them twice: the change handlers refuse bad
 * input as it arrives, and flActionClick checks again before writing, because a half-typed number
 * can still be in a field on OK. FormShow must run before each showing, since it reloads the
 * fields and clears the previous result and line choice. kvOptionClick stores the conversion
 * options by itself, so they are kept even when the settings dialog is cancelled afterwards.
 */
#include "fax_sender/forms/TkvSetup.h"

#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/ui/MessageSink.h"

namespace k470::kelvane {
namespace {

// A missing, negative or too large value selects the first button: with 4 items, 3 stays 3, while
// 4 and -1 become 0.
int radioIndex(std::optional<int32_t> v, int items) {
    const int i = v.value_or(0);
    return i >= 0 && i < items ? i : 0;
}

}  // namespace

void TkvSetup::FormShow() {
    kvDialPrefix = reg_.readString("DialPrefix").value_or("");
    kvModemInit = reg_.readString("ModemInit").value_or("");
    kvDialAttempts = reg_.readString("DialAttempts").value_or("5");
    kvRetryWait = reg_.readString("RetryWait").value_or("30");
    kvFaxClass = radioIndex(reg_.readInt("FaxClass"), 4);
    EnhText = reg_.readBool("EnhText").value_or(false);
    kvComPort.clear();
    ModalResult = TModalResult::mrNone;
}

void TkvSetup::kvSelectComPortClick() {
    // A cancelled selection keeps what was chosen before.
    if (std::string chosen = ui_.selectLineDevice(); !chosen.empty()) kvComPort = std::move(chosen);
}

void TkvSetup::checkNumber(std::string& field, const std::string& text, const char* reset, int32_t most) {
    // The text is taken over first and replaced only when refused, so an empty field or a lone
    // sign stays as typed until OK.
    field = text;
    // A lone sign is a number being typed ("-3" arrives as "-" first), not a wrong one.
    const auto v = parseWholeNumber(text);
    if (!text.empty() && text != "-" && text != "+" && (!v || *v > most)) {
        platform::messageBox("Invalid value", "Error", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        field = reset;
    }
}

// The send component counts dial attempts in 16 bits; more would wrap to 0, endless redialling.
void TkvSetup::kvDialAttemptsChange(const std::string& text) {
    checkNumber(kvDialAttempts, text, "5", kMaxDialAttempts);
}

void TkvSetup::kvModemInitChange(const std::string& text) {
    if (!isModemCommandText(text)) {
        platform::messageBox("Invalid value", "Error", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return;
    }
    kvModemInit = text;
}
void TkvSetup::kvRetryWaitChange(const std::string& text) { checkNumber(kvRetryWait, text, "30"); }

void TkvSetup::flActionClick() {
    ModalResult = TModalResult::mrOk;
    reg_.writeString("DialPrefix", kvDialPrefix);
    // FormShow loads the stored string unchecked, so it can still fail here; the stored value is
    // then left alone.
    if (isModemCommandText(kvModemInit)) reg_.writeString("ModemInit", kvModemInit);
    reg_.writeInt("FaxClass", kvFaxClass);
    reg_.writeBool("EnhText", EnhText);
    // Empty (or a sign left alone) stores the default, so every stored count is a whole number.
    const auto attempts = parseWholeNumber(kvDialAttempts);
    reg_.writeString("DialAttempts", attempts && *attempts <= kMaxDialAttempts ? kvDialAttempts : "5");
    reg_.writeString("RetryWait", parseWholeNumber(kvRetryWait) ? kvRetryWait : "30");
    // Empty means that no line was chosen in this showing, and the stored line stays.
    if (!kvComPort.empty()) reg_.writeString(kFaxLineValue, kvComPort);
}

void TkvSetup::kvOptionClick() {
    option_.ResolutionRadioGroup = radioIndex(reg_.readInt("Resolution"), 2);
    option_.WidthRadioGroup = radioIndex(reg_.readInt("FaxWidth"), 2);
    option_.PositionRadioGroup = radioIndex(reg_.readInt("Position"), 2);
    option_.ModalResult = TModalResult::mrNone;
    // Anything but OK returns before the writes, so the three stored options change together or
    // not at all.
    if (ui_.runOption(option_) != TModalResult::mrOk) return;
    reg_.writeInt("Resolution", option_.ResolutionRadioGroup);
    reg_.writeInt("FaxWidth", option_.WidthRadioGroup);
    reg_.writeInt("Position", option_.PositionRadioGroup);
}

}  // namespace k470::kelvane
