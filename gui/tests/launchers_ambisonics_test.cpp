/*
 * Drives the main window's path into the Ambisonics window: when a block's button shows, what a
 * click does while the track is prepared, how cancelling and failures are reported, and which
 * track, source spans and inputs are handed over. The fixture wraps the window factory so that the
 * windows it delivers to the launchers slice are also recorded for the tests. With the manual
 * launcher the preparation waits until it is run by name, so a test schedules `while_preparing`
 * first and then clicks or calls the factory, which turns the event loop until the preparation has
 * ended. The later tests call the slice's helpers directly and compare their results.
 */
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/worker_set.h"
#include "gui/devices_slice.h"  // InputDeviceRow's metatype
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/input_device_list.h"
#include "gui/model/label_sidecar.h"
#include "gui/playback_slice.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "signal/invalid_argument.h"
#include "tarkel_test_paths.h"
#include "views/ambisonics_preparation_dialog.h"
#include "views/ambisonics_window.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QShortcut>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace amb = ambisonics;
namespace fs = std::filesystem;

// Serves both as the file that is read and, as a string, as the key the block is registered and
// clicked under.
const fs::path DEMO = fs::path(TARKEL_TEST_BIN_DIR) / "assets" / "demo" / "pellow_demo.wav";

// The main window over fakes with the program's Ambisonics window behind its button. The windows
// it opens are kept to the end of the run: a Qt 3D window leaves its aspect engine's nodes behind
// when it is deleted, which LeakSanitizer reports.
class LaunchersAmbisonicsTest : public WindowTest {
protected:
    LaunchersAmbisonicsTest() {
        // The hook wraps the factory instead of replacing it, so the tests run the real
        // preparation and window. The callback is intercepted to reach each window before the
        // slice does.
        ctx().deps.ambisonics_window = [this](QWidget* parent, const std::optional<amb::AmbisonicsTrack>& track,
                                              AmbisonicsSourcesRead read_sources,
                                              const std::vector<amb::InputChoice>& inputs,
                                              const std::vector<amb::OutputChoice>& outputs, int input_index,
                                              int output_index, AmbisonicsWindowDone done) {
            ambisonics_window_factory(seams_.backend, seams_.launcher)(
                parent, track, std::move(read_sources), inputs, outputs, input_index, output_index,
                [this, done](std::variant<QDialog*, Cancelled, std::exception_ptr> opened) {
                    // A cancellation or an exception is passed on untouched and leaves `opened_`
                    // as it was, so an empty `opened_` means that no window was delivered.
                    if (QDialog** window = std::get_if<QDialog*>(&opened)) {
                        (*window)->setAttribute(Qt::WA_DeleteOnClose, false);
                        // The pointer stays valid after the window is closed because
                        // delete-on-close has just been turned off.
                        opened_.push_back(*window);
                    }
                    done(std::move(opened));
                });
        };
    }
    // Runs before the base class is torn down, so the main window still exists while its dialogs
    // are closed and detached.
    ~LaunchersAmbisonicsTest() override {
        // The vector is never freed. The static pointer keeps it, and the windows it lists,
        // reachable, which LeakSanitizer does not count as a leak.
        static auto* kept = new std::vector<QDialog*>;
        for (QDialog* window : opened_) {
            window->close();
            // Without this the main window would delete the dialog along with its other children.
            window->setParent(nullptr);
            kept->push_back(window);
        }
    }
    LaunchersSlice& launchers() { return probe().launchers(); }

    // The Pellow demo take loaded with its label sections, its block on the Pellow kit.
    FileWidget& demo_block() {
        // Filled in by the read below; the record and the label sections both need the file's real
        // rate.
        int rate = 0;
        signal::AudioBuffer audio = audio::read_sound_file(DEMO, &rate);
        auto record = std::make_shared<LoadedFile>(
            LoadedFile::Fields{.path = DEMO.string(),
                               .basename = "pellow_demo",
                               .sample_rate = rate,
                               .n_channels = static_cast<int>(audio.channels()),
                               .audio = audio,
                               .key = DEMO.string(),
                               .loaded_samples = static_cast<std::int64_t>(audio.frames())});
        testing::SliceAccess::fields(*record).sections = read_label_sections(DEMO, rate);
        probe().register_file(record);
        FileWidget& fw = writable(probe().files()._create_file_widget(DEMO.string(), *record));
        EXPECT_TRUE(fw.set_selected_hardware("Pellow"));
        // The tests look at the button straight after this, so its state is brought up to date
        // with the kit just chosen.
        playback()._update_record_btns_enabled();
        statuses_.clear();  // the block's own start (its tracks' processing)
        return fw;
    }
    bool space_on() { return probe().ui().space_shortcut->isEnabled(); }

    // Hands the preparation's dialog to `during` once it is up, before the preparation's
    // worker (kept by the manual launcher until then) has run; by default it just runs it.
    void while_preparing(std::function<void(AmbisonicsPreparationDialog&)> during = {}) {
        // A zero timer fires when the event loop next turns, so this must be called before the
        // click or `open` that starts the preparation. Naming the main window as context drops the
        // call if that window is destroyed first.
        QTimer::singleShot(0, window_.get(), [this, during = std::move(during)] {
            auto* dialog = window_->findChild<AmbisonicsPreparationDialog*>();
            // A failed assertion leaves just this lambda: the test goes on, and the worker is not
            // run.
            ASSERT_NE(dialog, nullptr);
            // An empty function tests false and is skipped. A failed assertion inside `during`
            // returns from `during` alone, so the worker still runs afterwards.
            if (during) during(*dialog);
            run_preparation();
        });
    }
    // False means that no job of this name was waiting, which the tests use to show that the
    // worker has already run or was never started.
    bool run_preparation() { return seams_.manual->run_named("ambisonics-prepare"); }
    // The block's button, then the event loop turned until a preparation it started has ended.
    void click(FileWidget& fw) {
        // The wait is for the dialog to go, not for a window to come, so it ends alike after
        // success, failure and cancelling. When the click starts no preparation the condition
        // holds at once.
        fw.ambisonics_btn()->click();
        EXPECT_TRUE(views::testing::pump_until(
            [this] { return window_->findChild<AmbisonicsPreparationDialog*>() == nullptr; }, std::chrono::minutes(1)));
    }
    // The factory's window over the main window once its preparation has ended; its failure
    // rethrown.
    QDialog* open(const AmbisonicsWindowFactory& factory, const std::optional<amb::AmbisonicsTrack>& track,
                  AmbisonicsSourcesRead read_sources = {}) {
        // Shared with the callback, because after a timeout the callback could still run when this
        // function has returned and its locals are gone.
        auto opened = std::make_shared<std::optional<std::variant<QDialog*, Cancelled, std::exception_ptr>>>();
        factory(window_.get(), track, std::move(read_sources), {}, {}, 0, 0,
                [opened](auto result) { *opened = std::move(result); });
        EXPECT_TRUE(views::testing::pump_until([&] { return opened->has_value(); }, std::chrono::minutes(1)));
        // After a timeout there is no result to unpack; the expectation above has already recorded
        // the failure, and callers must check for null.
        if (!opened->has_value()) return nullptr;
        // The first star goes through the shared pointer, the second through the optional, which
        // leaves the variant whose address `get_if` takes.
        if (const auto* error = std::get_if<std::exception_ptr>(&**opened)) std::rethrow_exception(*error);
        if (std::holds_alternative<Cancelled>(**opened)) throw Cancelled();
        return std::get<QDialog*>(**opened);
    }
    // Finds windows through their parent, so a closed window that has not been deleted is still
    // listed.
    QList<AmbisonicsWindow*> windows() { return window_->findChildren<AmbisonicsWindow*>(); }

    // Windows in the order they were delivered. Tests that call the factory directly bypass the
    // wrapper, so they must turn off delete-on-close and add their window here themselves.
    std::vector<QDialog*> opened_;
};

TEST_F(LaunchersAmbisonicsTest, TheButtonShowsForThePellowKitOnlyWhereTheListeningWindowIsOffered) {
    FileWidget& fw = demo_block();
    ASSERT_TRUE(launchers()._pellow_iface());
    // With the Pellow kit the button is hidden in just one case, an installed build off the
    // development channel. The last row has both build settings in favour, so the kit alone must
    // hide the button.
    const struct {
        const char* name;
        bool installed;
        bool dev_channel;
        const char* kit;
        bool shown;
    } rows[] = {
        {"source tree, Pellow", false, false, "Pellow", true},
        {"installed, stable channel", true, false, "Pellow", false},
        {"installed, development channel", true, true, "Pellow", true},
        {"another kit", false, true, "External", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ctx().deps.installed_build = row.installed;
        ctx()._is_dev_channel = row.dev_channel;
        ASSERT_TRUE(fw.set_selected_hardware(row.kit));
        playback()._update_record_btns_enabled();
        // `isVisibleTo` asks whether the button would show if the block did, so the result does
        // not depend on the main window being on screen.
        EXPECT_EQ(fw.ambisonics_btn()->isVisibleTo(&fw), row.shown);
    }
    // A program without the window shows none.
    ASSERT_TRUE(fw.set_selected_hardware("Pellow"));
    // Pellow is selected again first, since the last row left another kit chosen and that would
    // hide the button by itself. Assigning null empties the function.
    ctx().deps.ambisonics_window = nullptr;
    EXPECT_FALSE(playback()._ambisonics_button_applies(fw));
}

TEST_F(LaunchersAmbisonicsTest, AClickOpensTheDemoTakeAndSpaceBelongsToTheWindowUntilItCloses) {
    FileWidget& fw = demo_block();
    ASSERT_TRUE(fw.ambisonics_btn()->isVisibleTo(&fw));
    ASSERT_TRUE(fw.ambisonics_btn()->isEnabled());
    std::vector<int> shown_values;
    while_preparing([&](AmbisonicsPreparationDialog& dialog) {
        EXPECT_EQ(dialog.labelText(), QString::fromUtf8("Preparing pellow_demo for the Ambisonics window…"));
        EXPECT_EQ(dialog.parentWidget(), window_.get());
        EXPECT_TRUE(windows().empty()) << "the window waits for the prepared track";
        // Connected while the worker is still held back, so no progress from it is missed. The
        // dialog as context ends the connection with the dialog.
        QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged, &dialog,
                         [&](int value) { shown_values.push_back(value); });
    });
    click(fw);
    ASSERT_EQ(opened_.size(), 1u) << (statuses_.empty() ? "" : statuses_.back());
    // The worker's progress reached the dialog, never falling, to the end of the bar.
    ASSERT_FALSE(shown_values.empty());
    // Equal neighbours would pass as sorted; a step backwards would not.
    EXPECT_TRUE(std::ranges::is_sorted(shown_values));
    EXPECT_EQ(shown_values.back(), AmbisonicsPreparationDialog::STEPS);
    EXPECT_EQ(window_->findChild<AmbisonicsPreparationDialog*>(), nullptr);
    QDialog& window = *opened_[0];
    EXPECT_EQ(window.parentWidget(), window_.get());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window.windowTitle().toStdString(), "Ambisonics \u2014 pellow_demo");
    EXPECT_FALSE(space_on());
    // The window outlives its closing here, so Space must come back on the close itself and not on
    // the window's destruction.
    window.close();
    EXPECT_TRUE(space_on());
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(LaunchersAmbisonicsTest, ACancelledPreparationOpensNothingAndLeavesTheMainWindowAsItWas) {
    FileWidget& fw = demo_block();
    const struct {
        const char* name;
        // Called with the dialog up and the worker not yet run; `while_preparing` runs the worker
        // right after it, so the worker meets a preparation that is already cancelled.
        std::function<void(AmbisonicsPreparationDialog&)> cancel;
    } ways[] = {
        {"Cancel pressed before the worker's first check",
         [](AmbisonicsPreparationDialog& dialog) { dialog.findChild<QPushButton*>()->click(); }},
        {"the dialog shown by itself, then closed",
         [](AmbisonicsPreparationDialog& dialog) {
             // Turns the event loop from inside the timer's callback until the dialog has shown
             // itself, as the close is meant to act on a visible dialog.
             ASSERT_TRUE(views::testing::pump_until([&] { return dialog.isVisible(); }));
             dialog.close();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way must produce exactly one message, so the one from the round before is removed.
        statuses_.clear();
        while_preparing(way.cancel);
        // Shows that cancelling is not logged as a failure: the status line is the sole trace.
        tarkel::testing::CapturedStderr err;
        click(fw);
        EXPECT_EQ(statuses_, std::vector<std::string>{"Opening the Ambisonics window was cancelled."});
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(opened_.empty());
        EXPECT_TRUE(windows().empty());
        EXPECT_EQ(window_->findChild<AmbisonicsPreparationDialog*>(), nullptr);
        EXPECT_TRUE(space_on());
        EXPECT_FALSE(run_preparation()) << "the worker has run";
    }
    // Nothing was left behind: the next click opens the window.
    while_preparing();
    click(fw);
    // The count is one in total, since the cancelled rounds added nothing.
    EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(LaunchersAmbisonicsTest, TheFactoryPreparesOnItsWorkerAndHandsItsFailureBack) {
    // Built directly, without the fixture's wrapper, so the windows from here on are kept by hand.
    const AmbisonicsWindowFactory factory = ambisonics_window_factory(seams_.backend, seams_.launcher);
    // Without a recording there is nothing to prepare, but the tables are read on the worker all
    // the same: a table the reader cannot finish never holds the GUI thread.
    while_preparing(
        [&](AmbisonicsPreparationDialog&) { EXPECT_TRUE(windows().empty()) << "the window waits for its tables"; });
    QDialog* live_only = open(factory, std::nullopt);
    ASSERT_NE(live_only, nullptr);
    live_only->setAttribute(Qt::WA_DeleteOnClose, false);
    opened_.push_back(live_only);
    // `started()` keeps the names of earlier jobs as well, which is why the same name is expected
    // twice further down.
    EXPECT_EQ(seams_.manual->started(), std::vector<std::string>{"ambisonics-prepare"});

    // The resampler's refusal on the worker reaches the caller as the very error.
    const amb::AmbisonicsTrack bad("bad", signal::AudioBuffer::matrix(48, 4), 0);
    while_preparing();
    try {
        (void)open(factory, bad);
        ADD_FAILURE() << "a window was built";
    } catch (const signal::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "bad rates: 0 -> 48000");
    }
    EXPECT_EQ(seams_.manual->started(), (std::vector<std::string>{"ambisonics-prepare", "ambisonics-prepare"}));
    // The failed preparation left no window behind. The size is tested first, so the list is not
    // indexed when it is empty.
    EXPECT_TRUE(windows().size() == 1u && windows()[0] == live_only);

    // On a thread of its own, as in the program: a 44.1 kHz take comes back at 48 kHz, its
    // progress and its end woken into the wait from the worker.
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(44100, 4);
    // Each channel gets its own frequency, so the four differ: at frame 100 the first holds
    // sin(1.0) and the second sin(2.0).
    for (std::size_t f = 0; f < capsules.frames(); ++f)
        for (std::size_t k = 0; k < 4; ++k)
            capsules(f, k) = static_cast<float>(std::sin(0.01 * static_cast<double>(f * (k + 1))));
    const amb::AmbisonicsTrack take("take", std::move(capsules), 44100, {{"Part", 0, 44100}});
    // Its source spans are read there too, before the track is brought to 48 kHz.
    std::atomic<bool> read_on_the_gui_thread = true;
    const std::thread::id gui_thread = std::this_thread::get_id();
    // No `while_preparing` here: the job starts on a real thread by itself, and `open` just waits
    // for it.
    QDialog* threaded =
        open(ambisonics_window_factory(seams_.backend, std::make_shared<foundation::ThreadLauncher>()), take, [&] {
            // The flag starts out true, so a read that never ran would fail the check below as
            // surely as one on the GUI thread. It is atomic because the worker writes it and the
            // test reads it.
            read_on_the_gui_thread = std::this_thread::get_id() == gui_thread;
            return std::vector<amb::SourceSpan>{{"hats", 0, 44100}};
        });
    ASSERT_NE(threaded, nullptr);
    threaded->setAttribute(Qt::WA_DeleteOnClose, false);
    opened_.push_back(threaded);
    EXPECT_EQ(threaded->windowTitle().toStdString(), "Ambisonics \u2014 take");
    EXPECT_FALSE(read_on_the_gui_thread);
    auto* shown = qobject_cast<AmbisonicsWindow*>(threaded);
    ASSERT_NE(shown, nullptr);
    // The span begins at sample 0, so its source already counts as playing in a window nobody has
    // touched.
    EXPECT_EQ(shown->playing_sources(), (std::set<std::string, std::less<>>{"hats"}));
}

// A recording's source spans come from its transcript sidecar when the read runs; a sidecar past
// its cap is refused unread with one line, and the window opens without sources.
TEST_F(LaunchersAmbisonicsTest, TheSourceSpansAreReadFromTheSidecarWhenTheReadRuns) {
    const tarkel::testing::TempDir dir;
    const auto file = recording((dir.path() / "take.wav").string(), 4, 48000, 10);
    // Creating the read touches no result yet: the same object is called three times below and
    // follows the file on disk each time.
    const AmbisonicsSourcesRead read = LaunchersSlice::_ambisonics_sources(*file);
    EXPECT_TRUE(read().empty()) << "no sidecar";
    const auto sidecar = dir.write("take_transcript.txt", "0.5\t1.5\thats: hello\n");
    // Seconds become samples at the recording's rate: 0.5 × 48000 = 24000 and 1.5 × 48000 = 72000.
    // The text before the colon names the source, and the span is not cut to the recording's 10
    // frames.
    EXPECT_EQ(read(), (std::vector<amb::SourceSpan>{{"hats", 24000, 72000}}));

    // One byte past the cap is the smallest size that must be refused.
    std::filesystem::resize_file(sidecar, foundation::TRANSCRIPT_MAX_BYTES + 1);
    tarkel::testing::CapturedStderr err;
    EXPECT_TRUE(read().empty());
    EXPECT_EQ(err.text(), "[ambisonics] " + sidecar.string() + ": larger than 4 MiB\n");
}

TEST_F(LaunchersAmbisonicsTest, BusyAudioAndAFailingWindowOpenNothingAndSaySo) {
    demo_block();
    const std::string key = DEMO.string();
    // A recording running or the file player playing: said, and left running.
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    launchers()._on_ambisonics_clicked(key);
    EXPECT_TRUE(recorder().recording_path());
    testing::SliceAccess::recording_path(recorder()).reset();
    // 4800 frames at 48 kHz are a tenth of a second of silence, enough for the player to be
    // playing during the click that follows.
    ctx().player->load_mono(signal::AudioBuffer::matrix(4800, 1), 48000);
    ctx().player->play();
    launchers()._on_ambisonics_clicked(key);
    EXPECT_TRUE(ctx().player->is_playing());
    ctx().player->pause();
    const std::string busy = "Stop playback first — the Ambisonics window uses the audio devices itself.";
    // One message for each of the two refusals.
    EXPECT_EQ(statuses_, (std::vector<std::string>{busy, busy}));

    // The kit listed, but the shipped module bound to it exporting nothing: no interface to read
    // its capsules with.
    {
        kits::KitRegistry& registry = kits::kit_registry();
        // Copied before the registry is emptied, since the interfaces must be attached again for
        // whatever uses the registry next.
        const std::vector<kits::KitInterfacePtr> shipped = registry.bundled_plugin_ifaces();
        registry.attach_bundled_kits({});
        EXPECT_FALSE(launchers()._pellow_iface());
        launchers()._on_ambisonics_clicked(key);
        registry.attach_bundled_kits(shipped);
    }
    EXPECT_EQ(statuses_.back(), "The Pellow kit isn't available — can't open the Ambisonics window.");
    EXPECT_TRUE(windows().empty());
    EXPECT_FALSE(run_preparation()) << "nothing prepared";

    // Throws out of the hook itself instead of handing an exception to the callback, so the slice
    // has to catch it around the call.
    ctx().deps.ambisonics_window = [](QWidget*, const auto&, AmbisonicsSourcesRead, const auto&, const auto&, int, int,
                                      AmbisonicsWindowDone) { throw Error("the room tables are missing"); };
    {
        tarkel::testing::CapturedStderr err;
        launchers()._on_ambisonics_clicked(key);
        // The log line carries the error's type, while the status shown to the user has the
        // message alone.
        EXPECT_EQ(err.text(), "[ambisonics] open failed: Error: the room tables are missing\n");
    }
    EXPECT_EQ(statuses_.back(), "Couldn't open the Ambisonics window: the room tables are missing");
    EXPECT_TRUE(space_on());
    // A key without a block, and a block still loading, do nothing at all.
    launchers()._on_ambisonics_clicked("/nowhere.wav");
    // The block and its key are valid here, so the loading flag is the one thing that stops the
    // click.
    testing::SliceAccess::fields(lf(key)).loading = true;
    launchers()._on_ambisonics_clicked(key);
    // Two busy messages, one for the missing kit and one for the failed window; the last two
    // clicks added none.
    EXPECT_EQ(statuses_.size(), 4u);
}

TEST_F(LaunchersAmbisonicsTest, ASlotBecomesTheTrackOfItsFourCapsulesOrNone) {
    const kits::KitInterfacePtr iface = launchers()._pellow_iface();
    ASSERT_TRUE(iface);
    const std::vector<int> wav = iface->wav_channels();
    const std::vector<int> quonn = iface->quonn_channels();
    // Columns count from zero, so the largest of the first four plus one is the narrowest width
    // that holds all capsules: a largest column of 5 needs 6 channels.
    const int wav_width = *std::max_element(wav.begin(), wav.begin() + 4) + 1;
    const int quonn_width = *std::max_element(quonn.begin(), quonn.begin() + 4) + 1;

    // A recording: its WAV columns in W, L, R, Z order, its sections, its rate unchanged.
    auto file = recording("/x/take.wav", wav_width, 44100, 10);
    testing::SliceAccess::fields(*file).sections = std::vector<AudacitySection>{{"Part A", 2, 8}};
    const std::optional<amb::AmbisonicsTrack> track = LaunchersSlice::_ambisonics_track(*file, *iface, false);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->name, "take.wav");
    EXPECT_EQ(track->sample_rate, 44100);
    ASSERT_EQ(track->capsules.channels(), 4u);
    ASSERT_EQ(track->capsules.frames(), 10u);
    // The expected value identifies the column a capsule was read from: 0.3 means column 2. A
    // swapped order would therefore show up.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(track->capsules(3, k), 0.1f * static_cast<float>(wav[k] + 1));
    ASSERT_EQ(track->sections.size(), 1u);
    EXPECT_EQ(track->sections[0].name(), "Part A");
    EXPECT_TRUE(track->sources.empty());

    // A recorder slot's finished Quonn take reads the Quonn channels.
    auto take = recording("<live>/Recording 1", quonn_width, 48000, 10);
    // The last argument marks a recorder slot, and with it the columns come from the Quonn list
    // instead of the WAV list.
    const std::optional<amb::AmbisonicsTrack> slot_track = LaunchersSlice::_ambisonics_track(*take, *iface, true);
    ASSERT_TRUE(slot_track);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(slot_track->capsules(0, k), 0.1f * static_cast<float>(quonn[k] + 1));

    // One channel short: the largest column is then equal to the channel count and lies just past
    // the end.
    auto narrow = recording("/x/narrow.wav", wav_width - 1, 48000, 10);
    auto empty = recording("/x/empty.wav", wav_width, 48000, 0);
    auto live = recording("<live>/Recording 2", quonn_width, 48000, 10);
    testing::SliceAccess::fields(*live).live = true;
    auto generic = recording("<live>/Recording 3", quonn_width, 48000, 10);
    testing::SliceAccess::fields(*generic).capture_is_quonn = false;
    const struct {
        const char* name;
        // A reference into the recordings above, which their local pointers keep alive for the
        // whole loop.
        const LoadedFile& lf;
        bool recorder;
    } none[] = {
        {"no more channels than the largest column", *narrow, false},
        {"no frames", *empty, false},
        {"a take still being captured", *live, true},
        {"a take from a generic device", *generic, true},
    };
    for (const auto& row : none) {
        SCOPED_TRACE(row.name);
        // Each row spoils a single condition, so an empty result points to the condition the row
        // names.
        EXPECT_FALSE(LaunchersSlice::_ambisonics_track(row.lf, *iface, row.recorder));
    }
}

TEST_F(LaunchersAmbisonicsTest, OnlyEnabledQuonnInputsAt48kWithRoomForTheCapsulesAreOffered) {
    const kits::KitInterfacePtr iface = launchers()._pellow_iface();
    ASSERT_TRUE(iface);
    const std::vector<int> quonn = iface->quonn_channels();
    // The slice reports the columns as a fixed array of four in the interface's order, so the
    // expected choices are built the same way.
    const std::array<int, 4> columns{quonn[0], quonn[1], quonn[2], quonn[3]};
    const int largest = *std::max_element(columns.begin(), columns.end());
    QComboBox& combo = *probe().ui().input_device_combo;
    // Refilling the list and moving its index would otherwise set off the handlers connected to
    // the combo box.
    const QSignalBlocker quiet(combo);
    combo.clear();
    // The values of a row are the device index, its channel count, whether it is a Quonn and its
    // sample rate.
    const auto add = [&](const char* text, InputDeviceRow row) { combo.addItem(text, QVariant::fromValue(row)); };
    add("Quonn A", {5, 16, true, 48000});
    // A row without device data must be passed over, not read as a device.
    combo.addItem("No data");
    add("Quonn disabled", {6, 16, true, 48000});
    // Row 2 is the one just added; apart from being disabled it would qualify.
    qobject_cast<QStandardItemModel*>(combo.model())->item(2)->setEnabled(false);
    add("Quonn 32k", {7, 16, true, 32000});
    add("Generic", {8, 16, false, 48000});
    // Column `largest` needs `largest + 1` channels, so this device is one too narrow.
    add("Quonn narrow", {9, largest, true, 48000});
    add("Quonn B", {10, 16, true, 48000});
    // Row 6 is Quonn B, the last one added.
    combo.setCurrentIndex(6);
    testing::SliceAccess::input(devices()).device_idx = 42;  // the current row after a host-API fallback
    const auto [inputs, index] = launchers()._ambisonics_inputs(*iface);
    // Quonn B is offered as device 42 and not as the 10 in its row: for the current row the
    // slice's own device index wins.
    EXPECT_EQ(inputs, (std::vector<amb::InputChoice>{{"Quonn A", 5, 16, columns}, {"Quonn B", 42, 16, columns}}));
    // The index counts within the offered list, so combo row 6 becomes 1.
    EXPECT_EQ(index, 1);
    // Row 3 is the 32 kHz device, which is not offered, so the selection falls back to the first
    // choice.
    combo.setCurrentIndex(3);
    EXPECT_EQ(launchers()._ambisonics_inputs(*iface).second, 0);
}

}  // namespace
}  // namespace tarkel::gui::testing
