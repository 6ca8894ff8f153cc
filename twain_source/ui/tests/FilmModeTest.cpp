// The window's film side: the source switch and the two film states, the frame cells' places,
// selection and zoom, the orientation passes on the preview images, and the film preview file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/ui/FilmModeController.h"
#include "twain_source/views/Orientation.h"
#include "twain_source/views/PreviewStore.h"
#include "twain_source/views/tests/FakeColorMatcher.h"

namespace k470::ds {
namespace {

struct View final : IMainScanView {
    std::map<int, bool> visible, enabled;
    int repaints = 0;
    void SetVisible(int id, bool on) override { visible[id] = on; }
    void SetEnabled(int id, bool on) override { enabled[id] = on; }
    void SetPressed(int, bool) override {}
    void SetPictures(int, int, int, int, int) override {}
    void SetTooltip(int, int) override {}
    void SetBackground(int) override {}
    void MoveControl(int, const ui::IRect&) override {}
    void ShowPage(Page, bool, const ui::IRect&) override {}
    void ShowInfo(int, int) override {}
    void Repaint() override { ++repaints; }
};

struct Cells final : IFilmCellViews {
    std::map<int, ui::IRect> place;
    std::map<int, bool> shown;
    void PlaceCell(int i, const ui::IRect& r) override { place[i] = r; }
    void ShowCell(int i, bool s) override { shown[i] = s; }
    void RepaintCell(int) override {}
};

// The view's orientation record, kept by the project's own rules.
struct Record final : IPreviewOrientation {
    Orientation o;
    int GetRotation() const override { return o.turns; }
    int GetMirror() const override { return o.mirror; }
    int GetFlip() const override { return o.flip; }
    void Rotate(int d) override { RotateOrientation(o, d); }
    void Mirror() override { MirrorOrientation(o); }
    void ResetOrientation() override { o = {}; }
};

// A non-square picture whose every pixel differs, in one layout.
void paint(image::CImageBuffer* img, int w, int h, int seed) {
    img->Create(3, 8, w, h, 50, 50);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = static_cast<uint8_t>(i * 31 + seed);
}

std::vector<uint8_t> bytes(const image::CImageBuffer* img) {
    return {img->GetPixels(), img->GetPixels() + img->GetPixelBytes()};
}

class FilmMode : public ::testing::Test {
protected:
    FilmMode() {
        ports.confirmDiscardPreview = [this](int reason) {
            log.push_back("confirm(" + std::to_string(reason) + ")");
            return confirmAnswer;
        };
        ports.setGeneralSource = [this](int s) { generalSource = s; };
        ports.generalSource = [this] { return generalSource; };
        ports.setMultiTask = [this](int32_t on) { multiTask = on; };
        ports.setDescreen = [this](int sel, bool on) {
            if (sel >= 0) descreen = sel;
            descreenEnabled = on;
        };
        ports.setSharpness = [this](int s) { sharpness = s; };
        ports.enableColourStyle = [this](bool on) { colourStyle = on; };
        ports.resetPanelsToDefaults = [this] { log.push_back("reset panels"); };
        ports.hasPreview = [this] { return hasPreview; };
        ports.message = [this](int id) { log.push_back("message(" + std::to_string(id) + ")"); };
        ports.deletePreview = [this] { log.push_back("delete preview"); };
        ports.applyTaskToPanels = [this](const ScanTaskParams& t) { panels = t; };
        ports.captureTaskFromPanels = [this](const ScanTaskParams& t) {
            ScanTaskParams c = t;
            c.adjust.brightness[0] = panels.adjust.brightness[0];
            return c;
        };
    }
    void make() {
        film = std::make_unique<FilmModeController>(view, store, record, matcher, ports, root.path());
        film->SetCellViews(&cells);
    }

    k470::test::TempRoot root;
    View view;
    Cells cells;
    PreviewStore store;
    Record record;
    test::CountingMatcher matcher;
    FilmModePorts ports;
    std::unique_ptr<FilmModeController> film;
    std::vector<std::string> log;
    bool confirmAnswer = true, hasPreview = false, colourStyle = true;
    int generalSource = 0, descreen = 2, sharpness = 1;
    int32_t multiTask = 0;
    bool descreenEnabled = true;
    ScanTaskParams panels;
};

TEST_F(FilmMode, SourceChangeAskedOnceAndRefusalChangesNothing) {
    make();
    EXPECT_TRUE(film->OnSourceChange(0));
    EXPECT_TRUE(log.empty()) << "the same source asks nothing";
    confirmAnswer = false;
    EXPECT_FALSE(film->OnSourceChange(2));
    EXPECT_EQ(log, std::vector<std::string>{"confirm(1)"});
    EXPECT_EQ(film->SourceSelection(), 0);
    EXPECT_EQ(film->IsFilmMode(), 0);
    EXPECT_EQ(generalSource, 0);
    EXPECT_EQ(multiTask, 0);
}

TEST_F(FilmMode, EnterAndLeaveFilmMode) {
    make();
    struct Case {
        int source, negative;
    };
    for (const Case c : {Case{2, 0}, Case{1, 1}}) {
        ASSERT_TRUE(film->OnSourceChange(c.source));
        EXPECT_EQ(film->IsFilmMode(), 1);
        EXPECT_EQ(film->SourceSelection(), c.source);
        EXPECT_EQ(generalSource, c.source);
        EXPECT_EQ(film->IsNegativeFilm(), c.negative != 0);
        EXPECT_EQ(film->IsAutoCrop(), 1);
        EXPECT_EQ(multiTask, 1);
        EXPECT_EQ(descreen, 0);
        EXPECT_FALSE(descreenEnabled);
        EXPECT_EQ(sharpness, 0);
        EXPECT_FALSE(colourStyle);
        EXPECT_FALSE(view.enabled[kBatch]);
        // The film gamma flag is exactly "negative film with automatic crop".
        EXPECT_EQ(film->GetFilmGammaFlag(), c.negative);
        ASSERT_TRUE(film->OnSourceChange(0));
        EXPECT_EQ(film->IsFilmMode(), 0);
        EXPECT_EQ(film->IsNegativeFilm(), true);
        EXPECT_EQ(multiTask, 0);
        EXPECT_EQ(sharpness, 1);
        EXPECT_TRUE(colourStyle);
        EXPECT_TRUE(descreenEnabled);
        EXPECT_EQ(film->GetFilmGammaFlag(), 0);
        EXPECT_EQ(log.back(), "reset panels");
    }
}

// The general page asks about the preview itself and hands the film side the settled source, which
// may be a settings file's 3 or 4 (negative and positive film again). Leaving through it leaves the
// film side on the platen, so the next film choice enters film mode again.
TEST_F(FilmMode, SwitchedSourceAsksNothingAndMapsEveryFilmSource) {
    make();
    struct Case {
        int source, selection, negative;
    };
    for (const Case c : {Case{4, 2, 0}, Case{3, 1, 1}, Case{2, 2, 0}}) {
        film->SwitchSource(c.source);
        EXPECT_EQ(film->IsFilmMode(), 1) << c.source;
        EXPECT_EQ(film->SourceSelection(), c.selection) << c.source;
        EXPECT_EQ(film->IsNegativeFilm(), c.negative != 0) << c.source;
        EXPECT_EQ(film->GetFilmGammaFlag(), c.negative) << c.source;
        film->SwitchSource(0);
        EXPECT_EQ(film->IsFilmMode(), 0) << c.source;
        EXPECT_EQ(film->SourceSelection(), 0) << c.source;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "confirm(1)"), 0);
}

TEST_F(FilmMode, CellsLayOutSelectAndZoom) {
    make();
    film->OnSourceChange(1);
    film->SetFilmFrameCount(9);
    EXPECT_EQ(film->FilmFrameCount(), 5);
    film->SetFilmFrameCount(1);
    film->OnFilmPreviewDone();
    EXPECT_EQ(cells.place[0], (ui::IRect{37, 115, 287, 415}));
    EXPECT_TRUE(cells.shown[0]);
    EXPECT_EQ(film->CurrentFilmFrame(), 0);
    film->ToggleFilmFrameZoom(0);
    EXPECT_EQ(film->EnlargedFilmFrame(), -1) << "one cell does not zoom";

    film->SetFilmFrameCount(3);
    film->OnFilmPreviewDone();
    // The cell's record goes to the panels; the panels' values go back when another cell is chosen.
    panels.adjust.brightness[0] = 40;
    film->SelectFilmFrame(2);
    EXPECT_EQ(film->Cell(0).model().settings().adjust.brightness[0], 40);
    EXPECT_EQ(film->Cell(0).model().highlighted(), 0);
    EXPECT_EQ(film->Cell(2).model().highlighted(), 1);
    film->ToggleFilmFrameZoom(2);
    EXPECT_EQ(film->EnlargedFilmFrame(), 2);
    EXPECT_EQ(cells.place[2], kEnlargedCellRect);
    EXPECT_FALSE(cells.shown[0]);
    EXPECT_TRUE(cells.shown[2]);
    film->ToggleFilmFrameZoom(2);
    EXPECT_EQ(film->EnlargedFilmFrame(), -1);
    EXPECT_EQ(cells.place[2], (ui::IRect{43, 289, 143, 414}));
    EXPECT_TRUE(cells.shown[0] && cells.shown[1] && cells.shown[2]);
}

// A mirror on the screen is a mirror of the scan on a standing frame and a flip on a lying one. A new
// frame lies as the film preview turned it, whatever its cell showed before.
TEST_F(FilmMode, NewFrameLaysTheCellDownSoAMirrorMatchesWhatIsShown) {
    make();
    film->OnSourceChange(1);
    auto give = [&] {
        film->SetFilmFrameCount(1);
        auto img = std::make_unique<image::CImageBuffer>();
        paint(img.get(), 56, 36, 1);
        film->SetFilmFrame(0, std::move(img), {0, 0, 560, 360}, {0, 0, 560, 360}, 0.9f, 1.4f, {}, 1);
        film->OnFilmPreviewDone();
    };
    give();
    const FilmCellModel& m = film->Cell(0).model();
    EXPECT_FALSE(m.IsPortrait());
    film->OnRotateRight();
    ASSERT_TRUE(m.IsPortrait());
    give();
    EXPECT_EQ(m.settings().quarterTurns, 3);
    EXPECT_FALSE(m.IsPortrait()) << "the new frame lies";
    film->OnMirror();
    EXPECT_EQ(m.settings().flip, 1);
    EXPECT_EQ(m.settings().mirror, 0);
}

TEST_F(FilmMode, TurnsAndMirrorsOfThePreviewAreUndoneExactly) {
    make();
    hasPreview = true;
    for (int i = 0; i < 3; ++i) {
        paint(store.GetSourceImage(i, false), 7, 4, i);
        paint(store.GetDisplayImage(i, false), 7, 4, 10 + i);
    }
    std::vector<std::vector<uint8_t>> before;
    for (int i = 0; i < 3; ++i) {
        before.push_back(bytes(store.GetSourceImage(i, false)));
        before.push_back(bytes(store.GetDisplayImage(i, false)));
    }
    auto same = [&] {
        for (int i = 0; i < 3; ++i) {
            if (bytes(store.GetSourceImage(i, false)) != before[size_t(2 * i)]) return false;
            if (bytes(store.GetDisplayImage(i, false)) != before[size_t(2 * i + 1)]) return false;
            if (store.GetSourceImage(i, false)->GetWidth() != 7) return false;
        }
        return true;
    };
    film->OnRotateLeft();
    EXPECT_EQ(store.GetSourceImage(1, false)->GetWidth(), 4);
    EXPECT_FALSE(same());
    film->OnRotateRight();
    EXPECT_TRUE(same()) << "left then right";
    film->OnMirror();
    EXPECT_FALSE(same());
    film->OnMirror();
    EXPECT_TRUE(same()) << "mirror twice";
    // Any sequence, then the reset: images back as scanned and the record cleared.
    const std::vector<std::vector<char>> sequences = {{'R'},      {'L'},      {'R', 'R'},
                                                      {'R', 'M'}, {'M', 'L'}, {'L', 'M', 'L'}};
    for (const auto& seq : sequences) {
        for (char op : seq) {
            if (op == 'R') film->OnRotateRight();
            if (op == 'L') film->OnRotateLeft();
            if (op == 'M') film->OnMirror();
        }
        film->ResetPreviewOrientation();
        EXPECT_TRUE(same()) << std::string(seq.begin(), seq.end());
        EXPECT_EQ(record.o, Orientation{});
    }
    // Without a preview and without cells nothing turns.
    hasPreview = false;
    film->OnRotateRight();
    film->OnMirror();
    EXPECT_TRUE(same());
    EXPECT_EQ(record.o, Orientation{});
}

struct CountingCursor final : IWaitCursor {
    int depth = 0, pushes = 0;
    void Push() override { ++depth, ++pushes; }
    void Pop() override { --depth; }
};

// At start-up each cell reads its FilmImage<i>.tif: a frame that reads is balanced and drawn under
// the wait cursor and turns the film buttons on; a missing or broken file leaves the cell empty and
// turns them off, and the cell's image operations then do nothing.
TEST_F(FilmMode, FrameImagesAtStartUpDriveTheFilmButtons) {
    CountingCursor cursor;
    ports.waitCursor = &cursor;
    make();
    film->OnSourceChange(1);
    image::CImageBuffer frame;
    frame.Create(3, 16, 28, 18, 400, 400);
    auto* px = reinterpret_cast<uint16_t*>(frame.GetPixels());
    for (size_t i = 0; i < frame.GetPixelBytes() / 2; ++i) px[i] = static_cast<uint16_t>(i * 997);
    ASSERT_TRUE(WriteFilmTiff(frame, root.path() / "FilmImage0.tif"));
    std::ofstream(root.path() / "FilmImage1.tif", std::ios::binary) << "II*\0 not a whole file";
    const FrameCache cache(root.path());
    film->SetFilmFrameCount(3);
    struct Case {
        int cell;
        bool read;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{0, true}}) {
        EXPECT_EQ(film->LoadFrameImage(cache, c.cell), c.read) << c.cell;
        for (int id : {kFrameTool, kMirror, kRotateLeft, kRotateRight}) EXPECT_EQ(view.enabled[id], c.read) << c.cell;
        const FilmViewCore& v = film->Cell(c.cell).view();
        EXPECT_EQ(v.scanned() != nullptr, c.read) << c.cell;
        EXPECT_EQ(v.shown() != nullptr, c.read) << c.cell << ": drawn";
    }
    EXPECT_EQ(bytes(film->Cell(0).view().scanned()), bytes(&frame));
    EXPECT_EQ(cursor.pushes, 2);
    EXPECT_EQ(cursor.depth, 0);
    FilmCellCore& empty = film->Cell(1);
    empty.Mirror();
    empty.Rotate(true);
    empty.Render();
    EXPECT_EQ(empty.view().shown(), nullptr);
}

TEST_F(FilmMode, FilmPreviewFileAndTheBalanceStep) {
    make();
    image::CImageBuffer strip;
    strip.Create(3, 16, 9, 36, 400, 400);
    for (size_t i = 0; i < strip.GetPixelBytes(); ++i) strip.GetPixels()[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(film->SaveFilmPreview(&strip));
    const auto path = root.path() / "FilmPreview.tif";
    ASSERT_TRUE(std::filesystem::exists(path));
    // A fresh window reads it back with the same pixels.
    PreviewStore other;
    FilmModeController again(view, other, record, matcher, ports, root.path());
    ASSERT_TRUE(again.LoadFilmPreview());
    EXPECT_EQ(other.IsPreviewAvailable(), 1);
    EXPECT_EQ(bytes(other.GetSourceImage(0, true)), bytes(&strip));
    // A corrupt file gives no preview and the film buttons go off.
    std::ofstream(path, std::ios::trunc) << "II*\0 not a whole file";
    PreviewStore third;
    FilmModeController broken(view, third, record, matcher, ports, root.path());
    view.enabled[kMirror] = true;
    EXPECT_FALSE(broken.LoadFilmPreview());
    EXPECT_EQ(third.IsPreviewAvailable(), 0);
    EXPECT_FALSE(view.enabled[kMirror]);

    // The balance step runs only in the film strip view with negative film.
    FilmBalanceCurves invert;
    for (auto& t : invert)
        for (auto& v : t.Data16()) v = static_cast<uint16_t>(65535 - v);
    image::CImageBuffer img;
    img.Create(3, 16, 2, 2, 400, 400);
    film->ApplyFilmBalance(img, invert);
    EXPECT_EQ(img.GetPixels()[0], 0) << "platen";
    film->OnSourceChange(1);
    film->ApplyFilmBalance(img, invert);
    EXPECT_EQ(img.GetPixels()[0], 0) << "frame cells";
    film->SetAutoCrop(0);
    film->ApplyFilmBalance(img, invert);
    EXPECT_EQ(img.GetPixels()[0], 0xFF) << "film strip, negative";
    // The preview view may have no curves (no current frame): those channels stay.
    film->ApplyFilmBalance(img, {&invert[0], nullptr, nullptr});
    EXPECT_EQ(img.GetPixels()[0], 0) << "red turned back";
    EXPECT_EQ(img.GetPixels()[2], 0xFF) << "green kept";
}

TEST_F(FilmMode, PreviewDeletionByState) {
    make();
    EXPECT_FALSE(film->ConfirmPreviewDeletion(2));
    EXPECT_TRUE(log.empty()) << "nothing to delete";
    hasPreview = true;
    EXPECT_TRUE(film->ConfirmPreviewDeletion(3));
    EXPECT_EQ(log, (std::vector<std::string>{"message(114)", "delete preview"}));
    log.clear();
    film->OnSourceChange(1);
    log.clear();
    EXPECT_FALSE(film->ConfirmPreviewDeletion(1)) << "cells hidden: nothing said";
    EXPECT_TRUE(log.empty());
    film->SetFilmFrameCount(1);
    film->OnFilmPreviewDone();
    EXPECT_FALSE(film->ConfirmPreviewDeletion(1)) << "the cells keep their images";
    EXPECT_EQ(log, std::vector<std::string>{"message(113)"});
}

}  // namespace
}  // namespace k470::ds
