/*
 * Carries captured audio from the capture callback to the tracker and its results to the canvas.
 * The callback turns each accepted block into one row per channel and publishes it in a ring; the
 * worker copies blocks out, regroups them into fixed-size hops, drops silent hops and feeds the
 * rest to the engine. The two threads share the ring, the stop flag and the session, whose record
 * is changed under a mutex. The worker's counters stay private to it and reach the record through
 * store_counters, so a snapshot can trail the live counts.
 */
#include "doa/camera_tracking.h"

#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace tarkel::doa {

namespace {

// Maps int32 samples to the float range: -2147483648 becomes -1.0 and 1073741824 becomes 0.5.
constexpr float INT32_SCALE = 1.0f / 2147483648.0f;  // 2^-31

// Sample (frame, column) of an interleaved block as float, int32 scaled by `int_scale`.
float sample_at(const audio::CaptureBlock& block, std::size_t frame, std::size_t column, float int_scale) {
    // The step is the block's own channel count, not the run's: with 12 channels, frame 2 of
    // column 3 is at 2 * 12 + 3 = 27. The caller keeps frame and column within the block.
    const std::size_t at = frame * block.channels + column;
    if (block.format == audio::SampleFormat::int32) return static_cast<float>(block.int32()[at]) * int_scale;
    return block.float32()[at];
}

double rms_of_column(const audio::CaptureBlock& block, std::size_t column, float int_scale) {
    double sum = 0.0;
    for (std::size_t f = 0; f < block.frames; ++f) {
        const double v = sample_at(block, f, column, int_scale);
        sum += v * v;
    }
    return block.frames ? std::sqrt(sum / static_cast<double>(block.frames)) : 0.0;
}

// Rebuilds each column's sum of squares from its RMS, as r * r * frames, and averages over all
// samples. Two columns at 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2), about 0.354, not the mean
// 0.35.
double rms_of_block(const audio::CaptureBlock& block, float int_scale) {
    double sum = 0.0;
    for (std::size_t c = 0; c < block.channels; ++c) {
        const double r = rms_of_column(block, c, int_scale);
        sum += r * r * static_cast<double>(block.frames);
    }
    const double n = static_cast<double>(block.frames * block.channels);
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}

}  // namespace

void SessionDiagCell::reset(CameraSessionDiag diag) {
    std::lock_guard lock(mutex_);
    diag_ = std::move(diag);
}

// The change runs with the mutex held, so it must be short and must not call this cell again: the
// mutex is not recursive, and a nested call would block on itself.
void SessionDiagCell::update(const std::function<void(CameraSessionDiag&)>& change) {
    std::lock_guard lock(mutex_);
    change(diag_);
}

// Returns a copy made under the lock, so a reader never sees half of an update and can format it
// at leisure.
CameraSessionDiag SessionDiagCell::snapshot() const {
    std::lock_guard lock(mutex_);
    return diag_;
}

// The ring takes its channel count from context_, because the parameter has been moved from by
// then. This relies on context_ being declared before ring_, as members are initialised in
// declaration order.
CameraTrackingRun::CameraTrackingRun(TrackingContext context, std::shared_ptr<DoaTracker> engine,
                                     std::shared_ptr<TrackingSession> session)
    : context_(std::move(context)),
      engine_(std::move(engine)),
      session_(std::move(session)),
      ring_(QUEUE_BLOCKS, static_cast<std::size_t>(context_.n_channels), MAX_BLOCK_FRAMES) {}

std::size_t CameraTrackingRun::queued() const { return ring_.size(); }

std::optional<std::string> CameraTrackingRun::failure() const {
    const std::lock_guard lock(failure_mutex_);
    return failure_;
}

// Measures the block twice: unscaled for the log, scaled for the record. The record needs the
// scaled values because the verdict compares them with a threshold meant for float levels.
void CameraTrackingRun::log_first_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) {
    const double dt = (context_.clock() - session_->show_t0.load()) * 1000.0;
    // The levels as delivered: int32 samples unscaled.
    const double overall = rms_of_block(block, 1.0f);
    std::string per_channel;
    for (std::size_t c = 0; c < std::min<std::size_t>(12, block.channels); ++c) {
        float peak = 0.0f;
        for (std::size_t f = 0; f < block.frames; ++f) peak = std::max(peak, std::abs(sample_at(block, f, c, 1.0f)));
        if (!per_channel.empty()) per_channel += ' ';
        per_channel += "ch" + std::to_string(c) + "=" + foundation::format_fixed(rms_of_column(block, c, 1.0f), 5) +
                       "(peak=" + foundation::format_fixed(peak, 4) + ")";
    }
    foundation::write_err_line("[doa-cam]", "first audio chunk arrived (" + foundation::format_fixed(dt, 0) +
                                                " ms after showEvent, shape=(" + std::to_string(block.frames) + ", " +
                                                std::to_string(block.channels) + "), dtype=" + std::string(dtype_name) +
                                                ", overall_rms=" + foundation::format_fixed(overall, 6) + ")");
    foundation::write_err_line("[doa-cam]", "first chunk per-channel: " + per_channel);
    const float scale = dtype_name == "int32" ? INT32_SCALE : 1.0f;
    std::vector<double> cardioids;
    // Columns the block lacks are left out, so a two-channel block with the default columns
    // records one level, that of column 1. The sign is tested before the cast, which would turn a
    // negative column into a huge index.
    for (const int c : context_.cardioid_cols)
        if (c >= 0 && static_cast<std::size_t>(c) < block.channels)
            cardioids.push_back(rms_of_column(block, static_cast<std::size_t>(c), scale));
    const double normalised = rms_of_block(block, scale);
    // The levels are computed before this call, so the lock covers just the three assignments.
    session_->diag.update([&](CameraSessionDiag& d) {
        d.mic_first_chunk_ms = dt;
        d.mic_rms_overall = normalised;
        d.mic_cardioid_rms = cardioids;
    });
}

void CameraTrackingRun::on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept {
    try {
        // exchange returns the previous value, so one call per showing gets through. It comes
        // before the width check, so a block too narrow to use still proves that the microphone
        // delivered.
        if (!session_->first_chunk_logged.exchange(true)) log_first_chunk(block, dtype_name);
        const auto n_ch = static_cast<std::size_t>(context_.n_channels);
        // A wider block is accepted, and its columns past n_ch are ignored.
        if (block.channels < n_ch) {
            foundation::write_err_line("[doa-cam:broker]", "chunk too narrow (" + std::to_string(block.channels) +
                                                               " < " + std::to_string(n_ch) + ") -- dropped");
            return;
        }
        // Rows have room for MAX_BLOCK_FRAMES samples. The throw goes to the handler below, which
        // logs it, and the block is dropped.
        if (block.frames > MAX_BLOCK_FRAMES)
            throw Error("a block of " + std::to_string(block.frames) + " frames is longer than the queue takes");
        // No free slot means the worker is behind. The new block is lost and those already queued
        // stay in order.
        audio::BlockRing::Block* slot = ring_.slot_to_fill();
        if (!slot) {
            // The flag lives in the session, so a later run sharing that session does not print
            // the line again.
            if (!session_->q_full_logged.exchange(true))
                foundation::write_err_line("[doa-cam:broker]", "audio queue full (Full: ) -- block dropped, qsize=" +
                                                                   std::to_string(ring_.size()));
            return;
        }
        const float scale = dtype_name == "int32" ? INT32_SCALE : 1.0f;
        // Turns interleaved frames into one contiguous row per channel, the layout the worker
        // appends from.
        for (std::size_t c = 0; c < n_ch; ++c) {
            float* row = slot->row(c);
            for (std::size_t f = 0; f < block.frames; ++f) row[f] = sample_at(block, f, c, scale);
        }
        // The frame count and samples must be complete before publish, since the worker may read
        // the slot from then on.
        slot->frames = block.frames;
        ring_.publish();
    } catch (const std::exception& error) {
        foundation::write_err_line("[doa-cam]", "broker chunk failed: " + foundation::describe_error(error));
    } catch (...) {
        foundation::write_err_line("[doa-cam]", "broker chunk failed: unknown error");
    }
}

// The returned block still sits in the ring: the caller must copy what it needs and then pop it.
const audio::BlockRing::Block* CameraTrackingRun::take() {
    // The producer never signals (it must not lock or wait), so the consumer looks every
    // millisecond for up to 50 ms.
    for (int i = 0; i < 50; ++i) {
        // The queue is looked at before the stop flag, so a waiting block is still returned after
        // a stop; work() finishes that one and then leaves its loop.
        if (const audio::BlockRing::Block* block = ring_.front()) return block;
        if (stop_requested()) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// Copies the counters in one update, so a snapshot holds a set that belongs together.
void CameraTrackingRun::store_counters() const {
    session_->diag.update([&](CameraSessionDiag& d) {
        d.hops = hops_;
        d.qget = qget_;
        d.silence_gated = silence_gated_;
        d.max_e_ever = max_energy_;
        d.voiced_hops = voiced_hops_;
    });
}

void CameraTrackingRun::work() {
    foundation::write_err_line("[doa-cam:worker]",
                               "entered, _engine=" + (engine_ ? context_.engine_text : std::string("None")));
    try {
        const auto n_ch = static_cast<std::size_t>(context_.n_channels);
        foundation::write_err_line("[doa-cam:worker]", "entering loop (HOP_SIZE=" + std::to_string(HOP_SIZE) +
                                                           ", INPUT_CHANNELS=" + std::to_string(n_ch) + ")");
        // Samples left over between blocks, per channel. Every channel receives the same number of
        // frames and loses the same number per hop, so the lengths stay equal and testing the
        // first one is enough. That test needs at least one channel.
        std::vector<std::vector<float>> pending(n_ch);
        std::vector<float> hop(n_ch * HOP_SIZE);
        std::int64_t last_report_hop = 0;
        while (!stop_requested()) {
            const audio::BlockRing::Block* block = take();
            // A time-out and a stop both give null; the loop condition tells them apart.
            if (!block) continue;
            ++qget_;
            // Blocks are still popped without a working engine, so the queue keeps draining. The
            // message appears at counts 1, 100, 200 and so on.
            if (!engine_ || !engine_->ok()) {
                ring_.pop();
                ++engine_gone_;
                if (engine_gone_ == 1 || engine_gone_ % 100 == 0)
                    foundation::write_err_line(
                        "[doa-cam:worker]", "engine is gone (count=" + std::to_string(engine_gone_) + ") -- skipping");
                continue;
            }
            for (std::size_t c = 0; c < n_ch; ++c) {
                const float* row = block->row(c);
                pending[c].insert(pending[c].end(), row, row + block->frames);
            }
            // The samples are copied by now, so the slot goes back before the engine runs, and
            // block must not be used below.
            ring_.pop();
            // A block need not match a hop: 300 frames make two hops of 128 and leave 44 for the
            // next block.
            while (pending[0].size() >= HOP_SIZE) {
                double sum = 0.0;
                for (std::size_t c = 0; c < n_ch; ++c) {
                    // Channels lie one after another in hop, so channel 2 starts at index 256.
                    std::copy_n(pending[c].begin(), HOP_SIZE, hop.begin() + static_cast<std::ptrdiff_t>(c * HOP_SIZE));
                    pending[c].erase(pending[c].begin(), pending[c].begin() + HOP_SIZE);
                    for (std::size_t s = 0; s < HOP_SIZE; ++s)
                        sum += double(hop[c * HOP_SIZE + s]) * hop[c * HOP_SIZE + s];
                }
                // One level over all channels, before input_gain: a single channel at 0.0001 among
                // 12 silent ones gives about 0.000029, which still passes the threshold.
                const double rms = std::sqrt(sum / static_cast<double>(n_ch * HOP_SIZE));
                if (rms < SILENCE_THRESHOLD) {
                    ++silence_gated_;
                    // A silent input still tells the self-heal that audio flows.
                    if (silence_gated_ % REPORT_EVERY == 0) store_counters();
                    // A skipped hop never reaches the engine or set_doa, and it does not count in
                    // hops_.
                    continue;
                }
                std::vector<DoaTrack> tracks =
                    engine_->process_hop(HopView::matrix(hop.data(), n_ch, HOP_SIZE), context_.input_gain);
                // Counted after process_hop returns, so a hop on which the engine throws is not
                // included. voice_heard is likewise asked after the call, to judge the hop just
                // fed.
                ++hops_;
                // Only speech could have locked a track: room noise, a swell or a dip the gate
                // turned away tells nothing about a stuck engine.
                if (engine_->voice_heard()) ++voiced_hops_;
                double cur_max_e = 0.0;
                for (const DoaTrack& track : tracks) cur_max_e = std::max(cur_max_e, double(track.energy));
                max_energy_ = std::max(max_energy_, cur_max_e);
                // Must be worked out before the next statement moves the tracks away.
                const bool lit = std::any_of(tracks.begin(), tracks.end(), [](const DoaTrack& t) { return t.lit(); });
                context_.set_doa(std::move(tracks));
                // lit is tested first, so an unlit hop does not use up the one-time flag.
                if (lit && !session_->first_track_logged.exchange(true)) {
                    const double dt = (context_.clock() - session_->show_t0.load()) * 1000.0;
                    session_->diag.update([&](CameraSessionDiag& d) {
                        d.first_track_ms = dt;
                        d.first_track_energy = cur_max_e;
                    });
                    foundation::write_err_line(
                        "[doa-cam:worker]",
                        "first non-zero track (" + foundation::format_fixed(dt, 0) +
                            " ms after showEvent, energy=" + foundation::format_fixed(cur_max_e, 5) + ")");
                }
                // Counts tracked hops, so silence does not advance the heartbeat: it comes at 50,
                // 100 and so on, with the levels of the latest hop.
                if (hops_ - last_report_hop >= REPORT_EVERY) {
                    last_report_hop = hops_;
                    store_counters();
                    std::vector<int> cols;
                    for (const int c : context_.cardioid_cols)
                        if (c >= 0 && static_cast<std::size_t>(c) < n_ch) cols.push_back(c);
                    std::string cardioids = "\u2014";
                    // Levels are listed when exactly four cardioid columns fall within the run's
                    // channels; otherwise the dash stays.
                    if (cols.size() == 4) {
                        cardioids.clear();
                        for (const int c : cols) {
                            double row = 0.0;
                            for (std::size_t s = 0; s < HOP_SIZE; ++s) {
                                const double v = hop[static_cast<std::size_t>(c) * HOP_SIZE + s];
                                row += v * v;
                            }
                            if (!cardioids.empty()) cardioids += ' ';
                            cardioids +=
                                "ch" + std::to_string(c) + "=" + foundation::format_fixed(std::sqrt(row / HOP_SIZE), 5);
                        }
                    }
                    foundation::write_err_line(
                        "[doa-cam:worker]",
                        "heartbeat qget=" + std::to_string(qget_) + " hops_processed=" + std::to_string(hops_) +
                            " silence_gated=" + std::to_string(silence_gated_) +
                            " rms_all_ch=" + foundation::format_fixed(rms, 5) + " cardioids: " + cardioids +
                            " max_e_latest=" + foundation::format_fixed(cur_max_e, 5) +
                            " max_e_ever=" + foundation::format_fixed(max_energy_, 5));
                }
            }
        }
        // Brings in what the periodic stores left out: after 120 tracked hops and no silent ones,
        // the record still stood at 100.
        store_counters();
        foundation::write_err_line("[doa-cam:worker]", "loop exit (stop_flag set), qget=" + std::to_string(qget_) +
                                                           " hops_processed=" + std::to_string(hops_) +
                                                           " silence_gated=" + std::to_string(silence_gated_));
    } catch (const std::exception& error) {
        foundation::write_err_line("[doa-cam:worker]", "UNCAUGHT " + foundation::describe_error(error));
        foundation::write_err(foundation::format_exception(std::current_exception()));
        {
            // The text is set before the rethrow, so whoever learns that the worker ended can
            // already read it through failure(). The inner scope releases the lock before the
            // exception leaves.
            const std::lock_guard lock(failure_mutex_);
            failure_ = "tracking worker stopped: " + foundation::describe_error(error);
        }
        throw;
    }
}

}  // namespace tarkel::doa
