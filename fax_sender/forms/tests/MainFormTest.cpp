// The main window's send flow with the real converter and engine against the simulated modem on a
// loopback line and virtual time; dialogs answered by script.
#include "fax_sender/engine/tests/FaxCallRig.h"
#include "fax_sender/forms/TkvMain.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"
#include "fax_sender/engine/text/TextRasterizer.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/SimPages.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace k470::kelvane {
namespace {

using platform::Hive;
using sim::modem::DialOutcome;
using sim::modem::LoopbackModem;
using sim::modem::SimConfig;

// The line: each open puts a fresh loopback port with the simulated modem on the port component.
struct SimLine : ILineDevice {
    explicit SimLine(IWindowThread& w) : window(w) {}
    void configAndOpen(TFxComPort& com) override {
        // Thrown before anything changes, so a failed open is not counted and leaves no new port
        // behind.
        if (failOpen) throw std::runtime_error("Line unavailable");
        ++opens;
        port = std::make_unique<platform::serial::LoopbackPort>();
        // The port is attached before the modem joins, because the dispatcher the modem is added
        // to is asked of the component.
        com.attach(*port);
        modem = std::make_unique<LoopbackModem>(*port, cfg);
        com.dispatcher()->addParticipant(modem.get());
        // Posted, not called, so configAndOpen returns to the controller before the open is
        // announced. The handler is looked up when the queue runs, and an unset one is skipped.
        window.post([this] {
            if (OnTapiPortOpen) OnTapiPortOpen();
        });
    }
    bool cancelCall(TFxComPort& com) override {
        // A closed port has no call to cancel: nothing is posted and the caller learns it from the
        // result.
        if (!com.isOpen()) return false;
        // The port closes at once, but the close is announced only when the window's queue next
        // runs.
        com.close();
        window.post([this] {
            if (OnTapiPortClose) OnTapiPortClose();
        });
        return true;
    }
    IWindowThread& window;
    // Read when the line opens, so a test must set it before the send starts.
    SimConfig cfg;
    bool failOpen = false;
    int opens = 0;
    std::unique_ptr<platform::serial::LoopbackPort> port;
    // Declared after the port so that it is destroyed first, since it is built on that port.
    std::unique_ptr<LoopbackModem> modem;
};

struct ScriptedUi : IFaxUi {
    // One answer for each dialog, taken from the front. Once the queue is empty, further dialogs
    // are cancelled.
    std::deque<std::function<TModalResult(TkvFaxList&)>> faxList;
    std::vector<std::string> namesShown;
    int beeps = 0;
    void beep() override { ++beeps; }
    TModalResult runFaxList(TkvFaxList& d) override {
        // Noted before the answer runs, so this is the name the controller put in the dialog, not
        // the one the script types.
        namesShown.push_back(d.flFileName);
        if (faxList.empty()) return TModalResult::mrCancel;
        // The answer is taken off the queue before it runs, because a script may call back into
        // the main form and must not find itself still at the front.
        auto f = std::move(faxList.front());
        faxList.pop_front();
        return f(d);
    }
    TModalResult runSetup(TkvSetup&) override { return TModalResult::mrCancel; }
    TModalResult runOption(TkvOptionForm&) override { return TModalResult::mrCancel; }
    std::string selectLineDevice() override { return {}; }
    bool chooseFont(TFaxFontSpec& font) override {
        // The family is recorded even when the dialog is then cancelled. Without a fontAnswer the
        // caller's font is left untouched.
        fontsShown.push_back(font.family);
        if (!fontAnswer) return false;
        font = *fontAnswer;
        return true;
    }
    std::vector<std::string> fontsShown;
    std::optional<TFaxFontSpec> fontAnswer;
};

std::function<TModalResult(TkvFaxList&)> add(std::string phone, std::string name) {
    // Captured by value, because the answer runs long after the arguments of add() are gone.
    return [=](TkvFaxList& d) {
        d.flPhoneNumber = phone;
        d.flFileName = name;
        return TModalResult::mrOk;
    };
}

class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        // The pinned time is what makes the date and time in the expected page headers fixed text.
        test::pinFaxTime(root_);
        platform::paths::ensureDir(platform::paths::faxDir());
    }
    // The clock is set through a free function and not held by the fixture, so it is put back here
    // for the tests that follow.
    void TearDown() override { setFaxWallClock({}); }

    void setFaxList(const std::string& text) {
        // The text is pairs of lines, phone then name. A recipient without a name still needs its
        // empty second line, as in "0456\n\n".
        platform::registry().setString(Hive::CurrentUser, kKelvaneKey, "FaxList", text);
    }
    std::string faxListValue() { return KelvaneRegistry(platform::registry()).faxList(); }

    // A page as the hand-over leaves it: 1-bit, 200 dpi, a frame and a bar.
    void writeBmp(int height = 120) {
        test::BmpPicture p;
        p.width = 1700;
        p.height = height;
        p.bpp = 1;
        p.palette = {{0, 0, 0}, {255, 255, 255}};
        p.pixel = [](int x, int y) -> test::Rgb {
            // A frame four pixels thick at the left and top, and a slanted bar: row 10 has it at x
            // = 111 to 169, row 11 at 112 to 170. From row 4 on neighbouring rows differ, so a
            // lost or repeated row shows in the comparison.
            const bool black = x < 4 || y < 4 || (x > 100 + y && x < 160 + y);
            return black ? test::Rgb{0, 0, 0} : test::Rgb{1, 1, 1};
        };
        test::writeFile(main_.bmpFile(), test::makeBmp(p));
    }

    // Runs the window's queue and the line until done() holds.
    void pump(const std::function<bool()>& done) {
        // The limit turns a send that never ends into a failure. A failed ASSERT leaves only
        // pump(), and the calling test goes on from there.
        for (int guard = 0; !done(); ++guard) {
            ASSERT_LT(guard, 10000);
            // Posted work goes first, because it may open, close or replace the line. The line
            // runs only when the queue is empty, and only until it posts something.
            if (window_.hasPosted()) {
                window_.runPosted();
                continue;
            }
            auto* d = main_.FxComPort1.dispatcher();
            // With an empty queue and no dispatcher nothing can make done() true any more.
            ASSERT_NE(d, nullptr) << "nothing left to run";
            ASSERT_TRUE(d->run([&] { return window_.hasPosted(); })) << transcript();
        }
    }
    void sendAndWait() {
        main_.KelvaneClick();
        // busy() is tested before anything is run, so a send that already failed inside the click
        // returns at once.
        pump([&] { return !main_.busy(); });
    }

    // The received page: blank rows, the header, then the one page of the fax file.
    void expectPageEquals(const sim::modem::SimPage& page, const std::string& header) {
        // The comparison below looks at a single page, so a fax file with more pages must stop
        // here.
        ASSERT_EQ(test::decodeApf(main_.apfFile()).pages.size(), 1u);
        test::expectPageEquals(page, root_.path() / ("rx" + std::to_string(page.number) + ".tif"), main_.apfFile(), 1,
                               header);
    }

    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& b : root_.messages().boxes()) out.push_back(b.text);
        return out;
    }
    std::string transcript() { return line_.modem ? line_.modem->modem().transcript().toText() : std::string(); }
    int dials() {
        int n = 0;
        // Only the current modem is asked. Each open builds a new one, so dials made before a
        // reopening are not counted.
        for (const auto& c : line_.modem->modem().transcript().commands) n += c.starts_with("ATD");
        return n;
    }
    std::string history() {
        const auto b = test::readFile(platform::paths::modelDir() / "KVFAX.HIS");
        return {b.begin(), b.end()};
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        // The search goes on one character after each hit, so overlapping matches count too.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // First, so that the temporary root exists before the registry and the paths are used, and
    // goes last.
    k470::test::TempRoot root_;
    SameThreadWindow window_;
    SimLine line_{window_};
    ScriptedUi ui_;
    // Last, because it takes references to the members above. It is destroyed before them.
    TkvMain main_{platform::registry(), ui_, line_, window_};
};

TEST_F(MainForm, CleanBatchSendsToEveryoneAndEnds) {
    setFaxList("0123\nSmith\n0456\n\n");
    writeBmp();
    main_.FormShow();
    ASSERT_EQ(main_.rows.size(), 2u);
    EXPECT_TRUE(main_.sendEnabled);
    sendAndWait();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Finished: No error"}));
    EXPECT_TRUE(main_.closed());
    // The list empties as jobs succeed, while the stored FaxList, checked below, keeps both
    // recipients.
    EXPECT_TRUE(main_.rows.empty());
    const auto& pages = line_.modem->modem().transcript().pages;
    ASSERT_EQ(pages.size(), 2u) << transcript();
    // The name is the header's recipient (the phone number when there is none); the engine sends
    // the station ID in capitals.
    expectPageEquals(pages[0], "To : Smith          2026-12-17 09:05                      From : VELKARO_K470 ");
    expectPageEquals(pages[1], "To : 0456          2026-12-17 09:05                      From : VELKARO_K470 ");
    EXPECT_FALSE(pages[0].fine);
    EXPECT_FALSE(pages[0].wide);
    EXPECT_EQ(dials(), 2);
    EXPECT_TRUE(std::filesystem::exists(main_.apfFile()));
    EXPECT_EQ(faxListValue(), "0123\nSmith\n0456\n\n");
    const std::string h = history();
    EXPECT_EQ(count(h, " started at "), 2);
    EXPECT_EQ(count(h, " finished OK at "), 2);
    EXPECT_EQ(count(h, "Transmit " + main_.apfFile().string() + " to 0456"), 1);
    // Each history record ends with a closing bracket and an empty line, so two jobs give two such
    // endings.
    EXPECT_EQ(count(h, ")\r\n\r\n"), 2);
    EXPECT_FALSE(main_.FxComPort1.isOpen());
    // The port's trace and dispatch log went beside the program.
    EXPECT_TRUE(std::filesystem::exists(platform::paths::modelDir() / "KELVANE.TRC"));
    EXPECT_TRUE(std::filesystem::exists(platform::paths::modelDir() / "KELVANE.LOG"));
}

TEST_F(MainForm, StoredOptionsShapeTheFirstSend) {
    setFaxList("01\nA\n");
    // A stored 1 asks for high resolution, the wide page and left justification in turn.
    for (const char* name : {"Resolution", "FaxWidth", "Position"})
        platform::registry().setDword(Hive::CurrentUser, kKelvaneKey, name, 1);
    line_.cfg.dis[2] = 0x01;  // the receiver takes 2048-pixel lines
    writeBmp();
    main_.FormShow();
    sendAndWait();
    const auto& pages = line_.modem->modem().transcript().pages;
    ASSERT_EQ(pages.size(), 1u) << transcript();
    EXPECT_TRUE(pages[0].fine);
    EXPECT_TRUE(pages[0].wide);
    expectPageEquals(pages[0], "To : A          2026-12-17 09:05                      From : VELKARO_K470 ");
    // Left justified: the picture's frame starts at the converter's 50-pixel margin.
    const test::Decoded file = test::decodeApf(main_.apfFile());
    const auto& row = file.pages.at(0).rows.at(0);
    // The picture's top row is black from its first pixel, so pixels 0 to 49 are the white margin
    // and pixel 50 is the first black one.
    EXPECT_FALSE(row[49]);
    EXPECT_TRUE(row[50]);
}

TEST_F(MainForm, BusyLastJobKeepsTheProgramAndTheRecipient) {
    setFaxList("01\nA\n02\nB\n03\nC\n");
    platform::registry().setString(Hive::CurrentUser, kKelvaneKey, "DialAttempts", "2");
    writeBmp();
    // Three outcomes serve four dials: 01 and 02 get through, and 03 is busy at its first attempt.
    // The fourth dial has no entry of its own, and the job still ends as busy.
    line_.cfg.dialOutcomes = {DialOutcome::Fax, DialOutcome::Fax, DialOutcome::Busy};
    main_.FormShow();
    sendAndWait();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Finished: Called fax number was busy"}));
    EXPECT_FALSE(main_.closed());
    // Recipients that were served leave the list and the failed one stays, which also keeps the
    // program open.
    ASSERT_EQ(main_.entries, (std::vector<std::string>{"03^C"}));
    EXPECT_EQ(main_.rows.size(), 1u);
    // One dial each for 01 and 02, and two for 03 because DialAttempts is 2: 1 + 1 + 2 = 4.
    EXPECT_EQ(dials(), 4);
    EXPECT_EQ(faxListValue(), "01\nA\n02\nB\n03\nC\n");
    const std::string h = history();
    // The history counts jobs, not dials: three starts for four dials, split into two successes
    // and one failure.
    EXPECT_EQ(count(h, " started at "), 3);
    EXPECT_EQ(count(h, " finished OK at "), 2);
    EXPECT_EQ(count(h, "Transmit failed at "), 1);
    EXPECT_FALSE(main_.FxComPort1.isOpen());
    // A second press sends again (to the one left).
    EXPECT_TRUE(main_.sendEnabled);
}

TEST_F(MainForm, MissingPageFailsEveryJobVisibly) {
    setFaxList("01\nA\n02\nB\n");
    // An old fax file stands in the way on purpose. If a failed conversion left it there, the jobs
    // would go on to send a stale page.
    test::writeFile(main_.apfFile(), {'o', 'l', 'd'});
    main_.FormShow();
    sendAndWait();
    // The conversion fails once for the whole batch and not once for each recipient. The closing
    // message then gives the error of the jobs, which found no fax file.
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{"Error: Unsupported graphics file format", "Finished: File not found"}));
    EXPECT_FALSE(std::filesystem::exists(main_.apfFile()));
    EXPECT_FALSE(main_.closed());
    EXPECT_EQ(main_.entries.size(), 2u);
    EXPECT_EQ(count(history(), "Transmit failed at "), 2);
    EXPECT_EQ(dials(), 0);
}

TEST_F(MainForm, SecondPressWhileBusyOnlyBeeps) {
    setFaxList("01\nA\n");
    writeBmp();
    main_.FormShow();
    main_.KelvaneClick();
    main_.KelvaneClick();
    main_.kvAddClick();
    // The first press starts the send, and the second press and the Add click give one beep each.
    EXPECT_EQ(ui_.beeps, 2);
    pump([&] { return !main_.busy(); });
    // The ignored press must neither open the line again nor dial again.
    EXPECT_EQ(line_.opens, 1);
    EXPECT_EQ(dials(), 1);
}

TEST_F(MainForm, LineOpenFailureClearsBusy) {
    setFaxList("01\nA\n");
    writeBmp();
    main_.FormShow();
    line_.failOpen = true;
    main_.KelvaneClick();
    EXPECT_FALSE(main_.busy());
    EXPECT_EQ(boxTexts().back(), "Line unavailable");
    // failOpen is still set, so this press fails like the first. That it does not beep shows the
    // form no longer counts itself busy.
    main_.KelvaneClick();
    EXPECT_EQ(ui_.beeps, 0);
}

TEST_F(MainForm, StoredNonNumberStopsTheSend) {
    setFaxList("01\nA\n");
    platform::registry().setString(Hive::CurrentUser, kKelvaneKey, "RetryWait", "soon");
    main_.FormShow();
    main_.KelvaneClick();
    EXPECT_FALSE(main_.busy());
    // The settings are read before the line is touched, so a bad value costs no call.
    EXPECT_EQ(line_.opens, 0);
    ASSERT_EQ(boxTexts().size(), 1u);
    // The message must contain the offending text, so that the user can tell which value to
    // correct.
    EXPECT_NE(boxTexts()[0].find("soon"), std::string::npos);
}

TEST_F(MainForm, ExitDuringACallHangsUpClosesTheLineAndEnds) {
    setFaxList("01\nA\n02\nB\n");
    writeBmp(400);
    main_.FormShow();
    bool exited = false;
    main_.FxKelvane1.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        // The status handler can be called many times with the same progress, so the flag makes
        // sure Exit is pressed once, from inside the running call.
        if (!exited && f.FaxProgress() == 4804) {
            exited = true;
            main_.kvExitClick();
        }
    };
    main_.KelvaneClick();
    // Waits for the window to close and not just for the end of the send, since exit has to hang
    // up and close the port first.
    pump([&] { return main_.closed(); });
    EXPECT_TRUE(exited);
    EXPECT_FALSE(main_.FxComPort1.isOpen());
    EXPECT_FALSE(line_.modem->modem().dcd()) << transcript();
    // The second recipient is still listed, but after the exit it must not be dialled.
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(count(history(), "(Cancel requested)"), 1);
}

TEST_F(MainForm, FirstStartWithoutListOpensAddAndCancelDisablesSending) {
    main_.FormShow();
    // With no stored list FormShow opens the add dialog by itself. The script is empty, so the
    // dialog is cancelled and there is nobody to send to.
    EXPECT_EQ(ui_.namesShown.size(), 1u);
    EXPECT_FALSE(main_.sendEnabled);
    EXPECT_FALSE(main_.modifyEnabled);
    EXPECT_EQ(main_.faxList.flActionCaption, "&Add");
    EXPECT_EQ(main_.captions.at(""), "Kelvane");

    // Three kinds of recipient: an ordinary one, one without a name, and one whose 30-character
    // name is longer than its column.
    ui_.faxList = {add("0123456", "Smith"), add("p", ""), add("9", std::string(30, 'N'))};
    main_.kvAddClick();
    main_.kvAddClick();
    main_.kvAddClick();
    EXPECT_TRUE(main_.sendEnabled);
    // The stored text keeps all 30 characters of the name. Only the displayed row, checked below,
    // cuts it to 20.
    EXPECT_EQ(faxListValue(), "0123456\nSmith\np\n\n9\n" + std::string(30, 'N') + "\n");
    EXPECT_EQ(main_.entries, (std::vector<std::string>{"0123456^Smith", "p", "9^" + std::string(30, 'N')}));
    EXPECT_EQ(main_.rows[0].size(), 41u);
    EXPECT_EQ(main_.rows[2], "9                    " + std::string(20, 'N'));
}

TEST_F(MainForm, ModifyAndDeleteRewriteThePair) {
    setFaxList("1\nA\n2\nB\n3\nC\n");
    main_.FormShow();
    main_.kvModifyClick();  // no selection: nothing
    main_.selected = 1;
    // The answer clears the name as well, so the pair becomes "22" and an empty line, and the pair
    // after it keeps its place.
    ui_.faxList = {add("22", "")};
    main_.kvModifyClick();
    EXPECT_EQ(ui_.namesShown.back(), "B");
    EXPECT_EQ(main_.faxList.flActionCaption, "&Modify");
    EXPECT_EQ(faxListValue(), "1\nA\n22\n\n3\nC\n");
    EXPECT_EQ(main_.entries[1], "22");
    main_.kvDeleteClick();
    EXPECT_EQ(faxListValue(), "1\nA\n3\nC\n");
    // Row 1 was deleted and C moved up into it, so the index stays the same while the selected
    // recipient changes.
    EXPECT_EQ(main_.selected, 1);
    // C is now the last row. Deleting it has to move the selection back to A, or the next click
    // would delete nothing.
    main_.kvDeleteClick();
    main_.kvDeleteClick();
    EXPECT_TRUE(main_.rows.empty());
    EXPECT_FALSE(main_.sendEnabled);
    EXPECT_FALSE(main_.deleteEnabled);
    EXPECT_EQ(faxListValue(), "");
}

TEST_F(MainForm, JobMessagesQueueNamesFromTheProfile) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the form reads it.
    std::ofstream(platform::paths::windowsDir() / "KELVANE.INI") << "[FaxJobs]\r\nJob 3=Jones\r\nJob 4=Brown\r\n";
    setFaxList("1\nA\n");
    main_.FormShow();
    // Job 4 arrives while the dialog for job 3 is open: the running loop takes it.
    ui_.faxList = {[&](TkvFaxList& d) {
                       // 0x104 leads to "Job 4": the low byte is the job number and the byte above
                       // it plays no part.
                       main_.OnFaxJobMessage(0x104);
                       // Only the phone number is filled in. The name stays as the dialog received
                       // it, which is how Jones reaches the stored list.
                       d.flPhoneNumber = "33";
                       return TModalResult::mrOk;
                   },
                   add("44", "Brown")};
    main_.OnFaxJobMessage(3);
    EXPECT_EQ(ui_.namesShown, (std::vector<std::string>{"Jones", "Brown"}));
    platform::IniFile ini(platform::paths::windowsDir() / "KELVANE.INI");
    // The default comes back because a job's name is removed from the profile once it has been
    // taken.
    EXPECT_EQ(ini.GetString("FaxJobs", "Job 3", "gone"), "gone");
    EXPECT_EQ(ini.GetString("FaxJobs", "Job 4", "gone"), "gone");
    EXPECT_EQ(faxListValue(), "1\nA\n33\nJones\n44\nBrown\n");
    main_.OnFaxJobMessage(9);
    // A job without a profile entry still opens the dialog, with an empty name. No answer is left,
    // so it is cancelled.
    EXPECT_EQ(ui_.namesShown.back(), "");
}

TEST_F(MainForm, RecipientAddedDuringABatchIsSentInIt) {
    std::ofstream(platform::paths::windowsDir() / "KELVANE.INI") << "[FaxJobs]\nJob 5=Late\n";
    setFaxList("01\nA\n");
    writeBmp();
    main_.FormShow();
    ui_.faxList = {add("05", "Late")};
    bool sent = false;
    main_.FxKelvane1.OnFaxStatus = [&](TFxCustomAbstractFax& f, bool, bool) {
        if (!sent && f.FaxProgress() == 4802) {
            // Set before the call, so that a repeated status with the same progress does not add
            // the recipient twice.
            sent = true;
            // Unlike a click on Add, which only beeps during a send, a job message is accepted
            // while the batch runs.
            main_.OnFaxJobMessage(5);
        }
    };
    sendAndWait();
    // One dial for the recipient stored at the start and one for the late one, both before the
    // batch ends.
    EXPECT_EQ(dials(), 2) << transcript();
    EXPECT_EQ(line_.modem->modem().transcript().pages.size(), 2u);
    EXPECT_TRUE(main_.closed());
    EXPECT_EQ(faxListValue(), "01\nA\n05\nLate\n");
}

TEST_F(MainForm, ListWithoutACompletePairSendsNothingAndEnds) {
    // A phone line without its name line is not a pair. The text is not empty, so sending is
    // enabled, but the batch has no job and ends without an error.
    setFaxList("123\n");
    writeBmp();
    main_.FormShow();
    EXPECT_TRUE(main_.sendEnabled);
    sendAndWait();
    EXPECT_EQ(dials(), 0);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Finished: No error"}));
    EXPECT_TRUE(main_.closed());
}

TEST(SetupSwitch, OnlyTheExactSwitch) {
    const char* s[] = {"kelvane", "/S"};
    const char* lower[] = {"kelvane", "/s"};
    // With one argument there is no switch to look at, so the count has to be checked before the
    // second element is read.
    const char* none[] = {"kelvane"};
    EXPECT_TRUE(isSetupOnly(2, s));
    EXPECT_FALSE(isSetupOnly(2, lower));
    EXPECT_FALSE(isSetupOnly(1, none));
}

TEST_F(MainForm, HiddenFontButtonsEditTheComponentsFontsButOnlyWhenIdle) {
    // The handler and the font it edits are held as member pointers, so both buttons go through
    // the same steps.
    struct Case {
        const char* name;
        void (TkvMain::*click)();
        TFaxFontSpec TFxKelvane::*font;
    } cases[] = {{"header", &TkvMain::HdrFontBtnClick, &TFxKelvane::EnhHeaderFont},
                 {"cover", &TkvMain::CvrFontBtnClick, &TFxKelvane::EnhFont}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reference into the component, so the checks below see what the click changed.
        TFaxFontSpec& font = main_.FxKelvane1.*c.font;
        font = {"Before", -11};
        ui_.fontsShown.clear();
        // Cancelled: the font stays.
        ui_.fontAnswer.reset();
        (main_.*c.click)();
        EXPECT_EQ(ui_.fontsShown, (std::vector<std::string>{"Before"}));
        EXPECT_EQ(font.family, "Before");
        ui_.fontAnswer = TFaxFontSpec{"Chosen", -15};
        (main_.*c.click)();
        EXPECT_EQ(font.family, "Chosen");
        EXPECT_EQ(font.height, -15);
    }
    // While a send runs the buttons only beep.
    setFaxList("01\nA\n");
    writeBmp();
    main_.FormShow();
    main_.KelvaneClick();
    ASSERT_TRUE(main_.busy());
    ui_.fontsShown.clear();
    main_.HdrFontBtnClick();
    main_.CvrFontBtnClick();
    EXPECT_TRUE(ui_.fontsShown.empty());
    EXPECT_EQ(ui_.beeps, 2);
    // Lets the call finish, so that the fixture is not torn down in the middle of a send.
    pump([&] { return !main_.busy(); });
}

}  // namespace
}  // namespace k470::kelvane
