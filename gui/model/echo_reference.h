#pragma once
#include "foundation/job_control.h"  // JobControl taken by the read
#include "plot/envelope.h"           // EnvelopeSummary held by value
#include "signal/audio_buffer.h"     // the source held by value

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The source of a recorder slot's echo reference as its file becomes it: the frames mixed to
// mono, kept at a pipeline rate or resampled to 48 kHz. The file is read a block at a time and
// never held whole; what is held is the source itself. And what a take makes of that source at
// its rate: the reference it is cancelled against, the signal the AEC Speaker plays, and that
// signal as the speaker's player takes it. Qt-free: both run on a worker of the window, since an
// hour-long reference takes seconds either way.
//
//     EchoReferenceSource source = read_echo_reference(path, control);   // on the worker
//     lf.set_echo_ref(path, source.mono, source.sample_rate, ...);        // on the GUI thread
//     TakeEchoReference take = take_echo_reference(source.mono, source.sample_rate, 16000, control);
namespace tarkel::gui {

/// A slot's source and what its waveform's summary starts from, worked out where the samples were.
struct EchoReferenceSource {
    /// A plain vector.
    signal::AudioBuffer mono;
    /// 16000, 32000 or 48000.
    int sample_rate = 0;
    /// The min/max summary of `mono` (plot::EnvelopeSummary), for its waveform.
    plot::EnvelopeSummary summary;
    /// The line for a file whose header claims other than it holds (audio::length_note).
    std::optional<std::string> length_note;
};

/// Whether a source keeps a file's rate `rate` (Hz): one of the pipeline rates 16000, 32000, 48000.
[[nodiscard]] bool keeps_echo_rate(int rate);

/// The stage read_echo_reference reports under.
inline constexpr std::string_view ECHO_READ_STAGE = "read";

/// The source of the sound file at `path`: each frame the mean of its channels (a mono file's
/// samples unchanged), at the file's rate when keeps_echo_rate() keeps it, else at 48 kHz through
/// signal::OneshotResampler, the samples signal::resample_oneshot gives of the whole. After each
/// block read `control` hears (ECHO_READ_STAGE, frames read, frames); a stop asked of it then ends
/// the read with tarkel::Cancelled. The frames are what the file holds (a file whose header cannot
/// say is counted by a first pass, which a stop asked of `control` ends too; one that holds fewer
/// than it claims is read for what it holds, its line in `length_note`). Throws
/// audio::SoundFileError naming the file ("<path>: <reason>", also for a file that ends before the
/// frames it was found to hold), the resampler's InvalidArgument for a rate it cannot take, and
/// signal::OutOfMemory when the source does not fit into what the process may take, weighed as the
/// count grows, so a file that decodes to more than memory could hold is refused before it is
/// read whole ("not enough memory for f.flac: it needs more than 1.1 GB as samples, 0.9 GB is free").
[[nodiscard]] EchoReferenceSource read_echo_reference(const std::filesystem::path& path,
                                                      const foundation::JobControl& control);

/// What a take plays for a source, at the take's rate. Every buffer is a plain vector; none is
/// written once made, so a take and the next share them. Where the rates agree the take holds no
/// copy of the source: an hour's reference costs one hour's samples.
struct TakeEchoReference {
    /// The source at the take's rate: the source's own samples when the rates agree.
    signal::AudioBuffer reference;
    /// The calibration sweep, its gap, then `reference`, at the take's rate, in the pieces
    /// audio::playback_pieces makes: the second is `reference` itself.
    std::vector<signal::AudioBuffer> played;
    /// `played` as the AEC Speaker's player plays it (audio::ReferencePlayer::speaker_signal): at
    /// 48 kHz the same pieces, else the whole at 48 kHz.
    std::vector<signal::AudioBuffer> speaker;
    /// The min/max summary of `reference` (plot::EnvelopeSummary), for its waveform.
    plot::EnvelopeSummary summary;
};

/// What a take at `take_rate` Hz plays for `source` (mono, at `source_rate` Hz): resampled with
/// the bits of signal::resample_oneshot where the rates differ. `control` hears how far the
/// resampling has come (signal::RESAMPLE_STAGE), and a stop asked of it ends the work with tarkel::Cancelled between its
/// steps. Throws the resampler's InvalidArgument for a rate it cannot take and OutOfMemory.
[[nodiscard]] TakeEchoReference take_echo_reference(const signal::AudioBuffer& source, int source_rate, int take_rate,
                                                    const foundation::JobControl& control);

}  // namespace tarkel::gui
