#pragma once
// The button monitor: watches the scanner's front-panel buttons and starts the button panel when one
// is pressed, with the launch information of that button's event. It looks at the scanner only when
// the data source has left it free: its hardware notifications are on and the one-user lock can be
// taken at once. It holds that lock for one look only and gives the scanner back after every look, so
// a data source that waits its 100 ms for the lock always gets it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sti/StillImage.h"

namespace k470::buttond {

// One look at the scanner's buttons: find the device, read the button word (bit i: button i + 1),
// give the device back. False when the scanner could not be opened or read (error says why).
class IButtonReader {
public:
    virtual ~IButtonReader() = default;
    virtual bool ReadButtons(uint16_t& word, std::string& error) = 0;
};

// Starts the panel with an argument vector; false when it could not be started.
class IPanelStarter {
public:
    virtual ~IPanelStarter() = default;
    virtual bool Start(const std::vector<std::string>& args, std::string& error) = 0;
};

enum class PollOutcome {
    Read,              // the buttons were read
    NotificationsOff,  // the data source switched the scanner's notifications off: not looked at
    ScannerBusy,       // the one-user lock is taken: not looked at
    ReadFailed,        // the scanner could not be read (not there, or failing)
};

class ButtonMonitor {
public:
    ButtonMonitor(IButtonReader& reader, IPanelStarter& starter, platform::IStillImage& sti,
                  std::string lockName = platform::kScannerLockName)
        : m_reader(reader), m_starter(starter), m_sti(sti), m_lockName(std::move(lockName)) {}

    // One poll. A button down now that was not down at the last read starts the panel once; a button
    // held down starts nothing more.
    PollOutcome PollOnce();

    // Microseconds the lock was held at the last read (wall time).
    uint64_t LastHoldUs() const { return m_lastHoldUs; }
    // The pause before the next poll: the interval, or nine times the last hold when that is longer.
    // On a loaded machine a look can take far longer than its few milliseconds; the monitor then
    // keeps the lock free at least nine tenths of the time, so a waiting data source finds it free.
    uint32_t NextPauseMs(uint32_t intervalMs) const;
    int Starts() const { return m_starts; }

private:
    IButtonReader& m_reader;
    IPanelStarter& m_starter;
    platform::IStillImage& m_sti;
    std::string m_lockName;
    uint16_t m_previous = 0;
    uint64_t m_lastHoldUs = 0;
    int m_starts = 0;
    bool m_reportedFailure = false;
};

}  // namespace k470::buttond
