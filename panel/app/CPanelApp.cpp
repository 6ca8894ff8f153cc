#include "panel/app/CPanelApp.h"

#include "panel/app/PanelStrings.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

namespace {

// The launch texts were converted into buffers of 128 characters and a terminator.
constexpr size_t kLaunchTextMax = 128;

void Box(uint32_t id) {
    platform::messageBox(LoadPanelString(id), LoadPanelString(PS_PROGRAM_NAME), platform::MsgButtons::Ok,
                         platform::MsgIcon::Warning);
}

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a well-formed one.
size_t Utf8Sequence(const std::string& s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the last character are no characters.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

TextConversion ConvertLaunchText(const std::string& text, std::string& out) {
    out.clear();
    std::string converted;
    bool replaced = false;
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Sequence(text, i);
        if (n == 0) {
            converted += '?';
            replaced = true;
            ++i;
        } else {
            converted.append(text, i, n);
            i += n;
        }
    }
    if (converted.size() > kLaunchTextMax) return TextConversion::Failed;
    out = std::move(converted);
    return replaced ? TextConversion::DefaultUsed : TextConversion::Ok;
}

void CPanelApp::ReadStiLaunch(const std::vector<std::string>& args) {
    const std::string device(platform::kStiDeviceArgument), event(platform::kStiEventArgument);
    const std::string* deviceName = nullptr;
    const std::string* eventName = nullptr;
    for (const auto& a : args) {
        if (!deviceName && a.compare(0, device.size(), device) == 0)
            deviceName = &a;
        else if (!eventName && a.compare(0, event.size(), event) == 0)
            eventName = &a;
    }
    // Without both there is no launch information: the user started the program.
    if (!deviceName || !eventName) return;

    std::string description;
    if (!m_sti.deviceDescription(deviceName->substr(device.size()), description)) description.clear();
    std::string converted;
    switch (ConvertLaunchText(description, converted)) {
        case TextConversion::Failed: Box(PS_UNICODE_ERROR_DEVICE); break;
        case TextConversion::DefaultUsed: Box(PS_UNICODE_TRANSLATION); break;
        case TextConversion::Ok: break;
    }
    if (converted != platform::kStillImageDeviceName) {
        Box(PS_NOT_COMPATIBLE);
        m_state.m_nButton = 0;
        return;
    }
    std::string id;
    switch (ConvertLaunchText(eventName->substr(event.size()), id)) {
        case TextConversion::Failed: Box(PS_UNICODE_ERROR_EVENT); break;
        case TextConversion::DefaultUsed: Box(PS_UNICODE_TRANSLATION); break;
        case TextConversion::Ok: break;
    }
    // Compared exactly: an event id in other letters is no button of this scanner.
    for (size_t i = 0; i < platform::kButtonEventIds.size(); ++i)
        if (id == platform::kButtonEventIds[i]) m_state.m_nButton = static_cast<int32_t>(i + 1);
}

}  // namespace k470::panel
