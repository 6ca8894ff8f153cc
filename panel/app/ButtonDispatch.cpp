/*
 * Looks up a button's function in a constant table, checking both subscripts first.
 */
#include "panel/app/ButtonDispatch.h"

namespace k470::panel {

std::optional<PanelFunction> FunctionForButton(int button, uint32_t index) {
    if (button < 1 || button > kScannerButtons) return std::nullopt;
    // Buttons count from 1, rows from 0: button 3 with index 1 gives File.
    const FunctionOrder& order = kButtonFunctionOrder[static_cast<size_t>(button - 1)];
    if (index >= order.size()) return std::nullopt;
    return order[index];
}

}  // namespace k470::panel
