#pragma once
// The panel program's application: which scanner button started it. The button monitor starts the
// panel with "/StiDevice:<device name> /StiEvent:<event id>"; the device must be a K470 and the event
// one of its four buttons. Anything else starts the panel with no button.

#include <string>
#include <vector>

#include "panel/app/PanelState.h"
#include "platform/sti/StillImage.h"

namespace k470::panel {

// How a launch text turned into the program's text: as it was, not at all (it does not fit the
// 128-character buffer), or with bytes that are no character replaced by '?'.
enum class TextConversion { Ok, Failed, DefaultUsed };
TextConversion ConvertLaunchText(const std::string& text, std::string& out);

class CPanelApp {
public:
    CPanelApp(PanelState& state, platform::IStillImage& sti) : m_state(state), m_sti(sti) {}

    // Sets m_nButton from the launch arguments (argv without the program). Other arguments are
    // ignored; the program always starts.
    void ReadStiLaunch(const std::vector<std::string>& args);

private:
    PanelState& m_state;
    platform::IStillImage& m_sti;
};

}  // namespace k470::panel
