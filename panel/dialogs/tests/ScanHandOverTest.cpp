// Scan-to-Application and Scan-to-OCR: the program is started once with exactly the output path, as
// one argument whatever it holds; a missing OCR program is told only after the name and folder checks.
#include "ScanToTestSupport.h"

#include <fstream>
#include <sys/stat.h>

#include "panel/dialogs/CScanAppDlg.h"
#include "panel/dialogs/CScanOcrDlg.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;
using platform::MsgAnswer;
using test::ScanRig;

// Stores the program as the key's unnamed value. Callers register before they open the dialog, so
// the entry is in place whenever the dialog looks it up.
void RegisterOcr(const std::string& program) {
    platform::registry().setString(platform::Hive::LocalMachine, kOcrAppPathKey, "", program);
}

TEST(ScanHandOver, ApplicationStartsTheLinkWithTheOutputAsOneArgument) {
    // The second name would break if arguments were joined into one command string, and the third
    // looks like an option. Each name gets a fresh rig, so the count of started programs begins at
    // zero.
    for (const std::string name : {"Application", "my \"scan\" page", "-rf"}) {
        ScanRig rig;
        auto dlg = rig.Open<CScanAppDlg>();
        EXPECT_EQ(dlg->LinkPath(), "xdg-open");
        dlg->Settings().fileName = name;
        dlg->Settings().filePath = rig.out.path().string();
        dlg->OnScan();
        ASSERT_TRUE(dlg->ScanDone()) << name;
        // An assertion that stops the test, because the next lines index the first entry.
        ASSERT_EQ(rig.started.size(), 1u);
        EXPECT_EQ(rig.started[0].program, "xdg-open");
        // For "-rf" the expected argument is the output folder followed by /-rf.Bmp, so it begins
        // with the folder and not with a dash.
        EXPECT_EQ(rig.started[0].args, std::vector<std::string>{(rig.out.path() / (name + ".Bmp")).string()});
        EXPECT_TRUE(fs::exists(rig.started[0].args[0]));
    }
}

TEST(ScanHandOver, ApplicationLinkFailuresAndDeletion) {
    // A link that cannot start: the file stays, the box shows, the scan counts (and auto-scan closes).
    {
        ScanRig rig;
        rig.startWorks = false;
        // The folder has to come from the registry here: the scan runs inside OnInitDialog, before
        // the test could fill in Settings().
        platform::registry().setString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Application",
                                       "Filepath", rig.out.path().string());
        // With this set, OnInitDialog performs the whole scan, so no OnScan call follows.
        rig.panel.m_bAutoScanApp = 1;
        CScanAppDlg dlg(rig.Context(), rig.view);
        EXPECT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Sorry, the file could not be opened!"});
        EXPECT_TRUE(fs::exists(dlg.LastOutput()));
    }
    // A deleted link starts nothing; the dialog then only saves.
    ScanRig rig;
    auto dlg = rig.Open<CScanAppDlg>();
    // An answer is scripted before the call that asks for it. No must leave the link as it was,
    // and Yes must empty it.
    rig.sink.scriptAnswer(MsgAnswer::No);
    dlg->OnDeleteLink();
    EXPECT_EQ(dlg->LinkPath(), "xdg-open");
    rig.sink.scriptAnswer(MsgAnswer::Yes);
    dlg->OnDeleteLink();
    EXPECT_EQ(dlg->LinkPath(), "");
    EXPECT_EQ(rig.Texts(), (std::vector<std::string>(2, "Are you sure you want to delete the link?")));
    dlg->Settings().filePath = rig.out.path().string();
    dlg->OnScan();
    EXPECT_TRUE(dlg->ScanDone());
    // An empty link skips the start without failing the scan, which still counts as done.
    EXPECT_TRUE(rig.started.empty());
    // Only an executable file is taken as the link, and it is stored with the settings.
    const fs::path script = rig.out.path() / "viewer";
    // A file created through a stream has no execute permission, so the first OnLink must leave
    // the link empty. The same path is accepted once the mode is 0755.
    std::ofstream(script) << "#!/bin/sh\n";
    dlg->OnLink(script.string());
    EXPECT_EQ(dlg->LinkPath(), "");
    ::chmod(script.c_str(), 0755);
    dlg->OnLink(script.string());
    EXPECT_EQ(dlg->LinkPath(), script.string());
    // The value is read back from the registry itself, so the check does not rest on what the
    // dialog holds in memory.
    dlg->OnApply();
    EXPECT_EQ(platform::registry().getString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Application",
                                             "Linkpath"),
              script.string());
}

TEST(ScanHandOver, OcrMissingProgramIsToldAfterTheNameAndFolderChecks) {
    // An "@" at the start of folder stands for the rig's output folder. An empty registered means
    // that no OCR program is entered at all.
    struct Row {
        std::string name, folder, registered;
        std::vector<std::string> texts;
    };
    // The first two rows lack an OCR program too, yet expect only the name or folder text, which
    // proves that those checks come first and end the scan.
    const std::vector<Row> rows = {
        {"", "/tmp", "", {"Please input valid file name..."}},
        {"Ocr", "rel", "", {"Please input valid path name..."}},
        {"Ocr", "@", "", {"Please install Ocr software"}},
        {"Ocr", "@/missing", "", {"Please install Ocr software"}},
        {"Ocr", "@", "winocr32", {"Please install Ocr software"}},  // not a full path: not taken
    };
    for (const Row& row : rows) {
        ScanRig rig;
        if (!row.registered.empty()) RegisterOcr(row.registered);
        auto dlg = rig.Open<CScanOcrDlg>();
        std::string folder = row.folder;
        // Only the marker is cut off: "@/missing" becomes the output folder plus "/missing", and a
        // lone "@" adds an empty string. Reading the first character relies on every row having a
        // folder.
        if (folder[0] == '@') folder = rig.out.path().string() + folder.substr(1);
        dlg->Settings().fileName = row.name;
        dlg->Settings().filePath = folder;
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(), row.texts) << row.name << " " << row.folder;
        // The refusal has to come before the scanner is asked for anything.
        EXPECT_TRUE(rig.fake->calls().empty());
        EXPECT_FALSE(fs::exists(rig.out.path() / "missing")) << "the folder question comes after";
        EXPECT_TRUE(rig.view.isEnabled());
    }
}

TEST(ScanHandOver, OcrStartsItsProgramWithTheOutput) {
    ScanRig rig;
    RegisterOcr("/opt/ocr/bin/reader");
    rig.startWorks = false;  // whether it starts is not the scan's concern
    auto dlg = rig.Open<CScanOcrDlg>();
    dlg->Settings().fileName = "two words";
    dlg->Settings().filePath = rig.out.path().string();
    // Type 2 is what gives the expected argument its .Jpg ending.
    dlg->Settings().fileType = 2;
    dlg->OnScan();
    ASSERT_TRUE(dlg->ScanDone());
    ASSERT_EQ(rig.started.size(), 1u);
    EXPECT_EQ(rig.started[0].program, "/opt/ocr/bin/reader");
    EXPECT_EQ(rig.started[0].args, std::vector<std::string>{(rig.out.path() / "two words.Jpg").string()});
    // No box appears although the start failed, unlike the Application dialog, which reports a
    // link that cannot be started.
    EXPECT_TRUE(rig.Texts().empty());
}

// Through the real process layer: a recording program gets exactly [output path].
TEST(ScanHandOver, RealStartDeliversOneArgument) {
    ScanRig rig;
    const fs::path record = rig.out.path() / "record.txt";
    const fs::path program = rig.out.path() / "recorder";
    // The script writes the argument count and then each argument on its own line. It writes to
    // record.tmp and renames that within the same folder, so record.txt appears only when complete
    // and the wait below cannot read half a record.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << rig.out.path().string()
                           << "/record.tmp\"\nmv \"" << rig.out.path().string() << "/record.tmp\" \"" << record.string()
                           << "\"\n";
    ::chmod(program.c_str(), 0755);
    RegisterOcr(program.string());
    ScanFlowContext ctx = rig.Context();
    ctx.start = [](const std::string& p, const std::vector<std::string>& a) { return platform::startProgram(p, a); };
    CScanOcrDlg dlg(ctx, rig.view);
    dlg.OnInitDialog();
    dlg.Settings().fileName = "a \"b\" c";
    dlg.Settings().filePath = (rig.out.path() / "out dir").string();
    // The folder "out dir" does not exist yet, so OnScan asks about it, and this answer lets the
    // scan go on.
    rig.sink.scriptAnswer(MsgAnswer::Yes);
    dlg.OnScan();
    ASSERT_TRUE(dlg.ScanDone());
    // The recorder may still be running when OnScan returns, so its file is polled every 10 ms for
    // up to 10 seconds. If it never appears, count stays empty and the checks fail instead of
    // hanging.
    platform::Deadline deadline(10000, platform::realClock());
    while (!fs::exists(record) && !deadline.expired()) platform::realClock().sleepMs(10);
    std::ifstream in(record);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    // Both the folder and the file name contain spaces, so any splitting would give a count above
    // 1.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, dlg.LastOutput().string());
    EXPECT_EQ(arg, (rig.out.path() / "out dir" / "a \"b\" c.Tif").string());
}

}  // namespace
}  // namespace k470::panel
