#pragma once
#include "bench/bench_support.h"          // TempFolder held
#include "bench/offscreen_application.h"  // the application held
#include "gui/drop_targets.h"
#include "gui/entry.h"        // LoadTimeServices held
#include "gui/main_window.h"  // the window held
#include "gui/startup.h"
#include "gui/window_deps.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QList>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The program's own window as the benches of its moments start it, one per process: its production
// seams over the offscreen platform, the program's looks and load-time services, its settings,
// data and caches in a folder of the process's own; and files dropped on it as a user's drop
// arrives.
namespace tarkel::bench {

/// The program's settings, data and caches in a temporary folder of this process's own
/// ($XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_CONFIG_HOME below it) while this lives.
struct PrivateHome {
    PrivateHome() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, (dir / name).c_str(), 1);
    }
    const bench::TempFolder dir;
};

class ProgramWindow {
public:
    /// The application named `name`, then the window, built (and timed) once `arrange` has laid
    /// out what it is to find in its data folder ($XDG_DATA_HOME).
    explicit ProgramWindow(std::string name,
                           const std::function<void(const std::filesystem::path& data_home)>& arrange = {})
        : application_(std::move(name)) {
        gui::set_interface_looks();  // the program's fonts and plot style, which its first paints pay for
        services_ = gui::load_time_services();
        if (arrange) arrange(home_.dir / "XDG_DATA_HOME");
        const auto start = std::chrono::steady_clock::now();
        window_ = std::make_unique<MainWindow>(gui::production_deps(gui::load_time_audio_backend()));
        built_s_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ~ProgramWindow() { window_.reset(); }  // before the services it runs on
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    [[nodiscard]] MainWindow& window() { return *window_; }
    /// Seconds the window's construction took.
    [[nodiscard]] double built_seconds() const { return built_s_; }
    /// Shown, then a second of the event loop, so that every start-up timer of the window has had
    /// its turn, as a window a user drops a file on has.
    void show_settled() {
        window_->show();
        QEventLoop settle;
        QTimer::singleShot(std::chrono::seconds(1), &settle, &QEventLoop::quit);
        settle.exec();
    }
    /// A drop of `files` on the empty window's drop target as a user's arrives: its drag enters
    /// first, then `before_drop` runs (a meter starts there, so the drop's handling counts and the
    /// drag's does not), then the drop. Throws std::runtime_error when the window shows no drop
    /// target or refuses the drag or the drop.
    void drop_files(const std::vector<std::filesystem::path>& files, const std::function<void()>& before_drop = {}) {
        auto* target = window_->findChild<gui::EmptyHintWidget*>();
        if (!target) throw std::runtime_error("the empty window shows no drop target");
        QList<QUrl> urls;
        for (const std::filesystem::path& file : files)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) throw std::runtime_error("the window refused the drag");
        if (before_drop) before_drop();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        if (!drop.isAccepted()) throw std::runtime_error("the window refused the drop");
    }

private:
    PrivateHome home_;  // set before the application reads any of it
    OffscreenApplication<QApplication> application_;
    gui::LoadTimeServices services_;
    std::unique_ptr<MainWindow> window_;
    double built_s_ = 0.0;
};

}  // namespace tarkel::bench
