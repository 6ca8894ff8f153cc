#include "twain_source/protocol/TripletDispatcher.h"

#include "twain_source/protocol/DsGlobals.h"

namespace k470::ds {

std::map<TW_UINT16, CTripletHandler*>& g_mapHandlers() {
    // Made at first use, so it exists before the first handler registers whatever the order of
    // static initialisation.
    static std::map<TW_UINT16, CTripletHandler*> handlers;
    return handlers;
}

int RegisterTripletHandler(CTripletHandler* handler, TW_UINT16 dat) {
    g_mapHandlers()[dat] = handler;
    return 1;
}

CTripletHandler::CTripletHandler(TW_UINT16 dat) { RegisterTripletHandler(this, dat); }

TW_UINT16 CTripletDispatcher::Dispatch(TripletRecord* t) {
    auto it = g_mapHandlers().find(t->DAT);
    if (it == g_mapHandlers().end()) return TWRC_FAILURE;
    return it->second->Handle(m_session, t);
}

int CTripletDispatcher::SetAssistor(CDsAssistor* assistor) {
    if (!assistor) return 0;
    m_session.g_pAssistor = assistor;
    return 1;
}

}  // namespace k470::ds
