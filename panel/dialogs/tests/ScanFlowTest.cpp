// One scan of the scan-to family, driven through its handlers against a fake acquirer, a private
// output folder and a scripted message sink.
#include "ScanToTestSupport.h"

#include <fstream>

#include "panel/dialogs/CScanAppDlg.h"
#include "panel/dialogs/CScanFileDlg.h"
#include "panel/dialogs/CScanOcrDlg.h"
#include "platform/registry/Registry.h"

namespace k470::panel {
namespace {

namespace fs = std::filesystem;
using platform::MsgAnswer;
using test::ScanRig;

// Cutting the string to the count really read makes a short file give a short string and a missing
// one an empty string, so a comparison fails cleanly instead of seeing padding zeros.
std::string Head(const fs::path& file, size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    s.resize(size_t(in.gcount()));
    return s;
}

std::string Stored(const char* section, const char* name) {
    return platform::registry()
        .getString(platform::Hive::LocalMachine, std::string("Software\\K470\\Quintaven\\") + section, name)
        .value_or("<none>");
}

// The refusals and the questions before any acquisition: what the user sees, and that nothing is
// scanned, written or kept.
TEST(ScanFlow, RefusalsAndQuestionsStopBeforeTheScan) {
    struct Row {
        const char* what;
        std::string name;
        std::string folder;  // "@" stands for the private output folder
        std::vector<MsgAnswer> answers;
        std::vector<std::string> texts;  // "@" again the output folder
    };
    const std::vector<Row> rows = {
        {"empty name", "", "@/", {}, {"Please input valid file name..."}},
        {"name climbing out", "../up", "@/", {}, {"Please input valid file name..."}},
        {"name of the parent", "..", "@/", {}, {"Please input valid file name..."}},
        {"relative folder", "File", "data/x", {}, {"Please input valid path name..."}},
        {"missing folder refused", "File", "@/a/b", {MsgAnswer::No}, {"@/a/b doesn't exist,create?"}},
    };
    for (const Row& row : rows) {
        ScanRig rig;
        auto dlg = rig.Open<CScanFileDlg>();
        const std::string base = rig.out.path().string();
        // Replaces the first "@" only, which is enough as no row has two in one string. "@/a/b"
        // becomes the private folder followed by "/a/b".
        auto expand = [&](std::string s) {
            if (auto at = s.find('@'); at != std::string::npos) s.replace(at, 1, base);
            return s;
        };
        // The settings are written directly and not through OnChangeFileName, which would add its
        // own character warnings for "../up" to the texts expected from the scan.
        dlg->Settings().fileName = row.name;
        dlg->Settings().filePath = expand(row.folder);
        // Answers have to be queued before OnScan, because the question is asked and answered
        // inside that call.
        for (auto a : row.answers) rig.sink.scriptAnswer(a);
        dlg->OnScan();
        std::vector<std::string> texts;
        for (const auto& t : row.texts) texts.push_back(expand(t));
        EXPECT_EQ(rig.Texts(), texts) << row.what;
        EXPECT_TRUE(rig.fake->calls().empty()) << row.what;
        EXPECT_TRUE(rig.FilesUnder(rig.out.path()).empty()) << row.what;
        // FilesUnder lists files and not folders, so a folder made in spite of the No needs its
        // own check.
        EXPECT_FALSE(fs::exists(rig.out.path() / "a")) << row.what;
        EXPECT_FALSE(dlg->ScanDone()) << row.what;
        // The dialog is disabled once and enabled once, in that order, even when the scan stops at
        // a refusal. A return that skipped the second step would leave the user with a dead
        // window.
        EXPECT_EQ(rig.view.enabled, (std::vector<bool>{false, true})) << row.what;
    }
}

TEST(ScanFlow, MissingNestedFolderIsMadeAndTheSeparatorStored) {
    ScanRig rig;
    auto dlg = rig.Open<CScanFileDlg>();
    // Two levels are missing, so a single Yes has to create both "a" and "b".
    const std::string folder = (rig.out.path() / "a" / "b").string();
    dlg->Settings().filePath = folder;
    rig.sink.scriptAnswer(MsgAnswer::Yes);
    dlg->OnScan();
    EXPECT_TRUE(dlg->ScanDone());
    EXPECT_EQ(rig.Texts(), std::vector<std::string>{folder + " doesn't exist,create?"});
    EXPECT_EQ(rig.sink.boxes()[0].icon, platform::MsgIcon::Warning);
    // The folder was given without its final separator. The scan adds it to the setting and to the
    // stored value, while the question above still shows the text as it was typed.
    EXPECT_EQ(dlg->Settings().filePath, folder + "/");
    EXPECT_EQ(Stored("File", "Filepath"), folder + "/");
    // Without the date option the name gets no number and no day folder.
    EXPECT_EQ(rig.FilesUnder(rig.out.path()), std::set<std::string>{"a/b/File.Bmp"});
    EXPECT_EQ(Head(dlg->LastOutput(), 2), "BM");
}

TEST(ScanFlow, UndatedOverwriteQuestion) {
    for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        ScanRig rig;
        const fs::path old = rig.out.path() / "File.Bmp";
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // before the dialog looks for the file.
        std::ofstream(old) << "old";
        auto dlg = rig.Open<CScanFileDlg>();
        dlg->Settings().filePath = rig.out.path().string() + "/";
        rig.sink.scriptAnswer(answer);
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{old.string() + " file has existed, overwrited it?"});
        EXPECT_EQ(rig.fake->calls().size(), answer == MsgAnswer::Yes ? 1u : 0u);
        // After Yes two bytes are compared with the bitmap's "BM"; after No all three must still
        // read "old", which shows that the question comes before anything touches the file.
        EXPECT_EQ(Head(old, 3).substr(0, answer == MsgAnswer::Yes ? 2 : 3), answer == MsgAnswer::Yes ? "BM" : "old");
        EXPECT_EQ(dlg->ScanDone(), answer == MsgAnswer::Yes);
    }
}

// A failed or throwing acquisition removes the output, enables the dialog and leaves the scan undone;
// nothing is left in the folder, dated or not.
TEST(ScanFlow, FailedAcquisitionLeavesNothing) {
    for (bool useDate : {false, true}) {
        for (int kind = 0; kind < 2; ++kind) {
            // Kind 0 reports a cancelled transfer through its return code, kind 1 throws. Both
            // have to end in the same state, so an exception must not escape OnScan or skip the
            // cleanup.
            ScanRig rig(kind == 0 ? std::make_unique<imaging::FakeAcquirer>(short(imaging::kCancelled))
                                  : imaging::FakeAcquirer::throwing("the source went away"));
            auto dlg = rig.Open<CScanFileDlg>();
            dlg->Settings().filePath = rig.out.path().string() + "/";
            dlg->Settings().useDate = useDate;
            dlg->OnScan();
            EXPECT_EQ(rig.fake->calls().size(), 1u);
            EXPECT_TRUE(rig.FilesUnder(rig.out.path()).empty()) << useDate << kind;
            EXPECT_FALSE(dlg->ScanDone());
            EXPECT_TRUE(rig.view.isEnabled());
            // Neither way of failing puts up a message from the panel.
            EXPECT_TRUE(rig.Texts().empty());
        }
    }
}

TEST(ScanFlow, AcquisitionAsksForTheDialogsSettings) {
    struct Row {
        uint32_t mode, quality;
        short pixelType, dpi;
    };
    // Modes 0, 1 and 2 ask for pixel types 2, 1 and 0, and an unknown mode for -1. Quality is an
    // index into the resolutions: 0 is 50 dpi, 4 is 300, 6 is 600, and one outside the list, such
    // as 99, falls back to 150.
    for (const Row& r : std::vector<Row>{{0, 4, 2, 300}, {1, 0, 1, 50}, {2, 6, 0, 600}, {7, 99, -1, 150}}) {
        ScanRig rig;
        // The flag is switched on first, as otherwise the checks for hiding the window and for
        // restoring the flag would pass without either being done.
        rig.control->setFlag(imaging::kIdShowSourceUi, true);
        auto dlg = rig.Open<CScanFileDlg>();
        dlg->Settings().filePath = rig.out.path().string();
        dlg->Settings().scanMode = r.mode;
        dlg->Settings().imageQuality = r.quality;
        dlg->OnScan();
        ASSERT_EQ(rig.fake->calls().size(), 1u);
        const auto& s = rig.fake->calls()[0];
        EXPECT_EQ(s.pixelType, r.pixelType);
        EXPECT_EQ(s.resolution, r.dpi);
        EXPECT_FALSE(s.showSourceUi) << "the panel never shows the source's window";
        EXPECT_EQ(s.appName, "Quintaven");
        // There are 1440 twips to the inch, so the frame is 8.5 inches wide and about 11.69 high.
        EXPECT_EQ(s.frameWidthTwips, 12240);
        EXPECT_EQ(s.frameHeightTwips, 16834);
        EXPECT_TRUE(rig.control->flag(imaging::kIdShowSourceUi)) << "restored afterwards";
    }
}

TEST(ScanFlow, DatedNamesCountUpInTheDaysFolder) {
    for (const char* sep : {"", "/"}) {
        ScanRig rig;
        auto dlg = rig.Open<CScanFileDlg>();
        dlg->Settings().filePath = rig.out.path().string() + sep;
        dlg->Settings().useDate = 1;
        dlg->OnScan();
        // The second scan runs on the same dialog and must find 0001 taken by the first.
        dlg->OnScan();
        EXPECT_EQ(rig.FilesUnder(rig.out.path()),
                  (std::set<std::string>{"2005_08_22/File0001.Bmp", "2005_08_22/File0002.Bmp"}));
        EXPECT_TRUE(rig.Texts().empty());
    }
    // The members that name through the namer give the same form.
    ScanRig rig;
    auto ocr = std::make_unique<CScanOcrDlg>(rig.Context(), rig.view);
    // OnInitDialog is called by hand below so that the program path can be stored before it runs.
    // The program named here exits at once with success and adds nothing to the folder.
    platform::registry().setString(platform::Hive::LocalMachine, kOcrAppPathKey, "", "/usr/bin/true");
    ocr->OnInitDialog();
    ocr->Settings().filePath = rig.out.path().string();
    ocr->Settings().useDate = 1;
    ocr->OnScan();
    EXPECT_EQ(rig.FilesUnder(rig.out.path()), std::set<std::string>{"2005_08_22/Ocr0001.Tif"});
}

TEST(ScanFlow, DayFolderThatCannotBeMade) {
    {
        ScanRig rig;
        // Only the day folder is refused; the private folder above it exists, so no question about
        // creating it comes first.
        rig.fs.refuse = "2005_08_22";
        auto dlg = rig.Open<CScanFileDlg>();
        dlg->Settings().filePath = rig.out.path().string();
        dlg->Settings().useDate = 1;
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Unable to open file or Access denied,please check!"});
        EXPECT_TRUE(rig.fake->calls().empty());
        EXPECT_FALSE(dlg->ScanDone());
    }
    ScanRig rig;
    rig.fs.refuse = "2005_08_22";
    auto dlg = rig.Open<CScanAppDlg>();
    dlg->Settings().filePath = rig.out.path().string();
    dlg->Settings().useDate = 1;
    dlg->OnScan();
    // This dialog names through COutputNamer, which shows its own box and returns an empty name;
    // the flow then adds its general message. The File dialog above shows the second one alone.
    EXPECT_EQ(rig.Texts(), (std::vector<std::string>{"Sorry, the folder is not created!",
                                                     "Unable to open file or Access denied,please check!"}));
    EXPECT_TRUE(rig.view.isEnabled());
}

// Every type of the File dialog becomes a file of its kind; the PDF is one page a validator accepts.
TEST(ScanFlow, EveryFileTypeIsWrittenFromTheHeldPage) {
    struct Row {
        uint32_t type;
        int bits;
        std::string magic;
        size_t at;
    };
    // Each row gives the file type's index, the page's bits per pixel, the expected signature and
    // its offset. An EMF header has its signature at byte 40, the other signatures stand at the
    // start. JPEG has no one-bit pixels, so the {2, 1} row also needs the page converted.
    const std::vector<Row> rows = {
        {0, 24, "BM", 0},
        {1, 24, "II*", 0},
        {2, 24, "\xFF\xD8\xFF", 0},
        {2, 1, "\xFF\xD8\xFF", 0},
        {3, 24, "GIF8", 0},
        {4, 24, "\x0A", 0},
        {5, 1, "", 0},
        {6, 24, "\x89PNG", 0},
        {7, 24, "\xD7\xCD\xC6\x9A", 0},
        {8, 24, " EMF", 40},
        {9, 24, "%PDF", 0},
        {9, 8, "%PDF", 0},
        {9, 1, "%PDF", 0},
    };
    for (const Row& row : rows) {
        ScanRig rig;
        // The page has to be changed before SetAcquirer: given null, the rig scans the page it
        // holds.
        rig.page = test::Page(row.bits);
        rig.SetAcquirer(nullptr);
        auto dlg = rig.Open<CScanFileDlg>();
        dlg->Settings().filePath = rig.out.path().string();
        dlg->Settings().useDate = 1;
        dlg->OnSelchangeFileType(row.type);
        dlg->OnScan();
        // Fatal, because the checks below open the file that LastOutput names.
        ASSERT_TRUE(dlg->ScanDone()) << row.type << "/" << row.bits;
        const fs::path file = dlg->LastOutput();
        EXPECT_EQ(file.filename().string().substr(0, 8), "File0001");
        // The row's type is also the index into the configuration's table, so changing that
        // table's order changes what these rows mean.
        EXPECT_EQ(file.extension().string(), std::string(".") + FileConfig().fileTypes[row.type].ext);
        EXPECT_GT(fs::file_size(file), 100u);
        // Reads up to the end of the signature and drops what precedes it: for type 8 that is 40 +
        // 4 = 44 bytes, of which the last 4 are compared.
        EXPECT_EQ(Head(file, row.at + row.magic.size()).substr(row.at), row.magic) << row.type << "/" << row.bits;
        if (row.type == 9) EXPECT_EQ(test::pdfProblems(file, 1), "") << row.bits;
        EXPECT_EQ(rig.FilesUnder(rig.out.path()).size(), 1u) << "nothing else is left in the folder";
    }
}

// The page is as large as the scanned original: 64 x 48 pixels at 150 dpi.
TEST(ScanFlow, ColourPdfPageHasThePagesSize) {
    ScanRig rig;
    rig.page = test::Page(24, 64, 48);
    rig.SetAcquirer(nullptr);
    auto dlg = rig.Open<CScanFileDlg>();
    dlg->Settings().filePath = rig.out.path().string();
    dlg->OnSelchangeFileType(9);
    dlg->OnScan();
    ASSERT_TRUE(dlg->ScanDone());
    const auto info = test::runTool("pdfinfo", {dlg->LastOutput().string()});
    // A PDF point is 1/72 inch, so 64 pixels at 150 dpi give 64 / 150 * 72 = 30.72 points and 48
    // give 23.04. A page written with one point per pixel would show 64 x 48.
    EXPECT_NE(info.out.find(" 30.72 x 23.04 pts"), std::string::npos) << info.out;
    // pdfinfo reports damage in a file on its error stream, so this must stay empty.
    EXPECT_EQ(info.err, "");
}

// 1200 dpi is withdrawn for the converted types and comes back as "1200dpi"; Default does not bring
// it back.
TEST(ScanFlow, The1200DpiRule) {
    // What to do, then the expected length of the resolution list, its selected index and its last
    // label.
    struct Step {
        int type;  // -1: Default
        size_t entries;
        int selection;
        const char* last;
    };
    struct Row {
        const char* dialog;
        std::vector<Step> steps;
    };
    // The steps of a row share one dialog, so each starts from the state the last one left. For
    // File, type 3 drops the eighth entry and moves the selection from 7 to 6; type 0 brings the
    // entry back but not the selection. Default selects 4, which is 300 dpi, and leaves seven
    // entries until type 6 restores the eighth.
    const std::vector<Row> rows = {
        {"File",
         {{3, 7, 6, "600 dpi"},
          {0, 8, 6, "1200dpi"},
          {7, 7, 6, "600 dpi"},
          {8, 7, 6, "600 dpi"},
          {9, 7, 6, "600 dpi"},
          {-1, 7, 4, "600 dpi"},
          {6, 8, 4, "1200dpi"}}},
        {"App", {{8, 7, 6, "600 dpi"}, {2, 8, 6, "1200dpi"}, {7, 7, 6, "600 dpi"}, {3, 7, 6, "600 dpi"}}},
    };
    for (const Row& row : rows) {
        ScanRig rig;
        std::unique_ptr<ScanFlow> dlg;
        if (row.dialog == std::string("File"))
            dlg = std::make_unique<CScanFileDlg>(rig.Context(), rig.view);
        else
            dlg = std::make_unique<CScanAppDlg>(rig.Context(), rig.view);
        // Set before OnInitDialog so that the dialog opens on 1200 dpi; the first step's move from
        // 7 to 6 depends on it.
        dlg->Settings().imageQuality = 7;
        dlg->OnInitDialog();
        EXPECT_EQ(dlg->ResolutionList().size(), 8u);
        EXPECT_EQ(dlg->ResolutionList().back(), "1200 dpi");
        for (const Step& s : row.steps) {
            if (s.type < 0)
                dlg->OnDefault();
            else
                dlg->OnSelchangeFileType(uint32_t(s.type));
            EXPECT_EQ(dlg->ResolutionList().size(), s.entries) << row.dialog << " type " << s.type;
            EXPECT_EQ(dlg->ResolutionSelection(), s.selection) << row.dialog << " type " << s.type;
            EXPECT_EQ(dlg->ResolutionList().back(), s.last) << row.dialog << " type " << s.type;
        }
    }
    // OCR has no 1200 dpi; a stored index beyond its list selects nothing and scans at 150 dpi.
    ScanRig rig;
    // Stored before Open, since the dialog reads its settings while it is initialised.
    platform::registry().setDword(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr", "Imagequality", 7);
    platform::registry().setString(platform::Hive::LocalMachine, kOcrAppPathKey, "", "/usr/bin/true");
    auto ocr = rig.Open<CScanOcrDlg>();
    EXPECT_EQ(ocr->ResolutionList().size(), 7u);
    EXPECT_EQ(ocr->ResolutionSelection(), -1);
    ocr->Settings().filePath = rig.out.path().string();
    ocr->OnScan();
    ASSERT_EQ(rig.fake->calls().size(), 1u);
    EXPECT_EQ(rig.fake->calls()[0].resolution, 150);
    EXPECT_EQ(rig.fake->calls()[0].pixelType, 1) << "OCR scans grey by default";
}

TEST(ScanFlow, AutoScanClosesOnlyAfterACompletedScan) {
    for (bool works : {true, false}) {
        ScanRig rig(works ? nullptr : std::make_unique<imaging::FakeAcquirer>(short(imaging::kTransferFailed)));
        // The scan runs inside OnInitDialog, which leaves no moment to change the settings
        // afterwards, so the folder has to come from the registry.
        platform::registry().setString(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Filepath",
                                       rig.out.path().string());
        rig.panel.m_bAutoScanFile = 1;
        CScanFileDlg dlg(rig.Context(), rig.view);
        // True means that the scan completed and the dialog has already ended itself. After a
        // failed scan it returns false and stays open, with no end code recorded.
        EXPECT_EQ(dlg.OnInitDialog(), works);
        EXPECT_EQ(rig.view.ended, works ? int(IDCANCEL_SCANTO) : 0);
        // Clearing it keeps the next opening of the dialog from scanning unasked.
        EXPECT_EQ(rig.panel.m_bAutoScanFile, 0) << "the flag is consumed either way";
        EXPECT_EQ(rig.fake->calls().size(), 1u);
    }
    // Without the flag nothing is scanned.
    ScanRig rig;
    rig.Open<CScanFileDlg>();
    EXPECT_TRUE(rig.fake->calls().empty());
    EXPECT_EQ(rig.view.ended, 0);
}

TEST(ScanFlow, DefaultApplyAndSettings) {
    ScanRig rig;
    auto dlg = rig.Open<CScanFileDlg>();
    EXPECT_EQ(dlg->Settings().fileName, "File");
    EXPECT_EQ(dlg->Settings().filePath, DefaultFolder());
    EXPECT_EQ(DefaultFolder().front(), '/');
    EXPECT_EQ(DefaultFolder().back(), '/');
    dlg->Settings().fileName = "Mine";
    dlg->OnUseDate();
    EXPECT_EQ(dlg->UseDateBitmap(), kUseDateOnBitmap);
    dlg->OnDefault();
    EXPECT_EQ(dlg->Settings().fileName, "File");
    EXPECT_EQ(dlg->UseDateBitmap(), kUseDateOffBitmap);
    // Default writes to the registry by itself: "File" is stored although Apply has not run yet.
    EXPECT_EQ(Stored("File", "Filename"), "File");

    // Apply saves and closes, also after No to the folder question.
    const std::string missing = (rig.out.path() / "later").string();
    dlg->Settings().filePath = missing;
    dlg->Settings().fileName = "Kept";
    // No declines only the folder. Apply still saves the name and closes, whereas a No during
    // OnScan stops the scan.
    rig.sink.scriptAnswer(MsgAnswer::No);
    dlg->OnApply();
    // Texts are compared letter by letter, and Apply's question is a separate string from the one
    // OnScan asks.
    EXPECT_EQ(rig.Texts(), std::vector<std::string>{missing + "doesn't exist,create?"});
    EXPECT_EQ(rig.view.ended, int(IDCANCEL_SCANTO));
    EXPECT_EQ(Stored("File", "Filename"), "Kept");
    EXPECT_FALSE(fs::exists(missing));
}

TEST(ScanFlow, CharacterWarningsOneBoxPerCharacterTextKept) {
    ScanRig rig;
    auto dlg = rig.Open<CScanFileDlg>();
    dlg->OnChangeFileName("a*b?c");
    // "a*b?c" has two forbidden characters, hence two equal boxes; the handler warns but does not
    // alter the text.
    EXPECT_EQ(rig.Texts(), (std::vector<std::string>(2, "File name can't include the following char:\\/*?:><|\" .")));
    EXPECT_EQ(dlg->Settings().fileName, "a*b?c");
    rig.sink.clear();
    dlg->OnChangeFilePath("/x.y/z*");
    // The dot and the star count, the slashes do not, although the message lists them: they
    // separate the folders.
    EXPECT_EQ(rig.Texts(), (std::vector<std::string>(2, "Path name can't include following char:/*?><|\" .")));
    rig.sink.clear();
    // A second rig brings its own sink, so the two dialogs' messages stay apart. The App dialog
    // has its own wording for both warnings.
    ScanRig app;
    auto a = app.Open<CScanAppDlg>();
    a->OnChangeFileName("x|");
    a->OnChangeFilePath("<");
    EXPECT_EQ(app.Texts(), (std::vector<std::string>{"file name can't include the following char:\\/*?:><|\" .",
                                                     "Path name can't include following cha:/*?><|\" ."}));
}

}  // namespace
}  // namespace k470::panel
