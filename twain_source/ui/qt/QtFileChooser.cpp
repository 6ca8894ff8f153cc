/*
 * Open and Save share one routine that sets up a Qt file dialog for the wanted direction, shows it
 * through the modal runner and turns the user's choice into a path.
 */
#include "twain_source/ui/qt/QtFileChooser.h"

#include <QFileDialog>

namespace k470::ds {

std::optional<std::filesystem::path> QtFileChooser::Open(const std::string& filter, const std::string& suffix) {
    return run(false, filter, suffix);
}

std::optional<std::filesystem::path> QtFileChooser::Save(const std::string& filter, const std::string& suffix) {
    return run(true, filter, suffix);
}

std::optional<std::filesystem::path> QtFileChooser::run(bool save, const std::string& filter,
                                                        const std::string& suffix) {
    QFileDialog dlg(parent_);
    dlg.setObjectName(save ? "SaveSettingsDialog" : "LoadSettingsDialog");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(QString::fromStdString(filter));
    dlg.setDefaultSuffix(QString::fromStdString(suffix));
    // Cancelling or closing the dialog ends here, so the caller gets the same nullopt as for an
    // accepted dialog without a file name and needs only one test.
    if (runner_.run(dlg) != QDialog::Accepted) return std::nullopt;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

}  // namespace k470::ds
