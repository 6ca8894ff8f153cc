// The copy dialog's core over a recording print system: validation of copies and brightness with
// their timers, the paper kept across printers, the job's options and size, and its failures.
#include "ScanToTestSupport.h"

#include <numeric>

#include "panel/dialogs/CCopyDlg.h"
#include "platform/registry/Registry.h"

namespace k470::panel {
namespace {

using print::PaperEntry;
using print::PrintResult;
using test::ScanRig;

struct FakePrinters : print::PrintBackend {
    std::string defaultPrinter = "Office";
    std::map<std::string, std::vector<PaperEntry>> papers = {
        {"Office", {{"Letter", 1}, {"", 77}, {"A4 Plus", 42}, {"Legal", 5}}},
        {"Lab", {{"a4", 9}, {"Letter Small", 2}}},
        {"Plotter", {{"B5", 13}, {"C5 Envelope", 28}}},
    };
    std::vector<std::string> order = {"Lab", "Office", "Plotter"};
    PrintResult answer = PrintResult::Printed;
    bool gone = false;
    struct Job {
        print::PrintJob job;
        double meanSample = 0;
    };
    std::vector<Job> jobs;

    std::vector<std::string> Printers() override { return order; }
    std::string DefaultPrinter() override { return defaultPrinter; }
    std::vector<PaperEntry> Papers(const std::string& p) override {
        if (!papers.count(p)) throw print::PrintError("The printer " + p + " cannot be found.");
        return papers[p];
    }
    std::optional<print::DeviceMetrics> Metrics(const std::string& p, std::optional<int>) override {
        if (gone || !papers.count(p)) return std::nullopt;
        return print::DeviceMetrics{2400, 3400, 600, 600};
    }
    PrintResult Print(const print::PrintJob& job) override {
        const auto* page = job.page->page();
        const uint8_t* px = page->GetPixels();
        jobs.push_back({job, std::accumulate(px, px + page->GetPixelBytes(), 0.0) / double(page->GetPixelBytes())});
        return answer;
    }
};

struct CopyView : test::RecordingView, ICopyView {
    std::map<int, unsigned> timers;
    void SetDialogEnabled(bool on) override { RecordingView::SetDialogEnabled(on); }
    void EndDialog(int r) override { RecordingView::EndDialog(r); }
    void Refresh() override { RecordingView::Refresh(); }
    void SetTimer(int id, unsigned ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
};

struct CopyRig : ScanRig {
    FakePrinters printers;
    CopyView copyView;
    std::unique_ptr<CCopyDlg> Open() {
        auto d = std::make_unique<CCopyDlg>(Context(), copyView, printers);
        d->OnInitDialog();
        return d;
    }
};

TEST(CopyDialog, CopiesAndBrightnessAreCheckedASecondAfterTheLastChange) {
    CopyRig rig;
    auto dlg = rig.Open();
    struct CopiesCase {
        std::string typed, afterTimer;
    };
    for (const auto& c : {CopiesCase{"", "1"}, CopiesCase{"0", "1"}, CopiesCase{"-4", "1"}, CopiesCase{"7", "7"},
                          CopiesCase{"99", "99"}}) {
        dlg->OnChangeCopies(c.typed);
        EXPECT_EQ(rig.copyView.timers.at(kCopiesTimer), 1000u);
        EXPECT_EQ(dlg->Copy().copies, c.typed);
        dlg->OnTimer(kCopiesTimer);
        EXPECT_EQ(dlg->Copy().copies, c.afterTimer) << c.typed;
        EXPECT_EQ(rig.copyView.timers.count(kCopiesTimer), 0u);
    }
    // Submitted before the timer: the scan refuses 0 and 100 and scans nothing.
    for (const std::string n : {"0", "100"}) {
        dlg->OnChangeCopies(n);
        dlg->OnScan();
    }
    EXPECT_EQ(rig.Texts(), std::vector<std::string>(2, "Please input valid number of copies,from 1 to 99..."));
    EXPECT_TRUE(rig.fake->calls().empty());
    rig.sink.clear();

    struct BrightnessCase {
        std::string typed;
        int sliderAtOnce;
        std::string afterTimer;
        bool rangeMessage;
    };
    for (const auto& c : {BrightnessCase{"150", 100, "100", true}, BrightnessCase{"-30", -30, "-30", false},
                          BrightnessCase{"-250", -100, "-100", true}, BrightnessCase{"abc", 0, "-100", false}}) {
        dlg->OnChangeBrightness(c.typed);
        EXPECT_EQ(dlg->Copy().sliderPos, c.sliderAtOnce) << c.typed;
        EXPECT_EQ(rig.copyView.timers.at(kBrightnessTimer), 1000u);
        dlg->OnTimer(kBrightnessTimer);
        EXPECT_EQ(dlg->Copy().brightnessText, c.afterTimer) << c.typed;
        EXPECT_EQ(dlg->Copy().sliderPos, std::stoi(c.afterTimer));
        EXPECT_EQ(rig.Texts(), c.rangeMessage
                                   ? std::vector<std::string>{"Please enter an integer between -100 and 100."}
                                   : std::vector<std::string>{})
            << c.typed;
        rig.sink.clear();
    }
    // The slider sets the edit, except for the codes that do not move it.
    dlg->OnHScroll(kPageUp, 40);
    EXPECT_EQ(dlg->Copy().brightnessText, "40");
    dlg->OnHScroll(kThumbPosition, 60);
    dlg->OnHScroll(kBottom, 100);
    EXPECT_EQ(dlg->Copy().sliderPos, 40);
}

TEST(CopyDialog, PapersStayPairedAndFollowThePrinter) {
    CopyRig rig;
    auto dlg = rig.Open();
    // The printer is stored by its place (0 when nothing is stored), so the first one shows; its
    // papers have no "A4" proper, and the first beginning with it in any case is taken.
    EXPECT_EQ(dlg->PrinterList(), (std::vector<std::string>{"Lab", "Office", "Plotter"}));
    EXPECT_EQ(dlg->PrinterInUse(), "Lab");
    EXPECT_EQ(dlg->Copy().paper, 0);
    // On Office the same name leads to "A4 Plus"; its nameless paper is gone together with its id.
    dlg->OnSelchangePrinter(1);
    ASSERT_EQ(dlg->PaperList().size(), 3u);
    EXPECT_EQ(dlg->Copy().paper, 1);
    EXPECT_EQ(dlg->PaperList()[1].id, 42);
    EXPECT_EQ(dlg->PaperList()[2].name, "Legal");
    EXPECT_EQ(dlg->PaperList()[2].id, 5);
    // Letter chosen; on Lab the same name begins "Letter Small"; on Plotter neither it nor A4: first.
    dlg->OnSelchangePaper(0);
    dlg->OnSelchangePrinter(0);
    EXPECT_EQ(dlg->PaperList()[size_t(dlg->Copy().paper)].name, "Letter Small");
    dlg->OnSelchangePrinter(2);
    EXPECT_EQ(dlg->PrinterInUse(), "Plotter");
    EXPECT_EQ(dlg->Copy().paper, 0);
    // Default: the system's default printer with its own papers.
    dlg->OnDefault();
    EXPECT_EQ(dlg->PrinterInUse(), "Office");
    EXPECT_EQ(dlg->PaperList()[size_t(dlg->Copy().paper)].name, "Letter");
}

// A paper is applied from the settings only when one was stored: a fresh install takes the printer's
// first "A4" paper (not its first paper), and a paper the user chose comes back at the next start.
TEST(CopyDialog, TheStoredPaperCountsOnlyWhenOneWasStored) {
    CopyRig rig;
    rig.printers.papers["Lab"] = {{"11x14", 90}, {"A3", 8}, {"A4", 9}, {"Letter", 1}};
    auto fresh = rig.Open();
    ASSERT_EQ(fresh->PrinterInUse(), "Lab");
    EXPECT_EQ(fresh->Copy().paper, 2) << "A4";
    fresh->OnSelchangePaper(3);
    fresh->OnApply();
    EXPECT_EQ(rig.Open()->Copy().paper, 3) << "Letter is kept";
    // An empty list saved "no selection": the A4 rule again.
    platform::registry().setDword(platform::Hive::LocalMachine, "Software\\K470\\Quintaven\\Copy", "Print paper size",
                                  0xFFFFFFFFu);
    EXPECT_EQ(rig.Open()->Copy().paper, 2);
}

TEST(CopyDialog, TheJobCarriesTheDialogsChoicesAndTheComputedSize) {
    CopyRig rig;  // a 40 x 30 colour page at 150 dpi
    auto dlg = rig.Open();
    dlg->OnSelchangePrinter(1);
    dlg->OnChangeCopies("3");
    dlg->Copy().quality = 3;
    dlg->Copy().printMode = 1;
    dlg->OnFitToPaper();
    EXPECT_EQ(dlg->FitBitmap(), 225);
    EXPECT_EQ(dlg->ActualBitmap(), 226);
    dlg->OnScan();
    ASSERT_EQ(rig.printers.jobs.size(), 1u);
    const print::PrintJob& fit = rig.printers.jobs[0].job;
    EXPECT_EQ(fit.printer, "Office");
    EXPECT_EQ(fit.copies, 3);
    EXPECT_EQ(fit.quality, print::PrintQuality::Draft);
    EXPECT_FALSE(fit.color);
    EXPECT_EQ(fit.paperId, std::optional<int>(42));
    EXPECT_EQ(fit.documentName, "Image Printing ");
    EXPECT_EQ(fit.target.left, 1);
    EXPECT_EQ(fit.target.top, 1);
    EXPECT_EQ(fit.target.width, 2400);  // 40 x 30 fitted into 2400 x 3400: the width limits
    EXPECT_EQ(fit.target.height, 1800);
    EXPECT_TRUE(dlg->ScanDone());
    EXPECT_TRUE(rig.Texts().empty());

    // Actual size on the printer's own paper; Best is the high level; brightness +50 lightens.
    dlg->OnActualSize();
    dlg->Copy().quality = 0;
    dlg->Copy().printMode = 0;
    dlg->OnHScroll(kEndTrack, 50);
    dlg->OnScan();
    ASSERT_EQ(rig.printers.jobs.size(), 2u);
    const print::PrintJob& actual = rig.printers.jobs[1].job;
    EXPECT_EQ(actual.paperId, std::nullopt);
    EXPECT_EQ(actual.quality, print::PrintQuality::High);
    EXPECT_TRUE(actual.color);
    EXPECT_EQ(actual.target.width, 160);  // 40 pixels at 150 dpi on 600 dpi
    EXPECT_EQ(actual.target.height, 120);
    EXPECT_GT(rig.printers.jobs[1].meanSample, rig.printers.jobs[0].meanSample + 20);

    // Stored as the dialog shows it: the printer by its place, the brightness as 32 bits.
    dlg->OnHScroll(kEndTrack, -20);
    dlg->OnApply();
    auto& reg = platform::registry();
    const std::string key = "Software\\K470\\Quintaven\\Copy";
    EXPECT_EQ(reg.getDword(platform::Hive::LocalMachine, key, "Print Name"), 1u);
    EXPECT_EQ(reg.getDword(platform::Hive::LocalMachine, key, "Brightness"), 0xFFFFFFECu);
    EXPECT_EQ(reg.getString(platform::Hive::LocalMachine, key, "Print Number"), "3");
}

TEST(CopyDialog, PixelForPixelOnlyOnAVersionFourSystem) {
    for (int major : {4, 5}) {
        CopyRig rig;
        rig.panel.systemVersion.major = major;
        rig.printers.papers["Acrobat Distiller"] = {{"A4", 9}};
        rig.printers.order = {"Acrobat Distiller"};
        rig.printers.defaultPrinter = "Acrobat Distiller";
        auto dlg = rig.Open();
        dlg->Settings().scanMode = 1;
        dlg->OnFitToPaper();
        dlg->OnScan();
        ASSERT_EQ(rig.printers.jobs.size(), 1u);
        EXPECT_EQ(rig.printers.jobs[0].job.target.width, major == 4 ? 40 : 2400) << major;
    }
}

TEST(CopyDialog, FailuresAreTold) {
    // No default printer: no list, and Scan asks for a driver.
    {
        CopyRig rig;
        rig.printers.defaultPrinter.clear();
        auto dlg = rig.Open();
        EXPECT_TRUE(dlg->PrinterList().empty());
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Please install printer driver..."});
        EXPECT_TRUE(rig.fake->calls().empty());
    }
    // A failed print, started from a button: told, and the dialog still closes.
    {
        CopyRig rig;
        rig.printers.answer = PrintResult::Failed;
        rig.panel.m_bAutoScanCopy = 1;
        CCopyDlg dlg(rig.Context(), rig.copyView, rig.printers);
        EXPECT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Print does not succeed..."});
        EXPECT_EQ(rig.copyView.ended, IDCANCEL_SCANTO);
        EXPECT_TRUE(rig.copyView.isEnabled());
    }
    // The printer went away after it was listed.
    for (bool goneBeforeMetrics : {true, false}) {
        CopyRig rig;
        auto dlg = rig.Open();
        rig.printers.gone = goneBeforeMetrics;
        rig.printers.answer = PrintResult::PrinterGone;
        dlg->OnScan();
        EXPECT_EQ(rig.Texts(),
                  (std::vector<std::string>{"Printer is not ready,Please check it!", "Print does not succeed..."}));
    }
    // A page with a zero resolution has no size: nothing is printed.
    {
        auto page = std::make_shared<image::CImageBuffer>();
        ASSERT_TRUE(page->Create(3, 8, 40, 30, 0, 150));
        CopyRig rig;
        rig.SetAcquirer(std::make_unique<imaging::FakeAcquirer>(page));
        auto dlg = rig.Open();
        dlg->OnScan();
        EXPECT_TRUE(rig.printers.jobs.empty());
        EXPECT_EQ(rig.Texts(), std::vector<std::string>{"Print does not succeed..."});
    }
}

}  // namespace
}  // namespace k470::panel
