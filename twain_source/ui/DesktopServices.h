#pragma once
// What the main scan window asks of the desktop: its help page opened, and the session's end or a
// suspend held off while a scan runs. The defaults are the desktop's opener for the help page and
// no power management at all (the refusals are the window's own answers and information window).

#include <filesystem>

namespace k470::ds {

class IHelpViewer {
public:
    virtual ~IHelpViewer() = default;
    // Opens the page; false when it could not (logged, no box: the viewer is the one to say so).
    virtual bool Open(const std::filesystem::path& page) = 0;
};

class IPowerGuard {
public:
    virtual ~IPowerGuard() = default;
    // The window is in use: the display stays on.
    virtual void KeepDisplayOn() = 0;
    // A scan runs: the session's end that was asked for is called off.
    virtual void RefuseShutdown() = 0;
    // A scan runs: the suspend that was asked for is refused and the system stays awake.
    virtual void KeepSystemAwake() = 0;
};

// Opens the page with the desktop's handler (platform/process); a missing page is logged.
class DesktopHelpViewer final : public IHelpViewer {
public:
    bool Open(const std::filesystem::path& page) override;
};

class NoPowerGuard final : public IPowerGuard {
public:
    void KeepDisplayOn() override {}
    void RefuseShutdown() override {}
    void KeepSystemAwake() override {}
};

}  // namespace k470::ds
