#pragma once
// What a host passes in TW_EVENT.pEvent with MSG_PROCESSEVENT: one of its window-system events, or
// nothing (a null pEvent) for an idle tick that lets the data source's window do its work.

#include <cstdint>

namespace k470::ds {

struct HostEvent {
    enum Kind : uint32_t { IdleTick = 0, Key = 1, Close = 2 };
    uint32_t kind = IdleTick;
    uint32_t key = 0;
    uint32_t modifiers = 0;
    void* targetWindow = nullptr;  // the window the event is for
};

}  // namespace k470::ds
