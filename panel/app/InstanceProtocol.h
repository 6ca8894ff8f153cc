#pragma once
// The lines a second start of the panel and the running panel exchange over the local socket: the
// second start sends "BUTTON n" (n 0..4, 0 when the user started it), the running panel answers "OK"
// once the button is queued or "BUSY" when a function dialog is open and the button is dropped.

#include <optional>
#include <string>
#include <string_view>

#include "panel/app/PanelController.h"

namespace k470::panel {

// Lines longer than this are no request; the reader stops there instead of buffering without end.
inline constexpr size_t kInstanceLineMax = 64;

std::string ButtonRequestLine(int button);
// The button of a request line (its newline removed); nothing for any other line.
std::optional<int> ParseButtonRequest(std::string_view line);
std::string ReplyLine(InstanceReply reply);
std::optional<InstanceReply> ParseReply(std::string_view line);

}  // namespace k470::panel
