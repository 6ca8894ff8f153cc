#pragma once
// The fax sender's stored settings (HKEY_CURRENT_USER "Software\RIR\Kelvane") and how they reach the
// send component and the converter at each send. A value stored with the wrong type is an error,
// never read as absent; a stored count that is not a whole number is an error too, so nothing is
// sent with a setting nobody chose.

#include "fax_sender/components/TFxKelvane.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace k470::kelvane {

inline constexpr const char* kKelvaneKey = "Software\\RIR\\Kelvane";
inline constexpr const char* kLanguageKey = "SOFTWARE\\K470\\Other";
// The line the user chose in the settings dialog (a serial device path, or "sim").
inline constexpr const char* kFaxLineValue = "FaxLine";

// Typed reads of the fax sender's key; absent gives nullopt, a wrong type throws RegistryError.
class KelvaneRegistry {
public:
    explicit KelvaneRegistry(platform::Registry& reg) : reg_(reg) {}

    std::optional<std::string> readString(const std::string& name);
    std::optional<int32_t> readInt(const std::string& name);
    std::optional<bool> readBool(const std::string& name);
    void writeString(const std::string& name, const std::string& value);
    void writeInt(const std::string& name, int32_t value);
    void writeBool(const std::string& name, bool value);

    std::string faxList() { return readString("FaxList").value_or(""); }
    void setFaxList(const std::string& text) { writeString("FaxList", text); }

    platform::Registry& registry() { return reg_; }

private:
    platform::Registry& reg_;
};

// The most dial attempts the send component counts (16 bits; 0 is no limit).
inline constexpr int32_t kMaxDialAttempts = 65535;

// A decimal whole number as the dialogs accept it: an optional sign and digits, within 32 bits.
std::optional<int32_t> parseWholeNumber(const std::string& text);

struct SendSettings {
    std::string dialPrefix, modemInit;
    uint16_t dialAttempts = 5;
    int64_t retryWaitSeconds = 30;
    TFaxClass faxClass = TFaxClass::fcDetect;
    bool enhText = false;
    bool centred = true;
    TFaxResolution resolution = frNormal;
    TFaxWidth width = fwNormal;
};

// Reads every send setting; throws RegistryError (a wrong type) or std::runtime_error (a stored
// count that is not a whole number).
SendSettings readSendSettings(KelvaneRegistry& reg);
// Hands them to the component and the converter.
void applySendSettings(const SendSettings& s, TFxCustomKelvane& fax, TFxCustomFaxConverter& converter);

// The line the fax sender uses: K470_FAX_LINE when set, else the stored choice, else "sim". A
// stored value of the wrong type counts as no choice.
std::string faxLine(KelvaneRegistry& reg);

// The language of the texts (HKLM): 0 English, 1 traditional, 2 simplified Chinese; anything else
// reads as English.
int languageIndex(platform::Registry& reg);

}  // namespace k470::kelvane
