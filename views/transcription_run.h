#pragma once
#include "foundation/error.h"             // ModelLoadFailed's base
#include "foundation/https_download.h"    // DOWNLOAD_STAGE, a stage of the run
#include "foundation/job_control.h"       // JobControl handed to the run's job
#include "transcription/speech_model.h"   // SEGMENT_STAGE and its units, a stage of the run
#include "transcription/transcription.h"  // TrackAudio, TrackIdentity held by value

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One Update's worth of decoding of a transcription window, as a window's job
// (views/job_runner.h): the job tells how far it is through its reports and hands back each
// track's result as soon as it has it, and the job runner delivers both to the window on the GUI
// thread in the order they were made, so a track's row is never set back to "transcribing…" by a
// report older than its transcript. A cancelled run is cut off by its handle: nothing of it
// reaches the window after the cancel.
//
//     auto run = std::make_shared<const TranscriptionRun>(++run_seq, model, language, tracks, todo);
//     job_ = start_job<std::monostate, TrackResult>(*this, setup,
//         [=](const JobControl& control, const PartialSink<TrackResult>& hand_back) {
//             return _run_worker(*run, previous_ended, control, hand_back); }, ...);
//
// Qt-free.
namespace tarkel::views {

/// One Update's worth of decoding: what the window started it with. Immutable; shared by the
/// window and the run's job.
struct TranscriptionRun {
    TranscriptionRun(int run_id, std::string run_model, std::string run_language,
                     std::vector<transcription::TrackAudio> run_tracks, std::vector<int> run_todo)
        : id(run_id),
          model(std::move(run_model)),
          language(std::move(run_language)),
          tracks(std::move(run_tracks)),
          todo(std::move(run_todo)) {}

    /// The run's number; the first run of a window is 1.
    const int id;
    /// The model name and the effective language the run was started with.
    const std::string model;
    const std::string language;
    /// The tracks taken at the Update; a track index is a position in it.
    const std::vector<transcription::TrackAudio> tracks;
    /// The indices of the tracks to decode, ascending.
    const std::vector<int> todo;
};

/// The stages of a run's reports, in the order a run can make them.
namespace run_stage {
/// The run's model is not cached: it is being loaded now. No counts.
inline constexpr std::string_view LOADING = "loading";
/// The model's file is being downloaded: bytes so far of the whole size (0: unknown).
inline constexpr std::string_view DOWNLOAD = foundation::DOWNLOAD_STAGE;
/// Entry `done` (from 0) of the run's `todo` is about to be decoded, of `total` entries.
inline constexpr std::string_view TRACK = "transcribing";
/// Within the current track, after each segment: audio decoded of the track's audio in all, in
/// segment_units().
inline constexpr std::string_view SEGMENT = transcription::SEGMENT_STAGE;
}  // namespace run_stage

using transcription::segment_seconds;
using transcription::segment_units;

/// A track decoded; the transcript may be empty (no speech).
struct TrackText {
    int index = 0;
    std::optional<transcription::TrackIdentity> identity;
    std::string transcript;
};
/// Decoding the track failed with `message`; the run goes on.
struct TrackNote {
    int index = 0;
    std::string message;
};
/// What a run hands back for one track, in the order of its `todo`.
using TrackResult = std::variant<TrackText, TrackNote>;

/// The run's model could not be loaded: the load error's text, for the window to show, and, when
/// its file could not be fetched, the path the file goes to, for a user without a connection, or,
/// when a file of the user's own under the model's name refused it, that refusal.
class ModelLoadFailed : public Error {
public:
    explicit ModelLoadFailed(const std::string& message, std::optional<std::filesystem::path> model_file = {},
                             std::optional<transcription::ForeignModelFile> foreign = {})
        : Error(message), model_file_(std::move(model_file)), foreign_(std::move(foreign)) {}
    [[nodiscard]] const std::optional<std::filesystem::path>& model_file() const noexcept { return model_file_; }
    [[nodiscard]] const std::optional<transcription::ForeignModelFile>& foreign() const noexcept { return foreign_; }

private:
    std::optional<std::filesystem::path> model_file_;
    std::optional<transcription::ForeignModelFile> foreign_;
};

/// The body of a run's job: waits (unbounded) for the previous run's job to end
/// (`previous_ended`; invalid for the window's first run), then, unless stopped, loads the run's
/// model when it is not cached ("loading", with "download" as a first-use download goes; a load
/// error leaves as ModelLoadFailed, with the model's file when it is still not on this machine and
/// the host did not serve another file)
/// and decodes each track of the run's `todo` ("transcribing", "segment" per segment, then a
/// TrackText, or a TrackNote for a failure), testing the stop before each track and between
/// segments. A stop, also one during a download, leaves with tarkel::Cancelled and is never a
/// failure; a cancelled track's partial text is dropped. Any other error passes on.
std::monostate _run_worker(const TranscriptionRun& run, const std::shared_future<void>& previous_ended,
                           const foundation::JobControl& control, const std::function<void(TrackResult)>& hand_back);

}  // namespace tarkel::views
