// k470-scan against our source manager and the built data source in a fresh run-time root.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace fs = std::filesystem;
using k470::test::TempRoot;

namespace {

struct ScanRun {
    int exitCode = -1;
    std::string json;
};

class K470Scan : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};

    ScanRun scan(std::vector<std::string> args, std::vector<std::string> env = {}) {
        const fs::path json = root.path() / "record.json";
        fs::remove(json);
        args.push_back("--json");
        args.push_back(json.string());
        k470::platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = root.path();
        o.extraEnv = {"K470_ROOT=" + root.path().string(),
                      "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(),
                      "K470_TB01LLD=libTB01LLD_fake.so"};
        if (env.empty()) env.push_back("K470_UI_SCRIPT=");
        o.extraEnv.insert(o.extraEnv.end(), env.begin(), env.end());
        const auto r = k470::platform::startProgram((k470::test::buildDir() / "bin" / "k470-scan").string(), args, o);
        EXPECT_TRUE(r.started) << r.error;
        std::ifstream in(json);
        std::stringstream s;
        s << in.rdbuf();
        return {r.exitCode, s.str()};
    }
};

TEST_F(K470Scan, ListsTheSourceWithItsProtocol) {
    const ScanRun r = scan({"--list"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.json.find(R"("name":"Velkaro_K470","protocol":"1.8","manufacturer":"Marzen Group")"), std::string::npos)
        << r.json;
}

// The window's Exit asks the host to close; both ways of hearing it must work.
TEST_F(K470Scan, CloseRequestReachesTheHostByCallbackAndByProcessEvent) {
    for (const bool poll : {false, true}) {
        std::vector<std::string> args = {"--ui", "show", "--timeout", "10"};
        if (poll) args.push_back("--poll");
        const ScanRun r = scan(args, {"K470_UI_SCRIPT=exit"});
        EXPECT_EQ(r.exitCode, 0) << r.json;
        const std::string via = poll ? "processevent" : "callback";
        EXPECT_NE(r.json.find(R"("name":"MSG_CLOSEDSREQ","via":")" + via + "\""), std::string::npos) << r.json;
        // Disable (0x501) and close (0x402) both succeeded.
        EXPECT_NE(r.json.find(R"("dat":9,"msg":1281,"rc":0)"), std::string::npos) << r.json;
        EXPECT_NE(r.json.find(R"("dat":3,"msg":1026,"rc":0)"), std::string::npos) << r.json;
    }
}

// With the window hidden the source announces an image at once, through the manager.
TEST_F(K470Scan, HiddenWindowAnnouncesATransferThroughTheManager) {
    const ScanRun r = scan({"--ui", "hide", "--pixel-type", "gray", "--depth", "16", "--dpi", "300", "--frame",
                        "1,1,3,2", "--timeout", "10"});
    EXPECT_NE(r.json.find(R"("name":"MSG_XFERREADY","via":"callback")"), std::string::npos) << r.json;
    // Every negotiation step was taken: pixel type, depth, resolutions, mechanism, layout.
    EXPECT_EQ(r.json.find(R"("dat":1,"msg":6,"rc":1)"), std::string::npos) << r.json;
    EXPECT_NE(r.json.find(R"("dat":258,"msg":6,"rc":0)"), std::string::npos) << r.json;
}

TEST_F(K470Scan, UnknownSourceFailsWithAClearMessage) {
    const ScanRun r = scan({"--source", "Nope"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.json.find("no source named"), std::string::npos) << r.json;
}

}  // namespace
