#pragma once
#include "doa/orbeck_doa_engine.h"   // DoaTrack and ModuleOpener held by value
#include "foundation/job_control.h"  // JobControl taken by reference
#include "signal/audio_buffer.h"     // AudioView taken by reference

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

// The tracker's answer for a whole recording, computed once from the first sample to the last
// and then looked up by sample position. The tracker is stateful (it locks onto sources and
// smooths them), so its answer at a position depends on everything fed before it; one sweep up
// front makes every later seek an instant lookup that gives the same answer every time:
//
//     DoaTimeline timeline = track_timeline(audio, {.spec = spec}, control);
//     DoaTimeline from_disk = track_timeline(blocks_of_the_file, {.spec = spec}, control);
//     for (const DoaTrack& t : lit_tracks_at_sample(timeline, playhead)) draw(t);   // strongest first
//
// Lookups take the most recent entry at or before a sample, never a nearer later one: the
// tracker's output is a step held until its next update, and silent hops leave gaps. A finished
// timeline is a plain value; the lookups keep nothing and may run on any thread. Qt-free.
namespace tarkel::doa {

/// A hop whose RMS (before any gain) is below this is not fed to the tracker.
inline constexpr double SILENCE_THRESHOLD = 1e-05;

/// What the tracker said for one hop: the index of the hop's first sample in the swept recording
/// and the hop's tracks, as process_hop returned them.
struct DoaTimelineEntry {
    std::int64_t sample_index = 0;
    std::vector<DoaTrack> tracks;
    friend bool operator==(const DoaTimelineEntry&, const DoaTimelineEntry&) = default;
};

/// Entries in strictly increasing sample index, at most one per hop, only for hops that were fed.
using DoaTimeline = std::vector<DoaTimelineEntry>;

/// How a sweep runs. `open_module` makes the engine's instance (none: the shipped module).
struct SweepOptions {
    double gain = DEFAULT_INPUT_GAIN;
    bool vad = true;
    std::optional<EngineSpec> spec{};  ///< none: DEFAULT_SPEC
    ModuleOpener open_module{};
};

/// A recording read block by block from its first frame on, the way a sound-file reader reads one,
/// so that a sweep holds a few blocks of it and never the whole: `read` writes the next whole
/// frames into `into`, interleaved, `channels` samples a frame, at most into.size() / channels of
/// them, and returns how many; fewer only where the recording ends. A source is read once, by one
/// thread.
struct FrameBlocks {
    std::int64_t frames = 0;
    std::size_t channels = 0;
    /// A plain vector (one dimension), which no sweep takes.
    bool is_vector = false;
    std::function<std::int64_t(std::span<float> into)> read;
};

/// `audio` (which must outlive the source) read in blocks.
[[nodiscard]] FrameBlocks frame_blocks(const signal::AudioView& audio);

/// Fills `into` with the next into.size() / audio.channels frames of `audio`, `at` frames having
/// been read before. Throws InternalError when the recording ends first; the source's own errors
/// pass.
void read_frames(const FrameBlocks& audio, std::span<float> into, std::int64_t at);

/// The hops a sweep reads and holds at a time.
inline constexpr std::int64_t SWEEP_BLOCK_HOPS = 512;

/// The stage a sweep reports under.
inline constexpr std::string_view SWEEP_STAGE = "sweep";

/// Sweeps `audio` (frames x channels at 48 kHz, taken as it is) through one fresh engine: the
/// first max(min_channels, min(channels, N_INPUT_CHANNELS)) columns, whole hops only, silent hops
/// (SILENCE_THRESHOLD) skipped. The engine is closed on every way out. The control reports
/// (SWEEP_STAGE, hop, total hops) after every 500th hop (the first after hop 0) and once (total,
/// total) at the end of a completed or stopped sweep, on the sweeping thread; a stop, seen before
/// every hop, ends the sweep with what it has. Throws signal's InvalidArgument "DoA replay needs at
/// least <need> channels, got <got>" (got 0 for a plain vector) before any engine exists; an
/// engine's or the progress sink's error passes on, and then no final progress report is made.
[[nodiscard]] DoaTimeline track_timeline(
    const signal::AudioView& audio, const SweepOptions& options = {},
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));
/// The same sweep over a recording read SWEEP_BLOCK_HOPS hops at a time, after the stop test of
/// the block's first hop: it holds two such blocks (as read and channel-major) besides the
/// timeline, whatever the recording's length, and gives what the sweep of the whole buffer gives,
/// bit for bit. The source's error passes on like the engine's; a source that ends before its
/// frames throws InternalError.
[[nodiscard]] DoaTimeline track_timeline(
    const FrameBlocks& audio, const SweepOptions& options = {},
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

/// The position of the last entry at or before `sample_idx`, or none. Logarithmic.
[[nodiscard]] std::optional<std::size_t> _index_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx);
/// That entry's tracks (a reference into `timeline`), or an empty list.
[[nodiscard]] const std::vector<DoaTrack>& tracks_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx);
/// The lit tracks to draw at `sample_idx`, strongest first (a stable sort: equal energies keep
/// their slot order): those of the newest entry at or before it that has any, looking back at most
/// `hold_s` seconds (0 for a hold that is not above 0) and no further than the first entry older
/// than that; else an empty list. `sample_rate` only turns the hold into samples.
[[nodiscard]] std::vector<DoaTrack> lit_tracks_at_sample(const DoaTimeline& timeline, std::int64_t sample_idx,
                                                         double sample_rate = SAMPLE_RATE, double hold_s = 2.0);

}  // namespace tarkel::doa
