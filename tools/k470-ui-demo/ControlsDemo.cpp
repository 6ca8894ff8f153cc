// The shared skinned controls on one frameless, rounded window: a normal button, one with the
// pressed look, a disabled one, a check box and the resolution slider.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPainter>
#include <QRegion>

#include "common/ui/RegionFromMask.h"
#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/SkinPalette.h"
#include "tools/k470-ui-demo/DemoWindows.h"

namespace k470::demo {

namespace {

// The mask image is painted at exactly this size, so window and mask must keep sharing these
// constants; kCorner serves as both the horizontal and the vertical radius.
constexpr int kWidth = 400, kHeight = 200, kCorner = 24;

// The constructor does all the work: it places the window, builds the controls as children and
// cuts the outline last. Qt deletes the children with the window, so the raw pointers from new
// need no owner here.
class ControlsWindow : public QWidget {
public:
    explicit ControlsWindow(const DemoArgs& args) : QWidget(nullptr, Qt::FramelessWindowHint) {
        setObjectName("controls");
        setFixedSize(kWidth, kHeight);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The screen's origin is added because a primary screen need not start at 0,0. On a 1920 x
        // 1080 screen at the origin the window lands at (760, 440).
        move(screen.x() + (screen.width() - kWidth) / 2, screen.y() + (screen.height() - kHeight) / 2);
        ui::applySkinPalette(this);
        setAutoFillBackground(true);
        // Taken after applySkinPalette(), so the skin's other colours stay and just the Window
        // role is replaced.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ui::dialogBackgroundColor());
        setPalette(pal);

        auto* normal = new ui::CSkinButton(this, 1);
        normal->SetBitmaps(10124, 10125, 10126);
        normal->setGeometry(20, 40, 110, 33);
        auto* pressed = new ui::CSkinButton(this, 2);
        pressed->SetBitmaps(10137, 10138, 10139);
        pressed->SetCheck(true);
        pressed->setGeometry(145, 40, 110, 33);
        auto* disabled = new ui::CSkinButton(this, 3);
        disabled->SetBitmaps(10216, 10217, 10218);
        disabled->setGeometry(270, 40, 110, 33);
        disabled->setEnabled(false);
        auto* check = new ui::CSkinButton(this, 10108, ui::SkinKind::CheckBox);
        check->SetBitmaps(10078, 10078, 10078);
        check->setGeometry(20, 100, 16, 16);
        // All three bitmap slots get the same id, so the picture depends on checkState() alone:
        // 10079 when checked, 10078 when not, which is also the picture it starts with.
        connect(check, &QAbstractButton::clicked, this, [check] {
            const int id = check->checkState() ? 10079 : 10078;
            check->SetBitmaps(id, id, id);
        });
        auto* slider = new ui::CBitmapSlider(this);
        slider->setGeometry(133, 140, 132, 19);
        slider->SetBitmaps(10156, 10155);
        slider->SetRange(50, 24000);
        // The bounds repeat those of SetRange(), so a number outside the slider's range is refused
        // while it is parsed instead of reaching the slider.
        slider->SetPos(args.number("slider", 50, 50, 24000));

        // A window shaped by a mask, as the main window is: rounded corners.
        QImage mask(kWidth, kHeight, QImage::Format_RGB32);
        // White marks what is cut away and black what stays. The painter's antialiasing is left
        // off, so the edge has no grey pixels that would match neither colour.
        mask.fill(Qt::white);
        QPainter p(&mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRect(0, 0, kWidth, kHeight), kCorner, kCorner);
        p.end();
        QRegion shape;
        // The image has 32-bit pixels, so the byte stride divided by 4 gives the row length in
        // pixels: 1600 / 4 = 400.
        for (const auto& r : ui::regionFromMask(reinterpret_cast<const uint32_t*>(mask.constBits()), kWidth, kHeight,
                                                size_t(mask.bytesPerLine() / 4), ui::kMaskTransparentRgb))
            shape += QRect(r.left, r.top, r.Width(), r.Height());
        setMask(shape);
        // A frameless window has no title bar to move it by; the area for dragging comes from
        // topBand() with a height of 60.
        new ui::FramelessDrag(this, [this] { return ui::FramelessDrag::topBand(this, 60); });
    }
};

}  // namespace

std::unique_ptr<QWidget> makeControlsDemo(const DemoArgs& args) { return std::make_unique<ControlsWindow>(args); }

}  // namespace k470::demo
