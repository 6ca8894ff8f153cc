/*
 * Polls the button word under a named lock and turns each newly set bit into a panel start. Each
 * successful read becomes the base for the next comparison, and its duration sets the pause the
 * caller asks for after the poll.
 */
#include "tools/k470-buttond/ButtonMonitor.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "platform/lock/NamedLock.h"

namespace k470::buttond {

namespace {
constexpr int kButtons = static_cast<int>(platform::kButtonEventIds.size());
}

uint32_t ButtonMonitor::NextPauseMs(uint32_t intervalMs) const {
    // Microseconds times 9 / 1000 gives milliseconds: a 40000 us hold asks for 360 ms. The
    // back-off is capped at one minute.
    const uint64_t backOff = m_lastHoldUs * 9 / 1000;
    return static_cast<uint32_t>(std::max<uint64_t>(intervalMs, std::min<uint64_t>(backOff, 60000)));
}

PollOutcome ButtonMonitor::PollOnce() {
    // Cleared first, so a skipped poll does not inherit a long pause.
    m_lastHoldUs = 0;
    if (!m_sti.hwNotificationsEnabled(platform::kStillImageDeviceName)) return PollOutcome::NotificationsOff;
    uint16_t word = 0;
    std::string error;
    bool read = false;
    {
        // The lock ends with this block, before any panel starts.
        platform::NamedLock lock(m_lockName);
        if (!lock.tryLock(0)) return PollOutcome::ScannerBusy;
        const auto from = std::chrono::steady_clock::now();
        read = m_reader.ReadButtons(word, error);
        m_lastHoldUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from).count());
    }
    if (!read) {
        // Said once, not at every poll while the scanner stays away.
        if (!m_reportedFailure) std::cerr << "k470-buttond: the scanner's buttons cannot be read: " << error << '\n';
        m_reportedFailure = true;
        // A button still down after a failure counts as a new press.
        m_previous = 0;
        return PollOutcome::ReadFailed;
    }
    if (m_reportedFailure) std::cerr << "k470-buttond: the scanner's buttons can be read again\n";
    m_reportedFailure = false;
    // With 0x4 before and 0x5 now, only bit 0 remains.
    const uint16_t pressed = static_cast<uint16_t>(word & ~m_previous);
    m_previous = word;
    for (int i = 0; i < kButtons; ++i) {
        if (!(pressed & (1u << i))) continue;
        std::string why;
        if (m_starter.Start(platform::stiLaunchArguments(platform::kStillImageDeviceId, i + 1), why))
            ++m_starts;
        else
            std::cerr << "k470-buttond: the panel was not started for button " << i + 1 << ": " << why << '\n';
    }
    return PollOutcome::Read;
}

}  // namespace k470::buttond
