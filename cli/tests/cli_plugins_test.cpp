/*
 * Checks the two steps that prepare a kit registry for a command-line run: _register_cli_plugins
 * loads the --plugin paths, and _apply_channel sets the channel and, on the development one, adds
 * the shipped calibration kits. Each test builds its registry from empty_sources or
 * shipped_sources over a temporary folder, so configured kits and the user's own calibrations play
 * no part. exit_message turns an ExitRequest into its text, and ConsoleCapture collects what was
 * printed. The channel flag belongs to the process and not to a registry, so it carries over from
 * one test to the next.
 */
#include "cli/cli_plugins.h"

#include "calibration/dod_calib.h"
#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "cli/command_line.h"
#include "cli_test_support.h"
#include "foundation/file_io.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tarkel_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarkel::cli {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleCapture;
using testing::TempDir;

// A registry with no configured kits and no shipped module: only what a test registers.
kits::RegistrySources empty_sources(const fs::path& dir) {
    // The callbacks that need dir copy it, because the registry can call them after this function
    // has returned and the reference is gone. Calibrations can come only from dir/dod, as the list
    // of bundled folders is empty.
    kits::RegistrySources sources;
    sources.load_hardware_config = [] { return std::vector<foundation::Value>{}; };
    sources.load_bundled_interfaces = [](bool) { return std::vector<kits::KitInterfacePtr>{}; };
    sources.doa_profile = [](const std::optional<fs::path>&, std::string_view) { return foundation::Object{}; };
    sources.builtin_doa_dir = [dir](std::string_view) { return dir / "doa"; };
    sources.is_visible = [](std::string_view, std::optional<std::string_view>) { return true; };
    sources.dod_bundled_dirs = [] { return std::vector<fs::path>{}; };
    sources.user_dod_dir = [dir] { return dir / "dod"; };
    return sources;
}

// The message of the ExitRequest that body throws, or none if body returns normally. Any other
// exception passes through and fails the test.
std::optional<std::string> exit_message(const std::function<void()>& body) {
    try {
        body();
    } catch (const ExitRequest& request) {
        EXPECT_EQ(request.status, 1);
        return request.message;
    }
    return std::nullopt;
}

TEST(CliPlugins, RegistersEachPathInOrderAndStopsAtTheFirstFailure) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    testing::write_file(dir / "copy/kit.vmp2", foundation::read_file(CLI_DUMP_KIT_WASM));
    // The missing file stands between two that exist, so the test sees both what happened before
    // the failure and that nothing after it was tried.
    const std::vector<std::string> paths = {CLI_DUMP_KIT_NATIVE, (dir / "missing.vmp").string(),
                                            (dir / "copy/kit.vmp2").string()};
    ConsoleCapture console;
    auto message = exit_message([&] { _register_cli_plugins(paths, *registry); });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("cli: --plugin " + paths[1] + ": ", 0), 0u) << *message;
    EXPECT_EQ(console.err(), "cli: loaded plugin " + paths[0] + "\n");
    EXPECT_EQ(console.out(), "");
    // A failure does not undo earlier registrations: the first plug-in stays loaded.
    EXPECT_EQ(registry->plugin_loaded_versions(), (std::set<std::string>{"dump-kit 2.5"}));
    EXPECT_FALSE(registry->plugin_kit_labels().empty());
}

// However the host or the archive reader words its refusal, the message names the path once.
TEST(CliPlugins, ARefusalNamesThePathOnce) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    testing::write_file(dir / "notaudio.wav", "RIFF....WAVE");
    testing::write_file(dir / "x.zip", "not a zip archive at all");
    struct Row {
        std::string name;
        std::string reason;  // what follows "cli: --plugin <path>: "
    };
    // Each reason is compared only as the start of the text after the path. The open bracket in
    // the zip row leaves the archive reader's own detail free to vary.
    const Row rows[] = {
        {"notaudio.wav", "not a .vmp plugin"},
        {"x.zip", "not a zip archive ("},
        {"missing.vmp", "no such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = (dir / row.name).string();
        ConsoleCapture console;
        const auto message = exit_message([&] { _register_cli_plugins(std::vector<std::string>{path}, *registry); });
        ASSERT_TRUE(message);
        EXPECT_EQ(message->rfind("cli: --plugin " + path + ": " + row.reason, 0), 0u) << *message;
        // First and last occurrence coincide, so the name appears once. The prefix check above
        // already rules out that it is absent, where both searches would give npos and also agree.
        EXPECT_EQ(message->find(row.name), message->rfind(row.name)) << *message;
    }
}

// A FIFO or a device given as a plug-in is named as what it is; a FIFO opened for reading would
// wait for a writer that never comes, so what it is must be known before anything opens it.
TEST(CliPlugins, AFifoOrADeviceIsNotARegularFile) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    std::vector<std::string> paths;
    // One pipe for each plug-in suffix, so the refusal must hold whichever of them the path
    // carries.
    for (const char* name : {"pipe.vmp", "pipe.vmp2", "pipe.zip"}) {
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        paths.push_back((dir / name).string());
    }
    // The opposite hazard to a FIFO: it opens at once, but reading it never reaches an end.
    paths.emplace_back("/dev/zero");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ConsoleCapture console;
        const auto message = exit_message([&] { _register_cli_plugins(std::vector<std::string>{path}, *registry); });
        // Comparing the optional directly also fails when no ExitRequest was thrown, so no
        // separate assertion is needed.
        EXPECT_EQ(message, "cli: --plugin " + path + ": not a regular file");
    }
}

TEST(CliPlugins, ASecondBuildOfOneVersionIsRefusedWithTheRegistrysMessage) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    // Two different files, WebAssembly and native, that both report version 'dump-kit 2.5'. The
    // clash is over the version, not over the path.
    const std::vector<std::string> paths = {CLI_DUMP_KIT_WASM, CLI_DUMP_KIT_NATIVE};
    ConsoleCapture console;
    auto message = exit_message([&] { _register_cli_plugins(paths, *registry); });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message,
              "cli: --plugin " + paths[1] +
                  ": a plugin version 'dump-kit 2.5' is already loaded \xe2\x80\x94 plugin versions must be unique");
    EXPECT_EQ(console.err(), "cli: loaded plugin " + paths[0] + "\n");
}

TEST(CliPlugins, NoPluginsChangeNothingAndWriteNothing) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    // The snapshot stands for the registry's state as a whole, so a side effect the other
    // accessors would not show can still be noticed.
    const std::string before = registry->debug_snapshot();
    ConsoleCapture console;
    _register_cli_plugins({}, *registry);
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(registry->debug_snapshot(), before);
}

TEST(CliPlugins, TheChannelSetsTheStableFlagAndLeavesPluginKitsAlone) {
    TempDir dir;
    auto registry = std::make_shared<kits::KitRegistry>(empty_sources(dir.path()));
    ConsoleCapture console;
    _register_cli_plugins(std::vector<std::string>{CLI_DUMP_KIT_NATIVE}, *registry);
    const auto labels = registry->plugin_kit_labels();
    // Both values are set in turn, so the check does not depend on the flag an earlier test left
    // behind.
    _apply_channel(*registry, false);
    EXPECT_FALSE(kits::dev_channel());
    EXPECT_EQ(registry->plugin_kit_labels(), labels);
    _apply_channel(*registry, true);
    EXPECT_TRUE(kits::dev_channel());
    EXPECT_EQ(registry->plugin_kit_labels(), labels);  // no shipped calibration kits to add here
}

// Differs from empty_sources only in loading the built vmblock_tarkels.vmp2, whose interfaces
// serve as templates for calibration kits. User calibrations still come from dir/dod.
kits::RegistrySources shipped_sources(const fs::path& dir) {
    kits::RegistrySources sources = empty_sources(dir);
    sources.load_bundled_interfaces = [](bool) {
        return kits::load_wasm_kit_interfaces(fs::path(TARKEL_TEST_BIN_DIR) / "vmblock_tarkels.vmp2");
    };
    return sources;
}

// rfind with position 0 tests for a prefix: a label counts only if it begins with the family name.
bool has_calibration_kit(const kits::KitRegistry& registry) {
    const auto labels = registry.plugin_kit_labels();
    return std::any_of(labels.begin(), labels.end(),
                       [](const std::string& label) { return label.rfind(kits::DOD_FAMILY, 0) == 0; });
}

TEST(CliPlugins, OnlyTheDevelopmentChannelAddsTheShippedCalibrationKits) {
    TempDir dir;
    ConsoleCapture console;
    {
        // No calibration file: nothing to add, and the run goes on.
        auto registry = std::make_shared<kits::KitRegistry>(shipped_sources(dir.path()));
        // Without shipped interfaces the check for no calibration kit would pass without proving
        // anything.
        ASSERT_FALSE(registry->bundled_plugin_ifaces().empty());
        EXPECT_NO_THROW(_apply_channel(*registry, true));
        EXPECT_FALSE(has_calibration_kit(*registry));
    }
    using calibration::testing::constant_fill;
    const calibration::Calibration cal = calibration::testing::minimal_calibration(
        "Desk", {1, 0}, 48000, constant_fill(0.5f), constant_fill(0.25f), constant_fill(1.0f));
    fs::create_directories(dir / "dod");
    calibration::write(cal, dir / "dod" / "desk.dod");
    // The calibration file is already in place for this registry too, so the channel is the only
    // difference between it and the development one below.
    auto stable = std::make_shared<kits::KitRegistry>(shipped_sources(dir.path()));
    _apply_channel(*stable, false);
    EXPECT_FALSE(has_calibration_kit(*stable));
    auto dev = std::make_shared<kits::KitRegistry>(shipped_sources(dir.path()));
    _apply_channel(*dev, true);
    EXPECT_TRUE(has_calibration_kit(*dev)) << console.err();
    // Puts the process-wide flag back to stable for tests that run later in the same process.
    _apply_channel(*dev, false);
}

// A user folder whose every calibration is refused leaves the shipped templates with no kit to
// make, which the registry refuses: the run goes on without calibration kits, each file and the
// outcome told in one line, where it once ended with a stack trace.
TEST(CliPlugins, EveryUserCalibrationRefusedSkipsTheCalibrationKitsInOneLine) {
    TempDir dir;
    fs::create_directories(dir / "dod" / "vendor");
    testing::write_file(dir / "dod" / "garbled.dod", "not a calibration");
    // Placed in a subfolder, so its notice also shows that the search descends below the dod
    // folder.
    const fs::path huge = dir / "dod" / "vendor" / "huge.dod";
    testing::write_file(huge, "/*");
    // 100,000,000 bytes is far above the limit of 4 MiB, which is 4,194,304. resize_file fills the
    // added length with zeros, so the test need not write the data itself.
    fs::resize_file(huge, 100'000'000);
    auto registry = std::make_shared<kits::KitRegistry>(shipped_sources(dir.path()));
    ConsoleCapture console;
    EXPECT_NO_THROW(_apply_channel(*registry, true));
    EXPECT_FALSE(has_calibration_kit(*registry));
    // The full text is compared, which fixes the order of the lines and rules out any further
    // output. In the first line, 1 is the line number and 'not' the first word of the garbled
    // file.
    EXPECT_EQ(console.err(), "[dod] skipped: " + (dir / "dod" / "garbled.dod").string() +
                                 ":1: expected 'const', found 'not'\n"
                                 "[dod] skipped: " +
                                 huge.string() +
                                 ": larger than 4 MiB\n"
                                 "cli: Vavoroziziv Uzizevirar skipped: no plugin interfaces to register\n");
    EXPECT_EQ(console.out(), "");
}

}  // namespace
}  // namespace tarkel::cli
