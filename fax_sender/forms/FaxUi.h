#pragma once
// What the fax sender's form controllers ask of the window system: a beep and the modal runs of its
// dialogs. The Qt views implement it; tests script it. Message boxes go through the message sink.

#include "fax_sender/engine/convert/FaxConverterComponent.h"

#include <string>

namespace k470::kelvane {

enum class TModalResult { mrNone, mrOk, mrCancel };

class TkvFaxList;
class TkvSetup;
class TkvOptionForm;

class IFaxUi {
public:
    virtual ~IFaxUi() = default;
    virtual void beep() = 0;
    // Each shows its dialog modally over the controller's state and answers how it was closed.
    virtual TModalResult runFaxList(TkvFaxList& dialog) = 0;
    virtual TModalResult runSetup(TkvSetup& dialog) = 0;
    virtual TModalResult runOption(TkvOptionForm& dialog) = 0;
    // The line selection dialog; answers the chosen line ("" when cancelled).
    virtual std::string selectLineDevice() = 0;
    // The font dialog over font; true (font changed to the choice) on OK.
    virtual bool chooseFont(TFaxFontSpec& font) = 0;
};

}  // namespace k470::kelvane
