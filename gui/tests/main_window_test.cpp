/*
 * These tests build real main windows over fake seams and check what construction leaves behind,
 * how messages and signals reach the GUI thread, how the status bar draws, and what closing and
 * destroying a window do. A test arranges its seams first, builds the window from `seams.deps()`,
 * and then reads or drives the slices through `MainWindowProbe`. Worker code runs either when a
 * test asks the manual launcher for it or on real threads where the test is about blocking and
 * joining. Effects that arrive through Qt's event loop are awaited by pumping events up to a
 * bound. The seams must outlive the window, and the application object must exist before it.
 */
#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "foundation/error.h"
#include "foundation/tests/test_support.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/fake_kit_catalog.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"
#include "views/status_hint.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::Launching;
using testing::MainWindowProbe;
using testing::TestSeams;
using views::testing::pump_until;
using views::testing::test_application;

// Stands in for a recording's transcription window: the main window closes it by name.
class FakeTranscriptionWindow : public QWidget {
    Q_OBJECT

public:
    // Counts calls that came through `close_programmatically`, so a test can tell them from a
    // plain `close()`, which hides the window just the same but leaves this at 0.
    int programmatic_closes = 0;
    // `Q_INVOKABLE` puts the method into the meta-object, which is what lets a caller find it by
    // its name without knowing this class. That needs `Q_OBJECT` above and the generated `.moc`
    // file included at the end; renaming the method would break the lookup at run time, not at
    // compile time.
    Q_INVOKABLE void close_programmatically() {
        ++programmatic_closes;
        close();
    }
};

// The capture devices the slice asks its owner for; the test owner answers before the call returns.
std::vector<CaptureDeviceEntry> capture_devices(DevicesSlice& devices) {
    // Stays unset both when the callback does not run and when it is handed a null list, so an
    // answer with no devices can be told from no answer. The callback writes to this local by
    // reference, which is sound only because the answer comes before `ask_capture_devices`
    // returns.
    std::optional<std::vector<CaptureDeviceEntry>> told;
    devices.ask_capture_devices([&](const std::vector<CaptureDeviceEntry>* entries) {
        if (entries) told = *entries;
    });
    EXPECT_TRUE(told.has_value()) << "answered at once";
    // Falls back to an empty list after the expectation above has recorded the failure, so the
    // calling test goes on without dereferencing an empty optional.
    return told.value_or(std::vector<CaptureDeviceEntry>{});
}

// A window over fakes, with its probe.
struct TestWindow {
    // The seams are built in the initialiser list, then the application, then the window: a widget
    // created before the application object would abort the process.
    explicit TestWindow(Launching launching = Launching::manual) : seams(launching) {
        test_application();
        window = std::make_unique<MainWindow>(seams.deps());
    }
    MainWindowProbe probe() { return MainWindowProbe(*window); }
    // Declared before `window` on purpose. Members are destroyed in reverse order, so the window
    // goes first and the fakes it was built over are still there while it shuts down.
    TestSeams seams;
    std::unique_ptr<MainWindow> window;
};

TEST(MainWindow, IsTitledWithTheVersionAndOpensMaximisedOverACentredNormalGeometry) {
    TestWindow w;
    EXPECT_EQ(w.window->windowTitle(), "Velmora Tarkel Interface v2026.11.6");
    EXPECT_TRUE(w.window->windowState() & Qt::WindowMaximized);
    // `normalGeometry` is the size the window returns to when it leaves the maximised state, so it
    // can be checked here although the window is maximised.
    EXPECT_EQ(w.window->normalGeometry().size(), QSize(1500, 800));
    EXPECT_EQ(w.window->parent(), nullptr);
}

TEST(MainWindow, EveryItemStartsAtItsInitialValue) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    // Pairs a label with a deferred check. The check runs in the loop below, inside the trace that
    // carries its label, so a failure names the item and not just the shared expectation.
    struct Row {
        const char* item;
        std::function<bool()> holds;
    };
    const std::vector<Row> rows = {
        {"_files", [&] { return p.files().registry().empty(); }},
        {"_file_widgets", [&] { return p.files().blocks().empty(); }},
        {"_proc_result", [&] { return p.render().proc_result().empty(); }},
        {"_proc_options", [&] { return p.panes().proc_options().empty(); }},
        {"_plugin_pane_cfg", [&] { return p.panes().plugin_pane_cfg().empty(); }},
        {"_active_proc", [&] { return !p.playback().active_proc(); }},
        {"_resume_after_render", [&] { return !p.playback().resume_after_render(); }},
        {"_recording_path", [&] { return !p.recorder().recording_path(); }},
        {"_set_raw_offer_handled", [&] { return p.devices().raw_offer_handled().empty(); }},
        {"_set_raw_offer_active", [&] { return !p.devices().raw_offer_active(); }},
        {"_raw_declined_devices", [&] { return p.devices().raw_declined_devices().empty(); }},
        {"_lock_time", [&] { return !p.playback()._lock_position(); }},
        {"_last_proc_redraw", [&] { return p.render().last_proc_redraw().empty(); }},
        {"_proc_xlimits_for", [&] { return p.render().proc_xlimits_for().empty(); }},
        {"_proc_cache", [&] { return p.render().proc_cache().size() == 0 && p.render().proc_cache().bytes() == 0; }},
        {"_in_flight, _partial_buf, _partial_valid_end",
         [&] { return p.render().in_flight().size() == 0 && p.render().in_flight().partial_bytes() == 0; }},
        {"_result_q", [&] { return p.ctx()._result_q && !p.ctx()._result_q->try_take(); }},
        {"player", [&] { return p.ctx().player && !p.ctx().player->has_source(); }},
        {"live_monitor", [&] { return p.panes().live_monitor() && !p.panes().live_monitor()->is_active(); }},
        {"_monitor_proc_id", [&] { return p.panes().monitor_proc_id()->load() == NO_PANE; }},
        {"_mic_monitor", [&] { return p.panes().mic_monitor() == nullptr; }},
        {"_input_broker", [&] { return p.devices().input_broker() && !p.devices().input_broker()->is_open(); }},
        {"settings",
         [&] {
             // Compares the file name as well as the format, which shows that the window reads the
             // seams' own settings file and not the settings of whoever runs the test.
             return p.ctx().settings.fileName().toStdString() == w.seams.settings_path.string() &&
                    p.ctx().settings.format() == QSettings::IniFormat;
         }},
        {"_is_dev_channel", [&] { return !p.ctx()._is_dev_channel; }},
        {"_auto_normalize", [&] { return p.ctx()._auto_normalize; }},
        {"_input.device_idx", [&] { return !p.devices().input().device_idx; }},
        {"_input_device_name", [&] { return p.devices().input_device_name().empty(); }},
        {"_input.channels", [&] { return p.devices().input().channels == 12; }},
        {"_input.is_quonn", [&] { return p.devices().input().is_quonn; }},
        {"_input.rate", [&] { return p.devices().input().rate == 48000; }},
        {"_seen_input_devices", [&] { return p.devices().seen_input_devices().empty(); }},
        {"_seen_aec_outputs", [&] { return p.devices().seen_aec_outputs().empty(); }},
        // The construction's first AEC Speaker fill finds no kit loudspeaker: "Same as Output".
        {"_aec_output_name", [&] { return p.devices().aec_output_name() == ""; }},
        {"_input.fallback", [&] { return !p.devices().input().fallback; }},
        {"_input.fallback_wasapi_name", [&] { return p.devices().input().fallback_wasapi_name.empty(); }},
        {"_wdmks_probe_ok", [&] { return p.devices().wdmks_probe_ok().empty(); }},
        {"_doa_audio_host_api", [&] { return p.devices().doa_audio_host_api().empty(); }},
        {"_snd_watcher", [&] { return p.devices().snd_watcher() == nullptr; }},
        {"_alsa_busy_deadline", [&] { return !p.devices().alsa_busy_deadline(); }},
        {"_loaded_plugin_paths", [&] { return p.plugins().loaded_plugin_paths().empty(); }},
        {"workers", [&] { return p.ctx().workers.size() == 0; }},
    };
    // The loop uses `EXPECT_TRUE`, so one wrong initial value does not hide the others in the same
    // run.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        EXPECT_TRUE(row.holds());
    }
    EXPECT_TRUE(w.seams.backend->streams.empty()) << "no audio stream opened by construction";
}

TEST(MainWindow, TheStoredNormalizationChoiceIsRead) {
    TestSeams seams;
    // The temporary `QSettings` is destroyed at the end of this statement, which writes the value
    // to the file before the window is built and reads it. A named object that stayed alive would
    // need an explicit `sync()`.
    QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat)
        .setValue("auto_normalize", false);
    test_application();
    MainWindow window(seams.deps());
    EXPECT_FALSE(window.context()._auto_normalize);
    // The menu action must agree with the stored choice: `false` in the file means both the flag
    // and the check mark are off, whereas a window without the key starts with both on.
    EXPECT_FALSE(window.context().ui.auto_normalize_action->isChecked());
}

TEST(MainWindow, TheLayoutHoldsWhatThePipelineReads) {
    TestWindow w;
    WindowUi& ui = w.probe().ui();
    ASSERT_NE(ui.status, nullptr);
    EXPECT_EQ(ui.status, w.window->statusBar());
    ASSERT_NE(ui.right_status, nullptr);
    EXPECT_EQ(ui.right_status->parentWidget(), ui.status);

    ASSERT_NE(ui.files_layout, nullptr);
    EXPECT_EQ(ui.files_host->layout(), ui.files_layout);
    EXPECT_EQ(ui.files_layout->contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(ui.files_layout->spacing(), 8);
    EXPECT_EQ(ui.files_layout->alignment(), Qt::AlignTop);

    ASSERT_NE(ui.spec_btn, nullptr);
    EXPECT_TRUE(ui.spec_btn->isCheckable());
    EXPECT_FALSE(ui.spec_btn->isChecked());
    EXPECT_EQ(ui.spec_btn->objectName(), "toolbar_btn");
    EXPECT_EQ(ui.spec_btn->text(), "Spectrogram");
    EXPECT_EQ(ui.spec_btn->statusTip(), QString::fromUtf8("Toggle spectrogram view (log frequency, 40 Hz – Nyquist)"));

    ASSERT_NE(ui.space_shortcut, nullptr);
    EXPECT_EQ(ui.space_shortcut->key(), QKeySequence(Qt::Key_Space));
    // With the application-wide context the space key works whichever of the program's windows is
    // active; the default window context would tie it to the main window.
    EXPECT_EQ(ui.space_shortcut->context(), Qt::ApplicationShortcut);

    ASSERT_NE(ui.input_device_combo, nullptr);
    ASSERT_NE(ui.device_combo, nullptr);
    ASSERT_NE(ui.aec_device_combo, nullptr);
    // `isHidden` is asked because the window has not been shown: `isVisible` would be false for
    // every child here, while `isHidden` is true only for a widget that was itself hidden.
    EXPECT_TRUE(ui.aec_device_combo->isHidden());

    ASSERT_NE(ui.auto_normalize_action, nullptr);
    EXPECT_TRUE(ui.auto_normalize_action->isCheckable());
    EXPECT_TRUE(ui.auto_normalize_action->isChecked());
    EXPECT_EQ(ui.auto_normalize_action->text(), "Automatic &Normalization");
}

TEST(MainWindow, TimersRunAtTheirIntervalsAndTheDebounceWaits) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    struct Row {
        const char* timer;
        QTimer* object;
        int interval_ms;
        bool active;
        bool single_shot;
    };
    // The three repeating timers run from construction on. `_device_change_timer` differs in both
    // flags: it is idle until something starts it and then fires once, so that restarting it
    // within 500 ms pushes the reaction back and a burst of changes ends in one.
    for (const Row& row : {Row{"playhead_timer", p.playback().playhead_timer(), 33, true, false},
                           Row{"result_timer", p.render().result_timer(), 30, true, false},
                           Row{"_mem_log_timer", p.render().mem_log_timer(), 60000, true, false},
                           Row{"_device_change_timer", p.devices().device_change_timer(), 500, false, true}}) {
        SCOPED_TRACE(row.timer);
        ASSERT_NE(row.object, nullptr);
        EXPECT_EQ(row.object->interval(), row.interval_ms);
        EXPECT_EQ(row.object->isActive(), row.active);
        EXPECT_EQ(row.object->isSingleShot(), row.single_shot);
        // As children of the window the timers are deleted with it, so none can fire into a window
        // that is gone.
        EXPECT_EQ(row.object->parent(), w.window.get());
    }
}

TEST(MainWindow, FindsCaptureDevicesOnItsBackendUnderTheRulesItWasBuiltWith) {
    test_application();
    using audio::Os;
    // One machine's device table together with the rules it is read under. Both are separate
    // inputs, which lets the last row read the Windows table under Linux rules and expect a
    // different result from the same devices.
    struct Row {
        const char* name;
        Os os;
        audio::testing::FakeDeviceTable table;
        std::vector<int> raw;  // the device indices of the raw entries, in list order
        DeviceChoice non_raw_board;
    };
    const std::vector<Row> rows = {
        {"Linux", Os::Linux, audio::testing::linux_device_table(), {0, 2, 3}, {std::nullopt, ""}},
        {"Windows",
         Os::Windows,
         audio::testing::windows_device_table(),
         {10, 11, 12, 13, 14},
         {10, "Microphone (Velmora Grellis USB Audio)"}},
        {"macOS", Os::macOS, audio::testing::macos_device_table(), {0, 2, 3}, {std::nullopt, ""}},
        // The Windows machine through the Linux rules: no pin is raw, so the first host-mixed path wins.
        {"Windows devices, Linux rules",
         Os::Linux,
         audio::testing::windows_device_table(),
         {},
         {4, "Microphone (Velmora Grellis USB Audio)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh seams for each row, with rules and table filled in before `deps()` is called,
        // because the window under test has to be built with them.
        TestSeams seams;
        seams.platform_rules = audio::rules_for(row.os);
        seams.backend->table = row.table;
        MainWindow window(seams.deps());
        DevicesSlice& devices = window.devices();
        std::vector<int> raw;
        const std::vector<CaptureDeviceEntry> entries = capture_devices(devices);
        // Collects the raw entries in the order the slice lists them. The vector comparison below
        // therefore checks the order too: {2, 0, 3} would fail the Linux row although it names the
        // same devices.
        for (const CaptureDeviceEntry& entry : entries)
            if (entry.is_raw) raw.push_back(entry.index);
        EXPECT_EQ(raw, row.raw);
        EXPECT_EQ(_find_velmora_non_raw_wdm(entries), row.non_raw_board);
    }
}

TEST(MainWindow, CaptureDeviceLookupsReadTheBackendAfreshAndReportAFailingQueryEachTime) {
    TestWindow w;
    DevicesSlice& devices = w.window->devices();
    EXPECT_EQ(w.window->context().deps.platform_rules.os, audio::current_os());
    // The fake table has no devices yet, so the first lookup gives an empty list. Without this
    // look the next one could not show that a result is not kept from one lookup to the next.
    EXPECT_TRUE(capture_devices(devices).empty());

    // A board plugged in since the last look: the next lookup sees it.
    const int alsa = w.seams.backend->table.add_host_api("ALSA");
    // The first device added to the empty table gets index 0, which is the index expected from the
    // lookup below.
    w.seams.backend->table.add_device("Velmora Grellis: USB Audio (hw:1,0)", alsa, 2, 0);
    EXPECT_EQ(_find_velmora_non_raw_wdm(capture_devices(devices)),
              (DeviceChoice{0, "Velmora Grellis: USB Audio (hw:1,0)"}));

    // From here the backend's queries fail. The lookup still answers, with an empty list, which is
    // why the helper's "answered at once" expectation holds in this part as well.
    w.seams.backend->fail_queries = true;
    const tarkel::testing::CapturedStderr err;
    EXPECT_TRUE(capture_devices(devices).empty());
    EXPECT_EQ(_find_velmora_non_raw_wdm(capture_devices(devices)), (DeviceChoice{std::nullopt, ""}));
    const std::string line =
        "[recorder] query_devices failed: Error querying host APIs: PortAudio not initialized [PaErrorCode -10000]\n";
    // Two lookups give the same line twice. The failure is reported per query, so code that
    // remembered the first failure and kept quiet afterwards would give one `line` and fail here.
    EXPECT_EQ(err.text(), line + line);
}

TEST(MainWindow, EachSignalEmittedFromAThreadRunsItsHandlerOnTheGuiThread) {
    TestWindow w;
    WindowSignals& signals_ = w.probe().ctx().window_signals;
    QThread* gui_thread = QThread::currentThread();
    // Written by the handlers and read by the test without a lock. That works because both happen
    // on the GUI thread, which is what `on_gui_thread` checks.
    std::vector<std::string> ran;
    qint64 total = 0, progress = 0;
    SampleDlOutcome outcome;
    auto on_gui_thread = [&](const char* name) {
        EXPECT_EQ(QThread::currentThread(), gui_thread) << name;
        ran.push_back(name);
    };
    // The window is the context object of the connection. It lives on the GUI thread, so an
    // emission from another thread is queued to that thread; a connection without a context object
    // would run the lambda directly on the emitting thread.
    QObject::connect(&signals_, &WindowSignals::_sample_dl_total, w.window.get(), [&](qint64 kib) {
        on_gui_thread("_sample_dl_total");
        total = kib;
    });
    QObject::connect(&signals_, &WindowSignals::_sample_dl_progress, w.window.get(), [&](qint64 bytes) {
        on_gui_thread("_sample_dl_progress");
        progress = bytes;
    });
    QObject::connect(&signals_, &WindowSignals::_sample_dl_finished, w.window.get(), [&](SampleDlOutcome got) {
        on_gui_thread("_sample_dl_finished");
        outcome = got;
    });
    QObject::connect(&signals_, &WindowSignals::_coreaudio_devices_changed, w.window.get(),
                     [&] { on_gui_thread("_coreaudio_devices_changed"); });

    // 5 GiB is 5,368,709,120 bytes, more than a 32-bit int can hold (2,147,483,647), so a
    // narrowing anywhere on the way would change the value. The total is sent in KiB, here
    // 5,242,880, while the progress is sent in bytes.
    const qint64 five_gib = qint64{5} << 30;
    // The thread is joined before anything is checked and the GUI thread's event loop has not run
    // in between, so `ran` is still empty at this point if the signals were queued, and would hold
    // four names if they had been delivered directly.
    std::thread([&] {
        emit w.window->_sample_dl_total(five_gib / 1024);
        emit w.window->_sample_dl_progress(five_gib);
        emit w.window->_sample_dl_finished(SampleDlOutcome{.not_found = true, .msg = "sample_audio/a.wav: 404"});
        emit w.window->_coreaudio_devices_changed();
    }).join();
    EXPECT_TRUE(ran.empty()) << "no handler ran on the emitting thread";
    ASSERT_TRUE(pump_until([&] { return ran.size() == 4; }));
    // Events posted by one thread to one receiver are delivered in the order they were posted, so
    // the handlers must run in the order of the emissions.
    EXPECT_EQ(ran, (std::vector<std::string>{"_sample_dl_total", "_sample_dl_progress", "_sample_dl_finished",
                                             "_coreaudio_devices_changed"}));
    EXPECT_EQ(total, five_gib / 1024);
    EXPECT_EQ(progress, five_gib) << "byte counts past 2 GiB arrive whole";
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.not_found);
    EXPECT_EQ(outcome.msg, "sample_audio/a.wav: 404");
}

// The worker is a file's loader: it holds the record and the result queue, and posts its last
// message, one that would wake the window, only after the window has begun to go.
TEST(MainWindow, DestroyingTheWindowCancelsAndJoinsABlockedWorkerWhosePostsReachNoWindow) {
    // Real threads are needed: the worker blocks until it is cancelled, and a manual launcher
    // would run it on the test's own thread, where nothing could cancel it.
    TestWindow w(Launching::threads);
    MainWindowProbe p = w.probe();
    const auto file = std::make_shared<LoadedFile>(LoadedFile::Fields{
        .path = "/x/a.wav", .basename = "a.wav", .sample_rate = 48000, .n_channels = 1, .loading = true});
    p.register_file(file);
    // A shared copy, so that the queue survives the window and can be examined after `reset()`.
    const std::shared_ptr<ResultQueue> queue = p.ctx()._result_q;
    // Shared with the worker by value, as is the latch below, so that neither side depends on the
    // other's stack.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::latch>(1);
    // `start` takes a name, the work, and a callback that asks the work to stop. Here the callback
    // sets the file's cancel flag and the work polls that same flag, so the work ends early only
    // if the window calls the callback.
    p.ctx().workers.start(
        "file-load",
        [file, queue, returned, started](std::stop_token) {
            started->count_down();
            (void)tarkel::testing::eventually([&] { return file->cancel(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // finishing its block
            queue->put_now(LoadDoneMessage{file->key(), 0});
            // Stored last, so `true` means the whole body has run, the late post included.
            returned->store(true);
        },
        [file] { testing::SliceAccess::fields(*file).cancel.store(true); });
    // Waits until the worker is really inside its body. Otherwise the window could be destroyed
    // before the thread got that far, and the test would not cover a blocked worker.
    started->wait();
    // The destructor has to cancel first and join second. The worker then sees the flag, sleeps 20
    // ms, posts its message and returns; joining without the cancel would wait for the polling to
    // give up on its own.
    w.window.reset();
    EXPECT_TRUE(file->cancel()) << "the window set the worker's cancel flag";
    EXPECT_TRUE(returned->load()) << "the window waited for the worker before it went";

    // Long enough for the gone window's 30 ms drain to have fired several times, had it survived.
    views::testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
    const std::optional<ResultMessage> left = queue->try_take();
    ASSERT_TRUE(left) << "the message is still queued: no drain of the gone window took it";
    ASSERT_TRUE(std::holds_alternative<LoadDoneMessage>(*left));
    EXPECT_EQ(std::get<LoadDoneMessage>(*left).file_key, "/x/a.wav");
}

// A loader's first chunk is handled as soon as it is posted, not at the 30 ms timer's next turn.
TEST(MainWindow, AMessagePutNowIsHandledWithoutTheResultTimer) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    // With the timer stopped, a message can be handled only through the wake-up that `put_now`
    // itself causes.
    p.render().result_timer()->stop();
    const auto file = std::make_shared<LoadedFile>(LoadedFile::Fields{.path = "/x/a.wav",
                                                                      .basename = "a.wav",
                                                                      .sample_rate = 48000,
                                                                      .n_channels = 1,
                                                                      .audio = signal::AudioBuffer::vector(100),
                                                                      .loading = true});
    p.register_file(file);
    const std::shared_ptr<ResultQueue> queue = p.ctx()._result_q;
    // Posted from another thread, as a loader would do it, and joined at once. The message is
    // therefore in the queue before pumping starts, and the wait below covers its handling alone.
    std::thread([&] { queue->put_now(LoadProgressMessage{file->key(), 60, {}}); }).join();
    EXPECT_TRUE(pump_until([&] { return file->loaded_samples() == 60; }));
    // The counterpart: `put` queues without waking the window. 100 ms would cover about three
    // turns of the 30 ms timer, so a count still at 60 and not 80 shows that nothing else drains
    // the queue.
    std::thread([&] { queue->put(LoadProgressMessage{file->key(), 80, {}}); }).join();
    views::testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(file->loaded_samples(), 60) << "a plain put waits for the timer, which is stopped";
}

TEST(MainWindow, TheProbePlacesFileWidgetsAndEntersTheirPanes) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    const KitCatalog catalog = testing::sample_kits().catalog();
    // The window takes the widget over and hands back a reference, so `recording` and `slot` below
    // stay valid as long as the window does and must not be deleted here.
    FileWidget& recording = p.register_widget(std::make_unique<FileWidget>(
        "/x/a.wav", "a.wav", testing::sample_kit_labels(), std::nullopt, false, std::nullopt, catalog));
    FileWidget& slot = p.register_widget(std::make_unique<FileWidget>(
        "<live>/Recording 1", "Recording 1", testing::sample_kit_labels(), std::nullopt, true, std::nullopt, catalog));
    // The order of registration is the display order, and the layout and the window's list of
    // blocks have to agree on it.
    EXPECT_EQ(p.file_area_widgets(), (std::vector<QWidget*>{&recording, &slot}));
    EXPECT_EQ(p.blocks(), (std::vector<FileWidget*>{&recording, &slot}));
    EXPECT_EQ(recording.parentWidget(), p.ui().files_host);

    ProcessorPane& first = p.register_pane(recording);
    ProcessorPane& second = p.register_pane(recording, "#123456");
    EXPECT_EQ(recording.processor_panes(), (std::vector<const ProcessorPane*>{&first, &second}));
    EXPECT_EQ(second.color(), "#123456");
    // A new pane has an entry that holds no result, which is not the same as having no entry. The
    // entry is asserted first because `at` would throw for a missing one and end the test without
    // saying which pane it was.
    for (const ProcessorPane* pane : {&first, &second}) {
        ASSERT_TRUE(p.render().proc_result().contains(pane->proc_id()));
        EXPECT_FALSE(p.render().proc_result().at(pane->proc_id()).has_value()) << "nothing to show yet";
        EXPECT_TRUE(p.panes().proc_options().at(pane->proc_id()).empty());
    }
}

TEST(MainWindow, TheDrainReapsFinishedWorkers) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    // Work that does nothing is enough, since the test is about the bookkeeping around a worker
    // and not its result.
    p.ctx().workers.start(
        "file-load", [](std::stop_token) {}, [] {});
    ASSERT_EQ(w.seams.manual->pending(), 1u);
    w.seams.manual->run_next();
    // The work has returned but the worker still counts. Finished workers stay in the list until
    // the drain takes them out, so `size()` and `running()` can differ for a moment.
    EXPECT_EQ(p.ctx().workers.size(), 1u);
    EXPECT_TRUE(p.settle(std::chrono::seconds(5))) << "the 30 ms drain forgets the finished worker";
    EXPECT_EQ(p.ctx().workers.size(), 0u);
}

// Counts the paint events of the widgets of one window, and with `swallow` keeps them from the
// window and from the filters installed before it, as a platform that paints no window leaves it.
class PaintCount : public QObject {
public:
    // The filter sits on the application, so it sees events for all widgets before they do. Of
    // several such filters the one installed last is asked first, so a `PaintCount` made after the
    // window comes before filters the window's construction installed.
    explicit PaintCount(QWidget& window, bool swallow = false) : window_(window), swallow_(swallow) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int paints = 0;

protected:
    // The widget check has to come before the `static_cast`, because the filter also sees objects
    // that are not widgets. Comparing `window()` and not the object itself counts paints of the
    // window's children as well. A swallowed paint is still counted: returning true ends its
    // delivery after the count has gone up.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != &window_)
            return false;
        ++paints;
        return swallow_;
    }

private:
    QWidget& window_;
    bool swallow_;
};

// What waits for the window's first paint (the start-up's hand-over of its recordings) runs once
// the window has painted, in the order it was armed and after the show and the pass that painted;
// armed later, it still waits for a turn of its own.
TEST(MainWindow, WhatWaitsForTheFirstPaintRunsAfterItOnATurnOfItsOwn) {
    TestWindow w;
    const PaintCount painted(*w.window);
    std::vector<std::string> ran;
    std::vector<int> paints_seen;
    // Each callback notes the paint count at the moment it runs, so the test can later tell
    // whether a paint had come before it.
    for (const char* name : {"first", "second"})
        w.window->after_first_paint([&, name] {
            ran.emplace_back(name);
            paints_seen.push_back(painted.paints);
        });
    w.window->show();
    QCoreApplication::sendPostedEvents();
    // Whether the platform has painted by now is left open: either nothing has run yet or a paint
    // came first. The `empty()` test must stand on the left, since `front()` on an empty vector is
    // undefined.
    EXPECT_TRUE(ran.empty() || paints_seen.front() > 0) << "none before the window painted";
    ASSERT_TRUE(pump_until([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_GT(paints_seen.front(), 0);

    // The window has painted already, so there is no paint left to wait for. The callback must
    // still be put off to a later turn, so a caller can count on its own code finishing first.
    w.window->after_first_paint([&] { ran.emplace_back("after"); });
    EXPECT_EQ(ran.size(), 2u) << "not inside the call";
    ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
}

// A window shown and never painted still runs it once the wait is over.
TEST(MainWindow, AShownWindowLeftUnpaintedRunsWhatWaitsForItsPaintAfterTheWait) {
    TestWindow w;
    // Swallowing the paints makes the window look like one that is shown but not painted, which
    // leaves the time limit as the way for the callback to run.
    const PaintCount unpainted(*w.window, true);
    bool ran = false;
    w.window->after_first_paint([&] { ran = true; });
    w.window->show();
    // Half the wait is clearly before the limit, so a callback that ran on show or on a swallowed
    // paint is caught here. The later bound of three waits leaves room for a slow machine.
    views::testing::pump_for(MainWindow::FIRST_PAINT_WAIT / 2);
    EXPECT_FALSE(ran);
    // Without this the test could pass for the wrong reason: a window that had not asked for a
    // paint would also leave `ran` false.
    EXPECT_GT(unpainted.paints, 0) << "the window asked for its paints";
    EXPECT_TRUE(pump_until([&] { return ran; }, MainWindow::FIRST_PAINT_WAIT * 3));
}

TEST(MainWindow, AfterAThrowingTimerSlotTheNextTickRuns) {
    TestWindow w;
    MainWindowProbe p = w.probe();
    tarkel::testing::CapturedStderr err;
    int ticks = 0;
    // Adds a second slot to the timer that drives the window's drain, so the exception is thrown
    // within the same timeouts. `connect_guarded` has to catch it, since Qt does not support
    // exceptions that leave a slot.
    views::connect_guarded(p.render().result_timer(), &QTimer::timeout, w.window.get(), [&] {
        // Only the first tick throws. Reaching two ticks therefore shows that the connection and
        // the timer both outlived the exception.
        if (++ticks == 1) throw Error("a drain handler failed");
    });
    ASSERT_TRUE(pump_until([&] { return ticks >= 2; }));
    EXPECT_NE(err.text().find("fatal:  no (the app keeps running)"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("a drain handler failed"), std::string::npos) << err.text();
    // The window's own drain ran on through the failing ticks.
    p.ctx().workers.start(
        "file-load", [](std::stop_token) {}, [] {});
    // Runs the work so that a finished worker is waiting; `settle` can then succeed only if the
    // drain still reaps.
    w.seams.manual->run_next();
    EXPECT_TRUE(p.settle(std::chrono::seconds(5)));
}

TEST(MainWindow, AStatusMessageInksTheStatusBar) {
    TestWindow w;
    // Leaves the maximised state first, so that the size set next is the one the window is shown
    // with.
    w.window->setWindowState(Qt::WindowNoState);
    w.window->resize(900, 300);
    w.window->show();
    QStatusBar* status = w.probe().ui().status;
    // Lightness goes from 0 for black to 255 for white, so this takes dark text pixels and passes
    // over a light background.
    auto ink = [](QColor c) { return c.lightness() < 110; };
    // The message is drawn left of the permanent label, once the bar's layout has placed it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(pump_until([&] { return status->isVisible() && w.probe().ui().right_status->x() > 0; }));
    // The message area, left of the permanent hint.
    const QRect message_area(0, 0, w.probe().ui().right_status->x(), status->height());
    // A baseline of the same area before any message. It has to be 0, otherwise the dark pixels
    // counted afterwards could belong to something other than the text.
    const int before =
        views::testing::count_pixels(views::testing::grab_png(*status, "status_bar_empty"), ink, message_area);
    status->showMessage("Ready");
    const QImage after = views::testing::grab_png(*status, "status_bar_ready");
    const int inked = views::testing::count_pixels(after, ink, message_area);
    EXPECT_EQ(before, 0);
    EXPECT_GT(inked, 40) << "the five letters leave dark pixels";
    // More than half of the ink must lie in the leftmost 80 pixels: of 60 dark pixels at least 31.
    // A centred message would pass the count above but not this.
    EXPECT_GT(views::testing::count_pixels(after, ink, QRect(0, 0, 80, after.height())), inked / 2)
        << "the message sits at the left";
}

// A message longer than the room left of the standing hint, as the load line of a take whose
// sidecar was set aside is: the hint gives way and the line is drawn to its end (it was cut where
// the hint began, "… so the vide"); a short message brings the hint back, and a status tip keeps
// its place.
TEST(MainWindow, AMessageThatNeedsTheHintsRoomIsShownWholeAndTheHintGivesWay) {
    TestWindow w;
    w.window->setWindowState(Qt::WindowNoState);
    // The width is chosen so that the long line below runs into the hint's place and still fits
    // the bar. Both depend on the font, so they are asserted before anything is concluded from
    // them.
    w.window->resize(1000, 300);
    w.window->show();
    QStatusBar* status = w.probe().ui().status;
    views::StatusHint* hint = w.probe().ui().right_status;
    auto ink = [](QColor c) { return c.lightness() < 110; };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    ASSERT_TRUE(pump_until([&] { return status->isVisible() && hint->x() > 0; }));
    // Kept so that the hint can later be checked to return to the very same place and not merely
    // to be visible again.
    const int hint_left = hint->x();
    const QString line =
        "Loaded take.wav. take.doatake.json gives frames of 32767 x 32767, but take.avi holds 160 x "
        "120, so the video's timing is estimated from its frame count.";
    // Where the drawn text should end: a left offset of 6 pixels plus the line's width in the
    // bar's own font.
    const int end = 6 + status->fontMetrics().horizontalAdvance(line);
    // These two are preconditions, hence `ASSERT`. With a narrow font the line would end before
    // the hint and there would be nothing to give way for; with a wide one it could not be shown
    // whole even without the hint.
    ASSERT_GT(end, hint_left + 40) << "the line runs well into the hint's place";
    ASSERT_LT(end, status->width() - 12) << "the bar holds the whole line";
    // The line's last glyphs, where the hint stood.
    const QRect tail(end - 36, 0, 36, status->height());

    status->showMessage(line);
    EXPECT_TRUE(pump_until([&] { return !hint->isVisible(); }));
    EXPECT_TRUE(hint->giving_way());
    const QImage whole = views::testing::grab_png(*status, "status_bar_long_line");
    // Looks at the last 36 pixels of the text alone. A line cut where the hint began would leave
    // this strip empty although most of the text had been drawn.
    EXPECT_GT(views::testing::count_pixels(whole, ink, tail), 20) << "the line is drawn to its end";

    status->showMessage("Ready");
    EXPECT_TRUE(pump_until([&] { return hint->isVisible() && hint->x() == hint_left; }));
    const QImage beside = views::testing::grab_png(*status, "status_bar_hint_back");
    EXPECT_GT(views::testing::count_pixels(beside, ink, hint->geometry()), 40) << "the hint is drawn again";

    // The rest goes through the precedence with the long line in place: the message hides the
    // hint, a status tip brings it up over the message, ending the tip hides it again because the
    // line is still there, and clearing the message lets the standing text return.
    status->showMessage(line);
    EXPECT_TRUE(pump_until([&] { return !hint->isVisible(); }));
    hint->show_tip("Toggle spectrogram view (log frequency, 40 Hz – Nyquist)");
    EXPECT_TRUE(pump_until([&] { return hint->isVisible(); })) << "a status tip the pointer asked for is shown";
    hint->show_tip({});
    EXPECT_TRUE(pump_until([&] { return !hint->isVisible(); }));
    status->clearMessage();
    EXPECT_TRUE(pump_until([&] { return hint->isVisible(); }));
    EXPECT_EQ(hint->text().toStdString(), "Drag .wav or .flac onto the window to load");
}

TEST(MainWindow, TextsAreLookedUpUnderMainWindowAndReappliedOnALanguageChange) {
    test_application();
    // Installed before the window is built, so that the lookups made during construction go
    // through it and are recorded.
    views::testing::MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    TestWindow w;
    // Copied before the translator is removed, because the removal makes the window set its texts
    // anew and the marked ones would be gone.
    const QString marked_title = w.window->windowTitle();
    const QString marked_button = w.probe().ui().spec_btn->text();
    QCoreApplication::removeTranslator(&marking);  // a language change: the texts are re-applied

    EXPECT_EQ(marked_title, QString::fromUtf8("«Velmora Tarkel Interface v2026.11.6»"));
    EXPECT_EQ(marked_button, QString::fromUtf8("«Spectrogram»"));
    // The title is looked up with its `{version}` placeholder and the version is filled in
    // afterwards, so a translation does not have to change with each release. The lookup list is
    // searched because the marks on the texts do not show which context was asked for.
    for (const char* source :
         {"Velmora Tarkel Interface v{version}", "Spectrogram",
          "Toggle spectrogram view (log frequency, 40 Hz – Nyquist)", "Automatic &Normalization"}) {
        SCOPED_TRACE(source);
        const auto lookups = marking.lookups();
        EXPECT_TRUE(std::any_of(lookups.begin(), lookups.end(), [&](const auto& lookup) {
            return lookup.source == source && lookup.context == "MainWindow";
        }));
    }
    // Qt announces the change to widgets through events, so the plain title comes back only after
    // the event loop has run.
    EXPECT_TRUE(pump_until([&] { return w.window->windowTitle() == "Velmora Tarkel Interface v2026.11.6"; }));
    EXPECT_EQ(w.probe().ui().spec_btn->text(), "Spectrogram");
}

}  // namespace
}  // namespace tarkel::gui

namespace tarkel::gui {
namespace {

using testing::MainWindowProbe;
using testing::TestSeams;
using views::testing::test_application;

// Opens the seams' settings file anew on each call. `QSettings` cannot be copied or moved;
// returning it by value works because the object is constructed directly in the caller's place.
QSettings settings_of(const TestSeams& seams) {
    return QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat);
}

// The kit filter is process-wide and every window sets it for its channel; each test leaves it as found.
struct KeepKitFilter {
    // Puts back the channel that `dev` recorded when the object was made: found as stable, `dev`
    // is false and `set_stable_only(true)` restores it. It must be declared before the window, so
    // that it reads the filter before the window sets it and restores it after the window is gone.
    ~KeepKitFilter() { kits::set_stable_only(!dev); }
    bool dev = kits::dev_channel();
};

TEST(MainWindowConstruction, RemovesTheSixObsoleteKeysAndKeepsTheOthers) {
    TestSeams seams;
    {
        // The inner scope destroys this object, which writes its values to the file before the
        // window opens it.
        QSettings stored = settings_of(seams);
        for (const char* key : {"recorder_config_by_family", "input_device", "input_device_rate", "doa_camera_index",
                                "session", "transcription_metric"})
            stored.setValue(key, "old");
        stored.setValue("ui_language", "fr");
        stored.setValue("output_device", "Speakers");
    }
    test_application();
    const KeepKitFilter keep;
    MainWindow window(seams.deps());
    // Brings the window's removals into the file, so that the separate object below reads the
    // finished state.
    window.context().settings.sync();
    const QSettings stored = settings_of(seams);
    // Eight keys were stored and six are obsolete, so exactly two are left. Counting them also
    // catches a key the construction might have added.
    EXPECT_EQ(stored.allKeys().size(), 2) << stored.allKeys().join(", ").toStdString();
    EXPECT_EQ(stored.value("ui_language").toString(), "fr");
    EXPECT_EQ(stored.value("output_device").toString(), "Speakers");
}

TEST(MainWindowConstruction, TheChannelSetsTheKitFilterAndOnlyDevelopmentRegistersTheShippedCalibrations) {
    test_application();
    const KeepKitFilter keep;
    struct Row {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> stored;
        bool dev;
    };
    // The variable wins over the stored value in both directions. Spaces around it are ignored, as
    // " development " shows, but letter case is not: "Development" does not select the development
    // channel.
    const std::vector<Row> rows = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"stored development", std::nullopt, "development", true},
        {"the variable over a stored stable", " development ", "stable", true},
        {"the variable stable over a stored development", "stable", "development", false},
        {"another letter case", "Development", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestSeams seams;
        // Stored only for rows that name a value, so that the last check of the loop can tell
        // whether the window wrote the key on its own.
        if (row.stored) settings_of(seams).setValue("update_channel", QString::fromStdString(*row.stored));
        const tarkel::testing::EnvGuard variable("VMR_UPDATE_CHANNEL", row.variable);
        const tarkel::testing::CapturedStderr err;
        MainWindow window(seams.deps());
        EXPECT_EQ(window.context()._is_dev_channel, row.dev);
        EXPECT_EQ(kits::dev_channel(), row.dev);
        // On the stable channel there is nothing to bring in and the kits count as in at once. On
        // the development channel the registration is still waiting in the manual launcher until
        // `bring_in_kits` runs it.
        EXPECT_EQ(window.plugins().kits_in(), !row.dev) << "the calibration kits come on a worker";
        ASSERT_TRUE(MainWindowProbe(window).bring_in_kits(seams));
        // The counter belongs to this row's seams, so a 1 is one registration by this window and
        // not a sum over the rows.
        EXPECT_EQ(*seams.dod_registrations, row.dev ? 1 : 0);
        EXPECT_EQ(err.text(), "");
        window.context().settings.sync();
        const QSettings stored = settings_of(seams);
        EXPECT_EQ(stored.contains("update_channel"), row.stored.has_value()) << "the variable is never written";
    }
}

TEST(MainWindowConstruction, AFailingCalibrationRegistrationIsOneLineAndTheWindowWorks) {
    TestSeams seams;
    settings_of(seams).setValue("update_channel", "development");
    // Replaced before `deps()` is called. The exception is thrown in the start-up work, so it has
    // to be caught there and turned into a report; `bring_in_kits` must still succeed, because the
    // kits count as in even when this one was skipped.
    seams.register_bundled_dod = [] { throw kits::KitRegistryError("no plugin interfaces to register"); };
    test_application();
    const KeepKitFilter keep;
    const tarkel::testing::CapturedStderr err;
    MainWindow window(seams.deps());
    ASSERT_TRUE(MainWindowProbe(window).bring_in_kits(seams));
    EXPECT_EQ(err.text(), "[plugin] Vavoroziziv Uzizevirar skipped: no plugin interfaces to register\n");
    EXPECT_TRUE(window.context()._is_dev_channel);
    // The running drain stands for a working window: results of later workers would still be
    // handled.
    EXPECT_TRUE(MainWindowProbe(window).render().result_timer()->isActive());
}

// ---- closing ----

TEST(MainWindowClose, ReleasesTheDevicesCancelsEveryLoadAndClosesWhenTheBrokerFails) {
    TestSeams seams;
    const int alsa = seams.backend->table.add_host_api("ALSA");
    const int board = seams.backend->table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 0);
    // Makes both stopping and closing the board's stream fail, so the window's close has to get
    // through two errors from the backend.
    seams.backend->table.devices[static_cast<std::size_t>(board)].faults = {.stop = true, .close = true};
    test_application();
    const KeepKitFilter keep;
    MainWindow window(seams.deps());
    MainWindowProbe p(window);
    std::vector<std::shared_ptr<LoadedFile>> files;
    // Three records over one path. They are registered by key, so "/x/a.wav#2" stands beside
    // "/x/a.wav", and the close has to cancel both, not one per path.
    for (const char* key : {"/x/a.wav", "/x/b.wav", "/x/a.wav#2"}) {
        files.push_back(std::make_shared<LoadedFile>(LoadedFile::Fields{.path = "/x/a.wav",
                                                                        .basename = "a.wav",
                                                                        .sample_rate = 48000,
                                                                        .n_channels = 1,
                                                                        .key = key,
                                                                        .loading = true}));
        p.register_file(files.back());
    }
    audio::InputBroker& broker = *p.devices().input_broker();
    (void)broker.subscribe(
        std::make_shared<const audio::SubscriberCallback>([](const audio::CaptureBlock&, std::string_view) {}), board,
        12, 48000);
    // Asserted, because with a broker that had not opened, the checks after the close would hold
    // without anything having been released.
    ASSERT_TRUE(broker.is_open());
    window.show();

    // Capturing starts after the set-up, so the empty text below speaks for the close alone.
    const tarkel::testing::CapturedStderr err;
    // `QWidget::close` returns false when the close event is ignored, so true shows that the close
    // was accepted even with loads under way and a failing device.
    EXPECT_TRUE(window.close()) << "nothing is asked and the close is never refused";
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(broker.is_open());
    EXPECT_EQ(broker.n_subscribers(), 0u);
    for (const auto& file : files) EXPECT_TRUE(file->cancel()) << file->key();
    EXPECT_EQ(err.text(), "") << "the broker's failure is dropped without a word";
    EXPECT_TRUE(window.context().settings.allKeys().isEmpty()) << "no setting is written";
}

TEST(MainWindowClose, ClosesTheAnalysisWindowsAndPassesOverOnesAlreadyGone) {
    TestSeams seams;
    test_application();
    const KeepKitFilter keep;
    MainWindow window(seams.deps());
    LaunchersSlice& launchers = MainWindowProbe(window).launchers();
    auto doa = std::make_unique<QWidget>();
    auto transcription = std::make_unique<FakeTranscriptionWindow>();
    doa->show();
    transcription->show();
    // The launchers are given plain pointers while the test keeps ownership, so closing the main
    // window must close these windows without deleting them. The checks further down still use
    // both objects.
    testing::SliceAccess::doa_windows(launchers).set("/x/a.wav", doa.get());
    testing::SliceAccess::transcription_windows(launchers)["/x/a.wav"] = transcription.get();
    {
        // Destroyed at the end of this scope while the test leaves its entry under "/x/b.wav"
        // alone. The close has to cope with an analysis window that went away earlier; calling it
        // through a stale pointer would be undefined behaviour.
        auto gone = std::make_unique<FakeTranscriptionWindow>();
        testing::SliceAccess::transcription_windows(launchers)["/x/b.wav"] = gone.get();
    }
    window.close();
    EXPECT_FALSE(doa->isVisible());
    EXPECT_FALSE(transcription->isVisible());
    // Exactly one call, and through the named method: a plain `close()` would hide the window too
    // but leave the count at 0.
    EXPECT_EQ(transcription->programmatic_closes, 1);
    EXPECT_TRUE(launchers.doa_windows().empty());
    EXPECT_TRUE(launchers.transcription_windows().empty());
}

TEST(MainWindowClose, CancelsTheRendersAndTheGoingWindowJoinsAWorkerBlockedInAKitCall) {
    TestSeams seams(testing::Launching::threads);
    test_application();
    const KeepKitFilter keep;
    // Held by pointer so that the closing and the destruction can be checked as two separate
    // steps.
    auto window = std::make_unique<MainWindow>(seams.deps());
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::latch>(1);
    // The work waits at most 30 seconds for the flag its cancel callback sets. If the cancel were
    // missing, the test would fail on the flag check and not hang in the join.
    window->context().workers.start(
        "render",
        [interrupted, returned, started](std::stop_token) {
            // A kit call that runs until the render's cancel interrupts it.
            started->count_down();
            (void)tarkel::testing::eventually([&] { return interrupted->load(); }, std::chrono::seconds(30));
            returned->store(true);
        },
        [interrupted] { interrupted->store(true); });
    started->wait();
    window->close();
    // Checked before `reset()`, since the destructor cancels running workers as well; asked later,
    // this would not show that the close had done it.
    EXPECT_TRUE(interrupted->load()) << "the close cancelled the render";
    window.reset();
    // The close is not required to wait for the worker, so this is checked only after the
    // destructor, which has to join it. `returned` is set by the last statement of the work.
    EXPECT_TRUE(returned->load()) << "the window joined the worker before it went";
}

}  // namespace
}  // namespace tarkel::gui

#include "main_window_test.moc"
