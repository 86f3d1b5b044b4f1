#pragma once
#include "foundation/message_queue.h"    // ResultQueue's base
#include "gui/model/audacity_section.h"  // the sections a finished load carries
#include "gui/model/render_key.h"        // messages carry render keys
#include "plot/envelope.h"               // a load's progress carries its columns' summaries
#include "signal/audio_buffer.h"         // a chunk's frames

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Everything worker threads produce for the main window travels through its result queue: the
// progress, end or failure of a file being read or a take being captured, each rendered chunk of a
// pane's render and a render's failure. Producers put from their own threads and never wait for
// room (the queue is unbounded); the GUI thread takes every 30 ms, and at once after a put_now,
// one message at a time, in the order they were put. The window and every producer hold the queue by shared_ptr, so a worker
// that finishes after the window has gone still has somewhere to put its last message.
//
//     queue->put(LoadProgressMessage{lf->key(), rows_read});              // a loader's thread
//     while (auto message = queue->try_take()) std::visit(handler, *message);   // GUI thread
namespace tarkel::doa {
class DoaTake;  // doa/doa_take.h
}

namespace tarkel::gui {

/// One rendered chunk of a render: output frames at the pipeline rate, non-finite samples already
/// repaired, placed at output frame `start`.
struct ChunkMessage {
    RenderKey key;
    /// The render's ticket number (InFlightBook): chunks of a render that was abandoned and
    /// started again under the same key carry an older one.
    std::uint64_t ticket = 0;
    std::int64_t start = 0;
    /// 0 for the first chunk of the render.
    std::int64_t idx = 0;
    /// The worker's estimate of the render's chunk count, at least 1 (for the status text only).
    std::int64_t n_chunks = 1;
    /// Owned by the message: its producer never touches it after the put.
    signal::AudioBuffer data;
    /// The render's final chunk, holding the flushed tail too.
    bool is_last = false;
    /// Per lane the chunk's rows are drawn in (plot::drawn_lanes), the summary blocks the rows of
    /// `data` that fit the render's buffer complete, worked out by the render worker so the GUI
    /// thread draws a growing render without reading its samples; none from a producer that does
    /// not summarise.
    std::vector<plot::EnvelopeSummary::Stretch> lane_summaries;
};

/// The kit mode refused a render's input.
struct InputErrorMessage {
    RenderKey key;
    std::uint64_t ticket = 0;
    std::string text;
};

/// Any other failure of a render.
struct ErrorMessage {
    RenderKey key;
    std::uint64_t ticket = 0;
    std::string text;
};

/// Rows of a file read or a take captured so far.
struct LoadProgressMessage {
    std::string file_key;
    std::int64_t frames = 0;
    /// Per column of the file, the summary blocks of the rows read since the previous message
    /// (none from a producer that does not summarise, a take), worked out by the loader beside its
    /// read so the GUI thread draws a growing track without reading its samples.
    std::vector<plot::EnvelopeSummary::Stretch> column_summaries;
    /// Of a file whose length only reading tells, the rows read so far (`frames` of them, the
    /// same samples as the last message's, and more), and how far into its bytes the read has come.
    std::optional<signal::AudioBuffer> grown{};
    std::optional<double> fraction_read{};
};

/// A file read to its end, or a take ended: rows in total, and the sections of the label sidecar
/// beside it, read by the producer (read_label_sections) so the GUI thread never touches the file.
struct LoadDoneMessage {
    LoadDoneMessage(std::string key, std::int64_t total,
                    std::optional<std::vector<AudacitySection>> read_sections = std::nullopt,
                    std::vector<float> peaks = {})
        : file_key(std::move(key)), frames(total), sections(std::move(read_sections)), column_peaks(std::move(peaks)) {}
    std::string file_key;
    std::int64_t frames = 0;
    std::optional<std::vector<AudacitySection>> sections;
    /// The largest absolute sample of each column read (NaN for one holding a NaN); empty when
    /// the producer did not look (a take).
    std::vector<float> column_peaks;
    /// The camera take beside the file as the producer probed it (null: none, or one refused and
    /// named); none when the producer did not look (a take being captured, whose video the GUI
    /// thread finishes first).
    std::optional<std::shared_ptr<const doa::DoaTake>> take;
    /// Of a file whose length only reading told, all its rows.
    std::optional<signal::AudioBuffer> grown;
    /// The line for a file whose header claims other than it holds (audio::length_note).
    std::optional<std::string> length_note;
};

/// Opening or reading a file, or capturing a take, failed.
struct LoadErrorMessage {
    std::string file_key;
    std::string text;
};

using ResultMessage =
    std::variant<ChunkMessage, InputErrorMessage, ErrorMessage, LoadProgressMessage, LoadDoneMessage, LoadErrorMessage>;

class ResultQueue : public foundation::MessageQueue<ResultMessage> {
public:
    /// From now on each put_now calls `wake` on the producer's thread, until clear_wake: the
    /// consumer's way to hear of a message it should not leave for its next turn. `wake` must only
    /// post (it runs under a lock clear_wake waits on).
    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(wake_mutex_);
        wake_ = std::move(wake);
    }
    /// No wake after this returns, not even one a put_now on another thread was about to make.
    void clear_wake() { set_wake({}); }
    /// Puts `message`, then wakes the consumer: for what a user is waiting to see, a load's first
    /// chunk, which would otherwise wait up to a whole turn of the consumer's timer.
    void put_now(ResultMessage message) {
        put(std::move(message));
        std::lock_guard lock(wake_mutex_);
        if (wake_) wake_();
    }

private:
    std::mutex wake_mutex_;  // guards wake_: held while it runs, so clear_wake outlasts every call
    std::function<void()> wake_;
};

}  // namespace tarkel::gui
