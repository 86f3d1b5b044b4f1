#pragma once
#include "foundation/error.h"         // base of the error types
#include "kits/kit_interface.h"       // KitInterfacePtr, KitStream and ParamConfig held by the sources
#include "signal/algo_input_error.h"  // AlgoInputError, the refusal of a kit mode
#include "signal/audio_buffer.h"      // AudioView and AudioBuffer cross every source call
#include "signal/resampler.h"         // StreamResampler held by value, InvalidArgument

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Sources: everything a pane, the batch program or an analysis tool renders (a raw channel of a
// recording, a kit mode's output, a kit mode run below the recording's rate) is produced by a
// SourceStream fed the recording slice by slice. A consumer never learns which kind it drives; it
// follows one order:
//
//   std::unique_ptr<SourceStream> src = factory();            // one fresh source per pass
//   if (auto* c = dynamic_cast<ConfigurableSource*>(src.get())) c->set_config(track_config);
//   for (AudioView slice : slices) place(src->chunk(slice, sr));   // fewer frames than fed is normal
//   place(src->flush());
//   src->close();                                               // also after a failed chunk or flush
//
// No source creates a kit instance before its first chunk, so building factories costs nothing and
// a refused first slice leaves no instance behind. A source is driven by one thread at a time and,
// interrupt() aside, takes no lock; sources share no mutable state, so factories may be called
// from any thread.
namespace tarkel::kits {

using signal::AlgoInputError;

/// A non-empty track config was handed over for a source that takes none.
class NoConfigSource : public tarkel::Error {
public:
    NoConfigSource() : Error("this source takes no parameter config") {}
};

/// The protocol every source obeys (see the top of this file). Output frames are a plain vector
/// for a mono output, frames x channels otherwise.
class SourceStream {
public:
    virtual ~SourceStream() = default;
    /// Output frames for the next input slice (frames x channels at `sr` Hz); possibly 0 frames.
    /// May throw AlgoInputError when the kit cannot take the rate or the channels.
    [[nodiscard]] virtual signal::AudioBuffer chunk(signal::AudioView audio_slice, double sr) = 0;
    /// Frames still owed at the end of the input; called once, after the last chunk.
    [[nodiscard]] virtual signal::AudioBuffer flush() { return signal::AudioBuffer(); }
    /// Releases what the source holds; nothing else is called afterwards.
    virtual void close() {}
    /// The open plug-in stream this source drives, or null (none open, or none at all). Owned by
    /// the source; valid until close().
    [[nodiscard]] virtual KitStream* plugin_stream() const { return nullptr; }
    /// The creation parameters the source's option row pins (a copy), or none.
    [[nodiscard]] virtual std::optional<ParamConfig> creation_config() const { return std::nullopt; }
    /// The one call any thread may make while another drives the source: stops the kit call it
    /// runs now, or its next one (KitStream::interrupter), after which the source may only be
    /// closed. Ignored by a source that runs no kit or whose host cannot stop a call.
    virtual void interrupt() noexcept {}
};

/// A source that takes a track config: the second interface a consumer looks for.
class ConfigurableSource {
public:
    virtual ~ConfigurableSource() = default;
    /// This track's parameter values (or none), applied when the kit instance is created; only a
    /// call before the first chunk reaches the instance.
    virtual void set_config(std::optional<ParamConfig> config) = 0;
};

/// What a plug-in stream may also tell about its cost, for the drive profile. A host's KitStream
/// implements it beside KitStream; a stream that does not counts as having none of the figures.
class StreamCostCounters {
public:
    virtual ~StreamCostCounters() = default;
    /// Instructions executed by block processing since the stream opened (set-up excluded);
    /// none for a native stream or while metering is off.
    [[nodiscard]] virtual std::optional<std::int64_t> fuel_consumed() const = 0;
    /// Instructions spent creating and configuring the instance; none in the same cases.
    [[nodiscard]] virtual std::optional<std::int64_t> fuel_setup() const = 0;
    /// The stream's processing block in frames.
    [[nodiscard]] virtual std::optional<std::int64_t> block_size() const = 0;
};

/// Creates one fresh, independent source per call; carries the two optional attributes consumers
/// size their output by. Holds only immutable data: callable from any thread, also concurrently.
struct SourceFactory {
    std::function<std::unique_ptr<SourceStream>()> make{};
    /// The rate in Hz of the frames its sources emit; none: the rate of their input.
    std::optional<int> output_sample_rate{};
    /// The columns of a multichannel output; none: one channel, a plain vector.
    std::optional<int> output_channels{};

    [[nodiscard]] std::unique_ptr<SourceStream> operator()() const { return make(); }
};

/// The raw-channel source: one column of each slice as a plain vector, at any rate.
class ChannelPassthrough final : public SourceStream {
public:
    /// Throws InvalidArgument for a negative column.
    explicit ChannelPassthrough(int channel);
    /// Throws InvalidArgument when the slice has no column `channel` (never AlgoInputError).
    [[nodiscard]] signal::AudioBuffer chunk(signal::AudioView audio_slice, double sr) override;

private:
    int channel_;
};

/// A factory of raw-channel sources for `channel`; it carries neither attribute.
[[nodiscard]] SourceFactory _channel_factory(int channel);

/// Runs one kit ABI interface as a source. Input `cols[i]` feeds algorithm input i (LOOPBACK_ZEROS
/// feeds silence); every slice is checked against the rate and the columns before anything is
/// opened, and the stream (the kit instance) opens on the first slice that passes.
class PluginSource final : public SourceStream, public ConfigurableSource {
public:
    /// `sample_rate` none or 0: the interface's highest rate. `config`: the creation parameters
    /// the row pins (copied; an empty record counts as none). Opens nothing. Throws InvalidArgument
    /// for a negative column other than LOOPBACK_ZEROS.
    PluginSource(KitInterfacePtr plugin, std::vector<int> cols, int output_channel = 0,
                 std::optional<int> sample_rate = std::nullopt,
                 const std::optional<ParamConfig>& config = std::nullopt);

    void set_config(std::optional<ParamConfig> config) override;
    /// Throws AlgoInputError "<version> runs at <rate> Hz; got <sr> Hz." or "<version>: requested
    /// channels [a, b] but input only has <n> channel(s).", and what the host throws on opening.
    [[nodiscard]] signal::AudioBuffer chunk(signal::AudioView audio_slice, double sr) override;
    [[nodiscard]] signal::AudioBuffer flush() override;
    /// Closes the open stream once; a failed close keeps it, so a second close tries again.
    void close() override;
    [[nodiscard]] KitStream* plugin_stream() const override { return stream_.get(); }
    [[nodiscard]] std::optional<ParamConfig> creation_config() const override { return baked_config_; }
    /// Before the stream opens, the request waits and stops the stream's first call.
    void interrupt() noexcept override;

    /// The configuration the stream opens with: the track's values, the pinned ones winning.
    [[nodiscard]] std::optional<ParamConfig> _merged_config() const;
    [[nodiscard]] int sample_rate() const noexcept { return sample_rate_; }

private:
    KitInterfacePtr plugin_;
    std::vector<int> cols_;
    int output_channel_;
    int sample_rate_;
    std::unique_ptr<KitStream> stream_;
    // The input columns of the last chunk, kept with their capacity for the next one: fresh
    // buffers of a chunk's size each time cost as much in page faults as a kit's processing.
    std::vector<std::vector<float>> gathered_;
    std::optional<ParamConfig> baked_config_;
    std::optional<ParamConfig> config_;
    // interrupt() comes from any thread: the mutex guards the two members after it.
    std::mutex interrupt_mutex_;
    bool interrupt_requested_ = false;
    std::function<void()> interrupter_;
};

/// A factory of plug-in sources over `iface` (see PluginSource); the columns are copied once.
/// Carries `output_channels` (the interface's outputs) for a polyphonic interface, never
/// `output_sample_rate`. Throws InvalidArgument as PluginSource does, when it is built.
[[nodiscard]] SourceFactory _bundled_plugin_factory(KitInterfacePtr iface, const std::vector<int>& cols,
                                                    int output_channel = 0,
                                                    const std::optional<ParamConfig>& config = std::nullopt,
                                                    std::optional<int> sample_rate = std::nullopt);

/// Runs a wrapped source below the input rate: every slice is downsampled (all columns through one
/// filter state) and fed on at the lower rate. The filter delay is not compensated.
class ResampledSource final : public SourceStream, public ConfigurableSource {
public:
    /// Throws InvalidArgument "bad rates: ..." for a rate of 0 or below.
    ResampledSource(std::unique_ptr<SourceStream> inner, double in_rate, double out_rate);

    /// Passed on when the wrapped source takes a config; ignored otherwise.
    void set_config(std::optional<ParamConfig> config) override;
    /// Throws AlgoInputError "resampled source expects <in> Hz input; got <sr> Hz." before anything
    /// is fed; InvalidArgument when the channel count changes; the wrapped source's errors.
    [[nodiscard]] signal::AudioBuffer chunk(signal::AudioView audio_slice, double sr) override;
    /// The filter tail run through the wrapped source, followed by the wrapped source's flush.
    [[nodiscard]] signal::AudioBuffer flush() override;
    void close() override { inner_->close(); }
    [[nodiscard]] KitStream* plugin_stream() const override { return inner_->plugin_stream(); }
    [[nodiscard]] std::optional<ParamConfig> creation_config() const override { return inner_->creation_config(); }
    void interrupt() noexcept override { inner_->interrupt(); }

private:
    std::unique_ptr<SourceStream> inner_;
    std::int64_t in_rate_;
    std::int64_t out_rate_;
    signal::StreamResampler rs_;
};

/// Wraps `factory` so its sources take `in_rate` and run and emit at `out_rate`; carries
/// `output_sample_rate` = `out_rate` and passes `output_channels` on.
[[nodiscard]] SourceFactory _resampled_factory(SourceFactory factory, double in_rate, double out_rate);

}  // namespace tarkel::kits
