/*
 * Lays out the main window and keeps it in step with its TkvMain controller, which holds the real
 * state. Clicks and edits go to the controller, and refresh() then redraws the list and the
 * enabled buttons from the controller's fields. Changes that start in the controller arrive
 * through its onChanged and onClose callbacks, which the window installs at the end of
 * construction and removes in its destructor. The controller must therefore outlive the window.
 */
#include "fax_sender/forms/qt/KvMainWindow.h"

#include "fax_sender/forms/qt/KelvaneDialogs.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace k470::kelvane {
namespace {

// Hands the widget back with its own type, so that it can be created, named and added to a layout
// in one expression.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

}  // namespace

KvMainWindow::KvMainWindow(TkvMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName("TkvMain");
    auto* v = new QVBoxLayout(this);
    auto* group = named(new QGroupBox(this), "FaxToGroup");
    auto* g = new QGridLayout(group);
    g->addWidget(named(new QLabel(group), "PhoneLabel"), 0, 0);
    g->addWidget(named(new QLabel(group), "RecipientLabel"), 0, 1);
    list_ = named(new QListWidget(group), "kvFaxListBox");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    list_->setFont(mono);
    g->addWidget(list_, 1, 0, 1, 2);
    auto* side = new QVBoxLayout;
    auto* add = named(new QPushButton(group), "kvAdd");
    modify_ = named(new QPushButton(group), "kvModify");
    delete_ = named(new QPushButton(group), "kvDelete");
    for (auto* b : {add, modify_, delete_}) side->addWidget(b);
    side->addStretch();
    g->addLayout(side, 1, 2);
    v->addWidget(group);
    auto* fields = new QGridLayout;
    station_ = named(new QLineEdit(QString::fromStdString(main.kvStationID), this), "kvStationID");
    // Set before textChanged is connected, so neither the starting text nor this limit is reported
    // to the controller as an edit.
    station_->setMaxLength(20);
    header_ = named(new QLineEdit(QString::fromStdString(main.kvHeader), this), "kvHeader");
    // Each caption's mnemonic goes to its edit (a label without a buddy shows the "&").
    auto* stationLabel = named(new QLabel(this), "StationLabel");
    stationLabel->setBuddy(station_);
    auto* headerLabel = named(new QLabel(this), "HeaderLabel");
    headerLabel->setBuddy(header_);
    fields->addWidget(stationLabel, 0, 0);
    fields->addWidget(station_, 0, 1);
    fields->addWidget(headerLabel, 1, 0);
    fields->addWidget(header_, 1, 1);
    v->addLayout(fields);
    auto* row = new QHBoxLayout;
    auto* setting = named(new QPushButton(this), "kvSetting");
    send_ = named(new QPushButton(this), "Kelvane");
    auto* exit = named(new QPushButton(this), "kvExit");
    auto* hdrFont = named(new QPushButton(this), "HdrFontBtn");
    auto* cvrFont = named(new QPushButton(this), "CvrFontBtn");
    // Both font buttons are hidden and left out of the row, yet they keep their names and their
    // connections.
    hdrFont->hide();
    cvrFont->hide();
    for (auto* b : {setting, send_, exit}) row->addWidget(b);
    v->addLayout(row);
    // Captions need the named controls, and the fixed frame needs the layout, so both calls come
    // after the form is built.
    applyCaptions(*this, mainFormDef(), main.language());
    fixedFrame(*this, Qt::Window);

    // The row is -1 when the list has no current item, and the controller gets it as it is.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int r) { main_.selected = r; });
    connect(add, &QPushButton::clicked, this, [this] {
        main_.kvAddClick();
        refresh();
    });
    connect(modify_, &QPushButton::clicked, this, [this] {
        main_.kvModifyClick();
        refresh();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        main_.kvDeleteClick();
        refresh();
    });
    connect(setting, &QPushButton::clicked, this, [this] {
        main_.kvSettingClick();
        refresh();
    });
    connect(send_, &QPushButton::clicked, this, [this] {
        main_.KelvaneClick();
        refresh();
    });
    connect(exit, &QPushButton::clicked, this, [this] { main_.kvExitClick(); });
    connect(hdrFont, &QPushButton::clicked, this, [this] { main_.HdrFontBtnClick(); });
    connect(cvrFont, &QPushButton::clicked, this, [this] { main_.CvrFontBtnClick(); });
    connect(station_, &QLineEdit::textChanged, this, [this](const QString& t) {
        // textChanged also fires for setText(), so restoring a refused ID calls this handler a
        // second time. That call passes the value the controller already keeps, the two texts then
        // agree and the nesting ends.
        main_.kvStationIDChange(t.toStdString());
        // A refused ID is kept by the controller; the edit shows what it kept.
        if (station_->text().toStdString() != main_.kvStationID)
            station_->setText(QString::fromStdString(main_.kvStationID));
    });
    connect(header_, &QLineEdit::textChanged, this,
            [this](const QString& t) { main_.kvHeaderChange(t.toStdString()); });
    // Each callback is a single slot, so a controller serves one window at a time.
    main_.onChanged = [this] { refresh(); };
    main_.onClose = [this] { QWidget::close(); };
    refresh();
}

KvMainWindow::~KvMainWindow() {
    // Both callbacks capture this window; left in place, they would call into a destroyed object.
    main_.onChanged = nullptr;
    main_.onClose = nullptr;
}

void KvMainWindow::refresh() {
    // Without the blocker, clear() would emit currentRowChanged(-1) and overwrite main_.selected.
    // With row 2 selected, the setCurrentRow() below would then read -1 and the selection would be
    // lost at every redraw.
    QSignalBlocker block(list_);
    list_->clear();
    for (const auto& r : main_.rows) list_->addItem(QString::fromStdString(r));
    list_->setCurrentRow(main_.selected);
    send_->setEnabled(main_.sendEnabled);
    modify_->setEnabled(main_.modifyEnabled);
    delete_->setEnabled(main_.deleteEnabled);
}

void KvMainWindow::showEvent(QShowEvent* e) {
    // Only the first show centres the window, so a position the user chose later survives hiding
    // and showing.
    if (!placed_) {
        placed_ = true;
        centreOnScreen(*this);
    }
    QWidget::showEvent(e);
}

void KvMainWindow::closeEvent(QCloseEvent* e) {
    // While a call is up the controller hangs up first and closes the window itself afterwards.
    if (!main_.closed()) {
        // The exit handler may finish at once or leave a call to be ended, so closed() is asked
        // again afterwards.
        main_.kvExitClick();
        if (!main_.closed()) {
            // The window stays up for now. When the controller is done, onClose calls close(),
            // which leads back here and is accepted once closed() is true.
            e->ignore();
            return;
        }
    }
    e->accept();
}

}  // namespace k470::kelvane
