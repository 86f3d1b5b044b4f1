#include "views/job_runner.h"

#include "foundation/parked_workers.h"
#include "foundation/thread_launcher.h"
#include "foundation/worker_set.h"
#include "views/progress_value.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressDialog>

#include <any>
#include <mutex>
#include <variant>
#include <vector>

namespace tarkel::views {

namespace {

class JobRun;

// What the worker reaches of its run. The run goes first when its owner window does; it then
// clears `run` under the lock, so a worker still finishing (or a body a test launcher runs late)
// posts nowhere.
struct Channel {
    std::mutex lock;  // guards every field
    JobRun* run = nullptr;
    // What the window has not been shown yet, in the order the job made it: the partial results,
    // every new stage, and of each stage's reports in a row only the latest.
    std::vector<std::variant<JobReport, std::any>> unshown;
};

bool is_user_input(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

// One job for its owner: behind its dialog (a modal job) or shown by the owner itself (a window's
// job, whose view has no dialog). A child of the owner: the owner's end takes it, which stops the
// worker and joins it (a modal job, whose body may reach its owner's slices) or parks it (a
// window's job, which may be in a long step and holds nothing of its owner). It deletes itself
// (later) once the end is delivered or it was cancelled.
class JobRun final : public QObject {
public:
    JobRun(QObject* owner, QWidget* modal_owner, JobDialog view, std::function<void(std::any&)> show_partial,
           JobSetup setup, detail::JobEnded ended)
        : QObject(owner),
          modal_(modal_owner != nullptr),
          modal_owner_(modal_owner),
          dialog_(view.dialog),
          view_(std::move(view)),
          show_partial_(std::move(show_partial)),
          setup_(std::move(setup)),
          ended_(std::move(ended)),
          channel_(std::make_shared<Channel>()) {
        channel_->run = this;
    }

    ~JobRun() override {
        release();
        if (modal_ && worker_.joinable()) worker_.join();
        foundation::guard_cleanup("a window's job", [this] { foundation::park_worker(std::move(worker_)); });
    }

    // Whether the end was delivered or the run cancelled.
    [[nodiscard]] bool ended() const { return ending_; }

    // Asks for the stop and lets the run go: nothing more reaches the owner. GUI thread.
    void cancel() {
        stop_asked_ = true;
        release();
        foundation::guard_cleanup("a window's job", [this] { foundation::park_worker(std::move(worker_)); });
        deleteLater();
    }

    void start(detail::JobBody body) {
        if (view_.connect_cancel)
            view_.connect_cancel([this] {
                stop_asked_ = true;
                stop_.request_stop();
            });
        if (modal_) qApp->installEventFilter(this);
        const foundation::JobControl::Clock clock = setup_.clock ? setup_.clock : foundation::steady_seconds;
        if (view_.show_elapsed && view_.tick.count() > 0) {
            auto* timer = new QTimer(this);
            const double started_s = clock();
            connect(timer, &QTimer::timeout, this, [this, clock, started_s] {
                if (!ending_) view_.show_elapsed(clock() - started_s);
            });
            timer->start(view_.tick);
        }
        worker_ = setup_.launcher->start(
            setup_.thread_name,
            [channel = channel_, stop = stop_, clock, body = std::move(body)](std::stop_token launcher_stop) mutable {
                // A launcher that stops its workers (a worker set at its owner's close) stops the job.
                const std::stop_callback forward(launcher_stop, [&stop] { stop.request_stop(); });
                const foundation::JobControl control(
                    stop.get_token(),
                    [channel](std::string_view stage, std::int64_t done, std::int64_t total) {
                        report(*channel, JobReport{std::string(stage), done, total});
                    },
                    clock);
                const detail::PartialPost post = [channel](std::any partial) { enqueue(*channel, std::move(partial)); };
                std::exception_ptr error;
                try {
                    body(control, post);
                } catch (...) {
                    error = std::current_exception();
                }
                const std::lock_guard hold(channel->lock);
                if (JobRun* run = channel->run)
                    QMetaObject::invokeMethod(
                        run, [run, error] { run->end(error); }, Qt::QueuedConnection);
            });
        setup_.launcher.reset();  // used to start only; a worker set's launcher may go before the run
        if (dialog_ && !view_.shows_itself) dialog_->show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog's modality keeps the owner out while it shows; until then (and once Cancel
        // hid it) this does, so a second click cannot start a second job meanwhile.
        if (!is_user_input(event->type()) || (dialog_ && dialog_->isVisible()) || !watched->isWidgetType())
            return false;
        const QWidget* target = static_cast<QWidget*>(watched)->window();
        return target == modal_owner_ && modal_owner_;
    }

private:
    // Cuts the worker off from this run, asks it to stop and takes the dialog down.
    void release() {
        {
            const std::lock_guard hold(channel_->lock);
            channel_->run = nullptr;
        }
        ending_ = true;
        if (qApp) qApp->removeEventFilter(this);
        stop_.request_stop();
        delete dialog_.data();
    }

    // ---- any thread: the job's reports and partial results ----
    static void report(Channel& channel, JobReport next) {
        const std::lock_guard hold(channel.lock);
        // Only a report right behind one of its own stage is replaced: a partial result between
        // them keeps both, so the window never sees a later count before that result.
        if (!channel.unshown.empty())
            if (auto* last = std::get_if<JobReport>(&channel.unshown.back()); last && last->stage == next.stage) {
                *last = std::move(next);
                return;
            }
        add_unshown(channel, std::variant<JobReport, std::any>(std::in_place_index<0>, std::move(next)));
    }

    static void enqueue(Channel& channel, std::any partial) {
        const std::lock_guard hold(channel.lock);
        add_unshown(channel, std::variant<JobReport, std::any>(std::in_place_index<1>, std::move(partial)));
    }

    // Under the channel's lock. One call to show what is queued is posted at a time.
    static void add_unshown(Channel& channel, std::variant<JobReport, std::any> entry) {
        const bool posted = !channel.unshown.empty();
        channel.unshown.push_back(std::move(entry));
        if (posted || !channel.run) return;
        JobRun* run = channel.run;
        QMetaObject::invokeMethod(
            run, [run] { run->show_latest(); }, Qt::QueuedConnection);
    }

    // ---- GUI thread ----
    void show_latest() {
        std::vector<std::variant<JobReport, std::any>> entries;
        {
            const std::lock_guard hold(channel_->lock);
            entries.swap(channel_->unshown);
        }
        for (auto& entry : entries) {
            if (ending_) return;  // ended, or cancelled by what the window was just shown
            if (const auto* report = std::get_if<JobReport>(&entry)) {
                if (view_.show_progress) view_.show_progress(*report);
            } else if (show_partial_) {
                show_partial_(std::get<std::any>(entry));
            }
        }
    }

    void end(std::exception_ptr error) {
        if (ending_) return;  // cancelled after the end was posted
        // The body has returned: the join costs nothing.
        if (worker_.joinable()) worker_.join();
        show_latest();        // what was posted just before the end still reaches the window first
        if (ending_) return;  // what it was shown cancelled the run
        ending_ = true;
        if (qApp) qApp->removeEventFilter(this);
        if (view_.finish) view_.finish();
        delete dialog_.data();
        deleteLater();
        // Last: `ended_` may start the next job or open a window of its own.
        const auto ended = std::move(ended_);
        ended(error, stop_asked_);
    }

    const bool modal_;
    QPointer<QWidget> modal_owner_;  // null for a window's job
    QPointer<QDialog> dialog_;
    JobDialog view_;
    std::function<void(std::any&)> show_partial_;
    JobSetup setup_;
    detail::JobEnded ended_;
    std::shared_ptr<Channel> channel_;
    std::stop_source stop_;
    foundation::WorkerThread worker_;
    bool stop_asked_ = false;
    bool ending_ = false;  // set once the end is delivered: reports and ticks still queued are dropped
};

}  // namespace

bool JobHandle::active() const {
    const auto* run = static_cast<const JobRun*>(run_.data());
    return run && !run->ended();
}

void JobHandle::cancel() {
    if (auto* run = static_cast<JobRun*>(run_.data()); run && !run->ended()) run->cancel();
    run_.clear();
}

JobDialog progress_job_dialog(QProgressDialog* dialog, std::function<void(QProgressDialog&, const JobReport&)> show) {
    cancel_on_rejection(*dialog);
    JobDialog view;
    view.dialog = dialog;
    view.connect_cancel = [dialog](std::function<void()> stop) {
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, std::move(stop));
    };
    view.show_progress = [dialog, show = std::move(show)](const JobReport& report) {
        if (show) show(*dialog, report);
    };
    return view;
}

namespace detail {

void start_modal_job(JobDialog dialog, JobSetup setup, JobBody body, JobEnded ended) {
    QWidget* owner = dialog.dialog ? dialog.dialog->parentWidget() : nullptr;
    if (!owner) throw InternalError("a modal job's dialog needs an owner window");
    auto* run = new JobRun(owner, owner, std::move(dialog), {}, std::move(setup), std::move(ended));
    try {
        run->start(std::move(body));
    } catch (...) {
        delete run;
        throw;
    }
}

QObject* start_window_job(QObject& owner, JobSetup setup, JobBody body,
                          std::function<void(const JobReport&)> show_progress,
                          std::function<void(std::any&)> show_partial, JobEnded ended) {
    JobDialog view;
    view.show_progress = std::move(show_progress);
    auto* run =
        new JobRun(&owner, nullptr, std::move(view), std::move(show_partial), std::move(setup), std::move(ended));
    try {
        run->start(std::move(body));
    } catch (...) {
        delete run;
        throw;
    }
    return run;
}

}  // namespace detail

}  // namespace tarkel::views
