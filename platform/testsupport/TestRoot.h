#pragma once
// A fresh run-time root for one test: its own Windows and TWAIN folders, registry and lock folder, and
// a recording message sink. Everything process-wide that it changes is put back when it ends.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/ui/MessageSink.h"

namespace k470::test {

class TempRoot {
public:
    struct Options {
        bool virtualClock = true;       // run on a fresh VirtualClock
        bool withDeliverables = false;  // copy the built model folder (data source, libraries, profiles)
    };
    TempRoot();
    explicit TempRoot(Options options);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path modelDir() const;
    platform::RecordingMessageSink& messages() { return *sink_; }
    platform::VirtualClock* clock() { return clock_.get(); }

    // Copies the built model folder's files, as the build made them (pristineModelDir()), into this root.
    void copyBuiltModelFiles();

private:
    std::filesystem::path root_;
    std::shared_ptr<platform::RecordingMessageSink> sink_;
    std::shared_ptr<platform::IMessageSink> oldSink_;
    std::shared_ptr<platform::VirtualClock> clock_;
    std::shared_ptr<platform::IClock> oldClock_;
    std::string oldEnvRoot_, oldEnvRuntime_;
    bool hadEnvRoot_ = false, hadEnvRuntime_ = false;
};

// The build tree and the source tree of the test program (K470_BUILD_DIR and K470_SOURCE_DIR override).
std::filesystem::path buildDir();
std::filesystem::path sourceDir();
// The model folder's files as the build made them (build/stage/...), which no program has run in:
// build/root holds what the user's runs left there.
std::filesystem::path pristineModelDir();
// Called by the test mains before any test: exports the trees and the offscreen platform.
void prepareTestEnvironment();

}  // namespace k470::test
