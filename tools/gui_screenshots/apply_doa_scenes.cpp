#include "audio/sound_file.h"
#include "doa_post/doa_postprocess.h"
#include "foundation/file_io.h"
#include "foundation/worker_set.h"
#include "gui/launchers_slice.h"
#include "tools/gui_screenshots/scenes.h"

#include <QtCore/QTimer>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>

#include <atomic>
#include <chrono>
#include <string>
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
    picture_box(shown.seams, *shown.window, picture, {"warning"});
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

// A video Apply DoA could not write after the values were: the render's reason, what is on disk,
// and the earlier video kept.
Picture video_not_written_picture() {
    ShownWindow shown(QSize(1280, 800));
    shown.window->context().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    Picture picture;
    picture_box(shown.seams, *shown.window, picture, {"critical"});
    const std::filesystem::path dir = shown.seams.dir.path();
    foundation::write_file_atomically(dir / "take_doa.avi", "an earlier run's video");
    gui::LaunchersSlice& launchers = shown.window->launchers();
    launchers._run_apply_doa(dir / "take.wav",
                             [&](const foundation::JobControl&) -> std::optional<doa_post::ApplyDoaSummary> {
                                 throw doa_post::VideoNotWrittenError({dir / "take_doa.txt"}, dir / "take_doa.avi",
                                                                      "take_doa.avi.part: No space left on device",
                                                                      false);
                             },
                             true, {});
    views::testing::pump_until([&] { return !picture.image.isNull() && !launchers.tool_job_running(); },
                               std::chrono::seconds(30));
    return picture;
}

// The result of a take whose video has frames that do not decode: the count in the note.
Picture undecoded_result_picture() {
    ShownWindow shown(QSize(1280, 800));
    Picture picture;
    picture_box(shown.seams, *shown.window, picture, {"information"});
    doa_post::ApplyDoaSummary summary;
    summary.audio = "/home/user/Recordings/take.wav";
    summary.video_in = "/home/user/Recordings/take.avi";
    summary.values_out = "/home/user/Recordings/take_doa.txt";
    summary.video_out = "/home/user/Recordings/take_doa.avi";
    summary.locked = 412;
    summary.duration_s = 6.6;
    summary.frames = 99;
    summary.undecoded_frames = 22;
    summary.video_frames = 99;
    gui::LaunchersSlice& launchers = shown.window->launchers();
    launchers._show_apply_doa_result(summary, gui::LaunchersSlice::_apply_doa_note(summary, false));
    return picture;
}

// The load line of a take whose sidecar was set aside, longer than the room beside the status
// bar's hint: the hint gives way and the line shows whole.
Picture status_take_line_picture() {
    ShownWindow shown(QSize(1300, 600));
    shown.window->context().show_status(
        QStringLiteral("Loaded take 7.wav. take 7.doatake.json gives frame 41 the time 1003.310000 s, not after frame "
                       "40's 1003.333333 s, so the video's timing is estimated from its frame count."));
    views::testing::pump_for(std::chrono::milliseconds(100));
    Picture picture = grabbed(*shown.window);
    picture.mark("status_bar", *shown.window, {shown.window->statusBar()});
    return picture;
}

}  // namespace

std::vector<PictureScene> apply_doa_scenes() {
    return {
        {"apply_doa_progress", [] { return progress_picture(); }},
        {"apply_doa_refusal", [] { return refusal_picture(); }},
        {"apply_doa_video_not_written", [] { return video_not_written_picture(); }},
        {"apply_doa_result_undecoded_frames", [] { return undecoded_result_picture(); }},
        {"status_bar_take_line", [] { return status_take_line_picture(); }},
    };
}

}  // namespace tarkel::tools
