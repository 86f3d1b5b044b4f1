#include "gui/model/render_job.h"

#include "foundation/error.h"
#include "foundation/stack_trace.h"
#include "foundation/thread_launcher.h"
#include "gui/model/gui_constants.h"
#include "gui/model/in_flight_book.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_math.h"
#include "gui/model/result_queue.h"
#include "kits/drive_loop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tarkel::gui {
using signal::AudioBuffer;

// ---- GUI thread: the request ----

RenderJob::RenderJob(Request request) : request_(std::move(request)) {
    if (!request_.lf || !request_.ticket || !request_.queue || !request_.monitor_proc_id || !request_.factory.make ||
        !request_.clock || !request_.sleep)
        throw InternalError("a render job needs its record, ticket, queue, monitored pane, factory, clock and sleep");
    const LoadedFile& lf = *request_.lf;
    audio_ref_ = lf.section_audio();
    n_total_ = static_cast<std::int64_t>(audio_ref_.frames());
    sr_ = lf.sample_rate();
    live_at_start_ = lf.live();
    // A recorder slot's option rows expect the take's echo reference as the column after its own.
    append_echo_ref_ = lf.key().starts_with(LIVE_KEY_PREFIX) && !audio_ref_.is_vector();
    wait_for_cal_ = append_echo_ref_;
    cal_wait_limit_ = request_.clock() + CAL_WAIT_SECONDS;
    cal_epoch_ = lf.echo_cal_epoch();
    const double chunk_secs = live_at_start_ ? LIVE_CHUNK_SECONDS : CHUNK_SECONDS;
    chunk_samples_ = std::max<std::int64_t>(static_cast<std::int64_t>(chunk_secs * sr_), 1);
    n1_estimate_ = std::max<std::int64_t>(1, n_total_ / chunk_samples_);
}

// ---- the worker's thread ----

void RenderJob::run(std::stop_token stop) const {
    std::unique_ptr<kits::SourceStream> source;
    std::optional<ResultMessage> failure;
    // The source is made inside the guard: a factory that fails ends the render with an error
    // message like any other failure, instead of leaving its key in flight for good.
    try {
        source = request_.factory();
        if (!source) throw InternalError("a source factory returned no source");
        // A cancelled ticket or a closing window also stops the kit call under way, so a kit that
        // never returns holds neither the render nor the window's close.
        const auto stop_kit = [&source]() noexcept { source->interrupt(); };
        const std::stop_callback on_cancel(request_.ticket->token(), stop_kit);
        const std::stop_callback on_close(stop, stop_kit);
        render(*source, stop);
    } catch (const signal::AlgoInputError& error) {
        failure = InputErrorMessage{request_.key, request_.ticket->number(), error.what()};
    } catch (const std::exception& error) {
        failure = ErrorMessage{request_.key, request_.ticket->number(), error.what()};
    } catch (...) {
        failure = ErrorMessage{request_.key, request_.ticket->number(),
                               foundation::describe_exception(std::current_exception())};
    }
    // A render no longer wanted ends without a word, also when its kit call was stopped for it.
    if (failure && still_wanted(stop)) request_.queue->put(std::move(*failure));
    // Its last message is out; a source that fails to let go is reported, not fatal.
    if (source) foundation::guard_cleanup("render source", [&] { source->close(); });
}

void RenderJob::render(kits::SourceStream& source, const std::stop_token& stop) const {
    const LoadedFile& lf = *request_.lf;
    std::int64_t start = 0, out_start = 0, idx = 0;
    bool emitted_is_last = false;
    // The panes' summaries of the output, made here beside the render: made at the first chunk,
    // whose columns say how the panes draw it.
    std::optional<plot::EnvelopeSummary::Feed> summaries;
    // Of a take, the live flag is read before the fill level: once capture has ended, the level
    // read after it is final, so the take's last rows are never mistaken for absent.
    auto filled = [&] { return std::min(lf.loaded_samples(), n_total_); };
    for (;;) {
        if (!still_wanted(stop)) return;
        std::int64_t end = 0;
        if (live_at_start_) {
            const bool recording = lf.live();
            const std::int64_t avail = filled() - start;
            if (avail < chunk_samples_ && recording) {
                request_.sleep(POLL_SECONDS);
                continue;
            }
            if (avail <= 0) break;
            end = start + std::min(chunk_samples_, avail);
        } else {
            if (start >= n_total_) break;
            end = std::min(start + chunk_samples_, n_total_);
        }
        if (wait_for_cal_) {
            if (lf.echo_cal_state() == EchoCalState::pending && request_.clock() < cal_wait_limit_) {
                request_.sleep(POLL_SECONDS);
                continue;
            }
            // A trim after capture replaced the take's buffer: every frame position moved, and the
            // section held here shows the old buffer.
            if (lf.echo_cal_epoch() != cal_epoch_) return;
        }

        AudioBuffer chunk_mono = cleaned(source.chunk(input_rows(start, end), sr_));
        if (live_at_start_ && lf.live()) feed_monitor(chunk_mono);
        bool done = false;
        if (live_at_start_) {
            const bool recording = lf.live();
            done = !recording && end >= filled();
        } else {
            done = end >= n_total_;
        }
        if (done) {
            AudioBuffer tail = cleaned(source.flush());
            if (chunk_mono.frames() == 0)
                chunk_mono = std::move(tail);
            else if (tail.frames() > 0)
                chunk_mono.append(tail);
        }
        const std::int64_t n_take = std::min(static_cast<std::int64_t>(chunk_mono.frames()),
                                             std::max<std::int64_t>(0, request_.n_out_cap - out_start));
        if (detached()) return;
        // The whole chunk goes out even past the capacity; the GUI thread writes what fits.
        post_chunk(out_start, idx, std::move(chunk_mono), done, summaries, n_take);
        if (done) emitted_is_last = true;
        start = end;
        out_start += n_take;
        ++idx;
    }
    // The input ran out without a last chunk: an empty section, or a take that stopped after its
    // last full chunk went out.
    if (!emitted_is_last && !detached()) {
        AudioBuffer tail = cleaned(source.flush());
        const std::int64_t n_take = std::min(static_cast<std::int64_t>(tail.frames()),
                                             std::max<std::int64_t>(0, request_.n_out_cap - out_start));
        post_chunk(out_start, idx, std::move(tail), true, summaries, n_take);
    }
}

bool RenderJob::detached() const { return request_.lf->detached(); }

bool RenderJob::still_wanted(const std::stop_token& stop) const {
    return !detached() && !request_.ticket->cancelled() && !stop.stop_requested();
}

AudioBuffer RenderJob::input_rows(std::int64_t start, std::int64_t end) const {
    const auto n = static_cast<std::size_t>(end - start);
    AudioBuffer rows = audio_ref_.rows(static_cast<std::size_t>(start), n);
    if (!append_echo_ref_) return rows;
    const AudioBuffer reference = request_.lf->take_echo_ref_slice(start, end);
    const std::size_t channels = rows.channels();
    AudioBuffer with_reference = AudioBuffer::matrix(n, channels + 1);
    for (std::size_t f = 0; f < n; ++f) {
        for (std::size_t c = 0; c < channels; ++c) with_reference(f, c) = rows(f, c);
        with_reference(f, channels) = reference(f, 0);
    }
    return with_reference;
}

AudioBuffer RenderJob::cleaned(const AudioBuffer& output) const {
    if (output.frames() > 0)
        kits::check_output_channels(output, static_cast<std::size_t>(request_.factory.output_channels.value_or(1)));
    return sanitize(output);
}

void RenderJob::feed_monitor(const AudioBuffer& chunk) const {
    if (!request_.live_monitor || chunk.frames() == 0) return;
    if (request_.monitor_proc_id->load(std::memory_order_acquire) != request_.proc_id) return;
    if (!request_.live_monitor->is_active()) return;
    // A soft limit into (-1, 1) for the speakers only; the posted chunk stays as rendered.
    AudioBuffer limited = chunk.copy();
    for (float& sample : limited.samples()) sample = std::tanh(sample);
    request_.live_monitor->feed(limited);
}

void RenderJob::post_chunk(std::int64_t out_start, std::int64_t idx, AudioBuffer data, bool is_last,
                           std::optional<plot::EnvelopeSummary::Feed>& summaries, std::int64_t n_take) const {
    std::vector<plot::EnvelopeSummary::Stretch> stretches;
    if (data.frames() > 0 && n_take > 0) {
        const plot::DrawnLanes lanes = plot::drawn_lanes(data.first_sample(), static_cast<std::size_t>(n_take),
                                                         data.frame_stride(), data.is_vector() ? 1 : data.channels());
        if (!summaries) summaries.emplace(lanes.count);
        stretches = summaries->feed(lanes.first);
    }
    request_.queue->put(ChunkMessage{.key = request_.key,
                                     .ticket = request_.ticket->number(),
                                     .start = out_start,
                                     .idx = idx,
                                     .n_chunks = n1_estimate_,
                                     .data = std::move(data),
                                     .is_last = is_last,
                                     .lane_summaries = std::move(stretches)});
}

}  // namespace tarkel::gui
