// What a track pane shows of its configuration: the benchmark rows and platform, the settings
// summary and parameter labels on test kits, and the polar-pattern request over a fake index.
#include "foundation/json_value.h"
#include "gui/model/gui_predicates.h"
#include "gui/tests/plugin_build.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/benchmarks.h"
#include "polar/index.h"
#include "polar/polar_index.h"
#include "tarkel_test_paths.h"
#include "views/benchmarks_window.h"
#include "views/elided_label.h"
#include "views/tests/processor_pane_probe.h"

#include <gtest/gtest.h>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::PluginBuild;
using views::testing::ProcessorPaneProbe;

// Goes between the parts of a settings summary. Expected strings are built with it, so a change of
// separator in the panes has to be matched here.
const std::string SEP = " \u00b7 ";

using FakeIndex = testing::FixedPolarIndex;

// Every test works on a live window from the base fixture. Benchmark tables are read from `seams_`
// when the window is built, so a test that needs them sets `seams_.benchmarks`, calls `reopen()`
// and only then makes its files. Changes to the polar index or the context come after `reopen()`,
// because they are made on the current window.
class MetricsTest : public testing::WindowTest {
protected:
    // A fresh window over the seams as they now stand (its benchmark tables, say).
    void reopen() {
        // The old window is destroyed first; assigning straight away would build the second window
        // while the first still existed.
        window_.reset();
        window_ = std::make_unique<MainWindow>(seams_.deps());
        // Set again on each rebuild, since the new window does not inherit what was set on the
        // previous one.
        ctx()._auto_normalize = false;
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
    }
    // A block of `n` tracks on Tarkel Quad's Delay and Sum, 4 channels at 48000 Hz.
    FileWidget& quad(const std::string& key, int n = 1) {
        FileWidget& fw = file(key, n, 4, 48000, 4800, "Tarkel Quad");
        for (ProcessorPane* pp : tracks(fw)) {
            // The pick is read back at once because the figures, summaries and polar requests
            // below all depend on this mode being the selected one.
            pp->set_selected_source("Delay and Sum");
            EXPECT_EQ(pp->selected_source(), "Delay and Sum");
        }
        return fw;
    }
    static QString cpu_text(ProcessorPane& pp) { return ProcessorPaneProbe(pp).cpu_label()->text(); }
    // Files `values` under the pane's id, kit and mode, as an edit of the track's settings would
    // leave them. The map is taken by value, so a caller can go on changing its own copy. Nothing
    // is redrawn until a metrics refresh runs.
    void set_store(ProcessorPane& pp, const std::string& kit, const std::string& mode, kits::ParamConfig values) {
        panes()._store_pane_cfg(pp.proc_id(), kit, mode, std::move(values));
    }

    tarkel::testing::TempDir dir_;
};

// One pane goes through three configurations, with a refresh after each: the default window gives
// 10 MCPS, a stored Window of 1 gives 30, and a rate without measurements gives rows with no cell.
// The probe is made once and reads the pane's present state each time.
TEST_F(MetricsTest, APaneGetsTheRowsOfItsConfigurationAtItsRateAndThePickedPlatformsFigures) {
    seams_.benchmarks = testing::quad_benchmarks(dir_.path());
    reopen();
    FileWidget& fw = quad("rec");
    ProcessorPane& pp = pane(fw);
    panes()._refresh_metrics(pp.proc_id());
    const ProcessorPaneProbe probe_pp(pp);
    // Fatal, because the lines below index into the rows and dereference the first cell.
    ASSERT_EQ(probe_pp.bench_rows().size(), 2u);
    EXPECT_EQ(probe_pp.bench_rows()[0].platform, "rt");
    ASSERT_TRUE(probe_pp.bench_rows()[0].cell);
    EXPECT_EQ(probe_pp.bench_rows()[0].cell->mcps, 10.0) << "the track's Window (Uniform) picked the row";
    EXPECT_EQ(probe_pp.bench_header().tarkel, "Tarkel Quad");
    EXPECT_EQ(probe_pp.bench_header().mode, "Delay and Sum");
    EXPECT_EQ(probe_pp.bench_header().settings.toStdString(), panes()._settings_summary(pp, "Tarkel Quad"));
    EXPECT_FALSE(probe_pp.cpu_label()->isHidden());
    // No platform has been picked yet, so the cell shows the figure of the first row, `rt`.
    EXPECT_TRUE(cpu_text(pp).contains("10")) << cpu_text(pp).toStdString();

    // Starts from a copy of the whole stored configuration so that Window is the only value that
    // differs. `find()` is dereferenced unchecked, which relies on the pane already having an
    // entry for this kit and mode.
    kits::ParamConfig hann = *panes().plugin_pane_cfg().find(pp.proc_id(), "Tarkel Quad", "Delay and Sum");
    // Parameter values are held in a variant, so the integer type is spelled out to pick the
    // intended alternative.
    hann["Window"] = std::int64_t{1};
    set_store(pp, "Tarkel Quad", "Delay and Sum", hann);
    panes()._refresh_metrics(pp.proc_id());
    EXPECT_EQ(probe_pp.bench_rows()[0].cell->mcps, 30.0) << "the stored Window (Hann)";

    // 16000 Hz was never measured: a row per platform without a cell.
    pp.set_sample_rate_options({16000, 48000}, 16000);
    panes()._refresh_metrics(pp.proc_id());
    ASSERT_EQ(probe_pp.bench_rows().size(), 2u);
    EXPECT_FALSE(probe_pp.bench_rows()[0].cell);
    EXPECT_FALSE(probe_pp.bench_rows()[1].cell);
    // Rows alone do not enable the button: two rows are still present, but neither has a cell to
    // show.
    EXPECT_FALSE(probe_pp.benchmarks_btn()->isEnabled());
}

// The stand-in tables a fresh build writes beside the program give a bundled mode its cells and
// its Benchmarks window.
TEST_F(MetricsTest, TheShippedStandInTablesGiveABundledModeItsCellsAndItsBenchmarksWindow) {
    const fs::path bin = TARKEL_TEST_BIN_DIR;
    const std::vector<fs::path> results{bin / std::string(kits::RESULTS_FILENAME)};
    const std::vector<fs::path> platforms{bin / std::string(kits::PLATFORMS_FILENAME)};
    {
        // Keeps whatever loading the tables prints out of the test output. The inner scope ends
        // the capture before the window is rebuilt.
        const tarkel::testing::CapturedStderr quiet;
        seams_.benchmarks = std::make_shared<const kits::BenchmarkData>(results, platforms, false);
    }
    reopen();
    ProcessorPane& pp = pane(quad("rec"));
    panes()._refresh_metrics(pp.proc_id());
    ProcessorPaneProbe probe_pp(pp);
    ASSERT_EQ(probe_pp.bench_rows().size(), 4u) << "one row per stand-in platform";
    for (const auto& row : probe_pp.bench_rows()) EXPECT_TRUE(row.cell) << row.platform;
    EXPECT_FALSE(probe_pp.cpu_label()->isHidden());
    EXPECT_FALSE(cpu_text(pp).contains("N/A")) << cpu_text(pp).toStdString();
    EXPECT_FALSE(probe_pp.ram_label()->text().contains("N/A")) << probe_pp.ram_label()->text().toStdString();
    ASSERT_FALSE(probe_pp.benchmarks_btn()->isHidden());
    // Fatal, because `click()` on a disabled button does nothing and the window checks below would
    // then fail for a misleading reason.
    ASSERT_TRUE(probe_pp.benchmarks_btn()->isEnabled());
    probe_pp.benchmarks_btn()->click();
    ASSERT_NE(probe_pp.benchmarks_window(), nullptr);
    EXPECT_TRUE(probe_pp.benchmarks_window()->isVisible());
    EXPECT_EQ(probe_pp.benchmarks_window()->rows().size(), 4u);
    // The Benchmarks window is separate from the main one, so it is closed here rather than left
    // open.
    probe_pp.benchmarks_window()->close();
}

// The file is made without a kit name. That leaves no rows, no kit in the header and no polar
// request, yet the CPU cell stays visible: its visibility depends on tables being loaded, not on
// this pane having rows.
TEST_F(MetricsTest, ExternalHasNoRowsButTheCellsShowAndTheRateSummary) {
    seams_.benchmarks = testing::quad_benchmarks(dir_.path());
    reopen();
    // An index with no entries, set after `reopen()` because it belongs to the panes of the
    // current window.
    testing::SliceAccess::polar_index(panes()) =
        std::make_shared<FakeIndex>(std::vector<std::pair<std::string, std::string>>{});
    FileWidget& fw = file("ext", 1, 2, 44100);
    ProcessorPane& pp = pane(fw);
    panes()._refresh_metrics(pp.proc_id());
    const ProcessorPaneProbe probe_pp(pp);
    EXPECT_TRUE(probe_pp.bench_rows().empty());
    EXPECT_FALSE(probe_pp.bench_header().tarkel);
    // The tool tip is compared rather than the label's own text, which may be shortened to fit its
    // width.
    EXPECT_EQ(probe_pp.settings_label()->toolTip(), "Sample Rate: 44100");
    panes()._restretch_files();
    // Any maximised or full-screen state is cleared first so that the requested size can take
    // effect. The window then has to be shown and its events processed, or the label would be
    // grabbed before it had its final layout.
    window_->setWindowState(Qt::WindowNoState);
    window_->resize(1500, 500);
    window_->show();
    views::testing::pump_for(std::chrono::milliseconds(50));
    const QImage summary = views::testing::grab_png(*probe_pp.settings_label(), "metrics_summary_rate_only");
    // The corner pixel serves as the background colour, so this relies on no text reaching the top
    // left corner. More than 30 pixels of another colour count as drawn text.
    const QColor background = summary.pixelColor(0, 0);
    EXPECT_GT(views::testing::count_pixels(summary, [&](QColor c) { return c != background; }), 30)
        << "the summary is drawn";
    EXPECT_EQ(probe_pp.bench_header().settings, "Sample Rate: 44100");
    EXPECT_FALSE(probe_pp.polar_request());
    EXPECT_FALSE(probe_pp.cpu_label()->isHidden()) << "platforms exist";

    // A pane in no block: no kit, so nothing but its rate.
    ProcessorPane loose;
    // Passes the pane itself instead of an id, since this pane was never added to a file block.
    testing::SliceAccess::refresh_metrics(panes(), loose);
    EXPECT_TRUE(ProcessorPaneProbe(loose).bench_rows().empty());
    EXPECT_FALSE(ProcessorPaneProbe(loose).polar_request());
}

// `seams_.benchmarks` is left unset, so the window is built without a platform combo. The CPU, RAM
// and Benchmarks widgets hide, while latency, the settings summary and the polar request do not
// depend on the tables and remain.
TEST_F(MetricsTest, WithoutBenchmarkTablesTheCellsHideAndNoPlatformIsStored) {
    testing::SliceAccess::polar_index(panes()) =
        std::make_shared<FakeIndex>(std::vector<std::pair<std::string, std::string>>{{"Tarkel Quad", "Delay and Sum"}});
    ASSERT_EQ(probe().ui().chipset_combo, nullptr);
    FileWidget& fw = quad("rec");
    ProcessorPane& pp = pane(fw);
    panes()._refresh_metrics(pp.proc_id());
    const ProcessorPaneProbe probe_pp(pp);
    EXPECT_TRUE(probe_pp.cpu_label()->isHidden());
    EXPECT_TRUE(probe_pp.ram_label()->isHidden());
    EXPECT_TRUE(probe_pp.benchmarks_btn()->isHidden());
    EXPECT_FALSE(probe_pp.latency_label()->isHidden());
    // Only the start is compared; what follows the separator comes from the kit's own parameters.
    EXPECT_TRUE(probe_pp.bench_header().settings.startsWith("Sample Rate: 48000" + QString::fromStdString(SEP)));
    EXPECT_TRUE(probe_pp.polar_request()) << "the request comes all the same";
    EXPECT_FALSE(panes()._selected_chipset());
    // Called directly because there is no combo to emit the change. Index 0 matches no platform
    // here, so nothing may be written to the settings.
    panes()._on_chipset_changed(0);
    EXPECT_FALSE(ctx().settings.contains("chipset"));
}

// The first platform's figure is 10 and the second's is 20, so the digits in each cell tell which
// platform it was drawn for. Two blocks of three tracks make sure that the refresh crosses file
// boundaries.
TEST_F(MetricsTest, PickingAPlatformStoresItsRawIdAndRefreshesEveryPane) {
    seams_.benchmarks = testing::quad_benchmarks(dir_.path());
    reopen();
    QComboBox* combo = probe().ui().chipset_combo;
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    // The combo shows this label, while the value stored further down is the raw id `m33`.
    EXPECT_EQ(combo->itemText(1), "Arm Cortex M33 (Plain chip)") << "the friendly label shows";
    std::vector<ProcessorPane*> all;
    for (FileWidget* fw : {&quad("a", 3), &quad("b", 3)})
        for (ProcessorPane* pp : tracks(*fw)) all.push_back(pp);
    panes()._refresh_all_metrics();
    for (ProcessorPane* pp : all) EXPECT_TRUE(cpu_text(*pp).contains("10")) << cpu_text(*pp).toStdString();
    EXPECT_FALSE(ctx().settings.contains("chipset")) << "nothing stored before a pick";
    // The last pane of the last block is the one that would stay stale if a refresh stopped early.
    // Its image is taken before the pick and compared with one taken afterwards.
    QLabel& last_cpu = *ProcessorPaneProbe(*all.back()).cpu_label();
    const QImage before = views::testing::grab_png(last_cpu, "metrics_cpu_rt");

    // Changing the index emits the combo's signal, so this takes the same path as a user's pick.
    // No refresh is called here: the handler has to store the id and update all six panes itself.
    combo->setCurrentIndex(1);
    EXPECT_EQ(ctx().settings.value("chipset").toString(), "m33");
    ASSERT_EQ(all.size(), 6u);
    for (ProcessorPane* pp : all) EXPECT_TRUE(cpu_text(*pp).contains("20")) << cpu_text(*pp).toStdString();
    const QImage after = views::testing::grab_png(last_cpu, "metrics_cpu_m33");
    // Counts dark pixels as text, which assumes dark figures on a light background.
    const auto ink = [](QColor c) { return c.lightness() < 110; };
    EXPECT_GT(views::testing::count_pixels(after, ink), 20) << "the figure is drawn";
    EXPECT_NE(before, after) << "the last pane's cell shows the new platform's figure";
}

// The kit has a visible `gain`, a visible `VAD` and an invisible `Hidden`. The summary drops `VAD`
// because the kit has a DoA camera array, and drops `Hidden` because it is not visible. The
// parameter labels keep all three.
TEST_F(MetricsTest, TheSummaryAndLabelsReadTheTracksStoredValuesAndLeaveVadToADoaCameraKitsWindow) {
    // A plug-in kit whose folder describes a DoA camera array; a build of a built-in ABI group keeps
    // its own modes rather than becoming the DoA Array modes.
    dir_.write("cam/doa_mic_array.json",
               R"({"mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, {"pos_mm": [20, 0, 0]}]})");
    // Shapes the fake interface that `PluginBuild` creates. The folder set at the end holds the
    // array description written above, which is what makes `kit_has_doa_camera` true for this kit.
    const auto camera_kit = [&](kits::testing::FakeIface& iface) {
        kits::KitParam vad;
        vad.name = "VAD";
        vad.kind = "enum";
        vad.visible = vad.writable = true;
        // The default is On, so the label `Off` expected later can only come from the stored value
        // 0.
        vad.default_value = 1;
        vad.options = {{"Off", 0}, {"On", 1}};
        kits::KitParam hidden = testing::float_param("Hidden", 0.5);
        hidden.visible = false;
        iface.params_ = std::vector<kits::KitParam>{testing::float_param("gain", 1.5), vad, hidden};
        iface.directory_ = dir_ / "cam";
    };
    const tarkel::testing::CapturedStderr quiet;
    PluginBuild build("Tarkel Quad", {"Beam"}, "cam-1.0", 48000, 4, {"Out"}, camera_kit);
    ASSERT_EQ(build.kit_ids.size(), 1u);
    const std::string kit = build.kit_ids.front();
    ASSERT_TRUE(kit_has_doa_camera(kit));
    FileWidget& fw = file("cam", 1, 4, 48000, 4800, QString::fromStdString(kit));
    ProcessorPane& pp = pane(fw);
    const std::string mode = pp.selected_source().toStdString();
    ASSERT_TRUE(kits::kit_registry().config_iface_for_kit(kit, mode)) << mode;
    // The pane must resolve to this same kit id. Otherwise the refresh at the end would look up
    // values under another key than the direct calls do.
    ASSERT_EQ(panes()._pane_hw_id(pp, fw), kit);

    // Nothing has been stored by the test yet, so `gain` shows its default of 1.5.
    EXPECT_EQ(panes()._settings_summary(pp, kit), "Sample Rate: 48000" + SEP + "gain: 1.5");
    // `Hidden` is deliberately not stored: its label below must fall back to the default, 0.5.
    set_store(pp, kit, mode, {{"gain", 0.25}, {"VAD", std::int64_t{0}}});
    EXPECT_EQ(panes()._settings_summary(pp, kit), "Sample Rate: 48000" + SEP + "gain: 0.25");
    // An enum value is shown by its option name, so the stored 0 reads `Off`; numbers are shown as
    // plain text.
    const kits::ParamMap labels{{"gain", "0.25"}, {"VAD", "Off"}, {"Hidden", "0.5"}};
    EXPECT_EQ(panes()._pane_param_labels(pp, kit, mode), labels);
    EXPECT_TRUE(panes()._pane_param_labels(pp, std::nullopt, mode).empty()) << "no kit, no interface";
    // Repeats the check through the full refresh, which has to put the same summary on the pane's
    // label.
    panes()._refresh_metrics(pp.proc_id());
    EXPECT_EQ(ProcessorPaneProbe(pp).settings_label()->toolTip().toStdString(),
              "Sample Rate: 48000" + SEP + "gain: 0.25");
}

// Checks the fields of a request for a bundled kit, then that it keeps its own values, then the
// inputs that give no request, and last the titles and kit names used for plug-ins.
TEST_F(MetricsTest, ThePolarRequestDescribesTheTrackWithACopyOfItsValues) {
    testing::SliceAccess::polar_index(panes()) = std::make_shared<FakeIndex>(
        std::vector<std::pair<std::string, std::string>>{{"Tarkel Quad", "Delay and Sum"}, {"Acme", "Beam"}});
    FileWidget& fw = quad("rec");
    ProcessorPane& pp = pane(fw);
    const kits::KitInterfacePtr iface = kits::kit_registry().config_iface_for_kit("Tarkel Quad", "Delay and Sum");
    ASSERT_TRUE(iface);

    std::optional<polar::PolarRequest> request = panes()._polar_request(pp, "Tarkel Quad", "Delay and Sum");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->tarkel, "Tarkel Quad");
    EXPECT_EQ(request->mode, "Delay and Sum");
    EXPECT_EQ(request->title, "Tarkel Quad | Delay and Sum");
    EXPECT_EQ(request->iface, iface);
    EXPECT_EQ(request->cols, iface->wav_channels());
    // The configuration is complete: it has one value for each parameter that the interface gives
    // a default for.
    EXPECT_EQ(request->config.size(), kits::param_defaults(*iface).size());
    EXPECT_EQ(request->out_sr, 48000);
    EXPECT_EQ(request->stimulus, "sweep");
    EXPECT_EQ(request->entry.measurement_id, 7);

    kits::ParamConfig values = *panes().plugin_pane_cfg().find(pp.proc_id(), "Tarkel Quad", "Delay and Sum");
    values["Steer Azimuth"] = 30.0;
    set_store(pp, "Tarkel Quad", "Delay and Sum", values);
    // The file stays at 48000 Hz while the pane is set to 16000, so the check on `out_sr` tells
    // the two rates apart.
    pp.set_sample_rate_options({16000, 48000}, 16000);
    request = panes()._polar_request(pp, "Tarkel Quad", "Delay and Sum");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<double>(request->config.at("Steer Azimuth")), 30.0);
    EXPECT_EQ(request->out_sr, 16000) << "the pane's rate";
    // The request made above holds 30. Storing 45 afterwards must not reach it, which would happen
    // if the request referred to the pane's stored map instead of copying it.
    values["Steer Azimuth"] = 45.0;
    set_store(pp, "Tarkel Quad", "Delay and Sum", values);
    EXPECT_EQ(std::get<double>(request->config.at("Steer Azimuth")), 30.0) << "later edits unseen";

    // Each of these calls spoils one input: an unknown mode, no kit, an empty kit, an empty mode
    // and an unknown kit. All must return an empty request rather than throw.
    EXPECT_FALSE(panes()._polar_request(pp, "Tarkel Quad", "No Such Mode")) << "no bundled interface";
    EXPECT_FALSE(panes()._polar_request(pp, std::nullopt, "Delay and Sum"));
    EXPECT_FALSE(panes()._polar_request(pp, "", "Delay and Sum"));
    EXPECT_FALSE(panes()._polar_request(pp, "Tarkel Quad", ""));
    EXPECT_FALSE(panes()._polar_request(pp, "No Such Kit", "Delay and Sum"));

    struct Case {
        const char* what;
        std::string group, version;
        // Empty where no request is expected, so it serves both as the expected title and as the
        // expected outcome.
        std::optional<std::string> title;
    };
    // The version appears in the title, in brackets, only when there is one. The index is asked
    // for the group without it: `Acme` at version 2.0 is titled `Acme (2.0) | Beam` and still
    // matches the entry for `Acme`. A group made only of white space counts as no group.
    const Case cases[] = {
        {"a plug-in with a version", "Acme", "2.0", "Acme (2.0) | Beam"},
        {"a plug-in without one", "Acme", "", "Acme | Beam"},
        {"a blank category", " \t", "3.0", std::nullopt},
        {"a group the index does not know", "Other", "4.0", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        PluginBuild build(row.group, {"Beam"}, row.version);
        ASSERT_EQ(build.kit_ids.size(), 1u);
        // The kit is passed by its registered id, while the request is expected to carry the group
        // name `Acme` that the index knows.
        request = panes()._polar_request(pp, build.kit_ids.front(), "Beam");
        ASSERT_EQ(request.has_value(), row.title.has_value());
        // Both sides are empty at this point, so there is nothing to dereference for this row.
        if (!request) continue;
        EXPECT_EQ(request->title, *row.title);
        EXPECT_EQ(request->tarkel, "Acme");
        // The pane has no stored values for this plug-in kit, so the request takes the default of
        // 1.5.
        EXPECT_EQ(std::get<double>(request->config.at("gain")), 1.5) << "the interface's defaults";
        EXPECT_EQ(request->cols, (std::vector<int>{0, 1}));
    }

    testing::SliceAccess::polar_index(panes()) = nullptr;
    EXPECT_FALSE(panes()._polar_request(pp, "Tarkel Quad", "Delay and Sum")) << "no index, no request";
}

// The expected column equals `index && (!installed || dev)`. An installed build off the
// development channel hides the button even with an index, and without an index neither of the
// other two flags brings it back.
TEST_F(MetricsTest, ThePolarButtonShowsWithAnIndexInASourceRunOrOnTheDevelopmentChannel) {
    FileWidget& fw = quad("rec");
    ProcessorPane& pp = pane(fw);
    struct Case {
        bool index, installed, dev;
        bool shown;
    };
    const Case cases[] = {
        {true, false, false, true}, {true, false, true, true},    {true, true, false, false},
        {true, true, true, true},   {false, false, false, false}, {false, true, true, false},
    };
    for (const Case& row : cases) {
        // Prints the three flags as digits, so `110` means an index in an installed build off the
        // development channel.
        SCOPED_TRACE(std::to_string(row.index) + std::to_string(row.installed) + std::to_string(row.dev));
        // The index lists this pane's kit and mode, so a hidden button can only be due to the
        // flags and not to a missing entry.
        testing::SliceAccess::polar_index(panes()) =
            row.index ? std::make_shared<FakeIndex>(
                            std::vector<std::pair<std::string, std::string>>{{"Tarkel Quad", "Delay and Sum"}})
                      : nullptr;
        ctx().deps.installed_build = row.installed;
        ctx()._is_dev_channel = row.dev;
        // The predicate and the refreshed button are checked separately, so the test also fails if
        // the refresh stops following the predicate.
        EXPECT_EQ(panes()._polar_button_applies(), row.shown);
        panes()._refresh_metrics(pp.proc_id());
        EXPECT_EQ(!ProcessorPaneProbe(pp).polar_btn()->isHidden(), row.shown);
    }
}

// Uses real indexes parsed from JSON to cover four outcomes: a listed mode enables the button, a
// skipped one shows it disabled with the reason, an unknown kit hides it, and a malformed entry
// hides it and logs an error.
TEST_F(MetricsTest, ThePolarButtonFollowsTheShippedIndex) {
    // Builds an index over parsed JSON with `/data/polar` as its folder. An entry's file is that
    // folder plus its measurement id, so id 7 gives `/data/polar/7.npz`; the test compares only
    // the path.
    const auto index_of = [](const char* json) {
        return polar::index_over(std::make_shared<const foundation::Value>(foundation::parse_json(json)),
                                 "/data/polar");
    };
    const auto listed = index_of(R"({"schema": 1, "kits": [{"tarkel": "Tarkel Quad", "measurement_id": 7,
        "modes": [{"mode": "Delay and Sum", "params": {"Window": "Uniform"}}]}]})");
    const auto skipped = index_of(R"({"schema": 1, "kits": [],
        "skipped": [{"tarkel": "Tarkel Quad", "mode": "Delay and Sum", "reason": "AGC cannot be turned off"}]})");
    const auto unknown =
        index_of(R"({"schema": 1, "kits": [{"tarkel": "Tarkel Duo", "measurement_id": 3, "modes": []}]})");
    // The kit name matches the pane, but `modes` is a string instead of a list, so the error
    // arises when this kit is looked up.
    const auto malformed = index_of(R"({"schema": 1, "kits": [{"tarkel": "Tarkel Quad", "modes": "Delay and Sum"}]})");
    // A source run shows the button whenever there is an index, which leaves the index content as
    // the only thing that varies below.
    ctx().deps.installed_build = false;
    FileWidget& fw = quad("rec");
    ProcessorPane& pp = pane(fw);
    const ProcessorPaneProbe probe_pp(pp);
    panes()._restretch_files();
    window_->setWindowState(Qt::WindowNoState);
    window_->resize(1500, 500);
    window_->show();

    // Returns the grey level of the button's darkest pixel, from 0 for black to 255 for white. On
    // a light button that is the text. Events are processed first so that the state set by the
    // last refresh has been painted.
    const auto grab_button = [&](const std::string& name) {
        views::testing::pump_for(std::chrono::milliseconds(30));
        const QImage image = views::testing::grab_png(*probe_pp.polar_btn(), name);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    testing::SliceAccess::polar_index(panes()) = listed;
    panes()._refresh_metrics(pp.proc_id());
    EXPECT_FALSE(probe_pp.polar_btn()->isHidden());
    EXPECT_TRUE(probe_pp.polar_btn()->isEnabled());
    EXPECT_TRUE(probe_pp.polar_btn()->toolTip().startsWith("Plot this track's directivity"))
        << probe_pp.polar_btn()->toolTip().toStdString();
    ASSERT_TRUE(probe_pp.polar_request());
    EXPECT_EQ(probe_pp.polar_request()->entry.file, std::filesystem::path("/data/polar/7.npz"));
    // Has to be grabbed before the next index is set, because the following refresh disables the
    // same button.
    const int enabled_text = grab_button("polar_button_enabled");

    testing::SliceAccess::polar_index(panes()) = skipped;
    panes()._refresh_metrics(pp.proc_id());
    EXPECT_FALSE(probe_pp.polar_btn()->isHidden());
    EXPECT_FALSE(probe_pp.polar_btn()->isEnabled());
    EXPECT_EQ(probe_pp.polar_btn()->toolTip(), "No polar pattern for this mode: AGC cannot be turned off");
    const int disabled_text = grab_button("polar_button_disabled");
    // Asks for a gap of more than 40 grey levels, so small rendering differences cannot pass: with
    // enabled text at 60, disabled text must be above 100.
    EXPECT_LT(enabled_text + 40, disabled_text) << "an enabled button's text is darker than a disabled one's";

    testing::SliceAccess::polar_index(panes()) = unknown;
    panes()._refresh_metrics(pp.proc_id());
    EXPECT_TRUE(probe_pp.polar_btn()->isHidden());

    // The capture starts only now, so the text compared below comes from the malformed index
    // alone.
    tarkel::testing::CapturedStderr err;
    testing::SliceAccess::polar_index(panes()) = malformed;
    // Three refreshes must leave a single line in the log: the failure is caught, reported once
    // and not repeated on later refreshes. The exact comparison below would fail on a second copy.
    for (int i = 0; i < 3; ++i) panes()._refresh_metrics(pp.proc_id());
    EXPECT_TRUE(probe_pp.polar_btn()->isHidden());
    EXPECT_EQ(err.text(),
              "[polar] index lookup failed for 'Tarkel Quad' / 'Delay and Sum': PolarError: index: "
              "'modes' of kit entry 'Tarkel Quad' is not a list\n");
}

}  // namespace
}  // namespace tarkel::gui
