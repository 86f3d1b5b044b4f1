#include "audio/audio_broker.h"
#include "doa/doa_take.h"
#include "doa/orbeck_doa_engine.h"
#include "doa/search_grids.h"
#include "doa/tests/camera_fakes.h"
#include "doa/tests/video_probe.h"
#include "foundation/tests/test_support.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/result_queue.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/topic_access.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "views/doa_camera_widget.h"
#include "views/doa_sphere_window.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::gui::testing {
namespace {

constexpr const char* CAMERA_KIT = "Sound Tracking";

// Takes no audio apart: the windows' own tracking is tested with them.
class QuietTracker final : public doa::DoaTracker {
public:
    bool ok() const override { return true; }
    std::vector<doa::DoaTrack> process_hop(const doa::HopView&, double) override { return {}; }
    void set_vad(bool) override {}
    void set_hold_latency(double) override {}
    void close() override {}
};

// The main window whose DoA button builds real windows over seams: camera windows look for no
// camera and track with QuietTracker, sphere windows are the program's own. Every build is kept
// with what it was handed.
class LaunchersLiveDoaTest : public WindowTest {
protected:
    LaunchersLiveDoaTest() {
        testing::SliceAccess::ring_search_available(launchers()) = [this] { return ring_; };
        testing::SliceAccess::make_doa_camera_window(launchers()) =
            [this](QWidget* parent, views::DoaCameraWindow::DeviceProvider provider,
                   std::optional<std::filesystem::path> calibration, views::DoaCameraWindowOptions options) {
                camera_options_.push_back(options);
                views::DoaCameraWindowSeams seams;
                seams.make_tracker = [](bool, const doa::EngineSpec&) { return std::make_unique<QuietTracker>(); };
                seams.ring_search_available = [this] { return ring_; };
                seams.hold_available = [] { return true; };
                seams.camera_attached = [](const std::string&) { return true; };
                if (canvas_clock_) seams.canvas_clock = canvas_clock_;
                auto* window = new views::DoaCameraWindow(parent, std::move(provider), std::move(calibration),
                                                          std::move(options), std::move(seams));
                cameras_.push_back(window);
                return window;
            };
        testing::SliceAccess::make_doa_sphere_window(launchers()) = [this](QWidget* parent, DoaSphereWindowArgs args) {
            sphere_args_.push_back(args);
            return new views::DoaWindow(parent, args.device_provider, args.wxyz[0], args.wxyz[1], args.wxyz[2],
                                        args.wxyz[3], args.viz_config, args.input_broker, args.view_settings,
                                        args.on_view_change);
        };
    }

    LaunchersSlice& launchers() { return probe().launchers(); }
    // A recorder slot offering `kits`, on the first.
    FileWidget& slot(const std::string& key, const QStringList& kits) {
        FileWidget& fw = file(key, 0, 12, 48000, 0, kits.front(), true);
        fw.set_hardware_options(kits);
        return fw;
    }
    QWidget* registered(const std::string& key) {
        const QPointer<QWidget>* found = launchers().doa_windows().find(key);
        return found ? found->data() : nullptr;
    }

    const views::testing::ScopedVariable no_camera_{"VMR_DOA_NO_CAMERA", "1"};
    bool ring_ = true;
    /// The camera windows' paint times; none: the real monotonic clock.
    std::function<double()> canvas_clock_;
    std::vector<views::DoaCameraWindowOptions> camera_options_;
    std::vector<views::DoaCameraWindow*> cameras_;
    std::vector<DoaSphereWindowArgs> sphere_args_;
    const tarkel::testing::CapturedStderr quiet_;
};

TEST_F(LaunchersLiveDoaTest, TheButtonShowsOnRecorderSlotsOfThePellowAndCameraKitsOnly) {
    const struct {
        const char* name;
        const char* kit;
        bool recorder;
        bool in_registry;
        bool shown;
    } rows[] = {
        {"recorder slot, Pellow", "Pellow", true, true, true},
        {"recorder slot, camera kit", CAMERA_KIT, true, true, true},
        {"recorder slot, another kit", "External", true, true, false},
        {"loaded recording, Pellow", "Pellow", false, true, false},
        {"loaded recording, camera kit", CAMERA_KIT, false, true, false},
        {"recorder slot whose file left the registry", CAMERA_KIT, true, false, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = "/slot/" + std::to_string(++n);
        FileWidget& fw = file(key, 0, 12, 48000, 0, row.kit, row.recorder);
        if (!row.in_registry) testing::SliceAccess::drop_record(files(), key);
        EXPECT_EQ(launchers()._doa_button_applies(fw), row.shown);
    }
}

TEST_F(LaunchersLiveDoaTest, AClickBuildsOneCameraWindowForTheSlotAndASecondRaisesIt) {
    FileWidget& fw = slot("/live/1", {CAMERA_KIT});
    ASSERT_TRUE(launchers()._doa_button_applies(fw));
    launchers()._on_doa_clicked("/live/1");
    ASSERT_EQ(cameras_.size(), 1u);
    views::DoaCameraWindow& window = *cameras_[0];
    EXPECT_EQ(registered("/live/1"), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.parentWidget(), window_.get());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    const views::DoaCameraWindowOptions& options = camera_options_[0];
    EXPECT_EQ(options.kit, CAMERA_KIT);
    EXPECT_EQ(options.kit_label, kits::kit_registry().hardware_display_label(CAMERA_KIT));
    EXPECT_EQ(options.input_broker, probe().devices().input_broker().get());
    EXPECT_EQ(options.input_channels, views::DoaCameraWindow::DEFAULT_INPUT_CHANNELS);
    EXPECT_EQ(options.ring_allowed, kit_allows_ring(CAMERA_KIT));
    EXPECT_EQ(options.engine_spec, launchers()._engine_spec_for_slot("/live/1", CAMERA_KIT));
    // The window's view changes land in the kit's stored set.
    ASSERT_TRUE(options.on_view_change);
    options.on_view_change(foundation::parse_json(R"({"n_speakers": 2})"));
    EXPECT_EQ(launchers()._doa_view_cfg(CAMERA_KIT).find("n_speakers")->as_int(), 2);

    // Open and visible: raised, nothing built. Closed by the user: a fresh one replaces it.
    launchers()._on_doa_clicked("/live/1");
    EXPECT_EQ(cameras_.size(), 1u);
    window.close();
    EXPECT_EQ(registered("/live/1"), &window);
    launchers()._on_doa_clicked("/live/1");
    ASSERT_EQ(cameras_.size(), 2u);
    EXPECT_EQ(registered("/live/1"), cameras_[1]);
    EXPECT_FALSE(window.isVisible());
    // The replaced window going late leaves the new entry; the new one going takes it out.
    delete &window;
    EXPECT_EQ(registered("/live/1"), cameras_[1]);
    delete cameras_[1];
    EXPECT_EQ(launchers().doa_windows().find("/live/1"), nullptr);
}

TEST_F(LaunchersLiveDoaTest, ACameraWindowWaitingForItsBoardOpensItOnTheHotPlugRescan) {
    slot("/live/1", {CAMERA_KIT});
    launchers()._on_doa_clicked("/live/1");
    ASSERT_EQ(cameras_.size(), 1u);
    audio::InputBroker& broker = *probe().devices().input_broker();
    ASSERT_FALSE(broker.is_open()) << "no board is plugged in";

    // The board is plugged in: the rescan lists it, and the refilled Input list's news reaches the
    // window, which opens it without waiting for its next try.
    seams_.backend->table_after_reinitialise = audio::testing::linux_device_table();
    probe().devices()._rescan_audio_devices();
    TopicAccess::publish(probe().devices().input_changed);
    EXPECT_TRUE(views::testing::pump_until([&] { return broker.is_open(); })) << quiet_.text();
    EXPECT_EQ(broker.n_subscribers(), 1u);

    // A later rescan ends that stream under the live window: the news opens it again.
    probe().devices()._rescan_audio_devices();
    EXPECT_FALSE(broker.is_open()) << "the rescan ends every stream";
    TopicAccess::publish(probe().devices().input_changed);
    EXPECT_TRUE(views::testing::pump_until([&] { return broker.is_open(); }));
    EXPECT_EQ(broker.n_subscribers(), 1u);
}

TEST_F(LaunchersLiveDoaTest, APellowSlotGetsTheSphereWindowOverItsFourCapsules) {
    slot("/live/p", {"Pellow"});
    const kits::KitInterfacePtr iface = launchers()._pellow_iface();
    ASSERT_TRUE(iface);
    launchers()._on_doa_clicked("/live/p");
    ASSERT_EQ(sphere_args_.size(), 1u);
    const std::vector<int> quonn = iface->quonn_channels();
    ASSERT_EQ(quonn.size(), 4u);
    EXPECT_EQ(std::vector<int>(sphere_args_[0].wxyz.begin(), sphere_args_[0].wxyz.end()), quonn);
    EXPECT_TRUE(sphere_args_[0].viz_config.is_object());
    EXPECT_EQ(sphere_args_[0].input_broker, probe().devices().input_broker().get());
    sphere_args_[0].on_view_change(foundation::parse_json(R"({"algorithm": "light"})"));
    EXPECT_EQ(launchers()._pellow_doa_cfg().find("algorithm")->as_text(), "light");
    QWidget* window = registered("/live/p");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(LaunchersLiveDoaTest, AKitWithoutFourMappedCapsulesOpensNothingAndSaysSo) {
    // Any kit without a DoA camera takes the sphere branch; an unbound one has no channel map.
    slot("/live/x", {"External"});
    launchers()._on_doa_clicked("/live/x");
    EXPECT_TRUE(sphere_args_.empty());
    EXPECT_EQ(launchers().doa_windows().find("/live/x"), nullptr);
    EXPECT_EQ(statuses_, std::vector<std::string>{"'External' has no 4-channel WXYZ mapping — can't open DoA window."});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A key without a slot does nothing at all.
    launchers()._on_doa_clicked("/nowhere");
    EXPECT_EQ(statuses_.size(), 1u);
}

TEST_F(LaunchersLiveDoaTest, ResyncClosesACameraWindowOnceItsSlotNoLongerFits) {
    enum class Change { none, kit, file_gone };
    const struct {
        const char* name;
        Change change;
        bool kept;
    } rows[] = {
        {"nothing changed", Change::none, true},
        {"another kit", Change::kit, false},
        {"file gone from the registry", Change::file_gone, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = "/live/r" + std::to_string(++n);
        FileWidget& fw = slot(key, {CAMERA_KIT, "External"});
        launchers()._on_doa_clicked(key);
        ASSERT_EQ(cameras_.size(), static_cast<std::size_t>(n));
        views::DoaCameraWindow& window = *cameras_.back();
        window.showMinimized();
        if (row.change == Change::kit) fw.set_selected_hardware("External");
        if (row.change == Change::file_gone) testing::SliceAccess::drop_record(files(), key);
        launchers()._sync_live_doa_window(fw);
        EXPECT_EQ(registered(key) == &window, row.kept);
        EXPECT_EQ(window.isVisible(), row.kept);
        // A resync never raises: the minimised window stays minimised.
        if (row.kept) {
            EXPECT_TRUE(window.isMinimized());
        }
    }
    // A second close of a key already closed does nothing.
    launchers()._close_doa_window("/live/r2");
}

// A slot removed, or its recording swapped out, closes its camera window with the session's
// summary: a removed slot's window once stayed open, retrying its microphones for ever.
TEST_F(LaunchersLiveDoaTest, ACameraWindowClosesWithItsSlotRemovedOrSwappedAndSaysItsSummary) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> end;
    } rows[] = {
        {"removed", [this](const std::string& key) { files()._on_file_remove_requested(key); }},
        {"swapped", [this](const std::string& key) { TopicAccess::publish(files().events().replacing, key); }},
    };
    const auto summaries = [this] {
        const std::string text = quiet_.text();
        std::size_t n = 0;
        for (std::size_t at = text.find("[doa-cam] === DOA SESSION SUMMARY ==="); at != std::string::npos;
             at = text.find("[doa-cam] === DOA SESSION SUMMARY ===", at + 1))
            ++n;
        return n;
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = "/live/gone" + std::to_string(++n);
        slot(key, {CAMERA_KIT});
        launchers()._on_doa_clicked(key);
        ASSERT_EQ(cameras_.size(), static_cast<std::size_t>(n));
        views::DoaCameraWindow& window = *cameras_.back();
        ASSERT_TRUE(window.isVisible());
        const std::size_t before = summaries();
        row.end(key);
        EXPECT_EQ(registered(key), nullptr);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(views::testing::pump_until([&] { return summaries() == before + 1; })) << quiet_.text();
    }
}

TEST_F(LaunchersLiveDoaTest, ASphereWindowStaysWhileItsSlotIsARecorderSlotOnThePellowKit) {
    FileWidget& fw = slot("/live/s", {"Pellow", "External"});
    QWidget sphere;
    sphere.show();
    testing::SliceAccess::doa_windows(launchers()).set("/live/s", &sphere);
    launchers()._sync_live_doa_window(fw);
    EXPECT_EQ(registered("/live/s"), &sphere);
    EXPECT_TRUE(sphere.isVisible());
    fw.set_selected_hardware("External");
    launchers()._sync_live_doa_window(fw);
    EXPECT_EQ(launchers().doa_windows().find("/live/s"), nullptr);
    EXPECT_FALSE(sphere.isVisible());
}

TEST_F(LaunchersLiveDoaTest, TheSlotsTrackerSearchesTheRingOnlyWhereTheStoredChoiceAndTheModuleAllowIt) {
    const doa::EngineSpec kit_spec = doa::EngineSpec::for_kit(
        CAMERA_KIT, [](std::string_view id) { return kits::kit_registry().doa_camera_config(id); });
    ASSERT_TRUE(kit_allows_ring(CAMERA_KIT));
    const struct {
        const char* name;
        const char* stored;  // none: no stored set
        bool ring_available;
        bool three_d;
    } rows[] = {
        {"no stored settings", nullptr, true, true},
        {"stored 2-D", R"({"three_d": true})", true, true},
        {"stored 1-D, ring available", R"({"three_d": false})", true, false},
        {"stored 1-D, module without the ring", R"({"three_d": false})", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ctx().settings.remove(QStringLiteral("doa_view_settings/Sound Tracking"));
        if (row.stored) ctx().settings.setValue(QStringLiteral("doa_view_settings/Sound Tracking"), row.stored);
        ring_ = row.ring_available;
        EXPECT_EQ(launchers()._engine_spec_for_slot("/any", CAMERA_KIT),
                  doa::spec_for_search_mode(kit_spec, row.three_d));
    }
}

TEST_F(LaunchersLiveDoaTest, AnEngineSyncReachesOnlyACameraWindowOnExactlyThatKit) {
    FileWidget& fw = slot("/live/e", {CAMERA_KIT});
    // No window yet: nothing happens.
    launchers()._sync_doa_engine_spec(fw, std::string(CAMERA_KIT));
    launchers()._on_doa_clicked("/live/e");
    ASSERT_EQ(cameras_.size(), 1u);
    views::DoaCameraWindow& window = *cameras_[0];
    const doa::EngineSpec built = *window._engine_spec();
    EXPECT_EQ(built.search_grid, doa::spec_for_search_mode(built, true).search_grid);

    // The stored choice turns to 1-D; a sync for another kit leaves the window, one for its kit reaches it.
    ctx().settings.setValue(QStringLiteral("doa_view_settings/Sound Tracking"), R"({"three_d": false})");
    launchers()._sync_doa_engine_spec(fw, std::string("Other Kit"));
    launchers()._sync_doa_engine_spec(fw, std::nullopt);
    EXPECT_EQ(*window._engine_spec(), built);
    launchers()._sync_doa_engine_spec(fw, std::string(CAMERA_KIT));
    EXPECT_EQ(*window._engine_spec(), launchers()._engine_spec_for_slot("/live/e", CAMERA_KIT));
    EXPECT_NE(*window._engine_spec(), built);

    // A sphere window has no tracker to take: nothing happens.
    FileWidget& pellow = slot("/live/ep", {"Pellow"});
    QWidget sphere;
    testing::SliceAccess::doa_windows(launchers()).set("/live/ep", &sphere);
    launchers()._sync_doa_engine_spec(pellow, std::string("Pellow"));
    testing::SliceAccess::doa_windows(launchers()).erase("/live/ep");
}

TEST_F(LaunchersLiveDoaTest, ClosingTheMainWindowClosesEveryDoaWindow) {
    slot("/live/c1", {CAMERA_KIT});
    slot("/live/c2", {"Pellow"});
    launchers()._on_doa_clicked("/live/c1");
    launchers()._on_doa_clicked("/live/c2");
    ASSERT_EQ(launchers().doa_windows().size(), 2u);
    QPointer<QWidget> camera = registered("/live/c1");
    QPointer<QWidget> sphere = registered("/live/c2");
    window_->close();
    EXPECT_EQ(launchers().doa_windows().size(), 0u);
    ASSERT_TRUE(camera && sphere);
    EXPECT_FALSE(camera->isVisible());
    EXPECT_FALSE(sphere->isVisible());
}

}  // namespace
}  // namespace tarkel::gui::testing

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;

// A recorder slot on the camera kit, its camera window opened by the DoA button over the fake
// backend's Velmora Raw board with a generated clip as its camera, records 2 s; Stop and Export
// leave the video and its sidecar beside the WAV, and the WAV loads with its take.
TEST_F(LaunchersLiveDoaTest, ATakeRecordedBesideTheCameraWindowExportsItsVideoAndLoadsWithIt) {
    seams_.backend->table = audio::testing::linux_device_table();
    // The window's clock is the fake one, which stands still between the capture's sleeps while
    // the window paints several frames: each reading a millisecond past the one before, as a real
    // clock would be, so that no two frames carry one time (a sidecar doing so is set aside).
    canvas_clock_ = [clock = seams_.clock, last = std::make_shared<double>(-1.0)] {
        *last = std::max(clock->now(), *last + 0.001);
        return *last;
    };
    testing::SliceAccess::input(devices()).device_idx = 2;
    testing::SliceAccess::input(devices()).channels = 12;
    testing::SliceAccess::input(devices()).rate = 48000;
    testing::SliceAccess::input(devices()).is_quonn = true;
    probe().recorder()._on_add_recorder_clicked();
    const std::string key = "<live>/Recording 1";
    const FileWidget* found = panes().file_widget_for(key);
    ASSERT_NE(found, nullptr);
    FileWidget& fw = writable(*found);
    ASSERT_TRUE(fw.set_selected_hardware(CAMERA_KIT)) << fw.hardware_options().join(", ").toStdString();
    ASSERT_TRUE(fw.doa_btn()->isVisibleTo(&fw));
    fw.doa_btn()->click();
    ASSERT_EQ(cameras_.size(), 1u);
    views::DoaCameraWindow& window = *cameras_[0];
    ASSERT_TRUE(window.isVisible());
    window.camera_canvas().core().capture_slot()->publish(std::make_shared<doa::testing::QueuedCapture>(
        std::deque<std::optional<doa::DecodedFrame>>{doa::testing::l_glyph_frame()}, true));
    audio::InputBroker& broker = *probe().devices().input_broker();
    ASSERT_TRUE(views::testing::pump_until([&] { return broker.is_open(); }))
        << "the window subscribed to the window's broker";

    const tarkel::testing::CapturedStderr err;
    fw.record_btn()->click();
    ASSERT_EQ(recorder().recording_path(), key);
    // The capture worker runs here; each of its sleeps moves the fake clock, the blocks of that
    // time arrive and the window paints its clip for a while.
    constexpr std::size_t TAKE_FRAMES = 2 * 48000;
    const std::vector<float> block(128 * 12, 0.01f);
    std::size_t delivered = 0;
    std::optional<double> start;
    seams_.clock->on_sleep = [&] {
        if (!start) start = seams_.clock->now();
        while (delivered < TAKE_FRAMES &&
               static_cast<double>(delivered) < (seams_.clock->now() - *start + 0.01) * 48000.0) {
            seams_.backend->last()->deliver(block);
            delivered += 128;
        }
        views::testing::pump_for(std::chrono::milliseconds(40));
        if (delivered >= TAKE_FRAMES && recorder().recording_path()) fw.record_btn()->click();  // Stop
    };
    ASSERT_TRUE(seams_.manual->run_named("recorder-capture"));
    seams_.clock->on_sleep = nullptr;
    render()._drain_results();
    ASSERT_EQ(fw.record_state(), RecorderState::recorded) << err.text();
    ASSERT_NE(err.text().find("[doa-take] capturing video for "), std::string::npos) << err.text();

    const fs::path out = seams_.dir / "exports";
    fs::create_directories(out);
    seams_.dialogs->file_names.push_back(QString::fromStdString((out / "take.wav").string()));
    fw.recorder_export_btn()->click();
    const std::shared_ptr<const doa::DoaTake> take = doa::load_take(out / "take.wav");
    ASSERT_TRUE(take) << err.text();
    EXPECT_EQ(take->video_path.parent_path(), out);
    EXPECT_TRUE(fs::exists(take->video_path));
    EXPECT_EQ(take->kit, CAMERA_KIT) << err.text();
    ASSERT_GE(take->n_frames(), 10u);
    const doa::testing::ToolResult probed = doa::testing::probe_video(take->video_path);
    EXPECT_NE(probed.out.find("nb_read_frames=" + std::to_string(take->n_frames())), std::string::npos) << probed.out;
    EXPECT_NE(probed.out.find("width=640"), std::string::npos) << probed.out;
    // The frames were painted while the take's audio came: their times lie over its 2 s.
    EXPECT_LT(take->frame_times.front() - take->audio_t0, 0.3);
    EXPECT_GT(take->frame_times.back() - take->audio_t0, 1.6);
    EXPECT_LE(take->frame_times.back() - take->audio_t0, 2.1);

    // Loading the exported WAV finds its take.
    const std::string wav = (out / "take.wav").string();
    file(wav, 0, 12, 48000, TAKE_FRAMES);
    testing::SliceAccess::fields(lf(wav)).loading = true;
    ctx()._result_q->put(LoadDoneMessage{wav, static_cast<std::int64_t>(TAKE_FRAMES)});
    render()._drain_results();
    finish_jobs();
    EXPECT_NE(err.text().find("[doa-take] found take for "), std::string::npos) << err.text();

    // The main window's close takes the camera window down before the broker's stream.
    const QPointer<QWidget> alive = &window;
    window_->close();
    ASSERT_TRUE(alive);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(launchers().doa_windows().size(), 0u);
    EXPECT_FALSE(broker.is_open());
}

}  // namespace
}  // namespace tarkel::gui::testing
