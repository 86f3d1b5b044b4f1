#include "doa/camera_self_heal.h"

#include "foundation/text.h"

namespace tarkel::doa {

void CameraSelfHeal::reset() {
    reheal_count_ = 0;
    healthy_since_.reset();
}

std::optional<std::string> CameraSelfHeal::check(const SelfHealReading& reading) {
    const CameraSessionDiag& diag = reading.diag;
    const bool locked = diag.max_e_ever > 0.0;
    // No callback yet counts as no stall: the watchdog covers a stream that never starts.
    const double stalled = reading.since_callback.value_or(0.0);
    std::string reason;
    if (stalled > STALL_S) reason = "mic stopped delivering for " + foundation::format_fixed(stalled, 1) + "s";
    // Only hops the tracker's own voice gate passed as speech could have locked a track: a quiet
    // room, a swell of room noise or a dip is no stuck engine, and the line counts what it judged by.
    else if (!locked && diag.voiced_hops >= SELFHEAL_HOPS)
        reason = "audio flowing (" + std::to_string(diag.voiced_hops) + " hops) but engine never locked";
    else if (reading.worker_failure)
        reason = *reading.worker_failure;
    // The budget is for stalls close together, so a stall long after is still recovered.
    if (!reason.empty() || !reading.since_callback) {
        healthy_since_.reset();
    } else if (!healthy_since_) {
        healthy_since_ = reading.now_s;
    } else if (reading.now_s - *healthy_since_ >= SELFHEAL_RECOVER_S) {
        reheal_count_ = 0;
    }
    if (reason.empty() || reheal_count_ >= SELFHEAL_MAX) return std::nullopt;
    ++reheal_count_;
    return "self-heal: " + reason + " -- re-opening mic stream + engine (attempt " + std::to_string(reheal_count_) +
           "/" + std::to_string(SELFHEAL_MAX) + ")";
}

}  // namespace tarkel::doa
