/*
 * Moves the stored fax settings from the registry to the objects that send. readSendSettings
 * gathers and checks every value first, and applySendSettings then copies the finished set, so a
 * bad value throws before the component or converter is touched. The line and the display language
 * are looked up separately, each with its own fallback.
 */
#include "fax_sender/forms/KelvaneSettings.h"

#include "platform/serial/LineDevice.h"

#include <cstdlib>

#include <charconv>
#include <stdexcept>

namespace k470::kelvane {

using platform::Hive;
using platform::RegistryError;
using platform::RegType;
using platform::RegValue;

namespace {

// Used only for error texts; every type other than string and integer is called binary.
const char* typeName(RegType t) {
    switch (t) {
        case RegType::Sz: return "string";
        case RegType::Dword: return "integer";
        default: return "binary";
    }
}

[[noreturn]] void wrongType(const std::string& name, RegType want, RegType got) {
    throw RegistryError("Invalid data type for '" + name + "': " + typeName(got) + " stored where " + typeName(want) +
                        " expected");
}

}  // namespace

std::optional<std::string> KelvaneRegistry::readString(const std::string& name) {
    const auto v = reg_.getValue(Hive::CurrentUser, kKelvaneKey, name);
    if (!v) return std::nullopt;
    if (v->type != RegType::Sz) wrongType(name, RegType::Sz, v->type);
    return v->asString();
}

std::optional<int32_t> KelvaneRegistry::readInt(const std::string& name) {
    const auto v = reg_.getValue(Hive::CurrentUser, kKelvaneKey, name);
    if (!v) return std::nullopt;
    // A Dword whose data cannot be decoded is refused in the same way as a value of another type.
    const auto d = v->type == RegType::Dword ? v->asDword() : std::nullopt;
    if (!d) wrongType(name, RegType::Dword, v->type);
    // The registry holds the number unsigned, so 0xFFFFFFFF reads back as -1; writeInt makes the
    // reverse conversion.
    return static_cast<int32_t>(*d);
}

std::optional<bool> KelvaneRegistry::readBool(const std::string& name) {
    const auto i = readInt(name);
    if (!i) return std::nullopt;
    return *i != 0;
}

void KelvaneRegistry::writeString(const std::string& name, const std::string& value) {
    reg_.setString(Hive::CurrentUser, kKelvaneKey, name, value);
}

void KelvaneRegistry::writeInt(const std::string& name, int32_t value) {
    reg_.setDword(Hive::CurrentUser, kKelvaneKey, name, static_cast<uint32_t>(value));
}

void KelvaneRegistry::writeBool(const std::string& name, bool value) { writeInt(name, value ? 1 : 0); }

std::optional<int32_t> parseWholeNumber(const std::string& text) {
    std::size_t at = 0;
    if (!text.empty() && text[0] == '+') at = 1;
    int32_t v = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus, so one plus is skipped by hand. This test
    // then refuses an empty text, a lone "+", "++5" and "+-5".
    if (first == last || *first == '+' || (at == 1 && *first == '-')) return std::nullopt;
    const auto [end, ec] = std::from_chars(first, last, v);
    // The whole text must be consumed and fit 32 bits: "12a" stops early and "3000000000" is out
    // of range, so both give nullopt.
    if (ec != std::errc() || end != last) return std::nullopt;
    return v;
}

SendSettings readSendSettings(KelvaneRegistry& reg) {
    // The counts are stored as strings. The default applies only when the value is absent; a
    // stored empty string is parsed and throws.
    auto count = [&](const char* name, const char* def) {
        const std::string text = reg.readString(name).value_or(def);
        const auto v = parseWholeNumber(text);
        if (!v) throw std::runtime_error("'" + text + "' is not a valid integer value (" + name + ")");
        return *v;
    };
    SendSettings s;
    s.dialPrefix = reg.readString("DialPrefix").value_or("");
    s.modemInit = reg.readString("ModemInit").value_or("");
    const int32_t attempts = count("DialAttempts", "5");
    // Tested before the cast to 16 bits, where 65536 would wrap to 0 and mean no limit. A negative
    // count becomes 1, while 0 is kept.
    if (attempts > kMaxDialAttempts)
        throw std::runtime_error("'" + std::to_string(attempts) + "' is more dial attempts than " +
                                 std::to_string(kMaxDialAttempts) + " (DialAttempts)");
    // The component's attempt count is 16 bits wide.
    s.dialAttempts = static_cast<uint16_t>(attempts < 0 ? 1 : attempts);
    const int32_t retry = count("RetryWait", "30");
    s.retryWaitSeconds = retry < 0 ? 30 : retry;
    const int32_t cls = reg.readInt("FaxClass").value_or(0);
    // Stored classes 0 to 3 become enumerator values 1 to 4. Anything outside that range, such as
    // 7 or -1, is treated as 0 and gives 1.
    s.faxClass = static_cast<TFaxClass>((cls >= 0 && cls <= 3 ? cls : 0) + 1);
    s.enhText = reg.readBool("EnhText").value_or(false);
    // Only a stored 1 turns centring off; absent or any other number means centred.
    s.centred = reg.readInt("Position").value_or(0) != 1;
    s.resolution = reg.readInt("Resolution").value_or(0) == 1 ? frHigh : frNormal;
    s.width = reg.readInt("FaxWidth").value_or(0) == 1 ? fwWide : fwNormal;
    return s;
}

void applySendSettings(const SendSettings& s, TFxCustomKelvane& fax, TFxCustomFaxConverter& converter) {
    fax.setDialPrefix(s.dialPrefix);
    fax.setModemInit(s.modemInit);
    fax.setDialAttempts(s.dialAttempts);
    fax.setDialRetryWait(s.retryWaitSeconds);
    fax.setFaxClass(s.faxClass);
    fax.setEnhTextEnabled(s.enhText);
    // A reference into the converter: the masks below change single bits, and options not named
    // here keep their state.
    auto& o = converter.optionByte();
    if (s.centred)
        o |= optionBit(coCenterImage);
    else
        o &= static_cast<TFaxCvtOptionsSet>(~optionBit(coCenterImage));
    converter.Resolution = s.resolution;
    // These three bits do not depend on the settings; every apply forces them to the same state.
    o &= static_cast<TFaxCvtOptionsSet>(~optionBit(coDoubleWidth));
    o |= optionBit(coHalfHeight);
    o |= optionBit(coYieldOften);
    converter.Width = s.width;
}

std::string faxLine(KelvaneRegistry& reg) {
    if (const char* v = std::getenv("K470_FAX_LINE"); v && *v) return v;
    // A failed read must not stop the choice of a line, so the exception is dropped and the
    // configured line is used. An empty stored value falls through in the same way.
    try {
        if (auto stored = reg.readString(kFaxLineValue); stored && !stored->empty()) return *stored;
    } catch (const std::exception&) {}
    return platform::serial::configuredFaxLine();
}

int languageIndex(platform::Registry& reg) {
    const auto v = reg.getValue(Hive::LocalMachine, kLanguageKey, "language");
    if (!v) return 0;
    const auto d = v->type == RegType::Dword ? v->asDword() : std::nullopt;
    if (!d) wrongType("language", RegType::Dword, v->type);
    // The comparison is unsigned, so a value such as 0xFFFFFFFF also gives 0 and not a negative
    // index.
    return *d <= 2 ? static_cast<int>(*d) : 0;
}

}  // namespace k470::kelvane
