#pragma once
#include "foundation/error.h"        // Cancelled held by JobOutcome
#include "foundation/job_control.h"  // JobControl handed to every job

#include <QtCore/QPointer>  // JobHandle's run held by value

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

class QDialog;
class QObject;
class QProgressDialog;

namespace tarkel::foundation {
class Launcher;
}

// The one way a window runs a long job. The runner starts the job on a worker through a launcher
// with a foundation::JobControl and returns at once: the job's reports reach the window and its
// end reaches `done` as calls posted to the GUI thread, so the GUI thread never waits on the
// worker and never turns a nested event loop. A stop is asked for through the control's stop
// token only.
//
// run_modal_job() shows the job behind its own modal progress dialog, whose Cancel asks for the
// stop; the dialog is deleted when the job has ended, just before `done`:
//
//     run_modal_job<Summary>(
//         progress_job_dialog(dialog, [](QProgressDialog& d, const JobReport& r) { ... }),
//         {.launcher = launcher, .thread_name = "apply-doa"},
//         [=](const foundation::JobControl& control) { return pass(path, control); },
//         [this](JobOutcome<Summary> outcome) { ... });
//
// While a modal job runs and its dialog is not shown (a dialog that shows itself late, or one
// Cancel hid), user input to the owner window is dropped, so nothing reaches it that the modal
// dialog would have kept out.
//
// start_job() runs a job whose progress a window shows in a row of its own, the window staying
// usable; the returned handle cancels it:
//
//     run_ = start_job<Result>(*this, {.launcher = launcher, .thread_name = "polar-pattern"}, job,
//                              [this](const JobReport& r) { show_step(r); },
//                              [this](JobOutcome<Result> outcome) { show_result(outcome); });
//     ...
//     run_.cancel();   // the stop is asked for; nothing of that run reaches the window any more
//
// A window's job that finishes items one by one hands each item's result back as it goes, through
// the sink it is given; the results travel in one queue with the reports, so the window sees both
// in the order the job made them:
//
//     run_ = start_job<Summary, ItemResult>(*this, setup,
//                                           [=](const foundation::JobControl& control,
//                                               const PartialSink<ItemResult>& hand_back) { ... },
//                                           show_step, [this](ItemResult r) { show_item(r); }, show_result);
//
// GUI thread throughout.
namespace tarkel::views {

/// One report of a job: its own word for the stage and units done of `total` (0: unknown).
struct JobReport {
    std::string stage;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

/// How a job ended: what it returned, the user's cancel (the job left with tarkel::Cancelled),
/// or whatever else it threw.
template <class R>
using JobOutcome = std::variant<R, Cancelled, std::exception_ptr>;

/// The progress window of one modal job: the job's own dialog with its own texts, and how it
/// shows what the runner tells it.
struct JobDialog {
    /// The dialog, parented to the owner window, with its title, texts and modality set. The
    /// runner shows it and deletes it once the job has ended.
    QDialog* dialog = nullptr;
    /// Whether the dialog shows itself (a QProgressDialog's minimum duration); else the runner
    /// shows it as the job starts.
    bool shows_itself = false;
    /// Connects the dialog's own way of asking for a stop (its Cancel button, Escape, a close) to
    /// `stop`; called once, before the job starts.
    std::function<void(std::function<void()> stop)> connect_cancel;
    /// Shows a report, in order: every stage the job entered, and of a stage's reports that came
    /// between two turns of the event loop only the latest.
    std::function<void(const JobReport&)> show_progress;
    /// Every `tick` while the job runs, with the job's seconds so far on its clock; none: no ticks.
    std::function<void(double elapsed_s)> show_elapsed = {};
    std::chrono::milliseconds tick{0};
    /// The job has ended: the dialog's last word before it goes (none: nothing to say).
    std::function<void()> finish = {};
};

/// A QProgressDialog as a job's dialog: its `canceled` is the stop, which Escape asks for as its
/// Cancel button does (views::cancel_on_rejection); `show` turns a report into its label and bar
/// (with views::set_progress_value, never QProgressDialog::setValue).
[[nodiscard]] JobDialog progress_job_dialog(QProgressDialog* dialog,
                                            std::function<void(QProgressDialog&, const JobReport&)> show);

/// Where a job hands back the result of one item as soon as it has it; called on the job's
/// threads, one call at a time.
template <class P>
using PartialSink = std::function<void(P)>;

/// What a job is run with besides its body.
struct JobSetup {
    /// Starts the job's worker (the window's launcher).
    std::shared_ptr<foundation::Launcher> launcher;
    /// The worker's name.
    std::string thread_name;
    /// The job's monotonic clock; none: the steady clock.
    foundation::JobControl::Clock clock = {};
    /// Whether a stop asked for before the end was delivered turns a result into Cancelled (a
    /// window that must not open once the user said no); otherwise a job that finished anyway
    /// hands its result back.
    bool cancel_discards_result = false;
};

class JobHandle;
namespace detail {
/// The handle naming `run`: the runners' way of making one.
[[nodiscard]] inline JobHandle make_handle(QObject* run);
}  // namespace detail

/// A job started by start_job(), as its window holds it. Empty once the job has ended or was
/// cancelled. Copyable; copies name the same job.
class JobHandle {
public:
    JobHandle() = default;
    /// Whether the job runs: it has not ended and was not cancelled.
    [[nodiscard]] bool active() const;
    /// Asks the job to stop through its stop token and forgets it: nothing it reports or returns
    /// from now on reaches the window, its `done` included. Waits for nothing; the worker ends on
    /// its own. Nothing happens for an empty handle.
    void cancel();

private:
    friend JobHandle detail::make_handle(QObject* run);
    explicit JobHandle(QObject* run) : run_(run) {}
    QPointer<QObject> run_;
};

namespace detail {
inline JobHandle make_handle(QObject* run) { return JobHandle(run); }

/// Hands one partial result, type-erased, to the run's queue.
using PartialPost = std::function<void(std::any)>;
/// `body` on the worker, then `ended` on the GUI thread with what escaped it (null when it
/// returned) and whether a stop was asked for.
using JobBody = std::function<void(const foundation::JobControl&, const PartialPost&)>;
using JobEnded = std::function<void(std::exception_ptr error, bool stop_asked)>;

/// The runner behind run_modal_job.
void start_modal_job(JobDialog dialog, JobSetup setup, JobBody body, JobEnded ended);
/// The runner behind start_job; returns the run the handle names. `show_partial` gets each
/// partial result as posted (none: the job posts none).
[[nodiscard]] QObject* start_window_job(QObject& owner, JobSetup setup, JobBody body,
                                        std::function<void(const JobReport&)> show_progress,
                                        std::function<void(std::any&)> show_partial, JobEnded ended);

/// `ended` of a job whose result lands in `result`: the result, or how it left, handed to `done`.
template <class R>
JobEnded typed_end(std::shared_ptr<std::optional<R>> result, bool discard, std::function<void(JobOutcome<R>)> done) {
    return [result = std::move(result), discard, done = std::move(done)](std::exception_ptr error, bool stop_asked) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled& cancel) {
                done(cancel);
            } catch (...) {
                done(error);
            }
            return;
        }
        if (discard && stop_asked) {
            done(Cancelled());
            return;
        }
        done(std::move(**result));
    };
}

/// The body and `ended` of a job returning R.
template <class R>
std::pair<JobBody, JobEnded> typed_job(std::function<R(const foundation::JobControl&)> job, bool discard,
                                       std::function<void(JobOutcome<R>)> done) {
    auto result = std::make_shared<std::optional<R>>();
    return {[result, job = std::move(job)](const foundation::JobControl& control, const PartialPost&) {
                result->emplace(job(control));
            },
            typed_end<R>(result, discard, std::move(done))};
}
}  // namespace detail

/// Shows `dialog`, runs `job` on a worker and returns at once; `done` gets the outcome on the GUI
/// thread once the job has ended and its dialog is gone. The dialog's owner window must outlive
/// the call; when it goes first, the job is asked to stop and joined, and `done` never runs.
/// Throws std::system_error when no worker can start (the dialog is deleted then).
template <class R>
void run_modal_job(JobDialog dialog, JobSetup setup, std::function<R(const foundation::JobControl&)> job,
                   std::function<void(JobOutcome<R>)> done) {
    auto [body, ended] = detail::typed_job<R>(std::move(job), setup.cancel_discards_result, std::move(done));
    detail::start_modal_job(std::move(dialog), std::move(setup), std::move(body), std::move(ended));
}

/// Runs `job` on a worker for `owner` and returns at once: `show_progress` gets its reports as
/// JobDialog::show_progress does, `done` its outcome, both on the GUI thread while the handle is
/// not cancelled. When `owner` goes first, the job is asked to stop and left to end on its own
/// (a worker parked with foundation::park_worker), and neither is called again. Throws
/// std::system_error when no worker can start.
template <class R>
[[nodiscard]] JobHandle start_job(QObject& owner, JobSetup setup, std::function<R(const foundation::JobControl&)> job,
                                  std::function<void(const JobReport&)> show_progress,
                                  std::function<void(JobOutcome<R>)> done) {
    auto [body, ended] = detail::typed_job<R>(std::move(job), setup.cancel_discards_result, std::move(done));
    return detail::make_handle(detail::start_window_job(owner, std::move(setup), std::move(body),
                                                        std::move(show_progress), {}, std::move(ended)));
}

/// start_job() for a job that hands back the result of each item it finishes through the sink it
/// is given: each reaches `take` on the GUI thread in one queue with the reports, in the order the
/// job made them, so neither ever overtakes the other; results are never merged. `done` follows
/// the last of them. A cancel through the handle lets nothing more through, while what `take` got
/// stays the window's; a job that leaves with its own Cancelled (a launcher's stop) ends with
/// Cancelled after every result it handed back before.
template <class R, class P>
[[nodiscard]] JobHandle start_job(QObject& owner, JobSetup setup,
                                  std::function<R(const foundation::JobControl&, const PartialSink<P>&)> job,
                                  std::function<void(const JobReport&)> show_progress, std::function<void(P)> take,
                                  std::function<void(JobOutcome<R>)> done) {
    auto result = std::make_shared<std::optional<R>>();
    detail::JobBody body = [result, job = std::move(job)](const foundation::JobControl& control,
                                                          const detail::PartialPost& post) {
        const PartialSink<P> hand_back = [&post](P partial) { post(std::any(std::move(partial))); };
        result->emplace(job(control, hand_back));
    };
    std::function<void(std::any&)> show_partial = [take = std::move(take)](std::any& partial) {
        take(std::any_cast<P>(std::move(partial)));
    };
    detail::JobEnded ended = detail::typed_end<R>(result, setup.cancel_discards_result, std::move(done));
    return detail::make_handle(detail::start_window_job(
        owner, std::move(setup), std::move(body), std::move(show_progress), std::move(show_partial), std::move(ended)));
}

}  // namespace tarkel::views
