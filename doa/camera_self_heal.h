#pragma once
#include "doa/camera_session.h"  // CameraSessionDiag read

#include <optional>
#include <string>

// When a live DoA camera window rebuilds its audio path: a capture stream that stopped calling
// back, a tracker whose own voice gate passed SELFHEAL_HOPS hops as speech without it ever
// locking, or a worker that died. The window asks once a second and rebuilds when told a reason,
// at most SELFHEAL_MAX times close together; a minute of audio flowing with nothing to mend after
// a rebuild (a real recovery) makes that budget whole again:
//
//     CameraSelfHeal heal;                   // heal.reset() at each show
//     if (std::optional<std::string> line = heal.check({diag, since_callback, failure, now}))
//         log(*line), rebuild();
//
// One thread at a time; Qt-free.
namespace tarkel::doa {

/// What one check looks at.
struct SelfHealReading {
    CameraSessionDiag diag;
    /// Seconds since the capture stream last called back; none with no stream or before its first
    /// callback.
    std::optional<double> since_callback;
    /// The tracking worker's failure, when it ended with one.
    std::optional<std::string> worker_failure;
    /// Monotonic seconds.
    double now_s = 0.0;
};

class CameraSelfHeal {
public:
    static constexpr int SELFHEAL_HOPS = 900;
    static constexpr double STALL_S = 1.5;
    static constexpr int SELFHEAL_MAX = 5;
    /// Seconds of audio flowing without a reason to rebuild after which a spent budget is whole again.
    static constexpr double SELFHEAL_RECOVER_S = 60.0;

    /// A fresh budget, as at a show.
    void reset();
    /// The line to log when the audio path should be rebuilt now ("self-heal: mic stopped delivering
    /// for 1.6s -- re-opening mic stream + engine (attempt 1/5)"), the attempt counted; none
    /// otherwise, also once the budget is spent.
    [[nodiscard]] std::optional<std::string> check(const SelfHealReading& reading);
    /// Rebuilds counted against the budget.
    [[nodiscard]] int reheal_count() const { return reheal_count_; }

private:
    int reheal_count_ = 0;
    /// Since when the checks have found audio flowing and nothing to mend; none while they have not.
    std::optional<double> healthy_since_;
};

}  // namespace tarkel::doa
