// The recorder slot in the window: the Live Recording button's gate, adding the one slot over the
// open recordings, Record's refusals and the live take it prepares, Stop, and the end of a take
// through the result queue. The window runs over fakes: the input is set as the Input list sets
// it, the file player on the fake backend, workers kept by the manual launcher.
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "foundation/process_memory.h"
#include "gui/model/gui_constants.h"
#include "gui/model/result_queue.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

// The registry key of the slot and also the path() its record reports. It looks like a path but
// names no file on disk. Tests that close the slot and add another look it up under this same key
// again, so they rely on the numbering starting over at 1.
const std::string SLOT = "<live>/Recording 1";
// Only a label to these tests: the channels and rate written inside it are not parsed here.
// select_input passes the real numbers separately, and Record's status repeats this text as it
// stands.
const std::string RAW_BOARD = "Velmora Raw: USB Audio (hw:2,0)  (12 ch) · 48 kHz";

class RecorderSliceTest : public testing::WindowTest {
protected:
    QPushButton& add_button() { return *ctx().ui.add_recorder_btn; }

    // The input as a chosen Input row leaves it.
    void select_input(std::optional<int> device = 2, int channels = 12, int rate = 48000, bool quonn = true,
                      const std::string& name = RAW_BOARD) {
        // Written straight into the state, so no handler runs. A test that expects the button to
        // follow the new input has to call _update_add_recorder_btn_state, or do something that
        // refreshes it, such as adding or closing the slot.
        testing::SliceAccess::input(devices()).device_idx = device;
        testing::SliceAccess::input(devices()).channels = channels;
        testing::SliceAccess::input(devices()).rate = rate;
        testing::SliceAccess::input(devices()).is_quonn = quonn;
        // Without a device the name is emptied whatever was passed, but the channels and rate keep
        // their values. "No input" therefore still has 12 channels at 48000 beside it, and a
        // missing device_idx is what marks it.
        testing::SliceAccess::input_device_name(probe().devices()) = device ? name : "";
    }
    // A slot added as the toolbar button adds it, on the board's input.
    FileWidget& add_slot() {
        // Only a missing input is filled in, so a test that chose its own input first, such as one
        // channel at 8 kHz, gets its slot on that one.
        if (!devices().input().device_idx) select_input();
        // Calls the handler and not the button's click(), so the slot is added even while the
        // button has not yet been refreshed for the input. Qt ignores click() on a disabled
        // button.
        recorder()._on_add_recorder_clicked();
        const FileWidget* fw = panes().file_widget_for(SLOT);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this helper
        // returns a reference.
        EXPECT_NE(fw, nullptr);
        return writable(*fw);
    }
    // The slot's record as a one-line summary of what Record writes.
    std::string take_state(const std::string& key = SLOT) {
        const LoadedFile& record = lf(key);
        const AudioBuffer audio = record.audio();
        // A fresh slot on the board reads "0x12 @48000 Recording 1". While recording it has
        // 14400000 frames and both "live" and "loading" before the name. A finished take of 4800
        // samples reads "4800x12 @48000" and its name, without either word.
        return std::to_string(audio.frames()) + "x" + std::to_string(audio.channels()) + " @" +
               std::to_string(record.sample_rate()) + (record.live() ? " live" : "") +
               (record.loading() ? " loading" : "") + " " + record.basename();
    }
    QString status_tip() { return add_button().statusTip(); }
    static plot::Range x_range(ProcessorPane& pp) { return pp.plot()->main_lane().view_box().x_range(); }
    void play_something() {
        ctx().player->load_mono(AudioBuffer::vector(std::vector<float>(4800, 0.25f)), 48000);
        ctx().player->play();
        // An ASSERT that fails here ends this helper but not the test that called it.
        ASSERT_TRUE(ctx().player->is_playing());
    }
};

// ---- the gate ----

TEST_F(RecorderSliceTest, TheButtonIsEnabledExactlyWithAnInputAndNoSlotWithTheTipThatSaysWhy) {
    const QString add = "Add a Live Recording. Choose its Tarkel, then click Record.";
    const QString none =
        "No input device available. Connect an input device — it appears in the Input dropdown automatically.";
    const QString busy = "One Live Recording at a time — close the current one (its ×) to add another.";

    select_input(std::nullopt);
    // Needed because select_input changes the state without telling the button.
    recorder()._update_add_recorder_btn_state();
    EXPECT_FALSE(add_button().isEnabled());
    EXPECT_EQ(status_tip(), none);

    select_input();
    recorder()._update_add_recorder_btn_state();
    EXPECT_TRUE(add_button().isEnabled());
    EXPECT_EQ(status_tip(), add);

    add_slot();
    EXPECT_FALSE(add_button().isEnabled()) << "the slot's own addition greys the button";
    EXPECT_EQ(status_tip(), busy);
    // Now both reasons to grey the button hold at once, which shows which of the two the tip
    // gives.
    select_input(std::nullopt);
    recorder()._update_add_recorder_btn_state();
    EXPECT_FALSE(add_button().isEnabled());
    EXPECT_EQ(status_tip(), busy) << "a slot wins over a missing input";

    // The input has to be back before the slot is closed: closing refreshes the button by itself,
    // and without an input it would stay grey with the other tip.
    select_input();
    files()._on_file_remove_requested(SLOT);
    EXPECT_TRUE(add_button().isEnabled()) << "closing the slot frees the button";
    EXPECT_EQ(status_tip(), add);
}

TEST_F(RecorderSliceTest, TheTipsAreTranslatedAndFollowTheLanguage) {
    select_input();
    views::testing::MarkingTranslator translator("MainWindow");
    QCoreApplication::installTranslator(&translator);
    // Qt hands the language change on to the top-level widgets through the event queue, so the tip
    // changes only once events are processed. Removing the translator raises the same change
    // again, hence the second pump below.
    views::testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status_tip(),
              views::testing::MarkingTranslator::mark("Add a Live Recording. Choose its Tarkel, then click Record."));
    QCoreApplication::removeTranslator(&translator);
    views::testing::pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status_tip(), "Add a Live Recording. Choose its Tarkel, then click Record.");
}

// ---- adding the slot ----

TEST_F(RecorderSliceTest, AddingTheSlotClosesEveryOpenRecordingEachRestorableByUndo) {
    std::vector<std::string> paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        const std::string path = (seams_.dir / name).string();
        // Real files on disk, since the undo at the end of the test opens one of them again.
        audio::write_float_sound_file(path, AudioBuffer::vector(std::vector<float>(480, 0.1f)).view(), 48000);
        file(path, 1);
        paths.push_back(path);
    }
    // Differs from select_input's defaults in channels, rate and kind, so the slot's "0x2 @44100"
    // can only have come from this input.
    select_input(2, 2, 44100, false, "USB Headset (hw:1,0)");
    recorder()._update_add_recorder_btn_state();
    ASSERT_TRUE(add_button().isEnabled());
    // A real click, to cover the button's connection as well as the handler. It has no effect on a
    // disabled button, which is why the state is refreshed and asserted first.
    add_button().click();

    ASSERT_EQ(files().registry().size(), 1u);
    EXPECT_EQ(files().registry().items().front().first, SLOT);
    ASSERT_EQ(files().blocks().size(), 1u);
    EXPECT_EQ(testing::FileWidgetProbe(*probe().blocks().front()).name_label()->text(), "<b>Recording 1</b>");
    EXPECT_EQ(take_state(), "0x2 @44100 Recording 1") << "no audio yet, shaped as the input is now";
    EXPECT_EQ(lf(SLOT).path(), SLOT);
    // Guards the end() - 4 below. Only the last four statuses are compared, as opening the files
    // may have left others before them.
    ASSERT_GE(statuses_.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(statuses_.end() - 4, statuses_.end()),
              (std::vector<std::string>{"Closed a.wav.", "Closed b.wav.", "Closed c.wav.",
                                        "Recording 1: pick hardware then click ● Record."}));

    // One entry for each closed file and none for the slot, so a single undo brings back c.wav
    // alone and leaves the slot in place.
    ASSERT_EQ(files().undo_stack().size(), 3u);
    files()._undo();
    finish_opening();
    EXPECT_NE(files().registry().find(paths[2]), nullptr) << "the last closed comes back first";
    EXPECT_NE(files().registry().find(SLOT), nullptr) << "beside the slot";
}

TEST_F(RecorderSliceTest, AClickWithASlotOrWithoutAnInputIsRefusedAndChangesNothing) {
    add_slot();
    const std::size_t widgets = files().blocks().size();
    statuses_.clear();
    // The first click has an input and the second has none, yet both give the same message: the
    // check for an existing slot comes before the check for an input.
    recorder()._on_add_recorder_clicked();
    select_input(std::nullopt);
    recorder()._on_add_recorder_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>(
                             2, "There is already a Live Recording — close it (its ×) before adding another."));
    EXPECT_EQ(files().blocks().size(), widgets);

    files()._on_file_remove_requested(SLOT);
    // An open recording that would be lost if the handler closed files before it checked the
    // input.
    file("/x/kept.wav", 1);
    statuses_.clear();
    recorder()._on_add_recorder_clicked();
    EXPECT_EQ(statuses_, std::vector<std::string>{"No input device selected. Pick one from the Input dropdown."});
    EXPECT_NE(files().registry().find("/x/kept.wav"), nullptr) << "nothing was closed";
    EXPECT_EQ(files().registry().size(), 1u);
    EXPECT_FALSE(add_button().isEnabled());
}

TEST_F(RecorderSliceTest, TheDefaultKitIsTheRememberedSelectableOneElseTheFirstSelectable) {
    // The 12-channel board at 48 kHz can drive these, in label order; External needs a sound card.
    select_input();
    const QStringList labels = files()._hw_labels_for();
    // Runs parallel to labels: flags[i] tells whether the current input can drive the kit
    // labels[i].
    const std::vector<bool> flags = files()._recorder_hw_enabled(labels);
    std::vector<std::string> selectable;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (flags[static_cast<std::size_t>(i)]) selectable.push_back(labels[i].toStdString());
    // With a single selectable kit, the remembered one and the first one would be the same, and
    // the cases below could not tell them apart.
    ASSERT_GE(selectable.size(), 2u);
    ASSERT_EQ(selectable.front(), "Tarkel Quad");
    const std::string other = selectable.back();

    // One remembered setting and what the new slot makes of it.
    struct Case {
        std::string name;
        std::string saved;
        std::string selected;
        bool kit_change;     // the drop-down changed like a pick, so the kit-change handler ran
        std::string stored;  // last_recorder_kit afterwards: written by that handler only
    };
    const std::vector<Case> cases{
        {"a remembered selectable kit", other, other, true, other},
        {"a remembered kit the board cannot drive", "External", "Tarkel Quad", false, "External"},
        {"a remembered label that is no kit", "Gone Kit", "Tarkel Quad", false, "Gone Kit"},
        {"nothing remembered", "", "Tarkel Quad", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx().settings.setValue(QString::fromStdString(std::string(LAST_RECORDER_KIT_KEY)),
                                QString::fromStdString(c.saved));
        // Set up before the slot is added, so that a signal emitted while the slot is being made
        // is counted too.
        views::testing::EmissionRecorder emitted(FileWidget::staticMetaObject);
        FileWidget& fw = add_slot();
        EXPECT_EQ(fw.selected_hardware().toStdString(), c.selected);
        const std::vector<std::string> emissions = emitted.emitted();
        // Only moving to the remembered kit counts as a pick. Falling back to the first selectable
        // kit emits nothing.
        EXPECT_EQ(std::ranges::count(emissions, "hardware_changed"), c.kit_change ? 1 : 0);
        // A fallback must not overwrite the setting: "External" stays stored while the slot shows
        // "Tarkel Quad", so the remembered kit is there again for an input that can drive it.
        EXPECT_EQ(
            ctx().settings.value(QString::fromStdString(std::string(LAST_RECORDER_KIT_KEY))).toString().toStdString(),
            c.stored);
        const std::vector<foundation::Value> presets = files()._default_panes_for_family(c.selected);
        // A kit may come without presets; the number of panes is then not compared.
        if (!presets.empty()) {
            EXPECT_EQ(fw.processor_panes().size(), presets.size()) << "its default panes";
        }
        // The next case needs the slot gone, or its add would be refused as a second one.
        files()._on_file_remove_requested(SLOT);
    }
}

TEST_F(RecorderSliceTest, WithoutASelectableKitTheSlotIsStillMadeOnWhatTheDropDownShows) {
    // Chosen before add_slot, which keeps an input that already has a device.
    select_input(2, 1, 8000);
    const std::vector<bool> flags = files()._recorder_hw_enabled(files()._hw_labels_for());
    // The premise of the test: if some kit became selectable on this input, the checks below would
    // cover the ordinary path.
    ASSERT_EQ(std::ranges::count(flags, true), 0) << "no kit runs on one channel at 8 kHz";
    views::testing::EmissionRecorder emitted(FileWidget::staticMetaObject);
    FileWidget& fw = add_slot();
    EXPECT_EQ(std::ranges::count(emitted.emitted(), "hardware_changed"), 0);
    EXPECT_EQ(fw.processor_panes().size(), 1u) << "the block's first pane, no kit presets";
    EXPECT_EQ(statuses_.back(), "Recording 1: pick hardware then click ● Record.");
}

// ---- Record's refusals ----

TEST_F(RecorderSliceTest, RecordRefusesInItsOrderAndLeavesTheSlotAsItWas) {
    // One refusal: arrange brings about the cause once the slot exists, and key is the slot whose
    // Record is clicked.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string key;
        std::optional<std::string> message;  // none: nothing shown
    };
    const std::string other = "<live>/Other";
    // The row with both a playing player and another recording fixes the order: playback is
    // reported first. In the buffer row, 300 s at 48000 gives 14400000 frames; times 2^30 channels
    // of 4 bytes that is about 55 PiB, more than can be allocated. The refusal must come as a
    // message and leave the slot's old record in place.
    const std::vector<Case> cases{
        {"the player plays", [this] { play_something(); }, SLOT, "Stop playback before recording."},
        {"the player plays while another slot records",
         [this, other] {
             play_something();
             testing::SliceAccess::recording_path(recorder()) = other;
         },
         SLOT, "Stop playback before recording."},
        {"another slot records", [this, other] { testing::SliceAccess::recording_path(recorder()) = other; }, SLOT,
         "Another recorder is already capturing — stop it first."},
        {"a buffer larger than the machine", [this] { select_input(2, 1 << 30); }, SLOT,
         "Couldn't allocate 14400000 × 1073741824 float32 — reduce RECORDER_MAX_SEC."},
        {"no input", [this] { select_input(std::nullopt); }, SLOT,
         "No input device selected. Pick one from the Input dropdown, then try again."},
        {"a key without a slot", [] {}, "<live>/Recording 9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileWidget& fw = add_slot();
        const std::string before = take_state();
        const std::size_t workers = seams_.manual->started().size();
        c.arrange();
        // Read after arrange, since some rows set the recording path themselves. Record must leave
        // that value alone, whether it is empty or names the other slot.
        const std::optional<std::string> recording_before = recorder().recording_path();
        statuses_.clear();
        recorder()._on_recorder_record_clicked(c.key);
        // A row without a message expects an empty list, so an unknown key must be passed over
        // without any status.
        EXPECT_EQ(statuses_, c.message ? std::vector<std::string>{*c.message} : std::vector<std::string>{});
        EXPECT_EQ(take_state(), before);
        EXPECT_EQ(recorder().recording_path(), recording_before);
        EXPECT_EQ(fw.record_state(), RecorderState::idle);
        EXPECT_EQ(seams_.manual->started().size(), workers) << "no render started";
        ctx().player->pause();
        testing::SliceAccess::recording_path(recorder()).reset();
        // Puts the board back for the next row. add_slot replaces only a missing device, so the
        // 2^30 channels would otherwise carry over.
        select_input();
        files()._on_file_remove_requested(SLOT);
    }
}

// ---- the take ----

TEST_F(RecorderSliceTest, RecordTurnsTheSlotIntoAZeroFilledLiveTakeAndRendersEveryPaneOnIt) {
    FileWidget& fw = add_slot();
    ASSERT_EQ(fw.selected_hardware(), "Tarkel Quad");
    FileWidget& elsewhere = file("/x/other.wav", 1);
    const std::vector<ProcessorPane*> tracks = testing::SliceAccess::tracks(fw);
    ASSERT_EQ(tracks.size(), 2u);

    // An earlier take's render in flight and cached under the slot's key, and another file's.
    const auto old_key = [](const std::string& file_key) {
        // Built the same way for both files, so the two keys differ in file_key alone and anything
        // dropped later was picked by its file.
        return make_render_key({.file_key = file_key, .source_label = "Old Source", .pipeline_rate = 48000});
    };
    // The second file is the control: Record must clear what belongs to the slot and not the whole
    // cache.
    for (const std::string& key : {SLOT, std::string("/x/other.wav")}) {
        (void)testing::SliceAccess::in_flight(render()).enter(old_key(key), AudioBuffer::vector(100));
        testing::SliceAccess::proc_cache(render()).put(old_key(key), AudioBuffer::vector(std::vector<float>(100, 0.5f)),
                                                       1.0);
    }
    render().fit_panes(SLOT, 1.0);
    // The launcher's list keeps growing, so this count marks where the workers started by Record
    // begin.
    const std::size_t workers = seams_.manual->started().size();

    // Read directly around the click, before the test itself touches the buffer. It is optional,
    // and the memory check further down is skipped when either reading is missing.
    const std::optional<std::uint64_t> rss_before = foundation::resident_set_bytes();
    recorder()._on_recorder_record_clicked(SLOT);
    const std::optional<std::uint64_t> rss_after = foundation::resident_set_bytes();

    const LoadedFile& take = lf(SLOT);
    const AudioBuffer audio = take.audio();
    // The buffer has its full length from the start: 300 s × 48000 = 14400000 frames.
    // loaded_samples, checked below, is what tells how much of it has been captured.
    EXPECT_EQ(audio.frames(), 300u * 48000u);
    EXPECT_EQ(audio.channels(), 12u);
    EXPECT_EQ(audio(0, 0), 0.0f);
    // The opposite corner of the buffer. Two samples are enough to reach both ends without walking
    // through some 690 MB.
    EXPECT_EQ(audio(audio.frames() - 1, 11), 0.0f);
    EXPECT_EQ(take.n_channels(), 12);
    EXPECT_EQ(take.sample_rate(), 48000);
    EXPECT_EQ(take.loaded_samples(), 0);
    EXPECT_TRUE(take.loading());
    EXPECT_TRUE(take.live());
    EXPECT_TRUE(take.capture_is_quonn());
    // No start time is known until the capture delivers one. NaN is unequal even to itself, so it
    // has to be tested with isnan.
    EXPECT_TRUE(std::isnan(take.capture_t0()));
    EXPECT_FALSE(take.cancel());
    // '#' stands for one digit of the take's date and time.
    const std::string shape = "Tarkel_Quad_####-##-##_######";
    // With both end iterators given, std::equal also fails on a different length, so nothing may
    // follow the time. The cast is needed because isdigit is undefined for negative char values.
    EXPECT_TRUE(std::equal(shape.begin(), shape.end(), take.basename().begin(), take.basename().end(),
                           [](char want, char got) {
                               return want == '#' ? std::isdigit(static_cast<unsigned char>(got)) != 0 : want == got;
                           }))
        << take.basename();
    EXPECT_EQ(testing::FileWidgetProbe(fw).name_label()->text().toStdString(), "<b>" + take.basename() + "</b>");
    EXPECT_EQ(recorder().recording_path(), SLOT);
    EXPECT_EQ(fw.record_state(), RecorderState::recording);
    EXPECT_EQ(fw.record_btn()->text(), "■ Stop");
    EXPECT_FALSE(ctx().ui.input_device_combo->isEnabled()) << "the device pickers lock";
    EXPECT_EQ(statuses_.back(),
              "Recording " + take.basename() + " (12 ch @ 48 kHz, max 300s) from " + RAW_BOARD + "\u2026");

    // The earlier take's renders are gone, the other file's stay.
    EXPECT_EQ(render().in_flight().find(old_key(SLOT)), nullptr);
    EXPECT_FALSE(render().proc_cache_get(old_key(SLOT)));
    EXPECT_NE(render().in_flight().find(old_key("/x/other.wav")), nullptr);
    EXPECT_TRUE(render().proc_cache_get(old_key("/x/other.wav")));
    (void)elsewhere;

    // Each pane renders the whole take as it grows: a worker each, its output the take's length;
    // then the capture starts.
    std::vector<std::string> started(seams_.manual->started().begin() + static_cast<std::ptrdiff_t>(workers),
                                     seams_.manual->started().end());
    std::vector<std::string> expected(tracks.size(), "render");
    // Last in the list: the renders are launched before the capture that feeds them.
    expected.push_back("recorder-capture");
    EXPECT_EQ(started, expected);
    for (ProcessorPane* pp : tracks) {
        const std::optional<DisplayBuffer>& shown = render().proc_result().at(pp->proc_id());
        ASSERT_TRUE(shown.has_value());
        // Counted at the output's own rate, which need not be the take's. Either way it covers the
        // full 300 s.
        EXPECT_EQ(shown->buf.frames(), 300u * static_cast<std::size_t>(shown->sample_rate));
    }

    // The zeros cost no memory until capture writes them.
    if (rss_before && rss_after) {
        // The buffer is 14400000 × 12 × 4 = 691200000 bytes, so the limit is about 82 MiB of
        // growth, which also has to hold the rest of what Record does. The difference in the
        // message is worked out only on failure, when the second reading is the larger, so the
        // unsigned subtraction cannot wrap.
        EXPECT_LT(*rss_after, *rss_before + audio.byte_size() / 8)
            << "resident set grew by " << ((*rss_after - *rss_before) >> 20) << " MiB";
    }

    // On a later turn every pane opens on the first 10 s, whatever a relink did to it meanwhile.
    for (ProcessorPane* pp : tracks) pp->set_initial_x_range(0.0, 300.0);
    // Lets the range call that Record deferred run. The loop above has set 0 to 300 s, so a call
    // that never came would show.
    views::testing::pump_for(std::chrono::milliseconds(20));
    for (ProcessorPane* pp : tracks) {
        const plot::Range shown = x_range(*pp);
        // The expected range is whatever the pane itself makes of 0 to 10 s, so the test does not
        // depend on padding. The bound of 11 below is still needed: if this call did nothing, the
        // comparison would pass on the 300 s range as well.
        pp->set_initial_x_range(0.0, 10.0);
        EXPECT_EQ(shown, x_range(*pp));
        EXPECT_LT(shown.hi, 11.0);
    }
}

TEST_F(RecorderSliceTest, TheStatusGivesTheRateInKilohertzAndNamesAnUnnamedDevice) {
    struct Case {
        int rate;
        int channels;
        std::string device;
        std::string expected_tail;
    };
    // The rate is divided by 1000 and written without trailing zeros: 48000 gives 48, 44100 gives
    // 44.1 and 22050 gives 22.05. The last row has an empty name, for which "input device" stands
    // in.
    const std::vector<Case> cases{
        {48000, 12, RAW_BOARD, "(12 ch @ 48 kHz, max 300s) from " + RAW_BOARD + "\u2026"},
        {44100, 2, "Headset", "(2 ch @ 44.1 kHz, max 300s) from Headset\u2026"},
        {22050, 1, "", "(1 ch @ 22.05 kHz, max 300s) from input device\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        add_slot();
        // Changed after the slot was added: the take must be shaped by the input at the moment of
        // the Record click, not by the one the slot was made on.
        select_input(2, c.channels, c.rate, true, c.device);
        recorder()._on_recorder_record_clicked(SLOT);
        const std::string& status = statuses_.back();
        EXPECT_EQ(status, "Recording " + lf(SLOT).basename() + " " + c.expected_tail);
        EXPECT_EQ(lf(SLOT).audio().frames(), 300u * static_cast<std::size_t>(c.rate));
        EXPECT_EQ(lf(SLOT).audio().channels(), static_cast<std::size_t>(c.channels));
        // The capture worker is held by the manual launcher, so no end-of-take message arrives to
        // clear this.
        testing::SliceAccess::recording_path(recorder()).reset();
        files()._on_file_remove_requested(SLOT);
    }
}

TEST_F(RecorderSliceTest, RecordOnTheRecordingSlotStopsAndAClickAfterStopOnlySetsTheFlagAgain) {
    FileWidget& fw = add_slot();
    recorder()._on_recorder_record_clicked(SLOT);
    ASSERT_EQ(recorder().recording_path(), SLOT);
    const std::string during = take_state();
    const std::size_t statuses = statuses_.size();
    const std::size_t workers = seams_.manual->started().size();

    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        // Through the real button, which therefore has to stay enabled after the first Stop. The
        // second click finds the flag already set and must not begin a new take.
        fw.record_btn()->click();
        EXPECT_TRUE(lf(SLOT).cancel());
        // Stop only asks. The recording path is cleared when the result queue delivers the end of
        // the take, as the tests below show.
        EXPECT_EQ(recorder().recording_path(), SLOT) << "the take ends when its capture says so";
        EXPECT_EQ(fw.record_state(), RecorderState::recording);
        EXPECT_EQ(take_state(), during);
        EXPECT_EQ(statuses_.size(), statuses);
        EXPECT_EQ(seams_.manual->started().size(), workers);
    }
    recorder()._stop_recording();
    testing::SliceAccess::recording_path(recorder()).reset();
    recorder()._stop_recording();  // no take: nothing
}

TEST_F(RecorderSliceTest, TheDeferredRangeLeavesATakeThatHasEndedAlone) {
    FileWidget& fw = add_slot();
    recorder()._on_recorder_record_clicked(SLOT);
    // Queued and drained before the event loop turns, so the take is over while the range call
    // deferred by Record is still waiting.
    ctx()._result_q->put(LoadDoneMessage{SLOT, 4800});
    render()._drain_results();
    ProcessorPane& pp = pane(fw);
    // Half of the 0.1 s take (4800 samples at 48000), a range clearly different from the 10 s that
    // the deferred call would set.
    pp.set_initial_x_range(0.0, 0.05);
    const plot::Range before = x_range(pp);
    views::testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(x_range(pp), before) << "the ended take's own range stays";
    recorder()._reassert_live_initial_range("<live>/Recording 9");  // no slot: nothing
}

TEST_F(RecorderSliceTest, TheEndOfATakeOnTheResultQueueMarksTheSlotRecordedOrIdle) {
    FileWidget& fw = add_slot();
    recorder()._on_recorder_record_clicked(SLOT);
    const std::string name = lf(SLOT).basename();
    ctx()._result_q->put(LoadDoneMessage{SLOT, 4800});
    render()._drain_results();
    EXPECT_EQ(recorder().recording_path(), std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::recorded);
    // The 14400000-frame buffer is cut to the 4800 samples reported, and the record is neither
    // live nor loading any more.
    EXPECT_EQ(take_state(), "4800x12 @48000 " + name);
    EXPECT_TRUE(fw.recorder_export_btn()->isEnabled());
    EXPECT_EQ(statuses_.back(), "Loaded " + name + ".");

    // Re-record replaces the take; its capture fails.
    recorder()._on_recorder_record_clicked(SLOT);
    ASSERT_EQ(recorder().recording_path(), SLOT);
    EXPECT_EQ(lf(SLOT).audio().frames(), 300u * 48000u);
    // Read again because the name carries the date and time, which may have moved on since the
    // first take.
    const std::string second = lf(SLOT).basename();
    ctx()._result_q->put(LoadErrorMessage{SLOT, "no audio"});
    render()._drain_results();
    EXPECT_EQ(recorder().recording_path(), std::nullopt);
    EXPECT_EQ(fw.record_state(), RecorderState::idle);
    // A failed take drops its audio but keeps its channels, rate and name. With nothing to export,
    // the slot goes back to idle and not to recorded.
    EXPECT_EQ(take_state(), "0x12 @48000 " + second);
    EXPECT_EQ(statuses_.back(), "Recording error (" + second + "): no audio");
}

// ---- the picture ----

TEST_F(RecorderSliceTest, TheSlotShowsItsNameAndRecordButtonAndTurnsRedWhileRecording) {
    window_->resize(1200, 700);
    // Shown and pumped before the grab, so that the layout is settled and the button's rectangle
    // is the one painted.
    window_->show();
    FileWidget& fw = add_slot();
    views::testing::pump_for(std::chrono::milliseconds(50));
    QPushButton& record = *fw.record_btn();
    const QImage idle = views::testing::grab_png(fw, "recorder_slot_idle");
    // In the block's coordinates, since the grabbed image is of the whole block.
    const QRect button = QRect(record.mapTo(&fw, QPoint(0, 0)), record.size());
    const auto reddish = [](QColor c) { return c.red() > 170 && c.green() < 110 && c.blue() < 110; };
    EXPECT_EQ(views::testing::count_pixels(idle, reddish, button), 0);

    recorder()._on_recorder_record_clicked(SLOT);
    views::testing::pump_for(std::chrono::milliseconds(50));
    const QImage recording = views::testing::grab_png(fw, "recorder_slot_recording");
    // Measured again: the text has changed to "■ Stop", which may have resized or moved the
    // button.
    const QRect stop = QRect(record.mapTo(&fw, QPoint(0, 0)), record.size());
    // A third of the area and not all of it, as the text and the edges of the button are not red.
    EXPECT_GT(views::testing::count_pixels(recording, reddish, stop), stop.width() * stop.height() / 3)
        << "the red Stop face";
    const QLabel& name = *testing::FileWidgetProbe(fw).name_label();
    const QImage name_only = recording.copy(QRect(name.mapTo(&fw, QPoint(0, 0)), name.size()));
    // Dark pixels stand for the letters, so a label that is present but painted blank would fail.
    EXPECT_GT(views::testing::count_pixels(name_only, [](QColor c) { return c.lightness() < 100; }), 20)
        << "the take's name in the header";
}

// ---- the DoA window of a slot ----

TEST_F(RecorderSliceTest, RecordBringsTheSlotsDoaWindowToTheFront) {
    add_slot();
    // Registered once the slot exists: the slot's creation closes a window that does not fit it.
    QWidget doa;
    // Minimized first, so that the checks below can only pass if Record restores the window.
    doa.showMinimized();
    testing::SliceAccess::doa_windows(probe().launchers()).set(SLOT, &doa);
    recorder()._on_recorder_record_clicked(SLOT);
    EXPECT_FALSE(doa.isMinimized());
    EXPECT_TRUE(doa.isVisible());
    // The registry holds a pointer to a widget on this test's stack, so it is emptied before that
    // widget is destroyed.
    testing::SliceAccess::doa_windows(probe().launchers()).clear();
}

}  // namespace
}  // namespace tarkel::gui
