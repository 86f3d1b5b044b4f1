/*
 * Turns slices of input audio into output buffers through sources fed chunk by chunk: one copies a
 * single channel, one routes columns into a plug-in stream, and one resamples the input before a
 * wrapped source. The factory functions check their arguments early and return a closure that
 * builds a new source on each call. A plug-in source opens its stream at the first chunk, so
 * configuration has to be set before that, and flush comes after the last chunk and before close.
 * The interrupter and its request flag are shared between the rendering thread and whichever
 * thread calls interrupt, under one mutex.
 */
#include "kits/processing_sources.h"

#include "foundation/text.h"
#include "kits/kit_registry.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

namespace tarkel::kits {
using signal::AudioBuffer;
using signal::AudioView;
using signal::InvalidArgument;

namespace {

constexpr int SILENT_COLUMN = LOOPBACK_ZEROS;

// A rate as the user passed it: 48000 as "48000", 44100.5 as "44100.5".
std::string rate_text(double sr) { return foundation::format_g(sr, 17); }

// The bound lies just below the largest 64-bit integer (about 9.22e18), so the cast is always
// defined; NaN and infinity are refused first. 44100.5 becomes 44100 and 0.5 becomes 0.
std::int64_t rate_as_int(double sr) {
    if (!std::isfinite(sr) || std::abs(sr) > 9.0e18)
        throw InvalidArgument("sample rate " + rate_text(sr) + " is not a number of Hz");
    return static_cast<std::int64_t>(sr);  // truncates toward zero, as the rate rules say
}

// Only the lower bound can be checked here. How many channels a slice has is known only in
// PluginSource::chunk, which checks the upper one.
void check_columns(const std::vector<int>& cols) {
    for (int c : cols)
        if (c < 0 && c != SILENT_COLUMN)
            throw InvalidArgument("input column " + std::to_string(c) + " is not a channel (only " +
                                  std::to_string(SILENT_COLUMN) + " feeds silence)");
}

AudioBuffer to_buffer(KitStreamOutput out) {
    // A polyphonic result stays a matrix even with one column. A negative column count is raised
    // to 0, since the cast would otherwise turn it into a huge size.
    if (out.poly)
        return AudioBuffer::matrix(std::move(out.samples), static_cast<std::size_t>(std::max(out.columns, 0)));
    if (out.columns != 1)
        throw InternalError("a mono plug-in stream returned " + std::to_string(out.columns) + " columns");
    return AudioBuffer::vector(std::move(out.samples));
}

}  // namespace

// ---- raw-channel source ----

ChannelPassthrough::ChannelPassthrough(int channel) : channel_(channel) {
    // chunk casts the channel to an unsigned type and relies on this check.
    if (channel < 0) throw InvalidArgument("channel " + std::to_string(channel) + " is not a column index");
}

AudioBuffer ChannelPassthrough::chunk(AudioView audio_slice, double /*sr: any rate will do*/) {
    const std::size_t n_ch = audio_slice.channels();
    const auto c = static_cast<std::size_t>(channel_);
    if (c >= n_ch)
        throw InvalidArgument("channel " + std::to_string(channel_) + " is out of range for a slice of " +
                              std::to_string(n_ch) + " channel(s)");
    // Filled as it grows: a sized vector would clear every sample first, only to overwrite it.
    std::vector<float> column;
    column.reserve(audio_slice.frames());
    for (std::size_t f = 0; f < audio_slice.frames(); ++f) column.push_back(audio_slice(f, c));
    return AudioBuffer::vector(std::move(column));
}

SourceFactory _channel_factory(int channel) {
    if (channel < 0)  // refused now rather than at the first render
        throw InvalidArgument("channel " + std::to_string(channel) + " is not a column index");
    return SourceFactory{[channel] { return std::make_unique<ChannelPassthrough>(channel); }, std::nullopt,
                         std::nullopt};
}

// ---- plug-in source ----

PluginSource::PluginSource(KitInterfacePtr plugin, std::vector<int> cols, int output_channel,
                           std::optional<int> sample_rate, const std::optional<ParamConfig>& config)
    : plugin_(std::move(plugin)), cols_(std::move(cols)), output_channel_(output_channel) {
    if (!plugin_) throw InternalError("plug-in source without an interface");
    if (cols_.empty()) throw InternalError("plug-in source without input columns");
    check_columns(cols_);
    // Neither a missing rate nor 0 is a choice, so both fall back to the plug-in's own rate.
    sample_rate_ = (sample_rate && *sample_rate != 0) ? *sample_rate : plugin_->sample_rate();
    if (config && !config->empty()) baked_config_ = *config;
}

// Takes effect when chunk next opens a stream; one already open keeps the configuration it was
// opened with.
void PluginSource::set_config(std::optional<ParamConfig> config) { config_ = std::move(config); }

// A request made before the stream exists is kept in the flag and delivered by chunk as soon as it
// has an interrupter. Nothing here clears the flag, so a stream opened after a close is
// interrupted too.
void PluginSource::interrupt() noexcept {
    std::lock_guard lock(interrupt_mutex_);
    interrupt_requested_ = true;
    if (interrupter_) interrupter_();
}

// Baked values win over those from set_config: baked a=2 with a=1, b=3 set gives a=2, b=3.
std::optional<ParamConfig> PluginSource::_merged_config() const {
    if (!baked_config_) return config_;
    ParamConfig merged = config_.value_or(ParamConfig{});
    for (const auto& [name, value] : *baked_config_) merged.insert_or_assign(name, value);
    return merged;
}

AudioBuffer PluginSource::chunk(AudioView audio_slice, double sr) {
    // Compared exactly, without truncation: a 44100 Hz source refuses 44100.5.
    if (sr != static_cast<double>(sample_rate_))
        throw AlgoInputError(plugin_->version() + " runs at " + std::to_string(sample_rate_) + " Hz; got " +
                             rate_text(sr) + " Hz.");
    const std::size_t n_ch = audio_slice.is_vector() ? 1 : audio_slice.channels();
    // The constructor refuses an empty column list, so there is always a maximum to dereference.
    const int highest = *std::max_element(cols_.begin(), cols_.end());
    // With silent columns alone the maximum is negative and must not reach the unsigned cast.
    // Columns {0, 3} on a two-channel slice fail, as 3 >= 2.
    if (highest >= 0 && static_cast<std::size_t>(highest) >= n_ch)
        throw AlgoInputError(plugin_->version() + ": requested channels " + foundation::literal_int_list(cols_) +
                             " but input only has " + std::to_string(n_ch) + " channel(s).");
    if (!stream_) {
        stream_ = plugin_->open_stream(output_channel_, _merged_config(), sample_rate_);
        // The stream is opened outside the lock, so interrupt() need not wait for it. Storing the
        // interrupter and testing the flag are one step under the lock: an earlier request is
        // delivered here, a later one by interrupt() itself.
        std::lock_guard lock(interrupt_mutex_);
        interrupter_ = stream_->interrupter();
        if (interrupt_requested_ && interrupter_) interrupter_();
    }

    // A slice whose columns are the stream's inputs in order is already what a host that takes
    // interleaved frames wants.
    bool in_order = cols_.size() == n_ch;
    // On two channels {0, 1} passes; {1, 0}, {0} or any silent column takes the gathering path
    // below.
    for (std::size_t i = 0; in_order && i < cols_.size(); ++i) in_order = cols_[i] == static_cast<int>(i);
    if (in_order) return to_buffer(stream_->chunk_interleaved(audio_slice.samples(), n_ch));

    // Otherwise each input goes contiguous; columns of a slice with several channels are
    // gathered, and a one-channel slice is handed over as it is.
    const std::size_t frames = audio_slice.frames();
    // One block of zeros serves every silent input. It is filled at most once per call, so spans
    // already pointing at it stay valid, and it must live until the stream has read them.
    std::vector<float> silence;
    gathered_.resize(cols_.size());
    std::vector<std::span<const float>> inputs(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        const int c = cols_[i];
        if (c == SILENT_COLUMN) {
            if (silence.size() != frames) silence.assign(frames, 0.0f);
            inputs[i] = silence;
        } else if (n_ch == 1) {
            // The range check above leaves 0 as the only real column here, so columns {0, 0} give
            // two inputs over the same samples.
            inputs[i] = audio_slice.samples();
        } else {
            std::vector<float>& col = gathered_[i];
            col.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) col[f] = audio_slice(f, static_cast<std::size_t>(c));
            inputs[i] = col;
        }
    }
    // A silence vector of 0 frames has no storage; every input still gets its (empty) span.
    return to_buffer(stream_->chunk(inputs));
}

AudioBuffer PluginSource::flush() {
    if (!stream_) return AudioBuffer();
    return to_buffer(stream_->flush());
}

// Repeated calls do nothing. Dropping the stream lets a later chunk open a new one.
void PluginSource::close() {
    if (!stream_) return;
    stream_->close();
    stream_.reset();
}

SourceFactory _bundled_plugin_factory(KitInterfacePtr iface, const std::vector<int>& cols, int output_channel,
                                      const std::optional<ParamConfig>& config, std::optional<int> sample_rate) {
    if (!iface) throw InternalError("plug-in factory without an interface");
    check_columns(cols);
    auto fixed_cols = std::make_shared<const std::vector<int>>(cols);
    auto fixed_config = std::make_shared<const std::optional<ParamConfig>>(config);
    SourceFactory factory;
    factory.make = [iface, fixed_cols, output_channel, fixed_config, sample_rate] {
        return std::make_unique<PluginSource>(iface, *fixed_cols, output_channel, sample_rate, *fixed_config);
    };
    // An unknown polyphony counts as mono and leaves the channel count unset.
    if (iface->polyphonic().value_or(false))
        factory.output_channels = static_cast<int>(iface->output_names().value_or(std::vector<std::string>{}).size());
    return factory;
}

// ---- resampled source ----

ResampledSource::ResampledSource(std::unique_ptr<SourceStream> inner, double in_rate, double out_rate)
    : inner_(std::move(inner)),
      in_rate_(rate_as_int(in_rate)),
      out_rate_(rate_as_int(out_rate)),
      rs_(static_cast<double>(in_rate_), static_cast<double>(out_rate_)) {
    // The resampler is built from the truncated rates, so the class must declare both rate members
    // before rs_.
    if (!inner_) throw InternalError("resampled source without a wrapped source");
}

void ResampledSource::set_config(std::optional<ParamConfig> config) {
    // A wrapped source that takes no configuration is left alone, and the configuration is dropped
    // without an error.
    if (auto* configurable = dynamic_cast<ConfigurableSource*>(inner_.get()))
        configurable->set_config(std::move(config));
}

// Rates are compared after truncation, so 44100.5 matches 44100. The wrapped source is given the
// whole-number output rate, which a PluginSource compares exactly.
AudioBuffer ResampledSource::chunk(AudioView audio_slice, double sr) {
    if (rate_as_int(sr) != in_rate_)
        throw AlgoInputError("resampled source expects " + std::to_string(in_rate_) + " Hz input; got " +
                             rate_text(sr) + " Hz.");
    const AudioBuffer down = rs_.process(audio_slice);
    return inner_->chunk(down.view(), static_cast<double>(out_rate_));
}

// The resampler's held-back frames must pass through the wrapped source before that source is
// flushed, or the end of the input would miss its processing. If the tail yields 100 frames and
// the inner flush 40, the result is those 100 followed by the 40.
AudioBuffer ResampledSource::flush() {
    AudioBuffer tail = rs_.flush();
    std::optional<AudioBuffer> out;
    if (tail.frames() > 0) {
        const AudioBuffer tail_matrix = tail.is_vector() ? std::move(tail).as_matrix() : std::move(tail);
        out = inner_->chunk(tail_matrix.view(), static_cast<double>(out_rate_));
    }
    AudioBuffer rest = inner_->flush();
    if (!out || out->frames() == 0) return rest;
    if (rest.frames() > 0) out->append(rest.view());
    return std::move(*out);
}

SourceFactory _resampled_factory(SourceFactory factory, double in_rate, double out_rate) {
    const std::int64_t in = rate_as_int(in_rate);
    const std::int64_t out = rate_as_int(out_rate);
    // Refused when the row is built rather than at its first render.
    if (in <= 0 || out <= 0) throw InvalidArgument("bad rates: " + std::to_string(in) + " -> " + std::to_string(out));
    SourceFactory wrapped;
    // Resampling changes the rate but not the number of outputs, so the wrapped factory's count
    // carries over. The result stays at the output rate; nothing converts it back.
    wrapped.output_channels = factory.output_channels;
    wrapped.output_sample_rate = static_cast<int>(out);
    wrapped.make = [inner = std::move(factory.make), in, out] {
        return std::make_unique<ResampledSource>(inner(), static_cast<double>(in), static_cast<double>(out));
    };
    return wrapped;
}

}  // namespace tarkel::kits
