// Apply DoA from the window: the progress of a run and its outcomes, Cancel pressed on the dialog
// while a pass reports from two threads, the result summaries, the Pellow recognition, the
// launcher's refusals, and whole passes on the shipped kit module.
#include "doa/avi_writer.h"
#include "doa/doa_calibration.h"
#include "doa/doa_take.h"
#include "doa/tests/camera_fakes.h"
#include "doa/tests/video_probe.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/recording_pair.h"
#include "doa_post/tests/camera_take.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "foundation/placeholders.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "foundation/worker_set.h"
#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/model/doa_take_seam.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "streaming/tests/pellow_capsule_waves.h"

#include "tarkel_test_paths.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using doa_post::ApplyDoaSummary;
using Strings = std::vector<std::string>;
using Call = views::testing::ScriptedDialogs::Call;
using tarkel::testing::eventually;

TEST(ApplyDoaProgress, StagesShareTheBarCutTowardZero) {
    struct Case {
        const char* stage;
        double done, total;
        bool renders;
        int pct;
    };
    for (const Case& c :
         {Case{"analyze", 5, 0, true, 0}, Case{"render", 5, 0, true, 70}, Case{"analyze", 999, 1000, true, 69},
          Case{"analyze", 999, 1000, false, 99}, Case{"analyze", 1, 2, false, 50}, Case{"render", 1, 4, true, 77},
          Case{"render", 1000, 1000, true, 100}, Case{"analyze", 3000, 1000, false, 300}})
        EXPECT_EQ(LaunchersSlice::_apply_doa_pct(c.stage, c.done, c.total, c.renders), c.pct)
            << c.stage << " " << c.done << "/" << c.total << " renders " << c.renders;
}

// A window whose runner starts real threads; a timer on the GUI thread watches the progress
// dialog while the runner turns the event loop.
class LaunchersApplyTest : public WindowTest {
protected:
    LaunchersApplyTest() {
        ctx().deps.launcher = std::make_shared<foundation::ThreadLauncher>();
        QObject::connect(&watch_, &QTimer::timeout, [this] {
            if (auto* dialog = window_->findChild<QProgressDialog*>(); dialog && on_tick) on_tick(*dialog);
        });
        watch_.start(1);
    }
    LaunchersSlice& launchers() { return probe().launchers(); }
    std::vector<Call>& calls() { return seams_.dialogs->calls; }

    /// Turns the event loop until the running tool job (if any) has ended and reported; the bound
    /// only keeps a broken runner from hanging the suite.
    void wait_for_job() {
        EXPECT_TRUE(
            views::testing::pump_until([this] { return !launchers().tool_job_running(); }, std::chrono::minutes(10)));
    }
    /// Apply DoA with `picked` chosen in its file dialog, run to its end.
    void apply_to(const fs::path& picked) {
        seams_.dialogs->file_names.push_back(QString::fromStdString(picked.string()));
        launchers()._on_apply_doa_clicked();
        wait_for_job();
    }
    /// The click's one box after its file dialog: the warning "Can't apply DoA" saying `text`.
    void expect_refused(const std::string& text) {
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[1].kind, "warning");
        EXPECT_EQ(calls()[1].caption.toStdString(), "Can't apply DoA");
        EXPECT_EQ(calls()[1].dir_or_text.toStdString(), text);
    }
    /// Apply DoA with `picked` chosen, run to its end: the text of its result box, the click's
    /// second box (a failure when it is another).
    std::string result_of(const fs::path& picked) {
        calls().clear();
        apply_to(picked);
        EXPECT_EQ(calls().size(), 2u) << calls().back().dir_or_text.toStdString();
        if (calls().size() != 2) return {};
        EXPECT_EQ(calls()[1].kind, "information");
        return calls()[1].dir_or_text.toStdString();
    }
    /// The runner's job to its end: the summary it handed on, none otherwise.
    std::optional<ApplyDoaSummary> run_apply(const fs::path& audio, const LaunchersSlice::ApplyDoaJob& job,
                                             bool renders = false) {
        std::optional<ApplyDoaSummary> summary;
        launchers()._run_apply_doa(audio, job, renders, [&](const ApplyDoaSummary& got) { summary = got; });
        wait_for_job();
        return summary;
    }

    std::function<void(QProgressDialog&)> on_tick;
    QTimer watch_;
};

ApplyDoaSummary summary_of(const fs::path& audio) {
    ApplyDoaSummary r;
    r.audio = audio;
    r.values_out = doa_post::values_path_for(audio);
    return r;
}

TEST_F(LaunchersApplyTest, EachEndingOfTheJobGivesItsOneReport) {
    struct Case {
        const char* name;
        std::function<std::optional<ApplyDoaSummary>()> job;
        bool returns;
        std::string kind, title, text, status;
    };
    const std::vector<Case> cases{
        {"summary", [] { return summary_of("/rec/a.wav"); }, true, "", "", "", ""},
        {"missing half",
         []() -> std::optional<ApplyDoaSummary> { throw doa_post::MissingPairError("a.wav has 2 channels."); }, false,
         "warning", "Can't apply DoA", "a.wav has 2 channels.", ""},
        {"other error", []() -> std::optional<ApplyDoaSummary> { throw std::runtime_error("disk full"); }, false,
         "critical", "Apply DoA failed", "disk full", ""},
        {"an error without a message", []() -> std::optional<ApplyDoaSummary> { throw 42; }, false, "critical",
         "Apply DoA failed", "Apply DoA stopped on an error that carries no message.", ""},
        {"none without a cancel", [] { return std::optional<ApplyDoaSummary>(); }, false, "", "", "",
         "Apply DoA cancelled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        statuses_.clear();
        Strings labels;
        on_tick = [&](QProgressDialog& dialog) { labels.push_back(dialog.labelText().toStdString()); };
        const auto result = run_apply("/rec/sub/a.wav", [&](const foundation::JobControl&) { return c.job(); });
        EXPECT_EQ(result.has_value(), c.returns);
        EXPECT_FALSE(launchers().tool_job_running());
        if (c.kind.empty()) {
            EXPECT_TRUE(calls().empty());
        } else {
            ASSERT_EQ(calls().size(), 1u);
            EXPECT_EQ(calls()[0].kind, c.kind);
            EXPECT_EQ(calls()[0].caption.toStdString(), c.title);
            EXPECT_EQ(calls()[0].dir_or_text.toStdString(), c.text);
        }
        EXPECT_EQ(statuses_, c.status.empty() ? Strings{} : Strings{c.status});
        // A job that never reported keeps the first label.
        for (const std::string& label : labels) EXPECT_EQ(label, "Analyzing a.wav…");
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr) << "the dialog outlives its run";
    }
}

TEST_F(LaunchersApplyTest, AReportPastTheEndShowsAs99UntilTheJobReturns) {
    std::atomic<bool> seen_99{false};
    on_tick = [&](QProgressDialog& dialog) {
        if (dialog.value() == 99) seen_99 = true;
    };
    const auto result = run_apply("/rec/a.wav", [&](const foundation::JobControl& control) {
        control.progress("analyze", 3000, 1000);
        eventually([&] { return seen_99.load(); });
        return summary_of("/rec/a.wav");
    });
    EXPECT_TRUE(seen_99);
    EXPECT_TRUE(result);
}

TEST_F(LaunchersApplyTest, HalfTheAnalysisOfARenderingPassFillsAThirdOfTheBar) {
    std::atomic<bool> grabbed{false};
    QImage bar;
    QColor chunk;
    on_tick = [&](QProgressDialog& dialog) {
        auto* progress = dialog.findChild<QProgressBar*>();
        if (grabbed || !progress || dialog.value() != 35 || !dialog.isVisible()) return;
        bar = progress->grab().toImage();
        chunk = progress->palette().color(QPalette::Highlight);
        grabbed = true;
    };
    (void)run_apply(
        "/rec/take.wav",
        [&](const foundation::JobControl& control) {
            control.progress("analyze", 50, 100);
            eventually([&] { return grabbed.load(); });
            return std::optional<ApplyDoaSummary>();
        },
        true);
    ASSERT_TRUE(grabbed);
    // Along the bar's middle row, the chunk runs from the groove's left end to about 35 %.
    int last = -1;
    for (int x = 0; x < bar.width(); ++x)
        if (views::testing::near(bar.pixelColor(x, bar.height() / 2), chunk, 40)) last = x;
    const double filled = static_cast<double>(last + 1) / bar.width();
    EXPECT_GT(filled, 0.28) << last << " of " << bar.width();
    EXPECT_LT(filled, 0.42) << last << " of " << bar.width();
}

// Cancel pressed on the dialog's own button while the pass reports from two threads and then
// renders; the pass winds down only after the test has seen the dialog shown again.
class CancelledRun {
public:
    std::function<void(QProgressDialog&)> watcher(LaunchersSlice& launchers) {
        return [this, &launchers](QProgressDialog& dialog) {
            const std::string label = dialog.labelText().toStdString();
            if (labels.empty() || labels.back() != label) labels.push_back(label);
            if (label.starts_with("Analyzing") && analysis_done && dialog.value() == 35) {
                title = dialog.windowTitle().toStdString();
                modal = dialog.windowModality() == Qt::WindowModal;
                seen_analysis = true;
            }
            if (label.starts_with("Rendering") && !clicked) {
                launchers._on_apply_doa_clicked();  // a second job while this one runs
                auto* cancel = dialog.findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text().toStdString(), "Cancel");
                cancel->click();
                hidden_by_click = !dialog.isVisible();
                clicked = true;
            } else if (clicked && dialog.isVisible()) {
                shown_again = true;
            }
        };
    }

    std::optional<ApplyDoaSummary> job(const foundation::JobControl& control, bool throws) {
        auto report = [&] {
            for (int i = 1; i <= 50; ++i) control.progress("analyze", i, 100);
        };
        std::thread first(report), second(report);
        first.join();
        second.join();
        analysis_done = true;
        eventually([&] { return seen_analysis.load(); });
        control.progress("render", 1, 4);
        eventually([&] { return control.stop_requested(); });
        cancel_seen = control.stop_requested();
        eventually([&] { return shown_again.load(); });
        if (throws) throw std::runtime_error("lost the video");
        return std::nullopt;
    }

    Strings labels;
    std::atomic<bool> analysis_done{false}, seen_analysis{false}, shown_again{false}, cancel_seen{false};
    std::string title;
    bool modal = false, clicked = false, hidden_by_click = false;
};

TEST_F(LaunchersApplyTest, CancelKeepsTheDialogUpUntilThePassHasWoundDown) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "raises after the cancel" : "returns none");
        calls().clear();
        statuses_.clear();
        CancelledRun run;
        on_tick = run.watcher(launchers());
        const auto result = run_apply(
            "/rec/take.wav", [&](const foundation::JobControl& control) { return run.job(control, throws); }, true);
        EXPECT_FALSE(result);
        EXPECT_EQ(run.labels, (Strings{"Analyzing take.wav…", "Rendering take.wav…"}));
        EXPECT_TRUE(run.seen_analysis) << "the bar never stood at 35 after both halves reported 50 of 100";
        EXPECT_EQ(run.title, "Apply DoA");
        EXPECT_TRUE(run.modal);
        EXPECT_TRUE(run.cancel_seen);
        EXPECT_TRUE(run.hidden_by_click) << "Qt no longer hides the dialog on Cancel";
        EXPECT_TRUE(run.shown_again);
        // The second job was refused without a file dialog.
        const Strings refused{"Wait for the running job to finish first."};
        if (throws) {
            ASSERT_EQ(calls().size(), 1u);
            EXPECT_EQ(calls()[0].kind, "critical");
            EXPECT_EQ(calls()[0].caption.toStdString(), "Apply DoA failed");
            EXPECT_EQ(calls()[0].dir_or_text.toStdString(), "lost the video");
            EXPECT_EQ(statuses_, refused);
        } else {
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(statuses_, (Strings{refused[0], "Apply DoA cancelled."}));
        }
        EXPECT_FALSE(launchers().tool_job_running());
    }
}

// ---- the result ----

doa::DoaScoreResult score(double err, double det, double fa, bool azimuth_only = false) {
    doa::DoaScoreResult s;
    s.scored = true;
    s.labels_path = "/rec/take.txt";
    s.n_labels = 3;
    s.azimuth_only = azimuth_only;
    s.mean_error_deg = err;
    s.detection_pct = det;
    s.false_alarm_pct = fa;
    return s;
}

TEST_F(LaunchersApplyTest, TheSummaryNamesWhatThePassFoundAndWrote) {
    const fs::path audio = "/rec/take.wav";
    ApplyDoaSummary camera = summary_of(audio);
    camera.video_out = doa_post::video_path_for(audio);
    camera.locked = 412;
    camera.duration_s = 12.34;

    ApplyDoaSummary scored = camera;
    scored.score = score(4.26, 87.4, 3.2);
    scored.score_out = "/rec/take_doa_score.png";

    ApplyDoaSummary both = scored;
    both.az_values_out = doa_post::az_values_path_for(audio);
    both.az_video_out = doa_post::az_video_path_for(audio);
    both.score = score(std::numeric_limits<double>::infinity(), 0.0, 12.6, true);
    both.az_score = score(6.04, 91.0, 2.0, true);

    ApplyDoaSummary never_locked = camera;
    never_locked.locked = 0;
    never_locked.inferred_timing = true;

    ApplyDoaSummary no_sync = camera;
    no_sync.inferred_timing = true;

    ApplyDoaSummary unreadable = no_sync;
    unreadable.unreadable_labels = "/rec/take.txt";

    ApplyDoaSummary pellow = summary_of("/rec/Pellow_2026-01-02_030405.wav");
    pellow.duration_s = 6.15;

    ApplyDoaSummary claimed = camera;
    claimed.length_note =
        "/rec/take.flac declares 240000 frames in its header but holds 24000; reading the 24000 "
        "frames there are";

    const std::string never_locked_note =
        "\n\nThe tracker never locked onto a source, so the video has no dot on it. Check that the recording carries "
        "the raw microphone channels.";
    const std::string no_sync_note =
        "\n\nThis pair had no sync file, so the video timing was estimated from its frame count. The dot may lag the "
        "picture slightly.";
    struct Case {
        const char* name;
        ApplyDoaSummary r;
        bool pellow;
        std::string body, status;
    };
    const std::vector<Case> cases{
        {"scored", scored, false,
         "take.wav — 412 tracked updates over 12.3s.\n\n"
         "Scored against take.txt (3 labels):\n"
         "Azimuth+Elevation: angular error 4.3° · Detection 87% · False alarm 3%\n\n"
         "Wrote:\ntake_doa.txt\ntake_doa.avi\ntake_doa_score.png",
         "DoA applied to take.wav — angular error 4.3°, detection 87%, false alarm 3%."},
        {"both searches", both, false,
         "take.wav — 412 tracked updates over 12.3s.\n\n"
         "Scored against take.txt (3 labels):\n"
         "Azimuth: azimuth error inf° · Detection 0% · False alarm 13%\n\n"
         "Azimuth: azimuth error 6.0° · Detection 91% · False alarm 2%\n\n"
         "Wrote:\ntake_doa.txt\ntake_doa_1d.txt\ntake_doa.avi\ntake_doa_1d.avi\ntake_doa_score.png",
         "DoA applied to take.wav — angular error inf°, detection 0%, false alarm 13%."},
        {"never locked", never_locked, false,
         "take.wav — 0 tracked updates over 12.3s.\n\nWrote:\ntake_doa.txt\ntake_doa.avi" + never_locked_note,
         "DoA applied to take.wav — wrote take_doa.txt and take_doa.avi."},
        {"no sync file", no_sync, false,
         "take.wav — 412 tracked updates over 12.3s.\n\nWrote:\ntake_doa.txt\ntake_doa.avi" + no_sync_note,
         "DoA applied to take.wav — wrote take_doa.txt and take_doa.avi."},
        {"unreadable labels", unreadable, false,
         "take.wav — 412 tracked updates over 12.3s.\n\nWrote:\ntake_doa.txt\ntake_doa.avi" + no_sync_note +
             "\n\ntake.txt is beside this recording but holds no readable labels, so the result wasn't scored. Each "
             "line needs a start time, an end time and a direction, tab-separated — for example:\n"
             "8.201596\t10.296267\t(-0.0273, 0.2234, 0.9743)",
         "DoA applied to take.wav — wrote take_doa.txt and take_doa.avi."},
        {"a recording shorter than its header", claimed, false,
         "take.wav — 412 tracked updates over 12.3s.\n\nWrote:\ntake_doa.txt\ntake_doa.avi\n\n/rec/take.flac declares "
         "240000 frames in its header but holds 24000; reading the 24000 frames there are",
         "DoA applied to take.wav — wrote take_doa.txt and take_doa.avi."},
        {"Pellow", pellow, true,
         "Pellow_2026-01-02_030405.wav — 0 tracked updates over 6.2s.\n\nWrote:\nPellow_2026-01-02_030405_doa.txt"
         "\n\nThe estimator never found a source. Check that the recording carries the Pellow's raw W, X, Y and Z "
         "channels.",
         "DoA applied to Pellow_2026-01-02_030405.wav — wrote Pellow_2026-01-02_030405_doa.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls().clear();
        statuses_.clear();
        ctx().settings.remove("last_export_dir");
        launchers()._show_apply_doa_result(c.r, LaunchersSlice::_apply_doa_note(c.r, c.pellow));
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].kind, "information");
        EXPECT_EQ(calls()[0].caption.toStdString(), "DoA applied");
        EXPECT_EQ(calls()[0].dir_or_text.toStdString(), c.body);
        EXPECT_EQ(statuses_, Strings{c.status});
        EXPECT_EQ(ctx().settings.value("last_export_dir").toString().toStdString(), "/rec");
    }
}

// ---- the Pellow recognition ----

TEST_F(LaunchersApplyTest, APellowRecordingIsKnownByItsBlockItsSampleNameOrItsExportName) {
    tarkel::testing::TempDir dir;
    const auto touch = [&](const std::string& name) {
        foundation::write_file_atomically(dir / name, "RIFF");
        return (dir / name).string();
    };
    const std::string loaded = touch("desk take.wav");
    const std::string other = touch("other take.flac");
    // The sample library names a kit's clip by the kit's label in the drop-down.
    const std::string clip = kits::kit_registry().hardware_display_label("Pellow");
    const std::string hashed = touch(clip + "." + std::string(64, 'a') + ".wav");
    fs::create_directories(dir / "Pellow_2026-01-02_030405.wav");
    fs::create_directories(dir / "sub");
    FileWidget& fw = file(loaded, 0, 4, 48000, 100, "Pellow");
    fw.set_selected_hardware("Pellow");
    file(other, 0, 4, 48000, 100, "External");
    // A recorder slot's take is never matched, whatever its widget shows.
    file("<live>/Recording 1", 0, 4, 48000, 100, "Pellow");

    struct Case {
        std::string path;
        bool pellow;
    };
    const std::string folder = dir.path().string();
    for (const Case& c :
         {Case{loaded, true}, Case{folder + "/./sub/../desk take.wav", true}, Case{other, false}, Case{hashed, true},
          Case{touch(clip + ".flac"), true}, Case{touch("Pellow.flac"), false},
          Case{touch("Pellow_2026-01-02_030405.WAV"), true}, Case{touch("Pellow_2026-01-02_030405.Flac"), true},
          Case{touch("Pellow_2026-01-02_03040.wav"), false}, Case{touch("Pellow_2026-01-02_030405.avi"), false},
          Case{folder + "/Pellow_2026-01-02_030405.wav", false},
          Case{folder + "/Pellow_2026-01-02_030406.wav", false}}) {
        EXPECT_EQ(launchers()._is_pellow_recording(c.path), c.pellow) << c.path;
    }
    // The same file under a link is another file.
    fs::create_symlink(loaded, dir / "link.wav");
    EXPECT_FALSE(launchers()._is_pellow_recording((dir / "link.wav").string()));
    // A second block for the same path on the Pellow answers for the file.
    FileWidget& second = file(other + "#2", 0, 4, 48000, 100, "Pellow");
    second.set_selected_hardware("Pellow");
    testing::SliceAccess::fields(lf(other + "#2")).path = other;
    EXPECT_TRUE(launchers()._is_pellow_recording(other));
}

// ---- the launcher ----

TEST_F(LaunchersApplyTest, TheLauncherRefusesWhatItCannotAnalyse) {
    tarkel::testing::TempDir dir;
    foundation::write_file_atomically(dir / "lonely.wav", "RIFF");
    foundation::write_file_atomically(dir / "silent.avi", "RIFF");
    foundation::write_file_atomically(dir / "plug.wav", "RIFF");
    foundation::write_file_atomically(dir / "plug.avi", "RIFF");
    ctx().settings.setValue("last_export_dir", QString::fromStdString(dir.path().string()));
    ctx().deps.load_take = [](const fs::path& audio) {
        auto take = std::make_shared<doa::DoaTake>();
        take->audio_path = audio;
        take->doa_group = "Cam Plug";
        return std::shared_ptr<const doa::DoaTake>(take);
    };
    const std::string hint =
        "\n\nA Pellow recording needs no video: load it with the Pellow selected as its Tarkel, then try again.";
    struct Case {
        std::string picked, text;
    };
    for (const Case& c :
         {Case{"", ""},
          Case{(dir / "lonely.wav").string(),
               "No video found next to lonely.wav.\n\nExpected lonely.avi in the same folder." + hint},
          Case{(dir / "silent.avi").string(),
               "No audio recording found next to silent.avi.\n\nExpected silent.wav in the same folder."},
          Case{(dir / "gone.wav").string(), "gone.wav doesn't exist."},
          Case{(dir / "plug.avi").string(),
               "This recording was made with Cam Plug, whose camera comes with its plugin. Load that "
               "plugin and try again."}}) {
        SCOPED_TRACE(c.picked);
        calls().clear();
        const tarkel::testing::CapturedStderr err;
        apply_to(c.picked);
        ASSERT_GE(calls().size(), 1u);
        EXPECT_EQ(calls()[0].kind, "open_file_name");
        EXPECT_EQ(calls()[0].caption.toStdString(), "Apply DoA to recording");
        EXPECT_EQ(calls()[0].dir_or_text.toStdString(), dir.path().string());
        EXPECT_EQ(calls()[0].filter.toStdString(),
                  "Recordings (*.wav *.flac *.avi);;Audio files (*.wav *.flac);;Video files (*.avi);;All files (*)");
        if (c.text.empty()) {
            EXPECT_EQ(calls().size(), 1u);
        } else {
            ASSERT_NO_FATAL_FAILURE(expect_refused(c.text));
        }
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(statuses_.empty());
    }
}

// A folder made read-only for this thread's writes, as an installed program's folder is: its mode
// and, for the superuser, who writes anywhere through CAP_DAC_OVERRIDE, that capability out of the
// thread's effective set until the end of the scope.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        if (::syscall(SYS_capset, &header_, lowered) != 0) throw std::runtime_error("capset failed");
    }
    ~ReadOnlyFolder() {
        (void)::syscall(SYS_capset, &header_, saved_);
        fs::permissions(folder_, fs::perms::owner_all);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    fs::path folder_;
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// The pass writes beside the recording: a folder it cannot write (the shipped clips where an
// installed program lies) is refused before anything runs, in one line that says where a copy can
// go, on the Pellow path and on the camera path alike.
TEST_F(LaunchersApplyTest, AFolderThatCannotBeWrittenIsRefusedInOneLineNamingWhereToCopyTheRecording) {
    tarkel::testing::TempDir dir;
    const fs::path shipped = dir / "sample_audio";
    fs::create_directory(shipped);
    const fs::path pellow = shipped / "Pellow_2026-01-07_100000.wav";
    fs::copy_file(fs::path(TARKEL_TEST_BIN_DIR) / "assets/demo/pellow_demo.wav", pellow);
    foundation::write_file_atomically(shipped / "plug.wav", "RIFF");
    foundation::write_file_atomically(shipped / "plug.avi", "RIFF");
    bool loaded = false;
    ctx().deps.load_take = [&loaded](const fs::path&) {
        loaded = true;
        return std::shared_ptr<const doa::DoaTake>();
    };
    for (const fs::path& picked : {pellow, shipped / "plug.avi"}) {
        SCOPED_TRACE(picked.filename().string());
        const std::string name = picked.stem().string() + ".wav";
        calls().clear();
        seams_.dialogs->file_names.push_back(QString::fromStdString(picked.string()));
        {
            const ReadOnlyFolder read_only(shipped);
            launchers()._on_apply_doa_clicked();
        }
        wait_for_job();
        ASSERT_NO_FATAL_FAILURE(
            expect_refused("Apply DoA writes its results beside " + name + ", but " + shipped.string() +
                           " can't be written (Permission denied): copy the recording and its sidecars to a folder "
                           "you can write, such as " +
                           QDir::homePath().toStdString() + ", and apply DoA to the copy."));
    }
    EXPECT_FALSE(loaded) << "refused before the take is read";
    EXPECT_EQ(std::distance(fs::directory_iterator(shipped), fs::directory_iterator()), 3) << "nothing written";
}

// A take's video walk reads its whole index: the click hands the take's load to a worker and
// returns, the window turns its events while the load runs, and what the take decides (here the
// refusal of a camera that comes with its plugin) follows once it is there. A load that throws
// ends the click with its line.
TEST_F(LaunchersApplyTest, TheTakeLoadsOnAWorkerWhileTheWindowKeepsTurning) {
    tarkel::testing::TempDir dir;
    foundation::write_file_atomically(dir / "plug.wav", "RIFF");
    foundation::write_file_atomically(dir / "plug.avi", "RIFF");
    std::atomic<bool> release{false};
    std::atomic<bool> loading{false};
    std::thread::id loaded_on;
    ctx().deps.load_take = [&](const fs::path& audio) {
        loaded_on = std::this_thread::get_id();
        loading = true;
        // Bounded, so that a load on the window's thread fails the test instead of hanging it.
        (void)eventually([&] { return release.load(); });
        auto take = std::make_shared<doa::DoaTake>();
        take->audio_path = audio;
        take->doa_group = "Cam Plug";
        return std::shared_ptr<const doa::DoaTake>(take);
    };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    seams_.dialogs->file_names.push_back(QString::fromStdString((dir / "plug.avi").string()));
    const tarkel::testing::CapturedStderr err;
    launchers()._on_apply_doa_clicked();
    EXPECT_FALSE(release.load()) << "the click returned before the load could end";
    EXPECT_TRUE(launchers().tool_job_running());
    EXPECT_TRUE(views::testing::pump_until([&] { return loading.load() && ticks >= 5; }, std::chrono::seconds(10)));
    EXPECT_NE(loaded_on, std::this_thread::get_id());
    EXPECT_EQ(calls().size(), 1u) << "nothing is refused before the take is there";
    release = true;
    wait_for_job();
    ASSERT_NO_FATAL_FAILURE(expect_refused(
        "This recording was made with Cam Plug, whose camera comes with its plugin. Load that plugin and try again."));
    EXPECT_EQ(err.text(), "");

    ctx().deps.load_take = [](const fs::path&) -> std::shared_ptr<const doa::DoaTake> {
        throw doa::TakeError(
            "the sidecar plug.doatake.json names the video \"../x.avi\", which is not a file beside it");
    };
    calls().clear();
    const tarkel::testing::CapturedStderr thrown;
    apply_to(dir / "plug.avi");
    ASSERT_NO_FATAL_FAILURE(
        expect_refused("The camera take of plug.wav can't be used: the sidecar plug.doatake.json names the video "
                       "\"../x.avi\", which is not a file beside it."));
    EXPECT_EQ(thrown.text(), "");
}

// The DoA modules with the kit's camera calibration found at `file` (none: no calibration).
class CalibrationAt final : public DoaTakeSeam {
public:
    explicit CalibrationAt(std::optional<fs::path> file) : file_(std::move(file)) {}
    std::shared_ptr<doa::DoaTakeWriter> make_writer(const doa::DoaTakeWriterArgs& args) override {
        return real_->make_writer(args);
    }
    std::optional<fs::path> find_calibration_file(std::optional<std::string_view>) const override { return file_; }
    std::string read_frame_convention(const fs::path& calibration) const override {
        return real_->read_frame_convention(calibration);
    }

private:
    std::optional<fs::path> file_;
    std::shared_ptr<DoaTakeSeam> real_ = doa_take_video();
};

TEST_F(LaunchersApplyTest, ACameraTakeWithoutAReadableCalibrationIsRefusedWithItsReason) {
    tarkel::testing::TempDir dir;
    doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
    const fs::path not_one = dir.write("notes.yml", "these are notes, not a calibration\n");
    const fs::path wrong_shape = dir.write(
        "square.json",
        R"({"mtx": {"type_id": "opencv-matrix", "rows": 2, "cols": 2, "dt": "d", "data": [1, 0, 0, 1]},)"
        R"( "dist": {"type_id": "opencv-matrix", "rows": 1, "cols": 5, "dt": "d", "data": [0, 0, 0, 0, 0]}})");
    ASSERT_TRUE(doa::read_calibration(wrong_shape).mtx) << "the file reads; only its matrix is of the wrong shape";
    const auto unreadable = [](const fs::path& file) {
        return "The camera calibration at " + file.string() + " couldn't be read.";
    };
    struct Case {
        const char* name;
        std::optional<fs::path> calibration;
        std::string text;
    };
    for (const Case& c : {Case{"none shipped", std::nullopt,
                               "No camera calibration was found, so the dot can't be placed on the video."},
                          Case{"a file that is no calibration", not_one, unreadable(not_one)},
                          Case{"a camera matrix of the wrong shape", wrong_shape, unreadable(wrong_shape)}}) {
        SCOPED_TRACE(c.name);
        calls().clear();
        ctx().deps.doa_take_video = std::make_shared<CalibrationAt>(c.calibration);
        const tarkel::testing::CapturedStderr err;
        apply_to(dir / "take.avi");
        ASSERT_NO_FATAL_FAILURE(expect_refused(c.text));
        EXPECT_FALSE(fs::exists(dir / "take_doa.txt")) << "nothing is written";
        EXPECT_TRUE(statuses_.empty());
    }
}

// A calibration whose camera the check refuses (what an earlier calibration tool wrote for a board
// held still) is no calibration: the values are the tracker's all the same, the video shows the
// talker as an arrow at its edge, and the log, the values file and the result say which file and
// why.
TEST_F(LaunchersApplyTest, ACameraTakeWithARefusedCalibrationIsAppliedWithoutItAndSaysWhy) {
    tarkel::testing::TempDir dir;
    doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
    const fs::path held = doa::testing::write_held_board_calibration(dir / "kit" / "doa_camera_calibration.json");
    ctx().deps.doa_take_video = std::make_shared<CalibrationAt>(held);
    const std::string reason = "fx is -106982 px, not 220 to 22029 px for a 1920 x 1080 picture";
    const tarkel::testing::CapturedStderr err;
    apply_to(dir / "take.avi");

    EXPECT_NE(err.text().find("[doa-post] calibration doa_camera_calibration.json can't be used: " + reason +
                              "; the video gets no dot\n"),
              std::string::npos)
        << err.text();
    ASSERT_EQ(calls().size(), 2u) << calls().back().dir_or_text.toStdString();
    EXPECT_EQ(calls()[1].kind, "information");
    const std::string body = calls()[1].dir_or_text.toStdString();
    EXPECT_TRUE(
        body.ends_with("\n\nWrote:\ntake_doa.txt\ntake_doa.avi\n\nThe camera calibration "
                       "doa_camera_calibration.json can't be used: " +
                       reason + ". The video shows no dot; measure the camera again with calibrate_camera.sh."))
        << body;
    const std::string values = foundation::read_file(dir / "take_doa.txt");
    EXPECT_NE(values.find("doa_camera_calibration.json (not used: " + reason + ")"), std::string::npos) << values;
    const auto probe = doa::testing::probe_video(dir / "take_doa.avi");
    EXPECT_EQ(probe.status, 0) << probe.out;
}

TEST_F(LaunchersApplyTest, ACameraTakeGivesItsValuesAndItsVideoOnTheShippedModule) {
    tarkel::testing::TempDir dir;
    doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
    const tarkel::testing::CapturedStderr err;
    apply_to(dir / "take.avi");

    EXPECT_NE(err.text().find("[doa-post] settings from the DoA window's last settings: speakers=1 vad=on trim=("),
              std::string::npos)
        << err.text();
    EXPECT_NE(err.text().find(" gain=None hold=0.0 search=2D\n"), std::string::npos) << err.text();
    ASSERT_EQ(calls().size(), 2u) << calls().back().dir_or_text.toStdString();
    EXPECT_EQ(calls()[1].kind, "information");
    const std::string body = calls()[1].dir_or_text.toStdString();
    EXPECT_TRUE(body.starts_with("take.wav — ")) << body;
    EXPECT_TRUE(body.ends_with("\n\nWrote:\ntake_doa.txt\ntake_doa.avi")) << body;
    EXPECT_EQ(statuses_, Strings{"DoA applied to take.wav — wrote take_doa.txt and take_doa.avi."});
    EXPECT_EQ(ctx().settings.value("last_export_dir").toString().toStdString(), dir.path().string());

    const std::string values = foundation::read_file(dir / "take_doa.txt");
    EXPECT_NE(values.find("settings_from"), std::string::npos);
    EXPECT_NE(values.find("calibration"), std::string::npos);
    const auto probe = doa::testing::probe_video(dir / "take_doa.avi");
    EXPECT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=mjpeg"), std::string::npos) << probe.out;
}

/// The frames of the camera take written into `dir`.
int camera_take_frames(const fs::path& dir) {
    return static_cast<int>(foundation::parse_json(foundation::read_file(dir / "take.doatake.json"))
                                .as_object()
                                .find("frame_times")
                                ->as_array()
                                .size());
}

/// `text` with the take's frame count for each "{n}".
std::string with_frames(const std::string& text, int frames) {
    const std::array<foundation::Placeholder, 1> values{{{"n", frames}}};
    return foundation::fill_placeholders(text, values);
}

/// What ffprobe says of a written video's stream `stream`, one "key=value" of `entries` a line,
/// the frames counted by reading them.
std::string written(const fs::path& video, const std::string& stream, const std::string& entries) {
    return doa::testing::run_tool("ffprobe -v error -count_frames -select_streams " + stream +
                                  " -show_entries stream=" + entries + " -of default=noprint_wrappers=1 '" +
                                  video.string() + "'")
        .out;
}

// A sidecar that lies about the recording or its video is set aside for the video's own frames:
// the result says which claim did not hold, and the video comes out at the video's size with the
// recording's sound.
TEST_F(LaunchersApplyTest, ACameraTakeWhoseSidecarLiesIsAppliedOnItsVideosOwnTimingAndSaysWhy) {
    struct Case {
        const char* name;
        const char* member;
        foundation::Value value;
        std::string claim;
    };
    const Case cases[] = {
        {"another recording's rate", "sample_rate", foundation::Value(44100),
         "gives a sample rate of 44100 Hz, but take.wav is 48000 Hz"},
        {"frames larger than the video's", "frame_size", foundation::Value(foundation::Value::Array{32767, 32767}),
         "gives frames of 32767 x 32767, but take.avi holds 160 x 120"},
        // The take's times are i / 15 s from 0.
        {"a time before the one before it", "frame_times", foundation::Value(),
         "gives frame 6 the time 0.300000 s, not after frame 5's 0.333333 s"},
        {"fewer times than frames", "frame_times", foundation::Value(),
         "holds 20 frame times, fewer than the {n} frames of take.avi"},
        {"half the times inside microseconds", "frame_times", foundation::Value(),
         "places frames 0 and 1 0.000001 s apart, less than 1 % of the 0.066667 s between take.avi's frames"},
        {"a header of 1024 fps with times as close", "frame_times", foundation::Value(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarkel::testing::TempDir dir;
        doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
        foundation::Value sidecar = foundation::parse_json(foundation::read_file(dir / "take.doatake.json"));
        const int frames = camera_take_frames(dir.path());
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) times.push_back(i / 15.0);
        std::string claim = c.claim;
        const std::string name = c.name;
        if (name == "a time before the one before it") {
            times[6] = 0.3;
        } else if (name == "fewer times than frames") {
            times.resize(20);
        } else if (name == "half the times inside microseconds") {
            for (int i = 0; i < frames / 2; ++i) times[static_cast<std::size_t>(i)] = i * 1e-6;
        } else if (name == "a header of 1024 fps with times as close") {
            // The frames as they were, stamped 1024 fps (exact in binary, as the times are): a
            // header of 1000 fps with times 1 ms apart once made 60,000 frames of 99.
            doa_post::testing::write_camera_video(dir / "take.avi", frames, doa_post::testing::CAMERA_TAKE_SIZE,
                                                  1024.0);
            for (int i = 0; i < frames; ++i) times[static_cast<std::size_t>(i)] = i / 1024.0;
            const double seconds = static_cast<double>(audio::sound_file_info(dir / "take.wav").frames) / 48000.0;
            claim = "spaces its frames at 1024.00 fps, which lays " +
                    std::to_string(static_cast<long>(std::floor(seconds * 1024.0))) + " frames over the " +
                    foundation::format_fixed(seconds, 2) + " s of take.wav, more than the " +
                    std::to_string(2 * frames) + " the {n} frames of take.avi allow";
        }
        if (c.value.is_null()) {
            foundation::Value::Array listed;
            for (const double t : times) listed.emplace_back(t);
            sidecar.as_object().set("frame_times", foundation::Value(std::move(listed)));
        } else {
            sidecar.as_object().set(c.member, c.value);
        }
        claim = with_frames(claim, frames);
        foundation::write_file_atomically(dir / "take.doatake.json", foundation::json_document(sidecar));
        const tarkel::testing::CapturedStderr err;
        const std::string body = result_of(dir / "take.avi");
        EXPECT_TRUE(body.ends_with("\n\nWrote:\ntake_doa.txt\ntake_doa.avi\n\ntake.doatake.json " + claim +
                                   ", so the video timing was estimated from its frame count. The dot may lag the "
                                   "picture slightly."))
            << body;
        // The loader's line once in the run, where the launcher found the take.
        const std::string line = "[doa-take] sidecar take.doatake.json " + claim;
        const auto first = err.text().find(line);
        EXPECT_NE(first, std::string::npos) << err.text();
        EXPECT_EQ(err.text().find(line, first + 1), std::string::npos) << err.text();
        const fs::path out = dir / "take_doa.avi";
        EXPECT_EQ(written(out, "v:0", "width,height"), "width=160\nheight=120\n");
        EXPECT_EQ(written(out, "a:0", "sample_rate"), "sample_rate=48000\n");
        // The video's own frames, or one fewer where the sound's last slot is cut short.
        const std::string counted = written(out, "v:0", "nb_read_frames");
        EXPECT_LE(std::stoi(counted.substr(counted.find('=') + 1)), frames) << counted;
    }
}

// A video that cannot be made after the values were written says so, and never replaces the
// video of an earlier run: one none of whose frames decodes (once an empty video and "Wrote: ..."),
// and one whose file cannot be made (a render failing part-way once renamed its fragment over the
// earlier take_doa.avi under "Apply DoA failed: ProjectionError: ...").
TEST_F(LaunchersApplyTest, AVideoThatCannotBeMadeKeepsTheEarlierOneAndSaysTheValuesWereWritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> spoil;
        std::string kind, title, reason;
    };
    const Case cases[] = {
        {"no frame decodes",
         [](const fs::path& dir) {
             std::vector<int> every(static_cast<std::size_t>(camera_take_frames(dir)));
             for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<int>(i);
             doa_post::testing::write_camera_video(dir / "take.avi", camera_take_frames(dir),
                                                   doa_post::testing::CAMERA_TAKE_SIZE, 15.0, every);
         },
         "warning", "Can't apply DoA",
         "Couldn't render take_doa.avi: none of the {n} frames of take.avi could be decoded."},
        {"the video's file cannot be made",
         [](const fs::path& dir) { fs::create_directory(dir / "take_doa.avi.part"); }, "critical", "Apply DoA failed",
         "{dir}/take_doa.avi.part: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarkel::testing::TempDir dir;
        doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
        fs::copy_file(dir / "take.avi", dir / "take_doa.avi");  // an earlier run's video
        const std::string earlier = foundation::read_file(dir / "take_doa.avi");
        const int frames = camera_take_frames(dir.path());
        c.spoil(dir.path());
        calls().clear();
        statuses_.clear();
        const tarkel::testing::CapturedStderr err;
        apply_to(dir / "take.avi");

        const std::array<foundation::Placeholder, 2> values{{{"n", frames}, {"dir", dir.path().string()}}};
        const std::string reason = foundation::fill_placeholders(c.reason, values);
        ASSERT_EQ(calls().size(), 2u);
        EXPECT_EQ(calls()[1].kind, c.kind);
        EXPECT_EQ(calls()[1].caption.toStdString(), c.title);
        EXPECT_EQ(calls()[1].dir_or_text.toStdString(),
                  reason +
                      "\n\nThe DoA values were written (take_doa.txt), but the video take_doa.avi was not. The "
                      "earlier take_doa.avi is left as it was.");
        EXPECT_TRUE(fs::exists(dir / "take_doa.txt"));
        EXPECT_TRUE(foundation::read_file(dir / "take_doa.avi") == earlier) << "the earlier video, byte for byte";
        EXPECT_TRUE(statuses_.empty());
    }
}

// Hostile take videos through the window's Apply DoA: a header claiming another frame size than
// the frames decode at (8000 x 8000 around 160 x 120 once cost 6 GB and wrote a file still
// claiming 8000 x 8000, of which ffprobe decoded half), and frames that do not decode (once
// dropped from the output silently, 22 of 99 written). Every frame is written at the size the
// frames decode at, and the result says what could not be decoded.
TEST_F(LaunchersApplyTest, AHostileTakeVideoIsRenderedAtItsFramesOwnSizeAndSaysWhatDidNotDecode) {
    struct Case {
        const char* name;
        doa::FrameSize declared;
        std::vector<int> damaged;
        std::string line, note;
    };
    const Case cases[] = {
        {"a header of 8000 x 8000",
         {8000, 8000},
         {},
         "[doa-post] take.avi declares frames of 8000 x 8000, but they decode at 160 x 120: the video is laid out at "
         "160 x 120\n",
         ""},
        {"a header of 80 x 60",
         {80, 60},
         {},
         "[doa-post] take.avi declares frames of 80 x 60, but they decode at 160 x 120: the video is laid out at 160 "
         "x 120\n",
         ""},
        {"frames that do not decode",
         doa_post::testing::CAMERA_TAKE_SIZE,
         {0, 9, 10, 30},
         "[doa-post] 4 of the {n} frames of take.avi could not be decoded; the frame before each is shown in its "
         "place\n",
         "\n\n4 of the {n} frames of take.avi couldn't be decoded, so the frame before each is shown in its place."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarkel::testing::TempDir dir;
        doa_post::testing::write_camera_take(dir.path(), TARKEL_TEST_SOURCE_DIR "/vmblock/tarkels/tests/fixtures");
        const int frames = camera_take_frames(dir.path());
        ASSERT_GT(frames, 30);
        doa_post::testing::write_camera_video(dir / "take.avi", frames, c.declared, 15.0, c.damaged);
        const tarkel::testing::CapturedStderr err;
        const std::string body = result_of(dir / "take.avi");
        EXPECT_NE(body.find("\n\nWrote:\ntake_doa.txt\ntake_doa.avi"), std::string::npos) << body;
        EXPECT_TRUE(body.ends_with(with_frames(c.note, frames))) << body;
        EXPECT_NE(err.text().find(with_frames(c.line, frames)), std::string::npos) << err.text();
        const fs::path out = dir / "take_doa.avi";
        EXPECT_EQ(written(out, "v:0", "width,height"), "width=160\nheight=120\n");
        // Every slot written: the sound's length at the take's rate, the video's frames or one fewer.
        const std::string counted = written(out, "v:0", "nb_read_frames");
        const int read_back = std::stoi(counted.substr(counted.find('=') + 1));
        EXPECT_GE(read_back, frames - 1) << counted;
        EXPECT_LE(read_back, frames) << counted;
    }
}

// The values file's hops (their time in seconds, the estimator's own counter-clockwise azimuth)
// with an energy of at least `min_energy`.
std::vector<std::pair<double, double>> pellow_azimuths(const fs::path& values, double min_energy = 0.0) {
    std::vector<std::pair<double, double>> out;
    for (const auto& row : pellow_capsule_waves::values_rows(foundation::read_file(values)))
        if (row.energy >= min_energy) out.emplace_back(row.t_s, -row.azimuth_deg);
    return out;
}

TEST_F(LaunchersApplyTest, APellowExportRunsThePellowPassOnItsKitColumns) {
    namespace waves = pellow_capsule_waves;
    const std::string fixtures = TARKEL_TEST_SOURCE_DIR "/streaming/tests/fixtures";
    const std::vector<waves::Wave> planes = waves::load_waves(fixtures);
    const std::vector<float> capsules = waves::recording(planes, waves::source(fixtures));
    tarkel::testing::TempDir dir;
    const fs::path audio = dir / "Pellow_2026-01-02_030405.wav";
    audio::write_float_sound_file(audio, signal::AudioView::matrix(capsules.data(), capsules.size() / 4, 4), 48000);
    const tarkel::testing::CapturedStderr err;
    apply_to(audio);
    EXPECT_NE(err.text().find("[doa-post] Pellow settings from the DoA window's last settings: algorithm=standard "
                              "search=1D columns=[0, 1, 2, 3]\n"),
              std::string::npos)
        << err.text();
    ASSERT_EQ(calls().size(), 2u) << calls().back().dir_or_text.toStdString();
    EXPECT_EQ(calls()[1].kind, "information");
    // The stored sphere settings are planar: the ring search's values file, and no video.
    EXPECT_TRUE(calls()[1].dir_or_text.toStdString().ends_with("\n\nWrote:\nPellow_2026-01-02_030405_doa_1d.txt"))
        << calls()[1].dir_or_text.toStdString();
    EXPECT_EQ(statuses_,
              Strings{"DoA applied to Pellow_2026-01-02_030405.wav — wrote Pellow_2026-01-02_030405_doa_1d.txt."});
    // The kit's columns hold the raw capsules: every plane wave reads within 3 degrees (the
    // Standard estimator holds B-format to 2).
    const auto readings = pellow_azimuths(dir / "Pellow_2026-01-02_030405_doa_1d.txt");
    for (std::size_t i = 0; i < planes.size(); ++i) {
        SCOPED_TRACE(std::to_string(planes[i].azimuth_deg) + "/" + std::to_string(planes[i].elevation_up_deg));
        const double from = static_cast<double>(i * waves::WAVE_FRAMES + waves::JUDGE_FROM) / waves::RATE;
        const double to = static_cast<double>((i + 1) * waves::WAVE_FRAMES) / waves::RATE;
        int judged = 0;
        for (const auto& [t, azimuth] : readings) {
            if (t + 0.01 < from || t + 0.01 > to) continue;
            ++judged;
            EXPECT_LE(waves::azimuth_error(azimuth, planes[i].azimuth_deg), 3.0) << t;
        }
        EXPECT_GT(judged, 15);
    }
}

// A Pellow export of three columns lacks one of W, X, Y and Z: the refusal names the file and
// what the pass needs in one long line, handed to the box whole.
TEST_F(LaunchersApplyTest, APellowExportWithoutItsFourColumnsIsRefusedInOneWholeLine) {
    tarkel::testing::TempDir dir;
    const fs::path audio = dir / "Pellow_2026-01-05_100000.wav";
    const std::vector<float> silence(4800 * 3, 0.0f);
    audio::write_pcm16_wav(audio, signal::AudioView::matrix(silence.data(), 4800, 3), 48000);
    const tarkel::testing::CapturedStderr err;
    apply_to(audio);
    ASSERT_NO_FATAL_FAILURE(
        expect_refused("Pellow_2026-01-05_100000.wav has 3 channel(s); the Pellow's direction-of-arrival (DoA) needs "
                       "its W, X, Y and Z columns."));
    EXPECT_FALSE(fs::exists(dir / "Pellow_2026-01-05_100000_doa_1d.txt")) << "nothing is written";
}

// The shipped demo take with the DoA labels that ship beside it: the pass is scored against them.
TEST_F(LaunchersApplyTest, TheShippedPellowDemoPutsTheTalkerAheadAndTheMouthSimulatorBehind) {
    const fs::path demo = fs::path(TARKEL_TEST_BIN_DIR) / "assets/demo";
    tarkel::testing::TempDir dir;
    const fs::path audio = dir / "Pellow_2026-01-02_030406.wav";
    fs::copy_file(demo / "pellow_demo.wav", audio);
    fs::copy_file(demo / "pellow_demo.txt", dir / "Pellow_2026-01-02_030406.txt");
    const tarkel::testing::CapturedStderr err;
    apply_to(audio);
    ASSERT_EQ(calls().size(), 2u) << calls().back().dir_or_text.toStdString();
    ASSERT_EQ(calls()[1].kind, "information") << calls()[1].dir_or_text.toStdString();
    EXPECT_NE(
        calls()[1].dir_or_text.toStdString().find("\n\nScored against Pellow_2026-01-02_030406.txt (6 labels):\n"),
        std::string::npos)
        << calls()[1].dir_or_text.toStdString();
    // The median over each section's confident hops, from a second in (the estimator settles).
    const auto readings = pellow_azimuths(dir / "Pellow_2026-01-02_030406_doa_1d.txt", 0.5);
    const auto median_in = [&](const std::string& section) {
        std::istringstream labels(foundation::read_file(demo / "pellow_demo_labels.txt"));
        double start = 0, end = 0;
        for (std::string line; std::getline(labels, line);) {
            std::istringstream row(line);
            std::string name;
            double a = 0, b = 0;
            if ((row >> a >> b) && std::getline(row >> std::ws, name) && name == section) start = a, end = b;
        }
        std::vector<double> in_section;
        for (const auto& [t, azimuth] : readings)
            if (t >= start + 1.0 && t < end) in_section.push_back(std::remainder(azimuth, 360.0));
        if (in_section.empty()) return std::nan("");
        std::nth_element(in_section.begin(), in_section.begin() + static_cast<std::ptrdiff_t>(in_section.size() / 2),
                         in_section.end());
        return in_section[in_section.size() / 2];
    };
    EXPECT_LE(pellow_capsule_waves::azimuth_error(median_in("Talker alone"), 0.0), 5.0);
    EXPECT_LE(pellow_capsule_waves::azimuth_error(median_in("Mouth simulator"), 180.0), 5.0);
}

}  // namespace
}  // namespace tarkel::gui::testing
