/*
 * Turns clicks, scanner buttons and second starts into modal function dialogs. Scanner buttons,
 * whether from startup or a second start, go through PostHardwareButton and come back later as
 * OnHardwareButton, which looks up the assigned function; clicks go straight to OpenFunction. Both
 * paths meet there, where functionDialogOpen is kept, the flag OnSecondStart consults before
 * accepting a button.
 */
#include "panel/app/PanelController.h"

#include "panel/app/ButtonDispatch.h"
#include "panel/app/CRegSection.h"
#include "panel/app/PanelLayout.h"

namespace k470::panel {

void PanelController::OnInitDialog() {
    if (m_state.m_nButton >= 1 && m_state.m_nButton <= kScannerButtons) m_view.PostHardwareButton(m_state.m_nButton);
}

void PanelController::OnCommand(int id) {
    switch (id) {
        case IDC_PANEL_CLOSE: m_view.ClosePanel(); break;
        case IDC_SCAN_TO_FILE: OpenFunction(PanelFunction::File); break;
        case IDC_SCAN_TO_APP: OpenFunction(PanelFunction::Application); break;
        case IDC_SCAN_TO_FAX: OpenFunction(PanelFunction::Fax); break;
        case IDC_SCAN_TO_EMAIL: OpenFunction(PanelFunction::Email); break;
        case IDC_COPY: OpenFunction(PanelFunction::Copy); break;
        case IDC_SCAN_TO_OCR: OpenFunction(PanelFunction::Ocr); break;
        case IDC_SETTING:
            Log("open Setting");
            m_dialogs.RunButtonSetup();
            Log("closed Setting");
            break;
        default: break;
    }
}

void PanelController::OnHardwareButton(int button) {
    std::array<uint32_t, kScannerButtons> index{};
    {
        // The inner scope closes the section before a dialog runs. If it cannot be opened,
        // ReadDWORD leaves the zeros in place and the lookup uses index 0.
        CRegSection reg;
        OpenPanelSection(reg, kSettingSection);
        for (int b = 0; b < kScannerButtons; ++b) reg.ReadDWORD(kButtonSettingNames[b], index[b], 0);
    }
    // The range test guards the subscript: button 4 uses index[3], while 0 or 5 gives no function.
    const auto f =
        button >= 1 && button <= kScannerButtons ? FunctionForButton(button, index[button - 1]) : std::nullopt;
    if (!f) {
        Log("button " + std::to_string(button) + " none");
        return;
    }
    Log("button " + std::to_string(button) + " " + FunctionName(*f));
    // Must be set before OpenFunction, as the dialog reads it and the trace adds " auto" from it.
    m_state.AutoScanFlag(*f) = 1;
    OpenFunction(*f);
    // The dialog clears the flag when it reads it; a function without a dialog must not leave it
    // set for the next click on its button.
    m_state.AutoScanFlag(*f) = 0;
}

void PanelController::OpenFunction(PanelFunction f) {
    // Restoring the earlier value, not false, keeps the panel busy when one function runs inside
    // another's modal loop: the inner one closes, the outer is still open.
    const bool wasOpen = m_state.functionDialogOpen;
    m_state.functionDialogOpen = true;
    Log(std::string("open ") + FunctionName(f) + (m_state.AutoScanFlag(f) ? " auto" : ""));
    const bool ran = m_dialogs.RunFunctionDialog(f);
    m_state.functionDialogOpen = wasOpen;
    Log(std::string(ran ? "closed " : "no dialog ") + FunctionName(f));
}

InstanceReply PanelController::OnSecondStart(int button) {
    m_view.RestoreAndRaise();
    if (m_state.functionDialogOpen) {
        Log("second start " + std::to_string(button) + " busy");
        return InstanceReply::Busy;
    }
    Log("second start " + std::to_string(button) + " ok");
    if (button >= 1 && button <= kScannerButtons) m_view.PostHardwareButton(button);
    return InstanceReply::Ok;
}

}  // namespace k470::panel
