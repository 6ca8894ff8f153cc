#pragma once
// The panel's dialog factory: each function's dialog is made by the maker registered for it and run
// modally over the panel through the modal runner. The scan-to dialogs register here; a function
// without a maker opens nothing, except that with stand-ins on (the program's trace switch) it opens
// a plain dialog titled as its dialog, so a test can see the panel hold a function dialog open.

#include <QDialog>

#include <functional>
#include <map>
#include <memory>

#include "panel/app/PanelController.h"
#include "platform/ui/qt/ModalRunner.h"

namespace k470::panel {

class FunctionDialogs final : public IFunctionDialogs {
public:
    using Maker = std::function<std::unique_ptr<QDialog>(QWidget* parent, PanelState& state)>;

    FunctionDialogs(PanelState& state, platform::IModalRunner& runner) : m_state(state), m_runner(runner) {}

    // The panel, which owns every dialog while it runs.
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Register(PanelFunction f, Maker maker) { m_makers[f] = std::move(maker); }
    void RegisterButtonSetup(Maker maker) { m_setup = std::move(maker); }
    void SetStandIns(bool on) { m_standIns = on; }

    bool RunFunctionDialog(PanelFunction f) override;
    void RunButtonSetup() override;

private:
    PanelState& m_state;
    platform::IModalRunner& m_runner;
    QWidget* m_parent = nullptr;
    std::map<PanelFunction, Maker> m_makers;
    Maker m_setup;
    bool m_standIns = false;
};

}  // namespace k470::panel
