// Hot-plug in the window: each system's trigger restarting the debounce, the Linux hold for a card a
// sound server still holds, and the rescan that follows, over the fake backend (which can fail its
// restart and lists another table afterwards, as a plug leaves it).
#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "audio/portaudio_backend.h"
#include "audio/tests/fake_backend.h"
#include "audio/tests/library_leaks.h"
#include "audio/tests/pulse_server.h"
#include "foundation/tests/test_support.h"
#include "gui/model/coreaudio_listener.h"
#include "gui/model/window_constants.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/tarkel_config.h"

#include <gtest/gtest.h>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using audio::Os;
using audio::testing::FakeDeviceTable;
using testing::MainWindowProbe;
using testing::TestSeams;

// An ALSA machine: a sound card, the plug layer, and (when plugged) the Quonn board on card 2.
FakeDeviceTable alsa_machine(bool quonn) {
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0, 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2);
    table.add_device("pulse", alsa, 32, 32);
    if (quonn) table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 2);
    return table;
}

class HotplugTest : public ::testing::Test {
protected:
    HotplugTest() { views::testing::test_application(); }
    ~HotplugTest() override { kits::set_stable_only(false); }

    void open(Os os = Os::Linux) {
        seams_.platform_rules = audio::rules_for(os);
        window_ = std::make_unique<MainWindow>(seams_.deps());
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
        devices().input_changed.subscribe(gates_listener_, [this] { ++gates_; });
    }
    MainWindowProbe probe() { return MainWindowProbe(*window_); }
    DevicesSlice& devices() { return probe().devices(); }
    WindowContext& ctx() { return probe().ctx(); }
    RecorderSlice& recorder() { return probe().recorder(); }
    QTimer& debounce() { return *devices().device_change_timer(); }
    double now() { return seams_.clock->now(); }
    std::vector<std::string> texts(const QComboBox& combo) {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i) out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    // A capture card's substream status under the seams' /proc/asound.
    void card_status(int card, const std::string& status) {
        seams_.dir.write("asound/card" + std::to_string(card) + "/pcm0c/sub0/status", status);
    }

    TestSeams seams_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> statuses_;
    int gates_ = 0;
    // The Live Recording gate's cue, heard beside the recorder.
    SubscriberToken gates_listener_;
};

// ---- the triggers ----

TEST_F(HotplugTest, ANodeCreatedOrRemovedUnderTheWatchedFolderArmsTheDebounceAndTheHold) {
    fs::create_directories(seams_.alsa_dev_dir);
    seams_.backend->table = alsa_machine(false);
    open();
    ASSERT_NE(devices().snd_watcher(), nullptr);
    const QString dir = QString::fromStdString(seams_.alsa_dev_dir.string());
    ASSERT_EQ(devices().snd_watcher()->directories(), QStringList{dir});

    auto expect_armed = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(views::testing::pump_until([&] { return debounce().isActive(); }));
        EXPECT_EQ(debounce().interval(), 500);
        ASSERT_TRUE(devices().alsa_busy_deadline().has_value());
        EXPECT_DOUBLE_EQ(*devices().alsa_busy_deadline(), now() + 15.0);
        // Later notifications of the same change land here, not in the next step.
        views::testing::pump_for(std::chrono::milliseconds(100));
        debounce().stop();
        testing::SliceAccess::alsa_busy_deadline(devices()).reset();
    };
    debounce().start(250);  // a hold's interval: the trigger sets 500 again
    debounce().stop();
    seams_.dir.write("snd/controlC2", "");
    expect_armed("a node created");
    seams_.clock->advance(3.0);
    fs::remove(seams_.alsa_dev_dir / "controlC2");
    expect_armed("a node removed");

    // Removed and back before the change is handled: watched again.
    fs::remove_all(seams_.alsa_dev_dir);
    fs::create_directories(seams_.alsa_dev_dir);
    expect_armed("the folder replaced");
    EXPECT_EQ(devices().snd_watcher()->directories(), QStringList{dir});

    // Missing when handled: not watched again, but the hold and the debounce are armed.
    fs::remove_all(seams_.alsa_dev_dir);
    expect_armed("the folder gone");
    EXPECT_TRUE(devices().snd_watcher()->directories().isEmpty());
}

TEST_F(HotplugTest, WindowsHasNoWatcherAndAMissingFolderGivesNone) {
    fs::create_directories(seams_.alsa_dev_dir);
    open(Os::Windows);
    EXPECT_EQ(devices().snd_watcher(), nullptr) << "the native-event hook is Windows' trigger";

    fs::remove_all(seams_.alsa_dev_dir);
    open(Os::Linux);
    EXPECT_EQ(devices().snd_watcher(), nullptr);
    EXPECT_FALSE(devices()._wait_for_busy_alsa_cards()) << "no deadline, no hold";
    EXPECT_FALSE(debounce().isActive());
}

TEST_F(HotplugTest, TheCoreAudioListenerRestartsTheDebounceUntilTheWindowCloses) {
    struct Recorded {
        int adds = 0;
        int removes = 0;
        CoreAudioListenerProc listener = nullptr;
    };
    auto recorded = std::make_shared<Recorded>();
    seams_.coreaudio_functions = [recorded] {
        return std::optional<CoreAudioFunctions>(CoreAudioFunctions{
            [recorded](std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc listener, void*) {
                ++recorded->adds;
                recorded->listener = listener;
                return std::int32_t{0};
            },
            [recorded](std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*) {
                ++recorded->removes;
                return std::int32_t{0};
            }});
    };
    open(Os::macOS);
    ASSERT_EQ(recorded->adds, 1);
    debounce().start(1000);  // a recording's deferral left this interval
    debounce().stop();

    // Core Audio calls from a thread of its own: the emission is queued to the GUI thread.
    std::int32_t status = -1;
    std::thread core_audio([&] { status = recorded->listener(kAudioObjectSystemObject, 0, nullptr, nullptr); });
    core_audio.join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(debounce().isActive()) << "not started on Core Audio's thread";
    ASSERT_TRUE(views::testing::pump_until([&] { return debounce().isActive(); }));
    EXPECT_EQ(debounce().interval(), 1000) << "the interval in force";
    debounce().stop();

    window_->close();
    EXPECT_EQ(recorded->removes, 1);
    EXPECT_EQ(recorded->listener(kAudioObjectSystemObject, 0, nullptr, nullptr), 0);
    views::testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(debounce().isActive());
    window_.reset();
    EXPECT_EQ(recorded->removes, 1) << "removed once";

    // A registration refused by Core Audio keeps nothing, and the close removes nothing.
    auto refused = std::make_shared<Recorded>();
    seams_.coreaudio_functions = [refused] {
        return std::optional<CoreAudioFunctions>(
            CoreAudioFunctions{[refused](std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*) {
                                   ++refused->adds;
                                   return std::int32_t{-1};
                               },
                               [refused](std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*) {
                                   ++refused->removes;
                                   return std::int32_t{0};
                               }});
    };
    open(Os::macOS);
    EXPECT_EQ(refused->adds, 1);
    EXPECT_EQ(devices().ca_listener(), nullptr);
    window_->close();
    EXPECT_EQ(refused->removes, 0);
}

// ---- the busy-card hold ----

TEST_F(HotplugTest, TheHoldWaitsForABusyCardTheLibraryDoesNotListUntilTheDeadline) {
    struct Case {
        const char* what;
        std::string status;  // "" for a status that cannot be read
        bool listed;         // the library's lists name card 2
        bool failing_query;
        std::optional<double> deadline_from_now;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"busy and unlisted", "RUNNING\n", false, false, 10.0, true},
        {"busy and listed", "RUNNING\n", true, false, 10.0, false},
        {"closed", "closed\n", false, false, 10.0, false},
        {"unreadable", "", false, false, 10.0, false},
        {"the clock at the deadline", "RUNNING\n", false, false, 0.0, false},
        {"no deadline", "RUNNING\n", false, false, std::nullopt, false},
        {"a failed query knows no card", "RUNNING\n", true, true, 10.0, true},
    };
    seams_.backend->table = alsa_machine(false);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(seams_.proc_asound_dir);
        if (c.status.empty())
            fs::create_directories(seams_.proc_asound_dir / "card2/pcm0c/sub0/status");  // a folder: unreadable
        else
            card_status(2, c.status);
        seams_.backend->table = alsa_machine(c.listed);
        seams_.backend->fail_queries = c.failing_query;
        devices()._populate_devices();  // the hold reads the lists as their last fill did
        testing::SliceAccess::alsa_busy_deadline(devices()) =
            c.deadline_from_now ? std::optional<double>(now() + *c.deadline_from_now) : std::nullopt;
        debounce().stop();

        EXPECT_EQ(devices()._wait_for_busy_alsa_cards(), c.holds);
        EXPECT_EQ(debounce().isActive(), c.holds);
        if (c.holds) {
            EXPECT_EQ(debounce().interval(), 250);
            EXPECT_TRUE(devices().alsa_busy_deadline().has_value());
        } else {
            EXPECT_FALSE(devices().alsa_busy_deadline().has_value()) << "a hold that ends clears the deadline";
        }
    }
    seams_.backend->fail_queries = false;
}

TEST_F(HotplugTest, AHeldTimeOutRescansOnceTheHoldEnds) {
    seams_.backend->table = alsa_machine(false);
    open();
    card_status(2, "RUNNING\n");
    testing::SliceAccess::alsa_busy_deadline(devices()) = now() + 15.0;
    devices()._handle_device_change();
    EXPECT_EQ(seams_.backend->reinitialisations, 0);
    EXPECT_EQ(debounce().interval(), 250);

    seams_.clock->advance(15.0);  // a card another program keeps open: the deadline passes
    devices()._handle_device_change();
    EXPECT_EQ(seams_.backend->reinitialisations, 1);
    EXPECT_FALSE(devices().alsa_busy_deadline().has_value());
    devices()._handle_device_change();
    EXPECT_EQ(seams_.backend->reinitialisations, 2) << "no deadline: at once";
}

// ---- the device change and the rescan ----

TEST_F(HotplugTest, ATakeDefersTheRescanAndTheFirstTimeOutAfterItRescans) {
    seams_.backend->table = alsa_machine(false);
    open();
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    card_status(2, "RUNNING\n");
    testing::SliceAccess::alsa_busy_deadline(devices()) = now() + 15.0;
    devices()._handle_device_change();
    EXPECT_TRUE(debounce().isActive());
    EXPECT_EQ(debounce().interval(), 1000);
    EXPECT_EQ(seams_.backend->reinitialisations, 0);

    // The take outlives the hold's deadline; the rescan runs as soon as it ends.
    seams_.clock->advance(20.0);
    testing::SliceAccess::recording_path(recorder()).reset();
    seams_.backend->table_after_reinitialise = alsa_machine(true);
    const int gates = gates_;
    devices()._handle_device_change();
    EXPECT_EQ(seams_.backend->reinitialisations, 1);
    EXPECT_EQ(devices().input().device_idx, 2) << "the board is listed and chosen, as a new board is";
    EXPECT_EQ(gates_, gates + 2) << "the selection's gate, then the handler's";
}

TEST_F(HotplugTest, ARescanEndsEveryStreamLetsTheOwnersGoAndRefillsEveryList) {
    seams_.backend->table = alsa_machine(false);
    open();
    testing::SliceAccess::wdmks_probe_ok(devices()) = {{"Microphone (Velmora Raw)", false}};
    auto handle = devices().input_broker()->subscribe(
        audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}), 0, 2, 48000);
    ASSERT_TRUE(devices().input_broker()->is_open());
    audio::testing::FakeStreamRecord* capture = seams_.backend->last();
    testing::SliceAccess::live_monitor(probe().panes()).set_active(true);
    audio::testing::FakeStreamRecord* monitor = seams_.backend->last();
    ASSERT_TRUE(monitor->running());

    seams_.backend->table_after_reinitialise = alsa_machine(true);
    devices()._handle_device_change();
    EXPECT_FALSE(devices().input_broker()->is_open()) << "the broker let go of its ended stream";
    EXPECT_TRUE(capture->ended);
    EXPECT_TRUE(devices().wdmks_probe_ok().empty());
    EXPECT_EQ(texts(*ctx().ui.device_combo),
              (std::vector<std::string>{"HDA Intel PCH: ALC897 Analog (hw:0,0) · 48 kHz", "pulse · 48 kHz",
                                        "Velmora Raw: USB Audio (hw:2,0) · 48 kHz"}));
    EXPECT_EQ(ctx().ui.aec_device_combo->count(), 4);
    EXPECT_TRUE(monitor->ended);
    ASSERT_TRUE(seams_.backend->last()->running()) << "the active monitor reopened on the same device";
    EXPECT_NE(seams_.backend->last(), monitor);
    EXPECT_EQ(seams_.backend->last()->output.device, monitor->output.device);
    devices().input_broker()->unsubscribe(handle);  // a subscriber the close dropped: no error
}

TEST_F(HotplugTest, AFailedRestartShowsWhyKeepsTheListsAndStillRebuildsTheInputList) {
    seams_.backend->table = alsa_machine(false);
    open();
    const std::vector<std::string> outputs = texts(*ctx().ui.device_combo);
    const std::vector<std::string> inputs = texts(*ctx().ui.input_device_combo);
    ASSERT_FALSE(inputs.empty());
    const std::string message =
        "Device rescan failed: Error initialising PortAudio: Unanticipated host error [PaErrorCode -9999]";
    for (const bool post_reboot : {false, true}) {
        SCOPED_TRACE(post_reboot ? "post-reboot" : "hot-plug");
        testing::SliceAccess::wdmks_probe_ok(devices()) = {{"Microphone (Velmora Raw)", false}};
        seams_.backend->fail_reinitialise = true;
        ctx().ui.input_device_combo->clear();
        statuses_.clear();
        if (post_reboot)
            devices()._post_reboot_rescan();
        else
            devices()._handle_device_change();
        EXPECT_EQ(statuses_, (std::vector<std::string>{message}));
        EXPECT_EQ(devices().wdmks_probe_ok().size(), 1u) << "the probe cache is kept";
        EXPECT_EQ(texts(*ctx().ui.device_combo), outputs);
        EXPECT_EQ(texts(*ctx().ui.input_device_combo), inputs) << "the Input list is rebuilt";
    }
}

// ---- the lists read on the library's owner ----

// A backend whose device list the test may hold on the owner's thread, as a stalled library does.
class HangingBackend : public audio::testing::FakeBackend {
public:
    HangingBackend() : FakeBackend(audio::CallThread::owner) {}
    ~HangingBackend() override { finish_calls(); }
    /// While set, a device list waits (up to 30 s) until it is cleared; `held` tells that one did.
    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};

protected:
    std::vector<audio::DeviceInfo> query_devices() override {
        if (holding.load()) {
            held.store(true);
            (void)tarkel::testing::eventually([this] { return !holding.load(); }, std::chrono::seconds(30));
        }
        return FakeBackend::query_devices();
    }
};

// The device lists are read on the library's own thread, as in the program: while a read hangs the
// window's event loop turns and the lists shown stay; once the library answers, they follow, also
// after the owner gave up waiting for it.
TEST_F(HotplugTest, AListReadThatHangsLeavesTheWindowRunningAndTheListsFollowTheAnswer) {
    struct Case {
        const char* what;
        bool rescan;      // a hot-plug rescan, else a refill of the Input list
        bool past_bound;  // held until the owner gives up on the read
    };
    const std::vector<Case> cases = {
        {"the Input list", false, false},
        {"the Input list, given up on", false, true},
        {"a hot-plug rescan", true, false},
    };
    auto backend = std::make_shared<HangingBackend>();
    seams_.backend = backend;
    seams_.backend->table = alsa_machine(false);
    std::atomic<bool>& holding = backend->holding;
    std::atomic<bool>& held = backend->held;
    open();
    QComboBox& inputs = *ctx().ui.input_device_combo;
    ASSERT_TRUE(views::testing::pump_until([&] { return inputs.count() > 0 && ctx().ui.device_combo->count() == 2; }));
    const std::string board = "Velmora Raw: USB Audio (hw:2,0)";
    const std::string not_answering = "Couldn't list the audio devices: the output device stopped answering";
    // A timer of the window's thread fires only while its event loop turns.
    int ticks_while_held = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (held.load() && holding.load()) ++ticks_while_held;
    });
    ticker.start(10);
    bool plugged = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plugged = !plugged;
        const std::vector<std::string> shown = texts(inputs);
        if (c.rescan)
            seams_.backend->table_after_reinitialise = alsa_machine(plugged);
        else
            seams_.backend->table = alsa_machine(plugged);
        statuses_.clear();
        held.store(false);
        ticks_while_held = 0;
        holding.store(true);
        if (c.rescan)
            devices()._handle_device_change();
        else
            devices()._populate_input_devices();
        EXPECT_EQ(texts(inputs), shown) << "nothing changes before the library answers";
        ASSERT_TRUE(views::testing::pump_until([&] {
            return ticks_while_held >= 5 &&
                   (!c.past_bound || std::find(statuses_.begin(), statuses_.end(), not_answering) != statuses_.end());
        }));
        EXPECT_EQ(texts(inputs), shown) << "the last known list stays while the read hangs";
        holding.store(false);
        const auto lists_board = [&](const QComboBox& combo) {
            const std::vector<std::string> rows = texts(combo);
            return std::any_of(rows.begin(), rows.end(),
                               [&](const std::string& row) { return row.starts_with(board); });
        };
        ASSERT_TRUE(views::testing::pump_until([&] { return lists_board(inputs) == plugged; })) << inputs.count();
        if (c.rescan) {
            EXPECT_TRUE(views::testing::pump_until([&] { return lists_board(*ctx().ui.device_combo) == plugged; }));
            EXPECT_EQ(seams_.backend->reinitialisations, 1);
        }
    }
}

TEST_F(HotplugTest, APostRebootRescanDuringATakeWaitsLikeAHotPlug) {
    seams_.backend->table = alsa_machine(false);
    open();
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    devices()._post_reboot_rescan();
    EXPECT_EQ(seams_.backend->reinitialisations, 0) << "the take's stream is not cut";
    EXPECT_TRUE(debounce().isActive());
    EXPECT_EQ(debounce().interval(), 1000);
    testing::SliceAccess::recording_path(recorder()).reset();
    seams_.backend->table_after_reinitialise = alsa_machine(true);
    devices()._handle_device_change();
    EXPECT_EQ(devices().input().device_idx, 2);
}

// ---- on the real binding ----

// A window over PortAudio and a private PulseAudio server. A rescan while the broker captures from
// the server and the live monitor plays on it ends both streams; their owners let go, the monitor
// reopens, and no ended handle is used again (the sanitizers would see a handle used after the
// library's terminate). Then the server goes away and the next rescan lists what is left. (The
// server is stopped only once no stream of it is open: PortAudio's ALSA thread then spins on the
// dead connection, and neither a stop nor an abort of its stream returns.)
TEST(HotplugOnPulse, ARescanEndsTheServersStreamsAndOneAfterItWentAwayNoLongerListsIt) {
    views::testing::test_application();
    audio::testing::LibraryLeaksIgnored library_leaks;
    audio::testing::PulseServer server;
    if (const auto why = server.start()) GTEST_SKIP() << *why;
    std::shared_ptr<audio::PortAudioBackend> backend;
    try {
        backend = std::make_shared<audio::PortAudioBackend>();
    } catch (const audio::AudioDeviceError& error) {
        GTEST_SKIP() << "PortAudio cannot initialise here: " << error.what();
    }
    library_leaks.cover(*backend);
    const std::optional<int> pulse = audio::testing::pulse_device(*backend);
    if (!pulse) GTEST_SKIP() << audio::testing::NO_PULSE_DEVICE;

    TestSeams seams;
    seams.platform_rules = audio::rules_for(Os::Linux);
    Deps deps = seams.deps();
    deps.audio_backend = backend;
    MainWindow window(std::move(deps));
    MainWindowProbe probe(window);
    DevicesSlice& devices = probe.devices();
    audio::LiveMonitor& monitor = testing::SliceAccess::live_monitor(probe.panes());
    QComboBox& outputs = *probe.ui().device_combo;
    // The lists are read on the library's owner and come back through the window's events: each
    // round lets one more answer, and the calls it posts, through.
    const auto settle = [&] {
        for (int round = 0; round < 3; ++round) {
            backend->owner().drain();
            views::testing::pump_for(std::chrono::milliseconds(20));
        }
    };
    settle();
    const QString pulse_row = "pulse · 48 kHz";
    ASSERT_GE(outputs.findText(pulse_row), 0) << "the window lists the server's device";
    outputs.setCurrentIndex(outputs.findText(pulse_row));
    monitor.set_active(true);
    auto handle = devices.input_broker()->subscribe(
        audio::make_subscriber([](const audio::CaptureBlock&, std::string_view) {}), *pulse, 2, 48000);
    ASSERT_TRUE(devices.input_broker()->is_open());

    devices._handle_device_change();
    settle();
    EXPECT_FALSE(devices.input_broker()->is_open());
    EXPECT_EQ(outputs.currentText(), pulse_row) << "the same device, chosen again after the restart";
    devices.input_broker()->unsubscribe(handle);  // dropped by the close: no error
    monitor.set_active(false);                    // the stream it reopened: closed normally

    server.stop();
    devices._handle_device_change();
    settle();
    EXPECT_EQ(outputs.findText(pulse_row), -1);
    QComboBox& inputs = *probe.ui().input_device_combo;
    for (int i = 0; i < inputs.count(); ++i) EXPECT_FALSE(inputs.itemText(i).startsWith("pulse"));
    if (inputs.count() == 0) {
        EXPECT_FALSE(probe.devices().input().device_idx.has_value()) << "the input state is reset";
    }
    window.close();
}

}  // namespace
}  // namespace tarkel::gui
