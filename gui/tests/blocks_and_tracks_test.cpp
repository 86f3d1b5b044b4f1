// A recording's block and its tracks on a window over the shipped kits: block creation, placement
// and height sharing, a track's birth and wiring, saved rates, a recorder slot's kit presets, the
// kit gates of a block and the removal of a track with its undo entry.
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "kits/tests/kit_registry_fakes.h"
#include "tarkel_test_paths.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/elided_label.h"
#include "views/tests/display_pane_probe.h"
#include "views/tests/processor_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

using foundation::Value;
using testing::recording;

// Key of the one recorder slot these tests use. The lock test writes the same string into the
// recorder's recording path, which is how that slot comes to count as the one being recorded.
const std::string SLOT = "<live>/Recording 1";

// Fixture for the tests below. Its helpers go through the slices' own creation calls, so hints,
// indexes and tracks are handled as in the window, while SliceAccess sets up state the tests would
// otherwise need devices or a running take for.
class BlocksAndTracksTest : public testing::WindowTest {
protected:
    // A registered recording and its block as the registry makes it.
    FileWidget& block(const std::string& key, int channels, int rate, std::size_t frames = 4800,
                      bool initial_load = false, const std::optional<QString>& hint = std::nullopt,
                      std::optional<int> index = std::nullopt) {
        // Registration comes first because the next line looks the recording up by the same key.
        // Calling this with a key already in use puts new data under a block that stays open,
        // which one kit-gate test relies on.
        probe().register_file(recording(key, channels, rate, frames));
        return writable(files()._create_file_widget(key, lf(key), initial_load, false, hint, index));
    }
    // A recorder slot with nothing captured yet, on the window's 12-channel 48 kHz Quonn input.
    FileWidget& slot(const std::optional<QString>& hint, bool initial_load = false) {
        // The input is chosen before the block is built, so whatever the block's creation reads
        // from the selected device is already in place.
        testing::SliceAccess::input(devices()).device_idx = 0;
        probe().register_file(recording(SLOT, 12, 48000, 0));
        // The fourth argument, false in block(), marks the block as a recorder slot. With a kit
        // hint and no initial load such a slot opens on the kit's preset tracks instead of a
        // single one; with initial_load true it starts without tracks and a test adds its own.
        return writable(files()._create_file_widget(SLOT, lf(SLOT), initial_load, true, hint));
    }
    // A widget that is not in the layout has index -1, for which Qt returns a stretch of -1. A
    // misplaced block therefore cannot pass for one with stretch 0.
    int stretch_of(FileWidget& fw) {
        QVBoxLayout& layout = *probe().ui().files_layout;
        return layout.stretch(layout.indexOf(&fw));
    }
    // Track ids in pane order from the top. Comparing them before and after a call tells a track
    // that was kept from one rebuilt with the same source.
    static std::vector<int> ids(const FileWidget& fw) {
        std::vector<int> out;
        for (const ProcessorPane* pp : fw.processor_panes()) out.push_back(pp->proc_id());
        return out;
    }
    // Builds a saved track record that holds nothing but the rate, so a row of the rate test can
    // vary the type of the value as well as its size.
    static Value rate_record(Value rate) {
        foundation::Object record;
        record.set("sample_rate", std::move(rate));
        return Value(std::move(record));
    }
};

// ---- blocks ----

TEST_F(BlocksAndTracksTest, ANewBlockStartsOnExternalWithOneTrackAndWaitsForItsLoadToDuplicate) {
    probe().register_file(recording("/x/a.wav", 1, 48000, 4800));
    // The flag has to be set between registration and block creation, which is why this test
    // spells out both steps instead of calling block(). The second recording below leaves the flag
    // alone and gets its buttons enabled at once.
    testing::SliceAccess::fields(lf("/x/a.wav")).loading.store(true);
    FileWidget& fw = writable(files()._create_file_widget("/x/a.wav", lf("/x/a.wav")));

    EXPECT_EQ(probe().blocks(), (std::vector<FileWidget*>{&fw}));
    EXPECT_EQ(probe().file_area_widgets(), (std::vector<QWidget*>{&fw}));
    EXPECT_EQ(fw.selected_hardware(), "External");
    EXPECT_EQ(fw.file_path(), "/x/a.wav");
    ASSERT_EQ(fw.processor_panes().size(), 1u);
    const PaneId id = pane(fw).proc_id();
    EXPECT_TRUE(render().proc_result().contains(id));
    EXPECT_EQ(panes().proc_options().at(id).front().algo_key, "Channel 0");
    EXPECT_FALSE(fw.duplicate_btn()->isEnabled());
    EXPECT_FALSE(fw.swap_btn()->isEnabled());
    EXPECT_EQ(stretch_of(fw), 1);

    FileWidget& loaded = block("/x/b.wav", 1, 48000);
    EXPECT_TRUE(loaded.duplicate_btn()->isEnabled());
    EXPECT_TRUE(loaded.swap_btn()->isEnabled());
}

TEST_F(BlocksAndTracksTest, AHintSelectsItsKitWithoutAKitChangeAndTheFirstTrackIsBuiltForIt) {
    FileWidget& quad = block("/x/quad.wav", 4, 16000, 4800, false, QString("Tarkel Quad"));
    EXPECT_EQ(quad.selected_hardware(), "Tarkel Quad");
    // Selecting the hinted kit must stay silent, but signals left blocked afterwards would also
    // swallow the user's later picks.
    EXPECT_FALSE(quad.hardware_combo()->signalsBlocked());
    ASSERT_EQ(quad.processor_panes().size(), 1u) << "a loaded recording gets one track whatever its kit";
    EXPECT_EQ(pane(quad).selected_hw_id(), QString("Tarkel Quad"));
    // "Channel 0" is what a track built for External starts on. A different source shows that the
    // kit was selected before the first track was made, not after.
    EXPECT_NE(pane(quad).selected_source(), "Channel 0");

    FileWidget& unknown = block("/x/other.wav", 4, 16000, 4800, false, QString("No Such Kit"));
    EXPECT_EQ(unknown.selected_hardware(), "External");
}

TEST_F(BlocksAndTracksTest, AnInitialLoadLeavesTheBlockWithoutTracksAndWithoutStretch) {
    FileWidget& fw = block("/x/a.wav", 1, 48000, 4800, true);
    EXPECT_TRUE(fw.processor_panes().empty());
    // The stretch follows the number of visible panes, so a block without tracks claims no share
    // of the height.
    EXPECT_EQ(stretch_of(fw), 0);
}

TEST_F(BlocksAndTracksTest, TheFileAreaShowsTheListWhileABlockExistsAndTheHintOnceTheLastCloses) {
    // Page 0 of the stack is the hint and page 1 the list of blocks. Closing one of two blocks
    // must not flip the page, so the check is repeated after each removal.
    const QStackedWidget& stack = *probe().ui().files_stack_host;
    EXPECT_EQ(stack.currentIndex(), 0);
    block("/x/a.wav", 1, 48000);
    block("/x/b.wav", 1, 48000);
    EXPECT_EQ(stack.currentIndex(), 1);
    files()._on_file_remove_requested("/x/a.wav");
    EXPECT_EQ(stack.currentIndex(), 1) << "one block is still open";
    files()._on_file_remove_requested("/x/b.wav");
    EXPECT_TRUE(files().blocks().empty());
    EXPECT_EQ(stack.currentIndex(), 0);
}

TEST_F(BlocksAndTracksTest, AnIndexPlacesTheBlockRightBelowItsSourceInListAndLayoutAlike) {
    FileWidget& a = block("/x/a.wav", 1, 48000);
    FileWidget& b = block("/x/b.wav", 1, 48000);
    FileWidget& c = block("/x/c.wav", 1, 48000);
    // With a, b and c in place, index 1 gives a, copy, b, c. The next call passes 4, which equals
    // the number of blocks by then, so it lands at the end. Index and size being equal is thus a
    // valid position and not an overflow.
    FileWidget& copy = block("/x/a.wav#2", 1, 48000, 4800, true, std::nullopt, 1);
    FileWidget& last = block("/x/c.wav#2", 1, 48000, 4800, true, std::nullopt, 4);

    const std::vector<FileWidget*> order{&a, &copy, &b, &c, &last};
    EXPECT_EQ(probe().blocks(), order);
    EXPECT_EQ(probe().file_area_widgets(), std::vector<QWidget*>(order.begin(), order.end()));
}

// The layout shares the height by stretch, so a block's header takes its share from its own panes:
// with one header each, the three panes of a stretch-3 block are two thirds of a header taller.
TEST_F(BlocksAndTracksTest, PanesGetAboutTheSameHeightAcrossBlocks) {
    FileWidget& single = block("/x/a.wav", 1, 48000);
    FileWidget& twin = block("/x/b.wav", 1, 48000);
    panes()._add_processor_pane(twin);
    // A visible echo pane counts like a track: two tracks and the echo pane make the stretch of 3
    // checked below. The pane is shown directly, so the new stretch is requested explicitly on the
    // next line.
    testing::SliceAccess::echo_pane(twin).show();
    panes()._restretch_files();
    EXPECT_EQ(stretch_of(single), 1);
    EXPECT_EQ(stretch_of(twin), 3);

    window_->showNormal();
    window_->resize(1200, 1400);
    // Heights mean nothing until the layout has run on the shown window, so events are pumped
    // until the pane has a real one.
    views::testing::pump_until([&] { return single.isVisible() && pane(single).height() > 0; });
    const int height = pane(twin, 0).height();
    EXPECT_NEAR(twin.echo_ref_pane()->height(), height, 2);
    EXPECT_NEAR(pane(twin, 1).height(), height, 2);
    const int header = single.height() - pane(single).height();
    // Worked through with a 30 pixel header and a single pane of 200: the single block is 230
    // high, the twin 3 * 230 = 690, and its three panes get (690 - 30) / 3 = 220 each. The
    // difference is 20, two thirds of the header. The tolerance absorbs whole-pixel rounding.
    EXPECT_NEAR(pane(single).height(), height - 2 * header / 3, 4);
    EXPECT_NEAR(twin.height(), 3 * single.height(), 4);
}

// ---- tracks ----

TEST_F(BlocksAndTracksTest, TracksTakeTheBlocksColoursInRotationAndAGivenColourLeavesItAlone) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    panes()._add_processor_pane(fw);
    panes()._add_processor_pane(fw, std::string("#123456"));
    panes()._add_processor_pane(fw);
    panes()._add_processor_pane(fw);
    std::vector<std::string> colours;
    for (const ProcessorPane* pp : fw.processor_panes()) colours.push_back(pp->color());
    // The rotation has three colours, so the fourth automatic pick is the first colour again. The
    // given "#123456" uses up no turn; if it did, the track after it would get "#4ea1ff" instead
    // of "#7ed957".
    EXPECT_EQ(colours, (std::vector<std::string>{"#4ea1ff", "#ff8a4e", "#123456", "#7ed957", "#4ea1ff"}));
}

TEST_F(BlocksAndTracksTest, ANewTrackShowsTheLockAndViewOfTheWindowAndNoLiveButtonOnALoadedFile) {
    // Lock and view are set while no track exists, so the new track has to read them at its birth;
    // no later change will bring them to it.
    testing::SliceAccess::lock_time(playback()) = 1.25;
    probe().ui().spec_btn->setChecked(true);
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& pp = pane(fw);
    EXPECT_TRUE(pp.plot()->lock_line().visible);
    EXPECT_DOUBLE_EQ(pp.plot()->lock_line().x, 1.25);
    EXPECT_EQ(views::testing::DisplayPaneProbe(pp).view_mode(), "spectrogram");
    // isVisibleTo asks whether the button would show along with its pane. Plain isVisible would
    // also be false for a pane that is merely not on screen, and would prove nothing.
    EXPECT_FALSE(pp.monitor_btn()->isVisibleTo(&pp));
}

TEST_F(BlocksAndTracksTest, ATracksSignalsReachTheWindow) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& first = pane(fw);
    ProcessorPane& second = add_track(fw);

    // The signal comes from the second track while the first one's lock line is checked as well:
    // the lock belongs to the window and not to the track that was clicked.
    emit second.double_clicked_at_time(second.proc_id(), 2.0);
    EXPECT_EQ(playback()._lock_position(), 2.0) << "playback's lock toggle";
    EXPECT_TRUE(first.plot()->lock_line().visible);

    second.remove_btn()->click();
    EXPECT_EQ(ids(fw), (std::vector<int>{first.proc_id()}));
    EXPECT_EQ(files().undo_stack().size(), 1u);
}

TEST_F(BlocksAndTracksTest, ASavedRateSelectsItsItemQuietlyOrChangesNothing) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& pp = pane(fw);
    struct Row {
        const char* name;
        Value record;
        int expected;
    };
    // Numbers are cut to whole hertz, so 32000.7 selects 32000, and a string of digits counts as a
    // number. The rows that expect 48000 are those whose record yields no offered rate, which
    // leaves the selection where the reset in the loop put it.
    const std::vector<Row> rows{
        {"an integer", rate_record(Value(32000)), 32000},
        {"a real", rate_record(Value(32000.0)), 32000},
        {"a real with a fraction", rate_record(Value(32000.7)), 32000},
        {"decimal digits", rate_record(Value("32000")), 32000},
        {"a rate not offered", rate_record(Value(44100)), 48000},
        {"letters in the text", rate_record(Value("3a")), 48000},
        {"no value", rate_record(Value()), 48000},
        {"a boolean", rate_record(Value(true)), 48000},
        {"no key", Value(foundation::Object()), 48000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset stops one row's 32000 from carrying over into the next, and it comes before
        // the spy so that signals of its own are not counted.
        pp.set_sample_rate_options({48000, 32000, 16000}, 48000);
        QSignalSpy changes(&pp, &ProcessorPane::sr_changed);
        panes()._apply_saved_sample_rate(pp.proc_id(), row.record);
        EXPECT_EQ(pp.selected_sample_rate(), row.expected);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_FALSE(pp.sr_combo()->signalsBlocked());
    }
}

TEST_F(BlocksAndTracksTest, ASingleFirstModeKeepsTheFirstTrackOrAddsOneAndPushesNothing) {
    FileWidget& fw = block("/x/q.wav", 4, 16000, 4800, false, QString("Tarkel Quad"));
    ProcessorPane& first = pane(fw);
    panes()._add_processor_pane(fw);
    panes()._add_processor_pane(fw);
    // Moves the surviving track off its first mode. Without this the later check for index 0 would
    // pass even if the mode were never reset.
    first.option_combo()->setCurrentIndex(first.option_combo()->count() - 1);

    files()._apply_single_first_mode(fw);
    EXPECT_EQ(ids(fw), (std::vector<int>{first.proc_id()}));
    EXPECT_EQ(first.color(), "#4ea1ff");
    EXPECT_EQ(first.option_combo()->currentIndex(), 0);
    EXPECT_TRUE(files().undo_stack().empty());

    // The other branch: an initial load leaves the block without tracks, so there is nothing to
    // keep and one track has to be added.
    FileWidget& bare = block("/x/b.wav", 1, 48000, 4800, true);
    files()._apply_single_first_mode(bare);
    EXPECT_EQ(bare.processor_panes().size(), 1u);
    EXPECT_TRUE(files().undo_stack().empty());
}

// ---- a recorder slot's presets ----

// Each preset track's summary and benchmark header name its own mode, not the first mode the track
// opened on: on a new slot, and after a kit change away and back.
TEST_F(BlocksAndTracksTest, ARecorderSlotOnTarkelQuadStartsWithItsDefaultTracksAndTheirSummaries) {
    FileWidget& fw = slot(QString("Tarkel Quad"));
    EXPECT_EQ(fw.selected_hardware(), "Tarkel Quad");
    // The checks run twice, so they sit in a lambda. A failing ASSERT_EQ leaves only the lambda:
    // that spares the access to a second track that may not exist, while the test itself goes on.
    auto expect_presets = [&] {
        ASSERT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum", "Beam and Omni"}));
        const views::testing::ProcessorPaneProbe second(pane(fw, 1));
        EXPECT_EQ(second.settings_label()->toolTip(), "Sample Rate: 48000");
        EXPECT_EQ(second.bench_header().mode, "Beam and Omni");
        EXPECT_EQ(second.bench_header().settings, "Sample Rate: 48000");
        const views::testing::ProcessorPaneProbe first(pane(fw, 0));
        EXPECT_TRUE(first.settings_label()->toolTip().contains("Steer Azimuth")) << "Delay and Sum keeps its own";
    };
    expect_presets();
    // Going through another kit replaces the tracks, so the second round checks presets applied by
    // a kit change and not those from the block's creation.
    ASSERT_TRUE(fw.set_selected_hardware("Tolkar VMQ2200"));
    ASSERT_TRUE(fw.set_selected_hardware("Tarkel Quad"));
    expect_presets();
}

TEST_F(BlocksAndTracksTest, PresetsAddAndRemoveTracksAtTheBottomWithoutUndoEntries) {
    FileWidget& fw = slot(QString("Tarkel Quad"), true);
    ProcessorPane& top = add_track(fw);
    // One track exists and the presets name two: the existing track is reused as the first and the
    // missing one is added below it, so the top id stays the same.
    files()._apply_recorder_config_for_family(fw.file_path().toStdString(), "Tarkel Quad");
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum", "Beam and Omni"}));
    EXPECT_EQ(ids(fw).front(), top.proc_id());

    panes()._add_processor_pane(fw);
    panes()._add_processor_pane(fw);
    // Four tracks now stand against two presets. The surplus is taken from the bottom, and the
    // first two must keep their ids, meaning they are adjusted in place and not rebuilt.
    const std::vector<int> before = ids(fw);
    files()._apply_recorder_config_for_family(fw.file_path().toStdString(), "Tarkel Quad");
    EXPECT_EQ(ids(fw), (std::vector<int>{before[0], before[1]}));
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum", "Beam and Omni"}));
    EXPECT_TRUE(files().undo_stack().empty()) << "Ctrl+Z has nothing to bring back";
}

TEST_F(BlocksAndTracksTest, APresetWhoseSourceMatchesNoRowKeepsTheRowAndStillRenders) {
    // External has no list of its own and gets the configuration's flat "Passthrough", which no
    // channel row of a slot on a generic input carries.
    testing::SliceAccess::input(devices()).is_quonn = false;
    FileWidget& fw = slot(QString("External"), true);
    ProcessorPane& pp = add_track(fw);
    // A row other than the first is chosen so that a fallback to row 0 would be noticed. The spy
    // is created after this pick, so the pick's own signal does not count.
    pp.option_combo()->setCurrentIndex(2);
    const QString row = pp.selected_source();
    QSignalSpy changes(&pp, &ProcessorPane::source_changed);
    files()._apply_recorder_config_for_family(fw.file_path().toStdString(), "External");
    ASSERT_EQ(fw.processor_panes().size(), 1u);
    EXPECT_EQ(pp.selected_source(), row);
    EXPECT_EQ(changes.count(), 0);
}

// ---- kit gates ----

// A hint naming a kit the recording cannot drive would select a greyed-out row of a locked
// drop-down: it is passed over.
TEST_F(BlocksAndTracksTest, AMonoRecordingIsLockedOnExternalWhateverItsHint) {
    FileWidget& fw = block("/x/mono.wav", 1, 48000, 4800, false, QString("Tarkel Quad"));
    EXPECT_EQ(fw.selected_hardware(), "External");
    EXPECT_FALSE(fw.hardware_combo()->isEnabled());
    // Kit rows carry the suffix " (off)" when their item is disabled. External is left out of the
    // check because it stays available to every recording in these tests, even where the drop-down
    // as a whole is locked.
    for (const std::string& row : kit_rows(fw))
        if (row != "External") {
            EXPECT_TRUE(row.ends_with(" (off)")) << row;
        }
    EXPECT_EQ(pane(fw).selected_source(), "Channel 0");
}

TEST_F(BlocksAndTracksTest, TheFourChannelDemoEnablesExactlyTheFourChannelKits) {
    const std::filesystem::path wav =
        std::filesystem::path(TARKEL_TEST_BIN_DIR) / "assets" / "demo" / "tarkel_quad_demo.wav";
    // The wav supplies just its channel count and rate; block() registers a recording of its own
    // with them. Both are asserted first, so a changed demo file fails here and not as a puzzling
    // list of kits.
    const audio::SoundFileInfo info = audio::sound_file_info(wav);
    ASSERT_EQ(info.channels, 4);
    ASSERT_EQ(info.sample_rate, 16000);
    FileWidget& fw = block(wav.string(), info.channels, info.sample_rate);
    std::vector<std::string> enabled;
    for (const std::string& row : kit_rows(fw))
        if (!row.ends_with(" (off)")) enabled.push_back(row);
    EXPECT_EQ(enabled, (std::vector<std::string>{"External", "Tarkel Quad", "Pellow"}));
    EXPECT_TRUE(fw.hardware_combo()->isEnabled());
}

TEST_F(BlocksAndTracksTest, AnEightKilohertzRecordingFitsNoKit) {
    // Four channels at 16 kHz fit two kits in the demo test above, so here it is the rate alone
    // that rules them out. With External as the sole choice the drop-down is locked.
    FileWidget& fw = block("/x/slow.wav", 4, 8000);
    EXPECT_EQ(kit_rows(fw).front(), "External");
    for (std::size_t i = 1; i < kit_rows(fw).size(); ++i) EXPECT_TRUE(kit_rows(fw)[i].ends_with(" (off)"));
    EXPECT_FALSE(fw.hardware_combo()->isEnabled());
}

TEST_F(BlocksAndTracksTest, AFamilyFitsWhenOneOfItsKitsDoes) {
    // Two kits of one family, both at 48 kHz, take two and four channels. They go into the shared
    // registry, so they must be removed at the end; the checks use EXPECT, which lets the test run
    // on to that call after a failure.
    auto two = kits::testing::fake("Mixed", "Two", "mixed-1.0");
    two->n_inputs_ = 2;
    auto four = kits::testing::fake("Mixed", "Four", "mixed-1.0");
    four->n_inputs_ = 4;
    for (auto& iface : {two, four}) {
        iface->sample_rate_ = 48000;
        iface->wav_channels_.clear();
        for (int c = 0; c < iface->n_inputs_; ++c) iface->wav_channels_.push_back(c);
    }
    (void)kits::kit_registry().register_plugin_kit({two, four});
    const std::string family = "Mixed (mixed-1.0)";
    EXPECT_TRUE(files()._loaded_file_fits_kit(family, 4, 48000));
    EXPECT_TRUE(files()._loaded_file_fits_kit(family, 2, 48000));
    // Three channels would be enough for the two-input kit, yet the family is refused: the count
    // has to match one of its kits, not merely exceed it. External is exempt and accepts even one
    // channel at 8 kHz.
    EXPECT_FALSE(files()._loaded_file_fits_kit(family, 3, 48000));
    EXPECT_FALSE(files()._loaded_file_fits_kit("No Such Kit", 4, 48000));
    EXPECT_TRUE(files()._loaded_file_fits_kit("External", 1, 8000));
    (void)kits::kit_registry().unregister_plugin_kit("mixed-1.0");
}

TEST_F(BlocksAndTracksTest, ASelectionThatStopsFittingGivesWayWithoutAKitChange) {
    FileWidget& fw = block("/x/q.wav", 4, 16000, 4800, false, QString("Tarkel Quad"));
    ASSERT_EQ(fw.selected_hardware(), "Tarkel Quad");
    QSignalSpy changes(&fw, &FileWidget::hardware_changed);
    // Swaps the four-channel recording for a two-channel one under the open block. The block is
    // not told by this, so the kit rows are brought up to date by the explicit sync that follows.
    probe().register_file(recording("/x/q.wav", 2, 16000, 4800));
    files()._sync_hw_for_file("/x/q.wav");
    EXPECT_NE(fw.selected_hardware(), "Tarkel Quad");
    // The replacement selection must itself be an enabled row; leaving the old kit for another
    // greyed-out one would not do.
    EXPECT_FALSE(kit_rows(fw).at(static_cast<std::size_t>(fw.hardware_combo()->currentIndex())).ends_with(" (off)"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(pane(fw).selected_hw_id(), std::nullopt) << "the track was rebuilt for the new selection";

    files()._sync_hw_for_file("/x/none.wav");  // no block: nothing
}

TEST_F(BlocksAndTracksTest, ARecordingSlotStaysLockedUntilItsTakeEnds) {
    FileWidget& fw = slot(QString("Tarkel Quad"));
    testing::SliceAccess::recording_path(recorder()) = SLOT;
    files()._sync_hw_for_file(SLOT);
    EXPECT_FALSE(fw.hardware_combo()->isEnabled());
    // The forced lock is a separate flag. Its being false shows that the drop-down is disabled
    // because of the take, so clearing the recording path and syncing again is enough to release
    // it.
    EXPECT_FALSE(testing::FileWidgetProbe(fw).hw_force_lock());
    testing::SliceAccess::recording_path(recorder()).reset();
    files()._sync_hw_for_file(SLOT);
    EXPECT_TRUE(fw.hardware_combo()->isEnabled());
}

// ---- removal ----

TEST_F(BlocksAndTracksTest, RemovingATrackWithItsButtonPushesOneEntryAndOneLine) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& kept = pane(fw);
    ProcessorPane& gone = add_track(fw);
    // A gain set by hand, so that the -6 in the undo entry can be traced to the pane's state at
    // the time of removal.
    gone.set_gain_db(-6);
    // The id is copied before the click because the pane goes away with its removal and must not
    // be asked for it afterwards.
    const PaneId id = gone.proc_id();
    tarkel::testing::CapturedStderr err;
    gone.remove_btn()->click();
    EXPECT_EQ(err.text(), "[undo] pushed pane-remove snapshot file='/x/a.wav' src='Channel 0' depth=1\n");
    ASSERT_EQ(files().undo_stack().size(), 1u);
    const auto* entry = std::get_if<PaneUndoEntry>(&files().undo_stack().back());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->file_path, "/x/a.wav");
    EXPECT_EQ(entry->source, "Channel 0");
    EXPECT_EQ(entry->variant, std::nullopt);
    EXPECT_EQ(entry->sample_rate, 48000);
    EXPECT_EQ(entry->gain_db, -6);
    EXPECT_EQ(entry->color, "#ff8a4e");
    EXPECT_FALSE(render().proc_result().contains(id));
    EXPECT_FALSE(panes().proc_options().contains(id));
    EXPECT_EQ(ids(fw), (std::vector<int>{kept.proc_id()}));

    // The true asks for an undo entry, but the id is no longer known, so the call has to return
    // before it pushes one.
    panes()._remove_proc_pane(id, true);
    EXPECT_EQ(files().undo_stack().size(), 1u) << "a second removal of the same id does nothing";
}

TEST_F(BlocksAndTracksTest, TheUndoStackKeepsTheTenNewestRemovals) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    std::vector<PaneId> removed;
    tarkel::testing::CapturedStderr err;
    // Eleven removals, one more than the stack holds. A track is added and removed in each round,
    // so the first track stays and the block never runs empty.
    for (int i = 0; i < 11; ++i) {
        ProcessorPane& pp = add_track(fw);
        removed.push_back(pp.proc_id());
        panes()._on_proc_remove(pp.proc_id());
    }
    ASSERT_EQ(files().undo_stack().size(), 10u);
    EXPECT_TRUE(err.text().ends_with(" depth=10\n"));
    // Colours name the removals: the oldest ("#ff8a4e", the second track's) went first.
    EXPECT_EQ(std::get<PaneUndoEntry>(files().undo_stack().front()).color, "#7ed957");
}

TEST_F(BlocksAndTracksTest, RemovalsThatPushNothing) {
    FileWidget& fw = slot(QString("Tarkel Quad"));
    tarkel::testing::CapturedStderr err;
    // Two separate reasons for no entry: this track belongs to a recorder slot, although it is
    // removed the way a user would do it, and the loaded file's track below is removed with the
    // push argument false. Neither writes a line to stderr.
    panes()._on_proc_remove(pane(fw, 1).proc_id());
    EXPECT_EQ(fw.processor_panes().size(), 1u);

    FileWidget& loaded = block("/x/a.wav", 1, 48000);
    panes()._add_processor_pane(loaded);
    panes()._remove_proc_pane(pane(loaded, 1).proc_id(), false);
    EXPECT_EQ(loaded.processor_panes().size(), 1u);
    EXPECT_TRUE(files().undo_stack().empty());
    EXPECT_EQ(err.text(), "");
}

TEST_F(BlocksAndTracksTest, RemovingThePlayingTrackPausesThePlayerAndDropsThePendingResume) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& other = pane(fw);
    ProcessorPane& playing = add_track(fw);
    ctx().player->load_mono(signal::AudioBuffer::matrix(4800, 1), 48000);
    ctx().player->play();
    // The ids are set by hand because no render or click has made this track the active one. Both
    // name the same track, so both must be cleared when it goes.
    testing::SliceAccess::active_proc(playback()) = playing.proc_id();
    testing::SliceAccess::resume_after_render(playback()) = playing.proc_id();

    panes()._on_proc_remove(other.proc_id());
    EXPECT_TRUE(ctx().player->is_playing()) << "another track's removal leaves playback alone";

    // The other track is already gone, so without this one the removal would empty the block and
    // bring in a replacement track as well.
    panes()._add_processor_pane(fw);
    panes()._on_proc_remove(playing.proc_id());
    EXPECT_FALSE(ctx().player->is_playing());
    EXPECT_EQ(playback().active_proc(), std::nullopt);
    EXPECT_EQ(playback().resume_after_render(), std::nullopt);
}

TEST_F(BlocksAndTracksTest, RemovingTheMonitoredTrackEndsTheMonitor) {
    FileWidget& fw = block("/x/a.wav", 1, 48000);
    ProcessorPane& monitored = pane(fw);
    ProcessorPane& other = add_track(fw);
    // A third track keeps the block from running empty when the first two are removed, so the test
    // sees the monitor change alone.
    panes()._add_processor_pane(fw);
    testing::SliceAccess::monitor_proc_id(panes()).store(monitored.proc_id());
    panes()._on_proc_remove(other.proc_id());
    EXPECT_EQ(panes().monitor_proc_id()->load(), monitored.proc_id());
    panes()._on_proc_remove(monitored.proc_id());
    EXPECT_EQ(panes().monitor_proc_id()->load(), NO_PANE);
}

TEST_F(BlocksAndTracksTest, RemovingTheLeaderRelinksThePlotsAndAnEmptiedBlockGetsAFreshTrack) {
    FileWidget& a = block("/x/a.wav", 1, 48000);
    FileWidget& b = block("/x/b.wav", 1, 48000);
    // The first track of the first block leads: the other plots link their time axis to its plot.
    // After its removal the next track takes over, so its own link is null while the track in the
    // other block points to it.
    ProcessorPane& leader = pane(a);
    ProcessorPane& next = add_track(a);
    panes()._on_proc_remove(leader.proc_id());
    EXPECT_EQ(views::testing::DisplayPaneProbe(next).x_link_plot(), nullptr);
    EXPECT_EQ(views::testing::DisplayPaneProbe(pane(b)).x_link_plot(), next.plot());

    const PaneId last = pane(b).proc_id();
    // This was the block's one track, so the block is refilled right away. The new track has a
    // different id and its own render result entry, so nothing kept under the old id can be taken
    // for it.
    panes()._remove_proc_pane(last, false);
    ASSERT_EQ(b.processor_panes().size(), 1u);
    EXPECT_NE(pane(b).proc_id(), last);
    EXPECT_TRUE(render().proc_result().contains(pane(b).proc_id()));
}

}  // namespace
}  // namespace tarkel::gui
