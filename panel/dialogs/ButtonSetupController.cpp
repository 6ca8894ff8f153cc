/*
 * Keeps three things in step: the combos in the view, one member per button and the values in the
 * registry. Loading fills members and combos from the registry, and saving goes the other way. A
 * change in a combo is only checked for duplicates; the members stay as they were until the next
 * save, so they serve as the values to go back to.
 */
#include "panel/dialogs/ButtonSetupController.h"

#include "panel/app/PanelStrings.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

// The negative index has to be caught before the cast, which would turn -1 into 4294967295. Button
// 2 with index 1 gives "File", since its list starts with Copy.
std::string SetupEntryText(int button, int index) {
    if (index < 0) return {};
    const auto f = FunctionForButton(button, static_cast<uint32_t>(index));
    // The function names follow the order of PanelFunction in the string table.
    return f ? LoadPanelString(PS_FN_FILE + static_cast<uint32_t>(*f)) : std::string();
}

ButtonSetupController::ButtonSetupController(ISetupView& view) : m_view(view) {
    OpenPanelSection(m_reg, kSettingSection);
}

int32_t& ButtonSetupController::Member(int button) {
    switch (button) {
        case 1: return m_nFile;
        case 2: return m_nCopy;
        case 3: return m_nApp;
        default: return m_nEmail;
    }
}

void ButtonSetupController::LoadSettings() {
    for (const auto& c : kSetupCombos) {
        uint32_t v = 0;
        m_reg.ReadDWORD(kButtonSettingNames[c.button - 1], v, 0);
        Member(c.button) = static_cast<int32_t>(v);
        // A missing value selects entry 0. A stored index past the list stays in the member but
        // leaves the combo without a selection.
        m_view.SetCurSel(c.id, static_cast<int32_t>(v));
    }
}

void ButtonSetupController::SaveSettings() {
    for (const auto& c : kSetupCombos) {
        // A combo without a selection gives -1, which is stored as 0xFFFFFFFF and loads as -1
        // again.
        Member(c.button) = m_view.GetCurSel(c.id);
        m_reg.WriteDWORD(kButtonSettingNames[c.button - 1], static_cast<uint32_t>(Member(c.button)));
    }
}

void ButtonSetupController::OnSelchangeButton(int comboId) {
    std::array<std::string, kSetupCombos.size()> texts;
    for (size_t i = 0; i < kSetupCombos.size(); ++i)
        texts[i] = SetupEntryText(kSetupCombos[i].button, m_view.GetCurSel(kSetupCombos[i].id));
    // Every list holds the same six names, so equal texts are one function. A combo without a
    // selection (a stored index its list does not have) names no function and clashes with none.
    bool clash = false;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (!texts[i].empty() && texts[i] == texts[j]) clash = true;
    if (!clash) return;
    platform::messageBox(LoadPanelString(PS_SETUP_DUPLICATE), LoadPanelString(PS_SETUP_DUPLICATE_CAPTION),
                         platform::MsgButtons::Ok, platform::MsgIcon::Warning);
    for (const auto& c : kSetupCombos)
        if (c.id == comboId) m_view.SetCurSel(c.id, Member(c.button));
}

void ButtonSetupController::OnDefault() {
    // Entry 0 differs in each list (File, Copy, Ocr, Email), so the defaults need no duplicate
    // check.
    for (const auto& c : kSetupCombos) m_view.SetCurSel(c.id, 0);
    SaveSettings();
    m_view.FocusDialog();
}

void ButtonSetupController::OnOK() {
    SaveSettings();
    m_view.EndDialog(IDOK_APPLY);
}

void ButtonSetupController::OnCancel() { m_view.EndDialog(IDCANCEL_SETUP); }

void ButtonSetupController::OnCommand(int id) {
    switch (id) {
        case IDC_SETUP_CLOSE:
        case IDCANCEL_SETUP: OnCancel(); break;
        case IDC_SETUP_DEFAULT: OnDefault(); break;
        case IDOK_APPLY: OnOK(); break;
        default: break;
    }
}

}  // namespace k470::panel
