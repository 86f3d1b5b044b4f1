#pragma once
#include "cli/cli_main.h"         // Arguments and TranscriptionRequest taken by run
#include "cli/param_overrides.h"  // TrackConfig passed to the stream
#include "kits/drive_loop.h"      // DriveProfile filled by the stream
#include "kits/processing_sources.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The processing run: one recording through one kit mode into a 32-bit float file, resolved
// through the same option rows as a GUI pane so the output matches a GUI export byte for byte.
//
//     Resolution r = _resolve_factory(registry, "Tarkel Quad", "Delay and Sum", 4, 48000);
//     kits::DriveResult done = _stream_through(input, 48000, r.factory, write_block, config, &profile);
//
// Every refusal is an ExitRequest with its "cli: " message. Main thread only.
namespace tarkel::kits {
class KitRegistry;
}
namespace tarkel::audio {
class MappedSoundFile;
class SoundFileReader;
}  // namespace tarkel::audio

namespace tarkel::cli {

/// Input chunk handed to the drive loop, in seconds.
inline constexpr double CHUNK_SECONDS = 10.0;
/// Separator of the display form of a label.
inline constexpr std::string_view DISPLAY_SEP = " / ";

/// The canonical form of a kit or mode label: split at each accepted level separator (a middle
/// dot, "|" or "/" with any white space around it, or a hyphen with white space on both sides),
/// pieces stripped, joined with " · ". Case and inner white space stay.
[[nodiscard]] std::string _normalize_mode(std::string_view label);
/// The same split and strip, joined with " / ".
[[nodiscard]] std::string _display_mode(std::string_view label);

/// The kit drop-down lines on the channel in force: (display label, family; none for "External"),
/// in family order, a repeated display label keeping its first place and the later family.
[[nodiscard]] std::vector<std::pair<std::string, std::optional<std::string>>> _tarkel_families(
    const kits::KitRegistry& registry);

/// The mode key of a family option row.
[[nodiscard]] std::string _beam_key(std::string_view display, const std::optional<std::string>& variant);

struct Resolution {
    kits::SourceFactory factory;
    std::optional<std::string> hw_id;
    std::string beam;
};

/// The row of kit `tarkel` named `mode` for an input of `n_channels` columns at `sr` Hz. Throws
/// ExitRequest for an unknown kit, a built-in kit without the shipped kit module, a kit that cannot
/// take the input, or an unknown mode.
[[nodiscard]] Resolution _resolve_factory(const kits::KitRegistry& registry, std::string_view tarkel,
                                          std::string_view mode, std::int64_t n_channels, std::int64_t sr);

/// The drive loop over an input read range by range in CHUNK_SECONDS chunks, each run of output
/// handed to `sink` (kits::drive_blocks). Throws ExitRequest when a config reaches a source that
/// takes none; everything else passes unchanged.
[[nodiscard]] kits::DriveResult _stream_through(const kits::BlockInput& input, std::int64_t sr,
                                                const kits::SourceFactory& factory, const kits::OutputSink& sink,
                                                const std::optional<TrackConfig>& config, kits::DriveProfile* profile);

/// _stream_through as the run calls it: a kit mode refusing its input (AlgoInputError) becomes
/// the ExitRequest "cli: algorithm input error: <message>"; any other failure of the kit (a trap, a
/// plug-in error) first writes "cli: tarkel '<tarkel>' mode '<mode>' failed while streaming:
/// <message>" to standard error and then passes unchanged. What `input` or `sink` throws as an
/// ExitRequest passes unchanged.
[[nodiscard]] kits::DriveResult stream_for_run(const kits::BlockInput& input, std::int64_t sr,
                                               const kits::SourceFactory& factory, const kits::OutputSink& sink,
                                               const std::optional<TrackConfig>& config, kits::DriveProfile* profile,
                                               std::string_view tarkel, std::string_view mode);

/// A run's input: a float file mapped where it lies, else the recording read block by block, one
/// block in memory at a time whatever its length.
class RunInput {
public:
    /// Opens `input_path`, counting its frames by a first read to its end where its header cannot
    /// say them (a FLAC file), and writes "cli: warning: " and the length rule's line
    /// (audio::length_note) to standard error when the file claims other than it holds. Throws
    /// ExitRequest "cli: --input not found: <path>" or "cli: failed to read <path>: <reason>".
    explicit RunInput(const std::string& input_path);
    ~RunInput();
    RunInput(const RunInput&) = delete;
    RunInput& operator=(const RunInput&) = delete;

    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }
    [[nodiscard]] std::size_t channels() const noexcept { return channels_; }
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }
    /// Frames start ... start + n - 1 as frames x channels, asked for in order; valid until the
    /// next call. Throws ExitRequest "cli: failed to read <path>: <reason>".
    [[nodiscard]] signal::AudioView rows(std::size_t start, std::size_t n);
    /// Throws ExitRequest "<path>: the input file changed while it was read" when a mapped file
    /// changed meanwhile: what was read is not the recording.
    void refuse_if_changed() const;

private:
    std::string path_;
    std::unique_ptr<audio::MappedSoundFile> mapped_;
    std::unique_ptr<audio::SoundFileReader> reader_;
    std::vector<float> block_;  // the range read last
    std::size_t frames_ = 0;
    std::size_t channels_ = 0;
    int sample_rate_ = 0;
};

/// The summary's text of a track config: "{}" or "{'name': value, ...}".
[[nodiscard]] std::string params_text(const std::optional<TrackConfig>& config);

/// The whole processing run of the command line; returns the exit status (0). Throws
/// ExitRequest for every refusal; any other error passes unchanged.
int run(const Arguments& args, const std::optional<TranscriptionRequest>& transcribe);

}  // namespace tarkel::cli
