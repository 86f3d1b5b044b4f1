// Duplicate and Swap Recording on a window over the shipped kits: the copy's key, name, place,
// tracks, sections and renders; the swap's refusals with their texts, and what an accepted swap
// keeps and re-keys. Recordings are written by libsndfile here; the dialogs are scripted and the
// window's workers run by hand.
#include "audio/audio_player.h"
#include "foundation/error.h"
#include "foundation/process_memory.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/demo_load.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "gui/track_settings_store.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::append_ixml;
using testing::write_recording;

// Fixture for both groups of tests. A block is a FileWidget found by its file key, and a track is
// a ProcessorPane found by its id. The tests call the window's handlers directly and then run its
// workers in two steps: finish_opening() opens the picked or dropped files, and finish_work() lets
// them load and render. Stopping between the two leaves a recording in its loading state.
class DuplicateAndSwapTest : public testing::WindowTest {
protected:
    // Gives the path alone; nothing is created there.
    std::string at(const std::string& name) { return (seams_.dir / name).string(); }
    // The defaults make a stereo file of 480 frames at 48000 Hz, which is 10 ms.
    std::string wav(const std::string& name, int channels = 2, int frames = 480, int rate = 48000) {
        return write_recording(at(name), channels, frames, 0, rate).string();
    }
    // Drops the file on `kit` (External when none) and lets it load and render; its block's key.
    std::string open(const std::string& path, const QString& kit = "External") {
        files()._handle_drop({path}, false, kit);
        finish_opening();
        finish_work();
        // The key is read back from the newest block because it can differ from the path: dropping
        // a path that is already open gives path#2.
        return files().blocks().back()->file_path().toStdString();
    }
    FileWidget& block_of(const std::string& key) {
        const FileWidget* fw = panes().file_widget_for(key);
        // Throwing ends the test with the key in the message, where a null pointer would crash the
        // whole program.
        if (!fw) throw Error("no block under " + key);
        return writable(*fw);
    }
    // Ids in the order of the tracks. Equal lists before and after an action mean that the same
    // tracks were kept, not replaced by similar ones.
    static std::vector<int> ids(const FileWidget& fw) {
        std::vector<int> out;
        for (const ProcessorPane* pp : fw.processor_panes()) out.push_back(pp->proc_id());
        return out;
    }
    static void pick_source(ProcessorPane& pp, const QString& key) {
        // findText() gives -1 for a missing entry. The assertion then returns from this helper
        // without changing the selection, and the calling test carries on.
        const int row = pp.option_combo()->findText(key);
        ASSERT_GE(row, 0) << key.toStdString();
        pp.option_combo()->setCurrentIndex(row);
    }
    // The label holds rich text, so the expected values carry the bold tags.
    static std::string header(FileWidget& fw) {
        return testing::FileWidgetProbe(fw).name_label()->text().toStdString();
    }
    // The settings the track holds for (kit, mode), or none.
    std::optional<kits::ParamConfig> settings(const ProcessorPane& pp, const std::string& kit,
                                              const std::string& mode) {
        // Settings are looked up by track id as well as by kit and mode, so two tracks on the same
        // mode can hold different values. The result is a copy that later stores don't change.
        const TrackSettingsStore::Entry entry = panes().plugin_pane_cfg().find(pp.proc_id(), kit, mode);
        return entry ? std::optional(*entry) : std::nullopt;
    }
};

// ---- Duplicate ----

using DuplicateTest = DuplicateAndSwapTest;

TEST_F(DuplicateTest, ACopyTakesTheLowestFreeKeyAndTheStatusNamesTheBlockDuplicated) {
    const std::string take = open(wav("take.wav"));
    struct Step {
        const char* what;
        std::string duplicated;
        std::string copy_key;
        std::string copy_name;
        std::string status;
    };
    // The second step duplicates what the first one made. Numbers are counted per path and not per
    // source, so a copy of take.wav#2 becomes take.wav#3 and not take.wav#2#2.
    const std::vector<Step> steps{
        {"the first copy", take, take + "#2", "take.wav (2)", "Duplicated take.wav."},
        {"a copy of the copy", take + "#2", take + "#3", "take.wav (3)", "Duplicated take.wav (2)."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        files()._on_duplicate_recording(step.duplicated);
        ASSERT_TRUE(files().registry().find(step.copy_key));
        EXPECT_EQ(lf(step.copy_key).basename(), step.copy_name);
        // The number belongs to the key and the shown name; the path still names the one file on
        // disk.
        EXPECT_EQ(lf(step.copy_key).path(), take);
        EXPECT_EQ(header(block_of(step.copy_key)), "<b>" + step.copy_name + "</b>");
        EXPECT_EQ(statuses_.back(), step.status);
    }

    // Number 3 is still open here, so getting 2 shows that the lowest gap is filled, not that
    // counting goes on from the highest.
    files()._on_file_remove_requested(take + "#2");
    files()._on_duplicate_recording(take);
    EXPECT_TRUE(files().registry().find(take + "#2")) << "a closed copy's number is free again";

    // Leaves #2 as the sole block of this path. The bare path counts as the first number, so the
    // next copy gets it with no suffix.
    files()._on_file_remove_requested(take);
    files()._on_file_remove_requested(take + "#3");
    files()._on_duplicate_recording(take + "#2");
    ASSERT_TRUE(files().registry().find(take)) << "with the first load closed, the bare path";
    EXPECT_EQ(lf(take).basename(), "take.wav");
    // The status names the source, here the copy numbered 2, although the new block itself is
    // plain take.wav.
    EXPECT_EQ(statuses_.back(), "Duplicated take.wav (2).");
}

TEST_F(DuplicateTest, TheCopySitsBelowItsSourceWithEveryTrackCopiedAndEditedApart) {
    const std::string a = open(wav("a.wav", 4, 1600, 16000), "Tarkel Quad");
    // A second recording opened after the first tells the two placements apart: a copy put at the
    // end would give a, b, a#2.
    const std::string b = open(wav("b.wav"));
    FileWidget& source = block_of(a);
    panes()._on_add_processor_clicked(a);
    pick_source(pane(source, 1), "Passthrough");
    // Gain and settings are changed on the second track alone, so the loop below compares one
    // track as it was opened and one that was edited.
    pane(source, 1).set_gain_db(-12);
    panes()._store_pane_cfg(pane(source, 1).proc_id(), "Tarkel Quad", "Passthrough", {{"level", 2.0}});
    finish_work();

    files()._on_duplicate_recording(a);
    EXPECT_EQ(block_keys(), (std::vector<std::string>{a, a + "#2", b})) << "directly below its source";
    FileWidget& copy = block_of(a + "#2");
    EXPECT_EQ(copy.selected_hardware(), "Tarkel Quad");
    EXPECT_EQ(sources(copy), sources(source));
    ASSERT_EQ(copy.processor_panes().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ProcessorPane& mine = pane(copy, i);
        const ProcessorPane& theirs = pane(source, i);
        // Stored settings are found by track id, so a copy that shared its source's id would share
        // its edits too.
        EXPECT_EQ(std::ranges::count(ids(source), mine.proc_id()), 0) << "a new id";
        EXPECT_EQ(mine.color(), theirs.color());
        EXPECT_EQ(mine.selected_variant(), theirs.selected_variant());
        EXPECT_EQ(mine.selected_sample_rate(), theirs.selected_sample_rate());
        EXPECT_EQ(mine.selected_gain_db(), theirs.selected_gain_db());
    }
    EXPECT_EQ(settings(pane(copy, 1), "Tarkel Quad", "Passthrough"), (kits::ParamConfig{{"level", 2.0}}));
    EXPECT_TRUE(copy.duplicate_btn()->isEnabled());
    EXPECT_TRUE(copy.swap_btn()->isEnabled());

    // The copy goes to level 5 and 3 dB; the source must still read level 2 and -12 dB.
    panes()._store_pane_cfg(pane(copy, 1).proc_id(), "Tarkel Quad", "Passthrough", {{"level", 5.0}});
    pane(copy, 1).set_gain_db(3);
    EXPECT_EQ(settings(pane(source, 1), "Tarkel Quad", "Passthrough"), (kits::ParamConfig{{"level", 2.0}}));
    EXPECT_EQ(pane(source, 1).selected_gain_db(), -12);

    // Adding one more track to each block must give both the same colour, so the copy takes over
    // the source's place in the rotation and doesn't start again from the first colour.
    panes()._on_add_processor_clicked(a);
    panes()._on_add_processor_clicked(a + "#2");
    EXPECT_EQ(pane(copy, 2).color(), pane(source, 2).color()) << "one colour rotation position";
}

TEST_F(DuplicateTest, AFullyRenderedSourceDuplicatesWithoutRenderingAndTheCopyOutlivesIt) {
    testing::MainWindowProbe window = probe();
    const std::vector<std::string> demo = testing::load_demo_recording(window);
    const std::string a = demo.at(1);  // its Tarkel Quad block
    finish_work();
    panes()._on_add_processor_clicked(a);
    pick_source(pane(block_of(a), 1), "Passthrough");
    finish_work();
    // Counted after all earlier work is done, so a worker started by the duplication would show up
    // as a difference.
    const std::size_t started = seams_.manual->started().size();

    files()._on_duplicate_recording(a);
    const std::string copy_key = lf(a).path() + "#3";  // the first load holds the bare path
    FileWidget& copy = block_of(copy_key);
    EXPECT_EQ(seams_.manual->started().size(), started) << "no render and no load worker";
    EXPECT_EQ(render().in_flight().size(), 0u);
    for (const ProcessorPane* pp : copy.processor_panes()) {
        EXPECT_TRUE(shows_cached(*pp));
        const RenderKey mine = key_of(*pp);
        // The two cache keys differ in the file key alone. Swapping in the source's key finds its
        // entry, and both entries must hold the same samples.
        EXPECT_TRUE(
            render().proc_cache_get(mine)->buf.same_samples(render().proc_cache_get(mine.with_file_key(a))->buf))
            << "the cached output is shared";
    }
    EXPECT_TRUE(lf(copy_key).audio().same_samples(lf(a).audio())) << "the recording's samples are shared";
    const QColor trace(QString::fromStdString(pane(copy).color()));
    // No worker has been run since the duplication, so what the plot shows can come from nothing
    // but the cache.
    const QImage picture = views::testing::grab_png(*pane(copy).plot(), "duplicated_track");
    // Adds up the differences of the three channels, so blended pixels at the edge of the line
    // still count. For a trace of (200, 100, 50), a pixel of (180, 110, 60) differs by 20 + 10 +
    // 10 = 40 and is taken; a difference of 60 is not.
    const auto near_trace = [&](QColor c) {
        return std::abs(c.red() - trace.red()) + std::abs(c.green() - trace.green()) +
                   std::abs(c.blue() - trace.blue()) <
               60;
    };
    EXPECT_GT(views::testing::count_pixels(picture, near_trace), 200)
        << "the copy's track draws its cached render at once";
    EXPECT_FALSE(lf(copy_key).loading());

    // Closes both other blocks of this recording. The copy's cache entries and samples must
    // survive that, since they may be shared but must not belong to the source.
    files()._on_file_remove_requested(a);
    files()._on_file_remove_requested(demo.at(0));
    for (const ProcessorPane* pp : copy.processor_panes()) EXPECT_TRUE(shows_cached(*pp));
    playback()._toggle_play_pause();
    EXPECT_EQ(playback().active_proc(), pane(copy).proc_id());
    EXPECT_TRUE(ctx().player->is_playing()) << "the copy still plays";
}

TEST_F(DuplicateTest, TheCopyShowsTheSameSectionAndItsAxesSpanIt) {
    // 48000 frames at 48000 Hz make one second, long enough for both labels.
    const std::string take = wav("take.wav", 2, 48000);
    // Has to be on disk before the recording is opened, as the sections come in with it. Each line
    // is start, end and name, parted by tabs.
    seams_.dir.write("take_labels.txt", "0.1\t0.6\tAlpha\n0.7\t0.7\tEmpty\n");
    const std::string key = open(take);
    ASSERT_TRUE(lf(key).sections());
    ASSERT_EQ(lf(key).sections()->size(), 2u);
    const std::vector<std::string> names{(*lf(key).sections())[0].name, (*lf(key).sections())[1].name};
    struct Row {
        const char* name;
        double length_s;
    };
    int n = 2;
    // Alpha runs from 0.1 to 0.6 s, so its axis ends at 0.5. Empty starts and ends at 0.7 s; its
    // length of zero is shown as an axis of 0.001 s, not as one without width.
    for (const Row& row : {Row{"Alpha", 0.5}, Row{"Empty", 0.001}}) {
        SCOPED_TRACE(row.name);
        const int idx = names[0] == row.name ? 0 : 1;
        files()._on_file_section_changed(key, idx);
        files()._on_duplicate_recording(key);
        // The first copy stays open during the second round, so the keys end in #2 and then #3.
        const std::string copy_key = key + "#" + std::to_string(n++);
        const LoadedFile& copy = lf(copy_key);
        EXPECT_EQ(copy.sections(), lf(key).sections());
        // Compares addresses: the two lists are equal in content but are separate objects.
        EXPECT_NE(&*copy.sections(), &*lf(key).sections()) << "a list of its own";
        EXPECT_EQ(copy.section_idx(), idx);
        views::NoWheelComboBox& combo = *testing::FileWidgetProbe(block_of(copy_key)).section_combo();
        EXPECT_EQ(combo.count(), 2);
        EXPECT_EQ(combo.currentIndex(), idx);
        for (const ProcessorPane* pp : block_of(copy_key).processor_panes()) {
            const plot::AxisLimits limits = pp->plot()->main_lane().panel().x.limits();
            // An axis without an upper limit reads as -1 here and fails the comparison.
            EXPECT_NEAR(limits.highest.value_or(-1.0), row.length_s, 1e-9);
            // The limits are noted under the copy's own key; under the source's key they would
            // count as belonging to another recording.
            EXPECT_EQ(render().proc_xlimits_for().at(pp->proc_id()), copy_key);
        }
    }

    const std::string plain = open(wav("plain.wav"));
    files()._on_duplicate_recording(plain);
    // isHidden() looks at the widget's own state, while isVisible() is also false for as long as
    // its window isn't shown.
    EXPECT_TRUE(testing::FileWidgetProbe(block_of(plain + "#2")).section_combo()->isHidden())
        << "no sections, no drop-down";
}

TEST_F(DuplicateTest, RefusedRequestsAndAFailedCopyLeaveEverythingAsItWas) {
    const std::string a = open(wav("a.wav"));
    // A recorder slot's key is a label and not a path, so there is no file behind it to open
    // again.
    const std::string slot = "<live>/Recording 1";
    probe().register_file(testing::recording(slot, 12, 48000, 0));
    files()._create_file_widget(slot, lf(slot), false, true);
    files()._handle_drop({wav("late.wav")});  // its load not run yet
    // Opens the dropped file without running its load, which leaves late.wav registered but still
    // loading.
    finish_opening();
    const std::string late = at("late.wav");
    const std::vector<std::string> before = keys();
    statuses_.clear();

    // A recorder slot and an unknown key are passed over without a message; a recording that is
    // still loading gets one.
    files()._on_duplicate_recording(slot);
    files()._on_duplicate_recording("/x/unknown.wav");
    EXPECT_TRUE(statuses_.empty());
    files()._on_duplicate_recording(late);
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Wait for late.wav to finish loading."}));
    EXPECT_EQ(keys(), before);

    {
        // A subscriber of the copy that fails, as a render cache without room would.
        const SubscriberToken failing;
        // The copy has been built in part by the time this subscriber throws, so the handler has
        // to take it out of both the registry and the list of blocks. The subscription lasts as
        // long as the token, which is why it sits in a scope of its own: the duplication after it
        // succeeds.
        files().events().copied.subscribe(failing,
                                          [](const std::string&, const std::string&) { throw Error("no room"); });
        files()._on_duplicate_recording(a);
        EXPECT_EQ(statuses_.back(), "Failed to open a.wav: no room");
        EXPECT_EQ(keys(), before) << "the half-built copy is gone";
        EXPECT_EQ(block_keys(), (std::vector<std::string>{a, slot, late}));
    }

    // A recording running into another block is no reason to refuse a copy.
    testing::SliceAccess::recording_path(recorder()) = slot;  // another block records
    files()._on_duplicate_recording(a);
    EXPECT_EQ(statuses_.back(), "Duplicated a.wav.");
}

// ---- Swap Recording ----

using SwapTest = DuplicateAndSwapTest;

TEST_F(SwapTest, ARefusedFileChangesNothingAndTheBoxGivesTheFirstReason) {
    struct Row {
        const char* what;
        // Runs inside the loop and not while the table is built, so each row's block is opened
        // right before its own swap.
        std::function<std::string()> arrange;  // the block's key
        std::string picked;
        std::string reason;
    };
    const std::string four = wav("four.wav", 4);
    const std::string two16 = wav("two16.wav", 2, 480, 16000);
    const std::string quad441 = wav("quad441.wav", 4, 480, 44100);
    const std::vector<Row> table{
        {"an External track on a channel the file lacks",
         [&] {
             // Channels count from 0: channel 5 is the sixth of six, while a file of four channels
             // ends at channel 3.
             const std::string key = open(wav("six.wav", 6));
             pick_source(pane(block_of(key)), "Channel 5");
             return key;
         },
         four, "Track 1 plays channel 5, which four.wav doesn't have (4 channels)."},
        {"a track without a mode counts in the numbering",
         [&] {
             const std::string key = open(wav("six_b.wav", 6));
             panes()._on_add_processor_clicked(key);
             // Leaves the first track with one empty entry and so without a mode. The refusal
             // comes from the second track and must say Track 2, the position the user sees.
             pane(block_of(key), 0).set_options({views::PaneOption{"(None)", {}, {}, {}, false}}, true);
             pick_source(pane(block_of(key), 1), "Channel 5");
             return key;
         },
         four, "Track 2 plays channel 5, which four.wav doesn't have (4 channels)."},
        {"a kit on a file of another width, by the name its drop-down shows",
         [&] { return open(wav("quad16.wav", 4, 480, 16000), "Tarkel Quad"); }, two16,
         "Tarkel Quad can't run on two16.wav (2 channels, 16 kHz)."},
        {"a track's rate the file cannot provide",
         [&] {
             const std::string key = open(wav("quad48.wav", 4, 4800, 48000), "Tarkel Quad");
             // Makes sure the track really runs at 48 kHz; at another rate this row would not
             // reach the reason it expects.
             EXPECT_EQ(pane(block_of(key)).selected_sample_rate(), 48000);
             return key;
         },
         quad441, "Track 1 runs at 48 kHz, which quad441.wav (44.1 kHz) can't provide."},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        const std::string key = row.arrange();
        FileWidget& fw = block_of(key);
        // Holding the old recording lets the checks below compare the very object and its cancel
        // flag, not just an equal key.
        const std::shared_ptr<const LoadedFile> old = files().registry().find(key);
        const std::vector<int> tracks = ids(fw);
        const std::vector<std::string> choices = sources(fw);
        const std::size_t started = seams_.manual->started().size();
        seams_.dialogs->calls.clear();
        // The scripted dialog takes its answer from this list, so the answer has to be there
        // before the swap is requested.
        seams_.dialogs->file_names.push_back(QString::fromStdString(row.picked));

        files()._on_swap_recording(key);
        finish_opening();
        // One call for the file dialog, then one for the warning box, in that order. The box comes
        // after the picked file has been opened, because its channels and rate decide the refusal.
        ASSERT_EQ(seams_.dialogs->calls.size(), 2u);
        const views::testing::ScriptedDialogs::Call& pick = seams_.dialogs->calls[0];
        EXPECT_EQ(pick.kind, "open_file_name");
        EXPECT_EQ(pick.caption.toStdString(), "Swap " + old->basename() + " for another recording");
        EXPECT_EQ(pick.dir_or_text.toStdString(), seams_.dir.path().string());
        EXPECT_EQ(pick.filter, "Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)");
        const views::testing::ScriptedDialogs::Call& box = seams_.dialogs->calls[1];
        EXPECT_EQ(box.kind, "warning");
        EXPECT_EQ(box.caption, "Can't swap in this recording");
        EXPECT_EQ(box.dir_or_text.toStdString(), row.reason + "\n\nThe current recording is unchanged.");

        EXPECT_EQ(fw.file_path().toStdString(), key);
        EXPECT_EQ(files().registry().find(key), old);
        // An accepted swap cancels the old recording, so a flag still clear means that the refusal
        // came before anything was torn down.
        EXPECT_FALSE(old->cancel());
        EXPECT_EQ(ids(fw), tracks);
        EXPECT_EQ(sources(fw), choices);
        EXPECT_EQ(seams_.manual->started().size(), started + 1) << "the file opened, no load";
    }
}

TEST_F(SwapTest, ACancelledPickAnUnreadableFileAndOneTooLargeToHoldChangeNothing) {
    const std::string key = open(wav("a.wav"));
    seams_.dir.write("notes.txt", "not audio\n");
    const std::string huge = testing::write_huge_recording(at("huge.rf64")).string();
    struct Row {
        const char* what;
        std::optional<std::string> picked;
        std::vector<std::string> statuses;
    };
    const std::vector<Row> table{
        {"a cancelled pick", std::nullopt, {}},
        {"a file libsndfile cannot read", at("notes.txt"), {"Failed to open notes.txt: Format not recognised."}},
        {"a file too large to hold",
         huge,
         {"Failed to open huge.rf64: not enough memory for huge.rf64: it needs 2199.1 GB as samples, 18.0 GB is free"}},
    };
    // Fixes the free memory the check sees, so the message doesn't depend on the machine.
    // 18,050,000,000 bytes are 18.05 GB in units of 1000, shown as 18.0 GB.
    const foundation::FreeMemoryStandIn free(18'050'000'000);
    const std::shared_ptr<const LoadedFile> old = files().registry().find(key);
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        statuses_.clear();
        seams_.dialogs->calls.clear();
        // With no answer queued the scripted dialog behaves as if the user had cancelled.
        if (row.picked) seams_.dialogs->file_names.push_back(QString::fromStdString(*row.picked));
        files()._on_swap_recording(key);
        finish_opening();
        EXPECT_EQ(statuses_, row.statuses);
        // The single call is the file dialog. A file that can't be opened is reported in the
        // status line, unlike one that opens but doesn't suit the block's tracks.
        EXPECT_EQ(seams_.dialogs->calls.size(), 1u) << "no warning box";
        EXPECT_EQ(keys(), std::vector<std::string>{key});
        EXPECT_EQ(files().registry().find(key), old);
        EXPECT_FALSE(old->cancel());
        EXPECT_TRUE(shows_cached(pane(block_of(key)))) << "its track still shows its render";
    }
}

TEST_F(SwapTest, ExternalTracksFollowTheirChannelsToTheNewFilesNames) {
    const std::string old = wav("old.wav", 3);
    // The interleave index counts from 1 and channels from 0, so Front is channel 0 and Rear is
    // channel 2. Channel 1 has no name in either file.
    append_ixml(old,
                "<BWFXML><TRACK_LIST><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Front</NAME></TRACK>"
                "<TRACK><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>Rear</NAME></TRACK></TRACK_LIST></BWFXML>");
    const std::string named = wav("named.wav", 3);
    append_ixml(named,
                "<BWFXML><TRACK_LIST><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>L</NAME></TRACK>"
                "<TRACK><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>R</NAME></TRACK></TRACK_LIST></BWFXML>");
    std::string key = open(old);
    FileWidget& fw = block_of(key);
    panes()._on_add_processor_clicked(key);
    pick_source(pane(fw, 1), "Rear");
    ASSERT_EQ(sources(fw), (std::vector<std::string>{"Front", "Rear"}));
    const std::vector<int> tracks = ids(fw);

    struct Row {
        std::string picked;
        std::vector<std::string> tracks;
    };
    // The second row swaps out what the first one brought in. Tracks follow the channel and not
    // the name: Rear on channel 2 becomes R, then Channel 2 in the file without names.
    for (const Row& row : {Row{named, {"L", "R"}}, Row{wav("plain.wav", 3), {"Channel 0", "Channel 2"}}}) {
        SCOPED_TRACE(row.picked);
        seams_.dialogs->file_names.push_back(QString::fromStdString(row.picked));
        files()._on_swap_recording(key);
        finish_opening();
        // The swap gives the block a new key but keeps the widget, so fw stays valid while key has
        // to be read again for the next round.
        key = fw.file_path().toStdString();
        EXPECT_EQ(key, row.picked);
        EXPECT_EQ(sources(fw), row.tracks);
        finish_work();
        EXPECT_EQ(sources(fw), row.tracks) << "kept once the file has loaded";
        EXPECT_EQ(ids(fw), tracks);
        for (const ProcessorPane* pp : fw.processor_panes()) EXPECT_TRUE(shows_cached(*pp));
    }
}

TEST_F(SwapTest, AFileSwappedForItselfKeepsEveryTrackUnderTheLowestFreeKey) {
    const std::string take = wav("take.wav", 4, 1600, 16000);
    // Takes the bare path first, so that the block under test opens as #2.
    open(take);
    const std::string copy = open(take, "Tarkel Quad");
    ASSERT_EQ(copy, take + "#2");
    FileWidget& fw = block_of(copy);
    panes()._on_add_processor_clicked(copy);
    pick_source(pane(fw, 1), "Passthrough");
    pane(fw, 1).set_gain_db(9);
    panes()._store_pane_cfg(pane(fw, 1).proc_id(), "Tarkel Quad", "Passthrough", {{"level", 2.0}});
    finish_work();
    const std::vector<int> tracks = ids(fw);
    const std::vector<std::string> choices = sources(fw);
    const std::shared_ptr<const LoadedFile> old = files().registry().find(copy);
    // Frees the bare path, so the swap can move the block from #2 to a lower key even though the
    // file is the same.
    files()._on_file_remove_requested(take);
    statuses_.clear();

    seams_.dialogs->file_names.push_back(QString::fromStdString(take));
    files()._on_swap_recording(copy);
    EXPECT_EQ(fw.file_path().toStdString(), copy) << "unchanged until the file is opened";
    // The swap takes place here, once the file is open; until then the block keeps its old
    // recording and key.
    finish_opening();
    EXPECT_EQ(fw.file_path().toStdString(), take) << "the lowest free key";
    EXPECT_EQ(keys(), std::vector<std::string>{take});
    // Readable because old still holds the recording after the registry has let go of it.
    EXPECT_TRUE(old->cancel());
    EXPECT_EQ(header(fw), "<b>take.wav</b>");
    EXPECT_EQ(statuses_, std::vector<std::string>{"Swapping in take.wav\u2026"});
    EXPECT_TRUE(lf(take).loading());
    // Off while the new recording loads, in line with the refusal to swap a recording that hasn't
    // finished loading.
    EXPECT_FALSE(fw.swap_btn()->isEnabled());
    // The block has moved to the bare path, so an entry still under the #2 key could come from
    // nothing but the old recording.
    EXPECT_TRUE(std::ranges::none_of(render().proc_cache().entries(), [&](const auto& entry) {
        return entry.first.file_key() == copy;
    })) << "the old recording's renders are gone";

    finish_work();
    EXPECT_FALSE(lf(take).loading());
    EXPECT_TRUE(fw.swap_btn()->isEnabled());
    EXPECT_EQ(ids(fw), tracks);
    EXPECT_EQ(sources(fw), choices);
    EXPECT_EQ(fw.selected_hardware(), "Tarkel Quad");
    EXPECT_EQ(pane(fw, 1).selected_gain_db(), 9);
    EXPECT_EQ(settings(pane(fw, 1), "Tarkel Quad", "Passthrough"), (kits::ParamConfig{{"level", 2.0}}));
    // The render is checked at each track's own gain, since the second track was set to 9 dB
    // before the swap and has to keep it.
    for (const ProcessorPane* pp : fw.processor_panes()) EXPECT_TRUE(shows_cached(*pp, pp->selected_gain_db()));

    // A file open in another block comes in under its next copy number.
    const std::string other = open(wav("other.wav", 4, 1600, 16000));
    seams_.dialogs->file_names.push_back(QString::fromStdString(take));
    // take.wav is open in the first block by now, so this one becomes #2, and the status already
    // shows the numbered name.
    files()._on_swap_recording(other);
    finish_opening();
    EXPECT_EQ(statuses_.back(), "Swapping in take.wav (2)\u2026");
    EXPECT_EQ(block_keys(), (std::vector<std::string>{take, take + "#2"}));
}

TEST_F(SwapTest, ATrackRemovedBeforeTheSwapUndoesIntoTheSwappedBlockAndPlaybackStops) {
    const std::string key = open(wav("a.wav"));
    const std::string slot = "<live>/Recording 1";
    probe().register_file(testing::recording(slot, 12, 48000, 0));
    files()._create_file_widget(slot, lf(slot), false, true);
    testing::SliceAccess::recording_path(recorder()) = slot;  // another block records: no reason to refuse
    FileWidget& fw = block_of(key);
    panes()._on_add_processor_clicked(key);
    // Puts the removed track on the undo stack while the block still has the key of a.wav.
    panes()._on_proc_remove(pane(fw, 1).proc_id());
    ASSERT_EQ(files().undo_stack().size(), 1u);
    // The recorder's slot is cleared while playback starts and set again afterwards, so the swap
    // meets a playing track and a recording in another block at once.
    testing::SliceAccess::recording_path(recorder()).reset();
    playback()._toggle_play_pause();
    ASSERT_TRUE(ctx().player->is_playing());
    testing::SliceAccess::recording_path(recorder()) = slot;

    const std::string b = wav("b.wav");
    seams_.dialogs->file_names.push_back(QString::fromStdString(b));
    files()._on_swap_recording(key);
    finish_opening();
    EXPECT_EQ(fw.file_path().toStdString(), b);
    EXPECT_FALSE(ctx().player->is_playing()) << "the playing track stops";
    // The player stopping isn't enough: the window must also forget which track was active.
    EXPECT_FALSE(playback().active_proc());
    finish_work();

    // The undo entry dates from before the swap, yet it has to find the block under its new key.
    // One track stayed and one comes back, which makes two.
    files()._undo();
    EXPECT_EQ(statuses_.back(), "Restored track.");
    EXPECT_EQ(fw.processor_panes().size(), 2u) << "back in the swapped block";
}

TEST_F(SwapTest, RequestsOfARecorderSlotAnUnknownKeyOrALoadingRecordingAreRefused) {
    const std::string slot = "<live>/Recording 1";
    probe().register_file(testing::recording(slot, 12, 48000, 0));
    files()._create_file_widget(slot, lf(slot), false, true);
    files()._handle_drop({wav("late.wav")});
    // Opening alone is run, so late.wav is still loading when its swap is requested.
    finish_opening();
    files()._on_swap_recording(slot);
    files()._on_swap_recording("/x/unknown.wav");
    EXPECT_TRUE(statuses_.empty());
    files()._on_swap_recording(at("late.wav"));
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Wait for late.wav to finish loading."}));
    // The refusal comes before the file dialog, so the user isn't asked to pick a file that
    // couldn't be used.
    EXPECT_TRUE(seams_.dialogs->calls.empty()) << "no dialog opens";
}

// The picked file is opened on a worker; a block closed, or swapped already, by the time it is
// opened takes nothing in.
TEST_F(SwapTest, ABlockThatWentWhileItsFileOpenedTakesNothingIn) {
    const std::string a = open(wav("a.wav"));
    const std::string b = wav("b.wav");
    seams_.dialogs->file_names.push_back(QString::fromStdString(b));
    files()._on_swap_recording(a);
    // Closes the block after the file was picked but before it has been opened. The late result
    // must find no block and register nothing, neither a.wav nor b.wav.
    files()._on_file_remove_requested(a);
    finish_opening();
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(files().blocks().empty());

    const std::string c = open(wav("c.wav"));
    // Answers are used in order, so the first request picks b.wav and the second a.wav.
    seams_.dialogs->file_names.push_back(QString::fromStdString(b));
    seams_.dialogs->file_names.push_back(QString::fromStdString(a));
    files()._on_swap_recording(c);
    // Both requests name the key of c.wav. When the first one completes the block moves to b.wav,
    // so the second finds nothing under the old key and its file is dropped.
    files()._on_swap_recording(c);
    finish_opening();
    EXPECT_EQ(keys(), std::vector<std::string>{b}) << "the first swap alone";
}

}  // namespace
}  // namespace tarkel::gui
