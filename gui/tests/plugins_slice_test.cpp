// Kit modules loaded into the window: the one gate every module passes, the start-up autoload from
// the user's plugins folder and the user's loads with their report, over real test modules.
#include "foundation/file_io.h"
#include "foundation/tests/mapped_files.h"
#include "foundation/tests/test_support.h"
#include "gui/model/render_key.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/slice_access.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "views/processor_pane.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <QtWidgets/QStatusBar>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::EnvGuard;
using tarkel::testing::TempDir;
using views::testing::pump_until;

const fs::path ECHO_KITS = ECHO_KIT_DIR;
const std::string DUPLICATE_1_0 = "a plugin version '1.0' is already loaded \u2014 plugin versions must be unique";
const std::string LOOP_REFUSAL = "echo_loop1.vmp: Beam reads 2 loopback channels; this app plays 1";
const std::string LOOP_REASON = "Beam reads 2 loopback channels; this app plays 1";

// A window whose per-user data folder is a temporary one, built on demand so a test lays out its
// plugins folder first. Every build a test registers is taken out again at its end.
class PluginsTest : public ::testing::Test {
protected:
    PluginsTest() {
        views::testing::test_application();  // which points the data folder at its own first
        data_home_.emplace("XDG_DATA_HOME", data_.path().string());
    }
    ~PluginsTest() override {
        window_.reset();
        unload_all();
    }
    static void unload_all() {
        for (const std::string& version : kits::kit_registry().plugin_loaded_versions())
            for (const auto& iface : kits::kit_registry().unregister_plugin_kit(version)) iface->close();
    }

    MainWindow& window() {
        if (!window_) {
            window_ = std::make_unique<MainWindow>(seams_.deps());
            window_->context().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
        }
        return *window_;
    }
    /// The window once the kits of its start are in.
    MainWindow& started_window() {
        EXPECT_TRUE(probe().bring_in_kits(seams_));
        return window();
    }
    PluginsSlice& plugins() { return window().plugins(); }
    MainWindowProbe probe() { return MainWindowProbe(window()); }
    fs::path plugins_dir() const { return data_.path() / "TarkelStudio" / "plugins"; }
    /// A copy of `source` at `target` (folders made).
    static fs::path copy(const fs::path& source, const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        return target;
    }
    std::vector<std::pair<std::string, std::string>> loaded_paths() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [version, path] : plugins().loaded_plugin_paths().items())
            out.emplace_back(version, path.string());
        return out;
    }
    std::vector<views::testing::ScriptedDialogs::Call> boxes() const {
        std::vector<views::testing::ScriptedDialogs::Call> out;
        for (const auto& call : seams_.dialogs->calls)
            if (call.kind == "warning") out.push_back(call);
        return out;
    }
    QString last_plugin_dir() { return window().context().settings.value("last_plugin_dir").toString(); }

    TempDir data_;
    std::optional<EnvGuard> data_home_;
    TempDir files_;
    TestSeams seams_{Launching::threads};
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
};

// ---- the gate ----

TEST_F(PluginsTest, TheGateRoutesByNameAndRefusesAModuleThatReadsTooManyLoopbackChannels) {
    const fs::path upper = copy(WASM_SINGLE_KIT, files_ / "X.VMP2");
    const fs::path in_folder = copy(WASM_SINGLE_KIT, files_ / "k.vmp2" / "m.vmp2");
    const fs::path backup = copy(ECHO_KITS / "echo_1.vmp", files_ / "x.vmp2.bak");
    struct Case {
        fs::path path;
        bool wasm;
        std::string outcome;  // the interfaces' names, or the refusal
    };
    const std::vector<Case> cases{
        {upper, true, "Single"},
        {files_ / "k.vmp2", true, "Single"},
        {ECHO_KITS / "echo_loop0.vmp", false, "Omni Beam"},
        {backup, false, "not a .vmp plugin: x.vmp2.bak"},
        {ECHO_KITS / "echo_loop1.vmp", false, LOOP_REFUSAL},
        {ECHO_KITS / "vmblock-loop.zip", false, LOOP_REFUSAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string outcome;
        try {
            for (const auto& iface : PluginsSlice::_load_plugin_file(c.path)) {
                outcome += (outcome.empty() ? "" : " ") + iface->name();
                EXPECT_EQ(kits::wasm_plugin_of(*iface) != nullptr, c.wasm);
                iface->close();
            }
        } catch (const plugin_hosts::PluginError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_TRUE(kits::kit_registry().plugin_loaded_versions().empty()) << "the gate registers nothing";
}

// ---- autoload ----

TEST_F(PluginsTest, AutoloadTakesTheModulesBelowThePluginsFolderInPathOrder) {
    const fs::path dir = plugins_dir();
    copy(ECHO_KITS / "echo_1.vmp", dir / "a" / "z.vmp");
    copy(ECHO_KITS / "echo_1_again.vmp", dir / "a.vmp");
    copy(WASM_SINGLE_KIT, dir / "a.vmp2");
    copy(ECHO_KITS / "echo_3.vmp", dir / ".hidden.vmp");
    // Neither archives nor other suffixes are looked for, and a linked folder is not entered.
    copy(ECHO_KITS / "vmblock-loop.zip", dir / "vmblock-loop.zip");
    copy(ECHO_KITS / "echo_2.vmp", dir / "b.dll");
    copy(ECHO_KITS / "echo_2.vmp", files_ / "linked" / "c.vmp");
    fs::create_directory_symlink(files_ / "linked", dir / "link");

    CapturedStderr err;
    started_window();
    EXPECT_EQ(err.text(), "[plugin] skipped a.vmp: " + DUPLICATE_1_0 + "\n");
    EXPECT_EQ(loaded_paths(),
              (std::vector<std::pair<std::string, std::string>>{{"3.0", (dir / ".hidden.vmp").string()},
                                                                {"1.0", (dir / "a" / "z.vmp").string()},
                                                                {"single-1.0", (dir / "a.vmp2").string()}}));
    EXPECT_TRUE(statuses_.empty());
    EXPECT_TRUE(seams_.dialogs->calls.empty());
    EXPECT_FALSE(window().context().settings.contains("last_plugin_dir"));
}

TEST_F(PluginsTest, WithoutAPluginsFolderAutoloadDoesNothingAndCreatesNothing) {
    CapturedStderr err;
    window();
    EXPECT_TRUE(plugins().kits_in()) << "nothing to bring in: in before the window shows";
    EXPECT_TRUE(statuses_.empty());
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(PluginsSlice::_plugins_dir(), plugins_dir());
    EXPECT_FALSE(fs::exists(plugins_dir()));
    EXPECT_TRUE(plugins().loaded_plugin_paths().empty());
}

// A kit folder's doa_mic_array.json padded to 1.8 MB held the window's start 1.8 s. The start's
// kits load and their sidecars are read on a worker, so the window shows while they come:
// the padded one is refused in one line, one padded up to the cap is read, and its kits keep what
// the readers of their DoA block take, not the padding.
TEST_F(PluginsTest, TheWindowsTimerTurnsWhileTheStartsKitsAndTheirSidecarsArrive) {
    const auto sidecar = [](int padding) {
        std::string text = R"({"mics": [{"pos_mm": [-24, -24, 0]}, {"pos_mm": [-24, 24, 0]}, {"pos_mm": [24, 24, 0]},
            {"pos_mm": [24, -24, 0]}], "input_columns": [1, 3, 5, 7])";
        for (int i = 0; i < padding; ++i) text += ",\"extra" + std::to_string(1'000'000 + i) + "\":0";
        return text + "}";
    };
    const fs::path refused = plugins_dir() / "a" / "doa_mic_array.json";
    copy(ECHO_KITS / "echo_1.vmp", plugins_dir() / "a" / "echo.vmp");
    write_bytes(refused, sidecar(115'000));
    ASSERT_GT(fs::file_size(refused), std::uintmax_t{1'800'000});
    copy(ECHO_KITS / "echo_3.vmp", plugins_dir() / "b" / "echo.vmp");
    write_bytes(plugins_dir() / "b" / "doa_mic_array.json", sidecar(60'000));
    ASSERT_LT(fs::file_size(plugins_dir() / "b" / "doa_mic_array.json"), foundation::KIT_SIDECAR_MAX_BYTES);

    CapturedStderr err;
    window().show();  // the kits are on their way from the constructor on
    // Their arrival is posted to the window's thread: however soon the worker ends, the window has
    // shown and its event loop, not its start, waits for them.
    EXPECT_FALSE(plugins().kits_in()) << "the window's start waited for its kits";
    ASSERT_TRUE(pump_until([&] { return plugins().kits_in(); }, std::chrono::seconds(60)));

    EXPECT_NE(err.text().find("[plugin] ignoring " + refused.string() + ": larger than 1 MiB\n"), std::string::npos)
        << err.text();
    EXPECT_EQ(err.text().find("ignoring " + (plugins_dir() / "b").string()), std::string::npos) << err.text();
    EXPECT_EQ(loaded_paths().size(), 2u);
    const foundation::Object profile = kits::kit_registry().doa_profile("3.0 · Echo Tests · Omni");
    const foundation::Value* camera = profile.find("doa_camera");
    ASSERT_TRUE(camera && camera->is_object()) << profile.size();
    EXPECT_EQ(camera->as_object().size(), 3u) << "mics, input_columns and array: no padding";
}

// The window paints before the kits of its start are in; what is handed to it meanwhile waits
// for them: a recording named on the command line gets its block once they are in, with the
// arrived kit among its rows, and the User Manuals menu lists that kit's manual then.
TEST(PluginsAtStart, TheWindowPaintsFirstAndWhatWaitsFollowsTheKits) {
    views::testing::test_application();
    TempDir data;
    const EnvGuard data_home("XDG_DATA_HOME", data.path().string());
    const fs::path plugins = data.path() / "TarkelStudio" / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(ECHO_KITS / "echo_1.vmp", plugins / "echo.vmp");
    TestSeams seams;  // its launcher keeps the arrival until the test runs it
    fs::create_directories(seams.dir / "program" / "assets" / "manuals");
    write_bytes(seams.dir / "program" / "assets" / "manuals" / "Echo Tests.pdf", "%PDF-1.4\n");
    TempDir files;
    const fs::path recording = write_recording(files / "take.wav", 2, 4800);

    MainWindow window(seams.deps());
    MainWindowProbe probe(window);
    const auto manuals = [&] {
        std::vector<std::string> names;
        for (const auto& [action, name] : probe.shell().kit_manual_actions()) names.push_back(name.toStdString());
        return names;
    };
    const std::vector<std::string> shipped = manuals();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    views::testing::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(window.plugins().kits_in()) << "painted without them";
    EXPECT_EQ(probe.ui().status->currentMessage(), "Loading plugins…");
    window.shell()._on_drop({QString::fromStdString(recording.string())});
    EXPECT_TRUE(probe.blocks().empty()) << "the recording waits for the kits";

    ASSERT_TRUE(probe.bring_in_kits(seams));
    EXPECT_NE(probe.ui().status->currentMessage(), "Loading plugins…");
    ASSERT_TRUE(probe.opened());
    ASSERT_EQ(probe.blocks().size(), 1u);
    EXPECT_TRUE(probe.blocks()[0]->hardware_options().contains("Echo Tests (1.0)"));
    std::vector<std::string> with_kit = shipped;
    with_kit.push_back("Echo Tests");
    EXPECT_EQ(manuals(), with_kit);
    for (const auto& iface : kits::kit_registry().unregister_plugin_kit("1.0")) iface->close();
}

// ---- batches and their report ----

TEST_F(PluginsTest, ABatchRegistersWhatLoadsAndReportsTheFailuresInOneBoxBeforeTheStatus) {
    const std::string missing = (files_ / "gone.vmp").string();
    std::size_t statuses_while_open = 99;
    seams_.dialogs->while_open = [&](const auto&) { statuses_while_open = statuses_.size(); };
    CapturedStderr err;
    plugins()._load_plugin_paths({(ECHO_KITS / "echo_1.vmp").string(), missing, (ECHO_KITS / "echo_3.vmp").string()});

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Load Plugin");
    EXPECT_EQ(boxes()[0].dir_or_text.toStdString(),
              "These plugins could not be loaded:\n\n\u2022 gone.vmp: no such file or directory");
    EXPECT_EQ(statuses_while_open, 0u) << "the status follows the box";
    EXPECT_EQ(statuses_, std::vector<std::string>{"Loaded 2 plugins: 1.0, 3.0."});
    EXPECT_EQ(err.text(), "[plugin] loaded '1.0': ['Omni', 'Beam']\n[plugin] loaded '3.0': ['Omni', 'Beam', 'Wide']\n");
    EXPECT_EQ(loaded_paths(),
              (std::vector<std::pair<std::string, std::string>>{{"1.0", (ECHO_KITS / "echo_1.vmp").string()},
                                                                {"3.0", (ECHO_KITS / "echo_3.vmp").string()}}));
    EXPECT_EQ(last_plugin_dir().toStdString(), ECHO_KITS.string());
}

TEST_F(PluginsTest, TheReportNamesEachFileOnceWhateverTheMix) {
    const std::string one = (ECHO_KITS / "echo_1.vmp").string();
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string box;  // the lines after the heading; empty for no box
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases{
        {"the same file twice",
         {one, one},
         "\u2022 echo_1.vmp: " + DUPLICATE_1_0,
         {"Loaded plugin “1.0” (2 interface(s))."}},
        {"three interfaces", {(ECHO_KITS / "echo_3.vmp").string()}, "", {"Loaded plugin “3.0” (3 interface(s))."}},
        {"every file failing",
         {(ECHO_KITS / "echo_loop1.vmp").string(), (ECHO_KITS / "vmblock-loop.zip").string()},
         "\u2022 echo_loop1.vmp: " + LOOP_REASON + "\n\u2022 vmblock-loop.zip: " + LOOP_REFUSAL,
         {}},
        {"an archive that is not there",
         {(files_ / "vmblock-gone.zip").string()},
         "\u2022 vmblock-gone.zip: No such file or directory",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seams_.dialogs->calls.clear();
        statuses_.clear();
        plugins()._load_plugin_paths(c.paths);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].dir_or_text.toStdString(), "These plugins could not be loaded:\n\n" + c.box);
        }
        EXPECT_EQ(statuses_, c.statuses);
        EXPECT_EQ(last_plugin_dir().toStdString(), fs::path(c.paths.back()).parent_path().string());
        unload_all();
        testing::SliceAccess::loaded_plugin_paths(plugins()).clear();
    }

    // The archive reader's own wording ("<name>: not a zip archive (<why>)") keeps only its why.
    const fs::path junk = files_ / "vmblock-pellow-2.1.zip";
    std::ofstream(junk, std::ios::binary) << "not an archive";
    seams_.dialogs->calls.clear();
    plugins()._load_plugin_paths({junk.string()});
    ASSERT_EQ(boxes().size(), 1u);
    const std::string text = boxes()[0].dir_or_text.toStdString();
    EXPECT_TRUE(
        text.starts_with("These plugins could not be loaded:\n\n\u2022 vmblock-pellow-2.1.zip: not a zip archive ("))
        << text;
    EXPECT_EQ(text.find("vmblock-pellow-2.1.zip"), text.rfind("vmblock-pellow-2.1.zip")) << text;
}

TEST_F(PluginsTest, ARecordingDroppedWithItsPlugInOffersTheNewKit) {
    const fs::path recording = write_recording(files_ / "take.wav", 2, 4800);
    window().shell()._on_drop(
        {QString::fromStdString((ECHO_KITS / "echo_1.vmp").string()), QString::fromStdString(recording.string())});
    ASSERT_TRUE(probe().opened());
    ASSERT_EQ(window().files().blocks().size(), 1u);
    EXPECT_TRUE(window().files().blocks()[0]->hardware_options().contains("Echo Tests (1.0)"));
    EXPECT_EQ(statuses_.front(), "Loaded plugin “1.0” (2 interface(s)).");
}

TEST_F(PluginsTest, TheDialogOpensWhereTheLastBatchEndedAndCancelChangesNothing) {
    auto& dialogs = *seams_.dialogs;
    plugins()._on_load_plugin_clicked();  // cancelled on a new installation
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].caption, "Select plugin(s)");
    EXPECT_EQ(dialogs.calls[0].dir_or_text, "");
    EXPECT_EQ(dialogs.calls[0].filter,
              "Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)");
    EXPECT_FALSE(window().context().settings.contains("last_plugin_dir"));
    EXPECT_TRUE(statuses_.empty());

    // A failing pick in folder A, then a drop from folder B: the dialog opens in B.
    const std::string failing = (files_ / "a" / "broken.vmp").string();
    dialogs.file_lists.push_back({QString::fromStdString(failing)});
    plugins()._on_load_plugin_clicked();
    EXPECT_EQ(last_plugin_dir().toStdString(), (files_ / "a").string());
    window().shell()._on_drop({QString::fromStdString((ECHO_KITS / "echo_1.vmp").string())});
    dialogs.calls.clear();
    plugins()._on_load_plugin_clicked();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].dir_or_text.toStdString(), ECHO_KITS.string());
    EXPECT_EQ(last_plugin_dir().toStdString(), ECHO_KITS.string()) << "a cancel keeps it";
}

TEST_F(PluginsTest, LoadPluginIsEnabled) {
    EXPECT_TRUE(window().shell().load_plugin_action()->isEnabled());
    EXPECT_TRUE(window().shell().load_plugin_action()->isVisible());
}

// ---- reload ----

using tarkel::testing::mapped;

/// The registered interface of the build `version` named `name`, or null.
kits::KitInterfacePtr registered(const std::string& version, const std::string& name) {
    for (const auto& iface : kits::kit_registry().loaded_plugin_interfaces())
        if (iface->version() == version && iface->name() == name) return iface;
    return nullptr;
}

/// `stream` fed blocks of 16 zeros on a thread of its own until stop(): each block's outputs kept.
class RunningStream {
public:
    explicit RunningStream(std::unique_ptr<kits::KitStream> stream) : stream_(std::move(stream)) {
        worker_ = std::thread([this] {
            const std::vector<float> zeros(16, 0.0f);
            const std::span<const float> input(zeros);
            while (!stop_) {
                kits::KitStreamOutput out = stream_->chunk(std::span<const std::span<const float>>(&input, 1));
                std::lock_guard lock(mutex_);
                outputs_.insert(outputs_.end(), out.samples.begin(), out.samples.end());
                ++blocks_;
            }
        });
    }
    ~RunningStream() { stop(); }
    void stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        if (stream_) stream_->close();
        stream_.reset();
    }
    int blocks() {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    std::vector<float> outputs() {
        std::lock_guard lock(mutex_);
        return outputs_;
    }

private:
    std::unique_ptr<kits::KitStream> stream_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<float> outputs_;
    int blocks_ = 0;
    std::thread worker_;
};

/// Waits (pumping nothing) until `stream` has run `more` further blocks.
void wait_blocks(RunningStream& stream, int more) {
    const int target = stream.blocks() + more;
    EXPECT_TRUE(tarkel::testing::eventually([&] { return stream.blocks() >= target; }, std::chrono::seconds(30)))
        << "the stream ran " << stream.blocks() << " blocks of " << target;
}

/// `kit` overwritten in place with the bytes of `build`, as `cp` over a loaded file does: same
/// inode, so whatever maps the file itself sees its code change under it.
void overwrite_in_place(const fs::path& kit, const fs::path& build) {
    std::ifstream in(build, std::ios::binary);
    std::ofstream(kit, std::ios::binary | std::ios::trunc) << in.rdbuf();
}

TEST_F(PluginsTest, ANativeBuildReplacedUnderARunningStreamStaysMappedUntilTheStreamCloses) {
    const fs::path kit = copy(ECHO_KITS / "echo_slow.vmp", files_ / "k.vmp");
    plugins()._load_plugin_paths({kit.string()});
    const kits::KitInterfacePtr old_build = registered("7.0", "Omni");
    ASSERT_TRUE(old_build);
    const fs::path private_copy = *kits::native_plugin_of(*old_build)->_canonical_tmp_path();
    EXPECT_FALSE(mapped(kit)) << "a user's load maps a private copy";
    RunningStream stream(old_build->open_stream(0, std::nullopt, std::nullopt));
    wait_blocks(stream, 1);

    overwrite_in_place(kit, ECHO_KITS / "echo_2.vmp");  // rebuilt under another version, under the stream
    wait_blocks(stream, 2);
    statuses_.clear();
    plugins()._on_reload_plugins_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Reloaded: built-in kits, 2.0."});
    EXPECT_THROW((void)old_build->open_stream(0, std::nullopt, std::nullopt), plugin_hosts::PluginError);
    wait_blocks(stream, 2);  // the old code runs on after its interface closed
    EXPECT_TRUE(mapped(private_copy));
    EXPECT_TRUE(fs::exists(private_copy));

    stream.stop();
    EXPECT_FALSE(mapped(private_copy));
    EXPECT_FALSE(fs::exists(private_copy));
    for (float y : stream.outputs()) ASSERT_EQ(y, 7.0f) << "every block ran the build it was opened on";
    EXPECT_EQ(loaded_paths(), (std::vector<std::pair<std::string, std::string>>{{"2.0", kit.string()}}));
}

TEST_F(PluginsTest, AModuleOverwrittenOrRemovedInPlaceIsReloadedOrNamedInTheReport) {
    const fs::path kit = copy(ECHO_KITS / "echo_1.vmp", files_ / "k.vmp");
    const fs::path wasm = copy(WASM_SINGLE_KIT, files_ / "w.vmp2");
    plugins()._load_plugin_paths({kit.string(), wasm.string()});
    EXPECT_FALSE(mapped(wasm)) << "a WebAssembly module is read, never mapped";
    const auto output_of = [](const std::string& version) {
        const kits::KitInterfacePtr build = registered(version, "Omni");
        if (!build) return std::vector<float>{};
        std::unique_ptr<kits::KitStream> stream = build->open_stream(0, std::nullopt, std::nullopt);
        const std::vector<float> zeros(16, 0.0f);
        const std::span<const float> input(zeros);
        std::vector<float> out = stream->chunk(std::span<const std::span<const float>>(&input, 1)).samples;
        stream->close();
        return out;
    };
    ASSERT_EQ(output_of("1.0"), std::vector<float>(16, 1.0f));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::string status;
        std::optional<std::string> refusal;  // the report's line after "• k.vmp: "; a "*" ends any text
        std::string runs;                    // the build that answers afterwards, and its tag
        float tag;
    };
    const std::vector<Step> steps{
        {"overwritten in place", [&] { overwrite_in_place(kit, ECHO_KITS / "echo_2.vmp"); },
         "Reloaded: built-in kits, 2.0, single-1.0.", std::nullopt, "2.0", 2.0f},
        {"removed", [&] { fs::remove(kit); }, "Reloaded: built-in kits, single-1.0.", "no such file or directory",
         "2.0", 2.0f},
        // The exports are read from the private copy, and the line names the user's file.
        {"truncated",
         [&] {
             std::ofstream(kit, std::ios::binary) << "\x7f"
                                                     "ELF";
         },
         "Reloaded: built-in kits, single-1.0.", "couldn't read exports: read of *", "2.0", 2.0f},
        {"written again", [&] { overwrite_in_place(kit, ECHO_KITS / "echo_3.vmp"); },
         "Reloaded: built-in kits, 3.0, single-1.0.", std::nullopt, "3.0", 3.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        statuses_.clear();
        seams_.dialogs->calls.clear();
        plugins()._on_reload_plugins_clicked();
        EXPECT_EQ(statuses_, std::vector<std::string>{step.status});
        if (!step.refusal) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            const std::string head = "Some plugins failed to reload (previous build kept loaded):\n\n\u2022 k.vmp: ";
            const std::string text = boxes()[0].dir_or_text.toStdString();
            ASSERT_TRUE(text.starts_with(head)) << text;
            const std::string line = text.substr(head.size());
            if (step.refusal->ends_with('*')) {
                EXPECT_TRUE(line.starts_with(step.refusal->substr(0, step.refusal->size() - 1))) << line;
                EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            } else {
                EXPECT_EQ(line, *step.refusal);
            }
        }
        EXPECT_EQ(output_of(step.runs), std::vector<float>(16, step.tag));
        EXPECT_FALSE(mapped(kit));
    }
}

TEST_F(PluginsTest, AnAutoloadedModuleOverwrittenInPlaceStillRunsItsOwnBuild) {
    const fs::path kit = copy(ECHO_KITS / "echo_1.vmp", plugins_dir() / "k.vmp");
    started_window();
    ASSERT_EQ(loaded_paths(), (std::vector<std::pair<std::string, std::string>>{{"1.0", kit.string()}}));
    EXPECT_FALSE(mapped(kit)) << "autoload maps a private copy";
    overwrite_in_place(kit, ECHO_KITS / "echo_2.vmp");

    const fs::path recording = write_recording(files_ / "take.wav", 2, 4800);
    window().shell()._on_drop({QString::fromStdString(recording.string())});
    ASSERT_TRUE(probe().settle());
    FileWidget& fw = *probe().blocks().at(0);
    ASSERT_TRUE(fw.set_selected_hardware("Echo Tests (1.0)"));
    ASSERT_TRUE(probe().settle());
    // A stream opened now, as a render opens one, runs the loaded build: its tag 1, not the new 2.
    const kits::KitInterfacePtr build = registered("1.0", "Omni");
    ASSERT_TRUE(build);
    std::unique_ptr<kits::KitStream> stream = build->open_stream(0, std::nullopt, std::nullopt);
    const std::vector<float> zeros(16, 0.0f);
    const std::span<const float> input(zeros);
    EXPECT_EQ(stream->chunk(std::span<const std::span<const float>>(&input, 1)).samples, std::vector<float>(16, 1.0f));
    stream->close();

    statuses_.clear();
    plugins()._on_reload_plugins_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Reloaded: built-in kits, 2.0."});
    ASSERT_TRUE(probe().settle());
}

TEST_F(PluginsTest, AWebAssemblyStreamOpenedBeforeAReloadFinishesOnItsBuild) {
    const fs::path kit = copy(WASM_SINGLE_KIT, files_ / "w.vmp2");
    plugins()._load_plugin_paths({kit.string()});
    const kits::KitInterfacePtr old_build = registered("single-1.0", "Single");
    ASSERT_TRUE(old_build);
    std::unique_ptr<kits::KitStream> stream = old_build->open_stream(0, std::nullopt, std::nullopt);
    const std::vector<float> ramp{0.5f, 0.25f, -0.5f, 1.0f};
    const std::array<std::span<const float>, 2> inputs{std::span<const float>(ramp), std::span<const float>(ramp)};
    const std::vector<float> before = stream->chunk(inputs).samples;

    plugins()._on_reload_plugins_clicked();
    EXPECT_NE(registered("single-1.0", "Single"), old_build) << "a new build is registered";
    EXPECT_THROW((void)old_build->open_stream(0, std::nullopt, std::nullopt), plugin_hosts::PluginError);
    EXPECT_EQ(stream->chunk(inputs).samples.size(), before.size()) << "the open stream runs on";
    stream->close();
}

// Modules past the engine's limits in the plugins folder, which the window's start instantiated
// before anyone asked for them (two million functions held 2.3 GB for as long as the window ran,
// 33 tables of 2^24 elements took it to 4.4 GB): each is skipped in its line and the window starts
// with the others' kits; one that takes the place of a loaded kit is refused at Reload Plugins, the
// build before it kept. Each module's load is held to the engine's limits, so the window needs no
// cap of its own, which its own large recordings would meet.
TEST_F(PluginsTest, AModulePastTheEnginesLimitsIsSkippedAtTheStartAndRefusedAtReload) {
    using wasm_rt::testing::module_bytes;
    const fs::path dir = plugins_dir();
    copy(WASM_SINGLE_KIT, dir / "a.vmp2");
    fs::create_directories(dir);
    const std::string tables = module_bytes({.tables = 2, .table_elements = 10'000'000});
    std::ofstream(dir / "functions.vmp2", std::ios::binary) << module_bytes({.functions = 1'999'999});
    std::ofstream(dir / "tables.vmp2", std::ios::binary) << tables;
    const std::string TABLES_REFUSAL = "asks for 20 M table elements, more than the limit of 16 M";

    CapturedStderr err;
    started_window();
    EXPECT_EQ(err.text(),
              "[plugin] skipped functions.vmp2: not a valid wasm module: at byte 22: the module declares 2000000 "
              "functions, more than the limit of 1000000\n"
              "[plugin] skipped tables.vmp2: " +
                  TABLES_REFUSAL + "\n");
    EXPECT_EQ(loaded_paths(),
              (std::vector<std::pair<std::string, std::string>>{{"single-1.0", (dir / "a.vmp2").string()}}));

    std::ofstream(dir / "a.vmp2", std::ios::binary | std::ios::trunc) << tables;
    statuses_.clear();
    plugins()._on_reload_plugins_clicked();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].dir_or_text.toStdString(),
              "Some plugins failed to reload (previous build kept loaded):\n\n\u2022 a.vmp2: " + TABLES_REFUSAL);
    EXPECT_EQ(statuses_, std::vector<std::string>{"Reloaded: built-in kits."});
    EXPECT_TRUE(registered("single-1.0", "Single")) << "the build before it is kept";
}

// A kit whose blocks recurse through frames of 0.8 MB, picked in the window: its render, on the
// render thread and on compiled code (the stream moves there before its first block), ends "call
// stack exhausted" in the render's line and status, where the frames once wrote past the thread's
// stack and the window ended in a segmentation fault; the window goes on.
TEST_F(PluginsTest, AKitRecursingThroughWideFramesEndsItsRenderInOneLineAndTheWindowGoesOn) {
    const fs::path kit = copy(WASM_WIDE_KIT, files_ / "wide.vmp2");
    const fs::path recording = write_recording(files_ / "take.wav", 1, 4800, 0, 16000);
    CapturedStderr err;
    window().shell()._on_drop({QString::fromStdString(kit.string()), QString::fromStdString(recording.string())});
    ASSERT_TRUE(probe().settle());
    FileWidget& fw = *probe().blocks().at(0);
    ASSERT_TRUE(fw.set_selected_hardware("Hostile Kit (hostile-1)"));
    ASSERT_TRUE(probe().settle());
    EXPECT_NE(err.text().find(" msg='call stack exhausted'\n"), std::string::npos) << err.text();
    ASSERT_FALSE(statuses_.empty());
    EXPECT_TRUE(statuses_.back().starts_with("Error processing ")) << statuses_.back();
    EXPECT_TRUE(statuses_.back().ends_with(": call stack exhausted")) << statuses_.back();
    const kits::KitInterfacePtr wide = registered("hostile-1", "Wide");
    ASSERT_TRUE(wide);
    EXPECT_FALSE(kits::wasm_plugin_of(*wide)->_module().functions_with_code().empty()) << "it ran compiled code";
    ASSERT_TRUE(fw.set_selected_hardware(fw.hardware_options().front()));
    EXPECT_TRUE(probe().settle()) << "the window goes on";
}

// A kit whose constructor recurses through frames of 50,000 locals in the plugins folder: the
// module's load at the start, on the interpreter, ends "call stack exhausted" at the interpreter's
// cap of 64 MiB of slots (in a vector that doubles as it grows, the sanitizer keeping what it
// frees), where it took a gigabyte and more; the window starts with the module skipped in one line.
TEST_F(PluginsTest, AKitRecursingThroughWideFramesAsItLoadsIsSkippedAtTheCapAndTheWindowStarts) {
    copy(WASM_WIDE_INIT_KIT, plugins_dir() / "wide_init.vmp2");
    CapturedStderr err;
    tarkel::foundation::reset_peak_resident_set();
    const std::uint64_t before = foundation::resident_set_bytes().value_or(0);
    started_window();
    const std::uint64_t peak = tarkel::foundation::peak_resident_set_bytes().value_or(0);
    EXPECT_EQ(err.text(), "[plugin] skipped wide_init.vmp2: Trap: call stack exhausted\n");
    EXPECT_TRUE(loaded_paths().empty());
    EXPECT_LT(peak - std::min(peak, before), std::uint64_t{512} << 20)
        << (peak - std::min(peak, before)) / 1048576 << " MiB";
}

TEST_F(PluginsTest, AReloadReKeysEachReplacedBuildAndKeepsARefusedOneAsItWas) {
    const fs::path k = copy(ECHO_KITS / "echo_1.vmp", files_ / "k.vmp");
    const fs::path m = copy(ECHO_KITS / "echo_3.vmp", files_ / "m.vmp");
    plugins()._load_plugin_paths({k.string(), m.string()});
    // m's rebuild reports the version k keeps: refused, m's previous build stays.
    fs::remove(m);
    copy(ECHO_KITS / "echo_1_again.vmp", m);
    statuses_.clear();
    seams_.dialogs->calls.clear();
    plugins()._on_reload_plugins_clicked();

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Reload Plugins");
    EXPECT_EQ(boxes()[0].dir_or_text.toStdString(),
              "Some plugins failed to reload (previous build kept loaded):\n\n\u2022 m.vmp: " + DUPLICATE_1_0);
    EXPECT_EQ(statuses_, std::vector<std::string>{"Reloaded: built-in kits, 1.0."});
    // The same version moves to the end; the refused build keeps its place and its kits.
    EXPECT_EQ(loaded_paths(),
              (std::vector<std::pair<std::string, std::string>>{{"3.0", m.string()}, {"1.0", k.string()}}));
    const kits::KitInterfacePtr kept = registered("3.0", "Wide");
    ASSERT_TRUE(kept);
    std::unique_ptr<kits::KitStream> stream = kept->open_stream(0, std::nullopt, std::nullopt);
    const std::vector<float> zeros(16, 0.0f);
    const std::span<const float> input(zeros);
    EXPECT_EQ(stream->chunk(std::span<const std::span<const float>>(&input, 1)).samples, std::vector<float>(16, 3.0f));
    stream->close();
}

TEST_F(PluginsTest, AReloadRebuildsTheKitListsAndRendersEveryPaneAfresh) {
    const fs::path k = copy(ECHO_KITS / "echo_1.vmp", files_ / "k.vmp");
    const fs::path recording = write_recording(files_ / "take.wav", 2, 4800);
    window().shell()._on_drop({QString::fromStdString(k.string()), QString::fromStdString(recording.string())});
    ASSERT_TRUE(probe().settle());
    FileWidget& fw = *probe().blocks().at(0);
    ASSERT_TRUE(fw.set_selected_hardware("Echo Tests (1.0)"));
    ASSERT_TRUE(probe().settle());
    ASSERT_GT(window().render().proc_cache().bytes(), 0);
    testing::SliceAccess::resume_after_render(window().playback()) = fw.processor_panes().at(0)->proc_id();

    fs::remove(k);
    copy(ECHO_KITS / "echo_2.vmp", k);
    plugins()._on_reload_plugins_clicked();
    EXPECT_FALSE(window().playback().resume_after_render());
    EXPECT_TRUE(fw.hardware_options().contains("Echo Tests (2.0)"));
    EXPECT_FALSE(fw.hardware_options().contains("Echo Tests (1.0)"));
    ASSERT_TRUE(probe().settle());
    EXPECT_EQ(statuses_.back(), "Reloaded: built-in kits, 2.0.");
}

TEST_F(PluginsTest, NoReloadWhileARenderRuns) {
    const fs::path k = copy(ECHO_KITS / "echo_1.vmp", files_ / "k.vmp");
    plugins()._load_plugin_paths({k.string()});
    const kits::KitInterfacePtr build = registered("1.0", "Omni");
    const RenderKey key =
        make_render_key({.file_key = "take.wav", .source_label = "Channel 1", .pipeline_rate = 48000});
    (void)testing::SliceAccess::in_flight(window().render()).enter(key, signal::AudioBuffer::vector(480));
    testing::SliceAccess::resume_after_render(window().playback()) = PaneId{3};
    statuses_.clear();
    plugins()._on_reload_plugins_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>{
                             "Can't reload plugins while processing is in progress \u2014 try again in a moment."});
    EXPECT_EQ(registered("1.0", "Omni"), build);
    EXPECT_EQ(window().playback().resume_after_render(), PaneId{3});
    window().render().leave_render_in_flight(key);
}

}  // namespace
}  // namespace tarkel::gui::testing
