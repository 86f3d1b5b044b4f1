// A block's kit and section changes and a track's mode, rate and gain changes on a window over the
// shipped kits: what each rebuilds, renders again or leaves cached. Renders run through the shipped
// module on the test's thread when the test says (the window's manual launcher).
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/display_pane_probe.h"
#include "views/tests/processor_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;
using testing::recording;

// The recorder test registers this key with zero frames, so the slot exists before anything has
// been recorded into it.
const std::string SLOT = "<live>/Recording 1";

// Stands in for a recording's transcription window: counts its resyncs.
class FakeTranscriptionWindow : public QWidget {
    Q_OBJECT

public:
    // Starts at zero and is never reset, so the test that reads it checks the total since the
    // window was made.
    int resyncs = 0;
    // Q_INVOKABLE registers the method with Qt's meta-object system, so it can be called by name
    // through a plain QWidget or QObject pointer. That needs Q_OBJECT above and the .moc include
    // at the end of the file.
    Q_INVOKABLE void resync() { ++resyncs; }
};

// The pick and turn helpers work the pane's real widgets, so a change travels through the same
// signals as a user's. Where a test calls a handler with an underscore name directly, it is to
// pass a key, index or track id of its own choosing.
class TrackChangesTest : public testing::WindowTest {
protected:
    // A registered recording and its block as the registry makes it, on `kit` when offered.
    FileWidget& block(const std::string& key, int channels, int rate, std::size_t frames,
                      const std::optional<QString>& kit = std::nullopt) {
        // Registration comes first because the next statement reads the entry back with lf(key).
        probe().register_file(recording(key, channels, rate, frames));
        return writable(files()._create_file_widget(key, lf(key), false, false, kit));
    }
    // The texts keep the order of the list, so front() is the first mode offered.
    static std::vector<std::string> rows(const ProcessorPane& pp) {
        std::vector<std::string> out;
        for (int i = 0; i < pp.option_combo()->count(); ++i)
            out.push_back(pp.option_combo()->itemText(i).toStdString());
        return out;
    }
    static void pick_source(ProcessorPane& pp, const QString& key) {
        // findText gives -1 for a missing text, and setCurrentIndex(-1) would clear the selection.
        // The assertion prevents that, but it returns from this helper alone: the calling test is
        // marked failed and runs on.
        const int row = pp.option_combo()->findText(key);
        ASSERT_GE(row, 0) << key.toStdString();
        pp.option_combo()->setCurrentIndex(row);
    }
    static void pick_rate(ProcessorPane& pp, int rate) {
        // Looks the rate up by the item's data, not its text, so the wording of the labels does
        // not matter.
        const int row = pp.sr_combo()->findData(rate);
        ASSERT_GE(row, 0) << rate;
        pp.sr_combo()->setCurrentIndex(row);
    }
    static void turn_gain(ProcessorPane& pp, int gain_db) {
        // QSpinBox clamps the value to its range and reports a change only when the value differs,
        // so turning to the gain already set would test nothing.
        views::testing::ProcessorPaneProbe(pp).gain_spin()->setValue(gain_db);
    }
    // The limits are how far the axis may go, while x_range below is what it shows now. The
    // section tests check both.
    static const plot::Axis& x_axis(const ProcessorPane& pp) { return pp.plot()->main_lane().panel().x; }
    static plot::Range x_range(ProcessorPane& pp) { return pp.plot()->main_lane().view_box().x_range(); }
};

// ---- kit changes ----

TEST_F(TrackChangesTest, ALoadedRecordingKeepsOneTrackOnTheFirstModeOnlyForAKitWithItsOwnDefaultTracks) {
    struct Row {
        const char* what;
        int rate;
        QString from;
        QString to;
        std::vector<std::string> tracks;  // after the change
        std::string first_row;            // the first Source row every track offers afterwards
    };
    // Each case starts with three tracks on a four-channel recording. A kit with its own defaults
    // cuts them to one; the other two kits keep all three and move each to the new kit's first
    // mode.
    const std::vector<Row> table{
        {"External to a kit with its own defaults",
         16000,
         "External",
         "Tarkel Quad",
         {"Delay and Sum"},
         "Delay and Sum"},
        {"a kit with defaults to External",
         16000,
         "Tarkel Quad",
         "External",
         {"Channel 0", "Channel 0", "Channel 0"},
         "Channel 0"},
        {"External to a kit without defaults of its own",
         48000,
         "External",
         "Pellow",
         {"B-Format", "B-Format", "B-Format"},
         "B-Format"},
    };
    int n = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // The counter gives each case its own key, such as /x/take0.wav and then /x/take1.wav, so
        // no case meets the block of an earlier one.
        const std::string key = "/x/take" + std::to_string(n++) + ".wav";
        FileWidget& fw = block(key, 4, row.rate, 1600, row.from);
        ASSERT_EQ(fw.selected_hardware(), row.from);
        panes()._on_add_processor_clicked(key);
        panes()._on_add_processor_clicked(key);
        // Spreads the tracks over channels 0, 1 and 2. Three equal modes after the change then
        // show that each track was moved, not that they were alike from the start.
        if (row.from == "External") {
            pick_source(pane(fw, 1), "Channel 1");
            pick_source(pane(fw, 2), "Channel 2");
        }
        ASSERT_EQ(fw.processor_panes().size(), 3u);
        // These pointers are for comparing addresses. A kit change may drop tracks, so they must
        // not be dereferenced after it.
        const std::vector<const ProcessorPane*> before = fw.processor_panes();

        ASSERT_TRUE(fw.set_selected_hardware(row.to));  // emits the change as a user's pick does
        EXPECT_EQ(sources(fw), row.tracks);
        EXPECT_EQ(fw.processor_panes().front(), before.front()) << "the first track is kept, not rebuilt";
        for (const ProcessorPane* pp : fw.processor_panes()) EXPECT_EQ(rows(*pp).front(), row.first_row);
        EXPECT_TRUE(files().undo_stack().empty()) << "tracks dropped by a kit change are not undoable";
        EXPECT_FALSE(ctx().settings.contains("last_recorder_kit")) << "a loaded recording remembers no kit";
    }
}

TEST_F(TrackChangesTest, ARecorderSlotTakesTheKitsDefaultTracksAndRemembersTheKit) {
    // The device is set up before the block is made, so that External can be passed as its kit;
    // the assertion on selected_hardware checks that it was taken.
    testing::SliceAccess::input(devices()).device_idx = 0;
    testing::SliceAccess::input(devices()).is_quonn = false;  // a generic device, on which External is offered
    probe().register_file(recording(SLOT, 12, 48000, 0));
    FileWidget& fw = writable(files()._create_file_widget(SLOT, lf(SLOT), false, true, QString("External")));
    ASSERT_EQ(fw.selected_hardware(), "External");

    ASSERT_TRUE(fw.set_selected_hardware("Tarkel Quad"));
    // A recorder slot gets both of the kit's default tracks, where a loaded recording moved to the
    // same kit keeps one.
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum", "Beam and Omni"}));
    EXPECT_EQ(ctx().settings.value("last_recorder_kit").toString(), "Tarkel Quad");

    // The first track's own pick is overwritten by switching away and back.
    pick_source(pane(fw, 0), "Passthrough");
    // The detour through External is needed because the slot is already on Tarkel Quad, and the
    // remembered kit is checked at each step to show that it follows the latest change.
    ASSERT_TRUE(fw.set_selected_hardware("External"));
    EXPECT_EQ(ctx().settings.value("last_recorder_kit").toString(), "External");
    ASSERT_TRUE(fw.set_selected_hardware("Tarkel Quad"));
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum", "Beam and Omni"}));
}

TEST_F(TrackChangesTest, AUsersModeIsReplacedByTheFirstModeWhenTheKitComesBack) {
    FileWidget& fw = block("/x/quad.wav", 4, 16000, 1600, QString("Tarkel Quad"));
    pick_source(pane(fw), "Passthrough");
    ASSERT_EQ(sources(fw), (std::vector<std::string>{"Passthrough"}));
    // Passthrough belongs to the kit being left. Coming back gives Delay and Sum, so the earlier
    // pick is not restored.
    ASSERT_TRUE(fw.set_selected_hardware("External"));
    ASSERT_TRUE(fw.set_selected_hardware("Tarkel Quad"));
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum"}));
}

TEST_F(TrackChangesTest, EveryTrackRendersAgainForTheNewKitOfTheDemoRecording) {
    testing::MainWindowProbe window = probe();
    const std::vector<std::string> keys = testing::load_demo_recording(window);
    finish_work();
    FileWidget& fw = *probe().blocks().front();
    ASSERT_EQ(fw.selected_hardware(), "External");
    panes()._on_add_processor_clicked(keys[0]);
    finish_work();
    // Both raw tracks must be finished here, so that whatever renders after the kit change comes
    // from the change itself.
    ASSERT_TRUE(shows_cached(pane(fw, 1)));

    ASSERT_TRUE(fw.set_selected_hardware("Tarkel Quad"));
    ASSERT_EQ(sources(fw), (std::vector<std::string>{"Delay and Sum"}));
    // Accepts a render still in flight or one already in the cache, because either way the track
    // is on its way to showing the new mode.
    EXPECT_TRUE(render().in_flight().contains(key_of(pane(fw))) || shows_cached(pane(fw)))
        << "the kit's first mode renders";
    finish_work();
    EXPECT_TRUE(shows_cached(pane(fw)));
    EXPECT_EQ(pane(fw).plot()->sample_rate(), 16000);

    ASSERT_TRUE(fw.set_selected_hardware("External"));
    EXPECT_EQ(sources(fw), (std::vector<std::string>{"Channel 0"}));
    // No finish_work stands between the kit change and this check, so the channel must appear
    // without waiting for the launcher.
    EXPECT_TRUE(shows_cached(pane(fw))) << "the raw channel, shown again";
}

TEST_F(TrackChangesTest, AKitChangeForAKeyWithoutABlockChangesNothing) {
    FileWidget& fw = block("/x/a.wav", 4, 16000, 1600);
    // Calls the handler with a key that was never registered. The block for /x/a.wav is there to
    // show that another recording's tracks are not touched instead.
    files()._on_file_hw_changed("/x/gone.wav");
    EXPECT_EQ(fw.processor_panes().size(), 1u);
    EXPECT_FALSE(ctx().settings.contains("last_recorder_kit"));
}

// ---- section changes ----

class SectionChangeTest : public TrackChangesTest {
protected:
    // The demo recording copied with a label sidecar of four sections (the last one empty), loaded
    // on Tarkel Quad and its first render finished. Returns its key; the sections are found by name.
    std::string load_sectioned() {
        const std::optional<std::filesystem::path> demo =
            foundation::find_shipped_file(std::filesystem::path("assets") / "demo" / "tarkel_quad_demo.wav");
        // Throws because a fatal gtest assertion works only in a function returning void. The test
        // framework reports the exception as a failure of the running test.
        if (!demo) throw Error("the demo recording is not among the shipped files");
        const std::filesystem::path wav = seams_.dir / "take.wav";
        // Copied into the test's own directory because the label file has to lie beside the
        // recording, and the shipped files must stay as they are.
        std::filesystem::copy_file(*demo, wav);
        // Each line holds start, end and name, in seconds: Alpha lasts 2 s, Bravo 1 s, Charlie 0.5
        // s and Empty nothing. The file is written before the drop so that it is there when the
        // recording is loaded.
        seams_.dir.write("take_labels.txt", "0.5\t2.5\tAlpha\n3.0\t4.0\tBravo\n4.5\t5.0\tCharlie\n6.0\t6.0\tEmpty\n");
        files()._handle_drop({wav.string()}, false, QString("Tarkel Quad"));
        const std::string key = wav.string();
        // Opening is finished first, because the first render can be queued only once the
        // recording is loaded. After both calls nothing is left pending, which the tests below
        // rely on.
        finish_opening();
        finish_work();
        if (!lf(key).sections() || lf(key).sections()->size() != 4) throw Error("the sidecar's four sections");
        return key;
    }
    // Returns the position in the list, which is what the section handler takes. It reads the
    // sections without checking that there are any, so call it only after load_sectioned.
    int section(const std::string& key, const std::string& name) {
        const std::vector<AudacitySection>& all = *lf(key).sections();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].name == name) return static_cast<int>(i);
        throw Error("no section " + name);
    }
};

TEST_F(SectionChangeTest, TheActiveEntryAndARecordingWithoutSectionsChangeNothing) {
    const std::string key = load_sectioned();
    ProcessorPane& pp = pane(*probe().blocks().front());
    // 99 s is a marker that no section is long enough to produce. A change that was carried out
    // would replace it with the section's length.
    pp.set_x_limits(0.0, 99.0);
    const int active = lf(key).section_idx();
    files()._on_file_section_changed(key, active);
    EXPECT_EQ(x_axis(pp).limits().highest, 99.0) << "no axis change";
    EXPECT_EQ(seams_.manual->pending(), 0u) << "no render";

    block("/x/plain.wav", 1, 16000, 1600);
    // An index is ignored here, not clamped as it is for a recording that has sections.
    files()._on_file_section_changed("/x/plain.wav", 2);
    EXPECT_EQ(lf("/x/plain.wav").section_idx(), 0);
    files()._on_file_section_changed("/x/unknown.wav", 1);  // no entry: nothing to do
}

TEST_F(SectionChangeTest, AnIndexOutsideTheListSelectsTheNearestEnd) {
    const std::string key = load_sectioned();
    files()._on_file_section_changed(key, 99);
    // Four sections have the indices 0 to 3, so 99 becomes 3 and -5 becomes 0. Going to the far
    // end first makes the second call a real change as well.
    EXPECT_EQ(lf(key).section_idx(), 3);
    files()._on_file_section_changed(key, -5);
    EXPECT_EQ(lf(key).section_idx(), 0);
}

TEST_F(SectionChangeTest, LeavingASectionWhileItRendersCancelsItAndComingBackRendersItAgain) {
    const std::string key = load_sectioned();
    ProcessorPane& pp = pane(*probe().blocks().front());
    // Neither rendered yet: the load rendered the first section.
    const int a = section(key, "Bravo"), b = section(key, "Charlie");
    files()._on_file_section_changed(key, a);
    // Taken after the change because key_of follows the pane's current state: the same pane gives
    // a different key once the section moves on.
    const RenderKey key_a = key_of(pp);
    ASSERT_TRUE(render().in_flight().contains(key_a));
    // Both renders of Bravo have the same key, so the ticket number is what tells the second from
    // the first.
    const std::uint64_t first_ticket = render().in_flight().find(key_a)->ticket->number();

    files()._on_file_section_changed(key, b);
    const RenderKey key_b = key_of(pp);
    EXPECT_FALSE(render().in_flight().contains(key_a)) << "A's render is cancelled";
    EXPECT_TRUE(render().in_flight().contains(key_b));

    files()._on_file_section_changed(key, a);
    EXPECT_FALSE(render().in_flight().contains(key_b)) << "B's render is cancelled too";
    ASSERT_TRUE(render().in_flight().contains(key_a)) << "A renders again";
    EXPECT_NE(render().in_flight().find(key_a)->ticket->number(), first_ticket);

    finish_work();
    EXPECT_TRUE(shows_cached(pp));
    // Checked after finish_work, so a cancelled task that still ran and stored its output would be
    // caught here.
    EXPECT_FALSE(render().proc_cache_get(key_b)) << "the cancelled render left nothing cached";
    // Bravo runs from 3.0 to 4.0 s, which at 16000 Hz is 16000 frames. Charlie's half second would
    // give 8000, so the count also shows that the right section landed.
    EXPECT_EQ(render().proc_result().at(pp.proc_id())->buf.frames(), 16000u) << "Bravo's one second";
}

TEST_F(SectionChangeTest, ASectionRenderedBeforeShowsFromTheCacheAndOtherFilesKeepTheirRenders) {
    const std::string key = load_sectioned();
    ProcessorPane& pp = pane(*probe().blocks().front());
    const int a = section(key, "Bravo"), b = section(key, "Charlie");
    files()._on_file_section_changed(key, a);
    finish_work();
    files()._on_file_section_changed(key, b);
    finish_work();
    // Counted once both sections have finished, so an unchanged count later means the return
    // neither evicted an entry nor added one.
    const std::size_t cached = render().proc_cache().size();

    // Another recording's render in flight is left alone.
    FileWidget& other = block("/x/other.wav", 4, 16000, 16000, QString("Tarkel Quad"));
    const RenderKey other_key = key_of(pane(other));
    // finish_work is not called again in this test, so this render stays in flight and any
    // cancelling of it would show.
    ASSERT_TRUE(render().in_flight().contains(other_key));

    files()._on_file_section_changed(key, a);
    EXPECT_TRUE(shows_cached(pp));
    EXPECT_EQ(render().in_flight().size(), 1u) << "nothing of the sectioned recording enters";
    EXPECT_TRUE(render().in_flight().contains(other_key));
    EXPECT_EQ(render().proc_cache().size(), cached) << "nothing evicted";
}

TEST_F(SectionChangeTest, EveryTrackAxisSpansExactlyTheNewSection) {
    const std::string key = load_sectioned();
    FileWidget& fw = *probe().blocks().front();
    // A second track makes the loop below check more than the block's first one.
    panes()._on_add_processor_clicked(key);
    struct Row {
        const char* name;
        double length_s;
    };
    // Bravo comes first because Alpha is already active after the load, and choosing the active
    // section changes nothing. The empty section gets 0.001 s, which keeps the axis from having
    // zero width.
    for (const Row& row : {Row{"Bravo", 1.0}, Row{"Empty", 0.001}, Row{"Alpha", 2.0}}) {
        SCOPED_TRACE(row.name);
        files()._on_file_section_changed(key, section(key, row.name));
        for (const ProcessorPane* pp : fw.processor_panes()) {
            // Time counts from the start of the section, not of the recording: Bravo, at 3.0 to
            // 4.0 s in the file, is shown from 0 to 1.
            EXPECT_EQ(x_axis(*pp).limits().lowest, 0.0);
            // The upper limit is optional. An unset one reads as -1 and fails the comparison with
            // any of the lengths.
            EXPECT_NEAR(x_axis(*pp).limits().highest.value_or(-1.0), row.length_s, 1e-9);
            EXPECT_EQ(render().proc_xlimits_for().at(pp->proc_id()), key);
        }
        EXPECT_NEAR(x_range(pane(fw)).lo, 0.0, 1e-9);
        EXPECT_NEAR(x_range(pane(fw)).hi, row.length_s, 1e-9);
    }
}

TEST_F(SectionChangeTest, AnOpenTranscriptionWindowIsResyncedWhileItLives) {
    const std::string key = load_sectioned();
    auto* window = new FakeTranscriptionWindow;
    testing::SliceAccess::transcription_windows(probe().launchers())[key] = window;
    files()._on_file_section_changed(key, section(key, "Bravo"));
    EXPECT_EQ(window->resyncs, 1);
    // The test owns the window and deletes it without removing the entry, so the next change meets
    // a key whose window is gone.
    delete window;
    files()._on_file_section_changed(key, section(key, "Alpha"));  // a closed window is passed over
}

// ---- mode, rate and added tracks ----

TEST_F(TrackChangesTest, ARateRenderedBeforeComesBackFromTheCacheAndTheRowsFollowTheRate) {
    FileWidget& fw = block("/x/quad48.wav", 4, 48000, 9600, QString("Tarkel Quad"));
    ProcessorPane& pp = pane(fw);
    ASSERT_EQ(pp.selected_sample_rate(), 48000);
    finish_work();
    ASSERT_TRUE(shows_cached(pp));

    pick_rate(pp, 16000);
    EXPECT_EQ(pp.selected_sample_rate(), 16000);
    for (const PaneSourceOption& option : panes().proc_options().at(pp.proc_id())) {
        // Rows without a factory function have no output rate to compare.
        if (!option.factory.make) continue;
        EXPECT_EQ(option.factory.output_sample_rate, 16000) << option.algo_key;
    }
    EXPECT_TRUE(render().in_flight().contains(key_of(pp))) << "a new rate renders";
    finish_work();
    EXPECT_EQ(render().proc_result().at(pp.proc_id())->sample_rate, 16000);

    pick_rate(pp, 48000);
    // Checked before any further finish_work, so the 48000 Hz result can only have come from the
    // cache filled at the start.
    EXPECT_EQ(render().in_flight().size(), 0u);
    EXPECT_EQ(seams_.manual->pending(), 0u) << "no render for a cached rate";
    EXPECT_TRUE(shows_cached(pp));
    EXPECT_EQ(render().proc_result().at(pp.proc_id())->sample_rate, 48000);
}

TEST_F(TrackChangesTest, AModeChangeRendersTheNewModeAndChangesForRemovedTracksDoNothing) {
    FileWidget& fw = block("/x/quad.wav", 4, 16000, 1600, QString("Tarkel Quad"));
    ProcessorPane& pp = pane(fw);
    finish_work();
    pick_source(pp, "Passthrough");
    EXPECT_TRUE(render().in_flight().contains(key_of(pp)));
    finish_work();
    EXPECT_TRUE(shows_cached(pp));

    const std::size_t cached = render().proc_cache().size();
    // No track has the id 4242. The handlers are called directly because a removed track has no
    // widgets left to send the change.
    panes()._on_proc_source_changed(4242, "Delay and Sum");
    panes()._on_proc_sr_changed(4242, 16000);
    panes()._on_proc_gain_changed(4242, 6);
    panes()._on_add_processor_clicked("/x/gone.wav");
    EXPECT_EQ(seams_.manual->pending(), 0u);
    EXPECT_EQ(render().proc_cache().size(), cached);
    EXPECT_EQ(fw.processor_panes().size(), 1u);
}

TEST_F(TrackChangesTest, AddTrackPutsARenderedLinkedTrackInTheNextColourBelowTheLast) {
    // This block is made first so that its track leads the time axis. The track added to the
    // second block must link to it, not to its neighbour in its own block.
    FileWidget& first = block("/x/a.wav", 4, 16000, 1600);
    FileWidget& fw = block("/x/quad.wav", 4, 16000, 1600, QString("Tarkel Quad"));
    // Emits the block's own signal instead of calling the handler, so the connection between the
    // two is tested too.
    emit fw.add_processor_clicked(fw.file_path());
    ASSERT_EQ(fw.processor_panes().size(), 2u);
    ProcessorPane& added = pane(fw, 1);
    // Colours are counted within the block: the new track is the third in the window but the
    // second here, and so takes index 1.
    EXPECT_EQ(added.color(), std::string(views::PANE_COLORS[1]));
    EXPECT_EQ(rows(added).front(), "Delay and Sum") << "its rows are the block's kit's";
    EXPECT_TRUE(render().in_flight().contains(key_of(added)));
    EXPECT_EQ(views::testing::DisplayPaneProbe(added).x_link_plot(), pane(first).plot()) << "linked to the leader";
    finish_work();
    EXPECT_TRUE(shows_cached(added));
}

// ---- gain ----

TEST_F(TrackChangesTest, AGainChangeRescalesAFinishedRenderAtOnceAndLeavesTheCacheAlone) {
    FileWidget& fw = block("/x/quad.wav", 4, 16000, 1600, QString("Tarkel Quad"));
    ProcessorPane& pp = pane(fw);
    finish_work();
    const std::vector<std::pair<RenderKey, ProcCacheEntry>> before = render().proc_cache().entries();

    turn_gain(pp, 20);
    // 20 dB is 10^(20/20) = 10. There is no finish_work after the turn, so the new scale must be
    // in place as soon as the spin box changes.
    EXPECT_TRUE(shows_cached(pp, 20.0)) << "ten times the raw output";
    EXPECT_EQ(seams_.manual->pending(), 0u);
    EXPECT_EQ(render().in_flight().size(), 0u);
    const std::vector<std::pair<RenderKey, ProcCacheEntry>> after = render().proc_cache().entries();
    ASSERT_EQ(after.size(), before.size());
    // Compares entry by entry, so the order of the cache must be unchanged as well as its
    // contents.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(after[i].first == before[i].first);
        EXPECT_TRUE(after[i].second.buf.same_samples(before[i].second.buf)) << "the raw output is kept";
    }
}

TEST_F(TrackChangesTest, AGainChangeDuringARenderStartsNoSecondOneAndItsOutputLandsAtTheNewGain) {
    FileWidget& fw = block("/x/quad.wav", 4, 16000, 1600, QString("Tarkel Quad"));
    ProcessorPane& pp = pane(fw);
    // Making the block has already queued its first render, and the manual launcher holds it until
    // finish_work. That leaves time to turn the gain in between.
    ASSERT_EQ(seams_.manual->pending(), 1u);
    const std::uint64_t ticket = render().in_flight().find(key_of(pp))->ticket->number();

    turn_gain(pp, -6);
    EXPECT_EQ(seams_.manual->pending(), 1u) << "no second render";
    // The key still finds the same entry after the turn, so the gain is not part of the render
    // key.
    EXPECT_EQ(render().in_flight().find(key_of(pp))->ticket->number(), ticket);
    finish_work();
    // -6 dB is a factor of about 0.501, applied to the output of a render that was started at the
    // earlier gain.
    EXPECT_TRUE(shows_cached(pp, -6.0));
}

TEST_F(TrackChangesTest, ThePlayingTrackPlaysOnAtTheNewGain) {
    FileWidget& fw = block("/x/a.wav", 1, 48000, 48000);
    ProcessorPane& pp = pane(fw);
    ASSERT_TRUE(shows_cached(pp));
    playback()._toggle_play_pause();
    ASSERT_EQ(playback().active_proc(), pp.proc_id());
    // The stream opened by the play command. The test pulls audio from it by hand, 480 frames or
    // 10 ms at a time, so the one-second recording does not run out.
    audio::testing::FakeStreamRecord* stream = seams_.backend->last();
    ASSERT_NE(stream, nullptr);
    (void)stream->render(480);

    turn_gain(pp, 6);
    EXPECT_TRUE(ctx().player->is_playing());
    const std::vector<float> out = stream->render(480);
    // 6 dB is 10^(6/20), about 1.995, so 0.1 becomes about 0.1995.
    const float expected = 0.1f * static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    // Looks at the last sample of the block, so a gain that is brought in gradually within those
    // 10 ms passes as well.
    EXPECT_NEAR(out.at(out.size() - 1), expected, 1e-4f) << "the recording's 0.1, twice as loud";
}

TEST_F(TrackChangesTest, TheMonitoredTrackSetsTheMonitorVolumeAndNoOtherDoes) {
    FileWidget& fw = block("/x/a.wav", 1, 48000, 4800);
    panes()._on_add_processor_clicked("/x/a.wav");
    const PaneId monitored = pane(fw, 0).proc_id();
    // Names the monitored track directly, so the test needs no running input.
    testing::SliceAccess::monitor_proc_id(panes()).store(monitored);
    struct Row {
        const char* what;
        int gain_db;
        double volume;
    };
    // The factor is 10^(dB/20): -6 gives 0.501 and -999 gives about 1.12e-50. The 0 dB row comes
    // after another gain, so that the spin box really changes.
    for (const Row& row : {Row{"20 dB", 20, 10.0}, Row{"-6 dB", -6, 0.50118723}, Row{"0 dB", 0, 1.0},
                           Row{"-999 dB", -999, 1.1220184543019653e-50}}) {
        SCOPED_TRACE(row.what);
        turn_gain(pane(fw, 0), row.gain_db);
        // Compares the ratio, because with an absolute tolerance any volume close to zero would
        // pass the -999 dB row.
        EXPECT_NEAR(panes().live_monitor()->volume() / row.volume, 1.0, 1e-6);
    }
    turn_gain(pane(fw, 1), 12);
    EXPECT_NEAR(panes().live_monitor()->volume() / 1.1220184543019653e-50, 1.0, 1e-6) << "another track's gain";

    files()._on_file_remove_requested("/x/a.wav");
    // Stored again after the removal, so the id is set for the next call whatever the removal did
    // to it. The track's widgets belong to the removed block, hence the direct call with the id
    // copied earlier; fw must not be used from here on.
    testing::SliceAccess::monitor_proc_id(panes()).store(monitored);
    panes()._on_proc_gain_changed(monitored, 20);
    EXPECT_DOUBLE_EQ(panes().live_monitor()->volume(), 10.0) << "the volume follows even without a recording";
}

}  // namespace
}  // namespace tarkel::gui

#include "track_changes_test.moc"
