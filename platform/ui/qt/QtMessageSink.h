#pragma once
// The message sink of windowed programs: each box is a modal QMessageBox over the active window.

#include "platform/ui/MessageSink.h"

class QWidget;

namespace k470::platform {

class IModalRunner;

// One box over `parent` (a window-modal child of it; an ownerless box when null), run through
// `runner`: the answer is the button pressed, or what Escape gives when the box was closed otherwise.
MsgAnswer showMessageBox(QWidget* parent, IModalRunner& runner, const std::string& text, const std::string& caption,
                         MsgButtons buttons, MsgIcon icon);

class QtMessageSink final : public IMessageSink {
public:
    MsgAnswer show(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
};

}  // namespace k470::platform
