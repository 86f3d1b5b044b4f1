#include "views/transcription_run.h"

#include "transcription/model_catalogue.h"
#include "transcription/speech_input.h"
#include "transcription/speech_model.h"

#include <exception>
#include <utility>

namespace tarkel::views {

// ---- worker thread ----

std::monostate _run_worker(const TranscriptionRun& run, const std::shared_future<void>& previous_ended,
                           const foundation::JobControl& control, const std::function<void(TrackResult)>& hand_back) {
    // At most one decode per window: a run started right after a cancel waits here, off the GUI
    // thread, until the older one has seen its stop.
    if (previous_ended.valid()) previous_ended.wait();
    control.throw_if_stopped();
    if (!transcription::model_is_loaded(run.model)) {
        control.progress(run_stage::LOADING, 0, 0);
        try {
            (void)transcription::load_model(run.model, false, control);
        } catch (const Cancelled&) {
            throw;
        } catch (const transcription::ForeignModelFile& error) {
            throw ModelLoadFailed(error.what(), std::nullopt, error);
        } catch (const transcription::ModelDigestMismatch& error) {
            throw ModelLoadFailed(error.what());  // the host was reached: no connection is missing
        } catch (const std::exception& error) {
            // A catalogue model still not here is one whose fetch failed: the window tells where
            // its file goes.
            std::optional<std::filesystem::path> file;
            if (!transcription::model_is_local(run.model))
                if (const auto row = transcription::_model_row(run.model))
                    file = transcription::models_dir() / row->file;
            throw ModelLoadFailed(error.what(), std::move(file));
        }
    }
    const auto count = static_cast<std::int64_t>(run.todo.size());
    for (std::int64_t n = 0; n < count; ++n) {
        control.throw_if_stopped();
        const int index = run.todo[static_cast<std::size_t>(n)];
        const transcription::TrackAudio& track = run.tracks.at(static_cast<std::size_t>(index));
        control.progress(run_stage::TRACK, n, count);
        std::string text;
        try {
            if (!track.audio) throw transcription::TranscriptionError("nothing to transcribe (empty buffer)");
            const signal::AudioBuffer audio16k = transcription::to_16k(*track.audio, track.sample_rate);
            text = transcription::transcribe(audio16k.samples(), run.model, run.language, control);
        } catch (const Cancelled&) {
            throw;  // the partial text of a cancelled track is dropped
        } catch (const std::exception& error) {
            hand_back(TrackNote{index, error.what()});
            continue;
        }
        hand_back(TrackText{index, track.identity, std::move(text)});
    }
    return {};
}

}  // namespace tarkel::views
