/*
 * Drives the Ambisonics window against a fake audio backend and a pass-through renderer, then
 * checks its widgets, its player and the streams it opened. Each test builds a Rig, opens one or
 * more windows with it and looks inside them through AmbisonicsWindowProbe. Playback advances as a
 * test calls render on the newest output stream, and a tick then carries the player's position
 * into the slider, time label, dots and legend. The render mode last picked and the list of kept
 * windows are shared by the whole run, so they pass from one test to the next. The hang test alone
 * runs device calls on the owner's thread and has to drain it before reading stream records.
 */
#include "views/ambisonics_window.h"

#include "ambisonics/ambisonics_player.h"
#include "ambisonics/ambisonics_types.h"
#include "ambisonics/tests/pass_through.h"
#include "ambisonics/view_renderer.h"
#include "audio/tests/fake_backend.h"
#include "foundation/runtime_paths.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"
#include "views/cascading_combo_box.h"
#include "views/look_view.h"
#include "views/selector_roles.h"
#include "views/tests/qt_test_support.h"

#include <Qt3DCore/QTransform>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace amb = tarkel::ambisonics;
using tarkel::audio::testing::FakeBackend;
using tarkel::audio::testing::FakeStreamRecord;

namespace tarkel::views::testing {

// Gives the tests the window's own widgets, player and handlers, not copies, so a change made
// through the probe takes effect in the window at once. It holds just a reference, so the window
// must outlive it.
class AmbisonicsWindowProbe {
public:
    explicit AmbisonicsWindowProbe(AmbisonicsWindow& w) : w_(w) {}
    amb::AmbisonicsPlayer& player() { return *w_._player; }
    QComboBox* audio() { return w_.audio_combo; }
    QComboBox* input() { return w_.input_combo; }
    QComboBox* output() { return w_.output_combo; }
    CascadingComboBox* render() { return w_.render_combo; }
    QSlider* volume() { return w_.volume_slider; }
    QLabel* volume_value() { return w_._volume_value; }
    QPushButton* reset() { return w_.reset_btn; }
    QLabel* status() { return w_.status_label; }
    QLabel* heading() { return w_.heading_label; }
    QLabel* placeholder() { return w_._placeholder; }
    // Takes 0 to 4 in the order Audio, Input, Output, Rendering, Volume, which is the order of the
    // captions the text test loops over. The index is not checked.
    QLabel* label(int i) {
        QLabel* labels[] = {w_._audio_label, w_._input_label, w_._output_label, w_._render_label, w_._volume_label};
        return labels[i];
    }
    QTimer* timer() { return w_._timer; }
    QToolButton* play() { return w_.play_btn; }
    QLabel* time() { return w_.time_label; }
    QSlider* seek() { return w_.seek_slider; }
    QLabel* legend() { return w_.sources_label; }
    // Runs one tick directly, so a test can render some frames and read the updated row without
    // waiting for the timer or turning the event loop.
    void tick() { w_._tick(); }
    void press() { w_._on_seek_pressed(); }
    // Stands for a drag of the seek handle to ms, counted in milliseconds from the start of the
    // loaded part, not of the whole take. The slider is set before the handler runs. Call press
    // first and release afterwards, as a hand would.
    void move(int ms) {
        w_.seek_slider->setSliderPosition(ms);
        w_._on_seek_moved();
    }
    void release() { w_._on_seek_released(); }
    // Hands the key straight to the window's handler, so neither a visible window nor keyboard
    // focus is needed. The handler returns before the event on the stack goes away.
    void view_key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        w_._on_view_key(event);
    }
    // The name has to be one the window has a dot for, such as "hats" or "rear_right", because the
    // lookup's result is dereferenced without a check.
    bool dot_lit(const std::string& name) { return w_._dots.find(name)->lit(); }
    // Reads the x scale only. A source that is not sounding has a scale of 0, so its dot takes no
    // room in the picture.
    float dot_scale(const std::string& name) { return w_._dots.find(name)->transform()->scale3D().x(); }
    LookView* view() { return w_.view.get(); }
    // Empty when there is nothing to choose from; otherwise the kind of source with its first and
    // end frame in the take.
    const std::optional<amb::AudioChoice>& source() const { return w_._source; }
    void retranslate() { w_._retranslate_ui(); }

private:
    AmbisonicsWindow& w_;
};

}  // namespace tarkel::views::testing

namespace {

using tarkel::views::testing::AmbisonicsWindowProbe;
using tarkel::views::testing::MarkingTranslator;

// One second in frames at the take's 48 kHz rate; section, span and length values are built from
// it.
constexpr std::int64_t SECOND = 48000;

// A two-section take of pass-through plane waves: "Talker alone" [0, 1 s) from ahead and
// "360 Distractor" [1 s, 3 s) from 90° left, both 20° up so Z is live.
std::shared_ptr<const amb::AmbisonicsTrack> take(std::string name = "take_01") {
    // Repeatable noise from a fixed seed, the same on each run. Unsigned overflow wraps, which the
    // generator relies on. The top 24 bits of the state become a value in [0, 1), then one in
    // [-0.1, 0.1). The first step gives state 1028884948, shifted to 4019081, which is about
    // 0.2396 and yields a sample near -0.052.
    std::vector<double> signal(3 * SECOND);
    unsigned state = 9;
    for (double& v : signal) {
        state = state * 1664525u + 1013904223u;
        v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
    }
    // One call fills all three seconds, so both sections carry the same wave from the same
    // direction, straight ahead and 0.35 rad (about 20°) up. They differ in name, range and the
    // spans below.
    tarkel::signal::AudioBuffer capsules = amb::testing::plane_wave(signal, 0.0, 0.35);
    std::vector<amb::Section> sections{amb::Section("Talker alone", 0, SECOND),
                                       amb::Section("360 Distractor", SECOND, 3 * SECOND)};
    // The numbers are first frame and end frame of the take, not a length: front_left sounds in
    // [48000, 96000). Since "360 Distractor" starts at frame 48000, that is the first second of
    // that part when it plays.
    std::vector<amb::SourceSpan> spans{amb::SourceSpan("hats", 0, 3 * SECOND),
                                       amb::SourceSpan("front_left", SECOND, 2 * SECOND)};
    return std::make_shared<const amb::AmbisonicsTrack>(std::move(name), std::move(capsules), 48000,
                                                        std::move(sections), std::move(spans));
}

std::vector<amb::InputChoice> inputs() { return {amb::InputChoice("Pellow board", 2, 4, {0, 1, 2, 3})}; }
// The device numbers 1 and 3 differ from the rows 0 and 1, so finding device 3 after picking row 1
// shows that the number was used and not the row.
std::vector<amb::OutputChoice> outputs() { return {{"Headphones", 1}, {"Speakers", 3}}; }

// One fake backend with the windows opened on it. The windows of a Rig share the backend's stream
// list, so a test with several windows has to know which one opened a stream last.
struct Rig {
    std::shared_ptr<FakeBackend> backend;
    tarkel::views::AmbisonicsServices services;
    /// By default the backend runs each posted call on the test's thread before the window's call
    /// returns; an owner of its own runs them as the program's does.
    explicit Rig(tarkel::audio::CallThread calls = tarkel::audio::CallThread::caller)
        : backend(std::make_shared<FakeBackend>(calls)) {
        // Qt needs the application object before the first widget is made, and tests open windows
        // right after building a Rig.
        tarkel::views::testing::test_application();
        backend->table = tarkel::audio::testing::linux_device_table();
        services.audio_backend = backend;
        // Offers binaural as the mode, yet a mode picked earlier in the run takes precedence when
        // a window opens.
        services.make_renderer = [] { return amb::testing::pass_through_renderer(true, amb::RENDER_BINAURAL); };
    }
    // Prepares the track with a renderer of its own that lives until this returns, apart from the
    // one the window gets from services.
    amb::PreparedTrack prepared(std::shared_ptr<const amb::AmbisonicsTrack> track = take()) const {
        auto renderer = amb::testing::pass_through_renderer(true);
        return amb::prepare(std::move(track), renderer.get());
    }
    // A window closed at the end of the test and kept to the end of the run: a Qt 3D window
    // leaves its aspect engine's nodes behind when it is deleted, which LeakSanitizer reports.
    AmbisonicsWindow* open(std::optional<amb::PreparedTrack> track, std::vector<amb::InputChoice> in,
                           std::vector<amb::OutputChoice> out, int input_index = 0, int output_index = 0) {
        // No track becomes an empty PreparedTrack, which the window takes as having no recording.
        // The lists are moved in, so each window has its own.
        auto window =
            std::make_unique<AmbisonicsWindow>(nullptr, track ? std::move(*track) : amb::PreparedTrack{}, std::move(in),
                                               std::move(out), input_index, output_index, services);
        // The window belongs to a unique_ptr. If closing also deleted it, the kept pointer would
        // refer to a destroyed window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The raw pointer has to be taken before the move on the next line, which leaves window
        // empty.
        opened.push_back(window.get());
        kept().push_back(std::move(window));
        return opened.back();
    }
    // Closes the windows while the backend and services members still exist, since members are
    // destroyed after this body. A test may have closed a window already; closing again does no
    // harm.
    ~Rig() {
        for (AmbisonicsWindow* window : opened) window->close();
    }
    static std::vector<std::unique_ptr<AmbisonicsWindow>>& kept() {
        // Allocated and never deleted, so no window destructor runs during static teardown, when
        // the application object may be gone. The static pointer keeps the list reachable, so the
        // windows do not count as leaked.
        static auto* windows = new std::vector<std::unique_ptr<AmbisonicsWindow>>;
        return *windows;
    }
    std::vector<AmbisonicsWindow*> opened;
    // Searches from the newest record back and returns the last output opened by any window of
    // this Rig, closed or still running, or null if there was none. A change of output opens a new
    // stream, so call this again afterwards instead of keeping the pointer.
    FakeStreamRecord* output_stream() const {
        for (auto it = backend->streams.rbegin(); it != backend->streams.rend(); ++it)
            if (!(*it)->is_input) return it->get();
        return nullptr;
    }
};

// The status line when there is nothing to report. Tests compare with it to show that no error and
// no reason for a disabled Play is displayed.
QString hint() {
    return "Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, double-click to face the talker. "
           "Listen on headphones: the sound turns with the view.";
}

}  // namespace

// Opens with output row 1 so that a default of row 0 would be noticed, and checks that filling the
// dropdowns neither started playback nor lost the initial choice.
TEST(AmbisonicsWindow, ConstructionAppliesTheDefaultsWithoutRunningAHandler) {
    Rig rig;
    // Capturing has to begin before the window opens, because the lines checked further down are
    // written while it is being built.
    tarkel::audio::testing::CapturedConsole err(tarkel::audio::testing::CapturedConsole::Which::err);
    auto w = rig.open(rig.prepared(), inputs(), outputs(), 0, 1);
    AmbisonicsWindowProbe probe(*w);
    EXPECT_EQ(probe.player().renderer().mode(), amb::RenderMode::binaural);
    EXPECT_EQ(probe.render()->currentData().toString(), "binaural");
    // The first fill picks "360 Distractor" and the construction loads its rows.
    EXPECT_EQ(probe.audio()->currentText(), "360 Distractor");
    ASSERT_TRUE(probe.source().has_value());
    // The choice holds frames of the whole take, 48000 to 144000, while the player's length is
    // their difference, 96000.
    EXPECT_EQ(*probe.source(), (amb::AudioChoice{"file", SECOND, 3 * SECOND}));
    EXPECT_EQ(probe.player().length(), 2 * SECOND);
    // Decibels to a linear factor: 10^(6/20) is about 1.995, so the default of +6 dB nearly
    // doubles the amplitude.
    EXPECT_NEAR(probe.player().gain(), std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_EQ(probe.volume_value()->text(), "+6 dB");
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_TRUE(probe.timer()->isActive());
    // 33 ms makes about 30 ticks a second.
    EXPECT_EQ(probe.timer()->interval(), 33);
    EXPECT_EQ(probe.output()->currentIndex(), 1);
    EXPECT_EQ(probe.heading()->text(), "Facing the talker");
    EXPECT_EQ(probe.status()->text(), hint());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Ambisonics \u2014 take_01"));
    // No OpenGL here: the placeholder and its line; the view exists for the head logic.
    ASSERT_NE(probe.placeholder(), nullptr);
    EXPECT_EQ(probe.placeholder()->text(), "The 3-D view needs OpenGL, which is not available here.");
    ASSERT_NE(probe.view(), nullptr);
    EXPECT_FALSE(probe.view()->isVisible());
    const std::string said = err.text();
    EXPECT_NE(said.find("[ambisonics] 3-D view unavailable: no OpenGL context\n"), std::string::npos);
    EXPECT_NE(said.find("[ambisonics] talker found at +0.0 deg; aligned to the front\n"), std::string::npos) << said;
    // Playing the loaded part opens the output picked by the index.
    w->toggle_play();
    // Until now no stream was needed; the first press opens one, on device 3, the entry at row 1.
    ASSERT_NE(rig.output_stream(), nullptr);
    EXPECT_EQ(rig.output_stream()->output.device, std::optional<int>(3));
}

// The 3-D table beside the program is one mutated so that HDF5 copies its heap onto itself (in
// this sanitized build that ends the process reading it): the table reader's process ends, the
// window opens horizontal only, and its log names the table as unreadable.
TEST(AmbisonicsWindow, OpensHorizontalOnlyWhenThe3DTableIsUnreadable) {
    const tarkel::testing::TempDir dir;
    // copy_file does not create missing folders, so the asset folder has to be there before the
    // two tables are copied in.
    std::filesystem::create_directories(dir.path() / "assets/ambisonics");
    std::filesystem::copy_file(std::filesystem::path(TARKEL_TEST_BIN_DIR) / amb::CAL_ASSET,
                               dir.path() / amb::CAL_ASSET);
    std::filesystem::copy_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/heap_overlap_table.nc",
                               dir.path() / amb::CAL4_ASSET);
    const tarkel::foundation::ShippedFolders folders =
        tarkel::foundation::shipped_folders_for(true, dir.path(), dir.path());
    Rig rig;
    // Replaces the Rig's pass-through factory before the window opens, as the renderer is made
    // from it then. The folders are captured by value, so the stored function does not depend on
    // this test's variable.
    rig.services.make_renderer = [folders] {
        return std::make_shared<amb::ViewRenderer>(std::nullopt, 48000, amb::RENDER_BINAURAL, std::nullopt, folders);
    };
    const tarkel::testing::ConsoleCapture console;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    // The missing height table costs the vertical part alone: the window still opens, shows its
    // usual hint and mentions the trouble in the log.
    EXPECT_FALSE(probe.player().renderer().has_z_calibration());
    EXPECT_EQ(probe.status()->text(), hint());
    // Stops in the middle of the sentence on purpose of matching: how the reader's process ended
    // follows there, and the test does not depend on it.
    const std::string line = "[ambisonics] 3D calibration unavailable, horizontal only: CalibrationReadError: " +
                             (dir.path() / amb::CAL4_ASSET).string() + ": unreadable (the table reader ";
    EXPECT_NE(console.out().find(line), std::string::npos) << console.out();
}

TEST(AmbisonicsWindow, NothingToPlayWithoutATrackOrInputs) {
    Rig rig;
    // Both indexes lie outside empty lists, one above and one below; the window must open all the
    // same.
    auto w = rig.open(std::nullopt, {}, {}, 5, -3);
    AmbisonicsWindowProbe probe(*w);
    EXPECT_EQ(probe.audio()->count(), 0);
    EXPECT_FALSE(probe.source().has_value());
    EXPECT_EQ(probe.status()->text(), "Nothing to play: no recording and no live input.");
    EXPECT_EQ(w->windowTitle(), "Ambisonics");
    w->toggle_play();
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_TRUE(rig.backend->streams.empty());

    // Indexes outside the lists are clamped.
    auto clamped = rig.open(rig.prepared(), inputs(), outputs(), 7, -2);
    AmbisonicsWindowProbe second(*clamped);
    // With a single input, row 7 becomes 0. Output -2 becomes 0 as well; a negative row would
    // leave a QComboBox with nothing selected.
    EXPECT_EQ(second.input()->currentIndex(), 0);
    EXPECT_EQ(second.output()->currentIndex(), 0);
    // A track without inputs offers only its parts; only inputs offer "Live Input" alone.
    EXPECT_EQ(second.audio()->count(), 3);
    // The three rows counted above are the two sections and "Live Input". With no track just the
    // last one remains, and it is selected from the start.
    auto live_only = rig.open(std::nullopt, inputs(), outputs());
    AmbisonicsWindowProbe third(*live_only);
    ASSERT_EQ(third.audio()->count(), 1);
    EXPECT_EQ(third.audio()->currentText(), "Live Input");
    EXPECT_TRUE(live_only->is_live_source());
}

// Without an output device nothing can be heard: Play is off with the reason in the status line,
// and neither the button's slot nor the Space key opens a stream.
TEST(AmbisonicsWindow, WithoutAnOutputDevicePlayIsDisabledAndSaysWhy) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), {});
    AmbisonicsWindowProbe probe(*w);
    // A part is loaded even here, so Play is off for want of an output and not for want of
    // something to play.
    ASSERT_TRUE(probe.source().has_value());
    EXPECT_EQ(probe.output()->count(), 0);
    EXPECT_FALSE(probe.play()->isEnabled());
    EXPECT_EQ(probe.status()->text(),
              "Nothing to play on: no audio output device. Connect headphones or speakers, "
              "then open this window again.");
    w->toggle_play();
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_EQ(rig.output_stream(), nullptr);
    EXPECT_FALSE(probe.play()->isEnabled());
    // Another Audio choice keeps the reason and the disabled button.
    probe.audio()->setCurrentIndex(0);
    EXPECT_FALSE(probe.play()->isEnabled());
    EXPECT_TRUE(probe.status()->text().startsWith("Nothing to play on: no audio output device."));

    // With an output, the same track plays.
    auto heard = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe second(*heard);
    EXPECT_TRUE(second.play()->isEnabled());
    EXPECT_EQ(second.status()->text(), hint());

    // The reason is drawn in the normal text colour, the hint in the pale one; grabbed as the
    // window first paints, before it was ever shown.
    const auto darkest_ink = [](QLabel& label) {
        // The label is grabbed out of its window, so its place has to be known. The window was not
        // shown yet, so its layout is run by hand after the resize. The darkest grey found, from 0
        // for black to 255 for white, stands for the ink; an empty picture would give 255.
        QWidget& window = *label.window();
        window.resize(1100, 720);
        window.layout()->activate();
        const QImage picture = window.grab(QRect(label.mapTo(&window, QPoint(0, 0)), label.size())).toImage();
        int darkest = 255;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) darkest = std::min(darkest, qGray(picture.pixel(x, y)));
        return darkest;
    };
    // The margins allow for smoothed glyph edges, which may not reach the full colour. With a text
    // grey of 0, for example, ink up to 40 still counts as the text colour.
    const int text = qGray(probe.status()->palette().color(QPalette::WindowText).rgb());
    const int pale = qGray(probe.status()->palette().color(QPalette::Mid).rgb());
    EXPECT_LE(darkest_ink(*probe.status()), text + 40) << "the reason in the text colour";
    EXPECT_GE(darkest_ink(*second.status()), pale - 10) << "the hint stays pale";
}

// Picks rows while stopped and while playing, then changes devices during playback, and checks
// what goes on, what restarts and what stops.
TEST(AmbisonicsWindow, ChoicesDevicesAndPlaybackFollowTheState) {
    // One change of the Audio row on a fresh window. A window starts on row 1, so both 0 and 2 are
    // real changes that reach the handler.
    struct Row {
        const char* name;
        bool playing_before;
        int choose;  // Audio row to pick, or -1
        bool expect_playing;
        // Picking live input leaves the file part loaded, so the third case still expects the
        // 96000 frames of "360 Distractor".
        std::int64_t expect_length;
    };
    const Row rows[] = {
        {"change while stopped only prepares", false, 0, false, SECOND},
        {"change while playing restarts the new part", true, 0, true, SECOND},
        {"live chosen while playing starts live", true, 2, true, 2 * SECOND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        auto w = rig.open(rig.prepared(), inputs(), outputs());
        AmbisonicsWindowProbe probe(*w);
        // The 1024 frames rendered here move the playhead off 0. Without them the check for a
        // restart at position 0 would pass even if nothing had restarted.
        if (row.playing_before) {
            w->toggle_play();
            ASSERT_TRUE(probe.player().is_playing());
            (void)rig.output_stream()->render(1024);
        }
        probe.audio()->setCurrentIndex(row.choose);
        EXPECT_EQ(probe.player().is_playing(), row.expect_playing);
        EXPECT_EQ(probe.player().length(), row.expect_length);
        if (row.expect_playing && row.choose != 2) {
            EXPECT_EQ(probe.player().position(), 0);
        }
        EXPECT_EQ(probe.player().is_live(), row.choose == 2 && row.expect_playing);
    }

    // An output change while playing keeps the position; a failing output stops with the error.
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    w->toggle_play();
    (void)rig.output_stream()->render(2048);
    probe.output()->setCurrentIndex(1);
    EXPECT_TRUE(probe.player().is_playing());
    EXPECT_EQ(probe.player().position(), 2048);
    // This is a newer record than the one rendered above: the change closed the way to the old
    // device and opened device 3, while the playhead stayed at frame 2048.
    EXPECT_EQ(rig.output_stream()->output.device, std::optional<int>(3));
    tarkel::audio::testing::CapturedConsole err(tarkel::audio::testing::CapturedConsole::Which::err);
    // From here on opening an output fails, so going back to row 0 stops playback. The message may
    // reach the status line by way of the event loop, hence the pumping below.
    rig.backend->refuse_output = true;
    probe.output()->setCurrentIndex(0);
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_TRUE(tarkel::views::testing::pump_until([&] {
        return probe.status()->text().startsWith("Audio device error: AudioDeviceError: Error opening OutputStream");
    })) << probe.status()->text().toStdString();
    EXPECT_NE(err.text().find("[ambisonics] AudioDeviceError: Error opening OutputStream"), std::string::npos);
    // The live window opened next uses the same backend and could not play while outputs are
    // refused.
    rig.backend->refuse_output = false;

    // An input change while live restarts live on the new input.
    auto two_inputs = inputs();
    two_inputs.emplace_back("Second board", 2, 4, std::array<int, 4>{3, 2, 1, 0});
    auto live = rig.open(std::nullopt, two_inputs, outputs());
    AmbisonicsWindowProbe live_probe(*live);
    live->toggle_play();
    ASSERT_TRUE(live_probe.player().is_live());
    // The list keeps records of earlier streams, so a restart shows as a larger count.
    const std::size_t streams = rig.backend->streams.size();
    live_probe.input()->setCurrentIndex(1);
    EXPECT_TRUE(live_probe.player().is_live());
    EXPECT_GT(rig.backend->streams.size(), streams);
    // Live with no current input: nothing starts, nothing is reported.
    live->toggle_play();
    EXPECT_FALSE(live_probe.player().is_playing());
    live_probe.input()->setCurrentIndex(-1);
    live->toggle_play();
    EXPECT_FALSE(live_probe.player().is_playing());
    EXPECT_EQ(live_probe.status()->text(), hint());
}

TEST(AmbisonicsWindow, TextsDropdownsAndTheRememberedMode) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    const QStringList captions{"Audio:", "Input:", "Output:", "Rendering:", "Volume:"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(probe.label(i)->text(), captions[i]);
    EXPECT_EQ(probe.reset()->text(), "Reset View");
    EXPECT_EQ(probe.reset()->toolTip(), "Face the talker again (or double-click the room).");
    EXPECT_EQ(probe.output()->toolTip(),
              "Where the sound plays. Use headphones: the sound turns with the view, as "
              "if you stood where the microphone stood.");
    EXPECT_EQ(probe.input()->toolTip(), "The live Pellow capture used when Audio is set to Live Input.");
    ASSERT_EQ(probe.render()->count(), 3);
    // The keys are what the program stores and compares; the names are shown and may be
    // translated.
    const QStringList keys{"beam", "stereo", "binaural"}, names{"Mono Beam", "Stereo Beam Pair", "Binaural"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(probe.render()->itemData(row).toString(), keys[row]);
        EXPECT_EQ(probe.render()->itemText(row), names[row]);
        // Two line breaks, so each description takes three lines in the dropdown.
        EXPECT_EQ(probe.render()->itemData(row, tarkel::views::DescriptionRole).toString().count('\n'), 2);
    }
    EXPECT_TRUE(probe.render()
                    ->itemData(1, tarkel::views::DescriptionRole)
                    .toString()
                    .startsWith(QString::fromUtf8("Two beams 45° left and right of where you\nlook")));
    const QStringList audio{"Talker alone", "360 Distractor", "Live Input"};
    for (int row = 0; row < 3; ++row) EXPECT_EQ(probe.audio()->itemText(row), audio[row]);

    // A mode picked here is where the next window starts.
    probe.render()->setCurrentIndex(1);
    EXPECT_EQ(probe.player().renderer().mode(), amb::RenderMode::stereo);
    w->close();
    // The mode is kept by the class and not by a window, which is why it can be read after the
    // close and reaches the next window.
    EXPECT_EQ(AmbisonicsWindow::last_render_mode(), "stereo");
    auto next = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe next_probe(*next);
    EXPECT_EQ(next_probe.render()->currentData().toString(), "stereo");
    EXPECT_EQ(next_probe.player().renderer().mode(), amb::RenderMode::stereo);
    // Going back to binaural also leaves the shared mode at the value that other tests expect of a
    // new window.
    next_probe.render()->setCurrentIndex(2);
    EXPECT_EQ(AmbisonicsWindow::last_render_mode(), "binaural");
}

// Sets up a state that differs from the defaults and is playing, then changes the language.
// Refilling a dropdown carelessly would show as a lost row, a change signal, a moved playhead or
// an extra stream.
TEST(AmbisonicsWindow, ALanguageChangeSwapsEveryTextAndTouchesNothingElse) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    probe.audio()->setCurrentIndex(0);
    probe.render()->setCurrentIndex(0);
    w->toggle_play();
    (void)rig.output_stream()->render(1024);
    const std::size_t streams = rig.backend->streams.size();
    // The spies are attached after the two picks above, so anything they count comes from the
    // language change.
    QSignalSpy audio_changes(probe.audio(), &QComboBox::currentIndexChanged);
    QSignalSpy render_changes(probe.render(), &QComboBox::currentIndexChanged);

    MarkingTranslator translator("AmbisonicsWindow");
    QCoreApplication::installTranslator(&translator);
    // Delivers the waiting language events now, without running the event loop, so the texts can
    // be read on the next lines.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const auto mark = [](const char* text) { return MarkingTranslator::mark(QString::fromUtf8(text)); };
    EXPECT_EQ(w->windowTitle(), mark("Ambisonics") + QString::fromUtf8(" \u2014 take_01"));
    EXPECT_EQ(probe.label(0)->text(), mark("Audio:"));
    EXPECT_EQ(probe.label(3)->text(), mark("Rendering:"));
    EXPECT_EQ(probe.reset()->text(), mark("Reset View"));
    EXPECT_EQ(probe.render()->itemText(0), mark("Mono Beam"));
    EXPECT_EQ(probe.audio()->itemText(2), mark("Live Input"));
    EXPECT_EQ(probe.audio()->itemText(0), "Talker alone") << "section names are not translated";
    EXPECT_EQ(probe.heading()->text(), mark("Facing the talker"));
    // The template is translated first and the number put in afterwards, so the marks surround the
    // whole text and "+6" replaces the placeholder inside it.
    EXPECT_EQ(probe.volume_value()->text(), mark("{db:+d} dB").replace("{db:+d}", "+6"));
    EXPECT_EQ(probe.placeholder()->text(), mark("The 3-D view needs OpenGL, which is not available here."));
    EXPECT_EQ(probe.status()->text(), mark("Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, "
                                           "double-click to face the talker. Listen on headphones: the sound turns "
                                           "with the view."));
    EXPECT_EQ(probe.audio()->count(), 3);
    EXPECT_EQ(probe.render()->count(), 3);
    EXPECT_EQ(probe.audio()->currentIndex(), 0);
    EXPECT_EQ(probe.render()->currentIndex(), 0);
    EXPECT_EQ(audio_changes.count(), 0);
    EXPECT_EQ(render_changes.count(), 0);
    EXPECT_TRUE(probe.player().is_playing());
    EXPECT_EQ(probe.player().position(), 1024);
    EXPECT_EQ(rig.backend->streams.size(), streams);
    // The translator serves the whole application, so it is taken out here and the events
    // delivered again; the last check shows the window returning to its source texts.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(probe.reset()->text(), "Reset View");
}

TEST(AmbisonicsWindow, TheHeadFollowsTheViewAndTheHeadingNamesIt) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    // The arguments are radians for pan, tilt and roll. Positive pan goes left and negative tilt
    // goes down. Turns add up: the second call leaves pan at 0 and the heading still says 135°
    // left.
    probe.view()->turn(std::numbers::pi * 135.0 / 180.0, 0.0, 0.0);
    EXPECT_EQ(probe.heading()->text(), QString::fromUtf8("Pan 135° left"));
    probe.view()->turn(0.0, -10.0 * std::numbers::pi / 180.0, 0.0);
    EXPECT_EQ(probe.heading()->text(), QString::fromUtf8("Pan 135° left · Tilt 10° down"));
    probe.reset()->click();
    EXPECT_EQ(probe.heading()->text(), "Facing the talker");
}

TEST(AmbisonicsWindow, LayoutKeepsItsWidthsAndWrapsTheStatus) {
    Rig rig;
    for (const QSize size : {QSize(1100, 720), QSize(1600, 900)}) {
        SCOPED_TRACE(size.width());
        // Names of 120 characters would stretch the dropdowns far beyond 320 pixels if their width
        // were not limited.
        auto w = rig.open(rig.prepared(), {amb::InputChoice(std::string(120, 'i'), 2, 4, {0, 1, 2, 3})},
                          {{std::string(120, 'o'), 1}});
        AmbisonicsWindowProbe probe(*w);
        w->resize(size);
        w->show();
        tarkel::views::testing::pump_until([&] { return w->isVisible(); });
        EXPECT_LE(probe.input()->width(), 320);
        EXPECT_LE(probe.output()->width(), 320);
        EXPECT_EQ(probe.volume()->width(), 110);
        EXPECT_GE(probe.heading()->width(), 240);
        EXPECT_GE(probe.placeholder()->height(), 300);
        // Measured while the hint is shown, before the long text replaces it.
        const int one_line = probe.status()->height();
        // The replacement turns 400 letters into 100 groups of three letters and a space. Word
        // wrap needs these spaces; one unbroken run would offer no place to break.
        probe.status()->setText(QString("Audio device error: ") + QString(400, 'x').replace("xxxx", "xxx "));
        tarkel::views::testing::pump_for(std::chrono::milliseconds(50));
        EXPECT_GT(probe.status()->heightForWidth(probe.status()->width()), one_line);
        // The placeholder's text shows: dark pixels in its middle band.
        const QImage image = probe.placeholder()->grab().toImage();
        // Looks at a band 24 pixels high around the middle, where the centred line of text lies,
        // so dark borders at the top or bottom do not count.
        const int dark = tarkel::views::testing::count_pixels(
            image, [](QColor c) { return c.lightness() < 100; }, QRect(0, image.height() / 2 - 12, image.width(), 24));
        EXPECT_GT(dark, 50);
        w->close();
    }
}

TEST(AmbisonicsWindow, TheTransportRowFollowsThePlayer) {
    Rig rig;
    auto nothing = rig.open(std::nullopt, {}, {});
    AmbisonicsWindowProbe none(*nothing);
    EXPECT_FALSE(none.play()->isEnabled());
    EXPECT_FALSE(none.seek()->isEnabled());
    EXPECT_FALSE(none.input()->isEnabled());
    EXPECT_EQ(none.play()->toolTip(), "Play");

    // This window goes on playing while the next one is tested. Once that one starts,
    // output_stream returns its stream, being the newest.
    auto live = rig.open(std::nullopt, inputs(), outputs());
    AmbisonicsWindowProbe l(*live);
    EXPECT_EQ(l.time()->text(), "Live (stopped)");
    EXPECT_FALSE(l.seek()->isEnabled());
    live->toggle_play();
    EXPECT_EQ(l.time()->text(), "Live");
    EXPECT_EQ(l.play()->toolTip(), "Pause");

    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    EXPECT_EQ(probe.time()->text(), "0:00 / 0:02");
    EXPECT_TRUE(probe.seek()->isEnabled());
    // The slider counts milliseconds: 96000 frames at 48 per millisecond make 2000.
    EXPECT_EQ(probe.seek()->maximum(), 2000);
    w->toggle_play();
    for (int i = 0; i < 66; ++i) (void)rig.output_stream()->render(1024);  // 67 584 frames: 1.408 s
    probe.tick();
    EXPECT_EQ(probe.time()->text(), "0:01 / 0:02");
    // 67584 / 48 = 1408 ms. The label drops the fraction of a second, so it reads 0:01.
    EXPECT_EQ(probe.seek()->value(), 1408);
    EXPECT_EQ(probe.play()->toolTip(), "Pause");

    // Held: the value stays where the hand is, the label follows it; release seeks 48 × ms.
    probe.press();
    probe.move(500);
    // Playback runs on during the drag, to frame 71680 or about 1493 ms. A tick that ignored the
    // held handle would pull the slider there from 500.
    for (int i = 0; i < 4; ++i) (void)rig.output_stream()->render(1024);
    probe.tick();
    EXPECT_EQ(probe.seek()->value(), 500);
    EXPECT_EQ(probe.time()->text(), "0:00 / 0:02");
    probe.release();
    EXPECT_EQ(probe.player().position(), 500 * 48);
    EXPECT_TRUE(probe.player().is_playing());
    // Seeking while paused moves the playhead too.
    w->toggle_play();
    probe.press();
    probe.move(1750);
    probe.release();
    EXPECT_EQ(probe.player().position(), 1750 * 48);
    // No tick was run since the release, so the release itself refreshed the label. 1750 ms is cut
    // to 0:01, not rounded up.
    EXPECT_EQ(probe.time()->text(), "0:01 / 0:02");

    // Run past the end: the tick pauses and shows it paused, the playhead at the end.
    w->toggle_play();
    // From frame 84000 there are 12000 left, which take 12 blocks of 1024. The limit of 20 ends
    // the loop if the stream should fail to stop.
    for (int i = 0; i < 20 && rig.output_stream()->running(); ++i) (void)rig.output_stream()->render(1024);
    ASSERT_TRUE(probe.player().finished());
    probe.tick();
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_EQ(probe.play()->toolTip(), "Play");
    EXPECT_EQ(probe.time()->text(), "0:02 / 0:02");
    EXPECT_EQ(probe.seek()->value(), 2000);
}

TEST(AmbisonicsWindow, DotsAndLegendFollowTheSchedule) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    // "360 Distractor" is [1 s, 3 s): the talker throughout, front_left for its first second.
    EXPECT_TRUE(probe.dot_lit("hats"));
    EXPECT_TRUE(probe.dot_lit("front_left"));
    EXPECT_FALSE(probe.dot_lit("rear_right"));
    EXPECT_GT(probe.dot_scale("front_left"), 0.0f);
    EXPECT_EQ(probe.dot_scale("rear_right"), 0.0f);
    // The window was not shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the legend would appear if the window did.
    EXPECT_TRUE(probe.legend()->isVisibleTo(w));
    const QString both = probe.legend()->text();
    EXPECT_NE(both.indexOf("fb8c00"), -1);
    w->toggle_play();
    // 47 blocks are the fewest that pass one second, as 46 reach just 47104 frames. Frame 48128 of
    // the part is frame 96128 of the take, beyond the end of front_left at 96000.
    for (int i = 0; i < 47; ++i) (void)rig.output_stream()->render(1024);  // 48 128 frames: past 1 s
    probe.tick();
    EXPECT_TRUE(probe.dot_lit("hats"));
    EXPECT_FALSE(probe.dot_lit("front_left"));
    EXPECT_EQ(probe.dot_scale("front_left"), 0.0f);
    EXPECT_NE(probe.legend()->text(), both);
    // Scrubbing lights by the handle.
    probe.press();
    // The playhead is past the first second, but the handle at 200 ms means frame 9600 of the
    // part, or 57600 of the take, where front_left sounds.
    probe.move(200);
    probe.tick();
    EXPECT_TRUE(probe.dot_lit("front_left"));
    EXPECT_EQ(probe.legend()->text(), both);
    probe.release();

    // Without spans the legend is hidden.
    auto plain = std::make_shared<amb::AmbisonicsTrack>(*take());
    // take returns a pointer to a const track, so a copy is made whose sources can be cleared.
    plain->sources.clear();
    auto bare = rig.open(rig.prepared(plain), {}, outputs());
    AmbisonicsWindowProbe bare_probe(*bare);
    EXPECT_FALSE(bare_probe.legend()->isVisibleTo(bare));
    EXPECT_FALSE(bare_probe.dot_lit("hats"));
}

TEST(AmbisonicsWindow, KeysOfTheViewAndClosing) {
    Rig rig;
    auto w = rig.open(rig.prepared(), inputs(), outputs());
    AmbisonicsWindowProbe probe(*w);
    probe.view_key(Qt::Key_Space);
    EXPECT_TRUE(probe.player().is_playing());
    // Space toggles with Shift held too, while a key the window does not use, such as Page Up
    // below, leaves playback alone.
    probe.view_key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(probe.player().is_playing());
    probe.view_key(Qt::Key_PageUp);
    EXPECT_FALSE(probe.player().is_playing());
    // Shown first, since a window that was hidden all along could not prove that Escape closes it.
    w->show();
    tarkel::views::testing::pump_until([&] { return w->isVisible(); });
    probe.view_key(Qt::Key_Space);
    ASSERT_TRUE(probe.player().is_playing());
    // The tick must be stopped before the player lets its stream go, or a tick could read a
    // player half closed.
    std::optional<bool> ticking_at_halt;
    rig.output_stream()->on_halt = [&] {
        // Keeps the first halt only, as a later one during closing would find the timer stopped
        // anyway and hide a wrong order.
        if (!ticking_at_halt) ticking_at_halt = probe.timer()->isActive();
    };
    probe.view_key(Qt::Key_Escape);
    EXPECT_EQ(ticking_at_halt, std::optional<bool>(false));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(probe.timer()->isActive());
    EXPECT_FALSE(probe.player().is_playing());
    EXPECT_TRUE(rig.output_stream()->closed);
    w->close();
    // After Escape the window is closed twice more, by close and by done with some other result;
    // the repeats must find nothing left to stop.
    w->done(7);
    EXPECT_FALSE(probe.player().is_playing());
    // A seek with nothing loaded is no error.
    auto nothing = rig.open(std::nullopt, {}, {});
    AmbisonicsWindowProbe none(*nothing);
    none.press();
    none.release();
    EXPECT_EQ(none.player().position(), 0);
}

namespace {

// A device that stops answering: a call that reaches the hook holds the owner's worker until the
// test lets go (30 s at most).
struct Hang {
    // Both flags are atomic because the hook sets and reads them on the owner's worker while the
    // test's thread does the same. holding is not cleared again, so "held now" means holding and
    // not yet released.
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    // The returned function refers back to this object, so the Hang has to live as long as a call
    // may still reach the hook.
    std::function<void()> hook() {
        return [this] {
            // After the release the hook lets calls through at once, so it can stay installed
            // while the stream is closed and opened again.
            if (released.load()) return;
            // Set before the wait, so the test can tell a call that is stuck in the device from
            // one that has not got there.
            holding.store(true);
            (void)tarkel::testing::eventually([this] { return released.load(); }, std::chrono::seconds(30));
        };
    }
};

}  // namespace

// Play and stop over a device that holds the call: the press returns while the owner's worker is
// held, the window's event loop turns throughout (a 10 ms timer keeps firing), the stream is
// reported abandoned with the owner's text once it gives up, and once the device lets go the
// stream given up on is closed and the next press plays again.
TEST(AmbisonicsWindowHang, APressReturnsWhileTheDeviceHoldsItsCallAndPlaysAgainOnceItLetsGo) {
    const std::string capture = std::string(tarkel::audio::DEVICE_NOT_ANSWERING);
    const std::string output = std::string(tarkel::audio::OUTPUT_NOT_ANSWERING);
    // For live input the held call is the capture's and for the take the output's, which decides
    // the text expected.
    struct Case {
        const char* what;
        bool live;     // Live Input, else the take
        bool in_open;  // the open hangs, else the stop of the running stream
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"the stop of the live capture", true, false, capture},
        {"the open of the live capture", true, true, capture},
        {"the stop of the take's output", false, false, output},
        {"the open of the take's output", false, true, output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tarkel::audio::testing::CapturedConsole err;
        Rig rig(tarkel::audio::CallThread::owner);
        auto w = c.live ? rig.open(std::nullopt, inputs(), outputs()) : rig.open(rig.prepared(), inputs(), outputs());
        AmbisonicsWindowProbe probe(*w);
        // Read once the owner has run every call posted so far: it writes the backend's records.
        const auto last = [&](bool input) -> FakeStreamRecord* {
            for (auto it = rig.backend->streams.rbegin(); it != rig.backend->streams.rend(); ++it)
                if ((*it)->is_input == input) return it->get();
            return nullptr;
        };
        const auto running = [&] {
            // The worker writes the stream list and the records, so its posted calls must be
            // finished before this thread reads them. Live needs both an output and an input
            // running; the take needs an output.
            rig.backend->owner().drain();
            const FakeStreamRecord* out = last(false);
            const FakeStreamRecord* in = last(true);
            return out && out->running() && (!c.live || (in && in->running()));
        };
        Hang hang;
        // To hold an open, the hook goes in before anything starts and the press further down is
        // the one that plays. To hold a stop, playback is started and confirmed first, so that
        // same press stops it. last(c.live) picks the input record for live and the output record
        // for the take.
        if (c.in_open) {
            rig.backend->on_open = hang.hook();
        } else {
            w->toggle_play();
            ASSERT_TRUE(running());
            last(c.live)->on_halt = hang.hook();
        }
        int ticks_while_held = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The timer belongs to the test's thread and fires only while that thread's event loop
            // turns. Counting just during the hold proves that the window was not blocked then.
            if (hang.holding.load() && !hang.released.load()) ++ticks_while_held;
        });
        ticker.start(10);

        w->toggle_play();
        // The owner has not yet given up on the call at this point, so the press cannot have
        // waited for it.
        EXPECT_TRUE(rig.backend->owner().answering()) << "the press returned only once the owner gave up";
        const std::string shown = "Audio device error: " + c.reason;
        // Waits for both signs: at least five ticks during the hold and the reason in the status
        // line. The release comes later, so the message must appear while the device is still
        // stuck.
        ASSERT_TRUE(tarkel::views::testing::pump_until(
            [&] { return ticks_while_held >= 5 && probe.status()->text().toStdString() == shown; },
            std::chrono::seconds(10)))
            << probe.status()->text().toStdString();
        EXPECT_TRUE(hang.holding.load());
        EXPECT_FALSE(probe.player().is_playing());
        EXPECT_FALSE(probe.player().is_live());
        EXPECT_EQ(probe.play()->toolTip(), "Play");
        EXPECT_NE(err.text().find("[ambisonics] " + c.reason + "\n"), std::string::npos) << err.text();

        // The release has to come before the drain, which waits for the worker and would otherwise
        // sit behind the held call.
        hang.released.store(true);
        rig.backend->owner().drain();
        EXPECT_EQ(rig.backend->open_count(), 0u) << "the stream given up on is closed once the device lets go";
        w->toggle_play();
        EXPECT_TRUE(running()) << "the next press plays again";
        EXPECT_TRUE(probe.player().is_playing());
        EXPECT_EQ(probe.player().is_live(), c.live);
    }
}
