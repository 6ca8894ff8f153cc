// The settings file codecs: exact bytes of a known state, save -> load -> save over generated
// records, and hostile files (every truncation, bad counts, crafted strings, implausible values).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "common/archive/CArchive.h"
#include "twain_source/ui/settings/FilmSettingsFile.h"
#include "twain_source/ui/settings/QprFile.h"
#include "twain_source/ui/settings/tests/KnownState.h"

using namespace k470::ds;
using namespace k470::ds::settings;
namespace fs = std::filesystem;

namespace {

// The folder comes from the build as a macro; golden files are read from it and rewritten in it.
const fs::path kData = fs::path(K470_SETTINGS_TEST_DATA);

// A file that cannot be opened yields an empty vector rather than an error, so the caller's size
// or status check is what reports it.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The golden files are the Python reader's input too; K470_WRITE_GOLDENS=1 rewrites them.
void expectGolden(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The variable's presence alone counts, whatever its value. In that mode the comparison below
    // only shows that the file was written and reads back.
    if (std::getenv("K470_WRITE_GOLDENS")) {
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before it is read again below.
        std::ofstream(kData / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::vector<uint8_t> golden = readFile(kData / name);
    // A failed ASSERT leaves this helper only; the calling loop goes on to the next file. Sizes
    // are compared first so that a length change is reported as numbers.
    ASSERT_EQ(golden.size(), bytes.size()) << name;
    EXPECT_TRUE(golden == bytes) << name;
}

// Overwrites one little-endian word in place: 267 becomes 0B 01 00 00. The detour through uint32_t
// gives negative values their two's complement bytes. The caller must keep at + 4 within the
// buffer, since nothing is checked here.
void putI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(uint32_t(v) >> (8 * k));
}

// Both contexts expect host flag 0, which is what the known records carry, and keep the default
// 266 by 364 preview that the frame range checks use.
const QprContext kQpr{true, 0};
const QprContext kParam{false, 0};
const FilmSettingsContext kFilm{0, true};

}  // namespace

// The sizes add up from the sections: 20 header, 24 common, 16 frame and 52 general make 112, then
// 4,360 for colour, 1,108 for grey or 8 for black and white. Multi-task is 20 + 24 + 4 for the
// count, then 4,404 a frame. A film cell has 48 bytes of its own fields and 4,408 of task words,
// after 12 bytes for the whole file.
TEST(SettingsGolden, EveryFamilyHasItsSizeAndExactBytes) {
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        size_t size;
    } cases[] = {
        {"qpr_colour.qpr", SerialiseQpr(known::Single(3), true), 4472},
        {"qpr_grey.qpr", SerialiseQpr(known::Single(1), true), 1220},
        {"qpr_bw.qpr", SerialiseQpr(known::Single(0), true), 120},
        {"qpr_multi3.qpr", SerialiseQpr(known::Multi(3), true), 48 + 3 * 4404},
        {"param_colour.dat", SerialiseQpr(known::Single(3), false), 4472 - 20},
        {"film_2.dat", SerialiseFilmSettings(known::Film(2)), 12 + 2 * 4456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes.size(), c.size) << c.file;
        expectGolden(c.file, c.bytes);
    }
    // The header as the archive spells it: length byte, characters, no terminator.
    const auto colour = SerialiseQpr(known::Single(3), true);
    // Twelve characters and six, each after its length byte, make the 20 bytes. The V after each
    // hex escape is no hex digit, so it ends the escape.
    EXPECT_EQ(std::string(colour.begin(), colour.begin() + 20), std::string("\x0cVelkaro K470\x06Ver2.0"));
}

TEST(SettingsGolden, GoldensParseBackToTheKnownState) {
    const QprParse colour = ParseQpr(readFile(kData / "qpr_colour.qpr"), kQpr);
    ASSERT_TRUE(colour.ok()) << colour.error;
    EXPECT_EQ(colour.record->task.customDpi, 600);
    EXPECT_EQ(colour.record->Family(), AdjustFamily::Colour);
    // Channel 3 was written as 127.5 + 3, which a float holds exactly, so plain equality works.
    EXPECT_EQ(colour.record->task.channel[3].midtone, 130.5f);

    const QprParse multi = ParseQpr(readFile(kData / "qpr_multi3.qpr"), kQpr);
    ASSERT_TRUE(multi.ok()) << multi.error;
    ASSERT_EQ(multi.record->frames.size(), 3u);
    // Frame 2 of the known state: 10 + 40, 20 + 60, 60 + 40, 120 + 60.
    EXPECT_EQ(multi.record->frames[2].rect, (k470::ui::IRect{50, 80, 100, 180}));
    EXPECT_EQ(multi.record->frames[1].task.customDpi, 601);
    EXPECT_EQ(multi.record->frames[1].task.sizeIndex, 0);  // not stored

    const FilmSettingsParse film = ParseFilmSettings(readFile(kData / "film_2.dat"), kFilm);
    ASSERT_EQ(film.status, FilmSettingsParse::Status::Ok) << film.error;
    // The film reader replaces bad fields instead of refusing the file, so an Ok status alone
    // would not show that the values survived; the count must be zero as well.
    EXPECT_EQ(film.defaulted, 0);
    EXPECT_EQ(film.record.cells[1].task.sizeIndex, 1);
    // Compared as integers, because a NaN never equals itself as a float.
    EXPECT_EQ(film.record.cells[1].task.adjust.spare2[2], int32_t(0x7fc00001u));  // NaN kept bit for bit
}

// A saved file read into its task and written again is the same file; one setting changed changes
// its word alone. Offsets in the single-frame colour .QPR: common 20..43, frame 44..59, general
// 60..111, channels' brightness, contrast, gamma 112..159, threshold 160, sharpness 164, tone from
// 168 (1,040 bytes a channel), levels from 4328 (20), hue/saturation/lightness from 4408 (12), flags
// 4456..4464, page 4468.
TEST(SettingsGolden, SavedFilesReadIntoTheTaskAndWriteBackByteForByte) {
    for (const char* name : {"qpr_colour.qpr", "qpr_grey.qpr", "qpr_bw.qpr", "qpr_multi3.qpr", "param_colour.dat"}) {
        // The extension decides the form: .qpr files carry the header strings, the .dat file does
        // not. Reading and writing must use the same choice.
        const bool header = std::string(name).ends_with(".qpr");
        const std::vector<uint8_t> bytes = readFile(kData / name);
        const QprParse p = ParseQpr(bytes, {header, 0});
        ASSERT_TRUE(p.ok()) << name << ": " << p.error;
        EXPECT_TRUE(SerialiseQpr(*p.record, header) == bytes) << name;
    }

    const std::vector<uint8_t> saved = readFile(kData / "qpr_colour.qpr");
    // Dereferenced without a check: the loop above has already asserted that this same file
    // parses, so it has to stay first.
    const ScanSettingsRecord original = *ParseQpr(saved, kQpr).record;
    // The inverse of putI32: four little-endian bytes back into a signed word.
    auto word = [](const std::vector<uint8_t>& b, size_t at) {
        return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                       uint32_t(b[at + 3]) << 24);
    };
    auto bits = [](float f) { return std::bit_cast<int32_t>(f); };
    struct Case {
        const char* what;
        std::function<void(TaskSettings&, PanelView&)> change;
        // Byte offset of the word, counted from the start of the file. For the green curve's last
        // entry: tone at 168, two channels of 1,040 before it give 2248, 16 bytes of curve points
        // give 2264, and entry 255 lies 1,020 further, at 3284. Brightness, contrast and gamma go
        // together by channel, so blue gamma is 112 + 3 * 12 + 8 = 156.
        size_t at;
        // The word expected at that offset; floats are given as their bit pattern, so one integer
        // comparison serves both kinds.
        int32_t written;
    } cases[] = {
        {"quarter turns", [](TaskSettings& t, PanelView&) { t.quarterTurns = 3; }, 32, 3},
        {"frame right", [](TaskSettings& t, PanelView&) { t.frame.right = 150; }, 52, 150},
        {"600 dpi from the list", [](TaskSettings& t, PanelView&) { SetResolutionIndex(t, 6); }, 64, 6},
        {"custom value", [](TaskSettings& t, PanelView&) { SetCustomDpi(t, 1000); }, 88, 1000},
        {"size", [](TaskSettings& t, PanelView&) { t.sizeIndex = 2; }, 68, 2},
        {"descreen", [](TaskSettings& t, PanelView&) { t.descreen = 0; }, 76, 0},
        {"auto crop", [](TaskSettings& t, PanelView&) { t.autoCrop = 1; }, 80, 1},
        {"auto level", [](TaskSettings& t, PanelView&) { t.autoLevel = 0; }, 84, 0},
        {"channel combo", [](TaskSettings&, PanelView& v) { v.channel = 3; }, 92, 3},
        {"master brightness", [](TaskSettings& t, PanelView&) { t.channel[0].brightness = 50; }, 112, 50},
        {"blue gamma", [](TaskSettings& t, PanelView&) { t.channel[3].gamma = 1.0f; }, 156, bits(1.0f)},
        {"threshold", [](TaskSettings& t, PanelView&) { t.threshold = 200; }, 160, 200},
        {"sharpness", [](TaskSettings& t, PanelView&) { t.sharpness = 1; }, 164, 1},
        {"green curve's last entry", [](TaskSettings& t, PanelView&) { t.channel[2].curve[255] = 7; }, 3284, 7},
        {"red midtone", [](TaskSettings& t, PanelView&) { t.channel[1].midtone = 100.0f; }, 4364, bits(100.0f)},
        {"blue lightness", [](TaskSettings& t, PanelView&) { t.channel[3].lightness = 9; }, 4452, 9},
        {"levels adjusted", [](TaskSettings& t, PanelView&) { t.levelsAdjusted = 0; }, 4464, 0},
        {"page", [](TaskSettings&, PanelView& v) { v.page = 0; }, 4468, 0},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up from one case to the next.
        ScanSettingsRecord r = original;
        c.change(r.task, r.view);
        const std::vector<uint8_t> written = SerialiseQpr(r, true);
        ASSERT_EQ(written.size(), saved.size()) << c.what;
        EXPECT_EQ(word(written, c.at), c.written) << c.what;
        for (size_t at = 0; at < saved.size(); ++at) {
            // Skips the four bytes of the word under test. Dividing by 4 works because the header
            // is 20 bytes and every later field is one word, so offsets are multiples of 4: bytes
            // 88..91 all give 22.
            if (at / 4 == c.at / 4) continue;
            ASSERT_EQ(written[at], saved[at]) << c.what << ": byte " << at << " changed too";
        }
        const QprParse back = ParseQpr(written, kQpr);
        ASSERT_TRUE(back.ok()) << c.what << ": " << back.error;
        // Compares the task only; the channel combo and page cases belong to the view and rest on
        // the word check above.
        EXPECT_TRUE(back.record->task == r.task) << c.what;
    }
}

// ---- save -> load -> save over generated valid records ------------------------------------------

namespace {

// Draws records whose stored values all lie inside the readers' rules, so a refusal or a replaced
// field is a failure of the codec. All draws share one generator: adding or reordering a draw
// changes every record after it. The distributions are implementation-defined, so another standard
// library gives other records from the same seed.
struct Gen {
    std::mt19937 rng;
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    float f(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // The four sides are drawn independently, so left may exceed right and top may exceed bottom;
    // the round trip expects such rectangles to be accepted and kept as they are.
    k470::ui::IRect rect(int w, int h) { return {i(0, w), i(0, h), i(0, w), i(0, h)}; }

    ScanTaskParams task(bool film) {
        ScanTaskParams t;
        static constexpr int kBits[] = {1, 8, 16, 24, 48};
        t.source = i(0, 2);
        t.modeIndex = i(0, 4);
        t.bitsPerPixel = kBits[i(0, 4)];
        t.xResIndex = t.yResIndex = i(0, 10);
        // Must follow the resolution draw: index 10 is the custom one and needs at least 50 dpi,
        // while the list entries store 0.
        t.customDpi = t.xResIndex == 10 ? i(50, 24000) : 0;
        // Drawn for film cells only, because the frame form does not store the size index; the
        // spare words below follow the same rule.
        if (film) t.sizeIndex = i(0, 2);
        t.descreenIndex = i(0, 3);
        t.sharpness = i(0, 2);
        t.autoCrop = i(0, 1);
        t.autoLevel = i(0, 1);
        t.adjust.fitted = i(0, 1);
        t.adjust.adjusted = i(0, 1);
        for (auto& c : t.curves)
            for (auto& v : c) v = i(0, 255);
        for (int c = 0; c < 4; ++c) {
            t.curvePoint1[c] = {i(0, 255), i(0, 255)};
            t.curvePoint2[c] = {i(0, 255), i(0, 255)};
            AdjustValues& a = t.adjust;
            a.outputShadow[c] = i(0, 255), a.outputHighlight[c] = i(0, 255);
            a.inputShadow[c] = i(0, 255), a.inputHighlight[c] = i(0, 255);
            a.lightness[c] = i(0, 255), a.hue[c] = i(0, 360), a.saturation[c] = i(0, 255);
            a.brightness[c] = i(-127, 127), a.contrast[c] = i(-127, 127);
            a.gamma[c] = f(0.1f, 9.9f), a.levelsGamma[c] = f(0.1f, 9.9f);
        }
        t.adjust.threshold = i(0, 255);
        if (film) {
            // Any 32-bit pattern, NaNs included, since these words have no rule and must come back
            // bit for bit.
            for (int k = 1; k < 5; ++k) t.adjust.spare2[k] = int32_t(rng());
        }
        return t;
    }

    ScanSettingsRecord qpr(bool host) {
        ScanSettingsRecord r;
        r.hostFlag = host;
        r.multiTask = i(0, 1);
        TaskSettings& t = r.task;
        t.filmMode = i(0, 1);
        t.quarterTurns = i(0, 3), t.mirror = i(0, 1), t.flip = i(0, 1);
        // Zero frames is a case of its own: the record is multi-task yet still carries the general
        // and adjustment parts. With one frame or more, what is drawn below for those parts is not
        // written.
        if (r.multiTask)
            for (int n = i(0, 8); n > 0; --n) r.frames.push_back({rect(266, 364), task(false)});
        else
            t.frame = rect(266, 364);
        t.source = i(0, 2);
        const int resIndex = i(0, 10);
        t.sizeIndex = i(0, 2);
        // The highest index depends on the host flag and on the source, which must therefore be
        // drawn first. Without the flag, source 0 allows 0..4 and the others 0..3; with it, 0..2
        // and 0..1.
        t.colourIndex = i(0, host ? (t.source ? 1 : 2) : (t.source ? 3 : 4));
        t.descreen = i(0, 3), t.autoCrop = i(0, 1), t.autoLevel = i(0, 1), t.customDpi = i(50, 24000);
        SetResolutionIndex(t, resIndex);
        r.view.channel = i(0, 3);
        // The flags are independent, so none or several panels may be selected; each only has to
        // be 0 or 1.
        for (auto& s : r.view.selected) s = i(0, 1);
        t.threshold = i(0, 255), t.sharpness = i(0, 2), r.view.page = i(0, 2);
        t.basicAdjusted = i(0, 1), t.curveFitted = i(0, 1), t.levelsAdjusted = i(0, 1);
        for (ChannelAdjust& c : t.channel) {
            c.brightness = i(-127, 127), c.contrast = i(-127, 127), c.gamma = f(0.1f, 9.9f);
            c.point1 = {i(0, 255), i(0, 255)}, c.point2 = {i(0, 255), i(0, 255)};
            for (auto& v : c.curve) v = i(0, 255);
            c.outputShadow = i(0, 255), c.outputHighlight = i(0, 255), c.inputShadow = i(0, 255),
            c.inputHighlight = i(0, 255);
            c.midtone = f(0, 255), c.hue = i(0, 360), c.saturation = i(0, 255), c.lightness = i(0, 255);
        }
        return r;
    }

    FilmSettingsRecord film(bool host) {
        FilmSettingsRecord r;
        r.hostFlag = host;
        for (int n = i(0, 5); n > 0; --n) {
            FilmCellRecord c;
            for (float& v : c.crop) v = f(0, 1);
            c.scanRect = rect(5000, 5000);
            c.flip = i(0, 1), c.mirror = i(0, 1), c.quarterTurns = i(0, 3), c.valid = i(0, 1);
            c.task = task(true);
            r.cells.push_back(c);
        }
        // Stays at or below the last cell, because the reader clamps a higher index and the bytes
        // would then differ. With no cells the only possible draw is -1.
        r.current = i(-1, int(r.cells.size()) - 1);
        return r;
    }
};

}  // namespace

TEST(SettingsRoundTrip, SaveLoadSaveIsByteIdenticalOverGeneratedRecords) {
    // The fixed seed makes a failing round repeat on the next run with the same library.
    Gen g{std::mt19937(470)};
    for (int round = 0; round < 300; ++round) {
        const bool host = round % 2;
        // Every third round leaves the header out. Since the host flag alternates by two, six
        // rounds in a row cover all four pairings of header and host flag.
        const bool header = round % 3 != 0;
        const auto bytes = SerialiseQpr(g.qpr(host), header);
        const QprParse p = ParseQpr(bytes, {header, host});
        ASSERT_TRUE(p.ok()) << "round " << round << ": " << p.error;
        // Bytes are compared rather than records, because generated fields that the chosen form
        // does not store cannot come back.
        ASSERT_EQ(SerialiseQpr(*p.record, header), bytes) << "round " << round;

        const auto film = SerialiseFilmSettings(g.film(host));
        const FilmSettingsParse fp = ParseFilmSettings(film, {host, round % 4 == 0});
        ASSERT_EQ(fp.status, FilmSettingsParse::Status::Ok) << fp.error;
        EXPECT_EQ(fp.defaulted, 0);
        ASSERT_EQ(SerialiseFilmSettings(fp.record), film) << "round " << round;
    }
}

// ---- hostile files -----------------------------------------------------------------------------

TEST(SettingsHostile, EveryTruncationOfEveryFamilyIsRefused) {
    // One sample for each record layout, so that the cuts below fall inside every kind of section.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool header;
    } qprs[] = {
        {"colour", SerialiseQpr(known::Single(3), true), true},  {"grey", SerialiseQpr(known::Single(1), true), true},
        {"bw", SerialiseQpr(known::Single(0), true), true},      {"multi", SerialiseQpr(known::Multi(3), true), true},
        {"param", SerialiseQpr(known::Single(3), false), false},
    };
    for (const Case& c : qprs) {
        // Runs from the empty file to one byte short of the whole, so cuts inside a word are tried
        // as well as cuts between fields.
        for (size_t len = 0; len < c.bytes.size(); ++len) {
            const QprParse p = ParseQpr(std::span(c.bytes).first(len), {c.header, 0});
            ASSERT_FALSE(p.ok()) << c.name << " cut at " << len;
            // The record must be absent too, not just the status bad, so a caller has no half-read
            // settings to apply.
            ASSERT_FALSE(p.record) << c.name << " cut at " << len;
            // .QPR: the short-file check up to 49 bytes, then the archive's end.
            if (c.header && len < kQprMinBytes) {
                ASSERT_EQ(p.status, QprParse::Status::TooShort);
            }
        }
    }
    // Film settings tolerate bad values but not missing bytes: a cut anywhere makes the file
    // Malformed instead of filling the rest with defaults.
    const auto film = SerialiseFilmSettings(known::Film(3));
    for (size_t len = 0; len < film.size(); ++len)
        ASSERT_EQ(ParseFilmSettings(std::span(film).first(len), kFilm).status, FilmSettingsParse::Status::Malformed)
            << "cut at " << len;
    // Bytes after the last field are not the record's.
    auto longer = SerialiseQpr(known::Single(0), true);
    // Padding after the page word must neither be read nor counted against the file.
    longer.resize(longer.size() + 100, 0xAB);
    EXPECT_TRUE(ParseQpr(longer, kQpr).ok());
}

TEST(SettingsHostile, QprRefusalsByCase) {
    const auto colour = SerialiseQpr(known::Single(3), true);
    const auto multi = SerialiseQpr(known::Multi(3), true);
    // Takes the bytes by value, so each case edits its own copy and calls can be nested to change
    // two words.
    auto with = [](std::vector<uint8_t> b, size_t at, int32_t v) {
        putI32(b, at, v);
        return b;
    };
    // A NaN fails the gamma rule through its isfinite test.
    auto nanAt = [](std::vector<uint8_t> b, size_t at) {
        putI32(b, at, int32_t(0x7fc00000u));
        return b;
    };
    // Offsets in a single-frame .QPR: header 20, common 20..43, frame 44..59, general 60..111,
    // colour part from 112 (channel 0 brightness, contrast, gamma at 112, 116, 120).
    std::vector<uint8_t> longTitle = {13};
    for (char ch : std::string("Velkaro K470 ")) longTitle.push_back(uint8_t(ch));
    // Byte 13 of the colour file is the version's length byte (one length byte and 12 characters
    // come before it), so all that follows the title is intact and the title alone can cause the
    // refusal.
    longTitle.insert(longTitle.end(), colour.begin() + 13, colour.end());
    // The archive's long form of a length: 0xFF leads to a 16-bit length, 0xFFFF there leads to a
    // 32-bit one, and that is 0xFFFFFFFF. It has to be refused on the number itself, before any
    // string of that size is allocated.
    std::vector<uint8_t> hugePrefix = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    hugePrefix.insert(hugePrefix.end(), colour.begin() + 13, colour.end());

    // Most values sit one step past their limit, such as 267 for a right edge in a 266 pixel
    // preview. In the multi-task file the count is at 44 and frame 0 at 48; its task starts 16
    // bytes later, after the rectangle. Gamma of channel 0 then follows 44 bytes of leading ints,
    // 4,096 of curves and 13 words of its channel group.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QprParse::Status status;
    } cases[] = {
        {"title one character longer", longTitle, QprParse::Status::BadHeader},
        {"length prefix 0xFFFFFFFF", hugePrefix, QprParse::Status::BadHeader},
        {"other host flag", with(colour, 20, 1), QprParse::Status::HostMismatch},
        {"nine frames", with(multi, 44, 9), QprParse::Status::BadCount},
        {"minus one frame", with(multi, 44, -1), QprParse::Status::BadCount},
        {"quarter turns 4", with(colour, 32, 4), QprParse::Status::OutOfRange},
        {"frame outside the preview", with(colour, 52, 267), QprParse::Status::OutOfRange},
        {"resolution index 11", with(colour, 64, 11), QprParse::Status::OutOfRange},
        {"colour index 5", with(colour, 72, 5), QprParse::Status::OutOfRange},
        {"largest colour index in film mode", with(with(colour, 28, 1), 72, INT32_MAX), QprParse::Status::OutOfRange},
        {"custom dpi 24001", with(colour, 88, 24001), QprParse::Status::OutOfRange},
        {"channel 4", with(colour, 92, 4), QprParse::Status::OutOfRange},
        {"brightness 128", with(colour, 112, 128), QprParse::Status::OutOfRange},
        {"NaN gamma", nanAt(colour, 120), QprParse::Status::OutOfRange},
        {"page 3", with(colour, colour.size() - 4, 3), QprParse::Status::OutOfRange},
        {"frame task source 3", with(multi, 48 + 16, 3), QprParse::Status::OutOfRange},
        {"frame task NaN gamma", nanAt(multi, 48 + 16 + 44 + 4096 + 52), QprParse::Status::OutOfRange},
    };
    for (const Case& c : cases) {
        const QprParse p = ParseQpr(c.bytes, kQpr);
        EXPECT_EQ(p.status, c.status) << c.what << ": " << p.error;
        EXPECT_FALSE(p.record) << c.what;
    }
    // The mode is asked for while the record is read, before the checks: no index overflows on its way.
    ScanSettingsRecord film;
    // Film mode adds one to the index, which would overflow an int here; ModeOf adds in 64 bits,
    // gets 2147483648 and returns -1 as it is above 255.
    film.task.filmMode = 1;
    film.task.colourIndex = INT32_MAX;
    EXPECT_EQ(ModeOf(film), -1);
    EXPECT_EQ(FamilyOf(ModeOf(film), false), AdjustFamily::None);
    // Param.dat has no header, so its first word is the host flag.
    EXPECT_EQ(ParseQpr(with(SerialiseQpr(known::Single(3), false), 0, 1), kParam).status,
              QprParse::Status::HostMismatch);
}

TEST(SettingsHostile, FilmSettingsCountsCurrentAndFieldDefaults) {
    const auto film = SerialiseFilmSettings(known::Film(3));
    // Offsets 0, 4 and 8 are the host flag, the cell count and the current cell; each call edits a
    // copy of the same three-cell file.
    auto with = [&](size_t at, int32_t v) {
        auto b = film;
        putI32(b, at, v);
        return b;
    };
    EXPECT_EQ(ParseFilmSettings(with(4, 6), kFilm).status, FilmSettingsParse::Status::Malformed);
    EXPECT_EQ(ParseFilmSettings(with(4, -1), kFilm).status, FilmSettingsParse::Status::Malformed);
    EXPECT_EQ(ParseFilmSettings(with(0, 1), kFilm).status, FilmSettingsParse::Status::HostMismatch);
    // The current cell is clamped down to the last cell; a negative one stays for the window.
    EXPECT_EQ(ParseFilmSettings(with(8, 7), kFilm).record.current, 2);
    EXPECT_EQ(ParseFilmSettings(with(8, -1), kFilm).record.current, -1);

    // A field out of range takes its default; the rest of the cell stays as written.
    // Cell 0 from 12: crop 12..27, rect 28..43, flip 44, mirror 48, turns 52, valid 56, task from 60
    // (source 60, mode 64, bits 68, xRes 72, yRes 76, size 80, custom 84), channel 0 gamma at 60 + 48 + 4096 + 52.
    struct Case {
        const char* what;
        // Counted from the start of the file. Gamma follows the 12 leading ints (48 bytes), the
        // curves (4,096) and 13 words of channel 0's group.
        size_t at;
        int32_t value;
    } cases[] = {
        {"crop NaN", 12, int32_t(0x7fc00000u)},
        {"quarter turns 4", 52, 4},
        {"bits 12", 68, 12},
        {"size 3", 80, 3},
        {"gamma NaN", 60 + 48 + 4096 + 52, int32_t(0x7fc00000u)},
    };
    const ScanTaskParams defaults = FilmCellDefaults(true, false);
    for (const Case& c : cases) {
        const FilmSettingsParse p = ParseFilmSettings(with(c.at, c.value), kFilm);
        ASSERT_EQ(p.status, FilmSettingsParse::Status::Ok) << c.what;
        // Exactly one bad word goes in, so a higher count would mean that a good neighbour was
        // replaced too.
        EXPECT_EQ(p.defaulted, 1) << c.what;
    }
    const FilmSettingsParse bits = ParseFilmSettings(with(68, 12), kFilm);
    EXPECT_EQ(bits.record.cells[0].task.bitsPerPixel, defaults.bitsPerPixel);
    // The mode index is the word just before the bad one and keeps its written value, (0 + 1) % 5
    // = 1.
    EXPECT_EQ(bits.record.cells[0].task.modeIndex, known::Task(0, true).modeIndex);
    const FilmSettingsParse gamma = ParseFilmSettings(with(60 + 48 + 4096 + 52, int32_t(0x7fc00000u)), kFilm);
    // The known state wrote 2.5 here, so 2.2 can only have come from the defaults.
    EXPECT_EQ(gamma.record.cells[0].task.adjust.gamma[0], 2.2f);  // negative film's master gamma
}
