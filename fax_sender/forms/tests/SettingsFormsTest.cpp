// The stored settings as a send reads them, the settings and options dialogs, and the captions.
#include "fax_sender/forms/KelvaneSettings.h"
#include "fax_sender/forms/KelvaneStrings.h"
#include "fax_sender/forms/TkvSetup.h"
#include "platform/testsupport/TestRoot.h"

#include <functional>
#include <gtest/gtest.h>

namespace k470::kelvane {
namespace {

using platform::Hive;
using platform::RegValue;

struct ScriptedUi : IFaxUi {
    // A test replaces this to play the user in the options dialog. Left alone, it cancels.
    std::function<TModalResult(TkvOptionForm&)> option = [](TkvOptionForm&) { return TModalResult::mrCancel; };
    int beeps = 0;
    int deviceDialogs = 0;
    void beep() override { ++beeps; }
    TModalResult runFaxList(TkvFaxList&) override { return TModalResult::mrCancel; }
    TModalResult runSetup(TkvSetup&) override { return TModalResult::mrCancel; }
    TModalResult runOption(TkvOptionForm& f) override { return option(f); }
    std::string selectLineDevice() override {
        // Counted, so a test can tell that the port button opened the dialog and how often.
        ++deviceDialogs;
        return "/dev/ttyS1";
    }
    bool chooseFont(TFaxFontSpec&) override { return false; }
};

class Settings : public ::testing::Test {
protected:
    // The value carries its registry type, which matters: the numbers of attempts and seconds are
    // stored as strings, the choices as DWORDs.
    void set(const char* name, RegValue v) { platform::registry().setValue(Hive::CurrentUser, kKelvaneKey, name, v); }
    // Reads afresh on each call, so a value set just before is seen.
    SendSettings read() { return readSendSettings(reg_); }

    test::TempRoot root_;
    KelvaneRegistry reg_{platform::registry()};
    SameThreadWindow window_;
    TFxKelvane fax_{nullptr, window_};
    TFxFaxConverter converter_;
    ScriptedUi ui_;
};

TEST_F(Settings, AbsentValuesGiveTheDefaults) {
    const SendSettings s = read();
    applySendSettings(s, fax_, converter_);
    EXPECT_EQ(fax_.DialAttempts(), 5);
    EXPECT_EQ(fax_.DialRetryWait(), 29);  // 30 s in ticks, read back rounded down
    // 30 seconds times 18.2 timer ticks a second gives 546.
    EXPECT_EQ(fax_.record().fax->retryWait, 546);
    EXPECT_EQ(fax_.FaxClass(), TFaxClass::fcDetect);
    EXPECT_FALSE(fax_.EnhTextEnabled());
    // Centring is on because no Position is stored. The whole option set is compared, so an extra
    // option fails as well as a missing one.
    EXPECT_EQ(converter_.options(),
              optionBit(coCenterImage) | optionBit(coHalfHeight) | optionBit(coYield) | optionBit(coYieldOften));
    EXPECT_EQ(converter_.Resolution, frNormal);
    EXPECT_EQ(converter_.Width, fwNormal);
}

TEST_F(Settings, StoredValuesMapToTheComponentAndConverter) {
    // Values out of range do not all go the same way: -3 attempts become 1 while 0 stays 0, a wait
    // of -5 becomes the default 30, and an unknown class, position or resolution falls back to its
    // default.
    struct Case {
        const char* name;
        RegValue value;
        std::function<bool(const SendSettings&)> check;
    } cases[] = {
        {"DialAttempts", RegValue::fromString("-3"), [](const SendSettings& s) { return s.dialAttempts == 1; }},
        {"DialAttempts", RegValue::fromString("0"), [](const SendSettings& s) { return s.dialAttempts == 0; }},
        {"DialAttempts", RegValue::fromString("65535"), [](const SendSettings& s) { return s.dialAttempts == 65535; }},
        {"RetryWait", RegValue::fromString("-5"), [](const SendSettings& s) { return s.retryWaitSeconds == 30; }},
        {"RetryWait", RegValue::fromString("90"), [](const SendSettings& s) { return s.retryWaitSeconds == 90; }},
        {"FaxClass", RegValue::fromDword(7), [](const SendSettings& s) { return s.faxClass == TFaxClass::fcDetect; }},
        {"FaxClass", RegValue::fromDword(2), [](const SendSettings& s) { return s.faxClass == TFaxClass::fcClass2; }},
        {"Position", RegValue::fromDword(1), [](const SendSettings& s) { return !s.centred; }},
        {"Position", RegValue::fromDword(9), [](const SendSettings& s) { return s.centred; }},
        {"Resolution", RegValue::fromDword(1), [](const SendSettings& s) { return s.resolution == frHigh; }},
        {"Resolution", RegValue::fromDword(5), [](const SendSettings& s) { return s.resolution == frNormal; }},
        {"FaxWidth", RegValue::fromDword(1), [](const SendSettings& s) { return s.width == fwWide; }},
        {"EnhText", RegValue::fromDword(1), [](const SendSettings& s) { return s.enhText; }},
    };
    for (const auto& c : cases) {
        set(c.name, c.value);
        EXPECT_TRUE(c.check(read())) << c.name;
        // Removed after each case, so the next one starts from the defaults and a result cannot
        // come from an earlier value.
        platform::registry().deleteValue(Hive::CurrentUser, kKelvaneKey, c.name);
    }
    set("Position", RegValue::fromDword(1));
    set("FaxWidth", RegValue::fromDword(1));
    set("DialPrefix", RegValue::fromString("9,"));
    applySendSettings(read(), fax_, converter_);
    // Position 1 means left justified, so the centring bit that is set by default must be gone.
    EXPECT_FALSE(converter_.options() & optionBit(coCenterImage));
    EXPECT_EQ(converter_.Width, fwWide);
    EXPECT_EQ(fax_.DialPrefix(), "9,");
}

TEST_F(Settings, WrongTypesAndStoredNonNumbersAreErrors) {
    set("FaxClass", RegValue::fromString("2"));
    // The digit would make a valid class, but it is stored as a string where a DWORD is expected.
    // A wrong type is an error, not a reason to use the default.
    EXPECT_THROW(read(), platform::RegistryError);
    set("FaxClass", RegValue::fromDword(2));
    set("DialAttempts", RegValue::fromDword(5));
    // The reverse case: the attempts are expected as a string and a DWORD is refused.
    EXPECT_THROW(read(), platform::RegistryError);
    set("DialAttempts", RegValue::fromString("abc"));
    EXPECT_THROW(read(), std::runtime_error);
    set("DialAttempts", RegValue::fromString("70000"));  // would wrap to 0: endless redialling
    EXPECT_THROW(read(), std::runtime_error);
    set("DialAttempts", RegValue::fromString("5"));
    set("RetryWait", RegValue::fromString("1e3"));
    // Exponent notation is not a whole number here. Reading just the leading digit would give a
    // wait of 1 second.
    EXPECT_THROW(read(), std::runtime_error);
}

TEST_F(Settings, WholeNumbers) {
    // "0" must count as a success, so the result says whether there is a number, not whether it is
    // non-zero. The last two are the limits of a 32-bit signed integer.
    for (const char* ok : {"0", "-3", "+7", "2147483647", "-2147483648"}) EXPECT_TRUE(parseWholeNumber(ok)) << ok;
    // 2147483648 is one above the upper limit. Blanks, a second sign, a sign alone and trailing
    // characters are refused too, so the whole text has to be the number.
    for (const char* bad : {"", "abc", "5a", " 5", "1.5", "+-1", "--1", "2147483648", "-"})
        EXPECT_FALSE(parseWholeNumber(bad)) << bad;
}

TEST_F(Settings, LanguageFromTheMachineKeyOutOfRangeIsEnglish) {
    EXPECT_EQ(languageIndex(platform::registry()), 0);
    // Only 0 to 2 are languages. 0xFFFFFFFF would be -1 as a signed number, so a check of the
    // upper limit alone would let it through.
    for (auto [stored, want] : {std::pair{1u, 1}, {2u, 2}, {7u, 0}, {0xFFFFFFFFu, 0}}) {
        platform::registry().setDword(Hive::LocalMachine, kLanguageKey, "language", stored);
        EXPECT_EQ(languageIndex(platform::registry()), want) << stored;
    }
}

TEST_F(Settings, SetupDialogFillsChecksAndStores) {
    set("FaxClass", RegValue::fromDword(7));
    set("DialAttempts", RegValue::fromString("9"));
    TkvSetup setup(reg_, ui_);
    setup.FormShow();
    // The stored class 7 is no valid choice, so the dialog shows entry 0, automatic detection.
    EXPECT_EQ(setup.kvFaxClass, 0);
    EXPECT_EQ(setup.kvDialAttempts, "9");
    EXPECT_EQ(setup.kvRetryWait, "30");

    setup.kvDialAttemptsChange("abc");
    // A refused entry goes back to the default 5, not to the 9 that was there before.
    EXPECT_EQ(setup.kvDialAttempts, "5");
    setup.kvRetryWaitChange("x1");
    EXPECT_EQ(setup.kvRetryWait, "30");
    ASSERT_EQ(root_.messages().boxes().size(), 2u);
    EXPECT_EQ(root_.messages().boxes()[0].text, "Invalid value");
    // More attempts than the component counts would wrap to endless redialling: refused.
    setup.kvDialAttemptsChange("65536");
    EXPECT_EQ(setup.kvDialAttempts, "5");
    setup.kvDialAttemptsChange("65535");
    EXPECT_EQ(setup.kvDialAttempts, "65535");
    // A modem string with a line end or a quote is refused; the text stays.
    setup.kvModemInitChange("AT&F");
    setup.kvModemInitChange("AT&F\rATD1");
    setup.kvModemInitChange("AT&F\"");
    EXPECT_EQ(setup.kvModemInit, "AT&F");
    // Five refusals so far: "abc", "x1", "65536" and the two modem strings.
    ASSERT_EQ(root_.messages().boxes().size(), 5u);
    root_.messages().clear();
    // A lone minus is accepted without a message, because it is what the edit holds while a
    // negative number is being typed.
    setup.kvDialAttemptsChange("-");
    setup.kvDialAttemptsChange("-3");
    setup.kvRetryWaitChange("-");
    EXPECT_EQ(root_.messages().boxes().size(), 0u);

    // Cancel writes nothing.
    setup.kvDialPrefix = "0";
    setup.flCancelClick();
    EXPECT_EQ(setup.ModalResult, TModalResult::mrCancel);
    // The edited prefix lived only in the dialog, so the registry still has no such value.
    EXPECT_FALSE(reg_.readString("DialPrefix"));

    setup.kvFaxClass = 2;
    setup.EnhText = true;
    setup.flActionClick();
    EXPECT_EQ(setup.ModalResult, TModalResult::mrOk);
    EXPECT_EQ(reg_.readString("DialPrefix"), "0");
    // The dialog stores the number as typed. The limit is applied when a send reads it, which is
    // why the last check of this block gets 1 attempt.
    EXPECT_EQ(reg_.readString("DialAttempts"), "-3");
    // The wait was left as a lone minus, which is no number, so OK stores the default in its
    // place.
    EXPECT_EQ(reg_.readString("RetryWait"), "30");
    EXPECT_EQ(reg_.readInt("FaxClass"), 2);
    EXPECT_EQ(reg_.readBool("EnhText"), true);
    EXPECT_EQ(read().dialAttempts, 1);

    // The line chosen with the port button is kept by OK for the next start, where K470_FAX_LINE
    // still overrides it.
    EXPECT_EQ(faxLine(reg_), "sim");
    setup.kvSelectComPortClick();
    EXPECT_EQ(ui_.deviceDialogs, 1);
    // Choosing a line only remembers it in the dialog. It is written by the OK that follows.
    EXPECT_FALSE(reg_.readString(kFaxLineValue));
    setup.flActionClick();
    EXPECT_EQ(reg_.readString(kFaxLineValue), "/dev/ttyS1");
    EXPECT_EQ(faxLine(reg_), "/dev/ttyS1");
    ::setenv("K470_FAX_LINE", "/dev/ttyUSB3", 1);
    EXPECT_EQ(faxLine(reg_), "/dev/ttyUSB3");
    ::unsetenv("K470_FAX_LINE");
}

TEST_F(Settings, OptionDialogShowsClampedIndexesAndStoresOnOk) {
    set("Resolution", RegValue::fromDword(5));
    set("FaxWidth", RegValue::fromDword(1));
    TkvSetup setup(reg_, ui_);
    int shownResolution = -1, shownWidth = -1;
    ui_.option = [&](TkvOptionForm& f) {
        shownResolution = f.ResolutionRadioGroup;
        shownWidth = f.WidthRadioGroup;
        // Changed and then cancelled, to show that the edit is dropped with the dialog.
        f.PositionRadioGroup = 1;
        return TModalResult::mrCancel;
    };
    setup.kvOptionClick();
    // The stored 5 is outside the group's choices and is shown as the first one, while the valid
    // width 1 is shown as it is.
    EXPECT_EQ(shownResolution, 0);
    EXPECT_EQ(shownWidth, 1);
    EXPECT_FALSE(reg_.readInt("Position"));
    ui_.option = [](TkvOptionForm& f) {
        f.PositionRadioGroup = 1;
        f.ResolutionRadioGroup = 1;
        return TModalResult::mrOk;
    };
    setup.kvOptionClick();
    EXPECT_EQ(reg_.readInt("Position"), 1);
    EXPECT_EQ(reg_.readInt("Resolution"), 1);
    // The script did not touch the width, so OK must leave the stored 1 and not reset it.
    EXPECT_EQ(reg_.readInt("FaxWidth"), 1);
}

TEST(Captions, ByTagInEachLanguage) {
    // An empty control name stands for the form's own caption, and "#" with a number picks an item
    // of a group, counted from 0. Language 7 does not exist and gives the English text.
    struct Case {
        const FormDef& form;
        int language;
        const char* control;
        const char* want;
    } cases[] = {
        {mainFormDef(), 0, "", "Kelvane"},
        {mainFormDef(), 1, "", "發送傳真"},
        {mainFormDef(), 2, "", "发送传真"},
        {mainFormDef(), 7, "", "Kelvane"},
        {mainFormDef(), 0, "Kelvane", "&Send faxes"},
        {mainFormDef(), 1, "kvExit", "(&X)退出"},
        {setupFormDef(), 0, "kvFaxClass#0", "auto detect"},
        {setupFormDef(), 0, "kvFaxClass#3", "class 2.0"},
        {setupFormDef(), 2, "kvFaxClass#1", "类型 1"},
        {setupFormDef(), 0, "EnhText", "Use Enhanced Text for Fax Headers and Cover Page"},
        {optionFormDef(), 0, "ResolutionRadioGroup#1", "&High resolution (200 x 200 dpi)"},
        {optionFormDef(), 1, "WidthRadioGroup#0", "(&R)正常寬度傳真(每行1728象素)"},
        {faxListFormDef(), 0, "", "Add/modify faxes"},
        {faxListFormDef(), 0, "flCancel", "&Cancel"},
    };
    for (const auto& c : cases) {
        const auto caps = captionsFor(c.form, c.language);
        const auto it = caps.find(c.control);
        // Stops the test when the control has no caption, since the next line would read past the
        // end of the map.
        ASSERT_NE(it, caps.end()) << c.form.name << " " << c.control;
        EXPECT_EQ(it->second, c.want) << c.form.name << " " << c.control << " " << c.language;
    }
    // Edits and tag 0 keep what they have.
    const auto mainCaps = captionsFor(mainFormDef(), 0);
    EXPECT_FALSE(mainCaps.contains("kvStationID"));
    EXPECT_FALSE(mainCaps.contains("kvHeader"));
    // This button reads "&Add" or "&Modify" depending on how the dialog was opened, so the form's
    // fixed captions must not include it.
    EXPECT_FALSE(captionsFor(faxListFormDef(), 0).contains("flAction"));
    EXPECT_EQ(kelvaneStringTable().load(1104), "&Add");
    EXPECT_EQ(kelvaneStringTable().load(3106), "(&M)修改");
}

}  // namespace
}  // namespace k470::kelvane
