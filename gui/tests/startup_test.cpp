#include "gui/entry.h"
#include "gui/main_window.h"
#include "gui/startup.h"

#include "foundation/error.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace tarkel::gui {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

TEST(UpdateChannel, IsStoredOnFirstStartAndKeptAfterwards) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "stable");
    settings.setValue("update_channel", "nightly");
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "nightly");
}

TEST(MainWindow, IsTitledWithTheVersionAndOpensMaximised) {
    app();
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Velmora Tarkel Interface v2026.11.6");
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window.normalGeometry().size(), QSize(1500, 800));
}

TEST(GuardedMain, PassesTheExitCodeOnAndReportsAnEscapingError) {
    EXPECT_EQ(guarded_main([] { return 0; }), 0);
    EXPECT_EQ(guarded_main([] { return 3; }), 3);

    testing::internal::CaptureStderr();
    int status = guarded_main([]() -> int { throw Error("the main window could not be built"); });
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(printed.find("unhandled exception in main()"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the main window could not be built"), std::string::npos) << printed;
}

}  // namespace
}  // namespace tarkel::gui
