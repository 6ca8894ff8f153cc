// The image information and the three transfers at the data source's entry point, over a scanner that
// delivers a known target line by line as the scan engine does (lines already at the image width).
// The window is the main scan window the module makes (offscreen).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <array>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "platform/cms/Cms.h"
#include "platform/sti/StillImage.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/twain/DsmLink.h"
#include "platform/twain/TwMem.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/ScannerBase.h"
#include "twain_source/protocol/TransferImage.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/session/DsScanHost.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/testsupport/StubDsWindow.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlg.h"

namespace k470::ds {
namespace {

namespace tw = platform::twain;

// Filled by recordingDsm, which is a plain function and so has no fixture to write to. SetUp
// clears it, so a test sees just the notices of its own session.
std::vector<TW_UINT16> g_notices;
// Stands in for the data source manager. It accepts any triplet and keeps the message of those
// sent with DAT_NULL, which is how a source tells its host that a transfer is ready.
TW_UINT16 recordingDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
    if (dat == DAT_NULL) g_notices.push_back(msg);
    return TWRC_SUCCESS;
}

// The target: sample ch of output column c on engine line n.
uint8_t target(uint32_t n, uint32_t c, uint32_t ch) { return static_cast<uint8_t>(n * 7 + c * 3 + ch * 50); }

// A scanner whose engine delivers the target at the transfer's image width.
struct TargetScanner final : CScannerBase {
    // Holds the last block handed to SetParams. The tests read it back through the fixture's
    // scanner pointer to see what resolution, area and depth the module really asked for.
    ScanParams params;
    // Set afresh by StartScan; read then counts the lines handed out so far, so read == lines
    // means the engine has been emptied.
    int32_t lines = 0, pixels = 0, read = 0;
    // Points into the fixture, so the count of ended scans can be checked whether or not this
    // scanner still exists.
    int* endScans;
    // The number of the first line that cannot be read. At -1 no read fails, as read counts up
    // from 0.
    int failAtLine = -1;
    int extraLines = 0;                          // lines the engine delivers beyond what it announced
    std::vector<ScanParams>* started = nullptr;  // the parameters of each scan start
    explicit TargetScanner(int* e) : endScans(e) {}
    int32_t CheckStarted(int32_t) override { return 0; }
    // The comma expression stores the block first and then returns 0, the success code.
    int32_t SetParams(ScanParams* p) override { return params = *p, 0; }
    int32_t GetParams(ScanParams* p) override { return *p = params, 0; }
    int32_t WarmUp(int32_t*) override { return 0; }
    int32_t Reserved(int32_t) override { return 0; }
    int32_t StartScan(int32_t* began, int32_t* width, int32_t* h) override {
        if (started) started->push_back(params);
        // Integer division truncates: the bed preview's 10200 at 50 dpi gives 425 pixels, and its
        // height of 14027 gives 584 lines (584.46 cut down).
        pixels = params.width * params.xResolution / 1200;
        lines = params.height * params.yResolution / 1200;
        read = 0;
        *began = 1, *width = pixels, *h = lines;
        // Added after the count was announced through h, so the caller plans for fewer lines than
        // fill will deliver.
        lines += extraLines;
        return 0;
    }
    // Bytes per delivered line, taken from the module's image width and not from the pixels
    // announced by StartScan, because lines arrive already cut to the image. A 1-bit width of 576
    // gives 72 bytes, a 24-bit width of 300 gives 900.
    int32_t lineBytes() const {
        const int32_t w = G().g_nInfoWidth;
        const int bpp = params.bitsPerPixel;
        return bpp == 1 ? w / 8 : w * (bpp / 8);
    }
    // Writes as many whole lines as fit into size and reports the bytes used. A line is not split:
    // with 1000 bytes of room and 600-byte lines one line is written. If not even one fits, the
    // call succeeds with nothing written. The complete flag goes up in the same call that delivers
    // the last line.
    int32_t fill(uint8_t* buf, int32_t size, int32_t* written, int32_t* complete) {
        *written = 0;
        const int32_t lb = lineBytes();
        const int bpp = params.bitsPerPixel;
        while (read < lines && *written + lb <= size) {
            // Tested before the line is written and without advancing read, so further reads in
            // this scan fail too. Only StartScan, which sets read back to 0, lets lines through
            // again. The complete flag is not touched on this path.
            if (read == failAtLine) return 1;
            uint8_t* d = buf + *written;
            if (bpp == 1) {
                // In a 1-bit image the column argument of target is the byte index, not the pixel,
                // so eight pixels share one target value. Tests on such images compare whole
                // bytes.
                for (int32_t i = 0; i < lb; ++i) d[i] = target(read, i, 0);
            } else {
                // Bytes per pixel, with each byte treated as a sample of its own: at 48 bits P is
                // 6 and the sample index runs from 0 to 5.
                const int P = bpp / 8;
                // With P = 3, byte 7 of a line is sample 1 of pixel 2, so line n holds n * 7 + 6 +
                // 50 there, modulo 256.
                for (int32_t i = 0; i < lb; ++i) d[i] = target(read, i / P, i % P);
            }
            *written += lb;
            ++read;
        }
        *complete = read >= lines;
        return 0;
    }
    // Both ways of reading share fill and its position, so the picture does not depend on which
    // one the module uses.
    int32_t ReadImageLines(uint8_t* b, int32_t s, int32_t* w, int32_t* c) override { return fill(b, s, w, c); }
    int32_t ReadStrip(uint8_t* b, int32_t s, int32_t* w, int32_t* c) override { return fill(b, s, w, c); }
    // Counts first and returns 0 second. Tests compare the count with the number of transfers to
    // show that each scan was ended once.
    int32_t EndScan() override { return ++*endScans, 0; }
    int32_t SetLineWidth(int32_t) override { return 1; }
    bool HasDevice() const override { return true; }
    int32_t Reopen() override { return 0; }
    void ReleaseLock() override {}
};

// Opens the source as a host would and drives it through its entry point, with the device service,
// the source manager and the scanner replaced. Tests negotiate and enable, usually through setUp,
// then run a transfer and compare its pixels with target, which works out any sample without a
// stored reference picture.
class Transfer : public ::testing::Test {
protected:
    test::TempRoot root;
    // The service that was in place before the test. TearDown puts it back, since setStillImage
    // changes state shared by the whole process.
    std::shared_ptr<platform::IStillImage> oldSti;
    TW_IDENTITY app{};
    int endScans = 0;
    // Borrowed: the module owns the scanner. It stays null until the factory has run, so it can be
    // used only once something has made the module open the device.
    TargetScanner* scanner = nullptr;
    // Copied into the scanner when the factory makes it, as is extraLines. A later change reaches
    // scanners made afterwards, not the one already open; that one has to be changed through the
    // scanner pointer.
    int failAtLine = -1;
    int extraLines = 0;
    // One entry for each StartScan, in order. Multi-frame tests need it because scanner->params
    // keeps just the latest set.
    std::vector<ScanParams> starts;

    // The replacements for the device service and the source manager go in before the module is
    // reset and opened, so neither step meets the real ones. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        oldSti = platform::setStillImage(std::make_shared<platform::FakeStillImage>());
        tw::DsmLink::setOverride(recordingDsm);
        g_notices.clear();
        ResetModule();
        InstallMainWindow(G());
        // Installed after ResetModule, on the state that the session about to open will use.
        G().scannerFactoryOverride = [this] {
            auto s = std::make_unique<TargetScanner>(&endScans);
            s->failAtLine = failAtLine;
            s->extraLines = extraLines;
            s->started = &starts;
            // The raw pointer must be taken before the unique_ptr is returned, since ownership
            // then passes to the module.
            scanner = s.get();
            return s;
        };
        app.Id = 7;
        app.ProtocolMajor = 2;
        tw::copyStr(app.ProductName, "test host");
        TW_IDENTITY id{};
        id.Id = 9;
        tw::copyStr(id.ProductName, "Velkaro_K470");
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_SUCCESS);
    }
    // Resets the module while the replacements are still in place, and then withdraws them, so
    // that whatever the reset closes or reports still ends up in them.
    void TearDown() override {
        ResetModule();
        tw::DsmLink::setOverride(nullptr);
        platform::setStillImage(oldSti);
    }
    // Sends one triplet the way the source manager would. The identity is passed as a copy, so
    // anything the source writes into it does not carry over to the next call.
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        TW_IDENTITY copy = app;
        return TheApp().DsEntry(&copy, dg, dat, msg, data);
    }
    CMainScanDlg* window() { return dynamic_cast<CMainScanDlg*>(G().m_pMainWnd); }
    // The window's script, one step per idle tick as the host's events give them.
    void press(const std::string& script) {
        // Loads all steps at once, then ticks once for each step. With "advanced,preview"
        // PreTranslate runs twice. Too few ticks would leave steps of the script undone.
        window()->SetScript(script);
        for (size_t i = 0; i < SplitScriptSteps(script).size(); ++i) window()->PreTranslate(nullptr);
    }
    // The condition code behind the latest failure. Tests ask for it directly after the failing
    // call, before another triplet can change it.
    TW_UINT16 status() {
        TW_STATUS s{};
        call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }
    // The TWAIN state times one hundred: 400 open, 500 enabled, 600 transfer ready, 700
    // transferring.
    TW_UINT16 state() { return G().g_pAssistor->GetState(); }
    // Negotiated values, then a hidden enable (state 6).
    void setUp(int type, int depth, float xdpi, float ydpi, float l, float t, float r, float b) {
        G().caps.setNumber(ICAP_PIXELTYPE, type);
        // Each pixel type has a depth capability of its own, numbered from 0x9000 by the type:
        // black and white (0) uses 0x9000, grey (1) 0x9001, RGB (2) 0x9002.
        G().caps.setNumber(static_cast<TW_UINT16>(0x9000 + type), depth);
        G().caps.setNumber(ICAP_XRESOLUTION, xdpi);
        G().caps.setNumber(ICAP_YRESOLUTION, ydpi);
        TW_IMAGELAYOUT layout{};
        layout.Frame.Left = tw::toFix32(l);
        layout.Frame.Top = tw::toFix32(t);
        layout.Frame.Right = tw::toFix32(r);
        layout.Frame.Bottom = tw::toFix32(b);
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
        TW_USERINTERFACE ui{};
        // Without its interface the source has no user to wait for and goes straight to 600.
        // Enabled with ShowUI = 1 it stops at 500 until scan jobs are handed over.
        ui.ShowUI = 0;
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_EQ(state(), 600);
    }
    // Uses EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure
    // the caller gets whatever is in the record, which starts as zeros.
    TW_IMAGEINFO info() {
        TW_IMAGEINFO i{};
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &i), TWRC_SUCCESS);
        return i;
    }
    // Ends the current transfer. The count left in px tells the host how many more images are
    // waiting.
    TW_UINT16 endXfer(TW_PENDINGXFERS* px) { return call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, px); }

    // A piece's record as plain fields (the TWAIN record is packed: no references into it).
    struct Record {
        uint32_t BytesPerRow, Columns, Rows, XOffset, YOffset, BytesWritten, Flags;
    };
    struct Pieces {
        // One entry for each successful call, in the order the pieces came.
        std::vector<Record> records;
        std::vector<uint8_t> image;  // rows placed by YOffset and XOffset
        TW_UINT16 last = 0;
    };
    // Plays the host of a memory transfer: asks for pieces until the source reports the last one
    // or refuses, and puts them together into one picture. The caller gives the expected row
    // length and row count; a source that sent other sizes would not fit the picture. On a refusal
    // the result holds the pieces that came before it and the refusing code.
    Pieces memory(uint32_t rowBytes, uint32_t rows, TW_UINT32 length = 0xFFFF, int bpp = 8) {
        Pieces p;
        // A filler, so that a row no piece covered stands out from delivered pixels in the
        // comparison.
        p.image.assign(size_t(rowBytes) * rows, 0xEE);
        // The 64 bytes past the announced length are a guard zone. The source is not told about
        // them and they must still hold 0xA5 after each piece.
        std::vector<uint8_t> buf(length + 64, 0xA5);
        // The limit ends the test if the source keeps returning pieces without ever reporting the
        // last one.
        for (int guard = 0; guard < 100000; ++guard) {
            // A cleared record for each call, so no offset or count of the piece before can pass
            // for this one's.
            TW_IMAGEMEMXFER mx{};
            mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            mx.Memory.Length = length;
            mx.Memory.TheMem = buf.data();
            p.last = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
            // Leaves before anything is recorded: after a cancel or a failure the fields of mx do
            // not describe a piece.
            if (p.last != TWRC_SUCCESS && p.last != TWRC_XFERDONE) break;
            p.records.push_back(
                {mx.BytesPerRow, mx.Columns, mx.Rows, mx.XOffset, mx.YOffset, mx.BytesWritten, mx.Memory.Flags});
            for (size_t i = length; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xA5) << "written past the host's buffer";
            // XOffset counts pixels and the picture is addressed in bytes. A 1-bit tile at column
            // 32768 begins at byte 4096, a 24-bit one at column 100 at byte 300.
            const uint32_t x = bpp == 1 ? mx.XOffset / 8 : mx.XOffset * (bpp / 8);
            for (uint32_t r = 0; r < mx.Rows; ++r)
                std::memcpy(&p.image[size_t(mx.YOffset + r) * rowBytes + x], &buf[size_t(r) * mx.BytesPerRow],
                            mx.BytesPerRow);
            // Comes after the copy because the code that ends the transfer arrives together with
            // the last piece, whose rows still have to be placed.
            if (p.last == TWRC_XFERDONE) break;
        }
        return p;
    }
};

// The reference case for strips: at 300 dpi the sizes divide evenly, so no line is dropped or
// repeated and image row r is engine line r.
TEST_F(Transfer, GreyMemoryStripsDeliverEveryRowOnceInOrder) {
    setUp(TWPT_GRAY, 8, 300, 300, 0, 0, 2, 3);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageWidth, 600);
    EXPECT_EQ(i.ImageLength, 900);
    EXPECT_EQ(i.SamplesPerPixel, 1);
    EXPECT_EQ(i.BitsPerSample[0], 8);
    // Just the entries of samples that exist are filled in; a grey image has one.
    EXPECT_EQ(i.BitsPerSample[1], 0);
    EXPECT_EQ(i.BitsPerPixel, 8);
    EXPECT_EQ(tw::fromFix32(i.XResolution), 300.0);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.MinBufSize, 0x4000u);
    EXPECT_EQ(setup.Preferred, 0xFFFFu);

    const Pieces p = memory(600, 900);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    // A buffer of 65535 bytes holds 109 whole rows of 600 bytes. Eight such strips cover 872 rows,
    // and the ninth carries the remaining 28.
    ASSERT_EQ(p.records.size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
        const Record& r = p.records[k];
        EXPECT_EQ(r.Rows, k < 8 ? 109u : 28u);
        EXPECT_EQ(r.YOffset, 109u * k);
        EXPECT_EQ(r.BytesWritten, r.Rows * 600u);
        EXPECT_EQ(r.BytesPerRow, 600u);
        EXPECT_EQ(r.Columns, 600u);
        EXPECT_EQ(r.Flags, TWMF_APPOWNS | TWMF_POINTER) << "the host's flags are the host's";
    }
    // Columns are sampled in steps of 37 to keep the run short, while all rows are checked, since
    // lost, doubled or swapped rows are what a strip transfer could get wrong.
    for (uint32_t r = 0; r < 900; ++r)
        for (uint32_t c = 0; c < 600; c += 37) ASSERT_EQ(p.image[r * 600 + c], target(r, c, 0)) << r << "," << c;
    // The last piece leaves the source in 700. It takes MSG_ENDXFER to return it to 600, with no
    // image pending and the scan ended exactly once.
    EXPECT_EQ(state(), 700);
    TW_PENDINGXFERS px{};
    ASSERT_EQ(endXfer(&px), TWRC_SUCCESS);
    EXPECT_EQ(px.Count, 0);
    EXPECT_EQ(state(), 600);
    EXPECT_EQ(endScans, 1);
}

// Without a screen the module makes no window for a host that hides it: the source scans what was
// negotiated with no window at all, and a window to show is still refused.
TEST_F(Transfer, HiddenSourceWithoutAWindowScansTheNegotiatedValues) {
    // Replaces the maker before the source is enabled. The null pointer is its answer where no
    // window can be made.
    G().makeMainWindow = [] { return std::unique_ptr<IDsWindow>(); };
    setUp(TWPT_GRAY, 8, 150, 150, 0, 0, 2, 3);
    EXPECT_EQ(G().m_pMainWnd, nullptr);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageWidth, 300);
    // Read from the image information rather than fixed, so the transfer is held to the count the
    // source itself announced.
    const uint32_t rows = i.ImageLength;  // 3 in, give or take the engine's line rounding
    EXPECT_NEAR(rows, 450, 4);
    const Pieces p = memory(300, rows);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < 300; c += 37) ASSERT_EQ(p.image[r * 300 + c], target(r, c, 0)) << r << "," << c;
    TW_PENDINGXFERS px{};
    ASSERT_EQ(endXfer(&px), TWRC_SUCCESS);
    EXPECT_EQ(px.Count, 0);
    // 150 dpi is passed to the scanner as it is, so the width needs no scaling and target can be
    // compared directly.
    EXPECT_EQ(scanner->params.xResolution, 150);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(state(), 400);
    // The same missing window that did not matter to a hidden source makes enabling fail once the
    // host wants it shown, and the source must then stay in 400.
    ui.ShowUI = 1;
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_LOWMEMORY);
    EXPECT_EQ(state(), 400);
}

TEST_F(Transfer, RgbNativeBitmapIsBottomUpBgrWithPaddedRows) {
    // One inch square at 300 dpi: a row is 900 bytes, which is already a multiple of four.
    setUp(TWPT_RGB, 24, 300, 300, 0, 0, 1, 1);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.SamplesPerPixel, 3);
    EXPECT_EQ(i.BitsPerSample[2], 8);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(state(), 700);
    const auto* d = static_cast<const uint8_t*>(tw::memLock(h));
    // Reads a header field by copying its bytes, so no alignment is assumed. Offsets follow
    // BITMAPINFOHEADER: 4 width, 8 height, 14 bits per pixel, 24 horizontal pixels per metre.
    const auto i32 = [d](int at) {
        int32_t v;
        std::memcpy(&v, d + at, 4);
        return v;
    };
    EXPECT_EQ(i32(4), 300);
    EXPECT_EQ(i32(8), 300);
    EXPECT_EQ(d[14], 24);
    // 300 dpi divided by 0.0254 m per inch is 11811.02, cut to a whole number.
    EXPECT_EQ(i32(24), 11811);
    const uint8_t* row0 = d + 40;  // no colour table
    for (uint32_t c = 0; c < 300; c += 13) {
        // The first stored row is the last scanned line, 299. Blue (sample 2) comes first and red
        // (sample 0) third, the reverse of the scanner's order.
        EXPECT_EQ(row0[3 * c], target(299, c, 2));
        EXPECT_EQ(row0[3 * c + 2], target(299, c, 0));
    }
    tw::memUnlock(h);
    // A handle from a native transfer belongs to the host, which has to free it.
    tw::memFree(h);
    TW_PENDINGXFERS px{};
    endXfer(&px);
    EXPECT_EQ(state(), 600);
    EXPECT_EQ(endScans, 1);
}

TEST_F(Transfer, FileTransferReplacesALongerFileWithTheSamePixelsAsMemory) {
    setUp(TWPT_GRAY, 8, 300, 300, 0, 0, 2, 3);
    info();
    const auto path = root.path() / "out.bmp";
    // The old file is longer than the new one, so a transfer that wrote over it without truncating
    // would leave a tail of x and the wrong size. The temporary stream closes at the end of the
    // statement, before the transfer opens the file.
    std::ofstream(path, std::ios::binary) << std::string(700000, 'x');
    TW_SETUPFILEXFER setup{};
    tw::copyStr(setup.FileName, path.c_str());
    setup.Format = TWFF_BMP;
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    // 14 bytes of file header, 40 of image header, 1024 of colour table and 600 * 900 pixels: 1078
    // + 540000.
    ASSERT_EQ(std::filesystem::file_size(path), 541078u);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(f)), {});
    uint32_t off;
    // Bytes 10 to 13 of a BMP file hold the offset of the pixel data.
    std::memcpy(&off, &bmp[10], 4);
    EXPECT_EQ(off, 1078u);
    // The table starts at byte 54 with four bytes per entry, so this is the first byte of entry
    // 200, which in a grey ramp equals its index.
    EXPECT_EQ(bmp[54 + 4 * 200], 200);  // grey ramp
    for (uint32_t r = 0; r < 900; r += 7) ASSERT_EQ(bmp[off + (899 - r) * 600 + 5], target(r, 5, 0)) << r;
}

// The file transfer never sharpens, and descreens once: through the colour pass that frames its scan
// when that pass descreens the lines as they are read, else itself afterwards. So without sharpening
// its pixels are the native transfer's. (This scanner's lines bypass the pass: "raw" is the target.)
TEST_F(Transfer, FileTransferNeverSharpensAndDescreensOnce) {
    // Static so that the BeginPass lambda can set it without capturing anything.
    static bool passBegun = false;
    struct Case {
        int sharpen, descreen;
        bool passDescreens, nativeRaw, fileRaw;
    } cases[] = {
        {1, 0, false, false, true},  // native sharpens, the file does not
        {0, 2, false, true, false},  // no descreening pass: the file transfer descreens itself
        {0, 2, true, true, true},    // the pass descreened the lines already
    };
    setUp(TWPT_GRAY, 8, 100, 100, 0, 0, 1, 1);
    const auto path = root.path() / "out.bmp";
    TW_SETUPFILEXFER setup{};
    tw::copyStr(setup.FileName, path.c_str());
    setup.Format = TWFF_BMP;
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    G().g_bKeepOpen = 1;
    EngineState& e = G().engineState;
    for (const Case& c : cases) {
        // Tells the cases apart in a failure message: they show as 10, 2 and 102.
        SCOPED_TRACE(c.sharpen * 10 + c.descreen + (c.passDescreens ? 100 : 0));
        // Written straight into the engine state, in place of a window or negotiation that would
        // choose the values.
        e.taskSharpen = c.sharpen;
        e.taskDescreen = c.descreen;
        e.colorMatch.mode = c.passDescreens ? platform::kCmsModeGreyDescreen : platform::kCmsModeColour;
        e.colorMatch.descreenLevel = static_cast<uint8_t>(c.descreen);
        // Cleared in each round, or the first case's pass would satisfy the check in the later
        // ones.
        passBegun = false;
        e.cms.BeginPass = [](const platform::ColorMatchParams*) { return passBegun = true, platform::kCmsOk; };
        e.cms.EndPass = [] { return platform::kCmsOk; };
        const auto raw = [](const std::vector<uint8_t>& img) {
            for (uint32_t r = 0; r < 100; ++r)
                for (uint32_t x = 0; x < 100; ++x)
                    if (img[r * 100 + x] != target(r, x, 0)) return false;
            return true;
        };
        // Rows of both bitmaps are bottom-up after the 1024-byte grey table; 100 pixels need no padding.
        const auto rows = [](const uint8_t* px) {
            std::vector<uint8_t> img(100 * 100);
            for (uint32_t r = 0; r < 100; ++r) std::memcpy(&img[r * 100], px + (99 - r) * 100, 100);
            return img;
        };
        ASSERT_EQ(info().ImageWidth, 100u);
        TW_HANDLE h = nullptr;
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
        // A bitmap in memory has no 14-byte file header, so its pixels start at 1064, against 1078
        // in the file below.
        const std::vector<uint8_t> native = rows(static_cast<const uint8_t*>(h) + 40 + 1024);
        tw::memFree(h);
        TW_PENDINGXFERS px{};
        ASSERT_EQ(endXfer(&px), TWRC_SUCCESS);
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        EXPECT_TRUE(passBegun);
        ASSERT_EQ(endXfer(&px), TWRC_SUCCESS);
        std::ifstream f(path, std::ios::binary);
        const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(f)), {});
        ASSERT_EQ(bmp.size(), 1078u + 100 * 100);
        const std::vector<uint8_t> file = rows(bmp.data() + 1078);
        EXPECT_EQ(raw(native), c.nativeRaw);
        EXPECT_EQ(raw(file), c.fileRaw);
        // Without sharpening the two pictures are equal exactly when the pass takes care of the
        // descreening. In the second case the native picture is raw and the file is descreened.
        if (c.sharpen == 0) EXPECT_EQ(file == native, c.passDescreens);
        if (!c.passDescreens && c.descreen) {
            // Every row descreened from the scanned rows around it (not from rows already descreened),
            // the edge rows and pixels standing in for those beyond the image.
            std::vector<uint8_t> want(100 * 100);
            // Three neighbouring rows, each with one extra pixel at either end: 102 for a width of
            // 100.
            std::array<std::vector<uint8_t>, 3> around;
            for (uint32_t r = 0; r < 100; ++r) {
                uint8_t* rowsAround[3];
                for (int k = 0; k < 3; ++k) {
                    // For row 0 the row above would be -1 and is held at 0, so the first row
                    // stands in for it. For row 99 the row below is held at 99.
                    const uint32_t from = std::clamp<int>(int(r) + k - 1, 0, 99);
                    around[k].assign(102, 0);
                    for (uint32_t x = 0; x < 102; ++x)
                        around[k][x] = target(from, std::clamp<int>(int(x) - 1, 0, 99), 0);
                    rowsAround[k] = around[k].data();
                }
                // The expected picture comes from the module's own filter, so the check is about
                // which rows and edges the transfer feeds it, not about the filter's arithmetic.
                image::CImageProcessor().DescreenLine(&want[r * 100], rowsAround, 100, 0, 1, c.descreen);
            }
            EXPECT_EQ(file, want);
        }
    }
}

// The set-up proves the name can become a file by making it, then takes back the empty file it made:
// no transfer may follow (a host killed during the warm-up), and nothing must be left behind. A file
// that was there before is left alone.
TEST_F(Transfer, FileSetupChecksTheNameLeavesNothingAndRefusesWhatCannotBeOne) {
    // The steps build on each other: the name stored by one MSG_SET is what later MSG_GET calls
    // are compared with, so their order matters.
    TW_SETUPFILEXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_STREQ(setup.FileName, "");
    EXPECT_EQ(setup.Format, TWFF_BMP);
    const auto fresh = root.path() / "new.bmp";
    tw::copyStr(setup.FileName, fresh.c_str());
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    const auto earlier = root.path() / "earlier.bmp";
    std::ofstream(earlier) << "kept";
    tw::copyStr(setup.FileName, earlier.c_str());
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    std::ifstream kept(earlier);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "kept");
    // The directory "no" does not exist, so the file cannot be made and the name is refused.
    const auto missing = root.path() / "no" / "such.bmp";
    tw::copyStr(setup.FileName, missing.c_str());
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    TW_SETUPFILEXFER got{};
    call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got);
    EXPECT_STREQ(got.FileName, missing.c_str()) << "the name stays stored";
    // The field is filled to its last byte. The source has to notice that within the field's size,
    // and the later checks show that the earlier name was not replaced.
    std::memset(setup.FileName, 'a', sizeof setup.FileName);  // no terminator
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    // Only BMP is written: any other format is refused, and the name set before stays.
    for (const TW_UINT16 format : {TW_UINT16(TWFF_TIFF), TW_UINT16(0x7777)}) {
        // The name must be written again, as the field still holds the unterminated run. With a
        // usable name, the format alone is the reason for the refusal.
        tw::copyStr(setup.FileName, fresh.c_str());
        setup.Format = format;
        EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE) << format;
        EXPECT_EQ(status(), TWCC_BADVALUE);
        call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got);
        EXPECT_STREQ(got.FileName, missing.c_str());
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
}

TEST_F(Transfer, BlackAndWhiteSizesTableAndSinglePiece) {
    // Two by three inches would be 600 by 900, but the 1-bit sizes come out smaller, as 576 by
    // 896, both multiples of 32. A row is 72 bytes.
    setUp(TWPT_BW, 1, 300, 300, 0, 0, 2, 3);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageWidth, 576);
    EXPECT_EQ(i.ImageLength, 896);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    const auto* d = static_cast<const uint8_t*>(tw::memLock(h));
    EXPECT_EQ(d[14], 1);
    const uint8_t white[4] = {255, 255, 255, 0};
    // Two colour entries follow the 40-byte header: black at 40 and white at 44, so the pixels
    // begin at byte 48. A set bit is white.
    EXPECT_EQ(std::memcmp(d + 44, white, 4), 0);
    EXPECT_EQ(d[40] | d[41] | d[42], 0);
    EXPECT_EQ(d[48 + 5], target(895, 5, 0)) << "bottom row first";
    tw::memUnlock(h);
    tw::memFree(h);
    TW_PENDINGXFERS px{};
    endXfer(&px);
    TW_PALETTE8 pal{};
    ASSERT_EQ(call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &pal), TWRC_SUCCESS);
    EXPECT_EQ(pal.NumColors, 2);
    EXPECT_EQ(pal.Colors[1].Channel1, 255);

    TW_USERINTERFACE ui{};
    call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    // 72 * 896 is 64512 bytes, which fits the 65535 of the buffer, so the whole picture arrives as
    // one piece.
    const Pieces p = memory(72, 896, 0xFFFF, 1);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].Rows, 896u);
    EXPECT_EQ(p.records[0].BytesWritten, 64512u);
    // Columns are pixels, not bytes: 576, although a row is 72 bytes long.
    EXPECT_EQ(p.records[0].Columns, 576u);
}

TEST_F(Transfer, ReductionDropsEveryFourthLineAndNativeEqualsMemory) {
    // The engine has no 75 dpi step and scans at 100, so three of every four lines are kept. The
    // nominal 150 by 225 pixels become 148 by 224.
    setUp(TWPT_GRAY, 8, 75, 75, 0, 0, 2, 3);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageWidth, 148);
    EXPECT_EQ(i.ImageLength, 224);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    EXPECT_EQ(scanner->params.yResolution, 100);
    const auto* d = static_cast<const uint8_t*>(tw::memLock(h));
    const uint8_t* px = d + 40 + 1024;
    std::vector<uint8_t> native(148 * 224);
    // 148 is a multiple of four, so the bitmap's rows carry no padding and can be copied at the
    // image's width. The copy turns them top-down, as a memory transfer delivers them.
    for (uint32_t r = 0; r < 224; ++r) std::memcpy(&native[r * 148], px + (223 - r) * 148, 148);
    tw::memUnlock(h);
    tw::memFree(h);
    // Lines 3, 7, 11, ... (0-based) are dropped.
    for (uint32_t r = 0; r < 224; ++r) {
        const uint32_t line = r + r / 3;
        ASSERT_EQ(native[r * 148 + 10], target(line, 10, 0)) << r;
    }
    TW_PENDINGXFERS px2{};
    endXfer(&px2);
    const Pieces p = memory(148, 224);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    EXPECT_EQ(p.image, native);
    EXPECT_EQ(scanner->read, scanner->lines) << "the engine is read to its end";
}

TEST_F(Transfer, AboveTheOpticalMaximumRowsRepeatToTheImageLength) {
    // Half an inch at 4800 lines per inch gives 2400 lines for 3200 rows, so every third line has
    // to serve twice.
    setUp(TWPT_GRAY, 8, 6400, 6400, 0, 0, 0.125f, 0.5f);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageLength, 3200);
    const uint32_t w = static_cast<uint32_t>(i.ImageWidth);
    const Pieces p = memory(w, 3200);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    EXPECT_EQ(scanner->params.yResolution, 4800);
    uint32_t rows = 0, prevLine = 0;
    for (const auto& r : p.records) {
        EXPECT_EQ(r.Rows, 1u);
        rows += r.Rows;
    }
    EXPECT_EQ(rows, 3200u);
    // Each source line appears once or twice, in order, and every line appears.
    for (uint32_t r = 0; r < 3200; ++r) {
        const uint32_t expect = (3 * (r + 1) + 3) / 4 - 1;  // line i starts at row floor(4i / 3)
        ASSERT_EQ(p.image[r * w], target(expect, 0, 0)) << r;
        ASSERT_GE(expect, prevLine);
        prevLine = expect;
    }
}

TEST_F(Transfer, SmallHostBufferIsHonouredAndTooSmallRefused) {
    setUp(TWPT_GRAY, 8, 300, 300, 0, 0, 2, 3);
    info();
    // 0x1000 is below the 0x4000 that the source names as its minimum. The refusal must leave the
    // state at 600, so that the host can try again with a larger buffer.
    std::vector<uint8_t> small(0x1000);
    TW_IMAGEMEMXFER mx{};
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.Length = 0x1000;
    mx.Memory.TheMem = small.data();
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_EQ(state(), 600);
    const Pieces p = memory(600, 900, 0x4000);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    for (const auto& r : p.records) EXPECT_LE(r.BytesWritten, 0x4000u);
    // 16384 / 600 is 27 whole rows; the remaining 184 bytes of the buffer stay unused.
    EXPECT_EQ(p.records[0].Rows, 0x4000u / 600);
}

TEST_F(Transfer, ReadFailureCancelsOrFailsAfterADriverError) {
    // Set before setUp because the factory copies the value into the scanner it makes.
    failAtLine = 300;
    setUp(TWPT_GRAY, 8, 300, 300, 0, 0, 2, 3);
    info();
    Pieces p = memory(600, 900);
    EXPECT_EQ(p.last, TWRC_CANCEL);
    EXPECT_EQ(state(), 600);
    G().g_bDriverErrorShown = 1;
    p = memory(600, 900);
    EXPECT_EQ(p.last, TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
}

TEST_F(Transfer, SixteenBitNativeIsRefusedBeforeScanning) {
    setUp(TWPT_GRAY, 16, 300, 300, 0, 0, 1, 1);
    // Starts as something other than null, so the check below proves that the source cleared the
    // handle itself.
    TW_HANDLE h = reinterpret_cast<TW_HANDLE>(1);
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(state(), 600);
}

TEST_F(Transfer, LayoutRefusesFramesTheScanWindowCannotHold) {
    // In turn: right edge left of the left edge, a negative left edge, a width of 60 inches, and a
    // bottom edge above the top.
    for (auto f : {std::array<float, 4>{1, 0, 0.5f, 1}, {-1, 0, 1, 1}, {0, 0, 60, 1}, {0, 1, 1, 0.5f}}) {
        TW_IMAGELAYOUT layout{};
        layout.Frame.Left = tw::toFix32(f[0]);
        layout.Frame.Top = tw::toFix32(f[1]);
        layout.Frame.Right = tw::toFix32(f[2]);
        layout.Frame.Bottom = tw::toFix32(f[3]);
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_FAILURE);
        EXPECT_EQ(status(), TWCC_BADVALUE);
    }
    TW_IMAGELAYOUT got{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(got.DocumentNumber, 1u);
}

// Follows three frames of different mode, resolution and position through one enable. Each round
// asks for the information, transfers and ends the transfer, and it is ending the transfer that
// moves on to the next frame.
TEST_F(Transfer, MultiTaskScanDescribesAndDeliversEachFrameInTurn) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(state(), 500);
    CMainScanDlg* wnd = window();
    ASSERT_NE(wnd, nullptr);
    struct F {
        int mode, bits, dpi;
        float l, t, r, b;
        int descreen, sharpen, threshold, lightness;
    } frames[] = {{0, 1, 300, 0, 0, 1, 1, 0, 2, 90, 128},
                  {1, 8, 150, 1, 1, 3, 2, 3, 0, 128, 140},
                  {3, 24, 100, 0, 2, 2, 4, 1, 1, 128, 100}};
    // The assistor is handed arrays of eight, although just the first three jobs are filled here.
    std::vector<CScanJob> jobs(8), curves(8);
    for (int i = 0; i < 3; ++i) {
        const F& f = frames[i];
        // Each job needs its frame in the window's list as well. Job i keeps its values in its own
        // slot i.
        ASSERT_TRUE(wnd->PreviewView().frames().Append(FrameEntry{}));
        jobs[i].SetTaskMode(i, static_cast<uint8_t>(f.mode));
        jobs[i].SetTaskBitsPerPixel(i, static_cast<uint8_t>(f.bits));
        jobs[i].SetTaskXResolution(i, static_cast<uint16_t>(f.dpi));
        jobs[i].SetTaskYResolution(i, static_cast<uint16_t>(f.dpi));
        jobs[i].SetTaskGeometry(i, f.r - f.l, f.b - f.t, f.l, f.r, f.t, f.b);
        jobs[i].SetTaskValue(i, f.descreen);
        jobs[i].SetTaskValue2(i, f.sharpen);
        // Threshold and lightness are not part of the job. They are read per frame from the
        // module's adjustment table, so they have to be set there.
        G().g_TaskAdjust.threshold[i] = f.threshold;
        G().g_TaskAdjust.lightness[i][0] = f.lightness;
    }
    wnd->GetPrescanView().SetMultiTask(1);
    // The window's Scan: the counter starts again and the jobs are handed over.
    G().g_nTaskCounter = 0;
    G().g_bReloadPendingCount = 1;
    // Disabled by hand, as the window would be during its own scan, so that the loop can observe
    // when it is enabled again.
    wnd->EnableWindow(false);
    // Takes the session from 500 to 600 and tells the host through the source manager that a
    // transfer is ready.
    G().g_pAssistor->ScanJobsReady(jobs.data(), curves.data());
    ASSERT_EQ(state(), 600);
    EXPECT_EQ(g_notices.back(), MSG_XFERREADY);

    // Width, length and bits per pixel. The second frame is 2 by 1 inches at 150 dpi: 300 wide,
    // and its 150 lines are rounded down to 148. The 1-bit frame gives 288, not 300.
    const int expect[3][3] = {{288, 288, 1}, {300, 148, 8}, {200, 200, 24}};
    for (int k = 0; k < 3; ++k) {
        const TW_IMAGEINFO i = info();
        EXPECT_EQ(i.ImageWidth, expect[k][0]) << k;
        EXPECT_EQ(i.ImageLength, expect[k][1]) << k;
        EXPECT_EQ(i.BitsPerPixel, expect[k][2]) << k;
        TW_HANDLE h = nullptr;
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE) << k;
        tw::memFree(h);
        // Checked between the transfer and its end: the window is enabled again by the last
        // frame's transfer, before MSG_ENDXFER.
        EXPECT_EQ(wnd->isEnabled(), k == 2) << "the window stays disabled until the last frame";
        TW_PENDINGXFERS px{};
        ASSERT_EQ(endXfer(&px), TWRC_SUCCESS);
        // Counts the frames still to come: 2, 1, 0.
        EXPECT_EQ(px.Count, 2 - k);
        // Each frame is a scan of its own, started and ended separately.
        EXPECT_EQ(endScans, k + 1);
        // The scan of a frame asks for that frame's own values, whatever it is set to scan at.
        ASSERT_EQ(starts.size(), size_t(k + 1));
        EXPECT_EQ(starts[k].requestedXResolution, frames[k].dpi) << k;
        EXPECT_EQ(starts[k].requestedYResolution, frames[k].dpi) << k;
        EXPECT_EQ(starts[k].descreen, frames[k].descreen) << k;
        EXPECT_EQ(starts[k].sharpen, frames[k].sharpen) << k;
        EXPECT_EQ(starts[k].lineArtThreshold, frames[k].threshold) << k;
        EXPECT_EQ(starts[k].lightness, frames[k].lightness) << k;
    }
    EXPECT_EQ(G().g_nTaskCounter, 3);
    EXPECT_EQ(state(), 600);
    // The counter has passed the last frame while the state is still 600, so the request is
    // refused as out of sequence until the source is disabled.
    TW_IMAGEINFO past{};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &past), TWRC_FAILURE) << "no fourth frame";
    EXPECT_EQ(status(), TWCC_SEQERROR);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(state(), 400);
}

TEST_F(Transfer, NativeStepHostsGetTheirTasksWithoutImageInformation) {
    // The source treats a host of this name differently: here no image information is requested
    // before a transfer, and the transfers themselves must step through the tasks.
    std::strcpy(G().g_szHostExeName, "KODAKIMG.EXE");
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    CMainScanDlg* wnd = window();
    std::vector<CScanJob> jobs(8), curves(8);
    for (int i = 0; i < 2; ++i) {
        // The frames are one and two inches wide, so at 100 dpi the bitmap widths 100 and 200 tell
        // which task was delivered.
        const float right = 1.0f + i;
        ASSERT_TRUE(wnd->PreviewView().frames().Append(FrameEntry{}));
        jobs[i].SetTaskMode(i, 1);
        jobs[i].SetTaskBitsPerPixel(i, 8);
        jobs[i].SetTaskXResolution(i, 100);
        jobs[i].SetTaskYResolution(i, 100);
        jobs[i].SetTaskGeometry(i, right, 1, 0, right, 0, 1);
    }
    wnd->GetPrescanView().SetMultiTask(1);
    G().g_nTaskCounter = 0;
    G().g_pAssistor->ScanJobsReady(jobs.data(), curves.data());
    for (int k = 0; k < 2; ++k) {
        TW_HANDLE h = nullptr;
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
        int32_t width;
        std::memcpy(&width, static_cast<uint8_t*>(h) + 4, 4);
        EXPECT_EQ(width, 100 * (k + 1));
        tw::memFree(h);
        TW_PENDINGXFERS px{};
        endXfer(&px);
    }
    TW_HANDLE h = nullptr;
    // The third transfer has no task left and must fail rather than repeat the second frame.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_FAILURE) << "the step past the last frame";
    EXPECT_EQ(status(), TWCC_SEQERROR);
}

// The scan's colour matching takes its profiles from the window's colour style, as the preview does;
// the style buttons do nothing in simple mode.
TEST_F(Transfer, ScanProfilesFollowTheWindowsColourStyle) {
    // Made while no window exists. The same object is asked again later and has to follow the
    // window as it is at that time.
    const DsScanHost host(G());
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(host.profileFolder(), "/ColorICM/")) << "no window: vivid";
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    PreviewController& commands = window()->Preview().Commands();
    ASSERT_TRUE(window()->Controller().IsSimpleMode());
    // The window opens in simple mode, so this press must leave the folder unchanged. The same
    // call after "advanced" takes effect.
    commands.OnColorStyleCommon();
    EXPECT_TRUE(endsWith(host.profileFolder(), "/ColorICM/")) << host.profileFolder();
    press("advanced");
    commands.OnColorStyleCommon();
    EXPECT_TRUE(endsWith(host.profileFolder(), "/OriginalICM/")) << host.profileFolder();
    // Ties the scan to the preview: both must name the same folder, or the scan would be matched
    // with other profiles than the picture the user saw.
    EXPECT_EQ(host.profileFolder(), window()->Preview().Matcher().GetProfileFolder());
    commands.OnColorStyleToggle();
    EXPECT_TRUE(endsWith(host.profileFolder(), "/ColorICM/")) << host.profileFolder();
}

TEST_F(Transfer, PreviewThroughTheCallbackReadsTheWholeBedAtFiftyDpi) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    press("advanced,preview");
    EXPECT_EQ(scanner->params.xResolution, 50);
    EXPECT_EQ(scanner->params.pixelTypeCode, 4);
    // The bed in 1/1200 inch, 8.5 by about 11.69 inches. At 50 dpi that gives the 425 by 584
    // pixels checked below.
    EXPECT_EQ(scanner->params.width, 10200);
    EXPECT_EQ(scanner->params.height, 14027);
    // Every line of the bed was read into the window's unadjusted preview, the last one too.
    CMainScanDlg* wnd = window();
    ASSERT_TRUE(wnd->HasPreview());
    const image::CImageBuffer* shot = wnd->Preview().GetWorkingPreview(wnd->DocSizeIndex());
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->GetWidth(), 425);
    ASSERT_EQ(shot->GetHeight(), 584);
    EXPECT_EQ(scanner->read, 584);
    EXPECT_EQ(G().g_bInfoDone, 0);
    // A preview is not a transfer for the host, so the source stays enabled and does not move to
    // 600.
    EXPECT_EQ(state(), 500);
}

// The film preview scans the holder's frame window at 400 dpi, 48-bit, and hands the frame turned a
// quarter counter-clockwise to cell 0; an engine that delivers more lines than the image holds fills
// it and no more, and a failed read hands nothing over.
TEST_F(Transfer, FilmPreviewHandsTheTurnedFrameToTheWindow) {
    // Lines beyond the announced count, the line at which reading fails, and whether a frame
    // should reach the window.
    struct Case {
        int extra, failAt;
        bool handed;
    };
    // What the film preview hands over is read back from the stand-in, which keeps it as it came.
    G().makeMainWindow = [] { return std::make_unique<StubDsWindow>(G()); };
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    auto* wnd = dynamic_cast<StubDsWindow*>(G().m_pMainWnd);
    for (const Case c : {Case{0, -1, true}, Case{9, -1, true}, Case{0, 100, false}}) {
        // Clears what the previous case handed over, so a failed preview cannot pass on old
        // results.
        wnd->filmFrameCount = 0;
        wnd->filmFrame[0].reset();
        wnd->filmOriginal[0].reset();
        // The scanner made in the first case may still be in use, so its fields are set directly.
        // The fixture's values below cover one made later.
        if (scanner) scanner->extraLines = c.extra, scanner->failAtLine = c.failAt;
        extraLines = c.extra;
        failAtLine = c.failAt;
        wnd->setScript("source:neg,autocrop:1,filmpreview");
        // One tick for each of the script's three steps.
        for (int i = 0; i < 3; ++i) wnd->PreTranslate(nullptr);
        EXPECT_EQ(scanner->params.xResolution, 400);
        EXPECT_EQ(scanner->params.areaCode, 2);
        EXPECT_EQ(scanner->params.bitsPerPixel, 48);
        EXPECT_EQ(scanner->params.negative, 1);
        // The window in single precision: 3.945 and 0.52 in times 1200, truncated.
        EXPECT_EQ(scanner->params.left, 4733);
        EXPECT_EQ(scanner->params.top, 623);
        if (!c.handed) {
            EXPECT_EQ(wnd->filmFrameCount, 0);
            EXPECT_FALSE(wnd->filmFrame[0]);
            continue;
        }
        ASSERT_TRUE(wnd->filmFrame[0] && wnd->filmOriginal[0]);
        EXPECT_EQ(wnd->filmFrameCount, 1);
        const image::CImageBuffer& o = *wnd->filmOriginal[0];
        // The scan is 360 pixels wide with 560 lines. The quarter turn makes the lines into
        // columns, so the sides change places.
        ASSERT_EQ(o.GetWidth(), 560);
        ASSERT_EQ(o.GetHeight(), 360);
        ASSERT_EQ(o.GetFormat(), 48);
        // Turned back: pixel (x, y) of the frame is scanned pixel 359 - y of line x. This scanner
        // announces 559 lines for the window; with the extra lines the last column is filled too.
        std::vector<std::pair<int, int>> points = {{0, 0}, {558, 0}, {17, 301}, {558, 359}};
        // Column 559 is the 560th line, which exists only when the engine delivers more than the
        // 559 it announced.
        if (c.extra) points.push_back({559, 5});
        for (const auto& [x, y] : points)
            for (int b = 0; b < 6; ++b)
                EXPECT_EQ(o.GetPixels()[(size_t(y) * 560 + x) * 6 + b], target(x, 359 - y, b)) << x << "," << y;
        EXPECT_EQ(wnd->filmFrame[0]->GetWidth(), 560);
        EXPECT_EQ(wnd->filmScanRect[0], (image::ImageRect{0, 0, 560, 360}));
    }
    // Automatic crop off: the strip, unturned, is the film preview and is written beside the source.
    scanner->failAtLine = -1;
    wnd->setScript("source:pos,autocrop:0,filmpreview");
    for (int i = 0; i < 3; ++i) wnd->PreTranslate(nullptr);
    ASSERT_TRUE(wnd->filmPreview);
    EXPECT_EQ(wnd->filmPreview->GetWidth(), 360);
    EXPECT_EQ(wnd->filmPreview->GetHeight(), 560);
    EXPECT_EQ(scanner->params.negative, 0);
    EXPECT_TRUE(std::filesystem::exists(root.modelDir() / "FilmPreview.tif"));
}

TEST_F(Transfer, DifferentXAndYResolutionsKeepTheirOwnCounts) {
    // 200 dpi across is scanned as it is, while 75 down is scanned at 100 and loses every fourth
    // line. Each axis must keep its own scaling: 400 pixels wide, 224 rows long.
    setUp(TWPT_GRAY, 8, 200, 75, 0, 0, 2, 3);
    const TW_IMAGEINFO i = info();
    EXPECT_EQ(i.ImageWidth, 400);
    EXPECT_EQ(i.ImageLength, 224);
    const Pieces p = memory(400, 224);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    EXPECT_EQ(scanner->params.xResolution, 200);
    EXPECT_EQ(scanner->params.yResolution, 100);
    for (uint32_t r = 0; r < 224; ++r) ASSERT_EQ(p.image[r * 400 + 9], target(r + r / 3, 9, 0)) << r;
}

// A turned film frame: the image information swaps the sides and both transfers deliver it turned.
TEST_F(Transfer, TurnedFrameArrivesTurnedByNativeAndMemoryTransfer) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = 1;
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    press("source:neg,autocrop:1");
    CMainScanDlg* wnd = window();
    ASSERT_EQ(wnd->IsFilmMode(), 1);
    ASSERT_EQ(wnd->IsAutoCrop(), 1);
    FrameEntry frame;
    // The turn is a property of the frame in the window. The job below describes the unturned
    // area, 0.4 by 0.2 inches, or 40 by 20 pixels at 100 dpi.
    frame.task.quarterTurns = 1;
    std::vector<CScanJob> jobs(8), curves(8);
    jobs[0].SetTaskMode(0, 1);
    jobs[0].SetTaskBitsPerPixel(0, 8);
    jobs[0].SetTaskXResolution(0, 100);
    jobs[0].SetTaskYResolution(0, 100);
    jobs[0].SetTaskGeometry(0, 0.4f, 0.2f, 0, 0.4f, 0, 0.2f);
    // The end of a film scan with automatic crop removes the frames: each scan places its frame again.
    const auto handOver = [&] {
        FrameEntry f;
        f.task = frame.task;
        ASSERT_TRUE(wnd->PreviewView().frames().Append(std::move(f)));
        wnd->GetPrescanView().SetMultiTask(1);
        G().g_nTaskCounter = 0;
        G().g_bReloadPendingCount = 1;
        G().g_pAssistor->ScanJobsReady(jobs.data(), curves.data());
        const TW_IMAGEINFO i = info();
        EXPECT_EQ(i.ImageWidth, 20);
        EXPECT_EQ(i.ImageLength, 40);
    };
    handOver();
    TW_HANDLE h = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    const auto* d = static_cast<const uint8_t*>(h);
    int32_t w, ht;
    std::memcpy(&w, d + 4, 4);
    std::memcpy(&ht, d + 8, 4);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(ht, 40);
    // Picture pixel (R, C) is image pixel (19 - C, R); stored row 0 is picture row 39.
    const uint8_t* px = d + 40 + 1024;
    EXPECT_EQ(px[0], target(19, 39, 0));
    EXPECT_EQ(px[39 * 20 + 0], target(19, 0, 0));
    EXPECT_EQ(px[39 * 20 + 19], target(0, 0, 0));
    std::vector<uint8_t> native(20 * 40);
    // A row of 20 bytes needs no padding, so the rows can be copied tightly packed.
    for (int r = 0; r < 40; ++r) std::memcpy(&native[r * 20], px + (39 - r) * 20, 20);
    tw::memFree(h);
    TW_PENDINGXFERS px2{};
    endXfer(&px2);
    // The native transfer used up the frame, so the same job is handed over again for the memory
    // transfer.
    handOver();
    const Pieces p = memory(20, 40);
    ASSERT_EQ(p.last, TWRC_XFERDONE);
    EXPECT_EQ(p.image, native);
}

// ---- the arithmetic alone -----------------------------------------------------------------------

TEST(TransferArithmetic, SnappingAndImageSizes) {
    // In these cases the value moves up to the next step the engine has, until the axis reaches
    // its limit: 1200 across, 4800 down. That is why 1600 becomes 1200 in one direction and 2400
    // in the other.
    EXPECT_EQ(SnapXResolution(75), 100);
    EXPECT_EQ(SnapYResolution(75), 100);
    EXPECT_EQ(SnapXResolution(1600), 1200);
    EXPECT_EQ(SnapYResolution(1600), 2400);
    EXPECT_EQ(SnapXResolution(9600), 1200);
    EXPECT_EQ(SnapYResolution(9600), 4800);
    struct Case {
        int bpp;
        float dpi, w, h;
        // Sizes follow the requested resolution, not the snapped one: half an inch at 6400 dpi is
        // 3200 rows although the engine stops at 4800. Rounding differs by depth, as the 576 for 1
        // bit and the 148 for 8 bits show.
        uint32_t width, length;
    } cases[] = {{1, 300, 2, 3, 576, 896}, {1, 1200, 2, 1, 2368, 1184},    {24, 300, 1, 1, 300, 300},
                 {8, 75, 2, 3, 148, 224},  {8, 6400, 1, 0.5f, 6400, 3200}, {8, 1600, 1, 0.5f, 1600, 800}};
    for (const auto& c : cases) {
        const float frame[4] = {0, 0, c.w, c.h};
        const ImageSize s = TaskImageSize(c.bpp, c.dpi, c.dpi, frame, true);
        EXPECT_EQ(s.width, c.width) << c.bpp << "@" << c.dpi;
        EXPECT_EQ(s.length, c.length) << c.bpp << "@" << c.dpi;
    }
    // The order is left, top, right, bottom, so the bottom edge lies above the top. Such a frame
    // gives a width of 0 instead of a negative number wrapped round.
    const float reversed[4] = {0, 2, 1, 1};
    EXPECT_EQ(TaskImageSize(8, 300, 300, reversed, true).width, 0u);
}

TEST(TransferArithmetic, RowFeedWaitsOutAnEmptyFirstReadAndFillsFromTheLastLine) {
    // Each case runs through the feed's own line (one row buffer reused, as a memory transfer's
    // strips) and straight into the rows of one block (as the collected image): the same rows.
    struct Case {
        const char* what;
        // rows is what the image needs, engineLines what the engine announced, and delivered what
        // it really brings. The last two differ in the case that stops early on a dropped line.
        uint32_t rows, engineLines, delivered;
        float dropRatio, repeatStep;
        bool holdFirst;  // the first read brings nothing, as a sharpening engine's does
        std::vector<uint8_t> expected;
    } cases[] = {
        {"every 4th line dropped", 9, 12, 12, 4.0f, 0, true, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
        {"the engine stops early: its last line stands for the missing rows",
         14,
         12,
         12,
         0,
         0,
         false,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11}},
        {"stops early on a dropped line: the line read last fills",
         9,
         9,
         6,
         3.0f,
         0,
         false,
         {0, 1, 3, 4, 5, 5, 5, 5, 5}},
        {"lines repeated", 7, 4, 4, 0, 1.75f, false, {0, 1, 1, 2, 2, 3, 3}},
    };
    for (const Case& c : cases)
        for (const bool rowsStay : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (rowsStay ? ", straight into the rows" : ", through the feed's line"));
            uint32_t calls = 0, line = 0;
            RowFeed::Setup s;
            s.rowBytes = 2, s.lineRoom = 2, s.rows = c.rows, s.engineLines = c.engineLines;
            s.dropRatio = c.dropRatio, s.repeatStep = c.repeatStep, s.rowsStay = rowsStay;
            RowFeed feed(s, [&](uint8_t* out, int32_t room, int32_t* written, int32_t* complete) {
                *written = 0, *complete = 0;
                // Success with nothing written and no end reported. The feed has to ask again, and
                // must not take this for a row or for the end.
                if (calls++ == 0 && c.holdFirst) return 0;
                if (room < 2) return 1;
                // Both bytes carry the line number, so a row put together from two lines would
                // show as unequal bytes.
                out[0] = out[1] = static_cast<uint8_t>(line++);
                *written = 2;
                *complete = line == c.delivered;
                return 0;
            });
            std::vector<uint8_t> block(size_t(c.rows) * 2, 0xEE), rows;
            for (uint32_t r = 0;; ++r) {
                // The loop asks once more after the last row to see the feed stop. The index is
                // held at the last row so that this extra call still gets a valid address inside
                // the block.
                uint8_t* row = rowsStay ? block.data() + size_t(std::min(r, c.rows - 1)) * 2 : block.data();
                if (feed.Next(row) != RowFeed::Result::Row) break;
                EXPECT_EQ(row[0], row[1]);
                rows.push_back(row[0]);
            }
            EXPECT_EQ(rows, c.expected);
            if (rowsStay) {
                // Looks at the block once the feed has finished: the values collected in the loop
                // were taken before later calls could write over an earlier row.
                std::vector<uint8_t> kept;
                for (uint32_t r = 0; r < c.rows; ++r) kept.push_back(block[r * 2]);
                EXPECT_EQ(kept, c.expected) << "no row is overwritten by a later line";
            }
            EXPECT_TRUE(feed.Drain());
            EXPECT_EQ(line, c.delivered) << "the engine is read to its end";
        }
}

TEST(TransferArithmetic, NativeBitmapIsTheSameInADirtyBlock) {
    // The block a native transfer hands out is not cleared first: every byte the bitmap holds, its
    // padding and unused header fields included, is written.
    struct Case {
        uint16_t channels, bits;
        int width;
    } cases[] = {{3, 8, 5}, {3, 8, 8}, {1, 8, 6}, {1, 1, 40}, {1, 1, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels * c.bits) + " bits, " + std::to_string(c.width) + " wide");
        CImageBuffer img;
        ASSERT_TRUE(img.Create(c.channels, c.bits, c.width, 3, 300, 300));
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = static_cast<uint8_t>(i * 7 + 1);
        const size_t bytes = DibBlockSize(img);
        ASSERT_GT(bytes, 40u);
        // The same image is written over zeros and over 0xCD. A byte that WriteDibBlock skipped
        // would keep its old value and make the two blocks differ.
        std::vector<uint8_t> clean(bytes, 0), dirty(bytes, 0xCD);
        WriteDibBlock(img, clean.data());
        WriteDibBlock(img, dirty.data());
        EXPECT_EQ(dirty, clean);
        const uint32_t stride = DibRowBytes(img);
        const size_t header = bytes - size_t(stride) * 3;
        // Bytes of a row that carry pixels: 5 RGB pixels use 15 of a stride of 16. For 1-bit
        // images the whole stride counts as used, so the padding loop has nothing to check.
        const uint32_t used = c.bits == 1 ? stride : static_cast<uint32_t>(c.width) * c.channels;
        for (int r = 0; r < 3; ++r)
            for (uint32_t b = used; b < stride; ++b) EXPECT_EQ(clean[header + r * stride + b], 0) << "padding";
        // The third stored row is the image's first. In a colour image its first byte is sample 2
        // of the first pixel, as the order is reversed.
        EXPECT_EQ(clean[2 * stride + header], img.GetPixels()[c.channels == 3 ? 2 : 0]) << "bottom-up, blue first";
    }
}

TEST(TransferArithmetic, ImageMadeWithHeadroomBecomesTheBitmapWhereItLies) {
    // Handed over in place: the bytes WriteDibBlock would write, in the image's own block. Images whose
    // rows are not the bitmap's row length, or without the headroom, stay as they are (a copy serves).
    struct Case {
        uint16_t channels, bits;
        int width, height;
        // True where the image's row is already a multiple of four bytes: 4 RGB pixels take 12
        // bytes, while 5 take 15 and would need padding that the image does not have.
        bool inPlace;
    } cases[] = {{3, 8, 4, 3, true},  {3, 8, 8, 4, true},  {1, 8, 8, 5, true},  {1, 1, 32, 3, true},
                 {3, 8, 5, 3, false}, {1, 8, 6, 2, false}, {1, 1, 40, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels * c.bits) + " bits, " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        CImageBuffer img;
        // Room for the header and any colour table in front of the pixels, so the bitmap can be
        // completed without moving them.
        const size_t headroom = DibHeaderBytes(c.channels * c.bits);
        ASSERT_TRUE(img.CreateWithHeadroom(headroom, c.channels, c.bits, c.width, c.height, 300, 200));
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = static_cast<uint8_t>(i * 7 + 1);
        // Changes one colour table byte so that it differs from the default, to show that the
        // image's own table ends up in the bitmap.
        if (uint8_t* pal = img.GetPalette()) pal[5] = 77;
        std::vector<uint8_t> want(DibBlockSize(img));
        WriteDibBlock(img, want.data());
        // Taken before the hand-over, because a successful one leaves the image without pixels.
        uint8_t* pixels = img.GetPixels();
        const std::vector<uint8_t> before(pixels, pixels + img.GetPixelBytes());
        uint8_t* block = HandOverAsDib(img);
        if (!c.inPlace) {
            EXPECT_EQ(block, nullptr);
            ASSERT_EQ(img.GetPixels(), pixels);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), img.GetPixels())) << "untouched";
            continue;
        }
        ASSERT_EQ(block, pixels - headroom) << "the image's own block";
        EXPECT_EQ(img.GetPixels(), nullptr);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), block));
        // Ownership of the block passed to the caller along with the pointer, and it is released
        // with free.
        std::free(block);
    }
    CImageBuffer plain;
    // The rows would fit, at 12 bytes each, so the missing headroom alone is what prevents the
    // hand-over.
    ASSERT_TRUE(plain.Create(3, 8, 4, 2, 300, 300));
    EXPECT_EQ(HandOverAsDib(plain), nullptr) << "no room for the header";
}

TEST(TransferArithmetic, TilesForLongRows) {
    MemPiece p;
    // A row of 72000 bytes does not fit the buffer and is cut across. A tile holds whole pixels:
    // 65535 / 6 gives 10922 pixels, or 65532 bytes, and the second tile takes the other 1078.
    PiecePlan rgb48(72000, 12000, 48, 2, 0xFFFF, false);
    ASSERT_TRUE(rgb48.Tiled());
    ASSERT_TRUE(rgb48.Next(&p));
    EXPECT_EQ(p.bytes, 65532u);
    EXPECT_EQ(p.columns, 10922u);
    EXPECT_EQ(p.xOffset, 0u);
    ASSERT_TRUE(rgb48.Next(&p));
    EXPECT_EQ(p.bytes, 6468u);
    EXPECT_EQ(p.columns, 1078u);
    EXPECT_EQ(p.xOffset, 10922u);
    EXPECT_EQ(p.rows, 1u);
    // The next row begins only after both tiles of the first one have been handed out.
    ASSERT_TRUE(rgb48.Next(&p));
    EXPECT_EQ(p.yOffset, 1u);

    // This row would fit the buffer but is still split, at 32768 columns or 4096 bytes. The other
    // 7232 columns make a tile of 904 bytes.
    PiecePlan bw(5000, 40000, 1, 1, 0xFFFF, false);
    ASSERT_TRUE(bw.Tiled());
    ASSERT_TRUE(bw.Next(&p));
    EXPECT_EQ(p.bytes, 4096u);
    EXPECT_EQ(p.columns, 32768u);
    ASSERT_TRUE(bw.Next(&p));
    EXPECT_EQ(p.bytes, 904u);
    EXPECT_EQ(p.xOffset, 32768u);
    EXPECT_FALSE(bw.Next(&p));

    // 65535 / 6000 gives 10 whole rows, so 25 rows come as 10, 10 and 5, the last piece starting
    // at row 20.
    PiecePlan strips(6000, 2000, 24, 25, 0xFFFF, false);
    ASSERT_TRUE(strips.Next(&p));
    EXPECT_EQ(p.rows, 10u);
    strips.Next(&p);
    ASSERT_TRUE(strips.Next(&p));
    EXPECT_EQ(p.rows, 5u);
    EXPECT_EQ(p.yOffset, 20u);
}

TEST(TransferArithmetic, OrientationOfByteAndBitImages) {
    CImageBuffer img;
    ASSERT_TRUE(img.Create(1, 8, 300, 200, 100, 100));
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 300; ++c) img.GetPixels()[r * 300 + c] = static_cast<uint8_t>(r * 5 + c);
    // The arguments are the mirroring and the number of clockwise quarter turns. One turn swaps
    // the sides and brings the bottom-left pixel to the top left.
    auto q1 = OrientImage(img, 0, 1);
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1->GetWidth(), 200);
    EXPECT_EQ(q1->GetHeight(), 300);
    EXPECT_EQ(q1->GetPixels()[0], img.GetPixels()[199 * 300]) << "top-left is the bottom-left";
    // Mirroring along both axes (3) equals a half turn, so the two results can check each other.
    auto both = OrientImage(img, 3, 0), half = OrientImage(img, 0, 2);
    ASSERT_TRUE(both && half);
    EXPECT_EQ(std::memcmp(both->GetPixels(), half->GetPixels(), 300 * 200), 0);

    CImageBuffer bits;
    ASSERT_TRUE(bits.Create(1, 1, 32, 16, 100, 100));
    std::memset(bits.GetPixels(), 0, 64);
    bits.GetPixels()[0] = 0x80;  // pixel (0, 0)
    auto m = OrientImage(bits, 1, 0);
    // The highest bit of a byte is its leftmost pixel, so pixel 31 of a 4-byte row is the lowest
    // bit of byte 3.
    EXPECT_EQ(m->GetPixels()[3], 0x01) << "mirrored to (0, 31)";
    auto t = OrientImage(bits, 0, 1);
    EXPECT_EQ(t->GetWidth(), 16);
    // After the turn a row is 16 pixels, or 2 bytes, and the top-left pixel has moved to the top
    // right: the lowest bit of byte 1.
    EXPECT_EQ(t->GetPixels()[1], 0x01) << "turned to (0, 15)";
}

TEST(TransferArithmetic, OrientationInPlaceIsTheOrientedCopyAtEveryByteFormat) {
    for (auto [ch, bits] : std::vector<std::array<int, 2>>{{1, 8}, {1, 16}, {3, 8}, {3, 16}})
        for (int mirror = 0; mirror <= 3; ++mirror)
            for (int turns = 0; turns <= 3; ++turns) {
                SCOPED_TRACE(testing::Message() << ch << "x" << bits << " mirror " << mirror << " turns " << turns);
                CImageBuffer img;
                // Sides that differ and are both odd, along with two different resolutions, so a
                // side or resolution left unswapped after a quarter turn shows up.
                ASSERT_TRUE(img.Create(uint16_t(ch), uint16_t(bits), 37, 21, 100, 200));
                for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 31 + i / 7);
                if (img.GetPalette()) img.GetPalette()[30] = 7;
                // The copy must be made first, as the in-place call below overwrites its source.
                const auto want = OrientImage(img, mirror, turns);
                ASSERT_TRUE(want);
                ASSERT_TRUE(CanOrientInPlace(img));
                ASSERT_TRUE(OrientImageInPlace(img, mirror, turns));
                ASSERT_EQ(img.GetWidth(), want->GetWidth());
                ASSERT_EQ(img.GetHeight(), want->GetHeight());
                EXPECT_EQ(img.GetXResolution(), want->GetXResolution());
                EXPECT_EQ(img.GetYResolution(), want->GetYResolution());
                ASSERT_EQ(img.GetPixelBytes(), want->GetPixelBytes());
                EXPECT_EQ(std::memcmp(img.GetPixels(), want->GetPixels(), img.GetPixelBytes()), 0);
                if (img.GetPalette()) {
                    // Turning moves pixels alone; the colour table must come through unchanged.
                    EXPECT_EQ(img.GetPalette()[30], 7);
                }
            }
    CImageBuffer bits;
    ASSERT_TRUE(bits.Create(1, 1, 32, 16, 100, 100));
    // Pixels that share a byte cannot be moved as whole bytes, so callers have to ask first and
    // take the OrientImage route for 1-bit images.
    EXPECT_FALSE(CanOrientInPlace(bits)) << "bits go through the copy";
}

}  // namespace
}  // namespace k470::ds
