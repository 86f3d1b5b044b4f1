#include "gui/startup.h"

#include "audio/tests/fake_backend.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "gui/entry.h"
#include "gui/main_window.h"
#include "gui/window_context.h"
#include "kits/tarkel_config.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tarkel::gui {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Whether the kit registry has been used: it installs itself for the kit configuration on first use.
bool kit_registry_loaded() {
    try {
        (void)kits::default_recording_panes_for_family("Dunt");
        return true;
    } catch (const InternalError&) {
        return false;
    }
}

// Ends a death test's child with `status`, or with 3 after naming the first check that failed.
[[noreturn]] void exit_child(int status, const std::string& failed_check) {
    if (!failed_check.empty()) {
        std::fprintf(stderr, "child check failed: %s\n", failed_check.c_str());
        status = 3;
    }
    std::fflush(nullptr);
    std::_Exit(status);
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

TEST(InterfaceLooks, GiveEveryPlotTheDarkOnScreenStyle) {
    views::testing::test_application();
    set_interface_looks();
    const views::PlotStyle& style = views::plot_defaults();
    EXPECT_EQ(style.background.hex_text(), "#1e1e1e");
    EXPECT_EQ(style.foreground.hex_text(), "#cccccc");
    EXPECT_FALSE(style.antialias);
    EXPECT_TRUE(QApplication::font().families().contains("Microsoft YaHei UI"));
}

TEST(GuardedMain, PassesTheExitCodeOnAndReportsAnEscapingError) {
    views::testing::test_application();  // the crash file goes into a data folder of the test's own
    EXPECT_EQ(guarded_main([] { return 0; }), 0);
    EXPECT_EQ(guarded_main([] { return 3; }), 3);

    ::testing::internal::CaptureStderr();
    int status = guarded_main([]() -> int { throw Error("the main window could not be built"); });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(printed.find("unhandled exception in main()"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the main window could not be built"), std::string::npos) << printed;
}

// The children of the death tests below, each in a fresh process where nothing has loaded the kit
// registry or the benchmark tables yet.

[[noreturn]] void entry_over_a_failing_binding() {
    views::testing::test_application();  // only for its data folder: the crash file lands there
    int argc = 1;
    char name[] = "TarkelStudio";
    char* argv[] = {name, nullptr};
    const int status = program_main(argc, argv, []() -> std::shared_ptr<audio::AudioBackend> {
        throw audio::AudioDeviceError("Error initialising PortAudio: no host API [PaErrorCode -9999]");
    });
    exit_child(status, kit_registry_loaded() ? "the kit registry loaded after the failed binding" : "");
}

[[noreturn]] void load_time_work_then_a_window_without_seams() {
    views::testing::test_application();
    std::string failed;
    auto check = [&](bool ok, const char* what) {
        if (!ok && failed.empty()) failed = what;
    };
    auto no_binding = [] {
        try {
            (void)load_time_audio_backend();
            return false;
        } catch (const InternalError&) {
            return true;
        }
    };
    check(no_binding(), "no binding before the load-time work");
    {
        const audio::AudioBackend* made = nullptr;
        const LoadTimeServices services = load_time_services([&] {
            check(!kit_registry_loaded(), "the binding is made before the kit registry loads");
            foundation::write_err("[test] the binding is made\n");
            auto fake = std::make_shared<audio::testing::FakeBackend>();
            made = fake.get();
            return fake;
        });
        check(services.audio_backend.get() == made, "the services hold the binding");
        check(kit_registry_loaded(), "the kit registry loaded");
        check(load_time_audio_backend().get() == made, "the binding is the program's");
        MainWindow window;
        check(window.context().deps.audio_backend.get() == made, "the window is built over the binding");
    }
    check(no_binding(), "no binding once its holders are gone");
    exit_child(0, failed);
}

TEST(LoadTimeDeathTest, PortAudioFailingToStartEndsTheEntryWithTheCrashReportBeforeAnythingElseLoads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(entry_over_a_failing_binding(), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("unhandled exception in main()"),
                      HasSubstr("Error initialising PortAudio: no host API"), Not(HasSubstr("[benchmarks]"))));
}

TEST(LoadTimeDeathTest, TheBindingComesFirstAndTheWindowWithoutSeamsIsBuiltOverIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(load_time_work_then_a_window_without_seams(), ::testing::ExitedWithCode(0),
                ::testing::ContainsRegex("\\[test\\] the binding is made\n.*\\[benchmarks\\] "));
}

}  // namespace
}  // namespace tarkel::gui
