#include "kits/drive_loop.h"

#include "foundation/text.h"
#include "signal/page_populator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace tarkel::kits {
using signal::AudioBuffer;
using signal::AudioView;
using signal::InvalidArgument;

namespace {

bool all_finite(const float* samples, std::size_t count) {
    return std::all_of(samples, samples + count, [](float v) { return std::isfinite(v); });
}

// NaN becomes 0, +inf 1 and -inf -1; finite samples stay as they are.
void replace_non_finite(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        if (std::isnan(v))
            samples[i] = 0.0f;
        else if (std::isinf(v))
            samples[i] = v > 0 ? 1.0f : -1.0f;
    }
}

// Copies `n` frames of `from` to frame `at` of `to`. Non-finite samples are replaced on the way, in
// the output buffer: the source's own buffer (which may be the caller's samples passed through)
// stays as it was.
void store_frames(const AudioBuffer& from, std::size_t n, AudioBuffer& to, std::size_t at) {
    const std::size_t count = n * to.channels();
    float* dst = to.data() + at * to.channels();
    std::memcpy(dst, from.data(), count * sizeof(float));
    if (!all_finite(from.data(), count)) replace_non_finite(dst, count);
}

}  // namespace

void check_output_channels(const AudioBuffer& part, std::size_t n_out_ch) {
    if (part.channels() != n_out_ch)
        throw InvalidArgument("the source returned " + std::to_string(part.channels()) + " channel(s), " +
                              "its factory announced " + std::to_string(n_out_ch));
}

namespace {

// What a run of `n_total` input frames at `sr` gives: the rates, the most output frames it keeps
// and their columns. Throws InvalidArgument for a rate or a factory announcement it cannot take.
struct Plan {
    std::int64_t in_sr = 0;
    std::int64_t out_sr = 0;
    std::int64_t n_out_total = 0;
    std::int64_t n_out_ch = 1;
    std::int64_t chunk_samples = 1;
};

Plan plan_run(std::int64_t n_total, double sr, const SourceFactory& factory, double chunk_seconds) {
    // Every division below is by the input rate: refuse a rate that is no positive whole number of
    // Hz first.
    if (!(sr >= 1.0) || sr > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw InvalidArgument("sample rate must be a positive number of Hz, got " + foundation::format_g(sr, 17));
    Plan plan;
    plan.in_sr = static_cast<std::int64_t>(sr);
    plan.out_sr = factory.output_sample_rate ? *factory.output_sample_rate : plan.in_sr;
    if (plan.out_sr < 0)
        throw InvalidArgument("output sample rate must not be negative, got " + std::to_string(plan.out_sr));
    // ceil(n_total * out_sr / in_sr), exactly in integers.
    plan.n_out_total = (n_total * plan.out_sr + plan.in_sr - 1) / plan.in_sr;
    plan.n_out_ch = factory.output_channels ? *factory.output_channels : 1;
    if (plan.n_out_ch < 1)
        throw InvalidArgument("output channels must be 1 or more, got " + std::to_string(plan.n_out_ch));
    const double per_chunk = chunk_seconds * sr;
    if (per_chunk >= 1.0)
        plan.chunk_samples = per_chunk >= static_cast<double>(std::max<std::int64_t>(n_total, 1))
                                 ? std::max<std::int64_t>(n_total, 1)
                                 : static_cast<std::int64_t>(per_chunk);
    return plan;
}

// The loop itself: `rows(start, n)` gives each input range, `consumed` (when given) hears the
// frames fed after each chunk, `store(part, n, at)` keeps the first `n` frames of a source output
// as output frames from `at` on. The result's frames are those stored; its output stays empty.
template <class Rows, class Store>
DriveResult drive(std::int64_t n_total, double sr, const Plan& plan, const SourceFactory& factory,
                  const std::optional<ParamConfig>& config, DriveProfile* profile, Rows rows,
                  const std::function<void(std::size_t)>& consumed, Store store) {
    std::unique_ptr<SourceStream> source = factory();
    if (!source) throw InternalError("a source factory returned no source");
    if (config && !config->empty()) {
        auto* configurable = dynamic_cast<ConfigurableSource*>(source.get());
        if (!configurable) throw NoConfigSource();
        configurable->set_config(config);
    }

    const auto t0 = std::chrono::steady_clock::now();
    const auto n_ch_out = static_cast<std::size_t>(plan.n_out_ch);
    const auto n_out_total = static_cast<std::size_t>(plan.n_out_total);
    std::size_t out_start = 0;
    try {
        auto take = [&](const AudioBuffer& part) {
            if (part.frames() == 0)  // an empty part of any shape adds nothing
                return;
            check_output_channels(part, n_ch_out);
            const std::size_t n_take = std::min(part.frames(), n_out_total - out_start);
            if (n_take > 0) store(part, n_take, out_start);
            out_start += n_take;
        };
        for (std::int64_t start = 0; start < n_total;) {
            const std::int64_t end = std::min(start + plan.chunk_samples, n_total);
            take(source->chunk(rows(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), sr));
            start = end;
            if (consumed) consumed(static_cast<std::size_t>(start));
        }
        take(source->flush());

        if (profile) {
            profile->wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const KitStream* stream = source->plugin_stream();  // before close, which drops it
            const auto* counters = dynamic_cast<const StreamCostCounters*>(stream);
            profile->instructions = counters ? counters->fuel_consumed() : std::nullopt;
            profile->setup_instructions = counters ? counters->fuel_setup() : std::nullopt;
            profile->block_size = counters ? counters->block_size() : std::nullopt;
            profile->creation_config = source->creation_config();
        }
    } catch (...) {
        try {
            source->close();
        } catch (...) {  // the error that ended the run is the one to report
        }
        throw;
    }
    DriveResult result;
    result.out_sr = plan.out_sr;
    result.frames = out_start;
    try {
        source->close();
    } catch (...) {  // the output is complete; a failing release does not undo it
        result.release_error = std::current_exception();
    }
    return result;
}

}  // namespace

DriveResult drive_factory(AudioView audio, double sr, const SourceFactory& factory,
                          const std::optional<ParamConfig>& config, DriveProfile* profile, double chunk_seconds,
                          const std::function<void(std::size_t)>& consumed) {
    const auto n_total = static_cast<std::int64_t>(audio.frames());
    const Plan plan = plan_run(n_total, sr, factory, chunk_seconds);
    const auto n_out_total = static_cast<std::size_t>(plan.n_out_total);
    const auto n_ch_out = static_cast<std::size_t>(plan.n_out_ch);
    AudioBuffer out = n_ch_out == 1 ? AudioBuffer::vector(n_out_total) : AudioBuffer::matrix(n_out_total, n_ch_out);
    // A long run's output is a large block of fresh pages: they are faulted in on workers while
    // the source processes the first chunks, not one by one as the chunks are stored.
    const signal::PagePopulator populate(out);

    DriveResult result = drive(
        n_total, sr, plan, factory, config, profile,
        [&](std::size_t start, std::size_t n) { return audio.slice(start, n); }, consumed,
        [&](const AudioBuffer& part, std::size_t n, std::size_t at) { store_frames(part, n, out, at); });
    const std::size_t out_start = result.frames;
    if (out_start == n_out_total) {
        result.output = std::move(out);
        return result;
    }
    result.output = n_ch_out == 1 ? AudioBuffer::vector(std::vector<float>(out.data(), out.data() + out_start))
                                  : AudioBuffer::matrix(
                                        std::vector<float>(out.data(), out.data() + out_start * n_ch_out), n_ch_out);
    return result;
}

DriveResult drive_blocks(const BlockInput& input, double sr, const SourceFactory& factory, const OutputSink& sink,
                         const std::optional<ParamConfig>& config, DriveProfile* profile, double chunk_seconds) {
    const auto n_total = static_cast<std::int64_t>(input.frames);
    const Plan plan = plan_run(n_total, sr, factory, chunk_seconds);
    const auto n_ch_out = static_cast<std::size_t>(plan.n_out_ch);
    std::vector<float> cleaned;  // a chunk's output with its non-finite samples replaced
    auto rows = [&](std::size_t start, std::size_t n) {
        const AudioView view = input.rows(start, n);
        if (view.frames() != n || view.channels() != input.channels)
            throw InternalError("a block input gave another range than was asked for");
        return view;
    };
    return drive(n_total, sr, plan, factory, config, profile, rows, {},
                 [&](const AudioBuffer& part, std::size_t n, std::size_t) {
                     const float* samples = part.data();
                     const std::size_t count = n * n_ch_out;
                     if (!all_finite(samples, count)) {
                         cleaned.assign(samples, samples + count);
                         replace_non_finite(cleaned.data(), count);
                         samples = cleaned.data();
                     }
                     sink(n_ch_out == 1 ? AudioView::vector(std::span<const float>(samples, count))
                                        : AudioView::matrix(samples, n, n_ch_out));
                 });
}

}  // namespace tarkel::kits
