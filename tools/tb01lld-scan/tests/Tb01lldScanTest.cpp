// tb01lld-scan end to end: the built driver adapter, access library and simulated K470 in a fresh
// run-time root, on the virtual clock; the image it writes is checked against the chart.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace fs = std::filesystem;
using k470::test::TempRoot;

namespace {

struct Pnm {
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    std::vector<uint8_t> data;
};

// A binary PNM as the tool writes it: magic, width, height, maximum value, then the samples.
bool readPnm(const fs::path& file, Pnm& out) {
    std::ifstream in(file, std::ios::binary);
    if (!(in >> out.magic >> out.width >> out.height >> out.maxValue)) return false;
    in.get();
    out.data.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

class Tb01lldScan : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};

    int run(std::vector<std::string> args, std::string& json) {
        const fs::path log = root.path() / "calls.json";
        k470::platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = root.path();
        o.extraEnv = {"K470_ROOT=" + root.path().string(), "K470_CLOCK=virtual", "K470_DEVICE=sim",
                      "K470_CALL_LOG=" + log.string()};
        // The tool prints its call log on standard output; a shell sends that to the file (the
        // arguments are passed through as they are, never parsed by the shell).
        args.insert(args.begin(), {"-c", R"(exec "$0" "$@" > "$K470_CALL_LOG")",
                                   (k470::test::buildDir() / "bin" / "tb01lld-scan").string()});
        args.push_back("--json");
        const auto r = k470::platform::startProgram("/bin/sh", args, o);
        EXPECT_TRUE(r.started) << r.error;
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        json = s.str();
        return r.exitCode;
    }
};

// A 1 x 0.5 in colour window from (1, 1) in at 150 dpi: the chart's vertical bar at 1.5 in is dark
// at column 75 and the paper around it light, in every channel and on every line.
TEST_F(Tb01lldScan, ScansTheChartIntoAnImageOfTheReportedSize) {
    const fs::path out = root.path() / "scan.pnm";
    std::string json;
    ASSERT_EQ(run({"--dpi", "150", "--mode", "color", "--window", "1,1,2,1.5", "--gamma", "2.2", "--out", out.string()},
                  json),
              0)
        << json;
    EXPECT_NE(json.find(R"("call":"InitializeScanner","result":0)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("call":"StartScan","result":0)"), std::string::npos) << json;
    EXPECT_EQ(json.find(R"("call":"ReadScan","result":1)"), std::string::npos) << json;
    Pnm img;
    ASSERT_TRUE(readPnm(out, img));
    EXPECT_EQ(img.magic, "P6");
    EXPECT_EQ(img.maxValue, 255);
    // The adapter rounds down to whole groups of four pixels and lines.
    EXPECT_EQ(img.width, 148);
    EXPECT_EQ(img.height, 72);
    ASSERT_EQ(img.data.size(), size_t(img.width) * img.height * 3);
    auto at = [&](int x, int y, int c) { return int(img.data[(size_t(y) * img.width + x) * 3 + c]); };
    for (int y : {0, img.height / 2, img.height - 1})
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(at(40, y, c), 150) << "paper at line " << y << ", channel " << c;
            EXPECT_LT(at(82, y, c), 90) << "bar at line " << y << ", channel " << c;
            EXPECT_GT(at(120, y, c), 150) << "paper at line " << y << ", channel " << c;
        }
}

}  // namespace
