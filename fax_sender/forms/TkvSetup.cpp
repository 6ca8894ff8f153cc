#include "fax_sender/forms/TkvSetup.h"

#include "platform/ui/MessageSink.h"

namespace k470::kelvane {
namespace {

int radioIndex(std::optional<int32_t> v, int items)
{
    const int i = v.value_or(0);
    return i >= 0 && i < items ? i : 0;
}

}  // namespace

void TkvSetup::FormShow()
{
    kvDialPrefix = reg_.readString("DialPrefix").value_or("");
    kvModemInit = reg_.readString("ModemInit").value_or("");
    kvDialAttempts = reg_.readString("DialAttempts").value_or("5");
    kvRetryWait = reg_.readString("RetryWait").value_or("30");
    kvFaxClass = radioIndex(reg_.readInt("FaxClass"), 4);
    EnhText = reg_.readBool("EnhText").value_or(false);
    ModalResult = TModalResult::mrNone;
}

void TkvSetup::checkNumber(std::string& field, const std::string& text, const char* reset)
{
    field = text;
    // A lone sign is a number being typed ("-3" arrives as "-" first), not a wrong one.
    if (!text.empty() && text != "-" && text != "+" && !parseWholeNumber(text)) {
        platform::messageBox("Invalid value", "Error", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        field = reset;
    }
}

void TkvSetup::kvDialAttemptsChange(const std::string& text) { checkNumber(kvDialAttempts, text, "5"); }
void TkvSetup::kvRetryWaitChange(const std::string& text) { checkNumber(kvRetryWait, text, "30"); }

void TkvSetup::flActionClick()
{
    ModalResult = TModalResult::mrOk;
    reg_.writeString("DialPrefix", kvDialPrefix);
    reg_.writeString("ModemInit", kvModemInit);
    reg_.writeInt("FaxClass", kvFaxClass);
    reg_.writeBool("EnhText", EnhText);
    // Empty (or a sign left alone) stores the default, so every stored count is a whole number.
    reg_.writeString("DialAttempts", parseWholeNumber(kvDialAttempts) ? kvDialAttempts : "5");
    reg_.writeString("RetryWait", parseWholeNumber(kvRetryWait) ? kvRetryWait : "30");
}

void TkvSetup::kvOptionClick()
{
    option_.ResolutionRadioGroup = radioIndex(reg_.readInt("Resolution"), 2);
    option_.WidthRadioGroup = radioIndex(reg_.readInt("FaxWidth"), 2);
    option_.PositionRadioGroup = radioIndex(reg_.readInt("Position"), 2);
    option_.ModalResult = TModalResult::mrNone;
    if (ui_.runOption(option_) != TModalResult::mrOk)
        return;
    reg_.writeInt("Resolution", option_.ResolutionRadioGroup);
    reg_.writeInt("FaxWidth", option_.WidthRadioGroup);
    reg_.writeInt("Position", option_.PositionRadioGroup);
}

}  // namespace k470::kelvane
