// The settings files' file dialogs offscreen, through the modal runner: the filter takes both cases
// of the suffix, a bare name gets ".QPR", a cancelled dialog gives no path.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/ui/qt/QtFileChooser.h"

namespace k470::ds {
namespace {

TEST(QtFileChooser, FilterSuffixAndCancel) {
    test::TempRoot root;
    platform::ScriptedModalRunner runner;
    QtFileChooser chooser(nullptr, runner);
    const QString folder = QString::fromStdString(root.path().string());
    QStringList filters;
    QString suffix;
    runner.push([&](QDialog& d) {
        auto& fd = static_cast<QFileDialog&>(d);
        filters = fd.nameFilters();
        suffix = fd.defaultSuffix();
        fd.setDirectory(folder);
        fd.selectFile("mine");
        QMetaObject::invokeMethod(&fd, "accept");
    });
    const auto saved = chooser.Save(SettingsFilesController::kQprFilter, SettingsFilesController::kQprSuffix);
    EXPECT_EQ(filters, QStringList{"QPR Files (*.QPR *.qpr)"});
    EXPECT_EQ(suffix, "QPR");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, root.path() / "mine.QPR");
    EXPECT_EQ(runner.ran(), std::vector<std::string>{"SaveSettingsDialog"});

    runner.pushResult(QDialog::Rejected);
    EXPECT_FALSE(chooser.Open(SettingsFilesController::kQprFilter, SettingsFilesController::kQprSuffix).has_value());
}

}  // namespace
}  // namespace k470::ds
