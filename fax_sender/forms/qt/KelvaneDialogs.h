#pragma once
// The thin Qt views of the fax sender's dialogs: each copies its controller's fields into widgets,
// forwards the widgets' edits and clicks to the controller, and takes its captions by tag. The
// IFaxUi of the windowed program runs them through the injectable modal runner.

#include "fax_sender/forms/FaxUi.h"
#include "fax_sender/forms/KelvaneStrings.h"
#include "fax_sender/forms/TkvFaxList.h"
#include "fax_sender/forms/TkvOptionForm.h"
#include "fax_sender/forms/TkvSetup.h"
#include "platform/ui/qt/ModalRunner.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace k470::kelvane {

// Sets the form's title and each named control's caption ("name#i" for radio item i).
void applyCaptions(QWidget& form, const FormDef& def, int language);

// The main window's and the recipient dialog's frame: a single fixed border with only the system
// menu and the minimize box.
void fixedFrame(QWidget& form, Qt::WindowType kind);
// Moves a form to the middle of the screen it opens on (called as it is first shown).
void centreOnScreen(QWidget& form);

class KvFaxListDialog final : public QDialog {
public:
    KvFaxListDialog(TkvFaxList& model, int language, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TkvFaxList& model_;
    QLineEdit* phone_;
    QLineEdit* name_;
};

class KvOptionDialog final : public QDialog {
public:
    KvOptionDialog(TkvOptionForm& model, int language, QWidget* parent = nullptr);

private:
    TkvOptionForm& model_;
    QButtonGroup* groups_[3];
};

class KvSetupDialog final : public QDialog {
public:
    KvSetupDialog(TkvSetup& model, int language, QWidget* parent = nullptr);

private:
    void toModel();
    TkvSetup& model_;
    QLineEdit* prefix_;
    QLineEdit* init_;
    QLineEdit* attempts_;
    QLineEdit* retry_;
    QButtonGroup* faxClass_;
    QCheckBox* enhText_;
};

class QtFaxUi final : public IFaxUi {
public:
    QtFaxUi(platform::IModalRunner& runner, int language, QWidget* parent = nullptr)
        : runner_(runner), language_(language), parent_(parent) {}
    void beep() override;
    TModalResult runFaxList(TkvFaxList& dialog) override;
    TModalResult runSetup(TkvSetup& dialog) override;
    TModalResult runOption(TkvOptionForm& dialog) override;
    std::string selectLineDevice() override;
    bool chooseFont(TFaxFontSpec& font) override;

private:
    platform::IModalRunner& runner_;
    int language_;
    QWidget* parent_;
};

}  // namespace k470::kelvane
