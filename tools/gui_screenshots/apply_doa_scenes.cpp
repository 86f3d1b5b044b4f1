#include "audio/sound_file.h"
#include "doa_post/doa_postprocess.h"
#include "foundation/worker_set.h"
#include "gui/launchers_slice.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/dialogs.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarkel::tools {
namespace {

// The run's dialog at "Analyzing take.wav…" and 35 %, the pass half through its analysis.
Picture progress_picture() {
    ShownWindow shown(QSize(1280, 800));
    gui::LaunchersSlice& launchers = shown.window->launchers();
    shown.window->context().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    Picture picture;
    std::atomic<bool> taken{false};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = shown.window->findChild<QProgressDialog*>();
        if (taken || !dialog || dialog->value() != 35 || !dialog->isVisible()) return;
        views::testing::pump_for(std::chrono::milliseconds(50));
        picture = centred_over(*shown.window, *dialog);
        taken = true;
    });
    watch.start(5);
    launchers._run_apply_doa("/home/user/Recordings/take.wav",
                             [&](const foundation::JobControl& control) -> std::optional<doa_post::ApplyDoaSummary> {
                                 control.progress("analyze", 50, 100);
                                 for (int i = 0; i < 20000 && !taken; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 return std::nullopt;
                             },
                             true, {});
    views::testing::pump_until([&] { return !launchers.tool_job_running(); }, std::chrono::seconds(30));
    return picture;
}

// Apply DoA's refusal of a Pellow recording of three columns, a line longer than Qt's own box
// keeps, as the program's dialogs show it over the window.
Picture refusal_picture() {
    ShownWindow shown(QSize(1280, 800));
    shown.window->context().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    Picture picture;
    shown.seams.dialogs->while_open = [&](const views::testing::ScriptedDialogs::Call& call) {
        if (call.kind != "warning") return;
        QMessageBox box(QMessageBox::Warning, call.caption, call.dir_or_text, QMessageBox::Ok, shown.window.get());
        views::fit_message_lines(box);
        box.show();
        views::testing::pump_for(std::chrono::milliseconds(100));
        picture = centred_over(*shown.window, box);
    };
    const std::filesystem::path take = shown.seams.dir.path() / "Pellow_2026-01-05_100000.wav";
    const std::vector<float> silence(4800 * 3, 0.0f);
    audio::write_pcm16_wav(take, signal::AudioView::matrix(silence.data(), 4800, 3), 48000);
    shown.seams.dialogs->file_names.push_back(QString::fromStdString(take.string()));
    gui::LaunchersSlice& launchers = shown.window->launchers();
    launchers._on_apply_doa_clicked();
    views::testing::pump_until([&] { return !picture.image.isNull() && !launchers.tool_job_running(); },
                               std::chrono::seconds(30));
    return picture;
}

}  // namespace

std::vector<PictureScene> apply_doa_scenes() {
    return {
        {"apply_doa_progress", [] { return progress_picture(); }},
        {"apply_doa_refusal", [] { return refusal_picture(); }},
    };
}

}  // namespace tarkel::tools
