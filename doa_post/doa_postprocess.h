#pragma once
#include "doa/doa_projection.h"          // Matrix3, Distortion, FrameSize held by value
#include "doa/doa_score.h"               // DoaScoreResult held by value
#include "doa/doa_timeline.h"            // DoaTimeline, SweepOptions, EngineSpec
#include "doa_post/doa_values.h"         // SettingsBlock held by value
#include "doa_post/doa_video.h"          // RenderOptions taken by the render seam
#include "doa_post/soundtrack.h"         // BeamChoice, SoundtrackOptions taken by the seams
#include "foundation/error.h"            // VideoNotWrittenError's base
#include "foundation/job_control.h"      // JobControl taken by the pass and its seams
#include "streaming/pellow_estimator.h"  // PellowEstimator made by the factory seam

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkel::plot {
class FigureRenderer;
}

// The Apply DoA pass: the whole offline direction-of-arrival pass over one recording pair. It
// checks the pair, loads the take, tracks the audio over the half-sphere and the horizon ring at
// once on two "doa-search" threads (or over one of them), writes one values file per
// search, scores them against the label file beside the recording, makes the videos' soundtrack,
// burns each timeline into a copy of the take's video and returns what it wrote:
//
//     auto summary = apply_doa("/rec/take.avi", {.mtx = calib.mtx, .dist = calib.dist}, control);
//     if (!summary) show("Apply DoA cancelled.");
//
// A stopped pass is never presented as complete: it returns none, writes no values file or score
// from a sweep cut short and leaves no video cut short (an earlier file of the same name stays);
// what it finished before the stop stays. The control is read and reported to from the search
// threads as well as the caller's, and its sink must not wait for the pass. Everything else runs
// on the caller's thread. The searches and the soundtrack each read the audio file block by block
// through a reader of their own, so that what the pass holds besides its results does not grow
// with the recording.
namespace tarkel::doa_post {

/// The shipped Pellow estimator for an algorithm key ("light": PellowDoaLightStream; any other:
/// PellowDoaStream with `three_d` as its three-D mode). Throws what their constructors throw.
[[nodiscard]] std::unique_ptr<streaming::PellowEstimator> make_pellow_estimator(std::string_view algorithm,
                                                                                bool three_d);

/// What the pass runs, replaceable so that tests run it on fakes; the real ones by default.
struct DoaPostDeps {
    /// Each search reads the recording through a source of its own.
    std::function<doa::DoaTimeline(const doa::FrameBlocks& audio, const doa::SweepOptions& options,
                                   const foundation::JobControl& control)>
        track_timeline =
            [](const doa::FrameBlocks& audio, const doa::SweepOptions& options, const foundation::JobControl& control) {
                return doa::track_timeline(audio, options, control);
            };
    /// The kit registry's DoA camera blocks, for the take's engine description.
    doa::DoaCameraLookup camera_lookup = [](std::string_view kit) {
        return KitLookups::registry().doa_camera_config(kit);
    };
    std::function<BeamChoice(std::optional<std::string_view> kit)> beam_for_kit =
        [](std::optional<std::string_view> kit) { return soundtrack_beam_for_kit(kit); };
    std::function<std::optional<Soundtrack>(const doa::FrameBlocks& audio, int sample_rate,
                                            const SoundtrackOptions& options)>
        soundtrack = soundtrack_for;
    std::function<doa::DoaScoreResult(const std::filesystem::path& audio_path, const doa::DoaTimeline& timeline,
                                      std::int64_t sample_rate, std::int64_t hop_size,
                                      const doa::ScoreRecordingOptions& options)>
        score = doa::score_recording;
    std::function<RenderedVideo(const doa::DoaTake& take, const doa::DoaTimeline& timeline,
                                const std::filesystem::path& out_path, const RenderOptions& options,
                                const foundation::JobControl& control)>
        render = render_doa_video;
    /// The Pellow estimator of a Pellow run: the Light one for "light" (planar, `three_d` unused),
    /// else the Standard one in three-D mode when `three_d`.
    std::function<std::unique_ptr<streaming::PellowEstimator>(std::string_view algorithm, bool three_d)>
        pellow_estimator = make_pellow_estimator;
};

/// Finds a take for a recording.
using TakeLoader = std::function<std::shared_ptr<const doa::DoaTake>(const std::filesystem::path& audio_path)>;

/// The take of the resolved pair (`audio_path`, `video_path`) as the pass runs on it: what `load`
/// gives (doa::load_take), else the pair's video inferred (doa::infer_take) unless the loader has
/// just inferred that very video (no sidecar beside the recording); null when neither gives one.
/// Each of the loader's lines is written once.
[[nodiscard]] std::shared_ptr<const doa::DoaTake> take_of_pair(const std::filesystem::path& audio_path,
                                                               const std::filesystem::path& video_path,
                                                               const TakeLoader& load);

struct ApplyDoaOptions {
    /// The pair's take as its caller found it already (take_of_pair, its lines written then),
    /// null when there was none; none: the pass finds it.
    std::optional<std::shared_ptr<const doa::DoaTake>> take{};
    std::optional<doa::Matrix3> mtx{};
    std::optional<doa::Distortion> dist{};
    doa::FrameSize calib_size = doa::CALIB_NATIVE;
    std::optional<doa::Matrix3> trim_rot{};
    bool vad = true;
    int n_speakers = 1;
    /// None or 0: the take's gain, else the spec's.
    std::optional<double> input_gain{};
    /// None: the spec's own hold.
    std::optional<double> hold_latency_s{};
    /// None: both searches; "2D" the half-sphere alone; "1D" the ring alone.
    std::optional<std::string> search{};
    /// Merged into the values files' settings before "search_grid".
    std::optional<SettingsBlock> settings_note{};
    /// Draws the score figure; none: the score is made without one.
    plot::FigureRenderer* renderer = nullptr;
    DoaPostDeps deps{};
};

/// What a pass wrote, in this order.
struct ApplyDoaSummary {
    std::filesystem::path audio;
    /// None in a Pellow run, which has no video.
    std::optional<std::filesystem::path> video_in;
    std::optional<std::string> search;
    std::filesystem::path values_out;
    std::optional<std::filesystem::path> az_values_out;
    doa::DoaScoreResult az_score;
    std::string az_error;
    std::optional<std::filesystem::path> video_out;
    std::optional<std::filesystem::path> az_video_out;
    std::int64_t updates = 0;
    std::int64_t locked = 0;
    std::int64_t rows = 0;
    std::int64_t frames = 0;
    /// The frames of the take's video that did not decode, each shown as the one before it in
    /// the main video, and the frames the video holds.
    std::int64_t undecoded_frames = 0;
    std::int64_t video_frames = 0;
    bool inferred_timing = false;
    /// Why the recording's sidecar was set aside for the inferred timing, one line for the user
    /// (doa::DoaTake::sidecar_set_aside); empty when its timing was measured or it had none.
    std::string sidecar_set_aside;
    bool has_soundtrack = false;
    double duration_s = 0.0;
    doa::DoaScoreResult score;
    std::optional<std::filesystem::path> score_out;
    std::optional<std::filesystem::path> unreadable_labels;
    /// The line for a recording whose header claims other than it holds (audio::length_note).
    std::optional<std::string> length_note;
};

/// A video the pass could not make after it had written its values files: what is on disk and
/// what is not, with the render's own reason. The video's earlier file, if any, is left as it was.
class VideoNotWrittenError : public tarkel::Error {
public:
    /// `refused`: the render refused the take (a MissingPairError), rather than failed.
    VideoNotWrittenError(std::vector<std::filesystem::path> written, std::filesystem::path video, std::string reason,
                         bool refused);
    /// The files the pass wrote before, in the order it wrote them.
    [[nodiscard]] const std::vector<std::filesystem::path>& written() const { return written_; }
    [[nodiscard]] const std::filesystem::path& video() const { return video_; }
    /// The render's error on one line.
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] bool refused() const { return refused_; }

private:
    std::vector<std::filesystem::path> written_;
    std::filesystem::path video_;
    std::string reason_;
    bool refused_;
};

// ---- the stage steps of one run ----

/// The "analyze" bar of one run over one or two searches: each search's latest (done, total),
/// summed under the run's one lock and reported through the run's control.
class AnalyzeProgress {
public:
    /// `n_hops` whole hops in the recording (at least 1 is kept); `n_passes` 1 or 2.
    AnalyzeProgress(const foundation::JobControl& control, std::int64_t n_hops, int n_passes);
    /// The control of search `i` (0 or 1): it stops on `stop` and its reports join the bar.
    [[nodiscard]] foundation::JobControl stage(int i, std::stop_token stop);

private:
    const foundation::JobControl& control_;
    std::mutex lock_;
    std::int64_t done_[2] = {0, 0};
    std::int64_t totals_[2] = {0, 0};
};

/// The run's spec itself when it searches `grid` already, else a copy over `grid` with the grid's
/// own number of directions.
[[nodiscard]] doa::EngineSpec _grid_spec(const doa::EngineSpec& spec, std::string_view grid);
/// The updates in which some track has an energy above 0.
[[nodiscard]] std::int64_t locked_update_count(const doa::DoaTimeline& timeline);
/// The timeline with every direction turned by the trim, energies and sample indices unchanged;
/// the timeline itself without a trim.
[[nodiscard]] doa::DoaTimeline _fold_trim(doa::DoaTimeline timeline, const std::optional<doa::Matrix3>& trim_rot);
/// The control of video `half` of the "render" bar over `n_videos` videos: its report (d, t)
/// shows (half x t + d, n_videos x t); same stop.
[[nodiscard]] foundation::JobControl _render_stage(const foundation::JobControl& control, int half, int n_videos);

/// Runs the pass over either half of a recording pair, reporting stage "analyze" during the
/// searches, then "render". None after a stop. Throws
/// MissingPairError for a missing half, a rate other than 48000 Hz, an unreadable video or too
/// few channels; signal::InvalidArgument for a bad `search` (after the audio file is opened); the
/// sound file's (naming the file, as audio::read_sound_file does), the tracker's and the values
/// writer's errors pass; a video that cannot be rendered throws VideoNotWrittenError.
[[nodiscard]] std::optional<ApplyDoaSummary> apply_doa(
    const std::filesystem::path& path, const ApplyDoaOptions& options = {},
    const foundation::JobControl& control = foundation::JobControl(std::stop_token()));

}  // namespace tarkel::doa_post
