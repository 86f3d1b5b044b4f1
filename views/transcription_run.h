#pragma once
#include "foundation/message_queue.h"     // RunQueue's messages held by value
#include "transcription/transcription.h"  // TrackAudio, TrackIdentity held by value

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What a transcription window's run shares with its worker thread, and the worker's body. A run
// is one Update's worth of decoding; its worker reports only through the window's message queue,
// each message tagged with the run's id, which the GUI thread drains (the window drops the
// messages of any run but its current one). The worker holds the run and the queue by shared
// pointer, never the window, so a window that goes away while its worker still decodes leaves
// the worker posting into a queue nobody drains.
//
//     auto run = std::make_shared<const TranscriptionRun>(++run_seq, model, language);
//     start("transcribe", [=] { _run_worker(run, tracks, todo, previous_ended, queue); });
//     ...
//     while (auto message = queue->try_take()) apply(*message);   // GUI thread, every DRAIN_MS
//
// Qt-free.
namespace tarkel::views {

/// One Update's worth of decoding. Held as shared_ptr<const>: only `cancel` ever changes.
struct TranscriptionRun {
    TranscriptionRun(int run_id, std::string run_model, std::string run_language)
        : id(run_id), model(std::move(run_model)), language(std::move(run_language)) {}

    /// Tags every message of the run; the first run of a window is 1.
    const int id;
    /// The model name and the effective language the run was started with.
    const std::string model;
    const std::string language;
    /// Set once by the GUI thread, tested by the worker; each run has its own, so starting a new
    /// run never un-cancels an old one that is still finishing.
    mutable std::atomic<bool> cancel{false};
};

/// The messages of a run, in the order a run can post them.
namespace run_message {
/// The run's model is not cached: it is being loaded now.
struct Loading {};
/// The model's file is being downloaded: bytes so far and the whole size when known.
struct Download {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> total;
};
/// The model could not be loaded; "done" follows.
struct Fail {
    std::string message;
};
/// The track at `index` is about to be decoded, the `n`-th (from 1) of `count`.
struct Progress {
    int index = 0;
    int n = 0;
    int count = 0;
    std::string label;
};
/// Within the current track: seconds decoded of the seconds in total, after each segment.
struct Within {
    double done_s = 0.0;
    double total_s = 0.0;
};
/// A track decoded; the transcript may be empty (no speech).
struct Text {
    int index = 0;
    std::optional<transcription::TrackIdentity> identity;
    std::string transcript;
};
/// Decoding the track failed with `message`; the run goes on.
struct Note {
    int index = 0;
    std::string message;
};
/// Always the run's last message: whether it stopped on its cancel flag.
struct Done {
    bool cancelled = false;
};
}  // namespace run_message

using RunEvent = std::variant<run_message::Loading, run_message::Download, run_message::Fail, run_message::Progress,
                              run_message::Within, run_message::Text, run_message::Note, run_message::Done>;

struct RunMessage {
    int run_id = 0;
    RunEvent event;
};

/// The unbounded queue from the workers to the window (foundation/message_queue.h). Any thread.
class RunQueue {
public:
    /// Adds the message at the end; never waits.
    void post(RunMessage message) {
        if (on_post) on_post(message);
        messages_.put(std::move(message));
    }
    /// The oldest message, or none when the queue is empty.
    [[nodiscard]] std::optional<RunMessage> try_take() { return messages_.try_take(); }

    /// Sees each message on the posting thread as it is posted; set it before any worker starts.
    /// For tests that act at a given point of a run (a cancel in the middle of a download).
    std::function<void(const RunMessage&)> on_post;

private:
    foundation::MessageQueue<RunMessage> messages_;
};

/// The body of a run's worker thread: waits (unbounded) for the previous run's worker to end
/// (`previous_ended`; invalid for the window's first run), then, unless cancelled, loads the
/// run's model when it is not cached ("loading", with "download" as a first-use download goes;
/// "fail" when it cannot be loaded) and decodes each track of `todo` ("progress", "within" per
/// segment, then "text", or "note" for a failure), testing the run's cancel flag before each
/// track and between segments. Posts "done" on every way out; an unexpected error passes on after
/// it, to the launcher's crash report. A user's cancel, also one during a download, is never a
/// failure: nothing but "done" (cancelled) is posted for it.
void _run_worker(const std::shared_ptr<const TranscriptionRun>& run,
                 const std::vector<transcription::TrackAudio>& tracks, const std::vector<int>& todo,
                 const std::shared_future<void>& previous_ended, RunQueue& queue);

}  // namespace tarkel::views
