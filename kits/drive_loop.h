#pragma once
#include "kits/processing_sources.h"  // SourceFactory and ParamConfig taken by reference
#include "signal/audio_buffer.h"      // AudioView in, AudioBuffer out

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

// The one streaming loop of the batch program and of the polar-pattern run: one whole buffer
// through one fresh source in fixed chunks, the output collected at a cursor (a source may return
// fewer frames than it was fed and the rest later), cut to ceil(frames * out_sr / sr) frames, with
// every non-finite output sample replaced (NaN 0, +inf 1, -inf -1). The GUI's pane render repeats
// the same steps so a batch output and a GUI export agree sample for sample.
namespace tarkel::kits {

/// Default chunk length of the drive loop, in seconds.
inline constexpr double DRIVE_CHUNK_SECONDS = 10.0;

/// What one run cost; the caller owns it and drive_factory() fills it when handed one.
struct DriveProfile {
    /// Streaming time (the stream's opening on the first chunk included), from a monotonic clock;
    /// none until a run filled the profile.
    std::optional<double> wall_seconds;
    /// WebAssembly instructions of block processing; none without a metered plug-in stream.
    std::optional<std::int64_t> instructions;
    /// Instructions spent creating and configuring the instance; none in the same cases.
    std::optional<std::int64_t> setup_instructions;
    /// The plug-in stream's block in frames; none without a plug-in stream.
    std::optional<std::int64_t> block_size;
    /// The parameters the source's row pins; none when it pins none.
    std::optional<ParamConfig> creation_config;
};

struct DriveResult {
    /// A plain vector for a one-channel output, else frames x the factory's output_channels.
    signal::AudioBuffer output;
    /// The output rate in Hz.
    std::int64_t out_sr = 0;
    /// Output frames the run produced: output's frames, or what went to the sink of drive_blocks().
    std::size_t frames = 0;
    /// What the source's close() threw after a complete run (a kit's destroy stopped by its
    /// bound, say): the output stands, and a caller that reports such faults has the error.
    std::exception_ptr release_error;
};

/// Throws InvalidArgument unless `part`, output of one of the factory's sources, has the
/// `n_out_ch` columns the factory announced (its output_channels, else 1): a consumer places
/// output by those columns.
void check_output_channels(const signal::AudioBuffer& part, std::size_t n_out_ch);

/// Drives `audio` (frames x channels at `sr` Hz) through one source of `factory`, `chunk_seconds`
/// of input per chunk. `config`, when non-empty, goes to the source's set_config (NoConfigSource
/// when it takes none). The source is closed however the run ends, an error of close() itself
/// being discarded; the caller's buffer is never altered. Throws InvalidArgument for a rate of 0
/// or below (before a source exists) and for a chunk output whose channels differ from the
/// factory's; everything the source throws passes unchanged. `consumed`, when given, is called
/// after each chunk with the frames of `audio` fed so far: a caller whose input is mapped from a
/// file gives those pages back.
[[nodiscard]] DriveResult drive_factory(signal::AudioView audio, double sr, const SourceFactory& factory,
                                        const std::optional<ParamConfig>& config = std::nullopt,
                                        DriveProfile* profile = nullptr, double chunk_seconds = DRIVE_CHUNK_SECONDS,
                                        const std::function<void(std::size_t)>& consumed = {});

/// An input drive_blocks() reads range by range: `frames` frames of `channels` columns.
/// `rows(start, n)` gives frames start ... start + n - 1, each range right after the one before;
/// its view stays valid until the next call. A file read block by block needs memory for one
/// chunk, not for the recording.
struct BlockInput {
    std::size_t frames = 0;
    std::size_t channels = 1;
    std::function<signal::AudioView(std::size_t start, std::size_t n)> rows;
};

/// Takes the output of drive_blocks() as it is stored, in order, non-finite samples replaced: a
/// plain vector for a one-channel output, else frames x output_channels. Valid during the call.
using OutputSink = std::function<void(signal::AudioView frames)>;

/// drive_factory() over an input read range by range, each stored run of output handed to `sink`
/// instead of being collected: DriveResult::output stays empty, its frames says how many went to
/// the sink. The same chunks, the same output frames and the same failures as drive_factory();
/// what `rows` or `sink` throws passes unchanged, the source closed first.
[[nodiscard]] DriveResult drive_blocks(const BlockInput& input, double sr, const SourceFactory& factory,
                                       const OutputSink& sink, const std::optional<ParamConfig>& config = std::nullopt,
                                       DriveProfile* profile = nullptr, double chunk_seconds = DRIVE_CHUNK_SECONDS);

}  // namespace tarkel::kits
