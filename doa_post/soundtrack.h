#pragma once
#include "doa/doa_timeline.h"         // FrameBlocks taken by reference
#include "foundation/json_value.h"    // Object returned by the lookups
#include "foundation/scratch_file.h"  // ScratchFile held by Soundtrack
#include "kits/kit_interface.h"       // KitInterfacePtr returned by the sources

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The soundtrack of a burned-in DoA video: one kit beam run over the whole recording as one mono
// signal at the recording's own rate, a quiet result lifted to an audible peak. The beam is
// "Summed Cardioids" unless the kit's DoA camera block names another under "soundtrack_beam":
//
//     const BeamChoice beam = soundtrack_beam_for_kit(take.doa_group.empty() ? take.kit : take.doa_group);
//     std::optional<Soundtrack> track =
//         soundtrack_for(doa::frame_blocks(audio), 48000, {.beam_name = beam.beam_name, .group_name = beam.group_name});
//
// Best effort: a beam that cannot be found, bound or run gives no soundtrack and one "[doa-post] "
// line on stderr saying why, and the video is then written silent. The caller's thread; no state.
namespace tarkel::doa_post {

inline constexpr std::string_view SOUNDTRACK_BEAM = "Summed Cardioids";
/// Without a known ABI group the beam comes from a group whose name ends so.
inline constexpr std::string_view SOUNDTRACK_GROUP_SUFFIX = "(Wadrel)";
/// A peak below this (and above 1e-06) gets makeup gain up to SOUNDTRACK_TARGET_PEAK.
inline constexpr double SOUNDTRACK_QUIET_PEAK = 0.2;
inline constexpr double SOUNDTRACK_TARGET_PEAK = 0.7;

/// The beam's ABI name and its ABI group; no group selects the SOUNDTRACK_GROUP_SUFFIX match.
struct BeamChoice {
    std::string beam_name{SOUNDTRACK_BEAM};
    std::optional<std::string> group_name{};
    friend bool operator==(const BeamChoice&, const BeamChoice&) = default;
};

/// The kit registry's answers the beam choice reads; the program's registry by default.
struct KitLookups {
    std::function<std::optional<foundation::Object>(std::string_view kit)> doa_camera_config;
    std::function<foundation::Object(std::string_view kit)> doa_profile;
    std::function<std::optional<std::string>(std::string_view kit)> representative_group;
    [[nodiscard]] static KitLookups registry();
};

/// The beam for a kit id, family or ABI group name: the camera block's "soundtrack_beam" (or the
/// default) in the kit's group, when the kit has a DoA camera block and a group; else the default
/// with no group. Never throws: an error of the lookups gives the default with no group.
[[nodiscard]] BeamChoice soundtrack_beam_for_kit(std::optional<std::string_view> kit,
                                                 const KitLookups& lookups = KitLookups::registry());

/// Where the candidate beams come from: the shipped kit module's interfaces (made for the call),
/// then those registered from runtime plug-ins.
struct BeamSources {
    std::function<std::vector<kits::KitInterfacePtr>()> shipped;
    std::function<std::vector<kits::KitInterfacePtr>()> plugins;
    [[nodiscard]] static BeamSources program();
};

struct SoundtrackOptions {
    std::string beam_name{SOUNDTRACK_BEAM};
    std::optional<std::string> group_name{};
    BeamSources sources = BeamSources::program();
};

/// A soundtrack's samples, one per frame of the recording. They lie in a nameless scratch file, not
/// the process's own memory: an hour at 48 kHz is 691 MB that the video writer reads once, and the
/// system can drop those pages under memory pressure where it would have to keep anonymous ones.
class Soundtrack {
public:
    /// `samples` copied into a new scratch file. Throws what foundation::ScratchFile throws.
    [[nodiscard]] static Soundtrack of(std::span<const float> samples);
    /// What `file` holds (floats appended whole), mapped; the file is kept while this lives.
    explicit Soundtrack(std::unique_ptr<foundation::ScratchFile> file);
    [[nodiscard]] std::span<const float> samples() const noexcept { return samples_; }
    /// Lets go of the pages of the samples before `end` that a reader going through them in order
    /// has passed: they stay in the file and read back from it. An `end` below the last one starts
    /// a new pass from the first sample.
    void let_go_before(std::size_t end) noexcept;

private:
    std::unique_ptr<foundation::ScratchFile> file_;
    std::span<const float> samples_;
    std::size_t released_bytes_ = 0;  // whole pages from the first sample
};

/// The makeup gain for a peak: SOUNDTRACK_TARGET_PEAK / peak for 1e-06 < peak < SOUNDTRACK_QUIET_PEAK,
/// else 1.0.
[[nodiscard]] double _soundtrack_makeup(double peak);

/// The frames the beam is fed at a time.
inline constexpr std::size_t SOUNDTRACK_BLOCK_FRAMES = std::size_t{1} << 16;

/// The beam's mono output over `audio` (frames x channels, column k the recording's WAV channel k),
/// one sample per frame, made up to an audible peak; none when no soundtrack can be made. The
/// recording is read and fed SOUNDTRACK_BLOCK_FRAMES at a time, so that only the output grows with
/// it; a kit stream runs whole blocks of its own whatever it is fed, so the output is what one chunk
/// of the whole recording gives. A read error is a failed render. Writes one "[doa-post] " line on
/// every return. Non-finite output samples become 0. A scratch file that cannot be written (a full
/// temporary folder) is a failed render too. Throws nothing of its own.
[[nodiscard]] std::optional<Soundtrack> soundtrack_for(const doa::FrameBlocks& audio, int sample_rate,
                                                       const SoundtrackOptions& options = {});

}  // namespace tarkel::doa_post
