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

// Copies `n` frames of `from` to frame `at` of `to`. Non-finite samples are replaced on the way, in
// the output buffer: the source's own buffer (which may be the caller's samples passed through)
// stays as it was.
void store_frames(const AudioBuffer& from, std::size_t n, AudioBuffer& to, std::size_t at) {
    const std::size_t ch = to.channels();
    const float* src = from.data();
    float* dst = to.data() + at * ch;
    const std::size_t count = n * ch;
    std::memcpy(dst, src, count * sizeof(float));
    if (std::all_of(src, src + count, [](float v) { return std::isfinite(v); })) return;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = dst[i];
        if (std::isnan(v))
            dst[i] = 0.0f;
        else if (std::isinf(v))
            dst[i] = v > 0 ? 1.0f : -1.0f;
    }
}

}  // namespace

void check_output_channels(const AudioBuffer& part, std::size_t n_out_ch) {
    if (part.channels() != n_out_ch)
        throw InvalidArgument("the source returned " + std::to_string(part.channels()) + " channel(s), " +
                              "its factory announced " + std::to_string(n_out_ch));
}

DriveResult drive_factory(AudioView audio, double sr, const SourceFactory& factory,
                          const std::optional<ParamConfig>& config, DriveProfile* profile, double chunk_seconds,
                          const std::function<void(std::size_t)>& consumed) {
    // Every division below is by the input rate: refuse a rate that is no positive whole number of
    // Hz first.
    if (!(sr >= 1.0) || sr > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        throw InvalidArgument("sample rate must be a positive number of Hz, got " + foundation::format_g(sr, 17));
    const auto in_sr = static_cast<std::int64_t>(sr);
    const auto n_total = static_cast<std::int64_t>(audio.frames());

    const std::int64_t out_sr = factory.output_sample_rate ? *factory.output_sample_rate : in_sr;
    if (out_sr < 0) throw InvalidArgument("output sample rate must not be negative, got " + std::to_string(out_sr));
    // ceil(n_total * out_sr / in_sr), exactly in integers.
    const std::int64_t n_out_total = (n_total * out_sr + in_sr - 1) / in_sr;
    const std::int64_t n_out_ch = factory.output_channels ? *factory.output_channels : 1;
    if (n_out_ch < 1) throw InvalidArgument("output channels must be 1 or more, got " + std::to_string(n_out_ch));
    AudioBuffer out =
        n_out_ch == 1 ? AudioBuffer::vector(static_cast<std::size_t>(n_out_total))
                      : AudioBuffer::matrix(static_cast<std::size_t>(n_out_total), static_cast<std::size_t>(n_out_ch));
    // A long run's output is a large block of fresh pages: they are faulted in on workers while
    // the source processes the first chunks, not one by one as the chunks are stored.
    const signal::PagePopulator populate(out);

    const double per_chunk = chunk_seconds * sr;
    std::int64_t chunk_samples = 1;
    if (per_chunk >= 1.0)
        chunk_samples = per_chunk >= static_cast<double>(std::max<std::int64_t>(n_total, 1))
                            ? std::max<std::int64_t>(n_total, 1)
                            : static_cast<std::int64_t>(per_chunk);

    std::unique_ptr<SourceStream> source = factory();
    if (!source) throw InternalError("a source factory returned no source");
    if (config && !config->empty()) {
        auto* configurable = dynamic_cast<ConfigurableSource*>(source.get());
        if (!configurable) throw NoConfigSource();
        configurable->set_config(config);
    }

    const auto t0 = std::chrono::steady_clock::now();
    const auto n_ch_out = static_cast<std::size_t>(n_out_ch);
    std::size_t out_start = 0;
    try {
        auto take = [&](const AudioBuffer& part) {
            if (part.frames() == 0)  // an empty part of any shape adds nothing
                return;
            check_output_channels(part, n_ch_out);
            const std::size_t n_take = std::min(part.frames(), static_cast<std::size_t>(n_out_total) - out_start);
            if (n_take > 0) store_frames(part, n_take, out, out_start);
            out_start += n_take;
        };
        for (std::int64_t start = 0; start < n_total;) {
            const std::int64_t end = std::min(start + chunk_samples, n_total);
            take(
                source->chunk(audio.slice(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), sr));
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
    std::exception_ptr release_error;
    try {
        source->close();
    } catch (...) {  // the output is complete; a failing release does not undo it
        release_error = std::current_exception();
    }

    if (out_start == static_cast<std::size_t>(n_out_total)) return DriveResult{std::move(out), out_sr, release_error};
    AudioBuffer result =
        n_out_ch == 1
            ? AudioBuffer::vector(std::vector<float>(out.data(), out.data() + out_start))
            : AudioBuffer::matrix(std::vector<float>(out.data(), out.data() + out_start * n_ch_out), n_ch_out);
    return DriveResult{std::move(result), out_sr, release_error};
}

}  // namespace tarkel::kits
