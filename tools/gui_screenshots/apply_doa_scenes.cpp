#include "audio/sound_file.h"
#include "doa/doa_score.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/recording_pair.h"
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
QImage progress_picture() {
    ShownWindow shown(QSize(1280, 800));
    gui::LaunchersSlice& launchers = shown.window->launchers();
    shown.window->context().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    QImage picture;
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

// The summary of a scored camera pass that also searched the ring.
QImage result_picture() {
    ShownWindow shown(QSize(1280, 800));
    QImage picture;
    shown.seams.dialogs->while_open = [&](const views::testing::ScriptedDialogs::Call& call) {
        // The box as the program's dialogs make it, as wide as its lines.
        QMessageBox box(QMessageBox::Information, call.caption, call.dir_or_text, QMessageBox::Ok, shown.window.get());
        views::fit_message_lines(box);
        box.show();
        views::testing::pump_for(std::chrono::milliseconds(100));
        picture = centred_over(*shown.window, box);
    };
    const std::filesystem::path audio = "/home/user/Recordings/take.wav";
    doa_post::ApplyDoaSummary r;
    r.audio = audio;
    r.values_out = doa_post::values_path_for(audio);
    r.az_values_out = doa_post::az_values_path_for(audio);
    r.video_out = doa_post::video_path_for(audio);
    r.az_video_out = doa_post::az_video_path_for(audio);
    r.score_out = doa::score_path_for(audio);
    r.locked = 1187;
    r.duration_s = 24.6;
    const auto score = [](double err, double det, double fa, bool azimuth_only) {
        doa::DoaScoreResult s;
        s.scored = true;
        s.labels_path = "/home/user/Recordings/take.txt";
        s.n_labels = 6;
        s.azimuth_only = azimuth_only;
        s.mean_error_deg = err;
        s.detection_pct = det;
        s.false_alarm_pct = fa;
        return s;
    };
    r.score = score(4.3, 91.2, 3.4, false);
    r.az_score = score(2.8, 93.5, 4.1, true);
    shown.window->launchers()._show_apply_doa_result(r, QString());
    return picture;
}

// Apply DoA's refusal of a Pellow recording of three columns, a line longer than Qt's own box
// keeps, as the program's dialogs show it over the window.
QImage refusal_picture() {
    ShownWindow shown(QSize(1280, 800));
    shown.window->context().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    QImage picture;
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
    views::testing::pump_until([&] { return !picture.isNull() && !launchers.tool_job_running(); },
                               std::chrono::seconds(30));
    return picture;
}

}  // namespace

std::vector<PictureScene> apply_doa_scenes() {
    return {
        {"apply_doa_progress", [] { return progress_picture(); }},
        {"apply_doa_result", [] { return result_picture(); }},
        {"apply_doa_refusal", [] { return refusal_picture(); }},
    };
}

}  // namespace tarkel::tools
