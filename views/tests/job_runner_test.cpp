// The one runner of long jobs: reports reaching the dialog or the window's row, Cancel reaching
// the job through its stop token, the dialog gone at every end, the owner's input held while the
// dialog hides, an owner that goes first, and no event loop turned under the job.
#include "views/job_runner.h"

#include "foundation/tests/failing_thread_starts.h"
#include "foundation/tests/test_support.h"
#include "foundation/worker_set.h"
#include "foundation/worker_set_launcher.h"
#include "views/progress_value.h"
#include "views/tests/event_loop_turns.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace tarkel::views::testing {
namespace {

using namespace std::chrono_literals;

// Opens and closes a gate the job waits on; a wait ends at the latest after five seconds (a
// broken runner then fails the checks that follow instead of hanging the suite).
class Gate {
public:
    // Once set, the flag is never cleared, so a wait that starts after this call returns at once
    // and it does not matter which thread gets there first. The flag changes under the lock, so a
    // waiter cannot test it, miss the notify and then sleep through it.
    void open() {
        {
            const std::lock_guard hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits for the gate or the job's stop; whether the stop ended the wait.
    bool wait(const foundation::JobControl& control) {
        // The wait can end in three ways: the gate opens, the job's stop is requested or the bound
        // runs out. The result of the timed wait is dropped and the stop is asked for separately,
        // so opening and running out of time both return false, while a gate opened just before a
        // stop may still return true.
        std::unique_lock hold(lock_);
        std::stop_token stop = control.stop_token();
        // This overload of std::condition_variable_any takes the stop token and wakes on a stop
        // request by itself. With a plain wait, a stopped job would sleep until the gate opened or
        // the bound ran out.
        changed_.wait_for(hold, stop, tarkel::testing::WAIT_BOUND, [this] { return open_; });
        return control.stop_requested();
    }

private:
    std::mutex lock_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

// A progress dialog whose label and bar show the report as "stage done/total".
JobDialog labelled_dialog(QWidget& owner, QPointer<QProgressDialog>& kept) {
    auto* dialog = new QProgressDialog(&owner);
    dialog->setWindowTitle("Job");
    dialog->setWindowModality(Qt::WindowModal);
    // By default a QProgressDialog resets and hides itself when the value reaches the maximum.
    // With both switches off it stays at its last report, so a test can still read 200 of 200, and
    // only the runner takes the dialog away.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // The QPointer turns null when the dialog is destroyed, not when it is merely hidden. The
    // tests rely on this to tell a dialog that is gone from one that is out of sight.
    kept = dialog;
    return progress_job_dialog(dialog, [](QProgressDialog& d, const JobReport& report) {
        d.setLabelText(QString::fromStdString(report.stage) + " " + QString::number(report.done) + "/" +
                       QString::number(report.total));
        // The maximum goes first because a progress bar ignores a value outside its range and a
        // new dialog's range ends at 100. A first report of 200/200 would otherwise be refused and
        // leave the bar where it was.
        d.setMaximum(static_cast<int>(report.total));
        set_progress_value(d, static_cast<int>(report.done));
    });
}

JobSetup threads() { return {.launcher = std::make_shared<foundation::ThreadLauncher>(), .thread_name = "job"}; }

// The application object has to exist before the first QWidget is made, hence the order in the
// constructor. The owner is held by a unique_ptr so that a test can destroy it in the middle of a
// job.
class JobRunnerTest : public ::testing::Test {
protected:
    JobRunnerTest() {
        test_application();
        owner_ = std::make_unique<QWidget>();
        owner_->resize(300, 200);
        owner_->show();
    }
    std::unique_ptr<QWidget> owner_;
};

TEST_F(JobRunnerTest, ReportsReachTheDialogAndEveryEndClosesIt) {
    // The rows cover the three alternatives of a JobOutcome: a value, Cancelled and an
    // exception_ptr. The Cancelled row is thrown by the job with no stop requested, and it must
    // still arrive as Cancelled rather than as an error.
    struct Case {
        const char* name;
        std::function<int(const foundation::JobControl&)> job;
        std::string outcome;  // "7", "cancelled" or the error's message
    };
    const std::vector<Case> cases{
        {"returns", [](const foundation::JobControl&) { return 7; }, "7"},
        {"fails", [](const foundation::JobControl&) -> int { throw Error("disk full"); }, "disk full"},
        {"leaves on its own cancel", [](const foundation::JobControl&) -> int { throw Cancelled(); }, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QProgressDialog> dialog;
        Gate reported, seen;
        std::optional<std::string> ended;
        // Starts as true so that only an end callback that really found the dialog gone can turn
        // it false.
        bool shown_when_ended = true;
        run_modal_job<int>(
            labelled_dialog(*owner_, dialog), threads(),
            [&](const foundation::JobControl& control) {
                control.progress("measuring", 1, 10);
                control.progress("measuring", 3, 10);  // may replace the one before unseen
                reported.open();
                // Holds the job after its second report. Without this the end could arrive in the
                // same pump as the reports, and the dialog would be gone before its label and
                // value are read.
                seen.wait(control);
                return c.job(control);
            },
            [&](JobOutcome<int> outcome) {
                // Read inside the callback rather than after it, so the dialog must already be
                // destroyed when the outcome is handed over, not just soon afterwards.
                shown_when_ended = dialog != nullptr;
                if (const int* value = std::get_if<int>(&outcome)) ended = std::to_string(*value);
                if (std::holds_alternative<Cancelled>(outcome)) ended = "cancelled";
                if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) try {
                        std::rethrow_exception(*error);
                    } catch (const std::exception& e) {
                        ended = e.what();
                    }
            });
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        // The two reports share a stage, so the first may be replaced before it is shown. The
        // check therefore waits for the latest text and does not insist on ever seeing "measuring
        // 1/10".
        EXPECT_TRUE(pump_until([&] { return dialog->labelText() == "measuring 3/10"; }))
            << dialog->labelText().toStdString();
        EXPECT_EQ(dialog->value(), 3);
        EXPECT_EQ(dialog->findChild<QProgressBar*>()->value(), 3);
        seen.open();
        ASSERT_TRUE(pump_until([&] { return ended.has_value(); }));
        EXPECT_EQ(*ended, c.outcome);
        EXPECT_FALSE(shown_when_ended) << "the dialog outlived its job";
        EXPECT_EQ(owner_->findChild<QProgressDialog*>(), nullptr);
    }
}

TEST_F(JobRunnerTest, CancelReachesTheWaitingJobThroughItsStopToken) {
    QPointer<QProgressDialog> dialog;
    Gate started, never;
    // Atomic because the worker writes it and the GUI thread reads it.
    std::atomic<bool> stop_seen{false};
    std::optional<JobOutcome<int>> ended;
    run_modal_job<int>(
        labelled_dialog(*owner_, dialog), threads(),
        [&](const foundation::JobControl& control) {
            started.open();
            stop_seen = never.wait(control);  // only the stop can end this wait early
            // The stop only ends the wait; the job has to leave by itself. This call turns the
            // stop into the exception that arrives as Cancelled, where carrying on would have
            // returned 1.
            control.throw_if_stopped();
            return 1;
        },
        [&](JobOutcome<int> outcome) { ended = std::move(outcome); });
    ASSERT_TRUE(dialog);
    // A QProgressDialog made with its default buttons has a single push button, Cancel, so the
    // lookup by type finds it without depending on its text.
    dialog->findChild<QPushButton*>()->click();
    ASSERT_TRUE(pump_until([&] { return ended.has_value(); }));
    EXPECT_TRUE(stop_seen) << "the job's wait ended by its bound, not by the stop";
    EXPECT_TRUE(std::holds_alternative<Cancelled>(*ended));
}

TEST_F(JobRunnerTest, AResultAfterCancelIsHandedBackUnlessTheJobSaysACancelDiscardsIt) {
    // The job returns 5 after the stop in both rounds. With the flag false the outcome is the
    // value 5; with it true the same run ends as Cancelled and the 5 is dropped.
    for (const bool discards : {false, true}) {
        SCOPED_TRACE(discards ? "discards" : "keeps");
        QPointer<QProgressDialog> dialog;
        Gate cancelled;
        std::optional<JobOutcome<int>> ended;
        JobSetup setup = threads();
        setup.cancel_discards_result = discards;
        run_modal_job<int>(
            labelled_dialog(*owner_, dialog), std::move(setup),
            [&](const foundation::JobControl& control) {
                // Nobody opens this gate, so the wait ends early only through the stop. That puts
                // the return after the cancel, which is the order this test is about.
                cancelled.wait(control);
                return 5;  // finished anyway
            },
            [&](JobOutcome<int> outcome) { ended = std::move(outcome); });
        dialog->findChild<QPushButton*>()->click();
        ASSERT_TRUE(pump_until([&] { return ended.has_value(); }));
        if (discards)
            EXPECT_TRUE(std::holds_alternative<Cancelled>(*ended));
        else
            EXPECT_EQ(std::get<int>(*ended), 5);
    }
}

TEST_F(JobRunnerTest, NoEventLoopTurnsUnderTheJobItsReportsItsCancelOrItsEnd) {
    EventLoopTurns turns;

    QPointer<QProgressDialog> dialog;
    Gate go, held;
    std::atomic<bool> job_running{false};
    std::atomic<int> reports{0};
    bool ended = false;
    // Cleared directly before the start, so that the zero expected afterwards speaks for the start
    // alone and not for events handled while the fixture was set up.
    turns.reset_wakes();
    run_modal_job<int>(
        labelled_dialog(*owner_, dialog), threads(),
        [&](const foundation::JobControl& control) {
            job_running = true;
            // Keeps the reports back until the test has checked that the start neither turned the
            // loop nor waited for the job.
            go.wait(control);
            // A burst of 200 reports may be merged on its way to the dialog. The test therefore
            // counts the calls on the worker's side and looks only for the final value, 200, on
            // the dialog's side.
            for (int i = 1; i <= 200; ++i) {
                control.progress("analyze", i, 200);
                ++reports;
            }
            // Keeps the job, and with it the dialog, alive while value 200 is checked. The click
            // on Cancel then supplies the stop that lets the job return.
            held.wait(control);  // the stop ends it
            return 0;
        },
        [&](JobOutcome<int>) { ended = true; });
    EXPECT_EQ(turns.wakes(), 0) << "the start turned the event loop";
    EXPECT_FALSE(ended) << "the start waited for the job";
    ASSERT_TRUE(turns.turn_until([&] { return job_running.load(); }));
    go.open();
    ASSERT_TRUE(turns.turn_until([&] { return reports == 200 && dialog && dialog->value() == 200; }));
    dialog->findChild<QPushButton*>()->click();
    ASSERT_TRUE(turns.turn_until([&] { return ended; }));
    // Read last, so that the reports, the cancel click and the end have all been handled before
    // the figure is taken.
    EXPECT_EQ(turns.most_in_one_turn(), 1) << "a handler under the job turned the event loop";
}

TEST_F(JobRunnerTest, TheOwnersInputWaitsWhileTheDialogIsHidden) {
    auto* button = new QPushButton("Second job", owner_.get());
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // A button emits clicked on the release that follows a press inside it, so both events are
    // needed. sendEvent delivers them before it returns, which lets the counter be checked right
    // after the call without pumping.
    const auto click = [&] {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(button, &press);
        QCoreApplication::sendEvent(button, &release);
    };
    // A control click before any job. If synthetic clicks never reached the button, the later
    // check that the count stays at 1 would mean nothing.
    click();
    ASSERT_EQ(clicks, 1) << "the click itself does not reach the button";

    QPointer<QProgressDialog> dialog;
    JobDialog view = labelled_dialog(*owner_, dialog);
    // Here the dialog decides when to appear, and the minimum duration of 60 seconds keeps it
    // hidden for the whole test. A hidden dialog cannot hold back its owner by being window modal,
    // so the runner has to. The count goes 1 before the job, still 1 during it and 2 after it.
    view.shows_itself = true;
    dialog->setMinimumDuration(60'000);  // not within this test
    Gate go;
    bool ended = false;
    run_modal_job<int>(
        std::move(view), threads(),
        [&](const foundation::JobControl& control) {
            go.wait(control);
            return 0;
        },
        [&](JobOutcome<int>) { ended = true; });
    EXPECT_FALSE(dialog->isVisible());
    click();
    EXPECT_EQ(clicks, 1) << "the owner took input while its modal job ran";
    go.open();
    ASSERT_TRUE(pump_until([&] { return ended; }));
    click();
    EXPECT_EQ(clicks, 2) << "the owner's input stayed held after the job";
}

TEST_F(JobRunnerTest, AnOwnerThatGoesFirstStopsAndJoinsItsJobAndHearsNothing) {
    QPointer<QProgressDialog> dialog;
    Gate never;
    std::atomic<bool> returned{false};
    bool ended = false;
    run_modal_job<int>(
        labelled_dialog(*owner_, dialog), threads(),
        [&](const foundation::JobControl& control) {
            // The job uses the test's locals by reference, which is sound only because destroying
            // the owner joins the worker before those locals go out of scope.
            never.wait(control);
            control.progress("late", 1, 1);  // posts to no one
            returned = true;
            return 0;
        },
        [&](JobOutcome<int>) { ended = true; });
    // No events are pumped between this line and the next check, so the job can have returned by
    // then only if the owner's destruction itself asked for the stop and waited for the worker.
    owner_.reset();
    EXPECT_TRUE(returned) << "the job was not joined with its owner";
    EXPECT_FALSE(dialog);
    // Gives anything posted by the late report or by the end a chance to be delivered, so that the
    // silence checked next is not just an event still in the queue.
    pump_for(20ms);
    EXPECT_FALSE(ended);
}

TEST_F(JobRunnerTest, AWorkerThatCannotStartThrowsAndLeavesNoDialog) {
    // Throws the same error that std::thread gives when the system has no thread to spare, so the
    // runner meets a failed start without the machine being short of threads.
    class Refusing final : public foundation::Launcher {
    public:
        foundation::WorkerThread start(std::string, std::function<void(std::stop_token)>) override {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    };
    QPointer<QProgressDialog> dialog;
    EXPECT_THROW(run_modal_job<int>(
                     labelled_dialog(*owner_, dialog), {.launcher = std::make_shared<Refusing>(), .thread_name = "job"},
                     [](const foundation::JobControl&) { return 0; }, [](JobOutcome<int>) {}),
                 std::system_error);
    // The dialog was built as an argument, before the start was tried, and nothing has been pumped
    // since. A null pointer here means it was destroyed while the exception left the runner, not
    // queued for a later deletion.
    EXPECT_FALSE(dialog);
}

// ---- a window's own job ----

// What a window's job told its window, in order: "stage done/total" per report, then its end.
struct Heard {
    // Has no lock: the callbacks append while the test pumps events, on the thread that also reads
    // the lines. They capture this object's address, so it has to stay in place for as long as the
    // job can still be heard.
    std::vector<std::string> lines;
    JobHandle start(QObject& owner, std::function<int(const foundation::JobControl&)> job) {
        return start_job<int>(
            owner, threads(), std::move(job),
            [this](const JobReport& r) {
                lines.push_back(r.stage + " " + std::to_string(r.done) + "/" + std::to_string(r.total));
            },
            [this](JobOutcome<int> outcome) {
                // A variant holds one alternative at a time, so one of the three tests below
                // matches and each end adds a single line.
                if (const int* value = std::get_if<int>(&outcome))
                    lines.push_back("returned " + std::to_string(*value));
                if (std::holds_alternative<Cancelled>(outcome)) lines.push_back("cancelled");
                if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) try {
                        std::rethrow_exception(*error);
                    } catch (const std::exception& e) {
                        lines.push_back(std::string("failed: ") + e.what());
                    }
            });
    }
};

TEST_F(JobRunnerTest, AWindowsJobReportsToItsRowAndEndsWithItsResultOrItsError) {
    struct Case {
        const char* name;
        std::function<int(const foundation::JobControl&)> tail;
        std::string last;
    };
    const std::vector<Case> cases{
        {"returns", [](const foundation::JobControl&) { return 7; }, "returned 7"},
        {"fails", [](const foundation::JobControl&) -> int { throw Error("no measurement"); },
         "failed: no measurement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        Gate seen;
        JobHandle run = heard.start(*owner_, [&](const foundation::JobControl& control) {
            // The first two reports have different stages, so they are not merged and waiting for
            // two lines is reliable. The total of 0 is passed on as it is and reads "load 0/0".
            control.progress("load", 0, 0);
            control.progress("angle", 1, 3);
            // Separates the two "angle" reports. Made back to back they could be merged into
            // "angle 3/3", and the line "angle 1/3" would not be certain to appear.
            seen.wait(control);
            control.progress("angle", 3, 3);
            return c.tail(control);
        });
        EXPECT_TRUE(run.active());
        ASSERT_TRUE(pump_until([&] { return heard.lines.size() == 2; }));
        EXPECT_EQ(heard.lines, (std::vector<std::string>{"load 0/0", "angle 1/3"}));
        EXPECT_EQ(owner_->findChild<QDialog*>(), nullptr) << "a window's job shows no dialog";
        seen.open();
        ASSERT_TRUE(pump_until([&] { return heard.lines.size() == 4; }));
        EXPECT_EQ(heard.lines[2], "angle 3/3");
        EXPECT_EQ(heard.lines[3], c.last);
        EXPECT_FALSE(run.active());
    }
}

// Cancel and the owner's end both ask for the stop through the token, return without waiting for
// the worker (which here goes on after the stop until released) and let nothing more through.
TEST_F(JobRunnerTest, AWindowsJobCancelledOrOutlivedStopsThroughItsTokenWaitsForNothingAndIsHeardNoMore) {
    for (const bool owner_goes : {false, true}) {
        SCOPED_TRACE(owner_goes ? "the owner goes" : "cancelled");
        auto owner = std::make_unique<QObject>();
        Heard heard;
        Gate started, never;
        // The worker runs on after the cancel and nothing joins it within the round, so what it
        // touches after the latch is shared by copy. The two gates are captured by reference
        // because it is done with them before it waits on the latch.
        auto release = std::make_shared<std::latch>(1);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        auto stop_seen = std::make_shared<std::atomic<bool>>(false);
        JobHandle run = heard.start(*owner, [&, release, returned, stop_seen](const foundation::JobControl& control) {
            control.progress("angle", 1, 3);
            started.open();
            *stop_seen = never.wait(control);
            release->wait();
            control.progress("angle", 2, 3);  // posts to no one
            *returned = true;
            return 1;
        });
        // The first line shows that the worker is inside the job, so the stop meets a running job
        // and not one still waiting to start.
        ASSERT_TRUE(pump_until([&] { return heard.lines.size() == 1; }));
        if (owner_goes)
            owner.reset();
        else
            run.cancel();
        EXPECT_FALSE(run.active());
        // The worker is still held by the latch, which opens only on the next line. A cancel or an
        // owner's end that waited for it would never return, as the latch has no time limit.
        EXPECT_FALSE(*returned) << "the GUI thread waited for the worker";
        release->count_down();
        ASSERT_TRUE(tarkel::testing::eventually([&] { return returned->load(); }));
        // Pumping starts only once the worker has made its late report and returned, so a wrongly
        // posted "angle 2/3" would be delivered now and show up as a second line.
        pump_for(20ms);
        EXPECT_TRUE(*stop_seen) << "the job's wait ended by its bound, not by the stop";
        EXPECT_EQ(heard.lines, std::vector<std::string>{"angle 1/3"});
        run.cancel();  // again: nothing happens
    }
}

// Runs in a fresh process, where foundation's keeper has not started: a window's job cancelled,
// and one whose owner goes, while the keeper cannot start (the second thread start, each time).
// 0 when each was stopped and joined there and then, with one report of the failure each.
int window_jobs_left_while_the_keeper_cannot_start() {
    const tarkel::testing::CapturedStderr err;
    for (const bool owner_goes : {false, true}) {
        // Made anew in each round so that the count starts over: start 1 is the job's own thread
        // and start 2, the one that fails, is the keeper's.
        const tarkel::testing::FailingThreadStarts starts(2);
        auto owner = std::make_unique<QObject>();
        Heard heard;
        Gate never;
        auto returned = std::make_shared<std::atomic<bool>>(false);
        JobHandle run = heard.start(*owner, [&never, returned](const foundation::JobControl& control) {
            never.wait(control);
            *returned = true;
            return 1;
        });
        if (owner_goes)
            owner.reset();
        else
            run.cancel();
        // The count of 2 proves that the keeper's start was really tried. Finding the job returned
        // straight after the cancel or the owner's end proves that it was joined on this thread
        // instead.
        if (!*returned || starts.starts() != 2) {
            std::fprintf(stderr, "the job was not joined when its %s\n", owner_goes ? "owner went" : "cancel returned");
            return 1;
        }
    }
    const std::string text = err.text();
    const std::string report = "unraisable exception (Exception ignored in: a window's job)";
    int reports = 0;
    for (std::size_t at = text.find(report); at != std::string::npos; at = text.find(report, at + 1)) ++reports;
    std::fprintf(stderr, "%d reports in:\n%s\n", reports, text.c_str());
    // Two rounds with one report each make two; fewer means a failure went unreported, more means
    // it was reported twice.
    return reports == 2 ? 0 : 1;
}

TEST_F(JobRunnerTest, AWindowsJobTheKeeperCannotTakeIsJoinedWithOneReport) {
    // The threadsafe style runs the test binary again for the child instead of only forking, which
    // gives the fresh process the function needs. Earlier tests in this process may already have
    // started the keeper. The exit code carries the verdict.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(window_jobs_left_while_the_keeper_cannot_start()), ::testing::ExitedWithCode(0), "");
}

// ---- a window's job that hands back a result per item ----

// What such a job told its window, in order: "stage done/total" per report, "result X" per
// partial result, then its end.
struct HeardItems {
    std::vector<std::string> lines;
    JobHandle start(QObject& owner, JobSetup setup,
                    std::function<int(const foundation::JobControl&, const PartialSink<std::string>&)> job) {
        return start_job<int, std::string>(
            owner, std::move(setup), std::move(job),
            [this](const JobReport& r) {
                lines.push_back(r.stage + " " + std::to_string(r.done) + "/" + std::to_string(r.total));
            },
            [this](std::string result) { lines.push_back("result " + result); },
            [this](JobOutcome<int> outcome) {
                if (const int* value = std::get_if<int>(&outcome))
                    lines.push_back("returned " + std::to_string(*value));
                if (std::holds_alternative<Cancelled>(outcome)) lines.push_back("cancelled");
                if (std::holds_alternative<std::exception_ptr>(outcome)) lines.push_back("failed");
            });
    }
};

// Everything a job made before the GUI thread looked: reports of one stage in a row are merged
// into the latest, never across a result, and the end comes last.
TEST_F(JobRunnerTest, ResultsAndReportsReachTheWindowInTheOrderTheJobMadeThem) {
    // The job runs when run_next is called and is over when it returns, so everything is queued
    // before the first event is handled. That makes the merging exact enough to compare whole
    // lists.
    auto launcher = std::make_shared<ManualLauncher>();
    HeardItems heard;
    JobHandle run = heard.start(*owner_, {.launcher = launcher, .thread_name = "items"},
                                [](const foundation::JobControl& control, const PartialSink<std::string>& hand_back) {
                                    control.progress("item", 0, 2);
                                    hand_back("first");
                                    control.progress("item", 1, 2);
                                    // The four reports from "item 1/2" to the second "item 1/2"
                                    // become three lines. "segment 5/10" gives way to "segment
                                    // 10/10" right behind it, while the two equal item reports
                                    // both stay because another stage stands between them.
                                    control.progress("segment", 5, 10);
                                    control.progress("segment", 10, 10);
                                    control.progress("item", 1, 2);
                                    hand_back("second");
                                    hand_back("third");
                                    control.progress("item", 2, 2);
                                    return 3;
                                });
    ASSERT_TRUE(launcher->run_next());
    EXPECT_TRUE(heard.lines.empty()) << "nothing is shown under the job";
    ASSERT_TRUE(pump_until([&] { return !run.active(); }));
    EXPECT_EQ(heard.lines,
              (std::vector<std::string>{"item 0/2", "result first", "item 1/2", "segment 10/10", "item 1/2",
                                        "result second", "result third", "item 2/2", "returned 3"}));
}

// On a real thread the GUI thread looks while the job goes on: whatever it merges, every result
// arrives, in order, and what arrives is always in the job's own order.
TEST_F(JobRunnerTest, ResultsFromAWorkerAreNeverOvertakenByAReportMadeBeforeThem) {
    constexpr int ITEMS = 300;
    std::vector<std::string> made;
    // Builds the full script the job follows: 300 pairs of a report and a result, then the end,
    // 601 lines in all. What the window heard is matched against it below.
    for (int i = 0; i < ITEMS; ++i) {
        made.push_back("item " + std::to_string(i) + "/" + std::to_string(ITEMS));
        made.push_back("result " + std::to_string(i));
    }
    made.push_back("returned " + std::to_string(ITEMS));
    HeardItems heard;
    JobHandle run = heard.start(*owner_, threads(),
                                [](const foundation::JobControl& control, const PartialSink<std::string>& hand_back) {
                                    for (int i = 0; i < ITEMS; ++i) {
                                        control.progress("item", i, ITEMS);
                                        hand_back(std::to_string(i));
                                    }
                                    return ITEMS;
                                });
    ASSERT_TRUE(pump_until([&] { return !run.active(); }));
    std::size_t next = 0;
    for (const std::string& line : heard.lines) {
        // Walks the script forward to the heard line. Entries passed over were not heard, which is
        // allowed for a report but not for a result: going from "result 4" to "result 5" may skip
        // "item 5/300", while skipping "result 5" fails.
        while (next < made.size() && made[next] != line) {
            EXPECT_FALSE(made[next].starts_with("result")) << made[next] << " missing before " << line;
            ++next;
        }
        // Running off the end means the line was not found after the previous match: it came too
        // early, came twice or was never made. Stepping past each match below is what keeps a
        // repeated line from matching again.
        ASSERT_LT(next, made.size()) << line << " out of the job's order";
        ++next;
    }
    EXPECT_EQ(next, made.size()) << "the end is the last line";
}

// The handle's cancel lets nothing more through while the results already taken stay; a stop
// from the launcher (its owner's close) lets the job leave with Cancelled after its results.
TEST_F(JobRunnerTest, AJobStoppedMidRunKeepsTheResultsItHandedBack) {
    for (const bool by_handle : {true, false}) {
        SCOPED_TRACE(by_handle ? "the handle's cancel" : "the launcher's stop");
        // The worker is started through this set, so the set can ask for its stop without the
        // handle knowing. That is the second way of stopping compared here.
        foundation::WorkerSet set(std::make_shared<foundation::ThreadLauncher>());
        Gate never;
        auto released = std::make_shared<std::latch>(1);
        auto returned = std::make_shared<std::atomic<bool>>(false);
        HeardItems heard;
        JobHandle run = heard.start(
            *owner_, {.launcher = std::make_shared<foundation::WorkerSetLauncher>(set), .thread_name = "items"},
            [&never, released, returned](const foundation::JobControl& control,
                                         const PartialSink<std::string>& hand_back) {
                control.progress("item", 0, 2);
                hand_back("first");
                never.wait(control);  // ends on the stop
                released->wait();
                // Made after the stop in both rounds. The handle's cancel has already cut the
                // window off, so it is dropped; after a stop from the set the handle is still
                // active and the result is delivered ahead of "cancelled".
                hand_back("second");  // reaches the window only when no stop came
                *returned = true;
                control.throw_if_stopped();
                return 2;
            });
        ASSERT_TRUE(pump_until([&] { return heard.lines.size() == 2; }));
        if (by_handle) {
            run.cancel();
            EXPECT_FALSE(run.active());
        } else {
            // Unlike the handle's cancel, this leaves the run active until the job's own end
            // arrives, which is why the branch below waits for the handle to become inactive.
            set.cancel_all();
        }
        released->count_down();
        ASSERT_TRUE(tarkel::testing::eventually([&] { return returned->load(); }));
        if (by_handle) {
            pump_for(20ms);
            EXPECT_EQ(heard.lines, (std::vector<std::string>{"item 0/2", "result first"}));
        } else {
            ASSERT_TRUE(pump_until([&] { return !run.active(); }));
            EXPECT_EQ(heard.lines, (std::vector<std::string>{"item 0/2", "result first", "result second", "cancelled"}))
                << "what the job handed back before leaving still arrives, then its cancel";
        }
        set.stop_all();
    }
}

}  // namespace
}  // namespace tarkel::views::testing
