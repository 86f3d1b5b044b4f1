/*
 * Checks the audio sources that feed kits, the loop that drives them over a recording, and the
 * option rows built from the kit registry. A SourceFactory makes a SourceStream, which takes
 * chunks, then a flush, then close; the resampled source wraps another source, and drive_factory
 * or drive_blocks runs the whole sequence. Fakes write what reaches them into a log owned by the
 * test or the fake kit, so that log has to outlive the streams using it. Many expected numbers
 * rest on ramp, where a sample's value tells its frame and column.
 */
#include "kits/processors.h"
#include "foundation/thread_launcher.h"
#include "kits/drive_loop.h"
#include "kits/kit_registry_adapters.h"
#include "kits/kit_registry_wrappers.h"
#include "kits/processing_sources.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/wasm_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::kits {
using foundation::parse_json;
using signal::AudioBuffer;
using signal::AudioView;
using signal::InvalidArgument;

namespace {

// ---- fixtures ----

// frames x channels where sample (f, c) = f + 100 * c: any column or frame can be told apart.
AudioBuffer ramp(std::size_t frames, std::size_t channels) {
    AudioBuffer b = AudioBuffer::matrix(frames, channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) b(f, c) = static_cast<float>(f) + 100.0f * static_cast<float>(c);
    return b;
}

std::vector<float> to_vec(const AudioBuffer& b) { return {b.samples().begin(), b.samples().end()}; }

// Shared by the streams of one fake kit and kept outside them, so a test can still read it after a
// stream is closed and destroyed. Assigning an empty log resets it between rows.
struct StreamLog {
    int opens = 0;
    int closes = 0;
    // Raised by open_stream and lowered by a close that succeeds, so zero at the end means no
    // stream was left open.
    int open_streams = 0;
    bool close_throws = false;
    std::optional<ParamConfig> opened_config;
    std::optional<int> opened_rate;
    int opened_output = -1;
    // Holds copies of the samples, because the spans handed to chunk are views into the caller's
    // memory and need not stay valid after the call.
    std::vector<std::vector<std::vector<float>>> chunk_inputs;  // per chunk, per input
    // Meant for comparing addresses, to see whether two inputs share one buffer. The memory behind
    // them may be gone once chunk has returned, so they must not be read through.
    std::vector<const float*> chunk_input_data;                 // data pointers of the last chunk
};

// A block kit: it emits only whole blocks of `block` frames, each output frame the sum of its
// inputs (per output o: the sum times o + 1); flush zero-pads the incomplete block.
class FakeStream : public KitStream, public StreamCostCounters {
public:
    // A mono stream produces one column however many outputs the kit names, and output_channel
    // then picks the factor applied to it. A polyphonic stream produces a column for every output
    // and ignores output_channel.
    FakeStream(StreamLog& log, int block, int outputs, bool poly, int output_channel)
        : log_(log), block_(block), outputs_(poly ? outputs : 1), poly_(poly), output_channel_(output_channel) {}

    KitStreamOutput chunk(std::span<const std::span<const float>> inputs) override {
        std::vector<std::vector<float>> copy;
        // Cleared on each call so that the pointers describe the latest chunk, while chunk_inputs
        // goes on growing across calls.
        log_.chunk_input_data.clear();
        for (auto in : inputs) {
            copy.emplace_back(in.begin(), in.end());
            log_.chunk_input_data.push_back(in.data());
        }
        log_.chunk_inputs.push_back(copy);
        const std::size_t n = inputs.empty() ? 0 : inputs[0].size();
        for (std::size_t f = 0; f < n; ++f) {
            float sum = 0;
            for (auto in : inputs) sum += in[f];
            pending_.push_back(sum);
        }
        // Integer division rounds down to whole blocks. With a block of 4 and 6 frames pending, 6
        // / 4 * 4 gives 4, so 4 frames leave now and 2 wait for the next chunk or the flush.
        return take(pending_.size() / static_cast<std::size_t>(block_) * static_cast<std::size_t>(block_));
    }
    KitStreamOutput flush() override {
        // Hands out exactly the frames still pending, so 2 waiting frames come back as 2, and an
        // empty queue gives an empty output.
        const std::size_t n = pending_.size();
        return take(n);
    }
    void close() override {
        // Counted before the throw, so a failed attempt shows in closes while open_streams stays
        // up. One failure followed by one success therefore leaves closes at 2 and open_streams at
        // 0.
        ++log_.closes;
        if (log_.close_throws) throw tarkel::Error("cannot free the instance");
        --log_.open_streams;
    }
    // Fixed figures that ProfileFigures looks for again in the drive profile, which proves that
    // they travelled from the stream and were not computed on the way.
    std::optional<std::int64_t> fuel_consumed() const override { return 1234; }
    std::optional<std::int64_t> fuel_setup() const override { return 56; }
    std::optional<std::int64_t> block_size() const override { return block_; }

private:
    // Removes the first n pending sums and writes them frame by frame, with the columns of a frame
    // side by side. A sum of 3 becomes 3, 6 in a polyphonic stream with two outputs, and a single
    // 6 in a mono stream opened for output 1.
    KitStreamOutput take(std::size_t n) {
        KitStreamOutput out;
        out.poly = poly_;
        out.columns = outputs_;
        for (std::size_t f = 0; f < n; ++f)
            for (int o = 0; o < outputs_; ++o)
                out.samples.push_back(pending_[f] * static_cast<float>((poly_ ? o : output_channel_) + 1));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return out;
    }
    StreamLog& log_;
    int block_;
    int outputs_;
    bool poly_;
    int output_channel_;
    std::vector<float> pending_;
};

struct FakeKit : KitInterface {
    // Mutable because open_stream is const yet has to record the call. The streams keep a
    // reference to this member, so the kit must live longer than any stream it opened.
    mutable StreamLog log;
    int block = 4;
    int rate = 48000;
    int inputs = 2;
    bool poly = false;
    std::vector<std::string> outputs{"A", "B"};

    std::vector<int> quonn_channels() const override { return {}; }
    std::string version() const override { return "kit-1.2"; }
    std::string category() const override { return "Fake"; }
    std::string name() const override { return "Mix"; }
    int n_inputs() const override { return inputs; }
    int sample_rate() const override { return rate; }
    std::vector<int> loopback_channels() const override {
        return std::vector<int>(static_cast<std::size_t>(inputs), 15);
    }
    std::vector<int> wav_channels() const override { return {0, 1}; }
    std::vector<int> audiodev_channels() const override { return {0, 1}; }
    std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                           std::optional<int> sample_rate) const override {
        ++log.opens;
        ++log.open_streams;
        log.opened_config = std::move(config);
        log.opened_rate = sample_rate;
        log.opened_output = output_channel;
        // The full number of outputs is passed even for a mono kit; the FakeStream constructor
        // reduces it to one column.
        return std::make_unique<FakeStream>(log, block, static_cast<int>(outputs.size()), poly, output_channel);
    }
    void close() const override {}
    std::optional<std::vector<std::string>> output_names() const override { return outputs; }
    std::optional<bool> polyphonic() const override { return poly; }
};

// A source that records what reaches it: frames and rate of every chunk, set_config, close.
struct RecorderLog {
    std::vector<std::size_t> chunk_frames;
    std::vector<std::size_t> chunk_channels;
    std::vector<double> chunk_rates;
    std::vector<float> fed;  // column 0 of everything fed
    int flushes = 0;
    int closes = 0;
    std::optional<ParamConfig> config;
    int set_configs = 0;
};

// Answers each chunk with column 0 of its input, frame for frame, so output can be compared with
// input directly. Being a ConfigurableSource as well, it can receive a track's parameters, unlike
// a raw channel source.
class RecorderSource : public SourceStream, public ConfigurableSource {
public:
    explicit RecorderSource(RecorderLog& log, std::size_t flush_frames = 0) : log_(log), flush_frames_(flush_frames) {}
    AudioBuffer chunk(AudioView x, double sr) override {
        log_.chunk_frames.push_back(x.frames());
        log_.chunk_channels.push_back(x.channels());
        log_.chunk_rates.push_back(sr);
        for (std::size_t f = 0; f < x.frames(); ++f) log_.fed.push_back(x(f, 0));
        std::vector<float> col(x.frames());
        for (std::size_t f = 0; f < x.frames(); ++f) col[f] = x(f, 0);
        return AudioBuffer::vector(std::move(col));
    }
    AudioBuffer flush() override {
        ++log_.flushes;
        // The value 7 marks frames that came from flush, so a test can tell them from the samples
        // passed through by chunk.
        return AudioBuffer::vector(std::vector<float>(flush_frames_, 7.0f));
    }
    void close() override { ++log_.closes; }
    void set_config(std::optional<ParamConfig> config) override {
        ++log_.set_configs;
        log_.config = std::move(config);
    }

private:
    RecorderLog& log_;
    std::size_t flush_frames_;
};

// ---- raw-channel source ----

TEST(ChannelSource, ExtractsOneColumnAsPlainVectorAtAnyRate) {
    const AudioBuffer in = ramp(10, 4);
    const SourceFactory factory = _channel_factory(2);
    // Both fields stay empty for a raw channel: the drive loop then takes the input rate as the
    // output rate and expects a plain vector.
    EXPECT_FALSE(factory.output_sample_rate);
    EXPECT_FALSE(factory.output_channels);
    auto a = factory();
    auto b = factory();
    EXPECT_NE(a.get(), b.get());
    // Not being configurable has a visible effect later: drive_factory refuses a parameter config
    // with content for this source, as ConfigHandOver shows.
    EXPECT_EQ(dynamic_cast<ConfigurableSource*>(a.get()), nullptr);

    for (double sr : {16000.0, 48000.0}) {
        const AudioBuffer out = a->chunk(in, sr);
        ASSERT_TRUE(out.is_vector());
        ASSERT_EQ(out.frames(), 10u);
        for (std::size_t f = 0; f < 10; ++f) EXPECT_EQ(out.samples()[f], in(f, 2));
    }
    // Zero frames come with a null data pointer, so the source must not touch the samples before
    // it has looked at the frame count. The answer is still a vector, with length zero.
    const AudioBuffer empty = a->chunk(AudioView::matrix(nullptr, 0, 4), 48000);
    EXPECT_TRUE(empty.is_vector());
    EXPECT_EQ(empty.frames(), 0u);
    const AudioBuffer tail = a->flush();
    EXPECT_TRUE(tail.is_vector());
    EXPECT_EQ(tail.frames(), 0u);
    EXPECT_EQ(a->plugin_stream(), nullptr);
    EXPECT_FALSE(a->creation_config());
    a->close();
    a->close();
}

// A column that is too high can only be noticed when a slice arrives, because the factory does not
// know its width: column 4 of 4 is one past the last valid index 3. A negative column is wrong for
// any width and is refused when the factory is built. AlgoInputError is caught first so that it
// could not pass for the plain argument error.
TEST(ChannelSource, ColumnOutsideTheSliceIsAnIndexErrorNotAKitRefusal) {
    auto src = _channel_factory(4)();
    const AudioBuffer in = ramp(3, 4);
    try {
        (void)src->chunk(in, 48000);
        FAIL() << "no error";
    } catch (const AlgoInputError&) {
        FAIL() << "reported as a kit refusal";
    } catch (const InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "channel 4 is out of range for a slice of 4 channel(s)");
    }
    EXPECT_THROW((void)_channel_factory(-1), InvalidArgument);
}

// ---- plug-in source ----

TEST(PluginSource, RefusedSliceCreatesNoInstance) {
    auto kit = std::make_shared<FakeKit>();
    struct Row {
        const char* name;
        std::vector<int> cols;
        std::optional<int> rate;
        std::size_t channels;
        double sr;
        const char* message;
    };
    // Covers both checks a slice has to pass. The rate is compared with the requested one, or with
    // the kit's own 48000 when the request is 0. For the columns the highest index must be below
    // the slice width, so column 3 of 3 and column 2 of 2 fail, while -1 for silence never causes
    // a refusal.
    const std::vector<Row> rows{
        {"rate", {0, 1}, 16000, 2, 48000, "kit-1.2 runs at 16000 Hz; got 48000 Hz."},
        {"columns",
         {0, 3},
         std::nullopt,
         3,
         48000,
         "kit-1.2: requested channels [0, 3] but input only has 3 channel(s)."},
        {"columns with silence",
         {-1, 2},
         std::nullopt,
         2,
         48000,
         "kit-1.2: requested channels [-1, 2] but input only has 2 channel(s)."},
        {"rate 0 means the kit's own", {0}, 0, 1, 32000, "kit-1.2 runs at 48000 Hz; got 32000 Hz."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kit->log = {};
        PluginSource src(kit, row.cols, 0, row.rate);
        const AudioBuffer in = ramp(8, row.channels);
        try {
            (void)src.chunk(in, row.sr);
            FAIL() << "accepted";
        } catch (const AlgoInputError& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        // The checks come before open_stream, so a refused slice costs no kit instance, and the
        // close that follows has nothing to pass on.
        EXPECT_EQ(kit->log.opens, 0);
        EXPECT_EQ(src.plugin_stream(), nullptr);
        src.close();
        EXPECT_EQ(kit->log.closes, 0);
    }
}

TEST(PluginSource, NegativeColumnOtherThanSilenceIsRefusedWhenBuilt) {
    auto kit = std::make_shared<FakeKit>();
    EXPECT_THROW(PluginSource(kit, {0, -2}), InvalidArgument);
    // The factory refuses the column when it is built, without waiting for a source to be made
    // from it. Here -1 alone stands for silence; other negative values are errors.
    EXPECT_THROW((void)_bundled_plugin_factory(kit, {-3}), InvalidArgument);
    EXPECT_EQ(kit->log.opens, 0);
}

TEST(PluginSource, SilentInputsShareOneZeroVectorAndColumnsFeedInOrder) {
    auto kit = std::make_shared<FakeKit>();
    kit->inputs = 4;
    PluginSource src(kit, {1, -1, 0, -1});
    const AudioBuffer in = ramp(5, 2);
    (void)src.chunk(in, 48000);
    ASSERT_EQ(kit->log.chunk_inputs.size(), 1u);
    const auto& inputs = kit->log.chunk_inputs[0];
    ASSERT_EQ(inputs.size(), 4u);
    // Each kit input follows its entry in {1, -1, 0, -1}: input 0 hears column 1, input 2 hears
    // column 0, and inputs 1 and 3 hear zeros.
    for (std::size_t f = 0; f < 5; ++f) {
        EXPECT_EQ(inputs[0][f], in(f, 1));
        EXPECT_EQ(inputs[1][f], 0.0f);
        EXPECT_EQ(inputs[2][f], in(f, 0));
        EXPECT_EQ(inputs[3][f], 0.0f);
    }
    // Equal addresses show that the silent inputs point at one shared zero vector, not at one
    // buffer each.
    EXPECT_EQ(kit->log.chunk_input_data[1], kit->log.chunk_input_data[3]);

    // Columns that are the inputs in order go over as the interleaved slice, and arrive as the
    // same columns.
    auto in_order = std::make_shared<FakeKit>();
    in_order->inputs = 2;
    PluginSource whole(in_order, {0, 1});
    (void)whole.chunk(ramp(5, 2), 48000);
    ASSERT_EQ(in_order->log.chunk_inputs.size(), 1u);
    ASSERT_EQ(in_order->log.chunk_inputs[0].size(), 2u);
    for (std::size_t f = 0; f < 5; ++f) {
        EXPECT_EQ(in_order->log.chunk_inputs[0][0][f], in(f, 0));
        EXPECT_EQ(in_order->log.chunk_inputs[0][1][f], in(f, 1));
    }

    // Only silent entries: any slice passes.
    PluginSource all_silent(kit, {-1, -1});
    // With no real column requested there is no highest index to compare, so a slice of one
    // channel and one of three are both accepted.
    for (std::size_t ch : {1u, 3u}) EXPECT_NO_THROW((void)all_silent.chunk(ramp(4, ch), 48000));
}

// The merge works key by key: pinned mode 2 replaces the track's mode 5, while gain 0.5, which is
// not pinned, is added from the track. An empty pinned config counts as none.
TEST(PluginSource, PinnedCreationParametersWinOverTheTrack) {
    auto kit = std::make_shared<FakeKit>();
    const ParamConfig pinned{{"mode", std::int64_t{2}}};
    const ParamConfig track{{"mode", std::int64_t{5}}, {"gain", 0.5}};
    struct Row {
        const char* name;
        std::optional<ParamConfig> pinned;
        std::optional<ParamConfig> track;
        std::optional<ParamConfig> opened;
    };
    const std::vector<Row> rows{
        {"both", pinned, track, ParamConfig{{"mode", std::int64_t{2}}, {"gain", 0.5}}},
        {"pinned only", pinned, std::nullopt, pinned},
        {"track only", std::nullopt, track, track},
        {"empty pinned is none", ParamConfig{}, track, track},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluginSource src(kit, {0}, 0, std::nullopt, row.pinned);
        // Has to come before the first chunk, because that chunk opens the stream and the merged
        // parameters are handed over at that moment.
        src.set_config(row.track);
        (void)src.chunk(ramp(4, 1), 48000);
        EXPECT_EQ(kit->log.opened_config, row.opened);
        // creation_config reports the pinned values alone, never the merged set that the kit was
        // opened with.
        EXPECT_EQ(src.creation_config(), row.pinned && !row.pinned->empty() ? row.pinned : std::nullopt);
        // Too late to reach the running instance.
        src.set_config(ParamConfig{{"gain", 9.0}});
        (void)src.chunk(ramp(4, 1), 48000);
        EXPECT_EQ(kit->log.opened_config, row.opened);
        src.close();
    }
}

TEST(PluginSource, LifecycleOpensOnFirstChunkAndClosesOnce) {
    auto kit = std::make_shared<FakeKit>();
    PluginSource src(kit, {0, 1}, 1, 48000);
    // Before a first chunk there is no stream, so flush answers with an empty vector and close
    // does nothing. The source stays usable after both, as the chunk below shows.
    const AudioBuffer tail = src.flush();
    EXPECT_TRUE(tail.is_vector());
    EXPECT_EQ(tail.frames(), 0u);
    src.close();
    EXPECT_EQ(kit->log.opens, 0);
    EXPECT_EQ(kit->log.closes, 0);

    const AudioBuffer in = ramp(6, 2);
    const AudioBuffer first = src.chunk(in, 48000);
    ASSERT_NE(src.plugin_stream(), nullptr);
    EXPECT_EQ(kit->log.opened_rate, 48000);
    EXPECT_EQ(kit->log.opened_output, 1);
    // Block of 4: 4 frames now, the other 2 zero-padded by flush; output 1 doubles the sum.
    ASSERT_EQ(first.frames(), 4u);
    const AudioBuffer rest = src.flush();
    ASSERT_EQ(rest.frames(), 2u);
    for (std::size_t f = 0; f < 6; ++f) {
        // Output 1 multiplies the sum by 2. For frame 5 the inputs are 5 and 105, their sum is 110
        // and the expected sample is 220, found at index 1 of the flushed part because the first
        // four frames came from chunk.
        const float expected = 2.0f * (in(f, 0) + in(f, 1));
        EXPECT_EQ(f < 4 ? first.samples()[f] : rest.samples()[f - 4], expected);
    }

    kit->log.close_throws = true;
    EXPECT_THROW(src.close(), tarkel::Error);
    EXPECT_NE(src.plugin_stream(), nullptr);  // kept, so the next close tries again
    kit->log.close_throws = false;
    src.close();
    src.close();
    // One count from the attempt that threw and one from the retry. The last close finds no stream
    // any more and does not reach the kit.
    EXPECT_EQ(kit->log.closes, 2);
    EXPECT_EQ(kit->log.open_streams, 0);
    EXPECT_EQ(src.plugin_stream(), nullptr);
}

// An interface that tells once a stream of it is open.
struct TellsItsOpen final : ForwardingInterface {
    using ForwardingInterface::ForwardingInterface;
    std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                           std::optional<int> sample_rate) const override {
        auto stream = ForwardingInterface::open_stream(output_channel, std::move(config), sample_rate);
        // Set after the forwarded call has returned, so a thread that sees true knows the stream
        // exists. Setting it earlier would let the interrupt arrive while the stream is still
        // being opened.
        opened.store(true);
        return stream;
    }
    // Written by the thread that runs the chunk and read by the test's thread, hence atomic;
    // mutable because open_stream is const.
    mutable std::atomic<bool> opened{false};
};

// A WebAssembly kit whose blocks never return, stopped from another thread before its stream
// opens and while its block runs; either way the source still closes.
TEST(PluginSource, AnInterruptStopsTheKitCallFromAnotherThread) {
    const auto spinning = [] {
        return std::make_shared<TellsItsOpen>(wasm_kit_interface(
            std::make_shared<plugin_hosts::wasm::Plugin>(KITS_HOSTILE_KIT, "vmblock_spin_get_abi_interface")));
    };
    {
        SCOPED_TRACE("before the stream opens");
        PluginSource src(spinning(), {0}, 0, 16000);
        // No call is running yet, so the request has to be remembered by the source: the chunk
        // that comes afterwards throws Interrupted and never enters the endless block.
        src.interrupt();
        EXPECT_THROW((void)src.chunk(ramp(64, 1), 16000), wasm_rt::Interrupted);
        EXPECT_NO_THROW(src.close());
    }
    {
        SCOPED_TRACE("while the block runs");
        const auto kit = spinning();
        PluginSource src(kit, {0}, 0, 16000);
        // Declared outside the worker's block because the worker writes to them by reference. The
        // two flags answer different questions: whether the chunk ended at all, and whether it
        // ended by the interrupt.
        std::atomic<bool> stopped{false}, ended{false};
        {
            auto worker = foundation::start_thread("spin", [&] {
                try {
                    (void)src.chunk(ramp(64, 1), 16000);
                } catch (const wasm_rt::Interrupted&) {
                    stopped = true;
                }
                ended = true;
            });
            // Waits until the stream is open, so that this case does not repeat the one above,
            // where the interrupt came before there was a stream.
            EXPECT_TRUE(tarkel::testing::eventually([&] { return kit->opened.load(); }, std::chrono::seconds(30)));
            src.interrupt();
            EXPECT_TRUE(tarkel::testing::eventually([&] { return ended.load(); })) << "the block runs on";
        }
        EXPECT_TRUE(stopped);
        EXPECT_NO_THROW(src.close());
    }
}

TEST(PluginSource, FactoryAttributesAndIndependentSources) {
    auto mono = std::make_shared<FakeKit>();
    auto poly = std::make_shared<FakeKit>();
    poly->poly = true;

    std::vector<int> cols{0, 1};
    const SourceFactory mono_factory = _bundled_plugin_factory(mono, cols, 0, ParamConfig{{"mode", 1.0}});
    // Changed after the factory was built and before a source is made. Had the factory kept a
    // reference, its sources would ask for column 5 of a two-channel slice and be refused.
    cols[0] = 5;  // the factory kept its own copy
    EXPECT_FALSE(mono_factory.output_channels);
    EXPECT_FALSE(mono_factory.output_sample_rate);
    auto a = mono_factory();
    auto b = mono_factory();
    EXPECT_NE(a.get(), b.get());
    auto pinned = a->creation_config();
    ASSERT_TRUE(pinned);
    // Clearing the returned config must leave the source's own pins alone, which the next line
    // confirms by asking again.
    pinned->clear();
    EXPECT_EQ(a->creation_config(), (ParamConfig{{"mode", 1.0}}));
    const AudioBuffer out = a->chunk(ramp(8, 2), 48000);
    EXPECT_TRUE(out.is_vector());
    EXPECT_EQ(out.frames(), 8u);
    a->close();

    const SourceFactory poly_factory = _bundled_plugin_factory(poly, {0, 1});
    // A polyphonic kit announces its number of outputs, so its sources return a matrix. For a mono
    // kit the field stays empty and a vector comes back.
    EXPECT_EQ(poly_factory.output_channels, 2);
    EXPECT_FALSE(poly_factory.output_sample_rate);
    auto p = poly_factory();
    const AudioBuffer both = p->chunk(ramp(4, 2), 48000);
    ASSERT_FALSE(both.is_vector());
    ASSERT_EQ(both.channels(), 2u);
    // In frame 3 the inputs are 3 and 103, so column 0 holds their sum 106 and column 1 holds 212.
    EXPECT_EQ(both(3, 1), 2.0f * both(3, 0));
    p->close();
}

// ---- resampled source ----

TEST(ResampledSource, DownsamplesAllColumnsIntoTheWrappedSource) {
    RecorderLog log;
    ResampledSource src(std::make_unique<RecorderSource>(log), 48000, 16000);
    (void)src.chunk(ramp(48000, 4), 48000);
    ASSERT_EQ(log.chunk_frames.size(), 1u);
    // One second in gives one second out: 48000 / 3 = 16000 frames. The wrapped source also gets
    // all four columns and is told the new rate, not the one the caller used.
    EXPECT_EQ(log.chunk_frames[0], 16000u);
    EXPECT_EQ(log.chunk_channels[0], 4u);
    EXPECT_EQ(log.chunk_rates[0], 16000.0);

    // The filter tail (63 frames at 48 -> 16 kHz) goes through the wrapped chunk before its flush.
    RecorderLog tail_log;
    ResampledSource with_tail(std::make_unique<RecorderSource>(tail_log, 5), 48000, 16000);
    (void)with_tail.chunk(ramp(48000, 2), 48000);
    // The 63 frames held back by the filter pass through the wrapped chunk, which returns 63
    // frames, and then the wrapped flush adds its 5. That makes 68, with the value 7 from flush at
    // the very end. In the reverse order the wrapped source would get audio after its flush.
    const AudioBuffer tail = with_tail.flush();
    ASSERT_EQ(tail_log.chunk_frames.size(), 2u);
    EXPECT_EQ(tail_log.chunk_frames[1], 63u);
    EXPECT_EQ(tail_log.chunk_channels[1], 2u);
    EXPECT_EQ(tail_log.flushes, 1);
    ASSERT_EQ(tail.frames(), 68u);
    EXPECT_EQ(tail.samples()[67], 7.0f);
}

TEST(ResampledSource, OneFrameAtATimeGivesTheDuePattern) {
    RecorderLog log;
    ResampledSource src(std::make_unique<RecorderSource>(log), 48000, 16000);
    const AudioBuffer in = ramp(9, 1);
    for (std::size_t f = 0; f < 9; ++f) (void)src.chunk(in.view().slice(f, 1), 48000);
    // An output frame falls due on input frames 0, 3 and 6, so n input frames give n / 3 rounded
    // up. In between the wrapped chunk is still called, with zero frames, so a wrapped source has
    // to cope with empty chunks.
    EXPECT_EQ(log.chunk_frames, (std::vector<std::size_t>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
}

TEST(ResampledSource, WrongRateAndChangedChannelsAreRefusedWithTheStateIntact) {
    RecorderLog log;
    ResampledSource src(std::make_unique<RecorderSource>(log), 48000, 16000);
    try {
        (void)src.chunk(ramp(30, 2), 44100);
        FAIL() << "accepted";
    } catch (const AlgoInputError& e) {
        EXPECT_STREQ(e.what(), "resampled source expects 48000 Hz input; got 44100 Hz.");
    }
    // The rate is checked before anything is resampled, so the refused slice left no call in the
    // wrapped source's log.
    EXPECT_TRUE(log.chunk_frames.empty());

    // A refused chunk in the middle leaves the stream as if it never came.
    RecorderLog clean_log;
    // The control run: it gets the same two halves without the refused chunk between them. If the
    // refusal had changed the filter's history, the samples after it would differ from these.
    ResampledSource clean(std::make_unique<RecorderSource>(clean_log), 48000, 16000);
    const AudioBuffer in = ramp(60, 2);
    (void)src.chunk(in.view().slice(0, 30), 48000);
    try {
        (void)src.chunk(ramp(30, 1), 48000);
        FAIL() << "accepted";
    } catch (const InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "channel count changed mid-stream: 2 -> 1");
    }
    (void)src.chunk(in.view().slice(30, 30), 48000);
    (void)src.flush();
    (void)clean.chunk(in.view().slice(0, 30), 48000);
    (void)clean.chunk(in.view().slice(30, 30), 48000);
    (void)clean.flush();
    ASSERT_EQ(log.fed.size(), clean_log.fed.size());
    // A comparison of bytes, not of values within a tolerance, so even the smallest rounding
    // difference caused by the refused chunk would fail.
    EXPECT_EQ(std::memcmp(log.fed.data(), clean_log.fed.data(), log.fed.size() * sizeof(float)), 0);
}

TEST(ResampledSource, PassesConfigCountersAndCloseToTheWrappedSource) {
    // Never fed: flush calls no wrapped chunk.
    RecorderLog log;
    ResampledSource src(std::make_unique<RecorderSource>(log, 3), 48000, 16000);
    EXPECT_EQ(src.flush().frames(), 3u);
    EXPECT_TRUE(log.chunk_frames.empty());
    src.set_config(ParamConfig{{"gain", 1.0}});
    EXPECT_EQ(log.set_configs, 1);
    src.close();
    src.close();
    // The resampler forwards each close and does not remember having closed, so guarding against a
    // second one is left to the wrapped source.
    EXPECT_EQ(log.closes, 2);

    // Around a raw channel: set_config is accepted and changes nothing.
    ResampledSource raw(_channel_factory(0)(), 48000, 16000);
    EXPECT_NO_THROW(raw.set_config(ParamConfig{{"gain", 1.0}}));

    // Around a plug-in source: the track values reach the instance; the stream and pins show through.
    auto kit = std::make_shared<FakeKit>();
    // The kit must run at the lower rate, because the plug-in source inside checks the rate it is
    // given, and the resampler hands it 16000.
    kit->rate = 16000;
    const SourceFactory fac =
        _resampled_factory(_bundled_plugin_factory(kit, {0}, 0, ParamConfig{{"mode", 3.0}}, 16000), 48000, 16000);
    EXPECT_EQ(fac.output_sample_rate, 16000);
    EXPECT_FALSE(fac.output_channels);
    auto s = fac();
    dynamic_cast<ConfigurableSource&>(*s).set_config(ParamConfig{{"gain", 0.25}});
    // Setting parameters opens nothing, so there is no stream to show yet, while the pinned values
    // can already be read through the wrapper.
    EXPECT_EQ(s->plugin_stream(), nullptr);
    EXPECT_EQ(s->creation_config(), (ParamConfig{{"mode", 3.0}}));
    (void)s->chunk(ramp(480, 1), 48000);
    EXPECT_NE(s->plugin_stream(), nullptr);
    EXPECT_EQ(kit->log.opened_config, (ParamConfig{{"gain", 0.25}, {"mode", 3.0}}));
    s->close();
    s->close();
    // Two closes reached the plug-in source, but it drops its stream after the first, so the kit
    // sees one. The recorder above, which has no such guard, counted both.
    EXPECT_EQ(kit->log.closes, 1);
    EXPECT_EQ(s->plugin_stream(), nullptr);

    auto poly = std::make_shared<FakeKit>();
    poly->poly = true;
    const SourceFactory poly_fac = _resampled_factory(_bundled_plugin_factory(poly, {0, 1}), 48000, 16000);
    EXPECT_EQ(poly_fac.output_channels, 2);
    EXPECT_EQ(poly_fac.output_sample_rate, 16000);
    // A source rate of zero is refused when the factory is built, before any source could divide
    // by it.
    EXPECT_THROW((void)_resampled_factory(_channel_factory(0), 0, 16000), InvalidArgument);
}

// ---- drive loop ----

SourceFactory recorder_factory(RecorderLog& log, std::size_t flush_frames = 0) {
    // Sources made here write to the caller's log by reference, so the log must outlive the
    // factory. Several runs of one factory add up in the same log.
    return SourceFactory{[&log, flush_frames] { return std::make_unique<RecorderSource>(log, flush_frames); },
                         std::nullopt, std::nullopt};
}

TEST(DriveLoop, ChunkLengthsAndOutputLengths) {
    struct Row {
        const char* name;
        std::size_t frames;
        double chunk_seconds;
        std::vector<std::size_t> chunks;
    };
    // At 16000 Hz a chunk of 0.001 s is 16 frames, so 40 frames split into 16, 16 and 8. A chunk
    // of 0.000001 s would be 0.016 frames and is raised to one, since a length of zero would never
    // advance. Empty input makes no chunk call, yet flush and close still run once each.
    const std::vector<Row> rows{
        {"shorter than a chunk", 100, 10.0, {100}},
        {"16-frame chunks", 40, 0.001, {16, 16, 8}},
        {"below one frame", 3, 1e-6, {1, 1, 1}},
        {"empty input", 0, 10.0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecorderLog log;
        const AudioBuffer in = ramp(row.frames, 2);
        const DriveResult r = drive_factory(in, 16000, recorder_factory(log), std::nullopt, nullptr, row.chunk_seconds);
        EXPECT_EQ(log.chunk_frames, row.chunks);
        EXPECT_EQ(log.flushes, 1);
        EXPECT_EQ(log.closes, 1);
        EXPECT_EQ(r.out_sr, 16000);
        ASSERT_TRUE(r.output.is_vector());
        ASSERT_EQ(r.output.frames(), row.frames);
        for (std::size_t f = 0; f < row.frames; ++f) EXPECT_EQ(r.output.samples()[f], in(f, 0));
    }
}

// A source whose chunk returns `per_chunk` frames of a fixed value and whose flush returns `tail`.
struct ScriptedSource : SourceStream {
    std::vector<float> per_chunk;
    std::vector<float> tail;
    std::size_t channels = 1;
    // Has to point at a live counter before close is called, because close increments through it
    // without a check; scripted sets it on each source it makes.
    int* closes = nullptr;
    bool chunk_throws = false;
    bool close_throws = false;
    // Ignores its input, so a test decides how many frames come back no matter how many went in.
    AudioBuffer chunk(AudioView, double) override {
        if (chunk_throws) throw AlgoInputError("refused");
        return channels == 1 ? AudioBuffer::vector(per_chunk) : AudioBuffer::matrix(per_chunk, channels);
    }
    AudioBuffer flush() override {
        return channels == 1 ? AudioBuffer::vector(tail) : AudioBuffer::matrix(tail, channels);
    }
    void close() override {
        ++*closes;
        if (close_throws) throw tarkel::Error("close failed");
    }
};

// The setup is copied into the factory and applied to each new source. The rate and channel count
// are what the factory announces to the drive loop; the source is not made to match them, which
// lets a test build a source that breaks its own announcement.
template <typename Setup>
SourceFactory scripted(int& closes, Setup setup, std::optional<int> out_sr = std::nullopt,
                       std::optional<int> out_ch = std::nullopt) {
    return SourceFactory{[&closes, setup] {
                             auto s = std::make_unique<ScriptedSource>();
                             s->closes = &closes;
                             setup(*s);
                             return s;
                         },
                         out_sr, out_ch};
}

TEST(DriveLoop, CursorCutsExtraFramesAndNeverPads) {
    const AudioBuffer in = ramp(7, 1);
    struct Row {
        const char* name;
        std::vector<float> per_chunk;
        std::vector<float> tail;
        std::optional<int> out_sr;
        std::vector<float> expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limit is the input length at the output rate, rounded up: 7 frames at 48000 Hz, or 7 /
    // 3, so 3 frames, at 16000 Hz. In the first row four chunks give 8 frames, the eighth is cut
    // and nothing of the tail fits. In the "nothing" row the output stays empty although 7 frames
    // were allowed. Non-finite samples turn into 0, 1 and -1.
    const std::vector<Row> rows{
        {"late frames from flush", {1, 2}, {3, 4, 5, 6, 7, 8, 9}, std::nullopt, {1, 2, 1, 2, 1, 2, 1}},
        {"more than owed", {1, 2, 3, 4, 5}, {9}, 16000, {1, 2, 3}},
        {"nothing", {}, {}, std::nullopt, {}},
        {"non-finite", {nan, inf, -inf, 0.25f}, {}, 16000, {0.0f, 1.0f, -1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int closes = 0;
        const auto fac = scripted(
            closes, [row](ScriptedSource& s) { s.per_chunk = row.per_chunk, s.tail = row.tail; }, row.out_sr);
        // Chunks of 2 frames at 48000 Hz: 4 chunk calls for 7 frames.
        const DriveResult r = drive_factory(in, 48000, fac, std::nullopt, nullptr, 2.0 / 48000);
        EXPECT_EQ(r.out_sr, row.out_sr.value_or(48000));
        EXPECT_EQ(to_vec(r.output), row.expected);
        EXPECT_EQ(closes, 1);
    }
}

// The same run read range by range into a sink: the ranges asked for follow each other over the
// input, and what reaches the sink is drive_factory's output, cut, cleaned and shaped alike.
TEST(DriveLoop, BlockInputAndSinkGiveTheCollectedOutputAndFailuresStillClose) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        std::size_t channels;
        std::vector<float> per_chunk;
        std::vector<float> tail;
        std::optional<int> out_sr;
    };
    // In the three-column row a chunk's six values are two frames of three. Four calls make 8
    // frames, which are cut to 7, so 21 samples reach the sink. Cutting by samples and not by
    // frames would tear a frame apart.
    const std::vector<Row> rows{
        {"late frames from flush", 1, {1, 2}, {3, 4, 5, 6, 7, 8, 9}, std::nullopt},
        {"more than owed", 1, {1, 2, 3, 4, 5}, {9}, 16000},
        {"nothing", 1, {}, {}, std::nullopt},
        {"non-finite", 1, {nan, inf, -inf, 0.25f}, {}, 16000},
        {"three columns", 3, {nan, 1, 2, 3, 4, -inf}, {7, 8, 9}, std::nullopt},
    };
    const AudioBuffer in = ramp(7, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int closes = 0;
        const auto fac = scripted(
            closes,
            [row](ScriptedSource& s) { s.per_chunk = row.per_chunk, s.tail = row.tail, s.channels = row.channels; },
            row.out_sr, row.channels == 1 ? std::nullopt : std::optional<int>(static_cast<int>(row.channels)));
        // The reference run, which also makes the first of the three closes counted in this row.
        const DriveResult whole = drive_factory(in, 48000, fac, std::nullopt, nullptr, 2.0 / 48000);
        std::vector<std::pair<std::size_t, std::size_t>> asked;
        // States the length and width up front and reads a range only when asked. The slices
        // returned are views into the recording, which therefore has to stay alive for the whole
        // run.
        const BlockInput blocks{7, 2, [&](std::size_t start, std::size_t n) {
                                    asked.emplace_back(start, n);
                                    return in.view().slice(start, n);
                                }};
        std::vector<float> sunk;
        const DriveResult r = drive_blocks(
            blocks, 48000, fac,
            [&](AudioView part) {
                EXPECT_EQ(part.is_vector(), row.channels == 1);
                EXPECT_EQ(part.channels(), row.channels);
                sunk.insert(sunk.end(), part.samples().begin(), part.samples().end());
            },
            std::nullopt, nullptr, 2.0 / 48000);
        // Ranges are requested in order, without gaps or overlap, and the last one is shortened
        // from 2 frames to 1 to end at frame 7.
        EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 2}, {4, 2}, {6, 1}}));
        EXPECT_EQ(r.out_sr, whole.out_sr);
        EXPECT_EQ(r.frames, whole.output.frames());
        EXPECT_EQ(r.output.frames(), 0u) << "nothing is collected";
        ASSERT_EQ(sunk.size(), whole.output.frames() * row.channels);
        if (!sunk.empty()) {
            // Compared as bytes because both paths have to cut and clean in exactly the same way,
            // wherever the output was split into parts.
            EXPECT_EQ(std::memcmp(sunk.data(), whole.output.data(), sunk.size() * sizeof(float)), 0);
        }
        EXPECT_EQ(closes, 2);

        // A sink that fails (a full disk) ends the run with its error, the source closed.
        const auto failing = [&] {
            (void)drive_blocks(
                blocks, 48000, fac, [](AudioView) { throw tarkel::Error("disk full"); }, std::nullopt, nullptr,
                2.0 / 48000);
        };
        // When no output is produced the sink is not called at all, not even with an empty part,
        // so a sink that fails has no chance to throw.
        if (whole.output.frames() == 0)
            EXPECT_NO_THROW(failing());
        else
            EXPECT_THROW(failing(), tarkel::Error);
        EXPECT_EQ(closes, 3);
    }
}

TEST(DriveLoop, NonFiniteCleanUpLeavesTheRecordingAlone) {
    const float inf = std::numeric_limits<float>::infinity();
    AudioBuffer in = AudioBuffer::matrix({std::nanf(""), inf, -inf, 0.5f, -2.0f}, 1);
    const std::vector<float> before = to_vec(in);
    const DriveResult r = drive_factory(in, 16000, _channel_factory(0));
    // Only non-finite samples are replaced. The finite -2 lies outside -1 to 1 and passes
    // unchanged, so this step does not clip.
    EXPECT_EQ(to_vec(r.output), (std::vector<float>{0.0f, 1.0f, -1.0f, 0.5f, -2.0f}));
    const std::vector<float> after = to_vec(in);
    ASSERT_EQ(after.size(), before.size());
    // The bytes are compared because a NaN is unequal to itself: comparing the two vectors with ==
    // would fail even on an untouched recording.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(float)), 0);
}

TEST(DriveLoop, ConfigHandOver) {
    RecorderLog log;
    const AudioBuffer in = ramp(4, 1);
    (void)drive_factory(in, 16000, recorder_factory(log), ParamConfig{});
    // An empty config counts as no config and set_config is not called, which is also why the raw
    // channel below accepts an empty one but refuses one with a value.
    EXPECT_EQ(log.set_configs, 0);
    (void)drive_factory(in, 16000, recorder_factory(log), ParamConfig{{"gain", 2.0}});
    EXPECT_EQ(log.set_configs, 1);
    EXPECT_EQ(log.config, (ParamConfig{{"gain", 2.0}}));

    EXPECT_NO_THROW((void)drive_factory(in, 16000, _channel_factory(0), ParamConfig{}));
    try {
        (void)drive_factory(in, 16000, _channel_factory(0), ParamConfig{{"gain", 2.0}});
        FAIL() << "accepted";
    } catch (const NoConfigSource& e) {
        EXPECT_STREQ(e.what(), "this source takes no parameter config");
    }
}

// Three endings are covered. After a good run an error from close is swallowed and the result
// returned. After a failed chunk the chunk's error reaches the caller, not the one from close.
// After output of the wrong shape the layout error is thrown. The counter shows one close for
// each.
TEST(DriveLoop, CloseAlwaysRunsAndItsErrorNeverHidesTheResultOrTheCause) {
    const AudioBuffer in = ramp(4, 1);
    int closes = 0;
    const DriveResult ok = drive_factory(in, 16000, scripted(closes, [](ScriptedSource& s) {
                                             s.per_chunk = {1, 2, 3, 4};
                                             s.close_throws = true;
                                         }));
    EXPECT_EQ(to_vec(ok.output), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(closes, 1);

    try {
        (void)drive_factory(in, 16000, scripted(closes, [](ScriptedSource& s) {
                                s.chunk_throws = true;
                                s.close_throws = true;
                            }));
        FAIL() << "no error";
    } catch (const AlgoInputError& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_EQ(closes, 2);

    // A chunk output that does not fit the announced layout is an error, and close still runs.
    EXPECT_THROW((void)drive_factory(in, 16000,
                                     scripted(
                                         closes,
                                         [](ScriptedSource& s) {
                                             // A plain vector, while the factory announced two
                                             // channels.
                                             s.per_chunk = {1, 2};
                                         },
                                         std::nullopt, 2)),
                 InvalidArgument);
    EXPECT_EQ(closes, 3);
}

TEST(DriveLoop, ZeroRateIsRefusedBeforeAnySourceExists) {
    int made = 0;
    const SourceFactory fac{[&made] {
                                ++made;
                                return _channel_factory(0)();
                            },
                            std::nullopt, std::nullopt};
    const AudioBuffer in = ramp(4, 1);
    // NaN needs a row of its own because every ordered comparison with it is false, so a test for
    // rates at or below zero alone would let it through.
    for (double sr : {0.0, -16000.0, std::nan("")}) EXPECT_THROW((void)drive_factory(in, sr, fac), InvalidArgument);
    // The rate is checked before the factory is called, so a refused run leaves no source behind
    // that would have to be closed.
    EXPECT_EQ(made, 0);
}

TEST(DriveLoop, MultichannelOutputAndResampledLengths) {
    int closes = 0;
    const AudioBuffer in = ramp(5, 2);
    const DriveResult three = drive_factory(
        in, 16000,
        scripted(
            closes, [](ScriptedSource& s) { s.channels = 3, s.per_chunk.assign(15, 0.5f); }, std::nullopt, 3));
    ASSERT_FALSE(three.output.is_vector());
    EXPECT_EQ(three.output.channels(), 3u);
    EXPECT_EQ(three.output.frames(), 5u);

    // Empty input with a multichannel factory: 0 x 3.
    const DriveResult none = drive_factory(AudioView::matrix(nullptr, 0, 2), 16000,
                                           scripted(
                                               closes, [](ScriptedSource& s) { s.channels = 3; }, std::nullopt, 3));
    // The shape comes from the factory's announcement, so even a run without a single frame gives
    // a matrix and not a vector.
    EXPECT_FALSE(none.output.is_vector());
    EXPECT_EQ(none.output.frames(), 0u);

    // ceil(7 * 16000 / 48000) = 3 frames out of a resampled raw channel.
    const SourceFactory down = _resampled_factory(_channel_factory(0), 48000, 16000);
    const DriveResult r = drive_factory(ramp(7, 1), 48000, down);
    EXPECT_EQ(r.out_sr, 16000);
    EXPECT_EQ(r.output.frames(), 3u);
    // Exactly divisible input gains no extra frame: 6 / 3 is 2. One lone input frame, a third of
    // an output frame, is rounded up to 1.
    EXPECT_EQ(drive_factory(ramp(6, 1), 48000, down).output.frames(), 2u);
    EXPECT_EQ(drive_factory(ramp(1, 1), 48000, down).output.frames(), 1u);
}

TEST(DriveLoop, ChunkLengthNeverChangesAResampledOutputBit) {
    // One more than 3 * 1600, so the last output frame has just one input frame behind it and the
    // rounding at the end is tested too.
    AudioBuffer in = AudioBuffer::matrix(4801, 2);
    std::uint32_t state = 12345;
    for (float& v : in.samples()) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the signal is the same on every
        // platform. The upper 24 bits fit a float exactly, and dividing by 8388608, which is 2^23,
        // and subtracting 1 maps them to the range from -1 up to just below 1.
        state = state * 1664525u + 1013904223u;  // a fixed pseudo-random signal
        v = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
    const SourceFactory down = _resampled_factory(_channel_factory(1), 48000, 16000);
    const DriveResult whole = drive_factory(in, 48000, down);
    ASSERT_EQ(whole.output.frames(), 1601u);  // ceil(4801 / 3)
    // Chunks of 1, 7 and 48 frames, and one that is no whole number of frames. The first two split
    // the groups of three input frames behind one output frame, so filter history and position
    // must carry over exactly between calls.
    for (double seconds : {1.0 / 48000, 7.0 / 48000, 0.001, 0.0333}) {
        SCOPED_TRACE(seconds);
        const DriveResult parts = drive_factory(in, 48000, down, std::nullopt, nullptr, seconds);
        ASSERT_EQ(parts.output.frames(), whole.output.frames());
        EXPECT_EQ(std::memcmp(parts.output.data(), whole.output.data(), whole.output.frames() * sizeof(float)), 0);
    }
}

TEST(DriveLoop, ProfileFigures) {
    auto kit = std::make_shared<FakeKit>();
    const SourceFactory fac = _bundled_plugin_factory(kit, {0}, 0, ParamConfig{{"mode", 1.0}});
    DriveProfile profile;
    const DriveResult r = drive_factory(ramp(10, 1), 48000, fac, std::nullopt, &profile);
    // With a block of 4, ten frames give 8 from chunk and the last 2 from flush.
    EXPECT_EQ(r.output.frames(), 10u);
    ASSERT_TRUE(profile.wall_seconds);
    EXPECT_GE(*profile.wall_seconds, 0.0);
    EXPECT_EQ(profile.instructions, 1234);
    EXPECT_EQ(profile.setup_instructions, 56);
    EXPECT_EQ(profile.block_size, 4);
    EXPECT_EQ(profile.creation_config, (ParamConfig{{"mode", 1.0}}));
    // The stream is already closed here although its figures are in the profile, so they have to
    // be read before close, while the source still has a stream to ask.
    EXPECT_EQ(kit->log.open_streams, 0);

    // Empty input: no stream ever opened, so the stream figures are none.
    DriveProfile empty;
    (void)drive_factory(AudioView::matrix(nullptr, 0, 1), 48000, fac, std::nullopt, &empty);
    EXPECT_TRUE(empty.wall_seconds);
    EXPECT_FALSE(empty.instructions);
    EXPECT_FALSE(empty.setup_instructions);
    EXPECT_FALSE(empty.block_size);
    // The pinned parameters belong to the source and not to a stream, so they are reported even
    // when no stream was opened.
    EXPECT_EQ(empty.creation_config, (ParamConfig{{"mode", 1.0}}));
}

// ---- pipeline rates and option rows ----

// A registry interface whose streams pass each input through (block of one frame), so a row's
// columns can be read off what reaches the kit: frame 0 of column c holds 100 * c.
struct RowIface : testing::FakeIface {
    mutable StreamLog log;
    std::optional<std::vector<int>> rates_;
    std::optional<ParamConfig> baked_;
    std::unique_ptr<KitStream> open_stream(int output_channel, std::optional<ParamConfig> config,
                                           std::optional<int> sample_rate) const override {
        ++log.opens;
        ++log.open_streams;
        log.opened_config = std::move(config);
        log.opened_rate = sample_rate;
        log.opened_output = output_channel;
        const int outputs = output_names_ ? static_cast<int>(output_names_->size()) : 1;
        // A block of one frame holds nothing back, so even the two-frame chunk used by fed_columns
        // goes straight through.
        return std::make_unique<FakeStream>(log, 1, outputs, polyphonic_.value_or(false), output_channel);
    }
    std::optional<std::vector<int>> supported_rates() const override { return rates_; }
    std::optional<ParamConfig> baked_config() const override { return baked_; }
};

// The number of inputs follows from the column list, and all three column maps start out equal. A
// test that needs a map of its own, such as the loopback one, overrides the field afterwards.
std::shared_ptr<RowIface> row_iface(std::string group, std::string name, std::vector<int> rates,
                                    std::vector<int> wav = {0, 1}) {
    auto iface = std::make_shared<RowIface>();
    iface->category_ = std::move(group);
    iface->name_ = std::move(name);
    iface->rates_ = std::move(rates);
    iface->n_inputs_ = static_cast<int>(wav.size());
    iface->wav_channels_ = wav;
    iface->quonn_channels_ = wav;
    iface->audiodev_channels_ = wav;
    return iface;
}

// The column feeding each kit input of the row's stream (-1 for silence).
std::vector<int> fed_columns(const SourceFactory& factory, const RowIface& iface, std::size_t channels, double sr) {
    // The factory must belong to the interface passed beside it, since the answer is read from
    // that interface's log and would otherwise describe an earlier stream, or none.
    auto src = factory();
    (void)src->chunk(ramp(2, channels), sr);
    src->close();
    std::vector<int> cols;
    // Frame 0 of column c holds 100 * c, which is zero for column 0 as well as for silence. Frame
    // 1 settles it: column 0 holds 1 there, silence holds 0. For column 4 the frames are 400 and
    // 401, so 400 / 100 gives 4.
    for (const auto& input : iface.log.chunk_inputs.back())
        cols.push_back(input[1] == 0.0f ? -1 : static_cast<int>(input[0] / 100.0f));
    return cols;
}

std::vector<std::string> labels_of(const std::vector<SourceOption>& rows) {
    std::vector<std::string> labels;
    for (const auto& row : rows) labels.push_back(row.label);
    return labels;
}

std::vector<std::string> channel_names(std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t c = 0; c < n; ++c) names.push_back("ch" + std::to_string(c));
    return names;
}

ModeTable modes_from(std::string_view json) { return ModeTable(parse_json(json)); }

// A registry with three bundled interfaces in one group. A and B use columns 0 and 1, while C
// needs column 7 and so drops out on narrow input. The harness h is a member, so it lives as long
// as the test that uses the registry made from it.
struct RowsFixture : ::testing::Test {
    testing::Harness h;
    testing::CapturedStderr err;
    ModeTable modes = modes_from("{}");
    std::shared_ptr<RowIface> a = row_iface("Kit G", "A", {16000, 48000});
    std::shared_ptr<RowIface> b = row_iface("Kit G", "B", {16000, 48000});
    std::shared_ptr<RowIface> c = row_iface("Kit G", "C", {16000, 48000}, {0, 7});

    std::shared_ptr<KitRegistry> registry(std::string_view extra_entries = "") {
        // The three entries differ in where a rate can come from. "Kit" has interfaces whose own
        // rates disagree with its 32000, "Unbound" has a rate but no interface in its group, and
        // "Rateless" has neither.
        h.set_config(std::string(R"([{"label": "Kit", "algorithm": "dunt", "required_channels": 4,
                                       "required_sample_rate": 32000, "abi_group_name": "Kit G"},
                                      {"label": "Unbound", "algorithm": "dunt", "required_channels": 2,
                                       "required_sample_rate": 48000, "abi_group_name": "Nothing"},
                                      {"label": "Rateless", "algorithm": "dunt", "required_channels": 2})") +
                     std::string(extra_entries) + "]");
        // C is put first on purpose: without a configured order the rows follow this order, so a
        // result sorted by name would be noticed.
        h.bundled = {c, a, b};
        return h.make();
    }
};

TEST_F(RowsFixture, PipelineRatesFollowTheInterfaceMaskAndNeverUpsample) {
    auto reg = registry();
    const HardwareRecord& kit = *reg->hardware_record("Kit");
    EXPECT_EQ(kit_supported_rates(kit), (std::set<int>{16000, 48000}));  // the mask wins over the entry's 32000
    EXPECT_EQ(kit_supported_rates(*reg->hardware_record("Unbound")), (std::set<int>{48000}));
    EXPECT_THROW((void)kit_supported_rates(*reg->hardware_record("Rateless")), KitRegistryError);

    const std::set<int> all{16000, 32000, 48000};
    struct Row {
        double input;
        std::optional<int> expected;
    };
    // The answer is the highest listed rate that is not above the input. An input of 47999 misses
    // 48000 by one and falls to 32000, and 8000 lies below them all, so there is no answer.
    for (const Row& row : std::vector<Row>{{48000, 48000},
                                           {44100, 32000},
                                           {96000, 48000},
                                           {32000, 32000},
                                           {47999, 32000},
                                           {44100.0, 32000},
                                           {8000, std::nullopt}}) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(default_pipeline_rate(row.input, all), row.expected);
    }
    EXPECT_EQ(default_pipeline_rate(44100, {48000}), std::nullopt);

    // The usable rates are listed from high to low. At 44100 the rate 48000 drops out, leaving
    // 16000; 32000 never appears because the interfaces do not support it.
    EXPECT_EQ(available_pipeline_rates(*reg, "Kit", 48000), (std::vector<int>{48000, 16000}));
    EXPECT_EQ(available_pipeline_rates(*reg, "Kit", 44100), (std::vector<int>{16000}));
    EXPECT_EQ(available_pipeline_rates(*reg, "Unbound", 44100), (std::vector<int>{}));
    // With no kit, "External" or an unknown name there is no rate mask to apply, so the input rate
    // itself is the one choice.
    for (std::optional<std::string_view> raw :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"External"},
          std::optional<std::string_view>{"no such kit"}})
        EXPECT_EQ(available_pipeline_rates(*reg, raw, 44100), (std::vector<int>{44100}));
}

TEST_F(RowsFixture, RawRowsPassOneColumnEachAtTheInputRate) {
    auto reg = registry();
    const std::vector<std::string> labels{"A", "B", "C"};
    const auto rows = build_options(*reg, modes, labels, std::nullopt, {.sample_rate = 44100});
    ASSERT_EQ(labels_of(rows), labels);
    const AudioBuffer in = ramp(3, 3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(rows[i].factory.output_sample_rate);
        const AudioBuffer out = rows[i].factory()->chunk(in, 44100);
        EXPECT_EQ(out(2, 0), in(2, i));
    }
    // build_options itself gives no rows for "External". The family function below treats it, like
    // no choice at all, as a request for the raw channels.
    EXPECT_TRUE(build_options(*reg, modes, labels, "External").empty());
    for (std::optional<std::string_view> family :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"External"}}) {
        const auto fam = build_options_for_family(*reg, modes, labels, family);
        ASSERT_EQ(fam.size(), 3u);
        EXPECT_EQ(fam[1].display_label, "B");
        EXPECT_FALSE(fam[1].variant);
        EXPECT_FALSE(fam[1].hw_id);
    }
}

TEST_F(RowsFixture, ShippedKitRowsChannelRulesRatesAndOrder) {
    auto reg = registry();
    // Bound C, A, B; C's file map names column 7, so on a 4-channel file only A and B remain.
    auto rows = build_options(*reg, modes, channel_names(4), "Kit");
    EXPECT_EQ(labels_of(rows), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(rows[0].factory.output_sample_rate);  // 48000 in, 48000 kit: unwrapped
    EXPECT_EQ(fed_columns(rows[0].factory, *a, 4, 48000), (std::vector<int>{0, 1}));
    EXPECT_EQ(a->log.opened_rate, 48000);
    EXPECT_EQ(a->log.opens, 1);  // building rows opened nothing; only the render above did

    EXPECT_TRUE(build_options(*reg, modes, channel_names(5), "Kit").empty());  // a file must match exactly
    // A recorder slot with 12 columns passes although the kit entry asks for 4, so the exact match
    // is a rule for files. Column 7 exists here, which brings C back in bundled order.
    EXPECT_EQ(labels_of(build_options(*reg, modes, channel_names(12), "Kit", {.is_recorder = true})),
              (std::vector<std::string>{"C", "A", "B"}));

    struct Rate {
        const char* name;
        double input;
        std::optional<int> preferred;
        std::optional<int> runs_at;  // none: unwrapped
    };
    // A preferred rate counts only if the kit supports it and it is not above the input. 32000 is
    // unsupported, so the choice falls back to 48000, equal to the input and needing no resampler.
    // 48000 is too high for a 44100 Hz input, so 16000 is used.
    for (const Rate& r : std::vector<Rate>{{"44.1 kHz file", 44100, std::nullopt, 16000},
                                           {"preferred 16 kHz", 48000, 16000, 16000},
                                           {"preferred rate the kit lacks", 48000, 32000, std::nullopt},
                                           {"preferred rate above the input", 44100, 48000, 16000}}) {
        SCOPED_TRACE(r.name);
        const auto wrapped = build_options(*reg, modes, channel_names(4), "Kit",
                                           {.sample_rate = r.input, .preferred_sample_rate = r.preferred});
        ASSERT_EQ(wrapped.size(), 2u);
        EXPECT_EQ(wrapped[0].factory.output_sample_rate, r.runs_at);
        if (r.runs_at) {
            // The kit hears its own rate through the resampler and is created at it.
            const DriveResult out = drive_factory(ramp(441, 4), r.input, wrapped[0].factory);
            EXPECT_EQ(out.out_sr, *r.runs_at);
            EXPECT_EQ(a->log.opened_rate, *r.runs_at);
        }
    }

    // Configured order B before A, C unlisted; then A disabled; then B hidden on the stable channel.
    const auto twelve = channel_names(12);
    const OptionInput slot{.is_recorder = true};
    // Interfaces listed in the table come first, in the table's order, and unlisted ones follow in
    // bundled order. A disabled one disappears, but the unlisted C stays.
    ModeTable ordered =
        modes_from(R"({"algorithms": [{"tarkel": "Kit G", "mode": "B"}, {"tarkel": "Kit G", "mode": "A"}]})");
    EXPECT_EQ(labels_of(build_options(*reg, ordered, twelve, "Kit", slot)), (std::vector<std::string>{"B", "A", "C"}));
    ModeTable disabled = modes_from(
        R"({"algorithms": [{"tarkel": "Kit G", "mode": "B"}, {"tarkel": "Kit G", "mode": "A", "enabled": false}]})");
    EXPECT_EQ(labels_of(build_options(*reg, disabled, twelve, "Kit", slot)), (std::vector<std::string>{"B", "C"}));
    ModeTable stable = modes_from(R"({"algorithms": [{"tarkel": "Kit G", "mode": "B", "show_stable": false}]})");
    EXPECT_EQ(labels_of(build_options(*reg, stable, twelve, "Kit", slot)), (std::vector<std::string>{"B", "C", "A"}));
    // Until this switch is on, "show_stable": false has no effect, which is why B was still first
    // in the line above.
    stable.set_stable_only(true);
    EXPECT_EQ(labels_of(build_options(*reg, stable, twelve, "Kit", slot)), (std::vector<std::string>{"C", "A"}));

    // A generic device needs a representative interface that runs from one.
    EXPECT_TRUE(build_options(*reg, modes, twelve, "Kit", {.live_audiodev = true}).empty());
    // Setting the flag on C alone, the first bundled interface, brings rows for all three, so the
    // decision is made once for the kit and not for each row.
    c->audiodev_supported_ = true;
    EXPECT_EQ(build_options(*reg, modes, twelve, "Kit", {.live_audiodev = true}).size(), 3u);
    EXPECT_TRUE(build_options(*reg, modes, twelve, "Unbound", {.live_audiodev = true}).empty());
    EXPECT_TRUE(build_options(*reg, modes, channel_names(2), "Unbound", {.sample_rate = 44100}).empty());
}

TEST_F(RowsFixture, LiveSlotsAddTheirLoopbackColumns) {
    auto loop = row_iface("Loop G", "Echo", {48000}, {4, 5});
    // Two microphone columns but three kit inputs: the middle one is the loopback input, as the
    // maps below and the expected columns show.
    loop->n_inputs_ = 3;
    loop->loopback_channels_ = {15, 0, 15};
    loop->n_loopback_ = 1;
    h.set_config(R"([{"label": "Loop", "algorithm": "dunt", "required_channels": 2, "abi_group_name": "Loop G"}])");
    h.bundled = {loop};
    auto reg = h.make();
    const auto twelve = channel_names(12);
    auto rows =
        build_options(*reg, modes, twelve, "Loop", {.is_recorder = true, .loopback_columns = std::vector<int>{12}});
    ASSERT_EQ(rows.size(), 1u);
    // The slot has 12 channels, 0 to 11, and the loopback is appended as column 12, so the test
    // input is 13 wide. The microphone columns 4 and 5 go around it, to the first and last kit
    // inputs.
    EXPECT_EQ(fed_columns(rows[0].factory, *loop, 13, 48000), (std::vector<int>{4, 12, 5}));
    rows = build_options(*reg, modes, twelve, "Loop", {.is_recorder = true});
    ASSERT_EQ(rows.size(), 1u);
    // Without loopback columns the middle input is fed silence and the row is still offered; the
    // microphone inputs keep their places.
    EXPECT_EQ(fed_columns(rows[0].factory, *loop, 12, 48000), (std::vector<int>{4, -1, 5}));
}

TEST_F(RowsFixture, PluginKitRowsAndFamilies) {
    auto reg = registry();
    auto mono = row_iface("Room", "Pair", {48000});
    mono->output_names_ = std::vector<std::string>{"Left", "Right"};
    mono->baked_ = ParamConfig{{"mode", 2.0}};
    auto poly = row_iface("Room", "Both", {48000});
    poly->output_names_ = std::vector<std::string>{"First", "Second"};
    poly->polyphonic_ = true;
    auto unnamed = row_iface("Room", "Solo", {48000});
    unnamed->polyphonic_ = true;
    unnamed->output_names_ = std::vector<std::string>{};
    reg->register_plugin_kit({mono, poly, unnamed});
    // The registry chooses the labels of plug-in kits, so they are found through the interface
    // pointer instead of being written into the test.
    std::string mono_id, poly_id;
    for (const auto& rec : reg->hardware_list()) {
        if (rec->plugin == mono) mono_id = rec->label();
        if (rec->plugin == poly) poly_id = rec->label();
    }
    const std::string family = reg->hardware_family_of(mono_id).value_or("");
    ASSERT_TRUE(reg->is_plugin_family(family)) << family;

    auto mono_rows = build_options(*reg, modes, channel_names(2), mono_id);
    // A mono kit gives one row for each named output, and the row's position is the output its
    // stream is opened with, which the check on opened_output confirms for row 1.
    ASSERT_EQ(labels_of(mono_rows), (std::vector<std::string>{"Left", "Right"}));
    // The interface's baked config arrives as the pinned parameters of the row's source, so a
    // track's value for "mode" could not replace it.
    EXPECT_EQ(mono_rows[1].factory()->creation_config(), (ParamConfig{{"mode", 2.0}}));
    (void)fed_columns(mono_rows[1].factory, *mono, 2, 48000);
    EXPECT_EQ(mono->log.opened_output, 1);
    auto poly_rows = build_options(*reg, modes, channel_names(2), poly_id);
    // A polyphonic kit gives a single row, labelled with its first output, because one stream
    // delivers both columns together.
    ASSERT_EQ(labels_of(poly_rows), (std::vector<std::string>{"First"}));
    EXPECT_EQ(poly_rows[0].factory.output_channels, 2);
    EXPECT_TRUE(build_options(*reg, modes, channel_names(1), mono_id).empty());  // column 1 missing: no rows at all

    // Members sorted by variant with case folding; a one-row member collapses to its variant.
    const auto fam = build_options_for_family(*reg, modes, channel_names(2), family);
    std::vector<std::string> shown;
    for (const auto& row : fam) shown.push_back(row.display_label);
    EXPECT_EQ(shown, (std::vector<std::string>{"Both", "Pair · Left", "Pair · Right", "Solo"}));
    // A member that collapsed to one row carries no variant, while the two rows of "Pair" keep
    // theirs and also show it in front of the output name.
    EXPECT_FALSE(fam[0].variant);
    EXPECT_EQ(fam[1].variant, "Pair");
    EXPECT_EQ(fam[1].hw_id, mono_id);
    EXPECT_EQ(fam[3].display_label, "Solo");  // polyphonic without output names: its one "Output" row collapsed
}

TEST_F(RowsFixture, KitIdsAndConfiguredVariantFamilies) {
    // The family is never declared: the part of the group name before the dot becomes the family,
    // and the part after it the variant.
    h.set_config(R"([{"label": "Tolkar One", "algorithm": "dunt", "required_channels": 2,
                      "required_sample_rate": 48000, "abi_group_name": "Tolkar · One"},
                     {"label": "Tolkar Two", "algorithm": "dunt", "required_channels": 2,
                      "required_sample_rate": 48000, "abi_group_name": "Tolkar · Two"}])");
    auto one = row_iface("Tolkar · One", "Beam", {48000});
    auto two = row_iface("Tolkar · Two", "Beam", {48000});
    h.bundled = {one, two};
    auto reg = h.make();
    const auto fam = build_options_for_family(*reg, modes, channel_names(2), "Tolkar");
    ASSERT_EQ(fam.size(), 2u);
    EXPECT_EQ(fam[0].display_label, "One · Beam");
    // Both kits have one row named "Beam", yet the variant is kept in the label here, unlike the
    // plug-in members above, whose single rows collapsed.
    EXPECT_EQ(fam[0].variant, "One");
    EXPECT_EQ(fam[1].hw_id, "Tolkar Two");
    // Asking by a kit's own label instead of the family gives that kit alone, so no variant is
    // needed to tell rows apart and the plain label is shown. The kit id is filled in either way.
    const auto kit = build_options_for_family(*reg, modes, channel_names(2), "Tolkar One");
    ASSERT_EQ(kit.size(), 1u);
    EXPECT_EQ(kit[0].display_label, "Beam");
    EXPECT_FALSE(kit[0].variant);
    EXPECT_EQ(kit[0].hw_id, "Tolkar One");
    // An unknown name gives no rows at all, and does not fall back to the raw channels the way
    // "External" or no choice does.
    EXPECT_TRUE(build_options_for_family(*reg, modes, channel_names(2), "Nobody").empty());
}

}  // namespace
}  // namespace tarkel::kits
