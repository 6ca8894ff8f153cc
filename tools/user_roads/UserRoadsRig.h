#pragma once
// The rig of the user roads: the scanning window as a user meets it, inside a real TWAIN host.
//
// The test process is the host. It opens our source manager (libtwaindsm), which loads the real
// Vel_K470.ds from a fresh run-time root; the data source makes its window with its own factory on the
// host's Qt thread, over the simulated K470 on virtual time. The rig only finds widgets by their
// control id and presses them with QTest, as a user's hands would; what a road checks is the image
// the host receives.
//
// Usage (one rig per road; everything is put back when it goes):
//
//     UserRoadsRig rig;
//     rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png"));  // before open()
//     rig.open({.advanced = true});     // the window in advanced mode
//     rig.click(kPreviewAdvanced);      // the Preview button (ids: twain_source/ui/MainScanLayout.h)
//     rig.pick(10025, "Grayscale(8bit)");  // a list entry, by its text, through the list's own signal
//     rig.type(10047, "20");             // an edit: text and Enter
//     rig.drag({40, 40}, {120, 160});    // a frame drawn on the preview (preview pixels)
//     Received img = rig.acquire();      // clicks Scan and takes the image the host receives
//     EXPECT_NEAR(img.mean()[1], 128, 10);
//     EXPECT_GT(img.patch(0.1, 0.1, 0.3, 0.3)[0], 200);  // a patch's colour, in fractions of the image
//
// Each road (each TEST) runs in a process of its own (run_each.py): the simulated scanner and its glass
// stay loaded while the process lives, so two rigs in one road see the first one's document.
// Every press checks what a user could do: a control that is missing, hidden or disabled fails the
// road (ADD_FAILURE, and the press does nothing). Film: putFilm("neg", picture) before open().
// Message boxes: the root's recording sink takes them (rig.root().messages()); queue an answer with
// rig.answerNextBox(...) before the press that raises the box.
// Control ids repeat between the window and its pages (10025 is the about page's button and the
// general page's colour list): click() takes the button, pick()/type() the list or the edit.

#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/twain/TwainHost.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/ui/MainScanLayout.h"

class QAbstractButton;
class QComboBox;

namespace k470::roads {

using ds::kBatch, ds::kExit, ds::kFilmScan, ds::kMirror, ds::kModeSwitch, ds::kPreviewAdvanced, ds::kPreviewSimple,
    ds::kRotateLeft, ds::kRotateRight, ds::kScan, ds::kSourceCombo;

// The general page's lists.
inline constexpr int kSourceList = 10024, kColourList = 10025, kResolutionList = 10026, kDescreenList = 10027,
                     kSizeList = 10028;

// An image the host received (8-bit grey or 24-bit colour; black and white is widened to 0/255).
class Received {
public:
    Received() = default;
    explicit Received(std::unique_ptr<image::CImageBuffer> img);
    bool valid() const { return img_ != nullptr; }
    int width() const;
    int height() const;
    int channels() const;
    const image::CImageBuffer* image() const { return img_.get(); }
    // Mean of each channel (grey: all three the same) over the box given in fractions of the image.
    std::array<double, 3> patch(double l, double t, double r, double b) const;
    std::array<double, 3> mean() const { return patch(0, 0, 1, 1); }
    // The same over a box in inches from the image's top-left corner, by the image's resolution.
    std::array<double, 3> inchPatch(double l, double t, double r, double b) const;
    int dpi() const;
    // One pixel's channels.
    std::array<int, 3> at(int x, int y) const;

private:
    std::shared_ptr<image::CImageBuffer> img_;
};

// How the host opens the source.
struct OpenHow {
    bool advanced = true;  // the window's mode once it shows (the mode button is pressed when needed)
    bool showUi = true;
    int dpi = 150;  // what the host negotiates (the window's own choice counts for its scans)
};

class UserRoadsRig {
public:
    using Open = OpenHow;
    UserRoadsRig();
    ~UserRoadsRig();
    UserRoadsRig(const UserRoadsRig&) = delete;
    UserRoadsRig& operator=(const UserRoadsRig&) = delete;

    test::TempRoot& root() { return root_; }
    // A folder of the road's own for its pictures and files.
    std::filesystem::path dir() const;

    // ---- What lies on the simulated glass (before open) ----------------------------------------------
    void putDocument(const std::filesystem::path& image, int dpi = 0);
    // "neg" or "pos"; the picture each frame carries (the built-in film chart when empty).
    void putFilm(const std::string& kind, const std::filesystem::path& picture = {});
    // A photo-like picture (soft colour gradients, a grey wedge along the bottom, a red, green and blue
    // patch along the top) written as PNG; `w` x `h` pixels. A nonzero seed makes a picture of its own:
    // the gradients shift, coloured shapes lie over the middle field and grain over everything.
    static std::filesystem::path writeTestPhoto(const std::filesystem::path& file, int w = 600, int h = 840,
                                                unsigned seed = 0);

    // ---- The host ---------------------------------------------------------------------------------------
    // Opens the manager and the source, negotiates and enables it with its window; false (reported)
    // when the window did not appear.
    bool open(Open how = {});
    // Disables and closes the source and the manager (the window goes, its settings are saved).
    void close();
    bool reopen(Open how = {}) {
        close();
        return open(how);
    }
    platform::twain::TwainHost* host() { return host_.get(); }

    // ---- The window -------------------------------------------------------------------------------------
    QWidget* window() const;
    // The window's widget with that control id (of any kind unless `kind` names a class such as
    // "QComboBox"), visible or not; null when there is none.
    QWidget* find(int id, const char* kind = nullptr) const;
    // True when a user could use it: shown and enabled.
    bool usable(int id, const char* kind = nullptr) const;
    // A left click in the middle of the button (or picture) `id`; false when it could not be clicked.
    bool click(int id);
    // Picks the entry with that text in the list `id` as a user does (opens it, moves to the entry,
    // Enter); false when the list or the entry is not there or not usable.
    bool pick(int id, const QString& text);
    // Types into the edit `id` (its text selected first) and presses Enter.
    bool type(int id, const QString& text);
    // A key to the widget `id` (or the window's focused widget when id is 0).
    void key(int id, int qtKey);
    // The preview view's viewport and a drag on it from `from` to `to` (preview pixels).
    QWidget* previewViewport() const;
    void drag(QPoint from, QPoint to);
    void clickAt(QWidget* w, QPoint p);

    // Lets the window run (its events, the source's idle work) for a while of real time.
    void pump(int ms = 50);
    // Pumps until `done` holds or `ms` of real time pass; the final answer of `done`.
    bool waitFor(const std::function<bool()>& done, int ms = 20000);
    // The next message box gets this answer (without one a box gets its default button).
    void answerNextBox(platform::MsgAnswer a);
    std::vector<platform::RecordingMessageSink::Box> boxes() { return root_.messages().boxes(); }

    // ---- The images -------------------------------------------------------------------------------------
    // Clicks `button` (Scan unless another) and receives the one image that follows.
    Received acquire(int button = kScan);
    // Clicks `button` and receives every image until the source has none pending.
    std::vector<Received> acquireAll(int button = kScan);
    // Waits for the source's MSG_XFERREADY and takes the images (all that are pending); empty when
    // the source sent none within `ms` (or asked to close).
    std::vector<Received> receive(int ms = 60000);
    // The last notification other than MSG_XFERREADY (MSG_CLOSEDSREQ after the window's Exit).
    bool closeRequested() const { return closeRequested_; }

    // A picture of the window as it is on the screen now, kept as build/tests/screenshots/NAME.png.
    void screenshot(const std::string& name);

private:
    test::TempRoot root_{test::TempRoot::Options{.virtualClock = true, .withDeliverables = true}};
    std::unique_ptr<platform::twain::TwainHost> host_;
    std::vector<std::pair<std::string, std::string>> savedEnv_;
    bool closeRequested_ = false;
    // MSG_XFERREADY heard while the rig pumped, before anyone asked for the image.
    bool xferReady_ = false;
    void setEnv(const char* name, const std::string& value);
    // True when a user could use `c` now; otherwise the road fails, saying why.
    bool reachable(QWidget* c, const char* what, int id) const;
};

// A photo-like picture's grey wedge and patches as writeTestPhoto draws them (fractions of the
// picture), for roads that measure them.
struct TestPhotoLayout {
    static constexpr double kWedgeTop = 0.82, kWedgeBottom = 0.95;  // the wedge's band
    static constexpr int kWedgeSteps = 6;                           // light (left) to dark
    static constexpr double kPatchTop = 0.05, kPatchBottom = 0.18;  // the red, green, blue patches
    static std::array<double, 4> wedgeStep(int k);                  // l, t, r, b of the inner part of step k
    static std::array<double, 4> patch(int k);                      // k: 0 red, 1 green, 2 blue
};

}  // namespace k470::roads
