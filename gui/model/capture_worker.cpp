/*
 * Records one take. The worker subscribes to the broker, whose audio callback converts each block
 * and writes it into the take's buffer, advancing an atomic sample count or raising an atomic
 * failure flag. Meanwhile the worker polls both, posts progress and stops when the take is full,
 * cancelled or failed. It must unsubscribe before it reads the final count and error; the outcome
 * then goes to the queue as a done or an error message.
 */
#include "gui/model/capture_worker.h"

#include "audio/audio_backend.h"
#include "foundation/console.h"
#include "foundation/placeholders.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace tarkel::gui {
namespace {

constexpr double POLL_S = 0.025;
// Seconds of captured audio between progress messages, not of elapsed time.
constexpr double PROGRESS_S = 0.05;

// The device's record and its host API's, as the library lists them now; none for what it does
// not know or cannot say.
struct DeviceRecords {
    std::optional<audio::DeviceInfo> device;
    std::optional<audio::HostApiInfo> host_api;
};

// Serves the log line alone, so an unknown index or a library failure gives empty records instead
// of ending the capture.
DeviceRecords query_device(audio::AudioBackend& backend, int device_idx) {
    DeviceRecords records;
    try {
        const std::vector<audio::DeviceInfo> devices = backend.devices();
        if (device_idx < 0 || device_idx >= static_cast<int>(devices.size())) return records;
        records.device = devices[static_cast<std::size_t>(device_idx)];
        const std::vector<audio::HostApiInfo> host_apis = backend.host_apis();
        const int host = records.device->hostapi;
        if (host >= 0 && host < static_cast<int>(host_apis.size()))
            records.host_api = host_apis[static_cast<std::size_t>(host)];
    } catch (const std::exception&) {
        // The opening line then shows absent values; the subscription reports the real problem.
        return {};
    }
    return records;
}

std::string opening_line(const DeviceRecords& records, int device_idx, int n_channels, int sr) {
    const std::string none = foundation::literal_none();
    const auto& device = records.device;
    return "[recorder] opening via broker device idx=" + std::to_string(device_idx) +
           " name=" + (device ? foundation::quoted(device->name) : none) +
           " hostapi=" + (records.host_api ? foundation::quoted(records.host_api->name) : none) +
           " max_in=" + (device ? std::to_string(device->max_input_channels) : none) +
           " defaultSR=" + (device ? foundation::repr_real(device->default_sample_rate) : none) +
           " request: " + std::to_string(n_channels) + "ch @ " + std::to_string(sr) + " Hz\n";
}

std::string watchdog_message() {
    const std::array<foundation::Placeholder, 1> values{{{"t", audio::InputBroker::FIRST_CALLBACK_TIMEOUT_S}}};
    return foundation::fill_placeholders(
        "Stream opened but produced no audio within {t:.1f}s — the device may still be held by another stream. "
        "Wait a moment and try again.",
        values);
}

}  // namespace

// The frame count is taken once, here, and bounds every later write into the buffer.
TakeCapture::TakeCapture(std::shared_ptr<LoadedFile> lf, const audio::InputBroker& broker)
    : lf_(std::move(lf)),
      captured_(lf_->audio()),
      broker_(broker),
      n_total_(static_cast<std::int64_t>(captured_.frames())) {}

std::string TakeCapture::error_message() const { return std::string(message_.data()); }

// ---- audio thread: no locks, no allocation, no logging ----

void TakeCapture::fail(const char* format, long long a, long long b) noexcept {
    // The text must be complete before the release store below, so that a thread that sees the
    // flag with an acquire load can read it. snprintf cuts a long text to the fixed array and
    // always terminates it.
    std::snprintf(message_.data(), message_.size(), format, a, b);
    failed_.store(true, std::memory_order_release);
}

void TakeCapture::_on_chunk(const audio::CaptureBlock& block, std::string_view dtype_name) noexcept {
    LoadedFile& lf = *lf_;
    // Stands ahead of every early return, so even an empty block carries out a pending trim, and
    // ahead of the reads of skip and position, which therefore see the values after it.
    if (lf.state_.echo_cal_trim.load(std::memory_order_acquire) != LoadedFile::NO_TRIM)
        lf.apply_echo_cal_trim_to(captured_);

    if (block.frames == 0) return;
    const auto width = static_cast<std::size_t>(captured_.channels());
    const bool int32 = dtype_name == "int32";
    // Any type name other than "int32" is taken as float32; an empty view in the chosen format
    // means the block does not hold that format.
    if (int32 ? block.int32().empty() : block.float32().empty()) {
        fail("a capture block of %lld frames is not in the stream's sample format",
             static_cast<long long>(block.frames), 0);
        return;
    }
    // Fewer channels than the take's would make the copy read beyond each input frame. Extra
    // channels are allowed and dropped.
    if (block.channels < width) {
        fail("a capture block has %lld channels, the take needs %lld", static_cast<long long>(block.channels),
             static_cast<long long>(width));
        return;
    }

    std::size_t first = 0;
    if (const std::int64_t skip_left = lf.state_.echo_cal_skip.load(std::memory_order_relaxed); skip_left > 0) {
        // The skip can span blocks: with 700 left and blocks of 512, the first is dropped whole
        // and leaves 188, and the second is kept from frame 188 on.
        const std::int64_t skip = std::min<std::int64_t>(skip_left, static_cast<std::int64_t>(block.frames));
        lf.state_.echo_cal_skip.store(skip_left - skip, std::memory_order_relaxed);
        first = static_cast<std::size_t>(skip);
        if (first == block.frames) return;
    }
    const std::int64_t pos = lf.state_.loaded_samples.load(std::memory_order_relaxed);
    // Blocks may still arrive between the last sample needed and the unsubscribing; they are
    // ignored.
    if (pos >= n_total_) return;
    // NaN marks a time not yet set, so only the first block that contributes samples sets it.
    if (std::isnan(lf.state_.capture_t0.load(std::memory_order_relaxed)))
        lf.state_.capture_t0.store(broker_.chunk_capture_time(), std::memory_order_release);

    // The last block is cut to the room left: at position 47800 of 48000, a block of 512 gives 200
    // frames.
    const auto n_take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block.frames - first), n_total_ - pos));
    float* rows = captured_.data() + static_cast<std::size_t>(pos) * width;
    if (int32) {
        const std::int32_t* in = block.int32().data() + first * block.channels;
        // Input steps by the block's channel count and output by the take's, which is how surplus
        // channels fall away.
        for (std::size_t f = 0; f < n_take; ++f)
            for (std::size_t c = 0; c < width; ++c)
                rows[f * width + c] = static_cast<float>(in[f * block.channels + c]) * INT32_SCALE;
    } else {
        const float* in = block.float32().data() + first * block.channels;
        for (std::size_t f = 0; f < n_take; ++f)
            std::memcpy(rows + f * width, in + f * block.channels, width * sizeof(float));
    }
    // Stored last and with release order, so a reader that acquires the new count also sees the
    // samples it covers.
    lf.state_.loaded_samples.store(pos + static_cast<std::int64_t>(n_take), std::memory_order_release);
}

// ---- the worker's thread ----

void _input_stream_worker(const std::shared_ptr<LoadedFile>& lf, int device_idx, int n_channels, int sr,
                          const CaptureSeams& seams) {
    ResultQueue& queue = *seams.queue;
    audio::InputBroker& broker = *seams.broker;
    try {
        // Written before subscribing, so the log names the device even if the subscription fails.
        foundation::write_err(opening_line(query_device(*seams.backend, device_idx), device_idx, n_channels, sr));
        // The callback holds a share of this object, which keeps it alive for as long as the
        // subscriber does.
        auto capture = std::make_shared<TakeCapture>(lf, broker);
        const audio::Subscriber subscriber = broker.subscribe(
            audio::make_subscriber([capture](const audio::CaptureBlock& block, std::string_view dtype_name) {
                capture->_on_chunk(block, dtype_name);
            }),
            device_idx, n_channels, sr);

        std::int64_t last_post = 0;
        // At 48000 Hz this is 2400 samples. The minimum of 1 keeps a very low rate from posting
        // when nothing new has arrived.
        const std::int64_t progress_samples =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(PROGRESS_S * static_cast<double>(sr)));
        try {
            while (!lf->cancel() && lf->loaded_samples() < capture->n_total() && !capture->failed()) {
                seams.sleep(POLL_S);
                // Throwing here goes through the handler below, so a silent stream is unsubscribed
                // before its error is posted.
                if (broker.check_first_callback_timeout()) throw CaptureError(watchdog_message());
                const std::int64_t cur = lf->loaded_samples();
                if (cur - last_post >= progress_samples) {
                    queue.put(LoadProgressMessage{lf->key(), cur, {}});
                    last_post = cur;
                }
            }
        } catch (...) {
            // Without this the broker would go on calling into a take the worker has given up.
            broker.unsubscribe(subscriber);
            throw;
        }
        // Once this returns the callback never runs again: the count and the error slot are final.
        broker.unsubscribe(subscriber);
        // A failure outranks cancelling and a full take. A take that was only cancelled goes on
        // and is reported as done with the samples it has.
        if (capture->failed()) throw CaptureError(capture->error_message());

        const std::int64_t captured = lf->loaded_samples();
        const std::array<foundation::Placeholder, 2> values{
            {{"n", captured}, {"t", static_cast<double>(captured) / static_cast<double>(sr)}}};
        foundation::write_err(
            foundation::fill_placeholders("[recorder] worker done, captured {n} samples ({t:.2f}s)\n", values));
        queue.put(LoadDoneMessage{lf->key(), captured, read_label_sections(lf->path(), lf->sample_rate())});
    } catch (const std::exception& error) {
        // Standard exceptions from the subscription, the loop or the label reading all end here,
        // so the window gets a message instead of the thread ending the program.
        foundation::write_err("[recorder] worker aborted: " + foundation::describe_error(error) + "\n");
        queue.put(LoadErrorMessage{lf->key(), error.what()});
    }
}

}  // namespace tarkel::gui
