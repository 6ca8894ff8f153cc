// Scan-to-Email and Scan-to-Fax: the mail program's gate and the mail it gets; the fax page written
// where the fax sender reads it, and the sender started (a stand-in that converts the page as the
// sender does).
#include "ScanToTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fax_sender/engine/tiff/ApfTiff.h"
#include "panel/dialogs/CScanEmailDlg.h"
#include "panel/dialogs/CScanFaxDlg.h"
#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::MsgAnswer;
using test::ScanRig;

fs::path Script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    // The temporary stream closes the file at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
    return p;
}

// An item is added only when its NUL is reached, so "a\0b\0" gives {"a", "b"}. Two NULs in a row
// give an empty item, and text after the last NUL is dropped.
std::vector<std::string> SplitNul(const std::string& all) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : all) {
        if (c)
            cur += c;
        else
            out.push_back(std::exchange(cur, {}));
    }
    return out;
}

// With nullopt the key exists but has no program in it, which is a different state from no key at
// all; the tests use both.
void RegisterMail(const std::optional<std::string>& program) {
    auto& reg = platform::registry();
    reg.createKey(Hive::LocalMachine, kMailAppPathKey);
    if (program) reg.setString(Hive::LocalMachine, kMailAppPathKey, "", *program);
}

// Real starts: the mail layer waits for its composer itself.
void StartForReal(ScanRig& rig, ScanFlowContext& c) {
    (void)rig;
    // Replaces the rig's recorded start with a real process. It is called before the dialog is
    // constructed from the context.
    c.start = [](const std::string& p, const std::vector<std::string>& a) { return platform::startProgram(p, a); };
}

TEST(ScanToEmail, WithoutTheMailProgramsKeyNothingIsDisabledOrScanned) {
    ScanRig rig;
    // No RegisterMail call comes first, so the key is absent here.
    auto dlg = rig.Open<CScanEmailDlg>();
    dlg->Settings().filePath = rig.out.path().string();
    dlg->OnScan();
    EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Please set up a mail program"});
    // The list of enable changes must be empty: the view was not even switched off and on again.
    EXPECT_TRUE(rig.view.enabled.empty());
    EXPECT_TRUE(rig.fake->calls().empty());
    EXPECT_TRUE(rig.FilesUnder(rig.out.path()).empty());
    EXPECT_FALSE(dlg->ScanDone());
}

TEST(ScanToEmail, TheComposerGetsTheSavedFileAsOneArgumentAndTheScanCountsEitherWay) {
    // Defaults of the section: 100 dpi Jpg named "Email".
    {
        ScanRig rig;
        auto dlg = rig.Open<CScanEmailDlg>();
        EXPECT_EQ(dlg->Settings().imageQuality, 1u);
        // fileType is an index into the dialog's own list of types, so the extension is looked up
        // through that list instead of comparing a bare number.
        EXPECT_EQ(dlg->Config().fileTypes[dlg->Settings().fileType].ext, std::string("Jpg"));
        EXPECT_EQ(dlg->Settings().fileName, "Email");
    }
    // Exit code 0 counts as sent. Exit code 1 and a path with no program both count as not sent,
    // while the scan itself is done in all three cases.
    struct Case {
        std::string composerExit;  // empty: no composer at that path
        bool sent;
    };
    for (const Case c : {Case{"0", true}, Case{"1", false}, Case{"", false}}) {
        ScanRig rig;
        const fs::path record = rig.root.path() / "args";
        const fs::path composer =
            c.composerExit.empty()
                ? rig.root.path() / "no-composer"
                : Script(rig.root.path(), "composer",
                         "printf '%s\\0' \"$@\" > '" + record.string() + "'\nexit " + c.composerExit + "\n");
        RegisterMail(composer.string());
        ScanFlowContext ctx = rig.Context();
        StartForReal(rig, ctx);
        CScanEmailDlg dlg(ctx, rig.view);
        dlg.OnInitDialog();
        dlg.Settings().fileName = "my \"mail\" scan";
        dlg.Settings().filePath = rig.out.path().string();
        dlg.OnScan();
        EXPECT_TRUE(dlg.ScanDone()) << c.composerExit;
        EXPECT_EQ(dlg.MailSent(), c.sent) << c.composerExit;
        EXPECT_TRUE(rig.Texts().empty());
        const fs::path out = rig.out.path() / "my \"mail\" scan.Jpg";
        EXPECT_TRUE(fs::exists(out));
        EXPECT_TRUE(rig.view.isEnabled());
        // Without a composer nothing wrote the record, so there is nothing to compare.
        if (!c.composerExit.empty())
            EXPECT_EQ(SplitNul(test::readText(record)), (std::vector<std::string>{"--attach", out.string()}));
    }
}

TEST(ScanToEmail, AnEmlFolderGetsADraftWithTheScannedFile) {
    ScanRig rig;
    const fs::path drafts = rig.root.path() / "drafts";
    fs::create_directories(drafts);
    // The eml: prefix makes the rest of the value a folder for drafts instead of a program to run.
    RegisterMail("eml:" + drafts.string());
    ::setenv("K470_OPEN_COMMAND", "/bin/true", 1);
    auto dlg = rig.Open<CScanEmailDlg>();
    dlg->Settings().filePath = rig.out.path().string();
    // With this set the saved name gains a number, so the attachment is expected as Email0001.Jpg
    // and not Email.Jpg.
    dlg->Settings().useDate = 1;
    dlg->OnScan();
    ::unsetenv("K470_OPEN_COMMAND");
    ASSERT_TRUE(dlg->MailSent());
    const fs::path eml = drafts / "Message0001.eml";
    const fs::path parsed = rig.root.path() / "parsed";
    fs::create_directories(parsed);
    platform::SpawnOptions o;
    // The exit code and the parsed files are used right after this call, so the reader must have
    // finished.
    o.wait = true;
    ASSERT_EQ(platform::startProgram("python3", {K470_READ_MAIL, eml.string(), parsed.string()}, o).exitCode, 0);
    const std::string summary = test::readText(parsed / "summary.txt");
    EXPECT_NE(summary.find("content_type=multipart/mixed\n"), std::string::npos) << summary;
    // One base64 part: the scanned file under its own name.
    const std::string name = "Email0001.Jpg";
    // The summary gives the attachment name in hex, so the expected name is encoded the same way:
    // "E" is 0x45 and becomes "45". The unsigned char keeps the shifted value a valid index.
    std::string hex;
    for (unsigned char ch : name) {
        static const char* d = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
    }
    EXPECT_NE(summary.find("part1=image/jpeg|base64|attachment|" + hex + "|0\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("part2="), std::string::npos);
    // Compares the decoded attachment byte for byte with the saved file, so damage in the base64
    // step would show.
    EXPECT_EQ(test::readText(parsed / "part1.bin"), test::readText(dlg->LastOutput()));
    EXPECT_EQ(dlg->LastOutput().filename(), name);
}

TEST(ScanToEmail, TheOlderFamilysMailtoHandlerGetsTheFileAndTheScanEndsAsUsual) {
    ScanRig rig;
    // The key is present but names no program, which leaves the mailto entry below to supply one.
    RegisterMail(std::nullopt);
    rig.panel.systemVersion = {4, false};
    // The entry has the form of an icon reference, a path followed by an index. The started
    // program must be the path without ",-1".
    platform::registry().setString(Hive::LocalMachine, kMailtoIconKey, "", "/opt/mail/MSIMN.EXE,-1");
    auto dlg = rig.Open<CScanEmailDlg>();
    dlg->Settings().filePath = rig.out.path().string();
    dlg->OnScan();
    ASSERT_EQ(rig.started.size(), 1u);
    EXPECT_EQ(rig.started[0].program, "/opt/mail/MSIMN.EXE");
    // This handler gets the bare file path, without the --attach that the composer receives.
    EXPECT_EQ(rig.started[0].args, std::vector<std::string>{dlg->LastOutput().string()});
    EXPECT_TRUE(dlg->ScanDone());
}

// A 1-bit page whose palette has white first (the fax page must have black first), 64 pixels wide
// so that its rows are whole BMP rows.
std::shared_ptr<image::CImageBuffer> WhiteFirstPage(int dpi) {
    auto img = std::make_shared<image::CImageBuffer>();
    // 64 pixels of 1 bit are 8 bytes a row, already a multiple of four, so no padding is needed.
    // Four rows make 32 bytes.
    EXPECT_TRUE(img->Create(1, 1, 64, 4, dpi, dpi));
    // The bytes run 0x0F, 0x1F up to 0xFF and repeat after 16, which is two rows. Row 0 therefore
    // differs from row 3, and a page stored the wrong way up would be noticed.
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(0x0F + i * 16);
    const uint8_t pal[6] = {255, 255, 255, 0, 0, 0};
    std::memcpy(img->GetPalette(), pal, 6);
    return img;
}

// Reads four bytes, lowest first: C2 1E 00 00 gives 0x1EC2, which is 7874. Each char passes
// through uint8_t because a signed char of 0x80 or more would otherwise spread its sign over the
// higher bytes. The caller must make sure that at + 3 lies inside the string.
uint32_t Le32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(ScanToFax, ThePageGoesToTheFaxFolderBlackFirstAndTheSenderIsStartedOnce) {
    ScanRig rig(std::make_unique<imaging::FakeAcquirer>(WhiteFirstPage(200)));
    // Whatever the lists hold, the page is scanned black and white at 200 dpi.
    const std::string key = "Software\\K470\\Quintaven\\Fax";
    // Settings that conflict with a fax page are stored on purpose, and before Open, so that the
    // dialog has them to load.
    platform::registry().setDword(Hive::LocalMachine, key, "Scanmode", 0);
    platform::registry().setDword(Hive::LocalMachine, key, "Imagequality", 5);
    platform::registry().setString(Hive::LocalMachine, key, "Filepath", rig.out.path().string());
    // An old page in the folder is replaced.
    fs::create_directories(platform::paths::faxDir());
    std::ofstream(platform::paths::faxDir() / "fax.bmp") << "old page";
    auto dlg = rig.Open<CScanFaxDlg>();
    dlg->OnScan();
    ASSERT_TRUE(dlg->ScanDone());
    ASSERT_EQ(rig.fake->calls().size(), 1u);
    EXPECT_EQ(rig.fake->calls()[0].pixelType, 0);
    EXPECT_EQ(rig.fake->calls()[0].resolution, 200);
    EXPECT_EQ(rig.Texts(), std::vector<std::string>{});
    ASSERT_EQ(rig.started.size(), 1u);
    // The sender gets no arguments, so it has to find the page by its fixed place in the fax
    // folder.
    EXPECT_EQ(rig.started[0].program, (platform::paths::modelDir() / "kelvane").string());
    EXPECT_TRUE(rig.started[0].args.empty());
    // The scan leaves two files: the user's copy under the dialog's name and the sender's page as
    // fax.bmp. Comparing the whole set also shows that no temporary file stays behind.
    EXPECT_EQ(rig.FilesUnder(rig.out.path()), std::set<std::string>{"Fax.Bmp"});
    EXPECT_EQ(rig.FilesUnder(platform::paths::faxDir()), std::set<std::string>{"fax.bmp"});

    const std::string bmp = test::readText(platform::paths::faxDir() / "fax.bmp");
    // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries of 4
    // bytes; 32 are the pixel rows. The test stops here if the file is shorter, because the reads
    // below index into it.
    ASSERT_GE(bmp.size(), 62u + 32u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 18), 64u);
    EXPECT_EQ(uint8_t(bmp[28]), 1);
    // BMP stores resolution in pixels per metre: 200 / 0.0254 is 7874.02, kept as 7874.
    EXPECT_EQ(Le32(bmp, 38), 7874u);
    EXPECT_EQ(Le32(bmp, 42), 7874u);
    // Palette entries are 4 bytes long, so the second starts at 58. Only the three colour bytes of
    // each are compared.
    EXPECT_EQ(bmp.substr(54, 3), std::string(3, '\0'));
    EXPECT_EQ(bmp.substr(58, 3), std::string(3, '\xff'));
    // Bits turned with the palette: the same picture. Rows are stored bottom-up.
    const auto page = WhiteFirstPage(200);
    const size_t data = Le32(bmp, 10);
    // Page row y sits at file row 3 - y, so the page's first byte 0x0F is expected as 0xF0 at data
    // + 24. The cast after ~ is needed because the operator widens the byte to int.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(uint8_t(bmp[data + size_t(3 - y) * 8 + size_t(x)]), uint8_t(~page->GetPixels()[y * 8 + x]));
    // The user's copy is the page as scanned.
    EXPECT_EQ(test::readText(rig.out.path() / "Fax.Bmp").size(), bmp.size());

    // Same name again: the question, and No stops before anything is scanned or started.
    rig.sink.scriptAnswer(MsgAnswer::No);
    dlg->OnScan();
    // The first scan showed no box, so the single one here is the overwrite question.
    ASSERT_EQ(rig.sink.boxes().size(), 1u);
    EXPECT_EQ(rig.sink.boxes()[0].text, (rig.out.path() / "Fax.Bmp").string() + "file has existed, overwrited it?");
    EXPECT_EQ(rig.sink.boxes()[0].icon, platform::MsgIcon::Warning);
    // Both counts are still those of the first scan, so No ended the second one before the scanner
    // or the sender was reached.
    EXPECT_EQ(rig.started.size(), 1u);
    EXPECT_EQ(rig.fake->calls().size(), 1u);
    EXPECT_TRUE(rig.view.isEnabled());
}

TEST(ScanToFax, FailuresKeepTheirOrderOfEffects) {
    // No sender: told, and the scan is done with the page in place.
    {
        ScanRig rig(std::make_unique<imaging::FakeAcquirer>(WhiteFirstPage(200)));
        rig.startWorks = false;
        rig.panel.m_bAutoScanFax = 1;
        // OnInitDialog scans at once here, so the folder must already be in the registry.
        platform::registry().setString(Hive::LocalMachine, "Software\\K470\\Quintaven\\Fax", "Filepath",
                                       rig.out.path().string());
        CScanFaxDlg dlg(rig.Context(), rig.view);
        EXPECT_TRUE(dlg.OnInitDialog());  // a button's scan closes the dialog even so
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Fail to send fax"});
        // The page is written before the sender is started, so a failed start leaves it in the
        // folder.
        EXPECT_TRUE(fs::exists(platform::paths::faxDir() / "fax.bmp"));
    }
    // The fax folder cannot be made: the save fails, the sender is still started.
    {
        ScanRig rig(std::make_unique<imaging::FakeAcquirer>(WhiteFirstPage(200)));
        // The folder is removed first because a stream cannot open a directory for writing. The
        // plain file then takes its path, so creating the folder must fail.
        fs::remove_all(platform::paths::faxDir());
        std::ofstream(platform::paths::faxDir()) << "a file in the folder's place";
        auto dlg = rig.Open<CScanFaxDlg>();
        dlg->Settings().filePath = rig.out.path().string();
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Save file failure"});
        // A failed save does not stop the flow: the sender is started once and the scan still
        // counts as done.
        EXPECT_EQ(rig.started.size(), 1u);
        EXPECT_TRUE(dlg->ScanDone());
    }
}

TEST(ScanToFax, TheStandInSenderConvertsThePageItFinds) {
    ScanRig rig(std::make_unique<imaging::FakeAcquirer>(WhiteFirstPage(200)));
    fs::create_directories(platform::paths::modelDir());
    // The copy goes to the path the dialog starts, kelvane in the model folder. Overwriting keeps
    // the copy from failing if a file is already there.
    fs::copy_file(K470_STANDIN, platform::paths::modelDir() / "kelvane", fs::copy_options::overwrite_existing);
    ScanFlowContext ctx = rig.Context();
    ctx.start = [](const std::string& p, const std::vector<std::string>& a) { return platform::startProgram(p, a); };
    CScanFaxDlg dlg(ctx, rig.view);
    dlg.OnInitDialog();
    dlg.Settings().filePath = rig.out.path().string();
    dlg.OnScan();
    ASSERT_TRUE(dlg.ScanDone());
    const fs::path log = platform::paths::faxDir() / "kelvane-standin.log";
    // Waits up to 500 times 10 ms, about 5 seconds, for a line end and not just for the file,
    // since the log could be seen while half written.
    for (int i = 0; i < 500 && test::readText(log).find('\n') == std::string::npos; ++i)
        platform::realClock().sleepMs(10);
    const std::string record = test::readText(log);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It also confirms that the real process received no arguments.
    EXPECT_EQ(record.rfind("start args=0 cwd=", 0), 0u) << record;
    const size_t apfAt = record.find(" apf=");
    ASSERT_NE(apfAt, std::string::npos) << record;
    // The value starts 5 characters after the match, the length of " apf=", and runs to the first
    // line end.
    const std::string apf = record.substr(apfAt + 5, record.find('\n') - apfAt - 5);
    const fs::path tiff = rig.root.path() / "fax.tif";
    std::string error;
    ASSERT_EQ(kelvane::writeApfAsTiff(apf, tiff.string(), error), 0) << error;
    // With -D tiffinfo also decodes the image data, so damaged rows would show up as messages on
    // the error output, which must be empty.
    const auto info = test::runTool("tiffinfo", {"-D", tiff.string()});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.err, "");
    // The scanned page is only 64 pixels wide; 1728 is the standard fax line width, so the
    // sender's conversion must have widened it.
    EXPECT_NE(info.out.find("Image Width: 1728"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace k470::panel
