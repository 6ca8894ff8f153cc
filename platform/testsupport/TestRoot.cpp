/*
 * Gives one test a private directory tree and points the whole process at it through environment
 * variables, the path override, the message sink and, by option, the clock. The TempRoot
 * constructor saves the old environment, sink and clock as it installs its own; the destructor
 * reinstates them, clears the path override and then deletes the tree.
 */
#include "platform/testsupport/TestRoot.h"

#include "platform/paths/Paths.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace k470::test {
namespace {

// False means unset, which differs from set but empty: restoreEnv() then removes the variable
// instead of leaving an empty one.
bool saveEnv(const char* name, std::string& out) {
    const char* v = std::getenv(name);
    if (!v) return false;
    out = v;
    return true;
}

void restoreEnv(const char* name, bool had, const std::string& value) {
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

fs::path buildDir() {
    const char* v = std::getenv("K470_BUILD_DIR");
    return (v && *v) ? fs::path(v) : fs::path(K470_DEFAULT_BUILD_DIR);
}

fs::path sourceDir() {
    const char* v = std::getenv("K470_SOURCE_DIR");
    return (v && *v) ? fs::path(v) : fs::path(K470_DEFAULT_SOURCE_DIR);
}

void prepareTestEnvironment() {
    // Programs the tests start (hosts, tools) see the same trees, and no test needs a display.
    ::setenv("K470_BUILD_DIR", buildDir().c_str(), 0);
    ::setenv("K470_SOURCE_DIR", sourceDir().c_str(), 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

TempRoot::TempRoot() : TempRoot(Options{}) {}

TempRoot::TempRoot(Options options) {
    // mkdtemp replaces the X's in place, so it needs this writable string, and root_ can be taken
    // from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "k470-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary root");
    root_ = tmpl;
    std::ofstream(root_ / ".k470-root") << "K470 test root\n";
    fs::create_directories(root_ / "windows" / "twain_32" / "K470" / "fax");
    fs::create_directories(root_ / "registry");
    fs::create_directories(root_ / "run");

    hadEnvRoot_ = saveEnv("K470_ROOT", oldEnvRoot_);
    hadEnvRuntime_ = saveEnv("XDG_RUNTIME_DIR", oldEnvRuntime_);
    // Child processes (hosts, helpers) find the same root through the environment.
    ::setenv("K470_ROOT", root_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    platform::paths::setRootOverride(root_);

    sink_ = std::make_shared<platform::RecordingMessageSink>();
    oldSink_ = platform::setMessageSink(sink_);
    // Without this option clock_ stays null, which is how the destructor knows there is no clock
    // to put back.
    if (options.virtualClock) {
        clock_ = std::make_shared<platform::VirtualClock>();
        oldClock_ = platform::setClock(clock_);
    }
    if (options.withDeliverables) copyBuiltModelFiles();
}

TempRoot::~TempRoot() {
    if (clock_) platform::setClock(oldClock_ ? oldClock_ : std::make_shared<platform::RealClock>());
    platform::setMessageSink(oldSink_);
    platform::paths::setRootOverride({});
    restoreEnv("K470_ROOT", hadEnvRoot_, oldEnvRoot_);
    restoreEnv("XDG_RUNTIME_DIR", hadEnvRuntime_, oldEnvRuntime_);
    // The error_code form keeps a failed removal from throwing out of the destructor.
    // K470_KEEP_TEST_ROOTS keeps the tree even when set to an empty string.
    std::error_code ec;
    if (!std::getenv("K470_KEEP_TEST_ROOTS")) fs::remove_all(root_, ec);
}

fs::path TempRoot::modelDir() const { return root_ / "windows" / "twain_32" / "K470"; }

fs::path pristineModelDir() { return buildDir() / "stage" / "windows" / "twain_32" / "K470"; }

void TempRoot::copyBuiltModelFiles() {
    // Never build/root: whoever ran a program there left its settings and previews in it.
    const fs::path from = buildDir() / "stage" / "windows";
    // With an empty buildDir(), from would be a relative path looked up in the working directory.
    if (buildDir().empty() || !fs::is_directory(from))
        throw std::runtime_error("the build's outputs are missing (K470_BUILD_DIR not set or not built)");
    fs::copy(from, root_ / "windows", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace k470::test
