#include "views/transcription_run.h"

#include "foundation/error.h"
#include "transcription/speech_input.h"
#include "transcription/speech_model.h"

#include <exception>
#include <utility>

namespace tarkel::views {

// ---- worker thread ----

void _run_worker(const std::shared_ptr<const TranscriptionRun>& run,
                 const std::vector<transcription::TrackAudio>& tracks, const std::vector<int>& todo,
                 const std::shared_future<void>& previous_ended, RunQueue& queue) {
    namespace msg = run_message;
    const auto post = [&](RunEvent event) { queue.post({run->id, std::move(event)}); };
    const auto cancel_set = [run] { return run->cancel.load(); };

    // "done" goes out whatever ends the run, so the window always comes back to idle; an error
    // still travels on after it.
    struct PostDone {
        RunQueue& queue;
        int run_id;
        bool cancelled = false;
        ~PostDone() {
            try {
                queue.post({run_id, msg::Done{cancelled}});
            } catch (...) {
                // Only a failed allocation gets here; the run's end is then never shown.
            }
        }
    } done{queue, run->id};

    if (previous_ended.valid()) previous_ended.wait();
    if (cancel_set()) {
        done.cancelled = true;
        return;
    }
    if (!transcription::model_is_loaded(run->model)) {
        post(msg::Loading{});
        const transcription::LoadHooks hooks{
            .cancelled = cancel_set, .download_progress = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
                post(msg::Download{bytes, total});
            }};
        try {
            (void)transcription::load_model(run->model, false, hooks);
        } catch (const Cancelled&) {
            done.cancelled = true;
            return;
        } catch (const std::exception& error) {
            post(msg::Fail{error.what()});
            return;
        }
    }
    const int count = static_cast<int>(todo.size());
    for (int n = 1; n <= count; ++n) {
        if (cancel_set()) {
            done.cancelled = true;
            return;
        }
        const int index = todo[static_cast<std::size_t>(n - 1)];
        const transcription::TrackAudio& track = tracks.at(static_cast<std::size_t>(index));
        post(msg::Progress{index, n, count, track.label});
        std::string text;
        try {
            if (!track.audio) throw transcription::TranscriptionError("nothing to transcribe (empty buffer)");
            const signal::AudioBuffer audio16k = transcription::to_16k(*track.audio, track.sample_rate);
            text = transcription::transcribe(audio16k.samples(), run->model, run->language, cancel_set,
                                             [&](double done_s, double total_s) {
                                                 post(msg::Within{done_s, total_s});
                                             });
        } catch (const Cancelled&) {
            // The partial text of a cancelled track is dropped; nothing is posted for it.
            done.cancelled = true;
            return;
        } catch (const std::exception& error) {
            post(msg::Note{index, error.what()});
            continue;
        }
        post(msg::Text{index, track.identity, std::move(text)});
    }
}

}  // namespace tarkel::views
