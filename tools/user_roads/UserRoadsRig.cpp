/*
 * Plays a user and a TWAIN host at once: it opens the data source, works its window with mouse and
 * keys, and collects the images it delivers. The constructor and the put methods set environment
 * variables, so they come before open(), which negotiates with the source and brings the window to
 * the wanted mode. Clicks, typing and drags go through find() and reachable(), so a control a user
 * could not use fails the test. pump() runs Qt's events and the host's poll together and keeps
 * what the source announced in two flags, which receive() and the roads read later. Each
 * transferred bitmap is decoded into a Received, whose patches are measured in fractions of the
 * page or in inches.
 */
#include "tools/user_roads/UserRoadsRig.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "common/image/BmpCodec.h"
#include "platform/clock/Clock.h"
#include "platform/twain/TwMem.h"
#include "platform/twain/TwainTypes.h"

// Declared here because open() hands its address to the host as the source manager's entry point;
// C linkage keeps the name unmangled for the linker.
extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData);

namespace fs = std::filesystem;
namespace tw = k470::platform::twain;

namespace k470::roads {

// ---- Received ---------------------------------------------------------------------------------------------

Received::Received(std::unique_ptr<image::CImageBuffer> img) : img_(std::move(img)) {}

// An empty Received reports zero for its sizes, so a failed acquire can be examined without a null
// check.
int Received::width() const { return img_ ? img_->GetWidth() : 0; }
int Received::height() const { return img_ ? img_->GetHeight() : 0; }
int Received::channels() const { return img_ ? img_->GetChannels() : 0; }

// Gives red, green and blue in 0 to 255 for each of the three formats; a grey or black-and-white
// pixel repeats its value three times. A position outside the page, an empty image or another
// format gives black, so a black result does not prove black ink.
std::array<int, 3> Received::at(int x, int y) const {
    if (!img_ || x < 0 || y < 0 || x >= width() || y >= height()) return {0, 0, 0};
    const int format = img_->GetFormat();
    const uint8_t* px = img_->GetPixels();
    const size_t w = size_t(width());
    if (format == 24) {
        // Rows are packed without padding: at width 850, pixel (2, 1) starts at byte (850 + 2) * 3
        // = 2556.
        const uint8_t* p = px + (size_t(y) * w + size_t(x)) * 3;
        return {p[0], p[1], p[2]};
    }
    if (format == 8) {
        const int v = px[size_t(y) * w + size_t(x)];
        return {v, v, v};
    }
    if (format == 1) {
        // Rows of whole bytes, most significant bit first; a set bit is white.
        const size_t rowBytes = (w + 7) / 8;
        // For x = 10 this reads byte 1 of the row and shifts it right by 7 - 2 = 5, which brings
        // the third bit from the left to the bottom.
        const int v = (px[size_t(y) * rowBytes + size_t(x) / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        return {v, v, v};
    }
    return {0, 0, 0};
}

// Averages each channel over a box given in fractions of the page. On a page 850 pixels wide, l =
// 0.1 and r = 0.2 cover columns 85 to 169, the right and bottom edges being exclusive.
std::array<double, 3> Received::patch(double l, double t, double r, double b) const {
    std::array<double, 3> sum{};
    if (!img_) return sum;
    const int x0 = std::clamp(int(std::lround(l * width())), 0, width() - 1);
    const int y0 = std::clamp(int(std::lround(t * height())), 0, height() - 1);
    // The lower bound x0 + 1 keeps at least one column even when both edges round to the same
    // pixel, so the division below has a nonzero area; the rows do the same.
    const int x1 = std::clamp(int(std::lround(r * width())), x0 + 1, width());
    const int y1 = std::clamp(int(std::lround(b * height())), y0 + 1, height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto p = at(x, y);
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += p[size_t(c)];
        }
    for (double& s : sum) s /= double(x1 - x0) * double(y1 - y0);
    return sum;
}

// Only the horizontal resolution is read, and inchPatch uses it for both axes, so the measurements
// assume square pixels.
int Received::dpi() const { return img_ ? img_->GetXResolution() : 0; }

// Turns inches into the fractions patch() takes. At 100 dpi on a page 850 pixels wide, 7.0 inches
// becomes 700 / 850, which patch() rounds back to column 700. The minimum of 1 avoids a division
// by zero for an empty image or one without a resolution.
std::array<double, 3> Received::inchPatch(double l, double t, double r, double b) const {
    const double d = std::max(1, dpi());
    return patch(l * d / std::max(1, width()), t * d / std::max(1, height()), r * d / std::max(1, width()),
                 b * d / std::max(1, height()));
}

// ---- The picture ------------------------------------------------------------------------------------------

std::array<double, 4> TestPhotoLayout::wedgeStep(int k) {
    // The box leaves out a fifth of the step on either side, so blur from scaling or a small shift
    // does not mix in the neighbouring step. With steps 0.1 wide, step 0 would be measured from
    // 0.02 to 0.08.
    const double w = 1.0 / kWedgeSteps;
    return {k * w + w * 0.2, kWedgeTop + 0.02, (k + 1) * w - w * 0.2, kWedgeBottom - 0.02};
}

std::array<double, 4> TestPhotoLayout::patch(int k) {
    // Sits 0.02 inside the painted patch on all sides: patch 1 is painted from 0.38 to 0.60 of the
    // width and measured from 0.40 to 0.58. Change it together with the rectangles in
    // writeTestPhoto.
    return {0.1 + 0.3 * k, kPatchTop + 0.02, 0.1 + 0.3 * k + 0.18, kPatchBottom - 0.02};
}

// Paints in a fixed order: gradients, random shapes, then the wedge and patches over them, so that
// no shape can hide what the roads measure. Seed 0 leaves out the shapes and the grain. Width and
// height must be above 1, as the gradients divide by w - 1 and h - 1.
fs::path UserRoadsRig::writeTestPhoto(const fs::path& file, int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB888);
    // Soft gradients: red across, blue down, green a gentle wave; no hard edge in the middle field. A
    // seed turns them and lays shapes and grain over the field, so each seed is a picture of its own.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double phase = seed ? 6.28 * unit(rng) : 0.0, tilt = seed ? 1.0 + 3.0 * unit(rng) : 3.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / (w - 1), fy = double(y) / (h - 1);
            const int r = int(60 + 150 * fx), g = int(90 + 70 * std::sin(tilt * fx + 2.0 * fy + phase)),
                      b = int(70 + 140 * fy);
            img.setPixel(x, y, qRgb(r, g, b));
        }
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    if (seed) {
        p.setRenderHint(QPainter::Antialiasing);
        for (int k = 0; k < 14; ++k) {
            const QColor c(int(255 * unit(rng)), int(255 * unit(rng)), int(255 * unit(rng)));
            p.setBrush(c);
            // Shapes start between 0.22 and 0.67 of the height and end by 0.84 at the lowest; one
            // that reaches past the right edge is clipped by the painter.
            const QRectF box(w * (0.05 + 0.7 * unit(rng)), h * (0.22 + 0.45 * unit(rng)), w * (0.08 + 0.2 * unit(rng)),
                             h * (0.05 + 0.12 * unit(rng)));
            if (k % 2)
                p.drawEllipse(box);
            else
                p.drawRect(box);
        }
    }
    const int wedgeSteps = TestPhotoLayout::kWedgeSteps;
    for (int k = 0; k < wedgeSteps; ++k) {
        // Runs evenly from 240 at the first step to 20 at the last, so each step is darker than
        // the one before and none is pure white or black.
        const int v = 240 - k * 220 / (wedgeSteps - 1);
        p.setBrush(QColor(v, v, v));
        p.drawRect(QRectF(double(k) * w / wedgeSteps, TestPhotoLayout::kWedgeTop * h, double(w) / wedgeSteps,
                          (TestPhotoLayout::kWedgeBottom - TestPhotoLayout::kWedgeTop) * h));
    }
    const QColor patches[3] = {QColor(200, 40, 40), QColor(40, 170, 40), QColor(40, 40, 200)};
    for (int k = 0; k < 3; ++k) {
        p.setBrush(patches[k]);
        p.drawRect(QRectF((0.08 + 0.3 * k) * w, TestPhotoLayout::kPatchTop * h, 0.22 * w,
                          (TestPhotoLayout::kPatchBottom - TestPhotoLayout::kPatchTop) * h));
    }
    // Painting ends before the grain writes to the image's rows directly and before the file is
    // saved.
    p.end();
    if (seed) {
        std::normal_distribution<double> grain(0.0, 4.0);
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            // Every colour byte gets its own noise and is clamped, since a value such as 258 would
            // wrap to 2 when cast to a byte. The loop stops at w * 3 because QImage may pad its
            // rows.
            for (int x = 0; x < w * 3; ++x) row[x] = uchar(std::clamp(int(std::lround(row[x] + grain(rng))), 0, 255));
        }
    }
    fs::create_directories(file.parent_path());
    EXPECT_TRUE(img.save(QString::fromStdString(file.string())));
    return file;
}

// ---- The rig ----------------------------------------------------------------------------------------------

UserRoadsRig::UserRoadsRig() {
    // setEnv treats an empty value as a removal, so the empty ones below clear settings inherited
    // from the shell that started the tests.
    setEnv("K470_DEVICE", "sim");
    setEnv("K470_TWAIN_DIR", (root_.path() / "windows" / "twain_32").string());
    // The window is driven by the rig's hands, never by a script or a stand-in.
    setEnv("K470_UI_SCRIPT", "");
    setEnv("K470_UI_WINDOW", "");
    setEnv("K470_SIM_DOCUMENT", "");
    setEnv("K470_SIM_FILM", "");
    setEnv("K470_SIM_FILM_IMAGE", "");
}

UserRoadsRig::~UserRoadsRig() {
    // The source is closed while the rig's variables are still in force; only then does the
    // caller's environment come back.
    close();
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
        if (it->second == "\x01")
            ::unsetenv(it->first.c_str());
        else
            ::setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

// Remembers only the value a variable had before the rig first touched it. Setting
// K470_SIM_DOCUMENT in the constructor and again in putDocument therefore still restores the
// caller's value.
void UserRoadsRig::setEnv(const char* name, const std::string& value) {
    const bool known = std::any_of(savedEnv_.begin(), savedEnv_.end(), [&](const auto& e) { return e.first == name; });
    if (!known) {
        const char* old = std::getenv(name);
        // The "\x01" mark means the variable did not exist, which an empty string could not tell
        // apart from one set to nothing.
        savedEnv_.emplace_back(name, old ? old : "\x01");
    }
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

fs::path UserRoadsRig::dir() const {
    const fs::path d = root_.path() / "road";
    fs::create_directories(d);
    return d;
}

void UserRoadsRig::putDocument(const fs::path& image, int dpi) {
    setEnv("K470_SIM_DOCUMENT", image.string());
    // A dpi of zero or less removes the variable, so a value from an earlier document does not
    // stay behind.
    setEnv("K470_SIM_DOCUMENT_DPI", dpi > 0 ? std::to_string(dpi) : std::string());
}

void UserRoadsRig::putFilm(const std::string& kind, const fs::path& picture) {
    setEnv("K470_SIM_FILM", kind);
    setEnv("K470_SIM_FILM_IMAGE", picture.empty() ? std::string() : picture.string());
}

// Returns false with a test failure already recorded, so a caller need only stop. With showUi off
// it returns as soon as the source is enabled, and the caller goes on with receive().
bool UserRoadsRig::open(Open how) {
    closeRequested_ = xferReady_ = false;
    host_ = std::make_unique<tw::TwainHost>(tw::hostIdentity("K470", "Tests", "user-roads"), &DSM_Entry);
    try {
        host_->openDsm();
        if (!host_->openSource("Velkaro_K470", true)) {
            ADD_FAILURE() << "the source manager does not know the data source";
            return false;
        }
        // Capabilities are negotiated while the source is open but not yet enabled, as TWAIN
        // requires; moving these below enable() would have them refused.
        host_->setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB);
        host_->setOneValue(ICAP_XRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(how.dpi)));
        host_->setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(how.dpi)));
        host_->setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
        host_->enable(how.showUi, false, nullptr);
    } catch (const tw::TwainError& e) {
        ADD_FAILURE() << "the host could not open the source: " << e.what();
        return false;
    }
    if (!how.showUi) return true;
    if (!waitFor([this] { return window() && window()->isVisible(); }, 30000)) {
        ADD_FAILURE() << "the scanning window did not appear";
        return false;
    }
    QWidget* w = window();
    QTest::qWaitForWindowExposed(w, 5000);
    // The mode button switches between the two modes; the simple mode shows its own Preview button.
    const bool simple = usable(kPreviewSimple);
    // The two flags are equal exactly when the mode is wrong: simple shown and advanced wanted, or
    // advanced shown and simple wanted.
    if (simple == how.advanced) click(kModeSwitch);
    pump(50);
    return true;
}

// Events are pumped once more while the host still exists, so work queued by closing runs before
// it is destroyed. A second call does nothing, which lets the destructor follow an explicit close.
void UserRoadsRig::close() {
    if (!host_) return;
    host_->closeAll();
    pump(20);
    host_.reset();
}

// Looked up afresh on each call, so no pointer to a closed window is kept; null when there is
// none.
QWidget* UserRoadsRig::window() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "CMainScanDlg") return w;
    return nullptr;
}

QWidget* UserRoadsRig::find(int id, const char* kind) const {
    QWidget* w = window();
    if (!w) return nullptr;
    QWidget* hidden = nullptr;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const QVariant v = c->property("controlId");
        if (!v.isValid() || v.toInt() != id) continue;
        if (kind && !c->inherits(kind)) continue;
        // Ids repeat between the window and its pages; the one a user can see is the one meant.
        if (c->isVisible()) return c;
        // A hidden match is kept as second best, so that reachable() can report "it is hidden" and
        // not that the control is missing.
        if (!hidden) hidden = c;
    }
    return hidden;
}

// Asks without recording a failure, so it can be polled inside waitFor(); reachable() makes the
// same checks for an action and fails the test.
bool UserRoadsRig::usable(int id, const char* kind) const {
    QWidget* c = find(id, kind);
    return c && c->isVisible() && c->isEnabled() && window()->isEnabled();
}

bool UserRoadsRig::reachable(QWidget* c, const char* what, int id) const {
    // The null test must come first, as the later ones use the control; a control that was found
    // also means window() is not null.
    const char* why = !c                       ? "there is no such control"
                      : !c->isVisible()        ? "it is hidden"
                      : !c->isEnabled()        ? "it is disabled"
                      : !window()->isEnabled() ? "the window is disabled"
                                               : nullptr;
    if (!why) return true;
    ADD_FAILURE() << "a user cannot " << what << " " << id << ": " << why;
    return false;
}

// True means the click was delivered, not that its effect is complete; a road waits for the
// outcome with waitFor().
bool UserRoadsRig::click(int id) {
    QWidget* c = find(id, "QAbstractButton");
    if (!c) c = find(id);
    if (!reachable(c, "click control", id)) return false;
    QTest::mouseMove(c, c->rect().center());
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, c->rect().center());
    pump(10);
    return true;
}

bool UserRoadsRig::pick(int id, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(find(id, "QComboBox"));
    if (!reachable(combo, "pick from list", id)) return false;
    // The whole text must match, case included: "100 dpi" would not find "100dpi".
    const int index = combo->findText(text);
    if (index < 0) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        ADD_FAILURE() << "list " << id << " has no entry \"" << text.toStdString()
                      << "\" (it has: " << items.join(", ").toStdString() << ")";
        return false;
    }
    // Opened with the mouse, the entry chosen in the open list with the keys, as a user does.
    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->rect().center());
    if (!waitFor([combo] { return combo->view()->isVisible(); }, 5000)) {
        ADD_FAILURE() << "list " << id << " did not open";
        return false;
    }
    QAbstractItemView* view = combo->view();
    // The combo's own column and root are used, so the row found by findText is the same entry in
    // the open list.
    view->setCurrentIndex(combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex()));
    QTest::keyClick(view, Qt::Key_Return);
    pump(10);
    return true;
}

bool UserRoadsRig::type(int id, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(find(id, "QLineEdit"));
    if (!reachable(edit, "type into edit", id)) return false;
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    edit->setFocus();
    // Selects the old text so that the typed one replaces it; Return then commits the edit.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    pump(10);
    return true;
}

void UserRoadsRig::key(int id, int qtKey) {
    // Id 0 sends the key to whatever has the focus, and to the window if nothing has it or the id
    // is not found.
    QWidget* to = id ? find(id) : QApplication::focusWidget();
    if (!to) to = window();
    QTest::keyClick(to, Qt::Key(qtKey));
    pump(10);
}

QWidget* UserRoadsRig::previewViewport() const {
    QWidget* w = window();
    if (!w) return nullptr;
    // A scroll area receives its mouse events on the viewport, a child that Qt itself names, so
    // drag positions are counted from the viewport's corner.
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->inherits("QAbstractScrollArea") && c->objectName() == "CPrescanView")
            return static_cast<QWidget*>(c->findChild<QWidget*>("qt_scrollarea_viewport"));
    return nullptr;
}

void UserRoadsRig::drag(QPoint from, QPoint to) {
    QWidget* v = previewViewport();
    if (!reachable(v, "draw on the preview", 0)) return;
    QTest::mouseMove(v, from);
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, from);
    // A halfway move makes the drag more than a jump: from (0, 0) to (100, 60) the view sees (50,
    // 30) first.
    const QPoint mid = (from + to) / 2;
    // QTest's moves carry no button; the view reads the held button from the event's buttons.
    for (QPoint p : {mid, to}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(v, &move);
    }
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, to);
    pump(10);
}

void UserRoadsRig::clickAt(QWidget* w, QPoint p) {
    if (!reachable(w, "click inside", 0)) return;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
    pump(10);
}

// Runs at least one round, even for 0 ms. A ready or close notice that arrives here is kept in a
// flag: after a click's short pump, receive() would otherwise wait for a notice already taken.
void UserRoadsRig::pump(int ms) {
    platform::Deadline deadline(uint32_t(ms), platform::realClock());
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (host_ && host_->enabled()) {
            const tw::Notification n = host_->poll(true);
            if (n.msg == MSG_CLOSEDSREQ) closeRequested_ = true;
            if (n.msg == MSG_XFERREADY) xferReady_ = true;
        }
        platform::realClock().sleepMs(1);
    } while (!deadline.expired());
}

// Tests the condition before waiting and once more at the deadline. It does not poll the host, so
// a condition on closeRequested() has to call pump() itself.
bool UserRoadsRig::waitFor(const std::function<bool()>& done, int ms) {
    platform::Deadline deadline(uint32_t(ms), platform::realClock());
    while (!done()) {
        if (deadline.expired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::realClock().sleepMs(2);
    }
    return true;
}

void UserRoadsRig::answerNextBox(platform::MsgAnswer a) { root_.messages().scriptAnswer(a); }

// An empty Received comes back if nothing arrived. Extra images fail the test, but the first is
// still returned for further checks.
Received UserRoadsRig::acquire(int button) {
    std::vector<Received> all = acquireAll(button);
    if (all.empty()) return {};
    EXPECT_EQ(all.size(), 1u) << "more images than the one expected";
    return std::move(all.front());
}

std::vector<Received> UserRoadsRig::acquireAll(int button) {
    if (!click(button)) return {};
    return receive();
}

// First waits for the source to announce an image, then transfers until none is pending. The time
// limit covers only the wait, not the transfers.
std::vector<Received> UserRoadsRig::receive(int ms) {
    std::vector<Received> images;
    if (!host_ || !host_->enabled()) {
        ADD_FAILURE() << "no source is enabled";
        return images;
    }
    platform::Deadline deadline(uint32_t(ms), platform::realClock());
    for (;;) {
        const tw::Notification n = host_->poll(true);
        if (n.msg == MSG_XFERREADY || xferReady_) break;
        if (n.msg == MSG_CLOSEDSREQ) {
            closeRequested_ = true;
            ADD_FAILURE() << "the source asked to close instead of delivering an image";
            return images;
        }
        if (deadline.expired()) {
            std::string said;
            for (const auto& b : boxes()) said += " \"" + b.text + "\"";
            ADD_FAILURE() << "no image within " << ms << " ms" << (said.empty() ? "" : "; the boxes said:" + said);
            return images;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::realClock().sleepMs(1);
    }
    for (;;) {
        tw::HandedBlock dib;
        // Starts as a failure so that an exception from the transfer also ends in the branch
        // below, which drops the pending images and keeps those already received.
        TW_UINT16 rc = TWRC_FAILURE;
        try {
            (void)host_->imageInfo();
            rc = host_->transferNative(&dib);
        } catch (const tw::TwainError& e) {
            ADD_FAILURE() << "the transfer failed: " << e.what();
        }
        if (rc != TWRC_XFERDONE || !dib.block) {
            ADD_FAILURE() << "the native transfer ended with " << rc << " (condition " << host_->lastCondition() << ")";
            host_->resetPending();
            break;
        }
        std::string error;
        auto img = image::DecodeDib({static_cast<const uint8_t*>(dib.block.get()), dib.size}, &error);
        EXPECT_TRUE(img) << "the host cannot read the bitmap: " << error;
        // A bitmap that cannot be decoded is still added, as an empty Received, so the count
        // matches the transfers made.
        images.emplace_back(std::move(img));
        // endTransfer() gives the number of images still waiting; zero ends the loop.
        if (host_->endTransfer() == 0) break;
    }
    // Cleared so that the next receive() waits for a new announcement and does not start a
    // transfer on this one.
    xferReady_ = false;
    pump(20);
    return images;
}

void UserRoadsRig::screenshot(const std::string& name) {
    QWidget* w = window();
    if (!w) return;
    const fs::path dir = fs::path(K470_USER_ROADS_SHOTS);
    fs::create_directories(dir);
    QPixmap shot;
    // Under X11 the screen area is grabbed, so an open list or box over the window shows in the
    // picture; elsewhere the window renders only itself.
    if (QGuiApplication::platformName() == "xcb")
        shot = QGuiApplication::primaryScreen()->grabWindow(0, w->x(), w->y(), w->width(), w->height());
    else
        shot = w->grab();
    shot.save(QString::fromStdString((dir / (name + ".png")).string()));
}

}  // namespace k470::roads
