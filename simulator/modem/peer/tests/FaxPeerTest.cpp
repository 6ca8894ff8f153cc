// The class 1 road judged by an independent receiver: the engine (detecting the class) sends whole
// pages to fax-peer, whose T.30 terminal must end in phase E without error and whose received TIFF
// must hold every row of what was sent, pixel for pixel. Real pages take longer on the 9600 bit/s
// line than the peer's modem can buffer, so these cases also prove that the DTE is held back by the
// modem's flow control rather than overrunning it.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/tests/OneFaxJob.h"
#include "fax_sender/forms/KelvaneSettings.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/serial/TermiosPort.h"
#include "platform/testsupport/TestRoot.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace k470::kelvane {
namespace {

namespace fs = std::filesystem;
using Jobs = test::OneFaxJob;
using Page = std::vector<std::vector<uint8_t>>;

// Starts a program with its standard output on a pipe (and its standard error on ours).
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    bool start(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return rc == 0;
    }
    std::string line() {
        char buf[1024];
        std::string s = out && std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    int wait() {
        int st = 0;
        waitpid(pid, &st, 0);
        if (out) fclose(out);
        out = nullptr;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// fax-peer on its pseudo-terminal; its result line is read after the call.
struct Peer : Child {
    std::string path;
    bool start(const fs::path& tiff) {
        return Child::start({K470_FAX_PEER, "--tiff", tiff.string(), "--timeout", "400"}) && !(path = line()).empty();
    }
    // The peer's JSON result line and its exit code.
    std::pair<std::string, int> result() {
        const std::string json = line();
        return {json, wait()};
    }
};

void setPixel(std::vector<uint8_t>& row, int x) {
    row[static_cast<std::size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Lines of type: 12-row glyphs of short strokes on a 10-pixel pitch, a line pitch of 3 glyph
// heights, ragged line ends and paragraph gaps, from a fixed pseudo-random sequence.
Page textPage(int rows) {
    Page page(static_cast<std::size_t>(rows), std::vector<uint8_t>(kRasterLineSize, 0));
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int top = 60; top + 12 < rows - 60; top += 36) {
        if (next() % 9 == 0) continue;  // a paragraph gap
        const int end = 1600 - static_cast<int>(next() % 500);
        for (int x0 = 100; x0 < end; x0 += 10) {
            const uint32_t glyph = next() % 6 == 0 ? 0 : next() | (next() << 15);  // 0: a space
            for (int gy = 0; gy < 12; ++gy)
                for (int gx = 0; gx < 7; ++gx)
                    if ((glyph >> ((gy * 7 + gx) % 30)) & 1 && (gy % 3 != 1 || gx % 2 == 0))
                        setPixel(page[static_cast<std::size_t>(top + gy)], x0 + gx);
        }
    }
    return page;
}

// A photograph as a fax sees it: a smooth picture in a clustered-dot screen (8-pixel cells) in the
// middle of the page, with a frame around it.
Page photoPage(int rows) {
    Page page(static_cast<std::size_t>(rows), std::vector<uint8_t>(kRasterLineSize, 0));
    const int left = 560, right = 1168;
    for (int y = 0; y < rows; ++y) {
        auto& row = page[static_cast<std::size_t>(y)];
        if (y < 40 || y >= rows - 40) continue;
        if (y < 44 || y >= rows - 44) {
            for (int x = left - 4; x < right + 4; ++x) setPixel(row, x);
            continue;
        }
        for (int x : {left - 4, left - 3, left - 2, left - 1, right, right + 1, right + 2, right + 3}) setPixel(row, x);
        for (int x = left; x < right; ++x) {
            const double u = double(x - left) / (right - left), v = double(y) / rows;
            const double tone = 0.5 + 0.35 * std::sin(6.0 * u + 4.0 * v) * std::cos(5.0 * v - 2.0 * u) + 0.15 * (u - v);
            const int cx = x % 8 - 4, cy = y % 8 - 4;
            const double r = std::sqrt(double(cx * cx + cy * cy)) / 5.7;
            if (r < tone) setPixel(row, x);
        }
    }
    return page;
}

// One page coded into an APF file.
void writeApf(const Page& page, bool fine, const fs::path& apf) {
    FaxCvtPtr cvt = test::makeLinesConverter({page});
    acSetResolutionMode(*cvt, fine);
    ASSERT_EQ(acConvertToFile(*cvt, "input", apf.string()), ecOK);
}

// The received page holds blank margin rows, the header and then exactly the sent page's rows.
void expectRowsArrived(const test::DecodedPage& got, const test::DecodedPage& want, float yResolution) {
    EXPECT_NEAR(got.yResolution, yResolution, 1.0f);
    const auto& rows = got.rows;
    const auto& wantRows = want.rows;
    ASSERT_GE(rows.size(), wantRows.size() + 8);
    for (std::size_t y = 0; y < 8; ++y)
        EXPECT_EQ(std::count(rows[y].begin(), rows[y].end(), true), 0) << "margin row " << y;
    const std::size_t off = rows.size() - wantRows.size();
    for (std::size_t y = 0; y < wantRows.size(); ++y)
        ASSERT_EQ(test::mismatches(rows[off + y], wantRows[y]), 0u) << "row " << y;
}

// Sends the APF file to a fresh peer with the engine on a pty in real time; answers the engine's
// finish code, and the peer's result line and exit code.
struct Sent {
    int code = 1;
    std::string json;
    int peerExit = -1;
};
Sent sendToPeer(const fs::path& apf, const fs::path& tiff) {
    Sent s;
    Peer peer;
    EXPECT_TRUE(peer.start(tiff));
    platform::serial::TermiosPort port;
    std::string err;
    EXPECT_TRUE(port.open(peer.path, err)) << err;
    platform::serial::PortDispatcher disp(port);
    Jobs jobs;
    jobs.file = apf.string();
    TC12Kelvane* rec = nullptr;
    EXPECT_EQ(fInitC12Kelvane(rec, "K470", &disp, &jobs), ecOK);
    rec->headerLine = "$I $P/$N";
    rec->fax->faxClass = ClassType::ctDetect;
    fStartTransmit(*rec);
    EXPECT_TRUE(disp.run([&] { return jobs.finished; }));
    EXPECT_EQ(rec->fax->faxClass, ClassType::ctClass1);
    fDoneC12Kelvane(rec);
    port.close();
    s.code = jobs.code;
    std::tie(s.json, s.peerExit) = peer.result();
    return s;
}

void expectCleanPhaseE(const Sent& s) {
    EXPECT_EQ(s.code, 0) << faxErrorText(s.code);
    EXPECT_NE(s.json.find("\"phase_e\": 0,"), std::string::npos) << s.json;
    EXPECT_NE(s.json.find("\"bad_rows\": 0}"), std::string::npos) << s.json;
    EXPECT_EQ(s.peerExit, 0) << s.json;
}

enum class Kind { Text, Photo };
struct PageCase {
    Kind kind;
    bool fine;
    int rows;
};

class FaxPeerPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(FaxPeerPage, AWholePageArrivesRowForRow) {
    const PageCase pc = GetParam();
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    const fs::path apf = root.path() / "page.apf", tiff = root.path() / "peer.tif";
    const Page page = pc.kind == Kind::Text ? textPage(pc.rows) : photoPage(pc.rows);
    ASSERT_NO_FATAL_FAILURE(writeApf(page, pc.fine, apf));
    // More page than the peer's modem buffers: without flow control this page cannot arrive.
    ASSERT_GT(fs::file_size(apf), 16000u);

    const Sent s = sendToPeer(apf, tiff);
    expectCleanPhaseE(s);
    const test::Decoded got = test::decodeTiff(tiff);
    ASSERT_EQ(got.pages.size(), 1u) << got.messages;
    const test::Decoded want = test::decodeApf(apf);
    ASSERT_EQ(want.pages.at(0).rows.size(), static_cast<std::size_t>(pc.rows));
    expectRowsArrived(got.pages[0], want.pages[0], pc.fine ? 196.0f : 98.0f);
}

INSTANTIATE_TEST_SUITE_P(Pages, FaxPeerPage,
                         ::testing::Values(PageCase{Kind::Text, false, 1144}, PageCase{Kind::Text, true, 2288},
                                           PageCase{Kind::Photo, false, 900}, PageCase{Kind::Photo, true, 900}),
                         [](const auto& info) {
                             return std::string(info.param.kind == Kind::Text ? "Text" : "Photo") +
                                    (info.param.fine ? "Fine" : "Standard");
                         });

// A standard page followed by a fine one: each arrives at its own resolution, which takes a DCS
// for the second page.
TEST(FaxPeerPages, StandardThenFineArriveEachAtItsResolution) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    const fs::path a = root.path() / "a.apf", b = root.path() / "b.apf", both = root.path() / "both.apf";
    const fs::path tiff = root.path() / "peer.tif";
    ASSERT_NO_FATAL_FAILURE(writeApf(textPage(300), false, a));
    ASSERT_NO_FATAL_FAILURE(writeApf(textPage(500), true, b));
    test::joinApf(a, b, both);

    const Sent s = sendToPeer(both, tiff);
    expectCleanPhaseE(s);
    const test::Decoded got = test::decodeTiff(tiff);
    ASSERT_EQ(got.pages.size(), 2u) << got.messages;
    const test::Decoded want = test::decodeApf(both);
    ASSERT_EQ(want.pages.size(), 2u) << want.messages;
    expectRowsArrived(got.pages[0], want.pages[0], 98.0f);
    expectRowsArrived(got.pages[1], want.pages[1], 196.0f);
}

// The fax sender program itself: the page handed over in the fax folder goes through kelvane's
// conversion and its line (the peer's pseudo-terminal as K470_FAX_LINE) to the peer.
TEST(FaxPeerKelvane, ABatchThroughThePseudoTerminalArrivesRowExact) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    test::BmpPicture p;
    p.width = 1654;
    p.height = 2339;
    p.bpp = 1;
    p.palette = {{0, 0, 0}, {255, 255, 255}};
    const Page text = textPage(p.height);
    p.pixel = [&text](int x, int y) -> test::Rgb {
        const bool black = (text[static_cast<std::size_t>(y)][static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
        return black ? test::Rgb{0, 0, 0} : test::Rgb{1, 1, 1};
    };
    test::writeFile(platform::paths::faxDir() / "fax.bmp", test::makeBmp(p));
    platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "0123\nPeer\n");
    const fs::path tiff = root.path() / "peer.tif";

    Peer peer;
    ASSERT_TRUE(peer.start(tiff));
    ::setenv("K470_FAX_LINE", peer.path.c_str(), 1);
    ::setenv("K470_FAX_SCRIPT", "send", 1);
    Child kelvane;
    ASSERT_TRUE(kelvane.start({(k470::test::buildDir() / "bin" / "kelvane").string()}));
    ::unsetenv("K470_FAX_LINE");
    ::unsetenv("K470_FAX_SCRIPT");
    // A batch whose last fax went through ends the program.
    EXPECT_EQ(kelvane.wait(), 0);
    const auto [json, peerExit] = peer.result();
    expectCleanPhaseE(Sent{0, json, peerExit});

    const fs::path apf = platform::paths::faxDir() / "fax.APF";
    const test::Decoded want = test::decodeApf(apf);
    ASSERT_EQ(want.pages.size(), 1u) << want.messages;
    EXPECT_GT(want.pages[0].rows.size(), 1100u);
    const test::Decoded got = test::decodeTiff(tiff);
    ASSERT_EQ(got.pages.size(), 1u) << got.messages;
    expectRowsArrived(got.pages[0], want.pages[0], 98.0f);
}

}  // namespace
}  // namespace k470::kelvane
