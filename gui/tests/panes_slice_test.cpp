// The panes slice over the shipped kits (and test kits registered as plug-ins): pane lookups, kit
// ids, pipeline rates, the kit drop-down's lists and gates, the Source rows, the track settings
// store and the time-axis links.
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/plugin_build.h"
#include "gui/tests/slice_access.h"
#include "gui/track_settings_store.h"
#include "kits/processors.h"
#include "kits/tarkel_config.h"
#include "kits/tests/kit_registry_fakes.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/selector_roles.h"
#include "views/tests/display_pane_probe.h"
#include "views/tests/processor_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::gui {
namespace {

using kits::ParamConfig;
using kits::ParamValue;
using testing::MainWindowProbe;
using testing::PluginBuild;
using testing::TestSeams;
using views::testing::test_application;

// Joins the levels of a label, as in "Long Boom · Omni". The key expectations further down are
// built with it, so it must stay the same text the slice uses between levels.
const std::string SEP = " \u00b7 ";

// Builds an in-memory recording that needs no file on disk. Path, basename and key all hold `key`,
// which has to equal the key of a block for a rebuild to pair the two. With `frames` 0 the entry
// exists but holds no audio, which the tests use for an empty take. 480 frames at 48000 Hz make 10
// ms.
std::shared_ptr<LoadedFile> recording(const std::string& key, int channels, int rate, std::size_t frames,
                                      std::optional<std::vector<std::string>> names = std::nullopt) {
    signal::AudioBuffer audio = signal::AudioBuffer::matrix(frames, static_cast<std::size_t>(channels));
    // Each sample gets a value other than zero because a channel that is silent in the current
    // section loses its row. A buffer of zeros would make the row tests fail for the wrong reason.
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) audio(f, static_cast<std::size_t>(c)) = 0.25f;
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = key,
                                                           .basename = key,
                                                           .sample_rate = rate,
                                                           .n_channels = channels,
                                                           .audio = audio,
                                                           .key = key,
                                                           .loaded_samples = static_cast<std::int64_t>(frames),
                                                           .channel_names = std::move(names)});
}

// Gives each test a new main window with its slices, reached through a probe. A typical test adds
// a block, adds a pane to it, registers a recording under the block's key, calls
// rebuild_source_list_for_proc and then reads the pane's combos back through the static helpers.
// The rebuild is an explicit step: changing a recording, a section or a flag does not by itself
// refresh the rows the tests compare.
class PanesSliceTest : public ::testing::Test {
protected:
    // The Qt application has to exist before the first widget is constructed, so
    // test_application() comes before the window is made.
    PanesSliceTest() {
        test_application();
        window_ = std::make_unique<MainWindow>(seams_.deps());
    }
    // The stable-only switch is set through a free function and not through the window, so it
    // outlives the fixture. Without this reset a test that turns it on would change the kit lists
    // and badges of whichever test runs next.
    ~PanesSliceTest() override { kits::set_stable_only(false); }

    // The probe is a temporary made anew on each call. The references the accessors below return
    // must therefore refer to parts of the window and not to the probe itself.
    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    PanesSlice& panes() { return probe().panes(); }
    FilesSlice& files() { return probe().files(); }
    WindowContext& ctx() { return probe().ctx(); }
    DevicesSlice& devices() { return probe().devices(); }

    // A block for `key` whose kit drop-down lists `labels` with the first current ("" for none).
    FileWidget& block(const std::string& key, const QStringList& labels, bool recorder = false) {
        // Ownership of the widget passes to register_widget and the test keeps a plain reference,
        // valid as long as the block stays registered. Blocks are searched in the order they were
        // registered, so the order of these calls in a test decides which pane leads.
        return probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromStdString(key), labels, std::nullopt, recorder));
    }
    // Adds one more track pane on each call, so calling it twice on one block gives two panes with
    // ids of their own.
    ProcessorPane& pane(FileWidget& fw) { return probe().register_pane(fw); }

    // The pane's rows as (key, variant, kit id, dev flag), one text per row.
    static std::vector<std::string> rows(const ProcessorPane& pp) {
        std::vector<std::string> out;
        const views::CascadingComboBox& combo = *pp.option_combo();
        for (int i = 0; i < combo.count(); ++i) {
            std::string row = combo.itemData(i, views::SourceKeyRole).toString().toStdString();
            // An unset variant and an empty one both print nothing, so a row without a variant
            // reads "Left @id" and one with it reads "Omni [Array B] @id".
            if (const QVariant v = combo.itemData(i, views::VariantKeyRole); v.isValid() && !v.toString().isEmpty())
                row += " [" + v.toString().toStdString() + "]";
            // Here only an unset value is left out. A kit id that is present but empty would still
            // print " @", so the expected texts tell "no kit" from "empty kit".
            if (const QVariant kit = combo.itemData(i, views::HwIdRole); kit.isValid())
                row += " @" + kit.toString().toStdString();
            if (combo.itemData(i, views::DevOnlyRole).toBool()) row += " DEV";
            out.push_back(row);
        }
        return out;
    }
    // Reads the number stored with each item and not its label, so the wording of the drop-down
    // can change without touching these tests. The order is kept, and the highest rate is expected
    // first.
    static std::vector<int> rates(const ProcessorPane& pp) {
        std::vector<int> out;
        for (int i = 0; i < pp.sr_combo()->count(); ++i) out.push_back(pp.sr_combo()->itemData(i).toInt());
        return out;
    }
    // Reads the slice's own option table where rows() reads the widget. Comparing both after a
    // rebuild shows that the table and the drop-down agree, entry by entry.
    std::vector<std::string> keys_of(PaneId id) {
        std::vector<std::string> out;
        for (const PaneSourceOption& option : testing::SliceAccess::proc_options(panes())[id])
            out.push_back(option.algo_key);
        return out;
    }
    // isVisibleTo asks whether the button would show if the pane were shown. isVisible would be
    // false for any pane whose window is not on screen, and the fixture never shows the window.
    static bool settings_enabled(ProcessorPane& pp) {
        views::testing::ProcessorPaneProbe probe(pp);
        return probe.config_btn()->isVisibleTo(&pp) && probe.config_btn()->isEnabled();
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the window
    // goes first, while the seams that supplied its dependencies still exist.
    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
};

// ---- lookups ----

TEST_F(PanesSliceTest, LookupsWalkTheBlocksInOrderAndNeverFindAnEchoPaneAsATrack) {
    FileWidget& empty = block("/x/empty.wav", {"External"});
    FileWidget& first = block("/x/a.wav", {"External"});
    FileWidget& second = block("/x/b.wav", {"External"});
    ProcessorPane& a0 = pane(first);
    ProcessorPane& a1 = pane(first);
    ProcessorPane& b0 = pane(second);
    // Echo panes carry a proc_id just as track panes do, so an id alone does not tell the kind.
    // The checks below pass each kind of id to the other lookup and expect a pair of nulls.
    const int echo_id = second.echo_ref_pane()->proc_id();

    EXPECT_EQ(panes()._find_proc(a1.proc_id()), (std::pair<const ProcessorPane*, const FileWidget*>(&a1, &first)));
    EXPECT_EQ(panes()._find_proc(b0.proc_id()), (std::pair<const ProcessorPane*, const FileWidget*>(&b0, &second)));
    EXPECT_EQ(panes()._find_proc(99999), (std::pair<const ProcessorPane*, const FileWidget*>(nullptr, nullptr)));
    EXPECT_EQ(panes()._find_proc(echo_id), (std::pair<const ProcessorPane*, const FileWidget*>(nullptr, nullptr)));
    EXPECT_EQ(panes()._find_echo_ref_pane(echo_id),
              (std::pair<const EchoReferencePane*, const FileWidget*>(second.echo_ref_pane(), &second)));
    EXPECT_EQ(panes()._find_echo_ref_pane(a0.proc_id()),
              (std::pair<const EchoReferencePane*, const FileWidget*>(nullptr, nullptr)));
    EXPECT_EQ(panes().file_widget_for("/x/b.wav"), &second);
    EXPECT_EQ(panes().file_widget_for("/x/none.wav"), nullptr);
    EXPECT_EQ(panes()._get_leader_proc_id(), a0.proc_id()) << "the block without panes is skipped";
    (void)empty;
}

// A block alone is not enough to have a leader. The answer is then an empty optional, so callers
// must check it before using it as an id.
TEST_F(PanesSliceTest, NoTrackPaneMeansNoLeader) {
    block("/x/a.wav", {"External"});
    EXPECT_EQ(panes()._get_leader_proc_id(), std::nullopt);
}

// ---- kit ids ----

TEST_F(PanesSliceTest, KitIdOfAPaneFollowsTheSelectionThenTheRowThenTheRepresentative) {
    PluginBuild build("Duo", {"Left", "Right"}, "duo-1.0");
    ASSERT_EQ(build.kit_ids.size(), 2u);
    FileWidget& fw = block("/x/a.wav", {QString::fromStdString(build.family)});
    ProcessorPane& pp = pane(fw);
    // Registering the recording does not fill the pane's rows. The first check depends on this,
    // since the drop-down must still be on its placeholder there.
    probe().register_file(recording("/x/a.wav", 2, 48000, 480));

    // On the placeholder row (no kit id) the family's first member stands for it.
    EXPECT_EQ(panes()._pane_hw_id(pp, fw), build.kit_ids[0]);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    ASSERT_EQ(rows(pp), (std::vector<std::string>{"Left @" + build.kit_ids[0], "Right @" + build.kit_ids[1]}));
    // Row 1 is "Right", the second member, so the answer can no longer come from the family's
    // first member.
    pp.option_combo()->setCurrentIndex(1);
    EXPECT_EQ(panes()._pane_hw_id(pp, fw), build.kit_ids[1]) << "a member row names its kit";
    EXPECT_EQ(panes()._representative_hw_id(build.family), build.kit_ids[0]);

    struct Row {
        const char* selection;
        std::optional<std::string> representative;
        std::optional<std::string> from_label;
    };
    // Separates the two lookups. "Tolkar" is a family label: it has a representative, its first
    // member "Tolkar VMQ2200", but it is not itself a kit, so the label lookup gives nothing.
    // "Tarkel Quad" is a kit in its own right and answers to both. External, the empty text and an
    // unknown name answer to neither.
    const std::vector<Row> table{
        {"External", std::nullopt, std::nullopt},      {"", std::nullopt, std::nullopt},
        {"Tarkel Quad", "Tarkel Quad", "Tarkel Quad"}, {"Tolkar", "Tolkar VMQ2200", std::nullopt},
        {"No Such Kit", std::nullopt, std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.selection);
        EXPECT_EQ(panes()._representative_hw_id(row.selection), row.representative);
        EXPECT_EQ(PanesSlice::_hardware_id_from_label(row.selection), row.from_label);
    }
    EXPECT_EQ(PanesSlice::_hardware_id_from_label(build.family), std::nullopt) << "a family label is no kit";

    // Unloading takes the family and its members out of the lookups. The strings kept in `build`
    // are still readable afterwards, which lets the test ask for the names that have just gone.
    build.unload();
    EXPECT_EQ(panes()._representative_hw_id(build.family), std::nullopt) << "a removed plug-in family";
    EXPECT_EQ(PanesSlice::_hardware_id_from_label(build.kit_ids[0]), std::nullopt);
}

TEST_F(PanesSliceTest, APinnedKitWinsOverAStaleRowKitAndExternalOrNothingHasNone) {
    FileWidget& quad = block("/x/q.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(quad);
    // A row left over from another kit.
    pp.set_options({views::PaneOption{"Beam", QString(""), QString("Pellow"), std::nullopt, false}});
    // The drop-down names a single kit, so that decides and the row's "Pellow" is not used. The
    // row's kit matters only where the selection is a family with several members, as in the test
    // above.
    EXPECT_EQ(panes()._pane_hw_id(pp, quad), "Tarkel Quad");

    FileWidget& external = block("/x/e.wav", {"External"});
    ProcessorPane& ep = pane(external);
    ep.set_options({views::PaneOption{"Beam", QString(""), QString("Pellow"), std::nullopt, false}});
    // External means no kit at all, so the answer stays empty even though the current row carries
    // a kit id.
    EXPECT_EQ(panes()._pane_hw_id(ep, external), std::nullopt);

    FileWidget& nothing = block("/x/n.wav", {});
    EXPECT_EQ(panes()._pane_hw_id(pane(nothing), nothing), std::nullopt) << "an empty kit drop-down";
}

// ---- rates ----

TEST_F(PanesSliceTest, TheOutputRateIsThePanesChoiceWhileOfferedElseTheHighestElseTheInput) {
    PluginBuild only48("Hi", {"Beam"}, "hi-1.0", 48000);
    // The list depends on the input rate. From 44100 Hz the kit's 48000 is out of reach, since the
    // input lies below it, and 32000 and 16000 remain, highest first.
    const std::vector<int> quad = kits::available_pipeline_rates("Tarkel Quad", 44100);
    ASSERT_EQ(quad, (std::vector<int>{32000, 16000})) << "the shipped Tarkel Quad runs at 48, 32 and 16 kHz";

    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    // Without a pane there is no user choice to respect, so the highest rate on offer is the
    // answer: 32000 out of {32000, 16000}.
    EXPECT_EQ(panes()._pane_output_sr("Tarkel Quad", 44100.0), 32000);
    EXPECT_EQ(panes()._pane_output_sr(std::nullopt, 44100.0, &pp), 44100) << "External";
    EXPECT_EQ(panes()._pane_output_sr("External", 44100.0, &pp), 44100);
    // The plug-in runs at 48000 only and the input is 16000, so the list of offered rates is
    // empty. The input rate is the fallback, which keeps the result a usable rate.
    EXPECT_EQ(panes()._pane_output_sr(only48.kit_ids[0], 16000.0, &pp), 16000) << "nothing offered";

    // The second argument is the selected rate. 16000 is below the highest rate, so a result of
    // 16000 can only come from the pane's choice.
    pp.set_sample_rate_options({48000, 32000, 16000}, 16000);
    EXPECT_EQ(panes()._pane_output_sr("Tarkel Quad", 48000.0, &pp), 16000) << "the user's lower rate wins";
    // The pane holds 48000, but a 44100 input offers only 32000 and 16000. A choice counts only if
    // it is in that list, so the highest entry is used instead.
    pp.set_sample_rate_options({48000}, 48000);
    EXPECT_EQ(panes()._pane_output_sr("Tarkel Quad", 44100.0, &pp), 32000) << "48 kHz is not on offer at 44.1";

    // External and "no kit" accept any rate, even 8000. A kit or family needs an input no lower
    // than a rate it runs at, so 44100 fails for a plug-in fixed at 48000. An unknown name is
    // refused here, unlike in the channel check _family_fits_input_channels, which lets it pass.
    EXPECT_TRUE(panes()._family_supports_input_sr("External", 8000));
    EXPECT_TRUE(panes()._family_supports_input_sr(std::nullopt, 8000));
    EXPECT_TRUE(panes()._family_supports_input_sr(only48.family, 48000));
    EXPECT_FALSE(panes()._family_supports_input_sr(only48.family, 44100));
    EXPECT_FALSE(panes()._family_supports_input_sr(only48.kit_ids[0], 16000));
    EXPECT_FALSE(panes()._family_supports_input_sr("No Such Kit", 48000));
}

TEST_F(PanesSliceTest, ARebuildOffersTheKitsRatesAndKeepsAChoiceOnlyWhileOffered) {
    PluginBuild only48("Hi", {"Beam"}, "hi-1.0", 48000);
    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 4, 44100, 441));
    // Both spies watch the first pane only and are in place before its first rebuild. A rebuild
    // refills the combos without announcing a change, as a signal there would look like an action
    // of the user.
    QSignalSpy rate_changes(&pp, &ProcessorPane::sr_changed);
    QSignalSpy source_changes(&pp, &ProcessorPane::source_changed);

    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(rates(pp), (std::vector<int>{32000, 16000}));
    EXPECT_EQ(pp.selected_sample_rate(), 32000);

    pp.sr_combo()->setCurrentIndex(1);  // the user's 16 kHz
    // Discards what the index change above emitted, so that the final count covers the later
    // rebuilds alone. The source spy needs no clearing, as no test step here changes the row.
    rate_changes.clear();
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(pp.selected_sample_rate(), 16000) << "still offered: kept";

    // Registering again under the same key replaces the recording the block shows. At 16000 Hz the
    // list shrinks to {16000}, which still contains the earlier choice.
    probe().register_file(recording("/x/a.wav", 4, 16000, 160));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(rates(pp), (std::vector<int>{16000}));
    EXPECT_EQ(pp.selected_sample_rate(), 16000);

    FileWidget& hi = block("/x/hi.wav", {QString::fromStdString(only48.kit_ids[0])});
    ProcessorPane& hp = pane(hi);
    probe().register_file(recording("/x/hi.wav", 2, 16000, 160));
    panes().rebuild_source_list_for_proc(hp.proc_id());
    EXPECT_EQ(rates(hp), (std::vector<int>{16000})) << "a kit that cannot run offers the input rate alone";
    EXPECT_EQ(rows(hp), (std::vector<std::string>{"(None)"}));
    EXPECT_FALSE(settings_enabled(hp));

    FileWidget& ext = block("/x/e.wav", {"External"});
    ProcessorPane& xp = pane(ext);
    probe().register_file(recording("/x/e.wav", 1, 44100, 441));
    panes().rebuild_source_list_for_proc(xp.proc_id());
    EXPECT_EQ(rates(xp), (std::vector<int>{44100}));

    EXPECT_EQ(rate_changes.count(), 0);
    EXPECT_EQ(source_changes.count(), 0);
}

// At 48000 Hz the list is {48000, 32000, 16000}, so index 1 is 32000. The new 16000 Hz recording
// no longer offers that rate, and the pane must end on a rate from the new list, not on the old
// value.
TEST_F(PanesSliceTest, AUserRateNoLongerOfferedGivesWayToTheHighest) {
    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 4, 48000, 480));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    pp.sr_combo()->setCurrentIndex(1);
    ASSERT_EQ(pp.selected_sample_rate(), 32000);
    probe().register_file(recording("/x/a.wav", 4, 16000, 160));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(pp.selected_sample_rate(), 16000);
}

// ---- the kit drop-down's lists and gates ----

TEST_F(PanesSliceTest, TheKitListFollowsTheReleaseChannelAndAlwaysShowsLoadedPlugins) {
    PluginBuild build("Duo", {"Left"}, "duo-1.0");
    const QString plugin = QString::fromStdString(build.family);
    ctx()._is_dev_channel = true;
    // Joining the labels compares the whole list in order as one text. A kit that is missing,
    // extra or out of place then shows in a single readable failure message.
    EXPECT_EQ(files()._hw_labels_for().join(" | "),
              QStringList({"External", "Tarkel Quad", "Tolkar VMQ2200", "Tolkar VMQ2210", "Speakerphone AEC",
                           "USB Earbuds", "Pellow", "Sound Tracking", plugin})
                  .join(" | "));
    // The stable list lacks "Tolkar VMQ2210" and "Speakerphone AEC". The labels are worked out on
    // each call, so changing the flag is enough and nothing has to be rebuilt.
    ctx()._is_dev_channel = false;
    EXPECT_EQ(files()._hw_labels_for().join(" | "), QStringList({"External", "Tarkel Quad", "Tolkar VMQ2200",
                                                                 "USB Earbuds", "Pellow", "Sound Tracking", plugin})
                                                        .join(" | "))
        << "the kits hidden on stable go; the plug-in family stays";
}

TEST_F(PanesSliceTest, RecorderFlagsGateByRoutingThenRateThenWidth) {
    // The two plug-ins are picked to fail on different gates: the first needs a 48000 Hz input but
    // only 2 channels, the second accepts 16000 Hz but needs 4 channels.
    PluginBuild only48("Hi", {"Beam"}, "hi-1.0", 48000, 2);
    PluginBuild wide("Wide", {"Beam"}, "wide-1.0", 16000, 4);
    const QStringList labels{"External", "Tarkel Quad", "USB Earbuds", QString::fromStdString(only48.family),
                             QString::fromStdString(wide.family)};
    struct Row {
        const char* device;
        bool quonn;
        int rate;
        int channels;
        std::vector<bool> flags;
    };
    // Flags stand in the order of `labels`. On the board, External and USB Earbuds are off in
    // spite of 12 channels, so routing decides. Dropping to 16000 Hz also turns off the 48 kHz
    // plug-in. On a generic device with 2 channels, Tarkel Quad and the 4-channel plug-in are too
    // wide; with 4 channels all five are on.
    const std::vector<Row> table{
        {"Quonn board, 48 kHz, 12 channels", true, 48000, 12, {false, true, false, true, true}},
        {"Quonn board, 16 kHz", true, 16000, 12, {false, true, false, false, true}},
        {"generic device, 48 kHz, 2 channels", false, 48000, 2, {true, false, true, true, false}},
        {"generic device, 48 kHz, 4 channels", false, 48000, 4, {true, true, true, true, true}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.device);
        testing::SliceAccess::input(devices()).device_idx = 3;
        testing::SliceAccess::input(devices()).is_quonn = row.quonn;
        testing::SliceAccess::input(devices()).rate = row.rate;
        testing::SliceAccess::input(devices()).channels = row.channels;
        EXPECT_EQ(files()._recorder_hw_enabled(labels), row.flags);
    }

    // A take decides once it holds frames: a 2-channel generic take at 16 kHz on a 48 kHz Quonn input.
    testing::SliceAccess::input(devices()).is_quonn = true;
    testing::SliceAccess::input(devices()).rate = 48000;
    testing::SliceAccess::input(devices()).channels = 12;
    // The take is chosen to disagree with the device on each flag. The device alone would give
    // {false, true, false, true, true}, and the take gives the exact opposite, so a mix of the two
    // sources cannot pass.
    const std::shared_ptr<LoadedFile> take = recording("<live>/Recording 1", 2, 16000, 16);
    testing::SliceAccess::fields(*take).capture_is_quonn = false;
    EXPECT_EQ(files()._recorder_hw_enabled(labels, take.get()), (std::vector<bool>{true, false, true, false, false}));
    // The same kind of take with 0 frames. Its own rate and width are ignored, so the result must
    // equal the call without a take.
    const std::shared_ptr<LoadedFile> empty = recording("<live>/Recording 2", 2, 16000, 0);
    EXPECT_EQ(files()._recorder_hw_enabled(labels, empty.get()), files()._recorder_hw_enabled(labels))
        << "no frames yet: the device decides";

    // No kit and External fit even 0 channels, and an unknown kit counts as fitting too, because
    // there is no width to compare with. Only a known kit can be too wide, as the 4-channel family
    // is for 2 channels.
    EXPECT_TRUE(files()._family_fits_input_channels(std::nullopt, 0));
    EXPECT_TRUE(files()._family_fits_input_channels("External", 0));
    EXPECT_FALSE(files()._family_fits_input_channels(wide.family, 2));
    EXPECT_TRUE(files()._family_fits_input_channels(wide.family, 4));
    EXPECT_TRUE(files()._family_fits_input_channels("No Such Kit", 1));
}

// ---- rows ----

TEST_F(PanesSliceTest, ExternalListsEveryUnnamedChannelAndNothingElse) {
    FileWidget& fw = block("/x/a.wav", {"External"});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 4, 48000, 480));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    // Channels without a name are numbered from 0, so four channels end at "Channel 3". The same
    // texts serve as row keys and as option keys.
    const std::vector<std::string> channels{"Channel 0", "Channel 1", "Channel 2", "Channel 3"};
    EXPECT_EQ(rows(pp), channels) << "no variant, kit id or badge";
    EXPECT_EQ(keys_of(pp.proc_id()), channels);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pp.option_combo()->itemData(i, views::DescriptionRole).toString(), "");
    EXPECT_TRUE(settings_enabled(pp));
    // A plain channel counts as a mode, which is why Settings is enabled even though External has
    // no kit.
    EXPECT_TRUE(panes()._pane_has_mode(pp.proc_id()));
}

TEST_F(PanesSliceTest, AChannelSilentInTheSectionIsDroppedAndComesBackWithSignal) {
    FileWidget& fw = block("/x/a.wav", {"External"});
    ProcessorPane& pp = pane(fw);
    std::shared_ptr<LoadedFile> lf = recording("/x/a.wav", 3, 48000, 200, std::vector<std::string>{"L", "R", "Ref"});
    // The edited buffer is never put back into the recording. The test relies on this copy sharing
    // its samples with the file, so the zeros written below reach the rows. If copies became
    // independent, R would stay audible and the first check would fail.
    signal::AudioBuffer audio = lf->audio();
    for (std::size_t f = 0; f < 100; ++f) audio(f, 1) = 0.0f;  // R is silent in the first section only
    // The silence written to frames 0 to 99 matches the first section, 0 to 100, while frames 100
    // to 199 keep their 0.25. R is therefore silent in one section and audible in the next, within
    // one recording.
    testing::SliceAccess::fields(*lf).sections = std::vector<AudacitySection>{{"one", 0, 100}, {"two", 100, 200}};
    testing::SliceAccess::fields(*lf).section_idx = 0;
    probe().register_file(lf);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(rows(pp), (std::vector<std::string>{"L", "Ref"}));
    // Only the section index changes; the samples stay the same. The rebuild looks at the current
    // section again, so R returns to its place between L and Ref and not at the end.
    testing::SliceAccess::fields(*lf).section_idx = 1;
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(rows(pp), (std::vector<std::string>{"L", "R", "Ref"}));
}

TEST_F(PanesSliceTest, AnUnregisteredRecordingShowsThePlaceholderAndAnUnknownPaneNothing) {
    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    // No recording is registered under the key, so there is no layout to build rows from. The
    // rebuild shows the placeholder and stops short of writing options.
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(rows(pp), (std::vector<std::string>{"(None)"}));
    EXPECT_TRUE(testing::SliceAccess::proc_options(panes())[pp.proc_id()].empty())
        << "the option table is left as it was";
    panes().rebuild_source_list_for_proc(99999);  // no pane: nothing happens

    FileWidget& unknown = block("/x/b.wav", {"No Such Kit"});
    ProcessorPane& up = pane(unknown);
    probe().register_file(recording("/x/b.wav", 2, 48000, 480));
    panes().rebuild_source_list_for_proc(up.proc_id());
    // The recording is known but the kit is not. The rate list falls back to the input's 48000,
    // and with no mode behind the placeholder, Settings is off.
    EXPECT_EQ(rows(up), (std::vector<std::string>{"(None)"}));
    EXPECT_EQ(rates(up), (std::vector<int>{48000}));
    EXPECT_FALSE(settings_enabled(up));
    EXPECT_FALSE(panes()._pane_has_mode(up.proc_id()));
}

TEST_F(PanesSliceTest, APreRecordLayoutComesFromTheInputDeviceOrTheKitEntry) {
    // Device and recording are given different values: 6 channels at 32000 Hz here, 12 channels at
    // 48000 Hz in the file entry. A rate list topped by 32000 can then only come from the device.
    testing::SliceAccess::input(devices()).channels = 6;
    testing::SliceAccess::input(devices()).rate = 32000;
    FileWidget& slot = block("<live>/Recording 1", {"Tarkel Quad"}, true);
    ProcessorPane& sp = pane(slot);
    probe().register_file(recording("<live>/Recording 1", 12, 48000, 0));
    panes().rebuild_source_list_for_proc(sp.proc_id());
    EXPECT_EQ(rates(sp), (std::vector<int>{32000, 16000})) << "the capture input's rate";
    EXPECT_NE(rows(sp), (std::vector<std::string>{"(None)"}));

    // An ordinary block without frames does not look at the input device set above. That device's
    // 32000 Hz would have left 48000 off the list, and the file's single channel and 8000 Hz are
    // passed over as well.
    FileWidget& fw = block("/x/empty.wav", {"Pellow"});
    ProcessorPane& fp = pane(fw);
    probe().register_file(recording("/x/empty.wav", 1, 8000, 0));
    panes().rebuild_source_list_for_proc(fp.proc_id());
    EXPECT_EQ(rates(fp), (std::vector<int>{48000, 32000, 16000})) << "the kit entry's 48 kHz, not the file's 8 kHz";
    EXPECT_NE(rows(fp), (std::vector<std::string>{"(None)"})) << "four channels from the kit entry";
}

TEST_F(PanesSliceTest, AMemberRowIsKeyedWithoutItsVariantButAModesOwnLevelsStay) {
    // Only the leading variant and the separator after it are removed. With "Array B" as variant,
    // "Array B · Long Boom · Omni" becomes "Long Boom · Omni", whose own separator must survive.
    EXPECT_EQ(PanesSlice::_algo_key_of("Array B" + SEP + "Omni", "Array B"), "Omni");
    EXPECT_EQ(PanesSlice::_algo_key_of("Array B" + SEP + "Long Boom" + SEP + "Omni", "Array B"),
              "Long Boom" + SEP + "Omni");
    // An unset variant and an empty one behave alike and leave the key whole. Cutting at the first
    // separator regardless would turn this key into "Omni" and make it collide with the plain
    // "Omni" mode.
    EXPECT_EQ(PanesSlice::_algo_key_of("Long Boom" + SEP + "Omni", std::nullopt), "Long Boom" + SEP + "Omni");
    EXPECT_EQ(PanesSlice::_algo_key_of("Long Boom" + SEP + "Omni", ""), "Long Boom" + SEP + "Omni");

    // One interface of a plug-in family whose outputs are "Omni" and a mode with levels of its own.
    PluginBuild build("Booms", {"Array B"}, "boom-1.0", 48000, 2, {"Omni", "Long Boom" + SEP + "Omni"});
    FileWidget& fw = block("/x/a.wav", {QString::fromStdString(build.family)});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 2, 48000, 480));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    // Both rows belong to the same kit and variant and differ by key alone. The variant is carried
    // beside the key and not inside it.
    EXPECT_EQ(rows(pp), (std::vector<std::string>{"Omni [Array B] @" + build.kit_ids[0],
                                                  "Long Boom" + SEP + "Omni [Array B] @" + build.kit_ids[0]}));
    EXPECT_EQ(keys_of(pp.proc_id()), (std::vector<std::string>{"Omni", "Long Boom" + SEP + "Omni"}));
}

TEST_F(PanesSliceTest, BadgesShowOnTheDevelopmentChannelOnly) {
    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 4, 48000, 480));
    kits::set_stable_only(false);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    const std::vector<std::string> dev = rows(pp);
    // The search compares complete row texts. Finding "Delay and Sum @Tarkel Quad" therefore also
    // shows that this mode has no badge, while "All Beams" of the same kit has one.
    EXPECT_NE(std::ranges::find(dev, "All Beams @Tarkel Quad DEV"), dev.end()) << ::testing::PrintToString(dev);
    EXPECT_NE(std::ranges::find(dev, "Delay and Sum @Tarkel Quad"), dev.end()) << ::testing::PrintToString(dev);

    FileWidget& aec = block("/x/aec.wav", {"Speakerphone AEC"});
    ProcessorPane& ap = pane(aec);
    probe().register_file(recording("/x/aec.wav", 2, 16000, 160));
    panes().rebuild_source_list_for_proc(ap.proc_id());
    for (const std::string& row : rows(ap)) EXPECT_TRUE(row.ends_with(" DEV")) << row << ": a kit hidden on stable";

    // The switch affects the rows at the next rebuild, so the pane is rebuilt before it is read
    // again. The fixture's destructor turns the switch off afterwards.
    kits::set_stable_only(true);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    for (const std::string& row : rows(pp)) EXPECT_FALSE(row.ends_with(" DEV")) << row;
}

TEST_F(PanesSliceTest, SettingsIsEnabledOnlyWithAModeNoLiveTakeAndNoLiveMonitorOnThePane) {
    FileWidget& fw = block("/x/a.wav", {"Tarkel Quad"});
    ProcessorPane& pp = pane(fw);
    ProcessorPane& other = pane(fw);
    std::shared_ptr<LoadedFile> lf = recording("/x/a.wav", 4, 48000, 480);
    probe().register_file(lf);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_TRUE(settings_enabled(pp));

    // The slice remembers the monitored pane by id. The gate is worked out during a rebuild, so
    // both panes are rebuilt: the monitored one must lose its Settings button while its neighbour
    // in the same block keeps it.
    testing::SliceAccess::monitor_proc_id(panes()).store(pp.proc_id());
    panes().rebuild_source_list_for_proc(pp.proc_id());
    panes().rebuild_source_list_for_proc(other.proc_id());
    EXPECT_FALSE(settings_enabled(pp)) << "the monitored pane";
    EXPECT_TRUE(settings_enabled(other));
    // Clears the monitor so that the next check can fail only because of the live take.
    testing::SliceAccess::monitor_proc_id(panes()).store(NO_PANE);

    // The live take has a key of its own and no block here, yet the pane of another recording is
    // gated. One recording in progress disables Settings for tracks that have nothing to do with
    // it.
    std::shared_ptr<LoadedFile> take = recording("<live>/Recording 1", 12, 48000, 10);
    testing::SliceAccess::fields(*take).live = true;
    probe().register_file(take);
    panes().rebuild_source_list_for_proc(other.proc_id());
    EXPECT_FALSE(settings_enabled(other)) << "something records";
}

// ---- the track settings store ----

// A source that keeps the configuration it was handed.
class RecordingSource final : public kits::SourceStream, public kits::ConfigurableSource {
public:
    signal::AudioBuffer chunk(signal::AudioView, double) override { return {}; }
    // `given` is empty both before any call and after a call with no configuration, so a test
    // reading it cannot tell these two apart.
    void set_config(std::optional<ParamConfig> config) override { given = std::move(config); }
    std::optional<ParamConfig> given;
};

// Lacks the ConfigurableSource interface, so the wrapper finds nothing to hand a configuration to
// and must leave the source alone.
class PlainSource final : public kits::SourceStream {
public:
    signal::AudioBuffer chunk(signal::AudioView, double) override { return {}; }
};

// Each call of the factory makes a new source, so a configuration given to one source never shows
// up in the next. Rate and channels are unset unless a test asks for them.
kits::SourceFactory recording_factory(std::optional<int> rate = std::nullopt,
                                      std::optional<int> channels = std::nullopt) {
    return kits::SourceFactory{[] { return std::make_unique<RecordingSource>(); }, rate, channels};
}

// Makes one source, copies out what it was given and destroys it. The cast to a reference throws
// std::bad_cast on any other type, so it also checks that the wrapper returns the inner source
// itself and not a shell around it.
std::optional<ParamConfig> given_to(const kits::SourceFactory& factory) {
    std::unique_ptr<kits::SourceStream> source = factory();
    return dynamic_cast<RecordingSource&>(*source).given;
}

TEST_F(PanesSliceTest, EditsSurviveRebuildsAndModeSwitchesAndANewModeGetsTheDefaults) {
    PluginBuild build("Duo", {"Left", "Right"}, "duo-1.0");
    FileWidget& fw = block("/x/a.wav", {QString::fromStdString(build.family)});
    ProcessorPane& pp = pane(fw);
    probe().register_file(recording("/x/a.wav", 2, 48000, 480));
    panes().rebuild_source_list_for_proc(pp.proc_id());
    const std::vector<std::string> keys = keys_of(pp.proc_id());
    ASSERT_EQ(keys.size(), 2u);
    // The rebuild stores these defaults for both modes, including the one not selected. find()
    // returns a pointer that is null when there is no entry, as the end of this test shows.
    const ParamConfig defaults{{"gain", 1.5}};
    EXPECT_EQ(*panes().plugin_pane_cfg().find(pp.proc_id(), build.kit_ids[0], keys[0]), defaults);
    EXPECT_EQ(*panes().plugin_pane_cfg().find(pp.proc_id(), build.kit_ids[1], keys[1]), defaults);

    panes()._store_pane_cfg(pp.proc_id(), build.kit_ids[0], keys[0], ParamConfig{{"gain", 3.0}});
    // Goes to the other mode and back with a rebuild after each step. A rebuild may only fill in
    // entries that are missing; if it wrote the defaults again, the edited gain of 3.0 would fall
    // back to 1.5.
    pp.option_combo()->setCurrentIndex(1);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    pp.option_combo()->setCurrentIndex(0);
    panes().rebuild_source_list_for_proc(pp.proc_id());
    EXPECT_EQ(*panes().plugin_pane_cfg().find(pp.proc_id(), build.kit_ids[0], keys[0]), (ParamConfig{{"gain", 3.0}}));

    // The wrapped factory hands a source the values stored when it is made.
    kits::SourceFactory wrapped =
        panes()._wrap_plugin_factory(recording_factory(), pp.proc_id(), build.kit_ids[0], keys[0]);
    // Made while the store holds 3.0. The later edit to 4.0 does not reach this source, only the
    // ones made after it, since the wrapper reads the store at the moment of making.
    std::unique_ptr<kits::SourceStream> before = wrapped();
    panes()._store_pane_cfg(pp.proc_id(), build.kit_ids[0], keys[0], ParamConfig{{"gain", 4.0}});
    EXPECT_EQ(dynamic_cast<RecordingSource&>(*before).given, (ParamConfig{{"gain", 3.0}}));
    EXPECT_EQ(given_to(wrapped), (ParamConfig{{"gain", 4.0}}));

    // Removes the pane's entries for both kits. The wrapped factory stays usable after that and
    // its sources simply get no configuration.
    panes()._drop_plugin_pane_cfg(pp.proc_id());
    EXPECT_EQ(panes().plugin_pane_cfg().find(pp.proc_id(), build.kit_ids[1], keys[1]), nullptr)
        << "every entry of the pane goes, also of the mode it does not show";
    EXPECT_EQ(given_to(wrapped), std::nullopt) << "no entry: none";
    panes()._drop_plugin_pane_cfg(pp.proc_id());  // none left: no error
}

TEST(TrackSettingsWrapper, CarriesBothAttributesOrNeitherAndWrapsNothingIntoNothing) {
    auto store = std::make_shared<TrackSettingsStore>();
    // Rate and channel count are attributes of the factory, readable without making a source, so
    // wrapping has to copy them. Unset attributes must stay unset and not turn into 0.
    const kits::SourceFactory both = wrap_plugin_factory(recording_factory(16000, 3), store, 1, "k", "m");
    EXPECT_EQ(both.output_sample_rate, 16000);
    EXPECT_EQ(both.output_channels, 3);
    const kits::SourceFactory neither = wrap_plugin_factory(recording_factory(), store, 1, "k", "m");
    EXPECT_EQ(neither.output_sample_rate, std::nullopt);
    EXPECT_EQ(neither.output_channels, std::nullopt);
    // An empty factory stays empty, so a caller can still test `make` to see whether there is
    // anything to run. A wrapper around nothing would look usable and fail only when called.
    EXPECT_FALSE(wrap_plugin_factory(kits::SourceFactory{}, store, 1, "k", "m").make);

    // An entry is stored first so that the wrapper does have values to pass on. The plain source
    // must come back unchanged even then.
    store->replace(1, "k", "m", ParamConfig{{"a", 1.0}});
    const kits::SourceFactory plain =
        wrap_plugin_factory(kits::SourceFactory{[] { return std::make_unique<PlainSource>(); }}, store, 1, "k", "m");
    EXPECT_TRUE(dynamic_cast<PlainSource*>(plain().get())) << "a source without set_config comes back as made";
}

TEST(TrackSettingsWrapper, AThreadMakingSourcesWhileEntriesAreReplacedSeesOnlyWholeMaps) {
    auto store = std::make_shared<TrackSettingsStore>();
    // The entry exists before the thread starts and is only ever replaced, so an absent
    // configuration counts as an error below. Both values are equal in each map written, and
    // unequal ones would mean parts of two writes were mixed.
    store->replace(7, "k", "m", ParamConfig{{"a", std::int64_t{0}}, {"b", std::int64_t{0}}});
    const kits::SourceFactory wrapped = wrap_plugin_factory(recording_factory(), store, 7, "k", "m");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread maker([&] {
        while (!stop.load()) {
            const std::optional<ParamConfig> seen = given_to(wrapped);
            // The order of the tests matters: presence, then size, then the values. at() throws on
            // a missing key, and an exception leaving a thread ends the whole process instead of
            // failing the test.
            if (!seen || seen->size() != 2 || seen->at("a") != seen->at("b")) ++torn;
        }
    });
    for (std::int64_t i = 1; i <= 2000; ++i) store->replace(7, "k", "m", ParamConfig{{"a", i}, {"b", i}});
    // The flag ends the maker's loop and the join waits for its last pass, so the count is final
    // when it is read. A std::thread destroyed without a join would also terminate the process.
    stop = true;
    maker.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(PanesSliceTest, TheSignatureIsTheSortedEntryOfAConfigurableKitOnly) {
    PluginBuild build("Duo", {"Left"}, "duo-1.0");
    const std::string& kit = build.kit_ids[0];
    // The keys are given as z, then a, while the signature must list a first. Pane 2 holds the
    // same values but with 3.0 as a floating-point number in place of the integer 3, and the two
    // signatures must still be equal.
    panes()._store_pane_cfg(1, kit, "Left", ParamConfig{{"z", std::int64_t{3}}, {"a", 0.5}});
    panes()._store_pane_cfg(2, kit, "Left", ParamConfig{{"z", 3.0}, {"a", 0.5}});
    panes()._store_pane_cfg(3, kit, "Left", ParamConfig{});
    panes()._store_pane_cfg(4, "USB Earbuds", "Earbud Mix", ParamConfig{{"a", 1.0}});

    const auto one = panes()._config_signature(1, kit, "Left");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->pairs().size(), 2u);
    EXPECT_EQ(one->pairs()[0].first, "a");
    EXPECT_EQ(one->pairs()[1].first, "z");
    const auto two = panes()._config_signature(2, kit, "Left");
    ASSERT_TRUE(two);
    EXPECT_EQ(*one, *two) << "3 equals 3.0";

    struct Row {
        const char* what;
        PaneId pane;
        std::optional<std::string> kit;
        const char* mode;
    };
    // Whether this kit takes a configuration is asked of the registry and not assumed. The last
    // check then expects a signature exactly when it does, although pane 4 has an entry either
    // way.
    const bool earbuds_configurable = kits::kit_registry().config_iface_for_kit("USB Earbuds") != nullptr;
    // An entry without values and a missing entry give the same null. The last two rows use pane
    // 1, which does have values under the plug-in kit, so the null there comes from the kit
    // argument.
    const std::vector<Row> none{
        {"an empty entry", 3, kit, "Left"},
        {"no entry", 9, kit, "Left"},
        {"External", 1, std::nullopt, "Left"},
        {"an unknown kit", 1, std::string("No Such Kit"), "Left"},
    };
    for (const Row& row : none) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(panes()._config_signature(row.pane, row.kit, row.mode), nullptr);
    }
    EXPECT_EQ(panes()._config_signature(4, std::string("USB Earbuds"), "Earbud Mix") != nullptr, earbuds_configurable);
}

// ---- time-axis links ----

// Whether `pane`'s plot follows `leader` (null: it leads, unlinked).
bool follows(views::DisplayPane& pane, views::DisplayPane* leader) {
    // A leader and a pane that takes no part both have a null link, so a true result for a null
    // `leader` covers either case.
    return views::testing::DisplayPaneProbe(pane).x_link_plot() == (leader ? leader->plot() : nullptr);
}

TEST_F(PanesSliceTest, TheFirstTrackLeadsAndEchoPanesFollowUnlessNoTrackExists) {
    // The recorder block is registered first and its echo pane made visible, so it would lead if
    // block order alone decided. The track a0 in the second block must lead all the same.
    FileWidget& slot = block("<live>/Recording 1", {"External"}, true);
    FileWidget& first = block("/x/a.wav", {"External"});
    FileWidget& second = block("/x/b.wav", {"External"});
    testing::SliceAccess::echo_pane(slot).setVisible(true);
    ProcessorPane& a0 = pane(first);
    ProcessorPane& b0 = pane(second);
    ProcessorPane& b1 = pane(second);

    panes()._update_x_links();
    EXPECT_TRUE(follows(a0, nullptr));
    EXPECT_TRUE(follows(testing::SliceAccess::echo_pane(slot), &a0)) << "an echo pane never leads while a track exists";
    EXPECT_TRUE(follows(b0, &a0));
    EXPECT_TRUE(follows(b1, &a0));

    // Leaves the first recording without a track, so the lead must pass to the next block. The
    // links are worked out again by the call that follows, and a0 is not used after this point.
    first.remove_proc_pane(a0.proc_id(), testing::SliceAccess::key<PanesSlice>());
    panes()._update_x_links();
    EXPECT_TRUE(follows(b0, nullptr)) << "the second recording's first track leads";
    EXPECT_TRUE(follows(b1, &b0));
    EXPECT_TRUE(follows(testing::SliceAccess::echo_pane(slot), &b0));
    EXPECT_TRUE(follows(testing::SliceAccess::echo_pane(first), nullptr)) << "a hidden echo pane takes no part";
}

TEST_F(PanesSliceTest, WithEchoPanesOnlyTheFirstLeads) {
    FileWidget& one = block("<live>/Recording 1", {"External"}, true);
    FileWidget& two = block("<live>/Recording 2", {"External"}, true);
    // Both echo panes have to be shown explicitly, as hidden ones are left out of the linking.
    // With no track pane in any block, block order decides and the first recorder leads.
    testing::SliceAccess::echo_pane(one).setVisible(true);
    testing::SliceAccess::echo_pane(two).setVisible(true);
    panes()._update_x_links();
    EXPECT_TRUE(follows(testing::SliceAccess::echo_pane(one), nullptr));
    EXPECT_TRUE(follows(testing::SliceAccess::echo_pane(two), &testing::SliceAccess::echo_pane(one)));
}

}  // namespace
}  // namespace tarkel::gui
