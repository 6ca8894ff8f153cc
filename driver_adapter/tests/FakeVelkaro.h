#pragma once
// A small stand-in for the scanner access library, built as its own shared object so the adapter's
// run-time binding is exercised for real. Tests reach its state through FakeVelkaro_State().

#include "scanner_access/api/VelkaroApi.h"

#include <cstdint>
#include <string>

namespace k470::tb01lld::test {

struct FakeVelkaroState {
    // What the next calls answer.
    uint8_t openStatus = 0;
    uint8_t setupStatus = 0;
    uint8_t startStatus = 0;
    uint8_t homeStatus = 0;
    uint8_t buttonStatus = 0;
    uint16_t buttons = 0;
    uint32_t imageFailAfterLines = 0xFFFFFFFF;  // lines delivered before GetImage fails with 18

    // What was called.
    std::string log;  // one letter a call: O open, C close, P property, S setup, T start, I image,
                      // A abort, B buttons, H home
    int opens = 0;
    int closes = 0;
    uint32_t linesDelivered = 0;
    k470::velkaro::ScanSetupRecord lastSetup{};
    const uint16_t* lastGamma = nullptr;
    uint16_t lastGammaSample[3] = {};  // entry 1000 of each table the last set-up pointed to
    uint32_t libraryLineBytes = 0;
};

}  // namespace k470::tb01lld::test

extern "C" using FakeVelkaro_State_t = k470::tb01lld::test::FakeVelkaroState * (*)();
