#pragma once
#include "foundation/job_control.h"  // JobControl taken by the read
#include "plot/envelope.h"           // EnvelopeSummary held by value
#include "signal/audio_buffer.h"     // the source held by value

#include <filesystem>
#include <string_view>

// The source of a recorder slot's echo reference as its file becomes it: the frames mixed to
// mono, kept at a pipeline rate or resampled to 48 kHz. The file is read a block at a time and
// never held whole; what is held is the source itself. Qt-free: it runs on a worker of the window.
//
//     EchoReferenceSource source = read_echo_reference(path, control);   // on the worker
//     lf.set_echo_ref(path, source.mono, source.sample_rate, ...);        // on the GUI thread
namespace tarkel::gui {

/// A slot's source and what its waveform's summary starts from, worked out where the samples were.
struct EchoReferenceSource {
    /// A plain vector.
    signal::AudioBuffer mono;
    /// 16000, 32000 or 48000.
    int sample_rate = 0;
    /// The min/max summary of `mono` (plot::EnvelopeSummary), for its waveform.
    plot::EnvelopeSummary summary;
};

/// Whether a source keeps a file's rate `rate` (Hz): one of the pipeline rates 16000, 32000, 48000.
[[nodiscard]] bool keeps_echo_rate(int rate);

/// The stage read_echo_reference reports under.
inline constexpr std::string_view ECHO_READ_STAGE = "read";

/// The source of the sound file at `path`: each frame the mean of its channels (a mono file's
/// samples unchanged), at the file's rate when keeps_echo_rate() keeps it, else at 48 kHz through
/// signal::OneshotResampler, the samples signal::resample_oneshot gives of the whole. After each
/// block read `control` hears (ECHO_READ_STAGE, frames read, frames); a stop asked of it then ends
/// the read with tarkel::Cancelled. Throws audio::SoundFileError naming the file ("<path>:
/// <reason>", also for a file whose data ends before its header's frame count) and the
/// resampler's InvalidArgument for a rate it cannot take.
[[nodiscard]] EchoReferenceSource read_echo_reference(const std::filesystem::path& path,
                                                      const foundation::JobControl& control);

}  // namespace tarkel::gui
