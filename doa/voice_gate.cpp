#include "doa/voice_gate.h"

#include <algorithm>
#include <cmath>

namespace tarkel::doa {

namespace {

std::int64_t hops_in(double seconds, double hop_s) { return std::max<std::int64_t>(1, std::llround(seconds / hop_s)); }

}  // namespace

VoiceGate::VoiceGate(double sample_rate, std::size_t hop_frames)
    : hop_s_(static_cast<double>(hop_frames) / sample_rate),
      snr_(std::pow(10.0, VOICE_SNR_DB / 10.0)),
      rise_per_hop_(std::pow(10.0, VOICE_FLOOR_RISE_DB_S * hop_s_ / 10.0)),
      fall_hold_hops_(hops_in(FLOOR_FALL_HOLD_S, hop_s_)),
      speech_min_hops_(hops_in(SPEECH_MIN_S, hop_s_)),
      speech_gap_hops_(hops_in(SPEECH_GAP_S, hop_s_)),
      segment_hops_(hops_in(STEADY_MEMORY_S / static_cast<double>(SEGMENTS), hop_s_)) {}

double VoiceGate::steady() const {
    // A fresh gate has no steady level yet: until it has heard the hold's length the floor follows
    // quieter hops at once, so a talker at the first hop does not keep it up.
    if (static_cast<std::int64_t>(segments_filled_) * segment_hops_ < fall_hold_hops_) return 0.0;
    double low = current_low_;
    for (std::size_t i = 0; i < segments_filled_; ++i) low = std::min(low, segment_low_[i]);
    return low;
}

void VoiceGate::note_floor() {
    current_low_ = segment_hop_ == 0 ? *floor_ : std::min(current_low_, *floor_);
    if (++segment_hop_ < segment_hops_) return;
    segment_low_[segment_at_] = current_low_;
    segment_at_ = (segment_at_ + 1) % SEGMENTS;
    segments_filled_ = std::min(segments_filled_ + 1, SEGMENTS);
    segment_hop_ = 0;
}

std::int64_t VoiceGate::feed(double power) {
    if (!floor_) {
        floor_ = power;
        note_floor();
        return 0;
    }
    const bool passes = power > *floor_ * snr_;

    if (power >= *floor_) {
        floor_ = std::min(power, *floor_ * rise_per_hop_);
        quiet_hops_ = 0;
    } else if (const double level = steady(); power >= level) {
        floor_ = power;
        quiet_hops_ = 0;
    } else {
        // Under the steady level: a dip until it has lasted the hold, then the room's new level,
        // taken as the stretch's mean so the floor does not land on its quietest hop.
        floor_ = level;
        quiet_sum_ = quiet_hops_ == 0 ? power : quiet_sum_ + power;
        if (++quiet_hops_ >= fall_hold_hops_) {
            floor_ = quiet_sum_ / static_cast<double>(quiet_hops_);
            quiet_hops_ = 0;
        }
    }
    note_floor();

    if (!passes) {
        if (stretch_span_ > 0 && ++stretch_gap_ > speech_gap_hops_) {
            stretch_span_ = stretch_passed_ = stretch_gap_ = 0;
            stretch_counts_ = false;
        }
        return 0;
    }
    stretch_span_ += stretch_gap_ + 1;
    stretch_gap_ = 0;
    ++stretch_passed_;
    if (stretch_counts_) return 1;
    if (stretch_span_ < speech_min_hops_) return 0;
    stretch_counts_ = true;
    return stretch_passed_;
}

}  // namespace tarkel::doa
