#pragma once
// Which function a scanner button starts: each button has its own list of the six functions, and the
// button's value in the Setting section is an index into that list (0, the default, gives button 1
// File, 2 Copy, 3 Ocr, 4 Email).

#include <array>
#include <cstdint>
#include <optional>

#include "panel/app/PanelState.h"

namespace k470::panel {

inline constexpr int kScannerButtons = 4;

// The Setting value of each scanner button (index 0 is button 1).
inline constexpr std::array<const char*, kScannerButtons> kButtonSettingNames = {"File", "Copy", "App", "Email"};

using FunctionOrder = std::array<PanelFunction, 6>;
inline constexpr std::array<FunctionOrder, kScannerButtons> kButtonFunctionOrder = {{
    {PanelFunction::File, PanelFunction::Application, PanelFunction::Fax, PanelFunction::Email, PanelFunction::Copy,
     PanelFunction::Ocr},
    {PanelFunction::Copy, PanelFunction::File, PanelFunction::Application, PanelFunction::Fax, PanelFunction::Email,
     PanelFunction::Ocr},
    {PanelFunction::Ocr, PanelFunction::File, PanelFunction::Fax, PanelFunction::Email, PanelFunction::Copy,
     PanelFunction::Application},
    {PanelFunction::Email, PanelFunction::File, PanelFunction::Application, PanelFunction::Fax, PanelFunction::Copy,
     PanelFunction::Ocr},
}};

// The function at index of button's list; nothing for a button outside 1..4 or an index past 5.
std::optional<PanelFunction> FunctionForButton(int button, uint32_t index);

}  // namespace k470::panel
