#pragma once
// The settings files' file dialogs: Qt's own file dialog (not the desktop's, so it runs through the
// modal runner like every other dialog), with the filter and the suffix added to a bare name.

#include <QWidget>

#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/SettingsFilesController.h"

namespace k470::ds {

class QtFileChooser final : public IFileChooser {
public:
    QtFileChooser(QWidget* parent, platform::IModalRunner& runner) : parent_(parent), runner_(runner) {}
    // The file must exist.
    std::optional<std::filesystem::path> Open(const std::string& filter, const std::string& defaultSuffix) override;
    // The folder must exist; an existing file is replaced only after the user agreed.
    std::optional<std::filesystem::path> Save(const std::string& filter, const std::string& defaultSuffix) override;

private:
    std::optional<std::filesystem::path> run(bool save, const std::string& filter, const std::string& suffix);

    QWidget* parent_;
    platform::IModalRunner& runner_;
};

}  // namespace k470::ds
