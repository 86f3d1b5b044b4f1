#include "audio/live_mic_monitor.h"

#include "audio/live_monitor.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <semaphore>
#include <utility>
#include <vector>

namespace tarkel::audio {

namespace {

constexpr float INT32_SCALE = 4.656612873077393e-10f;  // 2^-31: int32 full scale maps to +-1.0

// Capture blocks handed from the audio thread to the worker: a single-producer, single-consumer
// ring of fixed slots, allocated once. The producer copies a block into the next free slot or
// drops it when every slot is taken; a semaphore wakes the consumer.
class BlockQueue {
public:
    BlockQueue(std::size_t capacity, std::size_t slot_frames, std::size_t slot_channels)
        : capacity_(capacity),
          slot_frames_(slot_frames),
          slot_channels_(slot_channels),
          samples_(capacity * slot_frames * slot_channels),
          frames_(capacity),
          channels_(capacity) {}

    enum class Push { queued, full, too_large };

    // ---- audio thread ----
    Push try_push(const CaptureBlock& block, std::size_t keep_channels) noexcept {
        if (block.frames > slot_frames_ || keep_channels > slot_channels_) return Push::too_large;
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) >= capacity_) return Push::full;
        const std::size_t slot = write % capacity_;
        float* into = samples_.data() + slot * slot_frames_ * slot_channels_;
        if (block.format == SampleFormat::int32) {
            const auto* from = static_cast<const std::int32_t*>(block.data);
            for (std::size_t f = 0; f < block.frames; ++f)
                for (std::size_t c = 0; c < keep_channels; ++c)
                    into[f * keep_channels + c] = static_cast<float>(from[f * block.channels + c]) * INT32_SCALE;
        } else {
            const auto* from = static_cast<const float*>(block.data);
            for (std::size_t f = 0; f < block.frames; ++f)
                for (std::size_t c = 0; c < keep_channels; ++c)
                    into[f * keep_channels + c] = from[f * block.channels + c];
        }
        frames_[slot] = block.frames;
        channels_[slot] = keep_channels;
        write_.store(write + 1, std::memory_order_release);
        available_.release();
        return Push::queued;
    }

    // ---- consumer (worker, or stop() once the worker is gone) ----
    bool wait(std::chrono::milliseconds timeout) { return available_.try_acquire_for(timeout); }
    bool try_take() { return available_.try_acquire(); }
    // After a successful wait() or try_take(), one block is at the front: its channel count,
    // then pop_into() (append its samples to `batch`, free the slot) or drop_front().
    std::size_t front_channels() const { return channels_[read_.load(std::memory_order_relaxed) % capacity_]; }
    void pop_into(std::vector<float>& batch) {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        const std::size_t slot = read % capacity_;
        const float* from = samples_.data() + slot * slot_frames_ * slot_channels_;
        batch.insert(batch.end(), from, from + frames_[slot] * channels_[slot]);
        read_.store(read + 1, std::memory_order_release);
    }
    void drop_front() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    const std::size_t capacity_;
    const std::size_t slot_frames_;
    const std::size_t slot_channels_;
    std::vector<float> samples_;
    std::vector<std::size_t> frames_;
    std::vector<std::size_t> channels_;
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::counting_semaphore<> available_{0};
};

// Workers that did not stop in time finish here on their own; they are joined once done, at a
// later stop() or when the program ends.
struct Stragglers {
    std::mutex lock;  // guards `workers`
    std::vector<std::pair<std::function<bool()>, foundation::WorkerThread>> workers;

    void reap() {
        std::vector<foundation::WorkerThread> finished;
        {
            std::lock_guard guard(lock);
            for (auto it = workers.begin(); it != workers.end();) {
                if (it->first()) {
                    finished.push_back(std::move(it->second));
                    it = workers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& worker : finished) worker.join();
    }
};

Stragglers& stragglers() {
    static Stragglers instance;
    return instance;
}

}  // namespace

struct LiveMicMonitor::State {
    State(LiveMonitor& live, int channels, int rate)
        : live_monitor(live),
          input_channels(channels),
          sample_rate(rate),
          queue(static_cast<std::size_t>(2 * InputBroker::blocks_per_period(rate)), InputBroker::BLOCKSIZE,
                static_cast<std::size_t>(std::max(channels, 1))) {}

    LiveMonitor& live_monitor;
    const int input_channels;
    const int sample_rate;
    BlockQueue queue;
    std::atomic<bool> stop{false};

    std::mutex feed_lock;     // guards the worker's feed against the stop flag: once set, no feed starts
    std::mutex streams_lock;  // guards `source` between the worker's chunk() and swap/stop
    std::unique_ptr<LiveSourceStream> source;

    std::mutex error_lock;  // guards `error`
    std::optional<MonitorError> error;

    std::mutex done_lock;  // guards `done` and `orphaned`
    std::condition_variable done_changed;
    bool done = false;      // the worker has left its loop
    bool orphaned = false;  // stop() gave up waiting: the worker closes the source itself

    void store_error(std::exception_ptr caught) {
        MonitorError entry{"unknown", "", caught};
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& e) {
            entry.kind = foundation::error_kind(e);
            entry.message = e.what();
        } catch (...) {
        }
        std::lock_guard guard(error_lock);
        error = std::move(entry);
    }

    // ---- audio thread ----
    void on_chunk(const CaptureBlock& block) noexcept {
        try {
            const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(input_channels), block.channels);
            if (queue.try_push(block, keep) == BlockQueue::Push::too_large)
                throw InternalError("capture block of " + std::to_string(block.frames) + " frames x " +
                                    std::to_string(keep) + " channels does not fit the monitor's queue");
        } catch (...) {
            store_error(std::current_exception());
        }
    }

    // ---- worker thread ----
    void run(const std::stop_token& token) {
        std::vector<float> batch;
        while (!stop.load() && !token.stop_requested()) {
            if (!queue.wait(std::chrono::milliseconds(50))) continue;
            const std::size_t channels = queue.front_channels();
            batch.clear();
            queue.pop_into(batch);
            int blocks = 1;
            // Everything already queued joins the batch, so the kit catches up after a burst in one call.
            while (queue.try_take()) {
                if (queue.front_channels() != channels) {
                    queue.drop_front();  // a block of another stream's shape cannot join this one
                    continue;
                }
                queue.pop_into(batch);
                ++blocks;
            }
            while (blocks < MIN_BATCH_CHUNKS && queue.wait(std::chrono::milliseconds(20))) {
                queue.pop_into(batch);
                ++blocks;
            }
            process(batch, channels);
        }
        bool close_source = false;
        {
            std::lock_guard guard(done_lock);
            done = true;
            close_source = orphaned;
        }
        done_changed.notify_all();
        if (close_source) {
            std::unique_ptr<LiveSourceStream> last;
            {
                std::lock_guard guard(streams_lock);
                last = std::move(source);
            }
            if (last) {
                try {
                    last->close();
                } catch (...) {
                    // Nobody is left to tell.
                }
            }
        }
    }

    void process(const std::vector<float>& batch, std::size_t channels) {
        try {
            signal::AudioBuffer out;
            {
                std::lock_guard guard(streams_lock);
                if (!source) return;
                const signal::AudioView view =
                    signal::AudioView::matrix(batch.data(), batch.size() / channels, channels);
                out = source->chunk(view, sample_rate);
            }
            for (float& sample : out.samples()) sample = std::tanh(sample);
            // After stop() the live monitor is its owner's again, and may be gone once stop() let the
            // worker finish on its own.
            const std::lock_guard feeding(feed_lock);
            if (stop.load()) return;
            live_monitor.feed(out);
        } catch (...) {
            report(std::current_exception());
        }
    }

    void report(std::exception_ptr caught) {
        std::string line = "unknown";
        try {
            std::rethrow_exception(caught);
        } catch (const std::exception& e) {
            line = foundation::describe_error(e);
        } catch (...) {
        }
        bool repeat = false;
        {
            std::lock_guard guard(error_lock);
            repeat = error && error->kind + ": " + error->message == line;
        }
        if (!repeat) {
            foundation::write_err("[mic-monitor:worker] " + line + "\n");
            foundation::write_err(foundation::format_exception(caught));
        }
        store_error(caught);
    }
};

// ---- owner's thread ----

LiveMicMonitor::LiveMicMonitor(InputBroker& broker, LiveMonitor& live_monitor, LiveSourceFactory source_factory,
                               int device_idx, int input_channels, int sample_rate)
    : broker_(broker),
      source_factory_(std::move(source_factory)),
      device_idx_(device_idx),
      state_(std::make_shared<State>(live_monitor, input_channels, sample_rate)) {}

LiveMicMonitor::~LiveMicMonitor() { stop(); }

Subscriber LiveMicMonitor::prepare() {
    std::unique_ptr<LiveSourceStream> source = source_factory_();
    if (!source) throw InternalError("the source factory built no stream");
    {
        std::lock_guard guard(state_->streams_lock);
        state_->source = std::move(source);
    }
    std::shared_ptr<State> state = state_;
    return make_subscriber([state](const CaptureBlock& block, std::string_view) { state->on_chunk(block); });
}

void LiveMicMonitor::start() {
    Subscriber handle = prepare();
    broker_handle_ = broker_.subscribe(handle, device_idx_, state_->input_channels, state_->sample_rate);
    std::shared_ptr<State> state = state_;
    thread_ = foundation::start_thread("LiveMicMonitor", [state](std::stop_token token) { state->run(token); });
}

void LiveMicMonitor::start_async(BrokerOutcome done) {
    broker_handle_ = prepare();
    std::shared_ptr<State> state = state_;
    thread_ = foundation::start_thread("LiveMicMonitor", [state](std::stop_token token) { state->run(token); });
    broker_.subscribe_async(broker_handle_, device_idx_, state_->input_channels, state_->sample_rate, std::move(done));
}

bool LiveMicMonitor::swap_streams(const LiveSourceFactory& source_factory) {
    std::unique_ptr<LiveSourceStream> fresh;
    try {
        fresh = source_factory();
        if (!fresh) throw InternalError("the source factory built no stream");
    } catch (const std::exception& error) {
        foundation::write_err("[mic-monitor:swap] factory raised: " + foundation::describe_error(error) + "\n");
        return false;
    }
    {
        std::lock_guard guard(state_->streams_lock);
        std::swap(state_->source, fresh);
    }
    if (fresh) {
        try {
            fresh->close();
        } catch (...) {
            // The old kit instance is gone either way.
        }
    }
    return true;
}

void LiveMicMonitor::stop() { stop_within(std::chrono::duration<double>(STOP_WAIT_S)); }

void LiveMicMonitor::stop_async() { stop_within(std::chrono::duration<double>::zero()); }

void LiveMicMonitor::stop_within(std::chrono::duration<double> wait) {
    {
        // A feed under way ends before this returns; none starts after it.
        const std::lock_guard feeding(state_->feed_lock);
        state_->stop.store(true);
    }
    // The callback is out of the broker's list once this returns; the stream's stop and close,
    // when it was the last, run on the broker's worker, which gives up on one that hangs.
    if (broker_handle_) broker_.unsubscribe_async(std::exchange(broker_handle_, nullptr), {});
    bool orphaned = false;
    {
        std::unique_lock guard(state_->done_lock);
        if (thread_.joinable()) {
            const bool done = state_->done_changed.wait_for(guard, wait, [&] { return state_->done; });
            if (!done) state_->orphaned = true;
        }
        // Once given up on, the source and the queue belong to the worker until it ends.
        orphaned = state_->orphaned;
    }
    if (thread_.joinable()) {
        if (orphaned) {
            std::shared_ptr<State> state = state_;
            std::lock_guard guard(stragglers().lock);
            stragglers().workers.emplace_back(
                [state] {
                    std::lock_guard done_guard(state->done_lock);
                    return state->done;
                },
                std::move(thread_));
        } else {
            thread_.join();
        }
    }
    stragglers().reap();
    if (!orphaned) {
        std::unique_ptr<LiveSourceStream> source;
        {
            std::lock_guard guard(state_->streams_lock);
            source = std::move(state_->source);
        }
        if (source) {
            try {
                source->close();
            } catch (...) {
                // A kit failing to close on the way out changes nothing for the user.
            }
        }
        while (state_->queue.try_take()) state_->queue.drop_front();
    }
}

std::optional<MonitorError> LiveMicMonitor::take_error() {
    std::lock_guard guard(state_->error_lock);
    return std::exchange(state_->error, std::nullopt);
}

}  // namespace tarkel::audio
