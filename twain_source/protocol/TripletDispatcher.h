#pragma once
// Routing of triplets to the handler registered for their data argument type (DAT). The data group
// is never examined: a DAT reaches the same handler whatever group the host names.

#include <cstdint>
#include <map>

#include "platform/twain/TwainTypes.h"

namespace k470::ds {

class CDsAssistor;
struct DsGlobals;

struct TripletRecord {
    pTW_IDENTITY origin;
    TW_UINT32 DG;
    TW_UINT16 DAT;
    TW_UINT16 MSG;
    TW_MEMREF data;
};

class CTripletHandler {
public:
    explicit CTripletHandler(TW_UINT16 dat);
    virtual ~CTripletHandler() = default;
    virtual TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) = 0;
};

// DAT code to handler; the handlers are static singletons that register themselves when the module is
// loaded. The map does not own them.
std::map<TW_UINT16, CTripletHandler*>& g_mapHandlers();
int RegisterTripletHandler(CTripletHandler* handler, TW_UINT16 dat);

// Hands each triplet, with the session it is given, to the handler of its DAT.
class CTripletDispatcher {
public:
    explicit CTripletDispatcher(DsGlobals& session) : m_session(session) {}
    TW_UINT16 Dispatch(TripletRecord* t);
    // Makes `assistor` the one the handlers work on.
    int SetAssistor(CDsAssistor* assistor);
    void Shutdown() {}

private:
    DsGlobals& m_session;
};

}  // namespace k470::ds
