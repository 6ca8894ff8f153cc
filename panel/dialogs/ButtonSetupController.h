#pragma once
// The button assignment dialog's handlers, without widgets: four combos, one per scanner button, each
// listing the six functions in its button's order. The chosen index of each is saved in the Setting
// section by Apply and Default; no function may be given to two buttons.

#include <array>
#include <cstdint>

#include "common/ui/IRect.h"
#include "panel/app/ButtonDispatch.h"
#include "panel/app/CRegSection.h"
#include "panel/app/PanelLayout.h"

namespace k470::panel {

enum ButtonSetupId : int {
    IDD_BUTTON_SETUP = 228,
    IDOK_APPLY = 1,
    IDCANCEL_SETUP = 2,
    IDC_SETUP_CLOSE = 1000,
    IDC_SETUP_DEFAULT = 1026,
    IDC_COMBO_BUTTON1 = 1007,
    IDC_COMBO_BUTTON2 = 1006,
    IDC_COMBO_BUTTON3 = 1050,
    IDC_COMBO_BUTTON4 = 1014,
};

inline constexpr int kSetupWidth = 350;
inline constexpr int kSetupHeight = 463;

struct SetupComboSpec {
    int id;
    int button;  // scanner button 1..4; its Setting value and its list follow from it
    ui::IRect rect;
};

inline constexpr std::array<SetupComboSpec, 4> kSetupCombos = {{
    {IDC_COMBO_BUTTON1, 1, XYWH(29, 317, 120, 17)},
    {IDC_COMBO_BUTTON2, 2, XYWH(199, 317, 120, 17)},
    {IDC_COMBO_BUTTON3, 3, XYWH(199, 181, 120, 17)},
    {IDC_COMBO_BUTTON4, 4, XYWH(29, 181, 120, 17)},
}};

inline constexpr std::array<SkinButtonSpec, 4> kSetupButtons = {{
    {IDC_SETUP_CLOSE, PS_TIP_CLOSE, XYWH(279, 1, 70, 23), {135, 133, 136, 135, 0, 134}},
    {IDC_SETUP_DEFAULT, PS_TIP_DEFAULT, XYWH(44, 397, 72, 25), {204, 203, 205, 204, 205, 130}},
    {IDOK_APPLY, PS_TIP_APPLY, XYWH(136, 397, 72, 25), {207, 206, 208, 207, 208, 130}},
    {IDCANCEL_SETUP, PS_TIP_CANCEL, XYWH(228, 397, 72, 25), {131, 129, 132, 131, 132, 130}},
}};

// The text of entry index of the combo of button (1..4): "File", "Application", ...; empty for no
// entry.
std::string SetupEntryText(int button, int index);

class ISetupView {
public:
    virtual ~ISetupView() = default;
    // The combo's selected entry, -1 when none.
    virtual int GetCurSel(int comboId) = 0;
    // Selects an entry; an index the list does not have leaves the combo without a selection.
    virtual void SetCurSel(int comboId, int index) = 0;
    virtual void EndDialog(int result) = 0;
    virtual void FocusDialog() = 0;
};

class ButtonSetupController {
public:
    // Opens the Setting section, as the dialog does when it is made.
    explicit ButtonSetupController(ISetupView& view);

    void OnInitDialog() { LoadSettings(); }
    void LoadSettings();
    void SaveSettings();
    void OnSelchangeButton(int comboId);
    void OnDefault();
    void OnOK();
    void OnCancel();
    void OnCommand(int id);

    // The last loaded or saved index of each button's combo.
    int32_t m_nEmail = 0;  // button 4
    int32_t m_nApp = 0;    // button 3
    int32_t m_nFile = 0;   // button 1
    int32_t m_nCopy = 0;   // button 2

private:
    int32_t& Member(int button);

    ISetupView& m_view;
    CRegSection m_reg;
};

}  // namespace k470::panel
