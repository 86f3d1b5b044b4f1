#include "gui/main_window.h"

#include "gui/devices_slice.h"
#include "gui/entry.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "views/slot_guard.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

using namespace tarkel::gui;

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

    // The state of every concern, in the order of their dependencies (gui/window_context.h): the
    // registries and render tables, then the file player, the live monitor and the capture broker,
    // none of which opens a stream.
    ctx_ = std::make_unique<WindowContext>(*this, std::move(deps));
    panes_ = std::make_unique<PanesSlice>(*ctx_);
    files_ = std::make_unique<FilesSlice>(*ctx_, *panes_);
    render_ = std::make_unique<RenderSlice>(*ctx_, *panes_, *files_);
    playback_ = std::make_unique<PlaybackSlice>(*ctx_, *panes_, *render_);
    devices_ = std::make_unique<DevicesSlice>(*ctx_, *files_);
    recorder_ = std::make_unique<RecorderSlice>(*ctx_, *files_, *render_, *playback_, *devices_);
    plugins_ = std::make_unique<PluginsSlice>(*ctx_, *files_, *render_);
    launchers_ = std::make_unique<LaunchersSlice>(*ctx_, *files_, *render_, *recorder_);
    shell_ = std::make_unique<ShellSlice>(*ctx_, *playback_);

    // Emissions of the window's own signals reach the slices through the context's, queued onto
    // the GUI thread when they come from another.
    WindowSignals* forward = &ctx_->window_signals;
    connect(this, &MainWindow::_sample_dl_total, forward, &WindowSignals::_sample_dl_total);
    connect(this, &MainWindow::_sample_dl_progress, forward, &WindowSignals::_sample_dl_progress);
    connect(this, &MainWindow::_sample_dl_finished, forward, &WindowSignals::_sample_dl_finished);
    connect(this, &MainWindow::_coreaudio_devices_changed, forward, &WindowSignals::_coreaudio_devices_changed);

    shell_->_build_ui();
    devices_->_connect_input_list();
    devices_->_populate_input_devices();

    // The playhead refresh and the result-queue drain, then (the debounce made by the devices
    // slice stays idle) the memory report: from the first event-loop turn on.
    playback_->start_timers();
    render_->start_timers();
}

MainWindow::~MainWindow() {
    // Workers hold what they touch (players, queues, records) by shared pointer; stopping them
    // before any slice goes means none of it is released on a worker's thread mid-teardown.
    ctx_->workers.stop_all();
}

bool MainWindow::event(QEvent* e) {
    bool handled = false;
    tarkel::views::guarded([&] { handled = QMainWindow::event(e); });
    return handled;
}

void MainWindow::changeEvent(QEvent* e) {
    tarkel::views::guarded([&] {
        if (e->type() == QEvent::LanguageChange && shell_) shell_->_retranslate_ui();
        QMainWindow::changeEvent(e);
    });
}
