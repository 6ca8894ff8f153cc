#pragma once
// The main button panel's handlers, without widgets: the panel's own buttons, the scanner button the
// program was started with, buttons forwarded by a second start, and the scanner-button dispatch
// through the Setting section.

#include <functional>
#include <string>

#include "panel/app/PanelState.h"

namespace k470::panel {

// The dialogs the panel opens. Each runs modally over the panel and returns when it has closed. The
// scan-to dialogs register into the program's factory; a function without a dialog opens nothing.
class IFunctionDialogs {
public:
    virtual ~IFunctionDialogs() = default;
    // False when the program has no dialog for f.
    virtual bool RunFunctionDialog(PanelFunction f) = 0;
    virtual void RunButtonSetup() = 0;
};

// What the handlers ask of the panel's window.
class IPanelView {
public:
    virtual ~IPanelView() = default;
    // Queues OnHardwareButton(button) to run once the current handler has returned.
    virtual void PostHardwareButton(int button) = 0;
    // Shows the panel normally (not minimised) in front of other windows.
    virtual void RestoreAndRaise() = 0;
    virtual void ClosePanel() = 0;
};

// A second start's answer: the button was queued, or dropped because a function dialog is open.
enum class InstanceReply { Ok, Busy };

class PanelController {
public:
    using Trace = std::function<void(const std::string&)>;

    PanelController(PanelState& state, IFunctionDialogs& dialogs, IPanelView& view, Trace trace = {})
        : m_state(state), m_dialogs(dialogs), m_view(view), m_trace(std::move(trace)) {}

    // The button that started the program runs once the panel is on screen.
    void OnInitDialog();
    // A click on one of the panel's buttons (PanelControlId).
    void OnCommand(int id);
    // Scanner button 1..4: the function the Setting section assigns, in auto-scan.
    void OnHardwareButton(int button);
    // A second start of the program with its scanner button (0 when the user started it).
    InstanceReply OnSecondStart(int button);

private:
    void OpenFunction(PanelFunction f);
    void Log(const std::string& line) {
        if (m_trace) m_trace(line);
    }

    PanelState& m_state;
    IFunctionDialogs& m_dialogs;
    IPanelView& m_view;
    Trace m_trace;
};

}  // namespace k470::panel
