/*
 * Runs made-up generators as modal jobs and checks what comes back to the GUI thread: progress,
 * outcome kind, message and path. A JobRun hands its generator to run_modal_job, which runs it on
 * a worker thread; reports and the outcome return through the event loop, so a test has to pump
 * events to see them. A stop goes the other way, from the dialog's cancel function or the owner's
 * end to the stop token a blocked generator waits on. The last test starts no job and drives the
 * request dialog itself.
 */
#include "gui/dod_calibration_job.h"

#include "calibration/dod_error.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/product/product.h"
#include "foundation/error.h"
#include "foundation/job_control.h"
#include "foundation/tests/test_support.h"
#include "foundation/worker_set.h"
#include "signal/invalid_argument.h"
#include "views/dod_calibration_dialog.h"
#include "views/job_runner.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/take_folder.h"

#include <gtest/gtest.h>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using Kind = DodCalibrationOutcome::Kind;
using views::testing::pump_until;
using views::testing::test_application;

// Waits on the worker until the run is asked to stop; a condition that only a cancel meets.
void block_until_stopped(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::unique_lock lock(mutex);
    // Nobody notifies the condition: the stop token wakes it. The predicate stays false, so a
    // spurious wake-up goes back to waiting, and a stop requested before the wait ends it at once.
    changed.wait(lock, stop, [] { return false; });
}

// One generator run as the window runs it: a modal job behind a dialog of an owner window of its
// own, recording the reports the dialog was shown and the outcome.
struct JobRun {
    explicit JobRun(DodGenerator run_generator) : generator(std::move(run_generator)) {}
    // Call it on the GUI thread, since it makes widgets. The callbacks hold this, so the JobRun
    // must stay where it is while the job can still report; the worker gets its own copies of the
    // generator and the request.
    void start(const DodCalibrationRequest& request) {
        // As the owner's child the dialog goes when the owner goes, which is how a test closes the
        // window under a running job.
        views::JobDialog view{.dialog = new QDialog(owner.get()),
                              .connect_cancel = [this](std::function<void()> stop) { cancel = std::move(stop); },
                              .show_progress =
                                  [this](const views::JobReport& report) {
                                      progress.emplace_back(report.stage, static_cast<double>(report.done) /
                                                                              static_cast<double>(report.total));
                                      // Joined with the old value, so one report on another thread
                                      // leaves the flag false for good.
                                      progress_on_gui_thread =
                                          progress_on_gui_thread && QThread::currentThread() == qApp->thread();
                                  }};
        views::run_modal_job<DodCalibrationOutcome>(
            std::move(view),
            {.launcher = std::make_shared<foundation::ThreadLauncher>(), .thread_name = "dod-calibrate"},
            [generator = generator, request](const foundation::JobControl& control) {
                // Runs on the worker. Errors and cancels the generator throws come back from here
                // as an outcome, which lets the callback below take a DodCalibrationOutcome in
                // each case.
                return run_dod_generator(generator, request, control);
            },
            [this](views::JobOutcome<DodCalibrationOutcome> ended) {
                outcome = std::get<DodCalibrationOutcome>(ended);
            });
    }
    // Pumps events rather than blocking, because the callback that sets the outcome runs from the
    // same thread's event loop. False means the wait gave up first.
    bool wait_finished() {
        return pump_until([this] { return outcome.has_value(); });
    }

    DodGenerator generator;
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    std::function<void()> cancel;  // the dialog's Cancel
    std::vector<std::pair<std::string, double>> progress;
    bool progress_on_gui_thread = true;
    std::optional<DodCalibrationOutcome> outcome;
};

class DodCalibrationJobTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget, and each JobRun makes one as it is
    // built.
    void SetUp() override { test_application(); }
    DodCalibrationRequest request() const { return {"takes/bench7", {0, 1, 2, 3}, "Bench 7", dest_}; }
    const tarkel::testing::TempDir dir_;
    // Built from dir_, so it must be declared after it. Its parent folders are not created here,
    // so a generator that writes has to make them.
    const fs::path dest_ = dir_ / "job" / "out" / "cal.dod";
};

TEST_F(DodCalibrationJobTest, RunsOffTheGuiThreadAndPostsProgressInOrder) {
    std::atomic<std::thread::id> worker_thread{};
    // Needs no lock: the worker writes it before its outcome is posted, and the test reads it
    // after that outcome has arrived.
    std::optional<DodCalibrationRequest> seen;
    JobRun run([&](const DodCalibrationRequest& r, const foundation::JobControl& control) {
        worker_thread = std::this_thread::get_id();
        seen = r;
        ubf::product::report_share(control, "loading the take", 0.0);
        ubf::product::report_share(control, "talker levels", 0.4);
        ubf::product::report_share(control, "writing", 1.0);
        fs::create_directories(r.dest.parent_path());
        std::ofstream(r.dest) << "written";
        return r.dest;
    });
    run.start(request());
    // Holds even when the worker is already done, since the outcome waits for the event loop,
    // which the test has yet to pump.
    EXPECT_FALSE(run.outcome.has_value()) << "the start waited for the run";
    ASSERT_TRUE(run.wait_finished());
    EXPECT_NE(worker_thread.load(), std::this_thread::get_id());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->channels, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(seen->name, "Bench 7");
    EXPECT_EQ(run.progress, (std::vector<std::pair<std::string, double>>{
                                {"loading the take", 0.0}, {"talker levels", 0.4}, {"writing", 1.0}}));
    EXPECT_TRUE(run.progress_on_gui_thread);
    EXPECT_EQ(run.outcome->kind, Kind::written);
    EXPECT_EQ(run.outcome->path, dest_);
}

TEST_F(DodCalibrationJobTest, ACancelMidRunEndsCancelledWithNothingWritten) {
    JobRun run([](const DodCalibrationRequest&, const foundation::JobControl& control) -> fs::path {
        ubf::product::report_share(control, "measuring the beam", 0.1);
        block_until_stopped(control.stop_token());
        throw Cancelled();
    });
    run.start(request());
    // The first report shows that the generator is running, so the cancel below meets a run in
    // progress and not one still to start.
    ASSERT_TRUE(pump_until([&] { return !run.progress.empty(); }));
    EXPECT_FALSE(run.outcome.has_value());
    run.cancel();
    ASSERT_TRUE(run.wait_finished());
    EXPECT_EQ(run.outcome->kind, Kind::cancelled);
    EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(DodCalibrationJobTest, ClosingTheOwnerOfARunningJobStopsAndJoinsIt) {
    std::atomic<bool> started = false;
    std::atomic<bool> left = false;
    {
        JobRun run([&](const DodCalibrationRequest&, const foundation::JobControl& control) -> fs::path {
            started = true;
            ubf::product::report_share(control, "front signature", 0.5);
            block_until_stopped(control.stop_token());
            left = true;
            throw Cancelled();
        });
        run.start(request());
        ASSERT_TRUE(pump_until([&] { return started.load(); }));
        // Has to stop the worker and wait for it: left is read straight after, with no events
        // pumped in between.
        run.owner.reset();
        EXPECT_TRUE(left);
    }
    // The progress and outcome posted to the gone job are dropped, not delivered to freed memory.
    QCoreApplication::processEvents();
}

TEST_F(DodCalibrationJobTest, ErrorsAreSortedIntoInvalidInputAndFailures) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        Kind kind;
        std::string message;
    };
    // The expected message is made of the path and the error code's text; the words "cannot
    // create" are left out.
    const fs::filesystem_error fs_error("cannot create", fs::path("/x/y"),
                                        std::make_error_code(std::errc::permission_denied));
    // Errors about the input keep their bare text. Failures other than the filesystem's get the
    // type's name without its namespace in front, so std::runtime_error("boom") reads
    // "runtime_error: boom"; LinAlgError is one of these although it sits in ubf beside UbfError.
    // A cancel carries no message.
    const std::vector<Case> cases = {
        {"dod", [] { throw calibration::DodError("unsupported framing"); }, Kind::invalid_input, "unsupported framing"},
        {"ubf", [] { throw ubf::UbfError("calibration kept [0, 2] of [0, 1, 2]"); }, Kind::invalid_input,
         "calibration kept [0, 2] of [0, 1, 2]"},
        {"argument", [] { throw signal::InvalidArgument("rate 0"); }, Kind::invalid_input, "rate 0"},
        {"filesystem", [&] { throw fs_error; }, Kind::failed, "/x/y: Permission denied"},
        {"other", [] { throw std::runtime_error("boom"); }, Kind::failed, "runtime_error: boom"},
        {"linalg", [] { throw ubf::LinAlgError("singular"); }, Kind::failed, "LinAlgError: singular"},
        {"cancel", [] { throw Cancelled(); }, Kind::cancelled, ""},
    };
    for (const Case& c : cases) {
        JobRun run([&](const DodCalibrationRequest&, const foundation::JobControl&) -> fs::path {
            c.raise();
            return {};
        });
        run.start(request());
        ASSERT_TRUE(run.wait_finished()) << c.what;
        EXPECT_EQ(run.outcome->kind, c.kind) << c.what;
        EXPECT_EQ(run.outcome->message, c.message) << c.what;
    }
}

TEST_F(DodCalibrationJobTest, TheDialogRunHandsBackTheAcceptedRequest) {
    const fs::path root = dest_.parent_path().parent_path();
    const fs::path take = views::testing::write_take_folder(root / "bench7", "bench7", 4);
    views::testing::ScriptedDialogs dialogs;
    dialogs.file_names.push_back(QString::fromStdString(take.string()));
    std::string title;
    // The dialog call below blocks in its own event loop, so the clicks are queued first and run
    // once that loop turns.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<DodCalibrationDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        title = dialog->windowTitle().toStdString();
        dialog->folder_button()->click();
        // Leaves 0, 2 and 3 of the four channels checked.
        dialog->capsule_boxes()[1]->setChecked(false);
        dialog->generate_button()->click();
    });
    const auto accepted = run_dod_calibration_dialog(dialogs, nullptr, root / "out", root);
    EXPECT_EQ(title, "Generate Vavoroziziv Uzizevirar Calibration");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->folder, take);
    EXPECT_EQ(accepted->channels, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(accepted->name, "bench7");
    EXPECT_EQ(accepted->dest, root / "out" / "bench7.dod");
    EXPECT_EQ(dialogs.calls.at(0).dir_or_text.toStdString(), root.string());

    // The same dialog dismissed: a reject gives no request at all.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<DodCalibrationDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    EXPECT_FALSE(run_dod_calibration_dialog(dialogs, nullptr, root / "out", root).has_value());
}

}  // namespace
}  // namespace tarkel::gui
