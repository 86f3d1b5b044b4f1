#include "gui/entry.h"
#include "gui/startup.h"

#include "foundation/error.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace tarkel::gui {
namespace {

TEST(UpdateChannel, IsStoredOnFirstStartAndKeptAfterwards) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "stable");
    settings.setValue("update_channel", "nightly");
    ensure_update_channel(settings);
    EXPECT_EQ(settings.value("update_channel").toString(), "nightly");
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
