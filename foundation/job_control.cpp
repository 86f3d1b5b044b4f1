/*
 * Gives a job its stop check, progress reports and clock by forwarding to the token and callables
 * it was built with.
 */
#include "foundation/job_control.h"

#include "foundation/error.h"

#include <chrono>
#include <utility>

namespace tarkel::foundation {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

JobControl::JobControl(std::stop_token stop, ProgressSink progress, Clock clock)
    : stop_(std::move(stop)), progress_(std::move(progress)), clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
    started_s_ = clock_();
}

void JobControl::throw_if_stopped() const {
    if (stop_requested()) throw Cancelled();
}

void JobControl::progress(std::string_view stage, std::int64_t done, std::int64_t total) const {
    // Calling an empty std::function would throw, so a job without a sink reports nothing.
    if (progress_) progress_(stage, done, total);
}

double JobControl::now_s() const { return clock_(); }

JobControl JobControl::part(std::stop_token stop, ProgressSink progress) const {
    // Copying keeps started_s_: a part made at 12 s of a job begun at 10 s shows 5 s elapsed at 15
    // s.
    JobControl part = *this;
    part.stop_ = std::move(stop);
    part.progress_ = std::move(progress);
    return part;
}

}  // namespace tarkel::foundation
