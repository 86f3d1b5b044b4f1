// The window while the audio library hangs: every call of the GUI thread into the audio path is
// posted to the library's owner, so the window's event loop turns while a device list, an open or
// a stop is held, and the window shows the call's outcome once the library answers or the owner
// gives up on it.
#include "audio/audio_player.h"
#include "audio/live_mic_monitor.h"
#include "audio/live_monitor.h"
#include "audio/tests/fake_backend.h"
#include "foundation/tests/test_support.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using audio::testing::FakeDeviceTable;
using audio::testing::FakeStreamRecord;
using views::testing::pump_until;

const std::string SLOT = "<live>/Recording 1";
const std::string TARKEL = "Velmora Tarkel: USB Audio (hw:1,0)";
const std::string RAW = "Velmora Raw: USB Audio (hw:2,0)";

// A sound card, the maker's board in a processed mode and the Quonn board in raw mode.
FakeDeviceTable machine() {
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 0, 0);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2);
    table.add_device(TARKEL, alsa, 2, 0);
    table.add_device(RAW, alsa, 12, 0);
    return table;
}

// A library whose device lists, opens or stops the test may hold on the owner's thread, as a
// stalled device holds them; each held call waits (up to 30 s) until the test lets go.
class HoldingBackend : public audio::testing::FakeBackend {
public:
    enum class Step { lists, opens, stops };

    HoldingBackend() : FakeBackend(audio::CallThread::owner) {}
    ~HoldingBackend() override {
        holding.store(false);
        finish_calls();
    }
    std::atomic<bool> holding{false};
    std::atomic<bool> held{false};  // a call is held now
    Step step = Step::lists;

protected:
    std::vector<audio::DeviceInfo> query_devices() override {
        hold(Step::lists);
        return FakeBackend::query_devices();
    }
    std::unique_ptr<audio::AudioStream> open_input_stream(const audio::InputStreamRequest& request,
                                                          audio::InputCallback callback) override {
        hold(Step::opens);
        return halting(FakeBackend::open_input_stream(request, std::move(callback)));
    }
    std::unique_ptr<audio::AudioStream> open_output_stream(const audio::OutputStreamRequest& request,
                                                           audio::OutputCallback callback) override {
        hold(Step::opens);
        return halting(FakeBackend::open_output_stream(request, std::move(callback)));
    }

private:
    void hold(Step at) {
        if (step != at || !holding.load()) return;
        held.store(true);
        (void)tarkel::testing::eventually([this] { return !holding.load(); }, std::chrono::seconds(30));
        held.store(false);
    }
    std::unique_ptr<audio::AudioStream> halting(std::unique_ptr<audio::AudioStream> stream) {
        last()->on_halt = [this] { hold(Step::stops); };
        return stream;
    }
};

class WindowOverAHangingLibrary : public testing::WindowTest {
protected:
    WindowOverAHangingLibrary() { open(audio::current_rules(), machine()); }
    // A case that failed while the library held a call lets it go, so the owner's worker is not
    // left polling a backend the window's teardown frees.
    ~WindowOverAHangingLibrary() override { backend_->holding.store(false); }

    // The window of the fixture again, over a library that runs its calls on its own thread.
    void open(const audio::PlatformRules& rules, FakeDeviceTable table) {
        window_.reset();
        backend_->table = std::move(table);
        seams_.backend = backend_;
        seams_.platform_rules = rules;
        window_ = std::make_unique<MainWindow>(seams_.deps());
        ctx()._auto_normalize = false;
        ctx().status_sink = [this](const QString& text) { statuses_.push_back(text.toStdString()); };
        ctx().timed_status_sink = [this](const QString& text, int) { statuses_.push_back(text.toStdString()); };
        EXPECT_TRUE(pump_until([&] { return ctx().ui.input_device_combo->count() > 0; }));
        SelectedInput& input = testing::SliceAccess::input(devices());
        input.device_idx = 0;
        input.channels = 2;
        input.rate = 48000;
        input.is_quonn = false;
    }

    // Until every call posted so far has run and the window took its answers, so that only the
    // case's own call meets the hold.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            backend_->owner().drain();
            views::testing::pump_for(std::chrono::milliseconds(20));
        }
    }
    bool shown(const std::string& status) const {
        return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
    }
    std::vector<FakeStreamRecord*> streams(bool input) {
        std::vector<FakeStreamRecord*> out;
        // The owner's worker opens streams while the test looks: a copy of the list as it stands.
        for (const auto& record : backend_->stream_records())
            if (record->is_input == input) out.push_back(record.get());
        return out;
    }
    bool running(bool input) {
        const std::vector<FakeStreamRecord*> found = streams(input);
        return std::any_of(found.begin(), found.end(), [](const FakeStreamRecord* r) { return r->running(); });
    }

    std::shared_ptr<HoldingBackend> backend_ = std::make_shared<HoldingBackend>();
};

// Each call returns while the library holds it; a 10 ms timer of the window's thread keeps firing
// throughout, and the outcome the window shows follows the library's answer (or, held past the
// owner's bound, its giving up).
TEST_F(WindowOverAHangingLibrary, EveryCallOfTheWindowReturnsWhileTheLibraryHoldsItAndItsOutcomeFollows) {
    using Step = HoldingBackend::Step;
    std::optional<DeviceChoice> told;
    const DevicesSlice::DeviceAnswer tell = [&](const DeviceChoice& choice) { told = choice; };
    ProcessorPane* monitored = nullptr;
    struct Case {
        const char* what;
        Step step;
        bool past_bound;  // held until the owner gives up on it
        std::function<void()> arrange;
        std::function<void()> act;
        std::function<bool()> while_held;  // what shows already while the call is held
        std::function<bool()> outcome;     // what shows once the library answered
    };
    const std::vector<Case> cases = {
        {"the Input status's board lookup", Step::lists, false, [] {}, [&] { devices()._update_input_status_widget(); },
         [&] { return statuses_.empty(); },
         [&] { return shown(TARKEL + " detected; no Velmora CDC port found for raw-mode switch."); }},
        {"the DoA windows' raw-endpoint lookup", Step::lists, false, [&] { told.reset(); },
         [&] { devices()._find_velmora_raw_wkm(tell); }, [&] { return !told; },
         [&] {
             return told == DeviceChoice{2, RAW};
         }},
        {"the camera kit's device lookup, given up on", Step::lists, true, [&] { told.reset(); },
         [&] { devices()._find_doa_capture_device(std::string("velmora raw"), 12, tell); },
         [&] {
             return !told || *told == DeviceChoice{std::nullopt, ""};
         },
         [&] {
             return told == DeviceChoice{std::nullopt, ""};
         }},
        // The output the window opened for its Output row closed first, so the load opens one.
        {"the start of playback", Step::opens, false,
         [&] {
             ctx().player->close();
             ASSERT_TRUE(pump_until([&] { return !running(false); }));
         },
         [&] {
             ctx().player->load_mono(signal::AudioBuffer::matrix(48000, 1), 48000, 1.0);
             ctx().player->play();
         },
         [&] { return !running(false) && ctx().player->is_playing(); }, [&] { return running(false); }},
        {"the start of the mic monitor, given up on", Step::opens, true,
         [&] {
             ctx().player->pause();
             // A recorder slot's track, as the window adds it, with its L wired.
             probe().register_file(testing::recording(SLOT, 2, 48000, 4800));
             const QString key = QString::fromStdString(SLOT);
             FileWidget& fw = probe().register_widget(
                 std::make_unique<FileWidget>(key, key, QStringList{"External"}, std::nullopt, true));
             panes()._add_processor_pane(fw);
             monitored = &pane(fw);
         },
         [&] { monitored->monitor_btn()->click(); }, [&] { return shown("Live monitoring: Channel 0"); },
         [&] {
             return shown(
                        "Live monitoring: BrokerError: the input device stopped answering; reopening when it "
                        "returns") &&
                    !monitored->monitor_btn()->isChecked();
         }},
        {"the stop of the mic monitor", Step::stops, false,
         [&] {
             monitored->monitor_btn()->click();
             ASSERT_TRUE(pump_until([&] { return running(true) && panes().live_monitor()->is_active(); }));
         },
         [&] { monitored->monitor_btn()->click(); },
         [&] {
             return shown("Live monitoring off.") && panes().mic_monitor() == nullptr &&
                    !panes().live_monitor()->is_active() && running(true);
         },
         [&] { return !running(true); }},
        // A take of the slot whose capture has started: the echo reference's output opens.
        {"the start of the echo calibration's reference, given up on", Step::opens, true,
         [&] {
             LoadedFile& take = lf(SLOT);
             testing::SliceAccess::fields(take).echo_cal_played =
                 std::vector<signal::AudioBuffer>{signal::AudioBuffer::vector(std::size_t{4800})};
             testing::SliceAccess::fields(take).echo_cal_speaker = take.echo_cal_played();
             testing::SliceAccess::fields(take).capture_t0.store(0.0);
             testing::SliceAccess::recording_path(recorder()) = SLOT;
         },
         [&] { recorder()._arm_echo_ref_playback(SLOT, lf(SLOT)); }, [&] { return recorder().ref_player() != nullptr; },
         [&] {
             return shown("Couldn't start the AEC Speaker Playback: the output device stopped answering") &&
                    recorder().ref_player() == nullptr;
         }},
    };
    int ticks_while_held = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (backend_->held.load() && backend_->holding.load()) ++ticks_while_held;
    });
    ticker.start(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        settle();
        statuses_.clear();
        ticks_while_held = 0;
        backend_->step = c.step;
        backend_->holding.store(true);
        c.act();
        // A call that waited for the library would have returned only once the owner gave up.
        EXPECT_TRUE(backend_->owner().answering()) << "returned while the library still holds the call";
        ASSERT_TRUE(pump_until([&] {
            return ticks_while_held >= 5 && (!c.past_bound || !backend_->owner().answering());
        })) << ::testing::PrintToString(statuses_);
        EXPECT_TRUE(c.while_held());
        backend_->holding.store(false);
        EXPECT_TRUE(pump_until(c.outcome)) << ::testing::PrintToString(statuses_);
        // The outcome of a call given up on shows before the library has let go of it: until it
        // has, the next case's calls would be told "stopped answering" too.
        ASSERT_TRUE(pump_until([&] { return backend_->owner().answering(); }));
    }
    testing::SliceAccess::recording_path(recorder()).reset();
}

// On Windows a picked capture pin is trial-opened on the owner: the pick returns while the open is
// held, and once it fails the input moves to the pin's shared-mode twin and the glyph shows.
TEST_F(WindowOverAHangingLibrary, APickedPinsTrialOpenIsHeldWithoutTheWindowAndItsFallbackFollows) {
    const std::string grellis = "Microphone (Velmora Grellis)";
    FakeDeviceTable table;
    const int wdmks = table.add_host_api("Windows WDM-KS");
    const int wasapi = table.add_host_api("Windows WASAPI");
    table.add_device(grellis, wdmks, 4, 0, {48000.0});
    table.devices[0].faults.start = true;  // a phantom pin
    table.add_device(grellis, wasapi, 4, 0, {32000.0});
    table.add_device("Headset Mic", wdmks, 2, 0);
    open(audio::rules_for(audio::Os::Windows), table);
    QComboBox& inputs = *ctx().ui.input_device_combo;
    const auto row_of = [&](int device_index) {
        for (int i = 0; i < inputs.count(); ++i)
            if (inputs.itemData(i).value<InputDeviceRow>().device_index == device_index) return i;
        return -1;
    };
    inputs.setCurrentIndex(row_of(2));
    ASSERT_TRUE(pump_until([&] { return devices().wdmks_probe_ok().contains("Headset Mic"); }));
    testing::SliceAccess::wdmks_probe_ok(devices()).clear();
    QLabel& glyph = *ctx().ui.input_fallback_label;
    ASSERT_TRUE(glyph.isHidden());

    int ticks_while_held = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (backend_->held.load() && backend_->holding.load()) ++ticks_while_held;
    });
    ticker.start(10);
    settle();
    backend_->step = HoldingBackend::Step::opens;
    backend_->holding.store(true);
    inputs.setCurrentIndex(row_of(0));
    EXPECT_TRUE(backend_->owner().answering()) << "returned while the library still holds the trial open";
    ASSERT_TRUE(pump_until([&] { return ticks_while_held >= 5; }));
    EXPECT_EQ(devices().input().device_idx, 0) << "the pin until its trial open answers";
    EXPECT_FALSE(devices().input().fallback);
    backend_->holding.store(false);
    ASSERT_TRUE(pump_until([&] { return devices().input().fallback; }));
    EXPECT_EQ(devices().input().device_idx, 1);
    EXPECT_EQ(devices().input().rate, 32000);
    EXPECT_EQ(devices().input().fallback_wasapi_name, grellis);
    EXPECT_FALSE(glyph.isHidden());
    EXPECT_EQ(devices().wdmks_probe_ok(), (std::map<std::string, bool>{{grellis, false}}));
}

}  // namespace
}  // namespace tarkel::gui
