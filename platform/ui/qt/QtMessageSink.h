#pragma once
// The message sink of windowed programs: each box is a modal QMessageBox over the active window.

#include "platform/ui/MessageSink.h"

namespace k470::platform {

class QtMessageSink final : public IMessageSink {
public:
    MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
};

}  // namespace k470::platform
