/*
 * Reroutes the USB layer to a simulator bench for one test case and puts everything back
 * afterwards. SetUp installs the environment variable and the backend provider before it attaches
 * the session; TearDown detaches the session first and then restores both. Tests act on the
 * scanner through the bench and read the library's state through s().
 */
#pragma once
// A fresh session of the access library on a simulated K470 with its own bus, root and virtual clock.

#include "platform/usb/UsbBackendSelection.h"
#include "scanner_access/scan/LibrarySession.h"
#include "simulator/scanner/SimTestBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace k470::velkaro::test {

class CapturedProgress final : public IProgressSink {
public:
    void write(const std::string& text) override { text_ += text; }
    // What was written since the last take.
    std::string take() {
        std::string t;
        // The swap leaves text_ empty, so the next take returns only later writes.
        t.swap(text_);
        return t;
    }
    std::string text_;
};

class VelkaroOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("K470_DEVICE");
        hadDevice_ = old != nullptr;
        // Copied at once, since changing the environment may invalidate the pointer.
        if (old) oldDevice_ = old;
        ::setenv("K470_DEVICE", "sim", 1);
        auto backend = bench.backendPtr();
        oldProvider_ = platform::usb::setSimBackendProvider([backend] { return backend; });
        attachSession();
        progress = std::make_shared<CapturedProgress>();
        session().progressSink = progress;
    }
    void TearDown() override {
        detachSession();
        platform::usb::setSimBackendProvider(oldProvider_);
        // A variable that was unset before is removed again, not left empty.
        if (hadDevice_)
            ::setenv("K470_DEVICE", oldDevice_.c_str(), 1);
        else
            ::unsetenv("K470_DEVICE");
    }
    ScanSession& s() { return session(); }

    sim::SimTestBench bench;
    std::shared_ptr<CapturedProgress> progress;

private:
    platform::usb::BackendProvider oldProvider_;
    bool hadDevice_ = false;
    std::string oldDevice_;
};

}  // namespace k470::velkaro::test
