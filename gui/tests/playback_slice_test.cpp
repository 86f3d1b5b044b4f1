// The playback slice: play and pause, click-to-play, the play-from-here lock, the pause of a
// playing pane for its render, the view switch, the playhead tick and the recording/playback
// interlock. Files, widgets and panes are registered through the probe (which connects the panes'
// clicks as the window does); the player runs on the audio layer's fake backend, its blocks
// rendered by hand.
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/processor_pane.h"
#include "views/tests/display_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;
using testing::MainWindowProbe;
using testing::recording;
using testing::TestSeams;

// Drives a test window's playback controls through slice methods and pane signals, then checks the
// player's state, the status lines and what the panes draw. A typical test registers a block with
// file(), puts a finished buffer into a pane with show(), starts playback, and lets time pass by
// rendering stream blocks in run_player(). Playheads and button states are brought up to date by
// _tick_playhead(), so the order is run, tick, then check. SliceAccess writes slice state such as
// the lock time, the pending resume or the recording path directly, which puts a test into a
// situation without the gestures that lead there.
constexpr int RATE = 48000;

// A square wave of plus and minus 0.5 with a period of 48 frames, 1 kHz at RATE. A block that
// starts at a multiple of 48 frames, such as 0 or 480, begins with +0.5, so its first sample shows
// the gain directly.
AudioBuffer tone(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.5f * static_cast<float>((i % 48) < 24 ? 1 : -1);
    return AudioBuffer::vector(std::move(samples));
}

// Adds shortcuts for the player, for filled panes and for passing time to the common window
// fixture.
class PlaybackSliceTest : public testing::WindowTest {
protected:
    audio::AudioPlayer& player() { return *ctx().player; }
    // The default of RATE frames makes a one-second file; recorder slots are made with 0 frames
    // and `recorder` set.
    FileWidget& file(const std::string& key, int n_panes, std::size_t frames = RATE, bool recorder = false) {
        return WindowTest::file(key, n_panes, 1, RATE, frames, "External", recorder);
    }
    // Gives the pane a finished buffer of `frames` frames, as a render landing does.
    void show(const ProcessorPane& pp, std::size_t frames = RATE) {
        // Hands the buffer to the render slice directly, so no render runs and nothing is in
        // flight. Called again for the pane being played, it also replaces the player's source.
        render()._set_proc_audio(pp.proc_id(), tone(frames), RATE);
    }
    // Runs the player's stream for `seconds` of output.
    void run_player(double seconds) {
        // The stream exists once something has played, so a test must start playback first. The
        // assertion below leaves this helper only; the calling test carries on.
        audio::testing::FakeStreamRecord* stream = seams_.backend->last();
        ASSERT_NE(stream, nullptr);
        // Counted at the stream's own rate: 0.5 s at 48000 Hz is 24000 frames, 50 blocks of 480.
        const auto frames = static_cast<std::size_t>(seconds * stream->output.sample_rate);
        // Ends early when the stream stops by itself, so asking for more time than the source has
        // left is allowed. The last block is cut to the frames that remain.
        for (std::size_t done = 0; done < frames && stream->running(); done += 480)
            (void)stream->render(std::min<std::size_t>(480, frames - done));
    }
    static bool playhead_shown(const views::DisplayPane& pane) { return pane.plot()->playhead().visible; }
};

// ---- play and pause ----

TEST_F(PlaybackSliceTest, SpaceWithNothingShownDoesNothing) {
    // Both panes exist but neither has a buffer, so there is nothing to choose.
    file("/x/a.wav", 2);
    playback()._toggle_play_pause();
    EXPECT_FALSE(player().has_source());
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(PlaybackSliceTest, SpaceWithAnEmptyPlayerStartsTheFirstShownPaneFromZeroOrTheLock) {
    FileWidget& first = file("/x/a.wav", 1);
    FileWidget& second = file("/x/b.wav", 2);
    // Pane 1 gets its buffer before pane 0, so a choice by order of arrival would give pane 1. The
    // first widget has no buffer and must be passed over.
    show(pane(second, 1));
    show(pane(second, 0));
    playback()._toggle_play_pause();
    EXPECT_EQ(playback().active_proc(), pane(second, 0).proc_id()) << "widget order, then pane order";
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position_seconds(), 0.0);
    EXPECT_EQ(statuses_.back(), "b.wav: Channel 0  \u25b6  from 0.000 s");
    (void)first;

    // The seams are declared before the window that uses them and so are destroyed after it.
    TestSeams seams;  // a second window, with the lock set
    MainWindow other(seams.deps());
    MainWindowProbe p(other);
    p.register_file(recording("/x/c.wav", 1, RATE, RATE));
    FileWidget& fw = p.register_widget(
        std::make_unique<FileWidget>("/x/c.wav", "/x/c.wav", QStringList{"External"}, std::nullopt, false));
    ProcessorPane& pp = p.register_pane(fw);
    p.render()._set_proc_audio(pp.proc_id(), tone(RATE), RATE);
    // Writing the lock directly leaves out the double-click, so the start at 0.25 s comes from the
    // lock alone.
    testing::SliceAccess::lock_time(p.playback()) = 0.25;
    p.playback()._toggle_play_pause();
    EXPECT_DOUBLE_EQ(p.ctx().player->position_seconds(), 0.25);
}

TEST_F(PlaybackSliceTest, SpaceTogglesDropsAPendingResumeAndRestartsAtTheEnd) {
    FileWidget& fw = file("/x/a.wav", 1);
    // 4800 frames are 0.1 s, short enough for the 0.2 s run below to reach the end.
    show(pane(fw), 4800);
    playback()._on_proc_clicked(pane(fw).proc_id(), 0.0);
    // A resume left over from a render. The toggle must drop it, or a render landing later would
    // restart a player the user has just paused.
    testing::SliceAccess::resume_after_render(playback()) = pane(fw).proc_id();

    playback()._toggle_play_pause();
    EXPECT_FALSE(player().is_playing());
    EXPECT_EQ(statuses_.back(), "Paused");
    EXPECT_FALSE(playback().resume_after_render());
    playback()._toggle_play_pause();
    EXPECT_TRUE(player().is_playing());
    EXPECT_EQ(statuses_.back(), "Playing");

    run_player(0.2);  // past the 0.1 s buffer: the player stops at its end
    EXPECT_FALSE(player().is_playing());
    playback()._toggle_play_pause();
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position_seconds(), 0.0) << "from the beginning again";
}

// The pane's scale reaches the speakers, not a scaled copy: a click plays the shown buffer at its
// gain, and a gain changed while it plays replaces the source at the same time with the new one.
TEST_F(PlaybackSliceTest, APanePlaysAtTheScaleItIsShownAt) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    const AudioBuffer shown = tone(RATE);
    pp.set_gain_db(-6);
    render()._set_proc_audio(pp.proc_id(), shown, RATE);
    playback()._on_proc_clicked(pp.proc_id(), 0.0);
    audio::testing::FakeStreamRecord& stream = *seams_.backend->last();
    // The wave's 0.5 at the given gain: about 0.2506 at -6 dB and 0.9976 at +6 dB. The checks
    // compare floats exactly, so the player has to round to the same value.
    const auto at = [](int gain_db) { return static_cast<float>(0.5 * std::pow(10.0, gain_db / 20.0)); };
    // Rendering 480 frames also moves the position on by 0.01 s, which the check after the swap
    // relies on.
    EXPECT_EQ(stream.render(480)[0], at(-6));

    pp.set_gain_db(6);
    // The unscaled buffer is the same as before and only the pane's gain differs. The next block
    // starts at frame 480, ten whole periods in, so its first sample is again +0.5 before the
    // gain.
    render()._set_proc_audio(pp.proc_id(), shown, RATE);
    EXPECT_DOUBLE_EQ(player().position_seconds(), 0.01) << "the same time";
    EXPECT_EQ(stream.render(480)[0], at(6));
}

TEST_F(PlaybackSliceTest, WhileASlotRecordsClicksSpaceAndRightClicksAreRefused) {
    FileWidget& fw = file("/x/a.wav", 1);
    show(pane(fw));
    // The lock and the pending resume are set beforehand so that the checks can show a refusal
    // leaves both alone.
    testing::SliceAccess::lock_time(playback()) = 1.0;
    testing::SliceAccess::resume_after_render(playback()) = pane(fw).proc_id();
    // A set recording path is what makes the window count as recording; no input stream is opened
    // here.
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    const std::string refused = "Playback is unavailable while recording \u2014 stop the recorder first.";

    playback()._toggle_play_pause();
    playback()._on_proc_clicked(pane(fw).proc_id(), 0.5);
    emit pane(fw).right_clicked();
    // Exactly one message for each of the three gestures, and nothing else.
    EXPECT_EQ(statuses_, (std::vector<std::string>{refused, refused, refused}));
    EXPECT_FALSE(playback().active_proc());
    // Unlike a toggle that is carried out, a refused one keeps the pending resume.
    EXPECT_EQ(playback().resume_after_render(), pane(fw).proc_id());
    EXPECT_EQ(playback()._lock_position(), 1.0);
    EXPECT_FALSE(player().has_source());
}

// ---- click-to-play and the lock ----

TEST_F(PlaybackSliceTest, ALockPlaysEveryClickFromItsTimeAndASecondDoubleClickAnywhereClearsIt) {
    FileWidget& a = file("/x/a.wav", 1, 10 * RATE);
    FileWidget& b = file("/x/b.wav", 1, 10 * RATE);
    show(pane(a), 10 * RATE);
    show(pane(b), 10 * RATE);

    // A time before the start is clamped, so -0.4 locks at 0.0. The lock is then set although its
    // value is zero, which a plain truth test on the number would miss.
    emit pane(a).double_clicked_at_time(pane(a).proc_id(), -0.4);
    EXPECT_EQ(playback()._lock_position(), 0.0);
    emit pane(b).double_clicked_at_time(pane(b).proc_id(), 12.0);
    EXPECT_FALSE(playback()._lock_position()) << "cleared wherever the second double-click lands";

    // The lock is set on pane a while the click comes on pane b: one lock serves the whole window,
    // and 2.5 wins over the clicked 7.0.
    playback()._on_proc_double_clicked(pane(a).proc_id(), 2.5);
    emit pane(b).clicked_at_time(pane(b).proc_id(), 7.0);
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position_seconds(), 2.5);
    EXPECT_DOUBLE_EQ(pane(b).plot()->playhead().x, 2.5);
    EXPECT_EQ(statuses_.back(), "b.wav: Channel 0  \u25b6  from 2.500 s");

    // With the lock at 2.5 this clears it and does not move it to 0.0. The next click therefore
    // uses its own time, -1.0, which is clamped for the player and the playhead but shown
    // unclamped in the status.
    playback()._on_proc_double_clicked(pane(a).proc_id(), 0.0);
    playback()._on_proc_clicked(pane(a).proc_id(), -1.0);
    EXPECT_DOUBLE_EQ(player().position_seconds(), 0.0);
    EXPECT_DOUBLE_EQ(pane(a).plot()->playhead().x, 0.0);
    EXPECT_EQ(statuses_.back(), "a.wav: Channel 0  \u25b6  from -1.000 s") << "the time as clicked";
}

TEST_F(PlaybackSliceTest, AClickWithNothingToPlayIsSilent) {
    FileWidget& fw = file("/x/a.wav", 2);
    show(pane(fw, 1));
    playback()._on_proc_clicked(pane(fw, 0).proc_id(), 1.0);  // nothing shown
    playback()._on_proc_clicked(4242, 1.0);                   // no such pane
    // Only the record goes; the widget and the pane with its shown buffer remain, so the click has
    // to cope with a pane whose file is unknown.
    testing::SliceAccess::drop_record(files(), "/x/a.wav");
    playback()._on_proc_clicked(pane(fw, 1).proc_id(), 1.0);  // its file left the registry
    EXPECT_TRUE(statuses_.empty());
    EXPECT_FALSE(playback().active_proc());
    EXPECT_FALSE(player().has_source());
}

TEST_F(PlaybackSliceTest, WhileAFileLoadsOnlyItsLoadedPrefixPlays) {
    FileWidget& fw = file("/x/a.wav", 1, 10 * RATE);
    show(pane(fw), 10 * RATE);
    LoadedFile& file = lf("/x/a.wav");
    // The pane already shows the full ten seconds, so any limit on what plays must come from the
    // file's loaded count and not from the buffer's length.
    testing::SliceAccess::fields(file).loading = true;
    testing::SliceAccess::fields(file).loaded_samples = 0;
    playback()._on_proc_clicked(pane(fw).proc_id(), 0.0);
    EXPECT_FALSE(player().has_source()) << "nothing loaded yet";

    testing::SliceAccess::fields(file).loaded_samples = 960;
    playback()._on_proc_clicked(pane(fw).proc_id(), 0.0);
    ASSERT_TRUE(player().has_source());
    // Seeking far past the end is clamped to the source's end, which reveals its length: 960 /
    // 48000 = 0.02 s.
    player().seek(100.0);
    EXPECT_DOUBLE_EQ(player().position_seconds(), 960.0 / RATE) << "a 960-frame prefix";
}

TEST_F(PlaybackSliceTest, ExactlyTheClickedPaneShowsAPlayheadAndTheTickMovesTheActiveOne) {
    FileWidget& a = file("/x/a.wav", 2);
    FileWidget& b = file("/x/b.wav", 2);
    for (FileWidget* fw : {&a, &b})
        for (const ProcessorPane* pp : fw->processor_panes()) show(*pp);
    playback()._on_proc_clicked(pane(b, 1).proc_id(), 0.0);
    // Counts over every display pane of both blocks, so a playhead left behind on another pane
    // would be found.
    int shown = 0;
    for (FileWidget* fw : {&a, &b})
        for (const views::DisplayPane* pane : fw->display_panes()) shown += playhead_shown(*pane) ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(playhead_shown(pane(b, 1)));

    // The buffer lasts 1 s. This run and the 0.2 s one below leave about 0.3 s, which the final 1
    // s run uses up.
    run_player(0.5);
    playback()._tick_playhead();
    // The tolerance of 0.02 s is 960 frames, two of the blocks run_player() renders.
    EXPECT_NEAR(pane(b, 1).plot()->playhead().x, 0.5, 0.02);

    // An echo-reference pane made active by its own click.
    EchoReferencePane& echo = testing::SliceAccess::echo_pane(a);
    // Only the active pane changes; the player keeps its source and position, so the echo pane's
    // playhead lands at 0.5 + 0.2 = 0.7 s.
    testing::SliceAccess::active_proc(playback()) = echo.proc_id();
    run_player(0.2);
    playback()._tick_playhead();
    EXPECT_NEAR(echo.plot()->playhead().x, 0.7, 0.02);

    // Run out: the playhead stays, the Record buttons come back on the next tick.
    FileWidget& slot = file("<live>/Recording 1", 1, 0, true);
    testing::SliceAccess::active_proc(playback()) = pane(b, 1).proc_id();
    playback()._tick_playhead();
    EXPECT_FALSE(slot.record_btn()->isEnabled()) << "greyed while playing";
    run_player(1.0);
    EXPECT_FALSE(player().is_playing());
    // Read after the player has stopped but before the next tick, so it is the position drawn by
    // the last tick during playback.
    const double last = pane(b, 1).plot()->playhead().x;
    playback()._tick_playhead();
    EXPECT_DOUBLE_EQ(pane(b, 1).plot()->playhead().x, last);
    EXPECT_TRUE(slot.record_btn()->isEnabled());
}

// ---- pause for a render ----

TEST_F(PlaybackSliceTest, APlayingPaneThatReRendersPausesUntilItsRenderLands) {
    FileWidget& fw = file("/x/a.wav", 2, 4 * RATE);
    ProcessorPane& playing = pane(fw, 0);
    ProcessorPane& other = pane(fw, 1);
    show(playing, 4 * RATE);
    show(other, 4 * RATE);
    // No block is rendered in this test, so the position stays at exactly 1.0 and can be compared
    // without a tolerance.
    playback()._on_proc_clicked(playing.proc_id(), 1.0);

    // Another pane's new render leaves the player alone.
    playback()._pause_for_render(other.proc_id());
    EXPECT_TRUE(player().is_playing());
    EXPECT_FALSE(playback().resume_after_render());

    // The playing pane's new source has nothing cached: pause, then resume when it lands.
    playback()._pause_for_render(playing.proc_id());
    EXPECT_FALSE(player().is_playing());
    EXPECT_EQ(playback().resume_after_render(), playing.proc_id());
    const RenderKey key = make_render_key({.file_key = "/x/a.wav", .source_label = "Channel 0", .pipeline_rate = RATE});
    // Enters a render in flight under the pane's file, source label and rate. The message below
    // carries the same key and the ticket number given out here, which ties the result to this
    // render.
    const std::uint64_t ticket =
        testing::SliceAccess::in_flight(render()).enter(key, AudioBuffer::vector(4 * RATE))->number();
    ctx()._result_q->put(ChunkMessage{key, ticket, 0, 0, 1, tone(4 * RATE), true, {}});
    render()._drain_results();
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position_seconds(), 1.0) << "at the same position";
    EXPECT_FALSE(playback().resume_after_render());

    // A cached result swaps at once, no pause.
    show(playing, 2 * RATE);
    // The new buffer is 2 s long, so the position of 1.0 s still lies inside it and can be kept.
    EXPECT_TRUE(player().is_playing());
    EXPECT_DOUBLE_EQ(player().position_seconds(), 1.0);

    // Paused by the user: a landing render swaps the audio and leaves the player paused.
    player().pause();
    // The player is already paused, so no resume is noted; one noted here would make the landing
    // below start playback against the user's pause.
    playback()._pause_for_render(playing.proc_id());
    EXPECT_FALSE(playback().resume_after_render());
    show(playing, 3 * RATE);
    EXPECT_FALSE(player().is_playing());
}

// ---- the view and the lock line ----

TEST_F(PlaybackSliceTest, TheViewSwitchReachesTheShownPanesAndAHiddenEchoPaneLater) {
    FileWidget& fw = file("/x/a.wav", 2);
    EchoReferencePane& echo = testing::SliceAccess::echo_pane(fw);
    ASSERT_FALSE(echo.isVisibleTo(&fw));
    // Checking the button goes through its own signal, so the connection to the panes is tested
    // too.
    probe().ui().spec_btn->setChecked(true);
    for (ProcessorPane* pp : tracks(fw)) EXPECT_EQ(views::testing::DisplayPaneProbe(*pp).view_mode(), "spectrogram");
    EXPECT_EQ(views::testing::DisplayPaneProbe(echo).view_mode(), "waveform") << "hidden: untouched";
    echo.show();
    // The handler is called directly because the button is already checked, and setting it to the
    // same state again would emit no signal.
    panes()._on_spectrogram_toggled(true);
    EXPECT_EQ(views::testing::DisplayPaneProbe(echo).view_mode(), "spectrogram");
}

TEST_F(PlaybackSliceTest, TheLockLineIsDrawnOnEveryPaneAndGoesWithTheSecondDoubleClick) {
    FileWidget& a = file("/x/a.wav", 1);
    FileWidget& b = file("/x/b.wav", 1);
    window_->show();
    for (FileWidget* fw : {&a, &b}) {
        show(pane(*fw));
        // Both panes get the same range, so a line at 0.5 s falls in the middle of each plot.
        pane(*fw).set_initial_x_range(0.0, 1.0);
    }
    // Counts the pixels of exactly the lock line's grey. Other parts of the plot may use that
    // colour too, so the checks compare against a count taken before the lock.
    const auto dashes = [](ProcessorPane& pp, const char* name) {
        const QImage image = views::testing::grab_png(*pp.plot(), name);
        return views::testing::count_pixels(image, [](QColor c) { return c == QColor("#888888"); });
    };
    // Taken from pane a but used for both panes, which holds because they show the same buffer
    // over the same range.
    const int before = dashes(pane(a), "lock_before");
    playback()._on_proc_double_clicked(pane(a).proc_id(), 0.5);
    for (FileWidget* fw : {&a, &b}) {
        EXPECT_TRUE(pane(*fw).plot()->lock_line().visible);
        EXPECT_DOUBLE_EQ(pane(*fw).plot()->lock_line().x, 0.5);
        EXPECT_GT(dashes(pane(*fw), "lock_on"), before + 20) << "grey dashes at 0.5 s";
    }
    // A double-click at another time must clear the line and not move it to 0.9; the grey count
    // then returns to exactly the starting one.
    playback()._on_proc_double_clicked(pane(b).proc_id(), 0.9);
    for (FileWidget* fw : {&a, &b}) {
        EXPECT_FALSE(pane(*fw).plot()->lock_line().visible);
        EXPECT_EQ(dashes(pane(*fw), "lock_off"), before);
    }
}

// ---- the interlock ----

TEST_F(PlaybackSliceTest, TheInterlockFollowsPlaybackRecordingTakesAndModes) {
    FileWidget& slot_a = file("<live>/Recording 1", 1, 0, true);
    FileWidget& slot_b = file("<live>/Recording 2", 1, 0, true);
    FileWidget& loaded = file("/x/a.wav", 1);
    // One letter per control, a capital when enabled: R Record, T add track, X export. The last
    // place is about visibility, A for a shown ambisonics button and - for a hidden one. R and X
    // are left out for a block without those buttons, so a plain file reads "T-" and an empty slot
    // "RTx-".
    const auto state = [&](FileWidget& fw) {
        std::string s;
        if (fw.record_btn()) s += fw.record_btn()->isEnabled() ? "R" : "r";
        s += testing::FileWidgetProbe(fw).add_track_btn()->isEnabled() ? "T" : "t";
        if (fw.recorder_export_btn()) s += fw.recorder_export_btn()->isEnabled() ? "X" : "x";
        s += fw.ambisonics_btn()->isVisibleTo(&fw) ? "A" : "-";
        return s;
    };
    const auto window_state = [&] {
        const WindowUi& ui = probe().ui();
        return std::string(ui.input_device_combo->isEnabled() ? "I" : "i") +
               (ui.device_combo->isEnabled() ? "O" : "o") + (ui.aec_device_combo->isEnabled() ? "E" : "e") +
               (ui.auto_normalize_action->isEnabled() ? "N" : "n");
    };
    // `a`, `b` and `file` are the expected codes of the two slots and the loaded file, `window`
    // that of the window's controls.
    struct Row {
        const char* what;
        std::function<void()> arrange;
        std::string a, b, file, window;
    };
    // The rows build on each other: each `arrange` starts from the state the row before it left,
    // so they cannot be reordered or run alone.
    const std::vector<Row> table{
        {"idle, empty slots", [] {}, "RTx-", "RTx-", "T-", "IOEN"},
        {"playing",
         [&] {
             // Playing greys Record in both slots and auto-normalize, while the device choices
             // stay open.
             show(pane(loaded));
             playback()._on_proc_clicked(pane(loaded).proc_id(), 0.0);
         },
         "rTx-", "rTx-", "T-", "IOEn"},
        {"slot A recording, B with a mode",
         [&] {
             // Playback ends first so that this row shows the effect of recording alone. Slot A
             // then keeps Record enabled but loses add track, and the device choices close.
             player().pause();
             testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
             testing::SliceAccess::fields(lf("<live>/Recording 1")).live = true;
             // Gives the slot audio while it is still live. Export stays greyed here and opens in
             // the next row, once the recording has ended.
             testing::SliceAccess::set_audio(lf("<live>/Recording 1"), AudioBuffer::matrix(RATE, 1));
         },
         "Rtx-", "RTx-", "T-", "ioen"},
        {"after A's Stop with a take",
         [&] {
             // Both marks of a running recording are taken back, the recorder's path and the
             // file's live flag; the audio stays as the take.
             testing::SliceAccess::recording_path(recorder()).reset();
             testing::SliceAccess::fields(lf("<live>/Recording 1")).live = false;
         },
         "RTX-", "RTx-", "T-", "IOEN"},
        {"a block without a mode keeps its export for a finished take",
         [&] {
             // Leaves the slot's pane with a single option that carries no mode. Record and add
             // track go grey, but the take can still be exported.
             testing::SliceAccess::proc_options(panes())[pane(slot_a).proc_id()] = {
                 PaneSourceOption{"(None)", std::nullopt, {}}};
         },
         "rtX-", "RTx-", "T-", "IOEN"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        row.arrange();
        // The buttons are read after a tick, since the rows change slice state directly and the
        // tick applies it to the controls.
        playback()._tick_playhead();
        EXPECT_EQ(state(slot_a), row.a);
        EXPECT_EQ(state(slot_b), row.b);
        EXPECT_EQ(state(loaded), row.file);
        EXPECT_EQ(window_state(), row.window);
    }
}

TEST_F(PlaybackSliceTest, AmbisonicsIsGreyedWhilePlayingRecordingLoadingOrMonitoring) {
    FileWidget& fw = file("/x/a.wav", 1);
    FileWidget& gone = file("/x/b.wav", 1);
    // The block stays on screen without its record, and its button must be grey in every row,
    // including the first, where the other block's is enabled.
    testing::SliceAccess::drop_record(files(), "/x/b.wav");
    // `undo` takes back what `arrange` did, so here each row is judged by itself.
    struct Row {
        const char* what;
        std::function<void()> arrange, undo;
        bool enabled;
    };
    const std::vector<Row> table{
        {"a loaded recording", [] {}, [] {}, true},
        {"still loading", [&] { testing::SliceAccess::fields(lf("/x/a.wav")).loading = true; },
         [&] { testing::SliceAccess::fields(lf("/x/a.wav")).loading = false; }, false},
        {"a running monitor", [&] { testing::SliceAccess::live_monitor(panes()).set_active(true); },
         [&] { testing::SliceAccess::live_monitor(panes()).set_active(false); }, false},
        {"recording", [&] { testing::SliceAccess::recording_path(recorder()) = "<live>/x"; },
         [&] { testing::SliceAccess::recording_path(recorder()).reset(); }, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        row.arrange();
        playback()._tick_playhead();
        EXPECT_EQ(fw.ambisonics_btn()->isEnabled(), row.enabled);
        EXPECT_FALSE(gone.ambisonics_btn()->isEnabled()) << "a block without its file";
        row.undo();
    }
}

}  // namespace
}  // namespace tarkel::gui
