/*
 * Builds the fax sender's modal dialogs in code and runs them for the controllers. Each
 * constructor names its widgets so that applyCaptions() can find them, and fills them from the
 * model. The confirming button copies the widgets back into the model, calls the model's click
 * handler and closes the dialog. QtFaxUi puts such a dialog on the stack for one run and takes the
 * answer from the model's ModalResult, while the line and font pickers go by Qt's own result code.
 * Models are held by reference, so they have to outlive the dialog.
 */
#include "fax_sender/forms/qt/KelvaneDialogs.h"

#include "fax_sender/components/TFxKelvane.h"

#include "fax_sender/res/KelvaneSkin.h"
#include "platform/serial/LineDevice.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace k470::kelvane {
namespace {

// The object name is the key under which applyCaptions() later finds the widget, so it must match
// the name in the form's caption table.
QLabel* label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A caption's mnemonic ("&Phone number:") moves to the edit beside it; without a buddy the label
// would show the "&" itself.
QLabel* labelFor(QWidget* parent, const char* name, QWidget* buddy) {
    // The text stays empty here because applyCaptions() fills it in once the whole form is built.
    auto* l = label(parent, name, "");
    l->setBuddy(buddy);
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A radio group: a titled box with `items` buttons named "name#i".
QButtonGroup* radioGroup(QWidget* parent, QLayout* into, const char* name, int items) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    auto* v = new QVBoxLayout(box);
    // The button group draws nothing. As a child of the box it is deleted with it.
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < items; ++i) {
        auto* r = new QRadioButton(box);
        r->setObjectName(QString("%1#%2").arg(name).arg(i));
        v->addWidget(r);
        // The id equals the item's index, so checkedId() gives the value the model stores, or -1
        // while nothing is checked.
        group->addButton(r, i);
    }
    into->addWidget(box);
    return group;
}

// An index without a button, such as 7 in a group of two, leaves the whole group unchecked instead
// of failing.
void check(QButtonGroup* g, int index) {
    if (auto* b = g->button(index)) b->setChecked(true);
}

}  // namespace

// Call this after the controls exist, since the lookup goes through the form's children at every
// depth. A name that matches no widget gives null, which falls through all three casts and is
// skipped.
void applyCaptions(QWidget& form, const FormDef& def, int language) {
    for (const auto& [name, text] : captionsFor(def, language)) {
        const QString t = QString::fromStdString(text);
        // An entry without a name belongs to the form itself and becomes its title.
        if (name.empty()) {
            form.setWindowTitle(t);
            continue;
        }
        QWidget* w = form.findChild<QWidget*>(QString::fromStdString(name));
        // QAbstractButton covers push buttons, check boxes and radio buttons alike, so radio items
        // named "name#i" need no case of their own.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(t);
    }
}

// setWindowFlags() replaces all flags and hides a window that is already visible, so the
// constructors call this before the first show.
void fixedFrame(QWidget& form, Qt::WindowType kind) {
    form.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The fixed size comes from the layout, which keeps the form at its size hint. A form that has
    // no layout yet would stay resizable, so the layout has to be installed first.
    if (form.layout()) form.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void centreOnScreen(QWidget& form) {
    const QScreen* s = form.screen() ? form.screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    // The size must be settled before the position is worked out from it.
    form.adjustSize();
    // The frame is what a user sees, so the frame is what sits in the middle.
    const QRect frame = form.frameGeometry();
    // move() places the frame's top left corner. On a free area of 1920x1080 at the origin the
    // centre is (959, 539); a 400x300 frame moves to (959 - 199, 539 - 149) = (760, 390), and its
    // own centre is then (959, 539) again. The -1 matches QRect::center(), which rounds down.
    form.move(s->availableGeometry().center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2));
}

// Centres on every show, before the base class handles the event.
void KvFaxListDialog::showEvent(QShowEvent* e) {
    centreOnScreen(*this);
    QDialog::showEvent(e);
}

KvFaxListDialog::KvFaxListDialog(TkvFaxList& model, int language, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("TkvFaxList");
    auto* grid = new QGridLayout(this);
    phone_ = edit(this, "flPhoneNumber");
    auto* cover = edit(this, "flCover");
    name_ = edit(this, "flFileName");
    grid->addWidget(labelFor(this, "PhoneLabel", phone_), 0, 0);
    grid->addWidget(phone_, 0, 1);
    auto* coverLabel = labelFor(this, "CoverLabel", cover);
    // The cover edit is hidden but still named, captioned and filled from the model. Its text is
    // not copied back when the action button is pressed.
    coverLabel->hide();
    cover->hide();
    grid->addWidget(coverLabel, 1, 0);
    grid->addWidget(cover, 1, 1);
    grid->addWidget(labelFor(this, "NameLabel", name_), 2, 0);
    grid->addWidget(name_, 2, 1);
    auto* row = new QHBoxLayout;
    auto* action = button(this, "flAction", "");
    auto* cancel = button(this, "flCancel", "");
    row->addWidget(action);
    row->addWidget(cancel);
    grid->addLayout(row, 3, 0, 1, 2);
    applyCaptions(*this, faxListFormDef(), language);
    fixedFrame(*this, Qt::Dialog);
    // Set after applyCaptions() so that the model's wording wins over any caption from the table.
    action->setText(QString::fromStdString(model.flActionCaption));
    action->setDefault(true);
    phone_->setText(QString::fromStdString(model.flPhoneNumber));
    name_->setText(QString::fromStdString(model.flFileName));
    cover->setText(QString::fromStdString(model.flCover));
    phone_->setFocus();
    connect(action, &QPushButton::clicked, this, [this] {
        // The fields go into the model first because flActionClick() works on the model and not on
        // the widgets. accept() then only ends the Qt dialog; the caller's answer is the
        // ModalResult that the handler sets.
        model_.flPhoneNumber = phone_->text().toStdString();
        model_.flFileName = name_->text().toStdString();
        model_.flActionClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Only the button comes through here. Escape and the close box go straight to
        // QDialog::reject() without flCancelClick(), so ModalResult keeps the mrNone it was given
        // before the run.
        model_.flCancelClick();
        reject();
    });
}

KvOptionDialog::KvOptionDialog(TkvOptionForm& model, int language, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("TkvOptionForm");
    auto* v = new QVBoxLayout(this);
    groups_[0] = radioGroup(this, v, "PositionRadioGroup", 2);
    groups_[1] = radioGroup(this, v, "ResolutionRadioGroup", 2);
    groups_[2] = radioGroup(this, v, "WidthRadioGroup", 2);
    check(groups_[0], model.PositionRadioGroup);
    check(groups_[1], model.ResolutionRadioGroup);
    check(groups_[2], model.WidthRadioGroup);
    auto* row = new QHBoxLayout;
    auto* ok = button(this, "OkBtn", "");
    auto* cancel = button(this, "CancelBtn", "");
    // Bitmap buttons: a glyph beside the caption (a missing picture leaves the caption alone).
    InitKelvaneSkin();
    // Paths starting with ":/" are looked up in Qt's compiled-in resources, not on disk.
    ok->setIcon(QIcon(QString(":/skin/%1.png").arg(kGlyphOk)));
    cancel->setIcon(QIcon(QString(":/skin/%1.png").arg(kGlyphCancel)));
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    applyCaptions(*this, optionFormDef(), language);
    connect(ok, &QPushButton::clicked, this, [this] {
        // checkedId() is -1 for a group with nothing checked, and max(0, -1) turns that into the
        // first item, so the model never receives a negative index from here.
        model_.PositionRadioGroup = std::max(0, groups_[0]->checkedId());
        model_.ResolutionRadioGroup = std::max(0, groups_[1]->checkedId());
        model_.WidthRadioGroup = std::max(0, groups_[2]->checkedId());
        model_.OkBtnClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        model_.CancelBtnClick();
        reject();
    });
}

// The attempts, retry wait and modem init edits reach the controller at each keystroke, so it can
// refuse them at once. The prefix, the fax class and the check box wait for toModel() when the
// action button is pressed.
KvSetupDialog::KvSetupDialog(TkvSetup& model, int language, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("TkvSetup");
    auto* grid = new QGridLayout(this);
    prefix_ = edit(this, "kvDialPrefix");
    init_ = edit(this, "kvModemInit");
    attempts_ = edit(this, "kvDialAttempts");
    retry_ = edit(this, "kvRetryWait");
    grid->addWidget(labelFor(this, "DialPrefixLabel", prefix_), 0, 0);
    grid->addWidget(prefix_, 0, 1);
    grid->addWidget(labelFor(this, "ModemInitLabel", init_), 1, 0);
    grid->addWidget(init_, 1, 1);
    grid->addWidget(labelFor(this, "DialAttemptsLabel", attempts_), 2, 0);
    grid->addWidget(attempts_, 2, 1);
    grid->addWidget(labelFor(this, "RetryWaitLabel", retry_), 3, 0);
    grid->addWidget(retry_, 3, 1);
    auto* classBox = new QVBoxLayout;
    // Four buttons give the ids 0 to 3. The box sits in a layout of its own so that it can span
    // the four edit rows in the third column.
    faxClass_ = radioGroup(this, classBox, "kvFaxClass", 4);
    grid->addLayout(classBox, 0, 2, 4, 1);
    enhText_ = new QCheckBox(this);
    enhText_->setObjectName("EnhText");
    grid->addWidget(enhText_, 4, 0, 1, 3);
    auto* row = new QHBoxLayout;
    auto* port = button(this, "kvSelectComPort", "");
    auto* option = button(this, "kvOption", "");
    auto* ok = button(this, "flAction", "");
    auto* cancel = button(this, "flCancel", "");
    for (auto* b : {port, option, ok, cancel}) row->addWidget(b);
    grid->addLayout(row, 5, 0, 1, 3);
    applyCaptions(*this, setupFormDef(), language);
    prefix_->setText(QString::fromStdString(model.kvDialPrefix));
    init_->setText(QString::fromStdString(model.kvModemInit));
    attempts_->setText(QString::fromStdString(model.kvDialAttempts));
    retry_->setText(QString::fromStdString(model.kvRetryWait));
    check(faxClass_, model.kvFaxClass);
    enhText_->setChecked(model.EnhText);
    // A refused number is put back by the controller; the edit shows what it kept.
    connect(attempts_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // textEdited fires for the user's edits but not for setText(), so putting a value back
        // does not call the controller again. With "5" kept and "x" typed over it, the controller
        // still holds "5", the texts differ and the edit returns to "5".
        model_.kvDialAttemptsChange(t.toStdString());
        if (attempts_->text().toStdString() != model_.kvDialAttempts)
            attempts_->setText(QString::fromStdString(model_.kvDialAttempts));
    });
    connect(retry_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // The texts are compared first because setText() moves the cursor to the end, which would
        // disturb typing in the middle of an accepted value.
        model_.kvRetryWaitChange(t.toStdString());
        if (retry_->text().toStdString() != model_.kvRetryWait)
            retry_->setText(QString::fromStdString(model_.kvRetryWait));
    });
    connect(init_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.kvModemInitChange(t.toStdString());
        if (init_->text().toStdString() != model_.kvModemInit)
            init_->setText(QString::fromStdString(model_.kvModemInit));
    });
    // These two buttons leave the dialog open and do not call toModel(), so a prefix typed so far
    // is not yet in the model when their handlers run.
    connect(port, &QPushButton::clicked, this, [this] { model_.kvSelectComPortClick(); });
    connect(option, &QPushButton::clicked, this, [this] { model_.kvOptionClick(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        // Must come before flActionClick(), which stores the model's fields.
        toModel();
        model_.flActionClick();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        model_.flCancelClick();
        reject();
    });
}

void KvSetupDialog::toModel() {
    model_.kvDialPrefix = prefix_->text().toStdString();
    model_.kvModemInit = init_->text().toStdString();
    model_.kvDialAttempts = attempts_->text().toStdString();
    model_.kvRetryWait = retry_->text().toStdString();
    model_.kvFaxClass = std::max(0, faxClass_->checkedId());
    model_.EnhText = enhText_->isChecked();
}

void QtFaxUi::beep() { QApplication::beep(); }

TModalResult QtFaxUi::runFaxList(TkvFaxList& d) {
    // Clears the answer of an earlier run. A model confirmed once still holds mrOk, and closing
    // the next dialog with Escape would otherwise report that old value. Whatever is not mrOk at
    // the end counts as a cancel.
    d.ModalResult = TModalResult::mrNone;
    KvFaxListDialog dialog(d, language_, parent_);
    runner_.run(dialog);
    return d.ModalResult == TModalResult::mrOk ? TModalResult::mrOk : TModalResult::mrCancel;
}

TModalResult QtFaxUi::runSetup(TkvSetup& d) {
    d.ModalResult = TModalResult::mrNone;
    KvSetupDialog dialog(d, language_, parent_);
    runner_.run(dialog);
    return d.ModalResult == TModalResult::mrOk ? TModalResult::mrOk : TModalResult::mrCancel;
}

TModalResult QtFaxUi::runOption(TkvOptionForm& d) {
    d.ModalResult = TModalResult::mrNone;
    KvOptionDialog dialog(d, language_, parent_);
    runner_.run(dialog);
    return d.ModalResult == TModalResult::mrOk ? TModalResult::mrOk : TModalResult::mrCancel;
}

// Returns the chosen device name, or an empty string if the dialog was not accepted.
std::string QtFaxUi::selectLineDevice() {
    QInputDialog dialog(parent_);
    dialog.setObjectName("LineDevices");
    dialog.setWindowTitle("Select port");
    dialog.setLabelText("Line:");
    QStringList items;
    for (const auto& n : platform::serial::lineDeviceNames(platform::serial::configuredFaxLine()))
        items << QString::fromStdString(n);
    dialog.setComboBoxItems(items);
    // With a list that can't be edited, the user can only pick one of the offered names.
    dialog.setComboBoxEditable(false);
    if (runner_.run(dialog) != QDialog::Accepted) return {};
    return dialog.textValue().toStdString();
}

// The caller's font is changed only on acceptance, and only in family and height; bold or italic
// picked in the dialog is not passed on.
bool QtFaxUi::chooseFont(TFaxFontSpec& font) {
    QFontDialog dialog(faxFontToQFont(font), parent_);
    dialog.setObjectName("FontDialog");
    if (runner_.run(dialog) != QDialog::Accepted) return false;
    // QFont::pixelSize() is -1 for a font set in points, so the size is asked of QFontInfo, which
    // reports the font as resolved. A resolved size of 16 pixels is stored as -16.
    const QFont chosen = dialog.currentFont();
    font.family = chosen.family().toStdString();
    // Heights are kept as character heights in pixels (negative), whatever unit the dialog chose.
    font.height = -QFontInfo(chosen).pixelSize();
    return true;
}

}  // namespace k470::kelvane
