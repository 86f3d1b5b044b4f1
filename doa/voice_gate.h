#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Which tracked hops could lock a track: those the tracker's voice gate passes as speech. The
// self-heal counts only these toward "engine never locked", so sound that no talker made (a quiet
// room, an air-handling swell, a door) never passes for a stuck engine.
//
// A hop passes the level test when its power stands VOICE_SNR_DB above the noise floor. The floor
// climbs toward louder hops at VOICE_FLOOR_RISE_DB_S and follows quieter ones at once, as the
// tracker's default model does, with one difference: it falls no lower than the steady level it
// held over the last STEADY_MEMORY_S unless the input stays under that level for FLOOR_FALL_HOLD_S
// (from the hold's length into the input on), so a short dip (a preamp muted for a second) does not leave the room above a floor far below
// it. Then a stretch of passing hops, gaps up to SPEECH_GAP_S bridged, counts as speech only once
// it spans SPEECH_MIN_S; its hops count from then on, the earlier ones of the stretch included:
//
//     VoiceGate gate(48000.0, 128);
//     for (...) voiced_hops += gate.feed(mean_square_of_hop);
//
// One thread at a time; Qt-free.
namespace tarkel::doa {

class VoiceGate {
public:
    static constexpr double VOICE_SNR_DB = 6.0;
    static constexpr double VOICE_FLOOR_RISE_DB_S = 2.0;
    /// How long the input must stay under the steady level before the floor follows it down.
    static constexpr double FLOOR_FALL_HOLD_S = 3.0;
    /// How far back the steady level (the lowest floor held) is taken from.
    static constexpr double STEADY_MEMORY_S = 10.0;
    /// The shortest stretch of passing hops that counts as speech; a swell or a knock is shorter.
    static constexpr double SPEECH_MIN_S = 0.3;
    /// The longest run of failing hops inside one stretch (the gaps between syllables).
    static constexpr double SPEECH_GAP_S = 0.15;

    /// A gate for hops of `hop_frames` frames at `sample_rate` Hz.
    VoiceGate(double sample_rate, std::size_t hop_frames);

    /// Takes one hop's mean power per sample; returns how many hops this one makes count as speech
    /// (0, 1, or the whole stretch when it has just grown long enough).
    [[nodiscard]] std::int64_t feed(double power);

    /// The floor in force, mean power per sample; none before the first hop.
    [[nodiscard]] std::optional<double> floor() const { return floor_; }

private:
    /// The lowest floor held over the memory, the segment in progress included; 0 while the memory
    /// is shorter than the hold.
    [[nodiscard]] double steady() const;
    void note_floor();

    double hop_s_;
    double snr_;
    double rise_per_hop_;
    std::int64_t fall_hold_hops_;
    std::int64_t speech_min_hops_;
    std::int64_t speech_gap_hops_;
    std::int64_t segment_hops_;

    std::optional<double> floor_;
    // The floor's lowest value in each of the last segments, a ring; the memory is their span.
    static constexpr std::size_t SEGMENTS = 40;
    std::array<double, SEGMENTS> segment_low_{};
    std::size_t segments_filled_ = 0;
    std::size_t segment_at_ = 0;
    std::int64_t segment_hop_ = 0;
    double current_low_ = 0.0;
    // The run of hops under the steady level: its length and the sum of their powers.
    std::int64_t quiet_hops_ = 0;
    double quiet_sum_ = 0.0;
    // The stretch of passing hops: hops from its first to its last passing one, those that
    // passed, failing hops since the last passing one, and whether it already counts.
    std::int64_t stretch_span_ = 0;
    std::int64_t stretch_passed_ = 0;
    std::int64_t stretch_gap_ = 0;
    bool stretch_counts_ = false;
};

}  // namespace tarkel::doa
