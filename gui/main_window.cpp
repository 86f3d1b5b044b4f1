#include "gui/main_window.h"

#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "gui/devices_slice.h"
#include "gui/entry.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/capture_lookup.h"
#include "gui/model/gui_constants.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "kits/tarkel_config.h"
#include "views/slot_guard.h"

#include <QtCore/QEvent>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace tarkel::gui;

namespace {

// Removes `keys` in order; a failure ends this group only, and construction goes on.
void forget_keys(QSettings& settings, std::initializer_list<std::string_view> keys) {
    try {
        for (std::string_view key : keys)
            settings.remove(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    } catch (...) {
        // An obsolete key left behind is harmless: nothing reads it.
    }
}

// Sees the window's first paint: the first paint event of any widget of `window` (the window
// itself may have no area of its own left to paint), then it goes.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget& window, std::function<void()> painted)
        : QObject(&window), window_(window), painted_(std::move(painted)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_) {
            QCoreApplication::instance()->removeEventFilter(this);
            // After this paint and the rest of its pass, not inside it.
            QTimer::singleShot(0, &window_, painted_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> painted_;
};

// Qt paints a large fill in pieces on its global thread pool, which starts its threads at the
// first such paint and ends them after half a minute idle. Starting a thread maps its stack, and
// that waits behind a load's page population, which holds the address space a step at a time
// (signal/page_populator.h): the window's first paint beside the load of a recording named on the
// command line stalled the window over 100 ms so. So the threads start with the first window,
// before any load, and stay.
void start_painting_threads() {
    static const bool started = [] {
        QThreadPool& pool = *QThreadPool::globalInstance();
        pool.setExpiryTimeout(-1);
        const int threads = pool.maxThreadCount();
        // Each task keeps its thread until every task has one, so each start takes a new thread.
        auto all_running = std::make_shared<std::latch>(threads);
        for (int i = 0; i < threads; ++i) pool.start([all_running] { all_running->arrive_and_wait(); });
        return true;
    }();
    (void)started;
}

}  // namespace

MainWindow::MainWindow() : MainWindow(production_deps(load_time_audio_backend())) {}

MainWindow::MainWindow(Deps deps) : QMainWindow(nullptr) {
    setWindowTitle(ShellSlice::window_title());
    resize(1500, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setWindowState(windowState() | Qt::WindowMaximized);

    // An earlier run's take-video scratch goes before anything can record and before the settings
    // file opens (it needs no state of the window).
    RecorderSlice::_prune_doa_take_scratch();

    // The state of every concern, in the order of their dependencies (gui/window_context.h): the
    // registries and render tables, then the file player, the live monitor and the capture broker,
    // none of which opens a stream.
    ctx_ = std::make_unique<WindowContext>(*this, std::move(deps));
    panes_ = std::make_unique<PanesSlice>(*ctx_);
    files_ = std::make_unique<FilesSlice>(*ctx_, *panes_);
    render_ = std::make_unique<RenderSlice>(*ctx_, *panes_, *files_);
    playback_ = std::make_unique<PlaybackSlice>(*ctx_, *panes_, *files_, *render_);
    devices_ = std::make_unique<DevicesSlice>(*ctx_, *panes_, *files_);
    plugins_ = std::make_unique<PluginsSlice>(*ctx_, *panes_, *files_, *render_, *playback_, *devices_);
    recorder_ = std::make_unique<RecorderSlice>(*ctx_, *panes_, *files_, *render_, *playback_, *devices_, *plugins_);
    launchers_ = std::make_unique<LaunchersSlice>(*ctx_, *panes_, *files_, *render_, *devices_, *plugins_, *recorder_);
    shell_ = std::make_unique<ShellSlice>(*ctx_, *panes_, *files_, *render_, *playback_, *devices_, *recorder_,
                                          *plugins_, *launchers_);

    // The context read the settings, the release channel and the normalization choice: the
    // channel's kit filter, before any widget lists kits.
    tarkel::kits::set_stable_only(!ctx_->_is_dev_channel);

    // Emissions of the window's own signals reach the slices through the context's, queued onto
    // the GUI thread when they come from another.
    WindowSignals* forward = &ctx_->window_signals;
    connect(this, &MainWindow::_sample_dl_total, forward, &WindowSignals::_sample_dl_total);
    connect(this, &MainWindow::_sample_dl_progress, forward, &WindowSignals::_sample_dl_progress);
    connect(this, &MainWindow::_sample_dl_finished, forward, &WindowSignals::_sample_dl_finished);
    connect(this, &MainWindow::_coreaudio_devices_changed, forward, &WindowSignals::_coreaudio_devices_changed);

    shell_->_build_ui();
    // The Output list, whose fill applies the choice and refills the AEC Speaker list, then the
    // Input list.
    devices_->_populate_devices();
    devices_->_populate_input_devices();

    // The playhead refresh and the result-queue drain, then (the debounce made by the devices
    // slice stays idle) the memory report: from the first event-loop turn on. The hot-plug
    // watcher restarts the debounce, which exists by now.
    playback_->start_timers();
    render_->start_timers();
    devices_->_install_device_change_watcher();

    // Keys earlier versions stored and nothing reads; the input device and the DoA camera are
    // chosen afresh at every start.
    forget_keys(ctx_->settings, {LEGACY_RECORDER_FAMILY_CONFIG_KEY});
    forget_keys(ctx_->settings, {"input_device", "input_device_rate"});
    forget_keys(ctx_->settings, {"doa_camera_index"});

    // The user's plug-ins, then the development channel's calibration kits: on a worker, so the
    // window shows while they come; whatever chooses a kit or changes the registry waits for them.
    plugins_->_autoload_plugins();
    devices_->_refresh_aec_output_visible();
    forget_keys(ctx_->settings, {SESSION_KEY});
    forget_keys(ctx_->settings, {TRANSCRIPTION_METRIC_KEY});
    devices_->_update_input_status_widget();
    recorder_->_update_add_recorder_btn_state();
    start_painting_threads();
    new FirstPaintWatch(*this, [this] { _on_first_paint(); });
}

void MainWindow::after_first_paint(std::function<void()> action) {
    if (_first_paint_done) {
        QTimer::singleShot(0, this, std::move(action));
        return;
    }
    _waiting_for_paint.push_back(std::move(action));
}

void MainWindow::_on_first_paint() {
    if (_first_paint_done) return;
    _first_paint_done = true;
    const std::vector<std::function<void()>> waiting = std::exchange(_waiting_for_paint, {});
    // A turn of its own after the paint, as the track widgets' first use would take it.
    if (waiting.empty())
        QTimer::singleShot(0, this, [this] {
            if (files_->blocks().empty()) tarkel::views::guarded(PanesSlice::warm_up_track_widgets);
        });
    for (const std::function<void()>& action : waiting) QTimer::singleShot(0, this, action);
}

MainWindow::~MainWindow() {
    // Workers hold what they touch (players, queues, records) by shared pointer; stopping them
    // before any slice goes means none of it is released on a worker's thread mid-teardown.
    ctx_->workers.stop_all();
}

void MainWindow::closeEvent(QCloseEvent* ev) {
    using tarkel::views::guarded;
    auto keys_of = [](const auto& windows) {
        std::vector<std::string> keys;
        for (const auto& [key, window] : windows) keys.push_back(key);
        return keys;  // each close takes its entry out of the map
    };
    guarded([&] { devices_->_remove_coreaudio_listener(); });
    // While the DoA windows still feed their takes: a take's video never exported outlives the run.
    guarded([&] { recorder_->_keep_unexported_doa_takes(); });
    guarded([&] {
        for (const std::string& key : keys_of(launchers_->doa_windows().items())) launchers_->_close_doa_window(key);
    });
    guarded([&] {
        for (const std::string& key : keys_of(launchers_->transcription_windows()))
            launchers_->_close_transcription_window(key);
    });
    guarded([&] { ctx_->player->close(); });
    guarded([&] { panes_->_stop_mic_monitor(); });
    guarded([&] { panes_->_close_live_monitor(); });
    try {
        devices_->input_broker()->close();
    } catch (...) {
        // The stream is going with the window either way.
    }
    guarded([&] { files_->cancel_loads(); });
    guarded([&] { ctx_->workers.cancel_all(); });
    QMainWindow::closeEvent(ev);
}

bool MainWindow::event(QEvent* e) {
    bool handled = false;
    tarkel::views::guarded([&] {
        // A status tip shows in the right-hand label and never reaches QMainWindow, so it never
        // replaces the message area's message.
        handled = (shell_ && shell_->take_status_tip(e)) || QMainWindow::event(e);
    });
    return handled;
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#if defined(Q_OS_WIN)
    if (eventType == "windows_generic_MSG" && message != nullptr) {
        tarkel::views::guarded([&] {
            const MSG& msg = *static_cast<const MSG*>(message);
            if (tarkel::gui::is_device_change(msg.message, static_cast<std::uintptr_t>(msg.wParam)))
                devices_->device_change_timer()->start();
        });
    }
#else
    (void)eventType;
#endif
    return QMainWindow::nativeEvent(eventType, message, result);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_first_show_done) return;
    _first_show_done = true;
    QTimer::singleShot(0, this, [this] { tarkel::views::guarded([&] { devices_->_update_input_status_widget(); }); });
    QTimer::singleShot(0, this, [this] { tarkel::views::guarded([&] { launchers_->_sync_all_live_doa_windows(); }); });
    QTimer::singleShot(FIRST_PAINT_WAIT, this, [this] { _on_first_paint(); });
}

void MainWindow::changeEvent(QEvent* e) {
    tarkel::views::guarded([&] {
        if (e->type() == QEvent::LanguageChange && shell_) shell_->on_language_change();
        // The tracks' settings lines are written in the language too.
        if (e->type() == QEvent::LanguageChange && panes_) panes_->_refresh_all_metrics();
        QMainWindow::changeEvent(e);
    });
}
