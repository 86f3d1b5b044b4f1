// A track's Settings flow with the dialog scripted: what the dialog is offered, and what a Save
// stores, renders and says for values, the rate, both or neither.
#include "foundation/tests/test_support.h"
#include "gui/model/gui_predicates.h"
#include "gui/tests/plugin_build.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "plugin_hosts/plugin_params.h"
#include "views/elided_label.h"
#include "views/processor_pane.h"
#include "views/tests/processor_pane_probe.h"

#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::PluginBuild;
using testing::recording;

const std::string QUAD = "Tarkel Quad";
const std::string DAS = "Delay and Sum";

// The real dialog is replaced by a function that records what it was offered and returns a
// prepared answer, so a Settings click runs to its end without user input. Tests then look at the
// store, the renders in flight and the status texts.
class PanesSettingsTest : public testing::WindowTest {
protected:
    // Holds copies, because the editor receives its arguments by reference and tests read them
    // after the call has ended.
    struct Call {
        kits::KitInterfacePtr iface;
        kits::ParamConfig values;
        views::PluginConfigOptions options;
    };

    PanesSettingsTest() {
        // Installed before any pane exists. It returns the current answer at each opening, and an
        // empty answer stands for Cancel.
        ctx().deps.track_settings_editor = [this](const kits::KitInterfacePtr& iface, const kits::ParamConfig& values,
                                                  QWidget* parent, const views::PluginConfigOptions& options) {
            EXPECT_EQ(parent, &probe().window());
            calls.push_back({iface, values, options});
            return answer;
        };
    }

    // A recording's block of `n` tracks on Tarkel Quad's Delay and Sum, 4 channels at 48000 Hz.
    FileWidget& quad(const std::string& key, int n = 1) {
        FileWidget& fw = block(key, QString::fromStdString(QUAD), 4, n);
        // The mode is set explicitly on each track, so the default lookup of stored() matches what
        // the panes show. A kit lacking this mode fails here instead of further on.
        for (ProcessorPane* pp : tracks(fw)) EXPECT_TRUE(pp->set_selected_source(QString::fromStdString(DAS)));
        return fw;
    }
    // A recording's block on `kit` with `n` tracks as the window adds them.
    FileWidget& block(const std::string& key, const QString& kit, int channels, int n = 1) {
        probe().register_file(recording(key, channels, 48000, 4800));
        // The last argument is false whatever the key is, so these are ordinary file blocks and
        // not recorder slots.
        FileWidget& fw = probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromStdString(key), QStringList{kit}, std::nullopt, false));
        for (int i = 0; i < n; ++i) panes()._add_processor_pane(fw);
        return fw;
    }
    // The texts of the Settings flow's one message.
    std::vector<std::string> updates() const {
        // Keeps only the texts that begin with "Updated ", so unrelated messages do not disturb
        // comparisons of the whole list.
        std::vector<std::string> out;
        for (const std::string& text : statuses_)
            if (text.starts_with("Updated ")) out.push_back(text);
        return out;
    }
    TrackSettingsStore::Entry stored(ProcessorPane& pp, const std::string& kit = QUAD, const std::string& mode = DAS) {
        return panes().plugin_pane_cfg().find(pp.proc_id(), kit, mode);
    }
    // Saves with these values and rate (the pane's own rate when none).
    void save(ProcessorPane& pp, views::PluginConfigResult values, std::optional<int> rate = std::nullopt) {
        // Without a rate the pane's own is returned, which amounts to no rate change. The answer
        // stays set afterwards, so a test that wants a Cancel next has to reset it first.
        answer = TrackSettingsAnswer{std::move(values), rate.value_or(pp.selected_sample_rate())};
        panes()._on_proc_config_clicked(pp.proc_id());
    }
    // Built from the pane's present state: its kit, source, stored values and output rate. The
    // result therefore changes after a save, and a test that needs the old key must take it
    // beforehand.
    RenderKey key_of(ProcessorPane& pp) {
        const auto [found, fw] = panes()._find_proc(pp.proc_id());
        const LoadedFile& file = lf(fw->file_path().toStdString());
        const std::optional<std::string> hw = panes()._pane_hw_id(pp, *fw);
        return panes()._proc_cache_key(pp.proc_id(), file.key(), hw, pp.selected_source().toStdString(), -1,
                                       panes()._pane_output_sr(hw, file.sample_rate(), &pp));
    }
    // Work waits here until something runs it, and no test in this file does. An unchanged count
    // thus means that no render was added, and started renders stay in flight to be looked up.
    std::size_t renders_queued() { return seams_.manual->pending(); }

    std::vector<Call> calls;
    std::optional<TrackSettingsAnswer> answer;
    tarkel::testing::TempDir dir_;
};

TEST_F(PanesSettingsTest, TheDialogIsOfferedThePanesRatesValuesAndModeAndAGonePaneOpensNothing) {
    ProcessorPane& pp = pane(quad("/x/a.wav"));
    // No answer has been prepared, so this opening ends as a Cancel and only what was offered is
    // examined.
    panes()._on_proc_config_clicked(pp.proc_id());
    ASSERT_EQ(calls.size(), 1u);
    const Call& call = calls[0];
    EXPECT_EQ(call.iface, kits::kit_registry().config_iface_for_kit(QUAD, DAS));
    EXPECT_EQ(call.values, *stored(pp));
    EXPECT_EQ(call.options.sample_rates, (std::vector<int>{48000, 32000, 16000}));
    EXPECT_EQ(call.options.current_rate, 48000);
    EXPECT_TRUE(call.options.angle_params.empty());
    EXPECT_TRUE(call.options.omit_params.empty());
    EXPECT_EQ(call.options.dev_mode, ctx()._is_dev_channel);
    EXPECT_FALSE(call.options.show_version) << "a built-in kit";
    EXPECT_EQ(call.options.mode_name, DAS);

    // An id that belongs to no pane, as if the track had gone before the click was handled. The
    // handler must return before it reaches the dialog.
    panes()._on_proc_config_clicked(pp.proc_id() + 1000);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(updates().empty());
}

TEST_F(PanesSettingsTest, WithoutAnInterfaceOnlyTheRateIsOfferedAndASaveOfTheSameRateDoesNothing) {
    FileWidget& fw = block("/x/ext.wav", "External", 2);
    ProcessorPane& pp = pane(fw);
    const std::size_t queued = renders_queued();
    // The dialog returns a value although this pane has no interface. With no kit and mode to file
    // it under it is dropped, and since the rate is the pane's own, nothing renders either.
    save(pp, {{"gain", kits::ParamValue{2.0}}});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, nullptr);
    EXPECT_TRUE(calls[0].values.empty());
    EXPECT_EQ(calls[0].options.sample_rates, (std::vector<int>{48000}));
    EXPECT_TRUE(panes().plugin_pane_cfg().entries_of(pp.proc_id()).empty()) << "nothing to store values under";
    EXPECT_EQ(renders_queued(), queued);
    EXPECT_TRUE(updates().empty());
}

TEST_F(PanesSettingsTest, SaveWithoutAChangeAndARateTheDropDownLacksChangeNothing) {
    ProcessorPane& pp = pane(quad("/x/a.wav"));
    const TrackSettingsStore::Entry before = stored(pp);
    // The entry must exist and hold a Window, since the cases below send that very value back.
    ASSERT_TRUE(before && before->contains("Window"));
    const std::size_t queued = renders_queued();
    struct Case {
        const char* what;
        views::PluginConfigResult values;
        int rate;
    };
    // The Window as a real equal to the stored integer is no change.
    const kits::ParamValue window = before->at("Window");
    // The same number as a floating-point value, for example 1.0 for a stored 1. Comparing by type
    // as well as value would take it for a change and start a needless render.
    const double window_real = plugin_hosts::param_real(window, "Window", "");
    // The first three cases leave the values as they are. The last two return rates that the
    // drop-down does not list, which have to be ignored instead of reaching the pane.
    for (const Case& c : {Case{"nothing returned", {}, 48000}, Case{"the same values", {{"Window", window}}, 48000},
                          Case{"an integer as a real", {{"Window", kits::ParamValue{window_real}}}, 48000},
                          Case{"a rate of 0", {}, 0}, Case{"a rate not offered", {}, 44100}}) {
        SCOPED_TRACE(c.what);
        save(pp, c.values, c.rate);
        EXPECT_EQ(stored(pp), before) << "the very entry stays";
        EXPECT_EQ(pp.selected_sample_rate(), 48000);
        EXPECT_EQ(renders_queued(), queued);
        EXPECT_TRUE(updates().empty());
    }
    // With the answer emptied the dialog returns nothing at all, which is not the same as a Save
    // with no values, but must leave the entry just as untouched.
    answer.reset();
    panes()._on_proc_config_clicked(pp.proc_id());
    EXPECT_EQ(stored(pp), before) << "Cancel";
}

TEST_F(PanesSettingsTest, NewValuesReplaceThisTracksEntryRenderItAndSayWhichModeChanged) {
    FileWidget& fw = quad("/x/a.wav", 2);
    ProcessorPane& pp = pane(fw, 0);
    ProcessorPane& twin = pane(fw, 1);
    const TrackSettingsStore::Entry twin_before = stored(twin);
    // Puts a render of the old values in flight first, so that the save has something to take out.
    render().refresh_proc(pp.proc_id());
    // Taken before the save, because key_of() reads the stored values and would give the new key
    // afterwards.
    const RenderKey old_key = key_of(pp);
    ASSERT_TRUE(render().in_flight().contains(old_key)) << "the first render of the old values still runs";

    save(pp, {{"Window", kits::ParamValue{std::int64_t{1}}}});
    ASSERT_TRUE(stored(pp));
    EXPECT_EQ(std::get<std::int64_t>(stored(pp)->at("Window")), 1);
    EXPECT_FALSE(render().in_flight().contains(old_key)) << "the old values' render left flight";
    EXPECT_TRUE(render().in_flight().contains(key_of(pp))) << "the new values render";
    EXPECT_NE(key_of(pp), old_key);
    EXPECT_EQ(stored(twin), twin_before) << "the other track on the same mode";
    // The twin's key equals the one its neighbour had before the save. Tracks with the same file,
    // mode, values and rate share a key, so only the edited track may move to a new one.
    EXPECT_EQ(key_of(twin), old_key);
    EXPECT_TRUE(views::testing::ProcessorPaneProbe(pp).settings_label()->toolTip().contains("Hann"))
        << views::testing::ProcessorPaneProbe(pp).settings_label()->toolTip().toStdString();
    EXPECT_EQ(updates(), (std::vector<std::string>{"Updated Delay and Sum configuration for this track."}));
    EXPECT_EQ(statuses_.back(), updates().back()) << "the last word";
}

TEST_F(PanesSettingsTest, ARateAloneGoesThroughTheRateChangeAndWithValuesBothRenderTogether) {
    FileWidget& fw = quad("/x/a.wav", 2);
    ProcessorPane& rate_only = pane(fw, 0);
    ProcessorPane& both = pane(fw, 1);
    // A rate chosen in the dialog has to go through the pane's own rate change, once, so that
    // whatever follows that signal also runs for Settings.
    QSignalSpy rate_changes(&rate_only, &ProcessorPane::sr_changed);
    save(rate_only, {}, 16000);
    EXPECT_EQ(rate_changes.count(), 1);
    EXPECT_EQ(rate_only.selected_sample_rate(), 16000);
    for (const PaneSourceOption& option : panes().proc_options().at(rate_only.proc_id())) {
        // Rows without a factory have no output rate to compare and are skipped.
        if (option.factory.make) {
            EXPECT_EQ(option.factory.output_sample_rate, 16000) << "rows rebuilt at the rate";
        }
    }
    EXPECT_TRUE(render().in_flight().contains(key_of(rate_only)));
    EXPECT_TRUE(updates().empty()) << "a rate change alone says nothing";

    // The values must be stored before the rate change starts its render. In the reverse order
    // that render would carry the old values, and the key computed afterwards would not be in
    // flight.
    save(both, {{"Window", kits::ParamValue{std::int64_t{1}}}}, 16000);
    EXPECT_EQ(both.selected_sample_rate(), 16000);
    EXPECT_EQ(std::get<std::int64_t>(stored(both)->at("Window")), 1);
    const RenderKey key = key_of(both);
    EXPECT_TRUE(render().in_flight().contains(key)) << "the rate change rendered the stored values";
    ASSERT_TRUE(key.config());
    // One message, caused by the values. The rate that changed along with them adds none of its
    // own, just as a rate change alone stays silent.
    EXPECT_EQ(updates(), (std::vector<std::string>{"Updated Delay and Sum configuration for this track."}));
}

TEST_F(PanesSettingsTest, APlugInKitIsNamedByItsInterfaceAndItsModeOffersWhatItsKitAllows) {
    // Captures what building the plug-in kit writes to the error stream, which keeps it out of the
    // test output.
    const tarkel::testing::CapturedStderr quiet;
    PluginBuild build("Acme", {"Beam"}, "acme-2.1", 48000, 2, {"Linear Fixed"});
    ASSERT_EQ(build.kit_ids.size(), 1u);
    const std::string kit = build.kit_ids.front();
    ProcessorPane& pp = pane(block("/x/acme.wav", QString::fromStdString(kit), 2));
    ASSERT_EQ(pp.selected_source().toStdString(), "Linear Fixed");
    const kits::KitInterfacePtr iface = kits::kit_registry().config_iface_for_kit(kit, "Linear Fixed");
    ASSERT_TRUE(iface);

    struct Angle {
        double stored;
        int shown;
    };
    // The dialog shows whole degrees, with halves going to the even neighbour: 12.5 becomes 12 and
    // 13.5 becomes 14. The last case, 359.4, rounds to 359 and stays within the offered range of 0
    // to 359.
    for (const Angle& a : {Angle{12.5, 12}, Angle{13.5, 14}, Angle{359.4, 359}}) {
        // Starts from a copy of the stored entry so that the other values survive, changes only
        // the angle and stores the whole set again before the dialog opens.
        kits::ParamConfig values = *stored(pp, kit, "Linear Fixed");
        values["Azimuth"] = a.stored;
        panes()._store_pane_cfg(pp.proc_id(), kit, "Linear Fixed", values);
        answer.reset();
        panes()._on_proc_config_clicked(pp.proc_id());
        const views::PluginConfigOptions& options = calls.back().options;
        ASSERT_EQ(options.angle_params.size(), 1u);
        EXPECT_EQ(options.angle_params[0].name, "Azimuth");
        EXPECT_EQ(options.angle_params[0].label.toStdString(), "Horizontal angle (°)");
        EXPECT_EQ(options.angle_params[0].min, 0);
        EXPECT_EQ(options.angle_params[0].max, 359);
        EXPECT_EQ(options.angle_params[0].cur, a.shown) << a.stored;
        EXPECT_TRUE(options.show_version);
    }

    // Only the gain comes back, so it is merged into the entry. The angle keeps the 359.4 of the
    // last loop round instead of being replaced by the rounded 359 that the dialog displayed.
    save(pp, {{"gain", kits::ParamValue{0.5}}});
    EXPECT_DOUBLE_EQ(std::get<double>(stored(pp, kit, "Linear Fixed")->at("gain")), 0.5);
    EXPECT_DOUBLE_EQ(std::get<double>(stored(pp, kit, "Linear Fixed")->at("Azimuth")), 359.4) << "not returned: kept";
    // The two names must differ, otherwise the message could not show that a plug-in is named by
    // its interface and not by its mode.
    ASSERT_NE(iface->display_name(), "Linear Fixed");
    EXPECT_EQ(statuses_.back(), "Updated " + iface->display_name() + " configuration for this track.");

    // A name the dialog returns as none (an EQ cleared) leaves the entry.
    save(pp, {{"Azimuth", std::nullopt}});
    // A name returned without a value is removed from the entry, whereas a name missing from the
    // result keeps its old value, as the angle did above.
    EXPECT_FALSE(stored(pp, kit, "Linear Fixed")->contains("Azimuth"));
}

TEST_F(PanesSettingsTest, ADoaCameraKitLeavesVadToItsWindowAndKeepsItsStoredValue) {
    // Written before the kit is built, because the interface set up below points its directory at
    // this folder. It describes three microphones in a line, 10 mm apart.
    dir_.write("cam/doa_mic_array.json",
               R"({"mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, {"pos_mm": [20, 0, 0]}]})");
    // Handed to PluginBuild to shape the fake interface, giving it a plain gain and a visible,
    // writable VAD. The VAD would qualify for the dialog if the kit had no camera window.
    const auto camera_kit = [&](kits::testing::FakeIface& iface) {
        kits::KitParam vad;
        vad.name = "VAD";
        vad.kind = "enum";
        vad.applied = "static";
        vad.visible = vad.writable = true;
        // The default is On, so the stored Off used below can be told apart from a value that was
        // reset to its default.
        vad.default_value = 1;
        vad.options = {{"Off", 0}, {"On", 1}};
        iface.params_ = std::vector<kits::KitParam>{testing::float_param("gain", 1.5), vad};
        iface.directory_ = dir_ / "cam";
    };
    const tarkel::testing::CapturedStderr quiet;
    PluginBuild build("Tarkel Quad", {"Beam"}, "cam-1.0", 48000, 4, {"Out"}, camera_kit);
    const std::string kit = build.kit_ids.front();
    // A precondition: if the kit were not recognised as one with a camera, VAD would have no
    // reason to be left out and the checks below would test something else.
    ASSERT_TRUE(kit_has_doa_camera(kit));
    ProcessorPane& pp = pane(block("/x/cam.wav", QString::fromStdString(kit), 4));
    const std::string mode = pp.selected_source().toStdString();
    kits::ParamConfig values = *stored(pp, kit, mode);
    values["VAD"] = std::int64_t{0};
    panes()._store_pane_cfg(pp.proc_id(), kit, mode, values);

    // The scripted answer holds only the gain, as a dialog without a VAD field would return. The
    // save must therefore merge: gain becomes 3.0 and VAD stays at the stored 0.
    save(pp, {{"gain", kits::ParamValue{3.0}}});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].options.omit_params.contains("VAD"));
    EXPECT_EQ(std::get<std::int64_t>(stored(pp, kit, mode)->at("VAD")), 0);
    EXPECT_DOUBLE_EQ(std::get<double>(stored(pp, kit, mode)->at("gain")), 3.0);
}

}  // namespace
}  // namespace tarkel::gui
