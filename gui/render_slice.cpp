#include "gui/render_slice.h"

#include "audio/audio_player.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/memory_report.h"
#include "gui/model/render_job.h"
#include "gui/model/render_math.h"
#include "gui/model/result_queue.h"
#include "gui/pane_playback.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"
#include "views/waveform_plot.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

namespace tarkel::gui {
namespace {

using foundation::fill;
using signal::AudioBuffer;

// Frames of the section's output at the pipeline rate: ceil(frames x out_sr / file_sr), exact in
// integers.
std::int64_t output_frames(const LoadedFile& lf, std::int64_t out_sr) {
    const auto section_frames = static_cast<std::int64_t>(lf.section_audio().frames());
    const std::int64_t numerator = section_frames * out_sr;
    const std::int64_t rate = lf.sample_rate();
    return numerator / rate + (numerator % rate > 0 ? 1 : 0);
}

}  // namespace

RenderSlice::RenderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files)
    : result_timer_(new QTimer(&ctx.window)),
      woken_drain_(new QTimer(&ctx.window)),
      _mem_log_timer(new QTimer(&ctx.window)),
      ctx_(ctx),
      panes_(panes),
      files_(files),
      monitor_proc_id_(panes.monitor_proc_id()),
      live_feed_(panes.live_feed({})) {
    result_timer_->setInterval(RESULT_INTERVAL_MS);
    views::connect_guarded(result_timer_, &QTimer::timeout, &ctx.window,
                           [this] { _drain_results(RESULT_DRAIN_BUDGET); });
    // Posted from the producer's thread, the wake arms a timer of this one's rather than draining
    // at once: a wake that comes while a new block is built is posted beside the layout and paint
    // the block asks for, and drained in the same pass of posted events the block's build, its
    // paint and the first chunk's drawing were one stall. By the timer's turn the loop has turned.
    woken_drain_->setSingleShot(true);
    woken_drain_->setInterval(0);
    views::connect_guarded(woken_drain_, &QTimer::timeout, &ctx.window,
                           [this] { _drain_results(RESULT_DRAIN_BUDGET); });
    ctx._result_q->set_wake([this, window = &ctx.window] {
        QMetaObject::invokeMethod(
            window, [this] { woken_drain_->start(); }, Qt::QueuedConnection);
    });
    _mem_log_timer->setInterval(MEM_LOG_INTERVAL_MS);
    views::connect_guarded(_mem_log_timer, &QTimer::timeout, &ctx.window, [this] { _log_memory_snapshot(); });
    panes_.set_renders(this, {});
    files_.set_renders(this, {});

    // Every new track enters the table of what the panes show, showing nothing.
    panes.events().added.subscribe(events_,
                                   [this](const ProcessorPane* pp) { _proc_result[pp->proc_id()] = std::nullopt; });

    // A file's renders go with its record (closed, or swapped for another recording); a copy
    // starts with its source's; a section change cancels the other sections' renders.
    FileEvents& events = files_.events();
    const auto forget = [this](const std::string& file_key) { _forget_file_renders(file_key); };
    events.closing.subscribe(events_, forget);
    events.replacing.subscribe(events_, forget);
    events.copied.subscribe(events_, [this](const std::string& source_key, const std::string& copy_key) {
        _copy_file_renders(source_key, copy_key);
    });
    events.section_changed.subscribe(events_, [this](const std::string& file_key, int section_idx) {
        _cancel_other_section_renders(file_key, section_idx);
    });
}

RenderSlice::~RenderSlice() {
    ctx_._result_q->clear_wake();
    panes_.set_renders(nullptr, {});
    files_.set_renders(nullptr, {});
}

void RenderSlice::forget_proc_render_state(PaneId proc_id) {
    _proc_result.erase(proc_id);
    _last_proc_redraw.erase(proc_id);
    _proc_xlimits_for.erase(proc_id);
}

const DisplayBuffer* RenderSlice::shown_buffer(PaneId proc_id) const {
    const auto shown = _proc_result.find(proc_id);
    return shown != _proc_result.end() && shown->second ? &*shown->second : nullptr;
}

std::optional<ProcCacheEntry> RenderSlice::proc_cache_get(const RenderKey& key) { return _proc_cache.get(key); }

void RenderSlice::set_finished_proc_audio(PaneId proc_id, const AudioBuffer& base, int rate, double peak_factor) {
    _set_proc_audio(proc_id, base, rate, std::nullopt, peak_factor);
}

bool RenderSlice::render_in_flight(const RenderKey& key) const { return _in_flight.contains(key); }

void RenderSlice::leave_render_in_flight(const RenderKey& key) { _in_flight.leave(key); }

void RenderSlice::drop_cache() { _proc_cache.clear(); }

void RenderSlice::_forget_proc_xlimits(PaneId proc_id) { _proc_xlimits_for.erase(proc_id); }

void RenderSlice::_forget_file_renders(const std::string& file_key) {
    // By the key's first element alone: every kit, mode, section, setting and rate of this load,
    // and nothing of another load of the same file, whose key differs.
    const auto of_file = [&file_key](const RenderKey& key) { return key.file_key() == file_key; };
    _proc_cache.drop_by(of_file);
    _in_flight.leave_by(of_file);
}

void RenderSlice::_copy_file_renders(const std::string& source_key, const std::string& copy_key) {
    // Walked over a snapshot: each put may evict older entries, the source's among them.
    for (const auto& [key, entry] : _proc_cache.entries())
        if (key.file_key() == source_key) _proc_cache.put(key.with_file_key(copy_key), entry.buf, entry.peak);
}

void RenderSlice::_cancel_other_section_renders(const std::string& file_key, int section_idx) {
    // The cache keeps every section: going back to one shows it at once.
    _in_flight.leave_by(
        [&](const RenderKey& key) { return key.file_key() == file_key && key.section_idx() != section_idx; });
}

void RenderSlice::start_timers() {
    result_timer_->start();
    _mem_log_timer->start();
}

// ---- the result queue ----

namespace {

// Folds each progress message of a file that a later progress message of the same file follows
// into that later one: its rows are covered by the later count, its summary blocks go in front of
// the later ones, and each message costs a redraw.
void merge_progress(std::deque<ResultMessage>& pending) {
    std::map<std::string, std::size_t> newest;
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (const auto* progress = std::get_if<LoadProgressMessage>(&pending[i])) newest[progress->file_key] = i;
    std::map<std::string, std::vector<plot::EnvelopeSummary::Stretch>> earlier;
    std::deque<ResultMessage> kept;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto* progress = std::get_if<LoadProgressMessage>(&pending[i]);
        if (!progress) {
            kept.push_back(std::move(pending[i]));
            continue;
        }
        std::vector<plot::EnvelopeSummary::Stretch>& before = earlier[progress->file_key];
        std::vector<plot::EnvelopeSummary::Stretch>& mine = progress->column_summaries;
        if (!before.empty() && before.size() == mine.size()) {
            for (std::size_t c = 0; c < mine.size(); ++c) {
                before[c].lo.insert(before[c].lo.end(), mine[c].lo.begin(), mine[c].lo.end());
                before[c].hi.insert(before[c].hi.end(), mine[c].hi.begin(), mine[c].hi.end());
            }
            mine = std::move(before);
        }
        if (newest.at(progress->file_key) == i) {
            earlier.erase(progress->file_key);
            kept.push_back(std::move(pending[i]));
        } else {
            before = std::move(mine);
        }
    }
    pending = std::move(kept);
}

}  // namespace

void RenderSlice::_drain_results(std::optional<std::chrono::steady_clock::duration> budget) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = budget ? Clock::now() + *budget : Clock::time_point::max();
    _drain_rearmed = false;
    ctx_.workers.reap();
    for (;;) {
        while (std::optional<ResultMessage> taken = ctx_._result_q->try_take())
            _pending_results.push_back(std::move(*taken));
        if (_pending_results.empty()) return;
        merge_progress(_pending_results);
        while (!_pending_results.empty()) {
            if (Clock::now() >= deadline) {
                if (!_drain_rearmed) {
                    _drain_rearmed = true;
                    QTimer::singleShot(0, &ctx_.window,
                                       [this, budget] { views::guarded([&] { _drain_results(budget); }); });
                }
                return;
            }
            ResultMessage message = std::move(_pending_results.front());
            _pending_results.pop_front();
            dispatch_result(message);
        }
    }
}

void RenderSlice::dispatch_result(const ResultMessage& message) {
    std::visit(
        [this](const auto& m) {
            using Kind = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<Kind, ChunkMessage>)
                _on_chunk_done(m);
            else if constexpr (std::is_same_v<Kind, InputErrorMessage>)
                _on_input_error(m.key, m.ticket, m.text);
            else if constexpr (std::is_same_v<Kind, ErrorMessage>)
                _on_processing_error(m.key, m.ticket, m.text);
            else if constexpr (std::is_same_v<Kind, LoadProgressMessage>)
                _on_load_progress(m.file_key, m.frames, m.column_summaries, m.grown, m.fraction_read);
            else if constexpr (std::is_same_v<Kind, LoadDoneMessage>)
                _on_load_done(m.file_key, m.frames, m.sections, m.column_peaks, m.take, m.grown, m.length_note);
            else
                _on_load_error(m.file_key, m.text);
        },
        message);
}

InFlightRender* RenderSlice::current_render(const RenderKey& cache_key, std::uint64_t ticket) {
    InFlightRender* render = _in_flight.find(cache_key);
    return render && render->ticket->number() == ticket ? render : nullptr;
}

// ---- chunk delivery ----

void RenderSlice::_on_chunk_done(const ChunkMessage& chunk) {
    const double now = ctx_.deps.clock();
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(chunk.key.file_key());
    if (!registered) return;
    // An abandoned render's late chunks would land in the buffer of a render restarted under
    // the same key; its ticket tells them apart.
    InFlightRender* render = current_render(chunk.key, chunk.ticket);
    if (!render) return;
    const LoadedFile& lf = *registered;
    const std::int64_t out_sr = chunk.key.pipeline_rate();
    const AudioBuffer& data = chunk.data;

    if (render->partial.frames() == 0) {
        const auto expected = static_cast<std::size_t>(output_frames(lf, out_sr));
        render->partial =
            data.is_vector() ? AudioBuffer::vector(expected) : AudioBuffer::matrix(expected, data.channels());
    }
    AudioBuffer& partial = render->partial;
    if (data.frames() > 0 && data.channels() != partial.channels())
        throw InternalError("a rendered chunk of " + std::to_string(data.channels()) +
                            " columns does not fit its render's buffer of " + std::to_string(partial.channels()));

    const std::int64_t n_take =
        std::min(static_cast<std::int64_t>(data.frames()), static_cast<std::int64_t>(partial.frames()) - chunk.start);
    if (n_take > 0) {
        const std::size_t width = partial.channels();
        std::memcpy(partial.data() + static_cast<std::size_t>(chunk.start) * width, data.data(),
                    static_cast<std::size_t>(n_take) * width * sizeof(float));
    }
    // A chunk past the end copies nothing: its negative n_take makes the valid end the buffer's end.
    const std::int64_t written = chunk.start + n_take;
    if (!chunk.is_last) render->valid_end = written;

    const double interval = lf.live() || lf.loading() ? LIVE_PANE_REDRAW_INTERVAL_S : PANE_REDRAW_INTERVAL_S;
    const int rate = static_cast<int>(out_sr);
    for (const auto& [proc_id, pane] : panes_.procs_matching(chunk.key)) {
        const std::optional<PaneCanvas> canvas = panes_.canvas(proc_id, {});
        if (!canvas) continue;
        _proc_result[proc_id] = DisplayBuffer{partial, rate};
        // Between redraws the pane's summary keeps up with the render from the blocks the worker
        // worked out, so neither this step nor a redraw reads the rows rendered since the last one.
        canvas->summarise(partial, written, chunk.lane_summaries);
        const auto last = _last_proc_redraw.find(proc_id);
        const double last_redraw = last == _last_proc_redraw.end() ? 0.0 : last->second;
        if (chunk.is_last || now - last_redraw >= interval) {
            // A render in progress is shown raw: gain and normalisation wait for the whole output.
            canvas->set_audio(partial, rate, chunk.is_last ? std::nullopt : std::optional(written));
            _last_proc_redraw[proc_id] = now;
        }
    }

    const std::string& job = human_key(chunk.key);
    if (!chunk.is_last) {
        if (recording_path.get() != chunk.key.file_key())
            ctx_.show_status(fill(tr("Processing {job}: chunk {idx}/{n_chunks}"),
                                  {{"job", job}, {"idx", chunk.idx + 1}, {"n_chunks", chunk.n_chunks}}));
        return;
    }

    // The finished render: only a short one costs a copy.
    AudioBuffer full = partial;
    _in_flight.leave(chunk.key);
    const std::int64_t final_len =
        std::min({written, output_frames(lf, out_sr), static_cast<std::int64_t>(full.frames())});
    AudioBuffer result = final_len < static_cast<std::int64_t>(full.frames())
                             ? full.rows(0, static_cast<std::size_t>(std::max<std::int64_t>(final_len, 0))).copy()
                             : full;
    const double peak = peak_normalize_full(result);
    _proc_cache.put(chunk.key, result, peak);
    for (const auto& [proc_id, pane] : panes_.procs_matching(chunk.key))
        _set_proc_audio(proc_id, result, rate, std::nullopt, peak);
    ctx_.show_status(fill(tr("{job} ready"), {{"job", job}}));
}

// ---- the render request ----

void RenderSlice::refresh_proc(PaneId proc_id) {
    // Rows built for another rate than the pane's: rebuilt once, then taken whatever they report.
    panes_.rebuild_stale_source_rows(proc_id);
    const RenderRequest answer = panes_.render_request(proc_id);
    const std::optional<PaneCanvas> canvas = answer.pane ? panes_.canvas(proc_id, {}) : std::nullopt;
    if (!canvas) {
        _proc_result[proc_id] = std::nullopt;
        return;
    }
    const PaneCanvas& pp = *canvas;
    const std::shared_ptr<const LoadedFile>& lf = answer.file;
    if (!lf) {
        _proc_result[proc_id] = std::nullopt;
        pp.set_audio(std::nullopt, 48000);
        return;
    }
    const std::string path = answer.block->file_path().toStdString();
    const bool live = lf->live();
    pp.set_live_follow(live);
    const auto fitted = _proc_xlimits_for.find(proc_id);
    if ((fitted == _proc_xlimits_for.end() || fitted->second != path) && lf->audio().frames() > 0) {
        fit_time_axis(pp, answer);
        _proc_xlimits_for[proc_id] = path;
    }

    const int file_sr = lf->sample_rate();
    const auto show_nothing = [&] {
        _proc_result[proc_id] = std::nullopt;
        pp.set_audio(std::nullopt, file_sr);
    };
    if (!answer.factory) return show_nothing();
    const std::string& source_label = answer.source_label;
    const int out_sr = answer.out_sr;
    const kits::SourceFactory& factory = *answer.factory;
    const RenderKey& cache_key = *answer.key;
    if (answer.raw) {
        const std::optional<AudioBuffer>& raw_buf = answer.raw_buf;
        if (!raw_buf) return show_nothing();
        if (lf->loading()) {
            _set_proc_audio(proc_id, *raw_buf, file_sr, lf->loaded_samples());
            return;
        }
        std::optional<ProcCacheEntry> entry = _proc_cache.get(cache_key);
        if (!entry) {
            // The recording's own column, strided, not a copy of it: an hour of one channel is
            // 659 MiB, and whoever needs whole frames (the player) copies when it plays.
            const std::optional<int> column = lf->channel_index_for_label(source_label);
            const bool whole_file = !lf->active_section() && column && *column >= 0 &&
                                    static_cast<std::size_t>(*column) < lf->column_peaks().size();
            const double peak = whole_file ? peak_factor_of(lf->column_peaks()[static_cast<std::size_t>(*column)])
                                           : peak_normalize_full(*raw_buf);
            _proc_cache.put(cache_key, *raw_buf, peak);
            entry = ProcCacheEntry{*raw_buf, peak};
        }
        // A channel plays at its file's rate even though its key carries the pipeline rate.
        _set_proc_audio(proc_id, entry->buf, file_sr, std::nullopt, entry->peak);
        return;
    }
    if (lf->loading() && !live) {
        // Load completion asks again; a take that records renders while it grows.
        _proc_result[proc_id] = std::nullopt;
        pp.show_processing();
        return;
    }
    if (lf->audio().frames() == 0) {
        _proc_result[proc_id] = std::nullopt;
        pp.show_waiting_for_recording();
        return;
    }
    if (const std::optional<ProcCacheEntry> entry = _proc_cache.get(cache_key)) {
        _set_proc_audio(proc_id, entry->buf, out_sr, std::nullopt, entry->peak);
        return;
    }
    if (const InFlightRender* running = _in_flight.find(cache_key)) {
        // Joins the render: its output so far, with the pane's gain but not yet normalised.
        _set_proc_audio(proc_id, running->partial, out_sr, running->valid_end);
        if (playback_) playback_->_pause_for_render(proc_id);
        return;
    }

    _proc_result[proc_id] = std::nullopt;
    pp.show_processing();
    if (playback_) playback_->_pause_for_render(proc_id);
    const std::int64_t n_out_total = output_frames(*lf, out_sr);
    const int n_out_ch = factory.output_channels.value_or(1);
    AudioBuffer full_buf =
        n_out_ch == 1 ? AudioBuffer::vector(static_cast<std::size_t>(n_out_total))
                      : AudioBuffer::matrix(static_cast<std::size_t>(n_out_total), static_cast<std::size_t>(n_out_ch));
    std::shared_ptr<const RenderTicket> ticket = _in_flight.enter(cache_key, full_buf);
    if (recording_path.get() != path)
        ctx_.show_status(fill(tr("Processing: {source}… (10s chunks)"), {{"source", source_label}}));
    _proc_result[proc_id] = DisplayBuffer{full_buf, out_sr};
    // Shown raw and empty: the pane leaves its placeholder at once, Export stays off.
    pp.set_audio(full_buf, out_sr, 0);
    RenderJob job({.lf = lf,
                   .key = cache_key,
                   .ticket = std::move(ticket),
                   .proc_id = proc_id,
                   .factory = factory,
                   .n_out_cap = n_out_total,
                   .queue = ctx_._result_q,
                   .monitor_proc_id = monitor_proc_id_,
                   .live_monitor = live_feed_,
                   .clock = ctx_.deps.clock,
                   .sleep = ctx_.deps.sleep});
    // A closing window stops the job through its stop token; a cancelled ticket stops it otherwise.
    ctx_.workers.start(
        "render", [job = std::move(job)](std::stop_token stop) { job.run(stop); }, [] {});
}

void RenderSlice::fit_time_axis(const PaneCanvas& pp, const RenderRequest& answer) {
    const LoadedFile& lf = *answer.file;
    const auto [sec_start, sec_end] = lf.section_slice();
    const int rate = lf.sample_rate();
    const double duration = std::max(static_cast<double>(sec_end - sec_start) / rate, 0.001);
    const std::vector<double>& lengths = answer.section_lengths;
    const double initial_zoom = lengths.empty() ? duration : std::ranges::max(lengths);
    pp.set_x_limits(0.0, std::max(duration, initial_zoom));
    if (lf.live())
        pp.set_initial_x_range(0.0, std::min(10.0, duration));
    else if (answer.leader)
        pp.set_initial_x_range(0.0, initial_zoom);
    // Other panes follow the leader's axis.
}

// ---- pane audio ----

void RenderSlice::_set_proc_audio(PaneId proc_id, const AudioBuffer& base, int rate,
                                  std::optional<std::int64_t> valid_end, double peak_factor) {
    const std::optional<PaneCanvas> canvas = panes_.canvas(proc_id, {});
    if (!canvas) return;
    const double scale = pane_display_scale(canvas->pane().selected_gain_db(), peak_factor, ctx_._auto_normalize);
    _proc_result[proc_id] = DisplayBuffer{base, rate, scale};
    canvas->set_audio(base, rate, valid_end, scale);
    if (!valid_end && playback_) playback_->_follow_pane_output(proc_id, base, rate, scale);
}

// ---- render failures ----

void RenderSlice::_on_processing_error(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg) {
    on_render_failure(cache_key, ticket, msg, "[processing-error] job=", tr("Error processing {job}: {msg}"));
}

void RenderSlice::_on_input_error(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg) {
    on_render_failure(cache_key, ticket, msg, "[input-error] job=", tr("{job}: {msg}"));
}

void RenderSlice::on_render_failure(const RenderKey& cache_key, std::uint64_t ticket, const std::string& msg,
                                    std::string_view tag, const QString& status) {
    // A restarted render under the same key must not be cleared by its predecessor's failure.
    if (!current_render(cache_key, ticket)) return;
    _in_flight.leave(cache_key);
    // Whichever pane waits: a failed render never resumes a playback.
    if (playback_) playback_->_drop_resume_after_render();
    for (const auto& [proc_id, pane] : panes_.procs_matching(cache_key)) {
        _proc_result[proc_id] = std::nullopt;
        if (const std::optional<PaneCanvas> canvas = panes_.canvas(proc_id, {})) canvas->set_audio(std::nullopt, 48000);
    }
    const std::string& job = human_key(cache_key);
    foundation::write_err(std::string(tag) + foundation::quoted(job) + " msg=" + foundation::quoted(msg) + "\n");
    ctx_.show_status(fill(status, {{"job", job}, {"msg", msg}}));
}

void RenderSlice::_log_memory_snapshot() {
    try {
        MemorySnapshot snapshot;
        snapshot.rss_bytes = ctx_.deps.resident_set_bytes();
        // Sizes only: a loader or a capture writing rows meanwhile changes none of them. A
        // duplicate's record shares its original's samples, which count once.
        std::map<const float*, std::size_t> buffers;
        for (const auto& [key, file] : files_.registry().items()) {
            ++snapshot.files;
            std::size_t& bytes = buffers[file->audio().first_sample()];
            bytes = std::max(bytes, file->audio().byte_size());
        }
        for (const auto& [first, bytes] : buffers) snapshot.audio_bytes += static_cast<std::int64_t>(bytes);
        snapshot.proc_cache = static_cast<std::int64_t>(_proc_cache.size());
        snapshot.cache_bytes = _proc_cache.bytes();
        snapshot.partial_bytes = _in_flight.partial_bytes();
        foundation::write_err(memory_snapshot_line(snapshot));
    } catch (...) {
        foundation::guard_cleanup(
            "the memory report", [] { foundation::write_err(memory_snapshot_failure_line(std::current_exception())); });
    }
}

}  // namespace tarkel::gui
