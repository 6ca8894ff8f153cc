// An independent fax program sends a page through the simulated modem on a pseudo-terminal in each
// class it can force (1, 2 and 2.0): the modem must take that program's dialect without a protocol
// violation, and the page it received must hold the picture that was sent. The modem runs with
// real data timing, as a real line would, since the sender paces its steps by the modem's results.
#include "platform/codecs/FaxTiff.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/modem/PtyModem.h"
#include "simulator/modem/SimPages.h"

#include <fstream>
#include <gtest/gtest.h>

namespace k470::sim::modem {
namespace {

constexpr int kWidth = 1728;
// Long enough to take over a second on the line: the sender divides by the whole seconds a page took.
constexpr int kRows = 240;

bool black(int x, int y) { return (x >= 100 + 3 * y && x < 300 + 3 * y && y % 50 < 45) || x == 0 || x == kWidth - 1; }

void writePbm(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << kWidth << " " << kRows << "\n";
    for (int y = 0; y < kRows; ++y) {
        std::string row(kWidth / 8, '\0');
        for (int x = 0; x < kWidth; ++x)
            if (black(x, y))
                row[static_cast<std::size_t>(x / 8)] =
                    static_cast<char>(row[static_cast<std::size_t>(x / 8)] | (0x80 >> (x % 8)));
        out << row;
    }
}

class EfaxThroughSim : public ::testing::TestWithParam<const char*> {};

TEST_P(EfaxThroughSim, PageArrivesWithoutViolation) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    const std::string pbm = (root.path() / "page.pbm").string();
    writePbm(pbm);
    SimConfig cfg;
    cfg.realTiming = true;
    cfg.ringMs = 500;
    PtyModem modem(cfg);
    std::string err;
    ASSERT_TRUE(modem.start(err)) << err;
    platform::SpawnOptions opt;
    opt.wait = true;
    const auto run = platform::startProgram(K470_EFAX,
                                            {"-d", modem.path(), std::string("-o") + GetParam(), "-l", "5551000", "-h",
                                             "", "-v", "ew", "-t", "5551234", pbm},
                                            opt);
    modem.stop();
    const SimTranscript tr = modem.transcript();
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0) << tr.toTimedText();
    EXPECT_TRUE(tr.violations.empty()) << tr.toTimedText();
    ASSERT_EQ(tr.pages.size(), 1u) << tr.toTimedText();
    const std::string tif = (root.path() / "rx.tif").string();
    ASSERT_TRUE(writePageTiff(tr.pages[0], tif, err)) << err;
    const auto got = platform::codecs::faxtiff::DecodeFaxTiff(tif);
    ASSERT_EQ(got.warnings + got.errors, 0) << got.messages;
    ASSERT_EQ(got.pages.size(), 1u);
    const auto& rows = got.pages[0].rows;
    // The sender puts its own header rows on top; the picture is the rest.
    ASSERT_GE(rows.size(), static_cast<std::size_t>(kRows));
    const std::size_t off = rows.size() - kRows;
    for (int y = 0; y < kRows; ++y) {
        const auto& row = rows[off + static_cast<std::size_t>(y)];
        ASSERT_EQ(row.size(), static_cast<std::size_t>(kWidth));
        int wrong = 0;
        for (int x = 0; x < kWidth; ++x) wrong += row[static_cast<std::size_t>(x)] != black(x, y);
        ASSERT_EQ(wrong, 0) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, EfaxThroughSim, ::testing::Values("1", "2", "0"), [](const auto& info) {
    return std::string(info.param) == "1" ? "Class1" : std::string(info.param) == "2" ? "Class2" : "Class20";
});

}  // namespace
}  // namespace k470::sim::modem
