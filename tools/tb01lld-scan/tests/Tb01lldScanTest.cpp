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
#include "platform/testsupport/OutputPolicy.h"
#include "platform/testsupport/TestRoot.h"

namespace fs = std::filesystem;
using k470::test::TempRoot;

namespace {

struct Pnm {
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    std::vector<uint8_t> data;
};

// A binary PNM as the tool writes it: magic, width, height, maximum value (none in a bitmap), then
// the samples.
bool readPnm(const fs::path& file, Pnm& out) {
    std::ifstream in(file, std::ios::binary);
    if (!(in >> out.magic >> out.width >> out.height)) return false;
    if (out.magic == "P4")
        out.maxValue = 1;
    else if (!(in >> out.maxValue))
        return false;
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

// The same window in grey at 16 bits (most significant byte first) and in line art (PBM: a set bit
// is black), written line by line as they come: the bar dark and the paper light on every line.
TEST_F(Tb01lldScan, WritesGreyAndLineArtInThePnmOrder) {
    struct Case {
        const char* mode;
        const char* depth;
        const char* magic;
        int maxValue;
    };
    for (const Case& k : {Case{"gray", "16", "P5", 65535}, Case{"lineart", "8", "P4", 1}}) {
        SCOPED_TRACE(k.mode);
        const fs::path out = root.path() / (std::string(k.mode) + ".pnm");
        std::string json;
        ASSERT_EQ(run({"--dpi", "150", "--mode", k.mode, "--depth", k.depth, "--window", "1,1,2,1.5", "--gamma", "2.2",
                       "--out", out.string()},
                      json),
                  0)
            << json;
        EXPECT_FALSE(fs::exists(out.string() + ".part"));
        Pnm img;
        ASSERT_TRUE(readPnm(out, img));
        EXPECT_EQ(img.magic, k.magic);
        EXPECT_EQ(img.maxValue, k.maxValue);
        EXPECT_EQ(img.height, 72);
        const size_t row = k.maxValue == 1 ? size_t(img.width + 7) / 8 : size_t(img.width) * 2;
        ASSERT_EQ(img.data.size(), row * img.height);
        // Darkness from 0 (white) to 1 (black).
        auto dark = [&](int x, int y) {
            const uint8_t* p = &img.data[size_t(y) * row];
            if (k.maxValue == 1) return double((p[x / 8] >> (7 - x % 8)) & 1);
            return 1.0 - double(p[2 * x] << 8 | p[2 * x + 1]) / 65535.0;
        };
        for (int y : {0, img.height / 2, img.height - 1}) {
            EXPECT_LT(dark(40, y), 0.4) << "paper at line " << y;
            EXPECT_GT(dark(82, y), 0.6) << "bar at line " << y;
            EXPECT_LT(dark(120, y), 0.4) << "paper at line " << y;
        }
    }
}

// A TIFF output holds the page as reported, in the system's one TIFF layout (pixels from offset 256).
TEST_F(Tb01lldScan, WritesTheWholePageAsATiff) {
    const fs::path out = root.path() / "scan.tif";
    std::string json;
    ASSERT_EQ(run({"--dpi", "150", "--mode", "color", "--window", "1,1,2,1.5", "--out", out.string()}, json), 0)
        << json;
    std::ifstream in(out, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(bytes.size(), 256u + 148u * 72u * 3u);
}

// A TIFF is made from the whole page: a page the address space cannot hold (a letter page at 1200 dpi
// and 16 bits a sample is 860 MB) ends the run with the output named and nothing
// left in the output's folder.
TEST_F(Tb01lldScan, APageTheMemoryCannotHoldFailsNamingTheOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
#endif
    const fs::path folder = root.path() / "out";
    fs::create_directory(folder);
    const fs::path out = folder / "page.tif";
    const auto r =
        k470::test::runProgram({"prlimit", "--as=700000000", (k470::test::buildDir() / "bin" / "tb01lld-scan").string(),
                                "--dpi", "1200", "--depth", "16", "--json", "--out", out.string()},
                               {}, {"K470_ROOT=" + root.path().string(), "K470_CLOCK=virtual", "K470_DEVICE=sim"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tb01lld-scan: " + out.string() + ": not enough memory"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
