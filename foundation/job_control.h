#pragma once
#include <cstdint>
#include <functional>
#include <stop_token>  // std::stop_token held by value
#include <string_view>

// What a long job is handed by whoever runs it: whether it should stop, where its progress goes
// and a monotonic clock. One shape for every job, so a job never learns how it is shown (a modal
// dialog, a window's progress row, a console line) and a runner never learns what a job does.
//
//     std::filesystem::path generate(const Request& request, const foundation::JobControl& control) {
//         for (std::int64_t i = 0; i < n; ++i) {
//             control.throw_if_stopped();          // a cancel leaves with tarkel::Cancelled
//             control.progress("measuring", i, n);
//             ...
//         }
//     }
//
// Thread: built by the runner, then read by the job's threads; progress() may be called from
// several threads at once when the sink allows it (the runners' sinks do).
namespace tarkel::foundation {

/// A job's stop request, progress sink and clock. Copyable; copies share the stop request.
class JobControl {
public:
    /// Where a job's reports go: its own word for the stage, units done of `total` (0: unknown).
    using ProgressSink = std::function<void(std::string_view stage, std::int64_t done, std::int64_t total)>;
    /// Monotonic seconds.
    using Clock = std::function<double()>;

    /// A job that stops on `stop`, reports to `progress` (none: nowhere) and reads `clock`
    /// (none: the steady clock). The clock's reading now is the job's start.
    explicit JobControl(std::stop_token stop, ProgressSink progress = {}, Clock clock = {});

    /// Whether the job was asked to stop. Any thread.
    [[nodiscard]] bool stop_requested() const noexcept { return stop_.stop_requested(); }
    /// The token itself, for a wait that must end on a stop (std::condition_variable_any).
    [[nodiscard]] const std::stop_token& stop_token() const noexcept { return stop_; }
    /// Throws tarkel::Cancelled once the job was asked to stop.
    void throw_if_stopped() const;
    /// Reports the job's stage and how far it has come.
    void progress(std::string_view stage, std::int64_t done, std::int64_t total) const;
    /// The clock's reading, seconds.
    [[nodiscard]] double now_s() const;
    /// Seconds since the control was made.
    [[nodiscard]] double elapsed_s() const { return now_s() - started_s_; }
    /// The control of a part of this job that stops on `stop` and reports to `progress` (a search
    /// beside another, whose reports the job sums under its own stage); same clock and start.
    [[nodiscard]] JobControl part(std::stop_token stop, ProgressSink progress) const;

private:
    std::stop_token stop_;
    ProgressSink progress_;
    Clock clock_;
    double started_s_ = 0.0;
};

/// The steady clock in seconds.
[[nodiscard]] double steady_seconds();

}  // namespace tarkel::foundation
