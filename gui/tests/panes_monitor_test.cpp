// Live monitoring of a recorder slot's tracks on the fake audio backend: which pane is armed, the
// microphone monitor behind it, its capture subscription and the live output, through L clicks,
// takes, mode and rate changes; and the L and Settings buttons that follow them.
#include "audio/audio_broker.h"
#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"
#include "gui/model/gui_constants.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QSignalBlocker>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::FakeStreamRecord;
using tarkel::testing::eventually;
using testing::recording;
using views::testing::pump_until;

// The "<live>/" prefix decides that block() builds a recorder slot rather than an imported file's
// block, so this key and "<live>/Recording 2" get one while "/x/other.wav" does not.
const std::string SLOT = "<live>/Recording 1";

// Monitoring is checked from several independent sides: the armed pane id, the microphone monitor
// object, the broker's subscriber count and the fake backend's stream records. A state that looks
// off in one place but still holds a stream or a subscription in another therefore fails. Clicks
// go through the real buttons, while SliceAccess writes the device, option and take state
// directly.
class PanesMonitorTest : public testing::WindowTest {
protected:
    // These values are in place before a test builds its first pane. Tests that need another
    // device change them in their own body: one widens the input to four columns, another clears
    // the device index.
    PanesMonitorTest() {
        // A two-column capture input at 48 kHz, as the device discovery leaves it.
        testing::SliceAccess::input(devices()).device_idx = 0;
        testing::SliceAccess::input(devices()).channels = 2;
        testing::SliceAccess::input(devices()).rate = 48000;
    }
    // The stable-only switch is not part of the fixture, so a test that turns it off would change
    // the kits offered to later tests. Restoring it here also covers a test that left early on a
    // failed assertion. With dev_ false this sets stable-only to true again.
    ~PanesMonitorTest() override { kits::set_stable_only(!dev_); }

    // A block of a recording with `channels` columns whose kit drop-down offers `kits` (the first
    // selected), a recorder slot's for a "<live>/" key, and `n_panes` tracks as the window adds them.
    FileWidget& block(const std::string& key, std::size_t n_panes = 1, const QStringList& kits = {"External"},
                      int channels = 2) {
        // The file goes in before its widget and the widget before its tracks, because each later
        // step works on what the earlier one registered.
        probe().register_file(recording(key, channels, 48000, 4800));
        FileWidget& fw = probe().register_widget(std::make_unique<FileWidget>(
            QString::fromStdString(key), QString::fromStdString(key), kits, std::nullopt, key.starts_with("<live>/")));
        for (std::size_t i = 0; i < n_panes; ++i) panes()._add_processor_pane(fw);
        return fw;
    }
    // Forwards to block() without checking the key, so a key lacking the "<live>/" prefix would
    // give an ordinary block without a visible L.
    FileWidget& slot(const std::string& key, std::size_t n_panes = 1, const QStringList& kits = {"External"},
                     int channels = 2) {
        return block(key, n_panes, kits, channels);
    }
    FileWidget& imported(const std::string& key) { return block(key); }

    static QPushButton& l_btn(ProcessorPane& pp) { return *pp.monitor_btn(); }
    static bool settings_enabled(ProcessorPane& pp) {
        return views::testing::ProcessorPaneProbe(pp).config_btn()->isEnabled();
    }
    // Selects through the combo box, so a real change runs the pane's handlers, while picking the
    // row that is already current emits nothing. findText gives -1 for a missing text. The
    // assertion then leaves only this helper, and the test goes on with the old selection.
    static void pick_source(ProcessorPane& pp, const QString& key) {
        const int row = pp.option_combo()->findText(key);
        ASSERT_GE(row, 0) << key.toStdString();
        pp.option_combo()->setCurrentIndex(row);
    }
    // The pane offers one row of this text with no option behind it.
    void only_row(ProcessorPane& pp, const QString& text) {
        pp.set_options({views::PaneOption{
                           .label = text, .description = std::nullopt, .hw_id = std::nullopt, .variant = std::nullopt}},
                       false);
        // The entry is emptied rather than erased, so the pane keeps an option list that matches
        // nothing. The pane's shown text is then all a start has to go by.
        testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {};
    }

    // Closed records stay in the list, so its size counts the streams opened so far and index 0 is
    // the first of them. The pointers belong to the backend's records and must not outlive it.
    std::vector<FakeStreamRecord*> streams(bool input) {
        std::vector<FakeStreamRecord*> out;
        for (const auto& record : seams_.backend->streams)
            if (record->is_input == input) out.push_back(record.get());
        return out;
    }
    // Unlike streams(), this leaves out closed records, which tells an output that was reopened
    // from one that was left running.
    std::size_t open_streams(bool input) {
        std::size_t n = 0;
        for (FakeStreamRecord* record : streams(input)) n += record->closed ? 0 : 1;
        return n;
    }
    std::size_t subscribers() { return probe().devices().input_broker()->n_subscribers(); }
    PaneId armed() { return panes().monitor_proc_id()->load(); }
    // The monitor's own flag and the backend must agree. Exactly one open output is required, so a
    // second one left behind by a pane switch fails as well.
    bool output_open() { return panes().live_monitor()->is_active() && open_streams(false) == 1; }
    // Off: nothing armed, no microphone monitor, no capture subscription, the output closed.
    void expect_off() {
        // No pane is passed in, so the L buttons are not covered here; callers check the one they
        // care about themselves.
        EXPECT_EQ(armed(), NO_PANE);
        EXPECT_EQ(panes().mic_monitor(), nullptr);
        EXPECT_EQ(subscribers(), 0u);
        EXPECT_FALSE(panes().live_monitor()->is_active());
        EXPECT_EQ(open_streams(false), 0u);
    }
    // Monitoring `pp`: armed, its L checked, one subscription, the output open.
    void expect_monitoring(ProcessorPane& pp) {
        // This proves which pane is armed but not which source is playing. Tests that care about
        // the source also compare the status text.
        EXPECT_EQ(armed(), pp.proc_id());
        EXPECT_TRUE(l_btn(pp).isChecked());
        EXPECT_NE(panes().mic_monitor(), nullptr);
        EXPECT_EQ(subscribers(), 1u);
        EXPECT_TRUE(output_open());
    }
    // Both marks of a running take are set before the button pass, since the pass reads them. It
    // is the only call made on the panes here, so the microphone monitor that a test finds gone
    // afterwards was stopped by that pass.
    void start_take(const std::string& key) {
        testing::SliceAccess::fields(lf(key)).live = true;
        testing::SliceAccess::recording_path(recorder()) = key;
        panes().update_monitor_btn_enabled_states();
    }
    // As the render pipeline ends a take.
    void end_take(const std::string& key) {
        // Both marks are cleared before either call on the panes, so neither still sees a take
        // running. Resuming comes last and acts on whichever pane is still armed.
        testing::SliceAccess::fields(lf(key)).live = false;
        testing::SliceAccess::recording_path(recorder()).reset();
        panes().update_monitor_btn_enabled_states();
        panes().resume_mic_monitor_after_recording();
    }
    // An empty list gives an empty string, because back() on an empty vector is undefined.
    // Comparisons with an expected text then simply fail.
    std::string last_status() const { return statuses_.empty() ? "" : statuses_.back(); }

    // Read while the fixture is constructed, before a test body can switch the stable-only
    // setting, so it holds the value to restore.
    bool dev_ = kits::dev_channel();
};

// ---- the monitor's states ----

TEST_F(PanesMonitorTest, SwitchingPanesStopsTheFirstMonitorAndClosesItsOutputBeforeTheSecondStarts) {
    FileWidget& fw = slot(SLOT, 2);
    ProcessorPane& a = pane(fw, 0);
    ProcessorPane& b = pane(fw, 1);
    // The two tracks get different sources so that the status text shows which one is being
    // monitored. The pick happens before anything is armed and so restarts nothing.
    pick_source(b, "Channel 1");
    ASSERT_EQ(a.selected_source().toStdString(), "Channel 0");
    EXPECT_FALSE(l_btn(a).isHidden()) << "a recorder slot's track shows its L";

    l_btn(a).click();
    expect_monitoring(a);
    EXPECT_EQ(last_status(), "Live monitoring: Channel 0");
    ASSERT_EQ(streams(true).size(), 1u);
    ASSERT_EQ(streams(false).size(), 1u);
    EXPECT_FALSE(settings_enabled(a)) << "the armed pane";
    EXPECT_TRUE(settings_enabled(b));

    // The spy is attached after A's own click, so a signal counted here could only come from the
    // program unchecking A when B takes over.
    QSignalSpy toggles(&a, &ProcessorPane::monitor_toggled);
    l_btn(b).click();
    EXPECT_FALSE(l_btn(a).isChecked());
    EXPECT_EQ(toggles.count(), 0) << "the program unchecks A silently";
    expect_monitoring(b);
    EXPECT_EQ(last_status(), "Live monitoring: Channel 1");
    // A's capture stream and output were closed before B's opened: nothing is reused.
    ASSERT_EQ(streams(true).size(), 2u);
    EXPECT_TRUE(streams(true)[0]->closed);
    // Two output records with the first closed, together with the single open output already
    // checked, mean that the second record is the live one.
    ASSERT_EQ(streams(false).size(), 2u);
    EXPECT_TRUE(streams(false)[0]->closed);
    EXPECT_TRUE(settings_enabled(a));
    EXPECT_FALSE(settings_enabled(b));

    l_btn(b).click();
    expect_off();
    EXPECT_EQ(last_status(), "Live monitoring off.");
    EXPECT_TRUE(settings_enabled(b));

    l_btn(a).click();
    const std::size_t shown = statuses_.size();
    // An "off" for B arrives while A is armed. The handler has to compare the id with the armed
    // pane, otherwise a stray toggle would stop another track's monitor.
    panes()._on_proc_monitor_toggled(b.proc_id(), false);
    expect_monitoring(a);
    EXPECT_EQ(statuses_.size(), shown) << "switching off a pane that is not armed changes nothing";
}

// Each case breaks one thing on a new slot, clicks L and expects the same outcome: a status text
// giving the reason, an unchecked button and nothing left open. What the case changed is undone at
// the end of the round.
TEST_F(PanesMonitorTest, ARefusedStartShowsWhyUnchecksTheLAndLeavesTheMonitorOff) {
    // The status is matched as a prefix, because the broker's message goes on after "-- " with
    // details that this test does not fix.
    struct Case {
        const char* what;
        std::function<void(ProcessorPane&)> arrange;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"no input device", [this](ProcessorPane&) { testing::SliceAccess::input(devices()).device_idx.reset(); },
         "Live monitoring: no input device selected."},
        {"the placeholder", [this](ProcessorPane& pp) { only_row(pp, "(None)"); },
         "Live monitoring: pick a source first."},
        {"no row and no channel of that name", [this](ProcessorPane& pp) { only_row(pp, "Channel 7"); },
         "Live monitoring: no factory for 'Channel 7'."},
        {"the capture stream refused",
         [this](ProcessorPane&) {
             seams_.backend->refused_formats = {audio::SampleFormat::float32, audio::SampleFormat::int32};
         },
         "Live monitoring: BrokerError: InputBroker open failed -- "},
        {"a factory that throws",
         [this](ProcessorPane& pp) {
             // The option exists and has a factory, so the lookup succeeds and the failure comes
             // only when the stream is made. The status then carries the exception's type name and
             // its message.
             testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {PaneSourceOption{
                 "Channel 0", std::nullopt, kits::SourceFactory{[]() -> std::unique_ptr<kits::SourceStream> {
                     throw std::runtime_error("kit would not open");
                 }}}};
         },
         "Live monitoring: runtime_error: kit would not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileWidget& fw = slot(SLOT);
        ProcessorPane& pp = pane(fw);
        c.arrange(pp);
        QSignalSpy toggles(&pp, &ProcessorPane::monitor_toggled);
        l_btn(pp).click();
        // The click emits one toggle and the program's own uncheck must add none. A second signal
        // would enter the toggle handler again with "off" and could replace the reason just shown.
        EXPECT_EQ(toggles.count(), 1) << "the user's click alone";
        // A refused capture comes back from the broker's worker, posted.
        EXPECT_TRUE(pump_until([&] { return last_status().starts_with(c.status); })) << last_status();
        // Checked only after the pump, since a refused capture is reported through the event loop
        // and the button may still be checked right after the click.
        EXPECT_FALSE(l_btn(pp).isChecked());
        expect_off();
        // Removing the slot frees the key for the next round, which registers it again. The device
        // and the formats are then restored so that the next case fails for its own reason. The
        // expected texts all differ, so a status left from the previous round cannot satisfy the
        // next one.
        files()._on_file_remove_requested(SLOT);
        testing::SliceAccess::input(devices()).device_idx = 0;
        seams_.backend->refused_formats.clear();
    }
}

TEST_F(PanesMonitorTest, AnEchoCancellingTrackIsRefusedSilentlyWhileAnotherKeepsPlaying) {
    kits::set_stable_only(false);  // the bundled "Speakerphone AEC" is a development kit
    ProcessorPane& playing = pane(slot(SLOT));
    ProcessorPane& aec = pane(slot("<live>/Recording 2", 1, {"Speakerphone AEC"}));
    l_btn(playing).click();
    // The address is kept only for comparison. Finding the same object later shows that the
    // refused toggle did not stop and restart the monitor already playing.
    const audio::LiveMicMonitor* monitor = panes().mic_monitor().get();
    const std::size_t shown = statuses_.size();
    EXPECT_FALSE(l_btn(aec).isEnabled());

    // The pass keeps the button disabled; a toggle reaching the handler all the same is refused.
    {
        // The blocker lets the button become checked without emitting, so the handler runs just
        // once, through the direct call below. setChecked works on a disabled button, where a
        // click would do nothing.
        const QSignalBlocker quiet(l_btn(aec));
        l_btn(aec).setChecked(true);
    }
    panes()._on_proc_monitor_toggled(aec.proc_id(), true);
    EXPECT_FALSE(l_btn(aec).isChecked());
    EXPECT_EQ(statuses_.size(), shown);
    EXPECT_EQ(panes().mic_monitor().get(), monitor);
    expect_monitoring(playing);
}

// A take separates two things that otherwise go together. The pane stays armed with its output
// open, while the microphone monitor and its subscription go away. The armed id is what the end of
// the take uses to start monitoring again, and it may have moved to another pane in between.
TEST_F(PanesMonitorTest, ATakeHandsTheOutputToItsRenderAndItsEndStartsTheMonitorAgain) {
    FileWidget& fw = slot(SLOT, 2);
    ProcessorPane& a = pane(fw, 0);
    ProcessorPane& b = pane(fw, 1);
    FileWidget& other = imported("/x/other.wav");
    l_btn(a).click();

    start_take(SLOT);
    EXPECT_EQ(panes().mic_monitor(), nullptr);
    EXPECT_EQ(subscribers(), 0u);
    EXPECT_TRUE(output_open()) << "the take's render feeds the open output";
    EXPECT_EQ(armed(), a.proc_id());
    EXPECT_TRUE(l_btn(a).isChecked());
    EXPECT_TRUE(l_btn(a).isEnabled());
    // The take closes Settings on the armed track, on its unarmed neighbour and on a track of an
    // unrelated file alike, not just on the slot being recorded.
    for (ProcessorPane* pp : {&a, &b, &pane(other)}) EXPECT_FALSE(settings_enabled(*pp));

    // Moving monitoring during the take opens the output for the other pane's render.
    pick_source(b, "Channel 1");
    // The click takes the recording path: B is armed and an output opened, but no capture is
    // subscribed. The one capture record counted below is the one that A's first click opened.
    l_btn(b).click();
    EXPECT_EQ(last_status(), "Live monitoring (recording): Channel 1");
    EXPECT_EQ(armed(), b.proc_id());
    EXPECT_EQ(subscribers(), 0u);
    EXPECT_EQ(streams(true).size(), 1u) << "no capture stream opened during the take";
    EXPECT_TRUE(output_open());

    end_take(SLOT);
    // Monitoring resumes on B, which was armed during the take, and not on A, which was armed when
    // the take began.
    expect_monitoring(b);
    EXPECT_EQ(last_status(), "Live monitoring: Channel 1");
    EXPECT_TRUE(settings_enabled(a));
    EXPECT_FALSE(settings_enabled(b));
    EXPECT_TRUE(settings_enabled(pane(other)));

    // A take whose end finds the armed pane's source gone.
    start_take(SLOT);
    // The source disappears while the take runs, when there is no microphone monitor to restart,
    // so the pane stays armed. Only the resume looks the source up, and it then disarms the pane
    // as a refused click would.
    only_row(b, "Channel 9");
    QSignalSpy toggles(&b, &ProcessorPane::monitor_toggled);
    end_take(SLOT);
    EXPECT_EQ(last_status(), "Live monitoring: no factory for 'Channel 9'.");
    EXPECT_FALSE(l_btn(b).isChecked());
    EXPECT_EQ(toggles.count(), 0);
    expect_off();

    // The failed resume disarmed the pane, so a further resume must return early without repeating
    // the error text.
    const std::size_t shown = statuses_.size();
    panes().resume_mic_monitor_after_recording();
    EXPECT_EQ(statuses_.size(), shown) << "nothing armed: nothing to resume";
}

TEST_F(PanesMonitorTest, ModeAndRateChangesSwapTheStreamInsideTheRunningMonitor) {
    // The device is widened to match the slot's four-column recording before the slot is built.
    testing::SliceAccess::input(devices()).channels = 4;
    FileWidget& fw = slot(SLOT, 1, {"Tarkel Quad"}, 4);
    ProcessorPane& pp = pane(fw);
    ProcessorPane& other = add_track(fw);
    l_btn(pp).click();
    expect_monitoring(pp);
    // Both the monitor's address and the number of capture streams are compared afterwards,
    // because a stop followed by a new start would end in a state that otherwise looks the same.
    const audio::LiveMicMonitor* monitor = panes().mic_monitor().get();
    const std::size_t shown = statuses_.size();

    const QString mode = pp.selected_source();
    // Takes the first row that has a text and differs from the current mode, so the test does not
    // depend on mode names. If there is no such row the selection stays as it was, and the
    // assertion after the loop stops the test.
    for (int row = 0; row < pp.option_combo()->count(); ++row)
        if (pp.option_combo()->itemText(row) != mode && !pp.option_combo()->itemText(row).isEmpty()) {
            pp.option_combo()->setCurrentIndex(row);
            break;
        }
    ASSERT_NE(pp.selected_source(), mode);
    // The rate is looked up by the item's data, not by its visible text, and -1 means that the
    // pane does not offer it.
    const int rate_row = pp.sr_combo()->findData(16000);
    ASSERT_GE(rate_row, 0);
    pp.sr_combo()->setCurrentIndex(rate_row);
    // This changes the source of the unarmed track, which must leave the running monitor alone.
    pick_source(other, mode);
    EXPECT_EQ(panes().mic_monitor().get(), monitor) << "swapped in place";
    expect_monitoring(pp);
    EXPECT_EQ(streams(true).size(), 1u) << "the capture stream never reopened";
    // Only texts added since the monitor started are examined. Other messages are allowed, but a
    // swap must not announce monitoring again.
    for (std::size_t i = shown; i < statuses_.size(); ++i)
        EXPECT_FALSE(statuses_[i].starts_with("Live monitoring")) << statuses_[i];
}

// Restarting has three outcomes: swap the stream in place, start afresh when the swap fails, or go
// silent but stay armed when the source has no match. Choosing "(None)" differs from the last one,
// as it disarms the pane too.
TEST_F(PanesMonitorTest, AFailedSwapStartsAfreshAndARowGoneLeavesThePaneArmedAndSilent) {
    FileWidget& fw = slot(SLOT);
    ProcessorPane& pp = pane(fw);
    const PaneId id = pp.proc_id();
    // The second stream made (the swap's) fails; the first and the third open.
    auto made = std::make_shared<int>(0);
    // The counter sits behind a shared pointer, so copies of the factory count together. The click
    // makes stream 1, the swap asks for stream 2 and gets the exception, and the fresh start makes
    // stream 3, which is why the count must end at 3.
    testing::SliceAccess::proc_options(panes())[id] = {PaneSourceOption{
        "Channel 0", std::nullopt, kits::SourceFactory{[made]() -> std::unique_ptr<kits::SourceStream> {
            if (++*made == 2) throw std::runtime_error("swap refused");
            return kits::_channel_factory(0)();
        }}}};
    l_btn(pp).click();
    panes()._restart_mic_monitor_if_active(id);
    EXPECT_EQ(*made, 3);
    expect_monitoring(pp);
    EXPECT_EQ(streams(true).size(), 2u) << "a fresh subscription";
    EXPECT_EQ(last_status(), "Live monitoring: Channel 0");

    const std::size_t shown = statuses_.size();
    // The input has two columns, so no "Channel 5" can stand in for the missing option. The
    // monitor and the output stop, yet the pane stays armed and its L checked, without a message.
    only_row(pp, "Channel 5");
    panes()._restart_mic_monitor_if_active(id);
    EXPECT_EQ(armed(), id) << "armed and silent";
    EXPECT_TRUE(l_btn(pp).isChecked());
    EXPECT_EQ(panes().mic_monitor(), nullptr);
    EXPECT_FALSE(panes().live_monitor()->is_active());
    EXPECT_EQ(statuses_.size(), shown);
    // The L is still checked, so this click switches monitoring off even though nothing was
    // playing.
    l_btn(pp).click();
    EXPECT_EQ(last_status(), "Live monitoring off.");
    expect_off();

    // "(None)" while monitoring: off, unchecked, no text.
    panes().rebuild_source_list_for_proc(id);
    // The rebuild replaced the artificial row and the counting factory with the pane's regular
    // sources, so the next start is an ordinary one.
    ASSERT_EQ(pp.selected_source().toStdString(), "Channel 0");
    l_btn(pp).click();
    expect_monitoring(pp);
    const std::size_t before = statuses_.size();
    QSignalSpy toggles(&pp, &ProcessorPane::monitor_toggled);
    only_row(pp, "(None)");
    // The source handler is called directly with the new text. It has to uncheck the L without a
    // toggle signal, as the spy confirms.
    panes()._on_proc_source_changed(id, "(None)");
    EXPECT_FALSE(l_btn(pp).isChecked());
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_EQ(statuses_.size(), before);
    expect_off();
}

TEST_F(PanesMonitorTest, AChannelWithoutARowPlaysThroughAOneColumnPassthroughAtThePanesGain) {
    FileWidget& fw = slot(SLOT);
    ProcessorPane& pp = pane(fw);
    // The row is picked while it exists and its option is removed afterwards, so only the name
    // "Channel 1" is left. Names count from zero, so this is the second of the two columns.
    // "Channel 7" in the refused cases lies outside them and gets no passthrough.
    pick_source(pp, "Channel 1");
    testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {};
    views::testing::ProcessorPaneProbe(pp).gain_spin()->setValue(-6);
    l_btn(pp).click();
    expect_monitoring(pp);
    // A gain of -6 dB is a factor of 10^(-6/20), about 0.501187.
    EXPECT_NEAR(panes().live_monitor()->volume(), 0.501187, 1e-6);

    // Interleaved frames with a different level in each column. Playing the wrong column would
    // give tanh(0.1), about 0.0997, instead of tanh(0.5), about 0.4621, before the gain.
    std::vector<float> block(128 * 2);
    for (std::size_t f = 0; f < 128; ++f) {
        block[2 * f] = 0.1f;
        block[2 * f + 1] = 0.5f;
    }
    streams(true).back()->deliver(block);
    // The output buffer already holds 2400 frames, 50 ms at 48 kHz, ahead of the delivered block.
    // The fill is polled because the block need not have arrived when deliver() returns.
    ASSERT_TRUE(eventually([&] { return panes().live_monitor()->fill() == 2400 + 128; }));
    FakeStreamRecord& out = *streams(false).back();
    (void)out.render(2400);
    // The 2400 earlier frames have been drained by now, so these 128 are exactly the delivered
    // block.
    const std::vector<float> played = out.render(128);
    // Samples frames 0, 31, 62, 93 and 124. Both output columns must carry the single source
    // column, about 0.4621 * 0.501187 = 0.2316.
    for (std::size_t f = 0; f < 128; f += 31) {
        EXPECT_NEAR(played[2 * f], 0.501187f * std::tanh(0.5f), 1e-5f) << f;
        EXPECT_NEAR(played[2 * f + 1], 0.501187f * std::tanh(0.5f), 1e-5f) << f;
    }
}

// ---- the button pass ----

TEST_F(PanesMonitorTest, OnlyRecorderSlotsShowAnLAndSettingsFollowsModeTakeAndArming) {
    ProcessorPane& file_pane = pane(imported("/x/a.wav"));
    ProcessorPane& slot_pane = pane(slot(SLOT));
    probe().register_file(recording("/x/no_block.wav", 1, 48000, 10));  // skipped: no widget
    panes().update_monitor_btn_enabled_states();
    EXPECT_TRUE(l_btn(file_pane).isHidden());
    EXPECT_FALSE(l_btn(slot_pane).isHidden());
    EXPECT_TRUE(l_btn(slot_pane).isEnabled());
    EXPECT_TRUE(l_btn(slot_pane).toolTip().isEmpty());
    EXPECT_TRUE(settings_enabled(file_pane));
    EXPECT_TRUE(settings_enabled(slot_pane));

    // With no option behind the row there is no factory to configure, so Settings closes. The L
    // stays hidden, since that depends on the kind of block and not on the source.
    only_row(file_pane, "(None)");
    panes().update_monitor_btn_enabled_states();
    EXPECT_FALSE(settings_enabled(file_pane)) << "no factory-backed row";
    EXPECT_TRUE(l_btn(file_pane).isHidden());
}

TEST_F(PanesMonitorTest, AnArmedTrackWhoseKitCancelsEchoIsDisarmedSilentlyAndComesBackWithAnotherKit) {
    kits::set_stable_only(false);  // the bundled "Speakerphone AEC" is a development kit
    FileWidget& fw = slot(SLOT, 1, {"External", "Speakerphone AEC"});
    ProcessorPane& pp = pane(fw);
    l_btn(pp).click();
    const std::size_t shown = statuses_.size();
    QSignalSpy toggles(&pp, &ProcessorPane::monitor_toggled);

    // The kit changes under the armed pane without the kit-change handler's passes.
    {
        // With the combo's signals blocked, no handler reacts to the new kit. The button pass
        // called below is then the only code that can notice it and disarm the pane.
        const QSignalBlocker quiet(fw.hardware_combo());
        ASSERT_TRUE(fw.set_selected_hardware("Speakerphone AEC"));
    }
    ASSERT_TRUE(kits::kit_registry().kit_has_loopback(panes()._pane_hw_id(pp, fw)));
    panes().update_monitor_btn_enabled_states();
    expect_off();
    EXPECT_FALSE(l_btn(pp).isChecked());
    EXPECT_FALSE(l_btn(pp).isEnabled());
    EXPECT_EQ(l_btn(pp).toolTip().toStdString(), "Live monitoring isn't available on an echo-cancelling track.");
    // One pass sets the Settings button before it disarms the pane, so the button still reflects
    // the armed state. It takes a further pass to bring it up to date.
    EXPECT_FALSE(settings_enabled(pp)) << "set while it was still armed";
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_EQ(statuses_.size(), shown);

    panes().update_monitor_btn_enabled_states();
    // Compared with whether the pane has a mode, because once the pane is no longer armed and no
    // take runs, that is what decides the button.
    EXPECT_EQ(settings_enabled(pp), panes()._pane_has_mode(pp.proc_id())) << "the second pass: no longer armed";

    {
        const QSignalBlocker quiet(fw.hardware_combo());
        ASSERT_TRUE(fw.set_selected_hardware("External"));
    }
    // Returning to a kit without loopback enables the L again but does not check it. Monitoring
    // starts again only with a new click.
    panes().update_monitor_btn_enabled_states();
    EXPECT_TRUE(l_btn(pp).isEnabled());
    EXPECT_TRUE(l_btn(pp).toolTip().isEmpty());
    EXPECT_FALSE(l_btn(pp).isChecked());
}

TEST_F(PanesMonitorTest, TheArmedTracksLShowsGreenAndAnotherTrackKeepsItsPlainFace) {
    // The window is shown at a fixed size so that the buttons are laid out and can be painted for
    // the captures.
    window_->resize(1200, 500);
    window_->show();
    FileWidget& fw = slot(SLOT, 2);
    ProcessorPane& armed_pane = pane(fw, 0);
    ProcessorPane& other = pane(fw, 1);
    l_btn(armed_pane).click();
    views::testing::pump_for(std::chrono::milliseconds(20));
    // Demanding low red and blue as well as high green keeps greys out: (150, 150, 150) has enough
    // green but fails on the other two.
    const auto green = [](QColor c) { return c.green() > 100 && c.red() < 80 && c.blue() < 80; };
    const QImage on = views::testing::grab_png(l_btn(armed_pane), "live_monitor_l_armed");
    const QImage off = views::testing::grab_png(l_btn(other), "live_monitor_l_plain");
    // More than half of the pixels must be green, so the button's face is coloured and not just
    // its letter or border. The plain button may not have a single such pixel.
    EXPECT_GT(views::testing::count_pixels(on, green), on.width() * on.height() / 2) << "the armed face";
    EXPECT_EQ(views::testing::count_pixels(off, green), 0);

    l_btn(armed_pane).click();
    views::testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_EQ(views::testing::count_pixels(views::testing::grab_png(l_btn(armed_pane), "live_monitor_l_off"), green), 0)
        << "switched off";
}

}  // namespace
}  // namespace tarkel::gui
