#pragma once
#include "audio/audio_backend.h"
#include "foundation/console.h"
#include "foundation/tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The audio library as the tests play it: streams open and start as told, and nothing is ever
// called on a thread of its own. A test drives a stream's callback block by block with
// deliver() / render(), exactly as the library's audio thread would.
namespace tarkel::audio::testing {

struct FakeStreamRecord {
    bool is_input = true;
    InputStreamRequest input;
    OutputStreamRequest output;
    InputCallback on_input;
    OutputCallback on_output;
    // Set on the thread that runs the stream's calls (the owner's worker), read by the test on its
    // own while those calls may run.
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> completed{false};  // an output callback returned complete
    std::atomic<bool> ended{false};      // the backend's reinitialise() ended it
    double latency_s = 0.01;
    /// Called as stop() or close() begins, so a test can see what its owner had done by then.
    std::function<void()> on_halt;

    /// Hands one interleaved block to an input stream's callback.
    template <class Sample>
    void deliver(const std::vector<Sample>& interleaved, unsigned status = 0) {
        if (!started || stopped || closed || !on_input)
            throw std::logic_error("block delivered to a stream that is not running");
        on_input(interleaved.data(), interleaved.size() / static_cast<std::size_t>(input.channels), status);
    }
    /// Runs one output block; the stream stops calling after a complete.
    std::vector<float> render(std::size_t frames) {
        if (!started || stopped || closed || completed || !on_output)
            throw std::logic_error("output block asked of a stream that is not running");
        std::vector<float> out(frames * static_cast<std::size_t>(output.channels), -99.0f);
        if (on_output(out.data(), frames, 0) == CallbackResult::complete) completed = true;
        return out;
    }
    bool running() const { return started && !stopped && !closed && !completed; }
};

/// Which steps of a stream's life throw AudioDeviceError. A stream whose stop or close throws is
/// stopped or closed all the same, as the library leaves it.
struct StreamFaults {
    bool open = false;
    bool start = false;
    bool stop = false;
    bool close = false;
};

class FakeStream : public AudioStream {
public:
    FakeStream(std::shared_ptr<FakeStreamRecord> record, StreamFaults faults)
        : record_(std::move(record)), faults_(faults) {}
    ~FakeStream() override { drop(); }
    void start() override {
        if (record_->ended) throw AudioDeviceError("the audio devices were rescanned");
        if (faults_.start) throw AudioDeviceError("Unanticipated host error [PaErrorCode -9999]");
        record_->started = true;
    }
    void stop() override {
        if (record_->ended) return;
        if (record_->on_halt) record_->on_halt();
        record_->stopped = true;
        if (faults_.stop) throw AudioDeviceError("Error stopping stream: Unanticipated host error [PaErrorCode -9999]");
    }
    void close() override {
        if (record_->ended) return;
        if (record_->on_halt) record_->on_halt();
        drop();
        if (faults_.close) throw AudioDeviceError("Error closing stream: Unanticipated host error [PaErrorCode -9999]");
    }
    double input_latency_s() const override { return record_->latency_s; }
    bool ended() const override { return record_->ended; }

private:
    void drop() {
        record_->closed = true;
        record_->on_input = nullptr;
        record_->on_output = nullptr;
    }
    std::shared_ptr<FakeStreamRecord> record_;
    StreamFaults faults_;
};

/// One device of a fake table: what the library lists, the (rate, format) pairs its input takes,
/// and the faults of the streams opened on it.
struct FakeDevice {
    DeviceInfo info;
    std::set<std::pair<double, SampleFormat>> accepts;
    StreamFaults faults;
};

/// The audio library's lists as a fake backend answers them; positions are the indices.
struct FakeDeviceTable {
    std::vector<HostApiInfo> host_apis;
    std::vector<FakeDevice> devices;

    /// Appends a host API; its index.
    int add_host_api(std::string name, int default_input_device = -1, int default_output_device = -1) {
        host_apis.push_back({std::move(name), default_input_device, default_output_device});
        return static_cast<int>(host_apis.size()) - 1;
    }
    /// Appends a device on host API `hostapi` whose input takes float32 and int32 at each of
    /// `input_rates`; its index.
    int add_device(std::string name, int hostapi, int max_in, int max_out, std::set<double> input_rates = {48000.0}) {
        FakeDevice device;
        device.info = {std::move(name), hostapi, max_in, max_out, 48000.0, 0.01};
        if (max_in > 0)
            for (double rate : input_rates)
                device.accepts.insert({{rate, SampleFormat::float32}, {rate, SampleFormat::int32}});
        devices.push_back(std::move(device));
        return static_cast<int>(devices.size()) - 1;
    }
};

/// A Linux machine as PortAudio's ALSA back end lists it: a built-in card, its HDMI output, the
/// Quonn board in raw mode, a loopback card, a monitor source and the plug layer's devices.
inline FakeDeviceTable linux_device_table() {
    FakeDeviceTable table;
    const int alsa = table.add_host_api("ALSA", 6, 6);
    table.add_device("HDA Intel PCH: ALC897 Analog (hw:0,0)", alsa, 2, 2, {48000.0, 44100.0});
    table.add_device("HDA Intel PCH: HDMI 0 (hw:0,3)", alsa, 0, 8);
    table.add_device("Velmora Raw: USB Audio (hw:2,0)", alsa, 12, 2, {48000.0, 16000.0});
    table.add_device("Loopback: PCM (hw:3,0)", alsa, 2, 2);
    table.add_device("Monitor of Built-in Audio Analog Stereo", alsa, 2, 0);
    table.add_device("pulse", alsa, 32, 32, {48000.0, 44100.0, 32000.0, 16000.0});
    table.add_device("default", alsa, 32, 32, {48000.0, 44100.0, 32000.0, 16000.0});
    return table;
}

/// A Windows machine with the Velmora Grellis board (a processed mode) on every host API, the
/// MME name cut to 31 characters, two Quonn boards in raw mode, a render pin that also reports
/// inputs and a loopback input.
inline FakeDeviceTable windows_device_table() {
    FakeDeviceTable table;
    const int mme = table.add_host_api("MME", 0, 2);
    const int ds = table.add_host_api("Windows DirectSound", 3, 5);
    const int wasapi = table.add_host_api("Windows WASAPI", 7, 9);
    const int wdmks = table.add_host_api("Windows WDM-KS", 10, 14);
    table.add_device("Microsoft Sound Mapper - Input", mme, 2, 0);
    table.add_device("Microphone (Velmora Grellis US", mme, 2, 0);
    table.add_device("Microsoft Sound Mapper - Output", mme, 0, 2);
    table.add_device("Primary Sound Capture Driver", ds, 2, 0);
    table.add_device("Microphone (Velmora Grellis USB Audio)", ds, 2, 0);
    table.add_device("Primary Sound Driver", ds, 0, 2);
    table.add_device("Microphone (Velmora Raw)", wasapi, 12, 0);
    table.add_device("Microphone (Velmora Grellis USB Audio)", wasapi, 2, 0);
    table.add_device("Microphone (2- Velmora Raw)", wasapi, 12, 0);
    table.add_device("Speakers (Realtek(R) Audio)", wasapi, 0, 2);
    table.add_device("Microphone (Velmora Grellis USB Audio)", wdmks, 2, 0);
    table.add_device("Microphone (Velmora Raw)", wdmks, 12, 0);
    table.add_device("Microphone (Velmora Raw)", wdmks, 12, 0);
    table.add_device("Stereo Mix (Realtek HD Audio Stereo input)", wdmks, 2, 0);
    table.add_device("Headset (Realtek HD Audio headset)", wdmks, 1, 2);
    return table;
}

/// A Mac with its own microphone and speakers, the Quonn board in raw mode and a virtual loopback.
inline FakeDeviceTable macos_device_table() {
    FakeDeviceTable table;
    const int core = table.add_host_api("Core Audio", 0, 1);
    table.add_device("MacBook Pro Microphone", core, 1, 0);
    table.add_device("MacBook Pro Speakers", core, 0, 2);
    table.add_device("Velmora Raw", core, 12, 0, {48000.0, 16000.0});
    table.add_device("BlackHole 2ch", core, 2, 2);
    return table;
}

class FakeBackend : public AudioBackend {
public:
    /// Limiting is off by default: most tests check what a player writes itself; the limiter's own
    /// tests turn it on, as every device backend has it. Calls run on the owner's worker, as in
    /// the program; CallThread::caller runs them before the player's call returns.
    explicit FakeBackend(OutputLimiting limiting = OutputLimiting::off, CallThread calls = CallThread::owner)
        : AudioBackend(limiting, calls) {}
    explicit FakeBackend(CallThread calls) : AudioBackend(OutputLimiting::off, calls) {}
    ~FakeBackend() override { finish_calls(); }
    std::set<SampleFormat> refused_formats;      // open_input refuses these
    std::set<SampleFormat> unstartable_formats;  // open succeeds, start fails
    bool refuse_output = false;
    bool unstartable_output = false;
    std::set<double> output_rates = {44100.0, 48000.0};
    /// Devices whose output format check answers false at any rate, and a check that throws.
    std::set<int> refused_output_devices;
    bool fail_output_check = false;
    /// Every stream opened, in order: appended on the thread that opens (the owner's worker), under
    /// streams_mutex. A test reads it directly once the owner's calls have been drained, and
    /// through stream_records(), last() or open_count() while they may still run.
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;
    /// What host_apis(), devices() and input_format_supported() answer, and the per-device faults
    /// of input streams (a device index outside the table opens without faults).
    FakeDeviceTable table;
    /// Makes host_apis() and devices() throw, as a library that cannot list its devices does.
    bool fail_queries = false;
    /// reinitialise(): how often it ran, whether it throws (changing nothing), and the table the
    /// library lists afterwards, as a plug or an unplug leaves it (none: the same table).
    int reinitialisations = 0;
    bool fail_reinitialise = false;
    std::optional<FakeDeviceTable> table_after_reinitialise;
    /// Called as an open begins, on the thread that opens: a test may hold it there.
    std::function<void()> on_open;
    /// Called as an output format check begins, on the thread that asks: a test may hold it there.
    std::function<void()> on_output_check;
    /// Guards the appends to `streams` and the reads of a test while they may run.
    mutable std::mutex streams_mutex;

    /// The streams opened so far, as they stand now.
    std::vector<std::shared_ptr<FakeStreamRecord>> stream_records() const {
        const std::lock_guard lock(streams_mutex);
        return streams;
    }
    /// The last stream opened, or nullptr.
    FakeStreamRecord* last() const {
        const std::lock_guard lock(streams_mutex);
        return streams.empty() ? nullptr : streams.back().get();
    }
    /// Streams open now (not closed).
    std::size_t open_count() const {
        const std::lock_guard lock(streams_mutex);
        return static_cast<std::size_t>(
            std::count_if(streams.begin(), streams.end(), [](const auto& s) { return !s->closed; }));
    }

protected:
    std::unique_ptr<AudioStream> open_input_stream(const InputStreamRequest& request, InputCallback callback) override {
        if (on_open) on_open();
        const StreamFaults faults = device_faults(request.device);
        if (refused_formats.count(request.format) != 0)
            throw AudioDeviceError("Error opening InputStream: Sample format not supported [PaErrorCode -9994]");
        if (faults.open) throw AudioDeviceError("Error opening InputStream: Device unavailable [PaErrorCode -9985]");
        auto record = std::make_shared<FakeStreamRecord>();
        record->input = request;
        record->on_input = std::move(callback);
        add_stream(record);
        StreamFaults started = faults;
        started.start = started.start || unstartable_formats.count(request.format) != 0;
        return std::make_unique<FakeStream>(record, started);
    }
    std::unique_ptr<AudioStream> open_output_stream(const OutputStreamRequest& request,
                                                    OutputCallback callback) override {
        if (on_open) on_open();
        if (refuse_output) throw AudioDeviceError("Error opening OutputStream: Device unavailable [PaErrorCode -9985]");
        auto record = std::make_shared<FakeStreamRecord>();
        record->is_input = false;
        record->output = request;
        record->on_output = std::move(callback);
        add_stream(record);
        return std::make_unique<FakeStream>(
            record, StreamFaults{.open = false, .start = unstartable_output, .stop = false, .close = false});
    }
    bool query_output_format(std::optional<int> device, int, double sample_rate) override {
        if (on_output_check) on_output_check();
        if (fail_output_check)
            throw AudioDeviceError("Error checking output format: Invalid device [PaErrorCode -9996]");
        if (device && refused_output_devices.contains(*device)) return false;
        return output_rates.count(sample_rate) != 0;
    }
    std::vector<HostApiInfo> query_host_apis() override {
        if (fail_queries)
            throw AudioDeviceError("Error querying host APIs: PortAudio not initialized [PaErrorCode -10000]");
        return table.host_apis;
    }
    std::vector<DeviceInfo> query_devices() override {
        if (fail_queries)
            throw AudioDeviceError("Error querying devices: PortAudio not initialized [PaErrorCode -10000]");
        std::vector<DeviceInfo> list;
        for (const FakeDevice& device : table.devices) list.push_back(device.info);
        return list;
    }
    bool query_input_format(int device, std::optional<int> channels, double sample_rate, SampleFormat format,
                            const std::optional<RawInputSettings>&) override {
        if (device < 0 || device >= static_cast<int>(table.devices.size())) return false;
        const FakeDevice& entry = table.devices[static_cast<std::size_t>(device)];
        const int wanted = channels.value_or(entry.info.max_input_channels);
        return entry.info.max_input_channels > 0 && wanted >= 1 && wanted <= entry.info.max_input_channels &&
               entry.accepts.count({sample_rate, format}) != 0;
    }

    void restart_library() override {
        ++reinitialisations;
        if (fail_reinitialise)
            throw AudioDeviceError("Error initialising PortAudio: Unanticipated host error [PaErrorCode -9999]");
        for (const auto& stream : streams)
            if (!stream->closed) {
                stream->stopped = stream->closed = stream->ended = true;
                stream->on_input = nullptr;
                stream->on_output = nullptr;
            }
        if (table_after_reinitialise) table = *std::exchange(table_after_reinitialise, std::nullopt);
    }

private:
    void add_stream(std::shared_ptr<FakeStreamRecord> record) {
        const std::lock_guard lock(streams_mutex);
        streams.push_back(std::move(record));
    }
    StreamFaults device_faults(int device) const {
        if (device < 0 || device >= static_cast<int>(table.devices.size())) return {};
        return table.devices[static_cast<std::size_t>(device)].faults;
    }
};

/// Collects what the program writes to standard error (or output) while it lives.
class CapturedConsole {
public:
    enum class Which { err, out };
    explicit CapturedConsole(Which which = Which::err) : which_(which) {
        previous_ = which_ == Which::err ? foundation::standard_error() : foundation::standard_output();
        sink_ = std::make_shared<tarkel::testing::CaptureStream>();
        if (which_ == Which::err)
            foundation::set_standard_error(sink_);
        else
            foundation::set_standard_output(sink_);
    }
    ~CapturedConsole() {
        if (which_ == Which::err)
            foundation::set_standard_error(previous_);
        else
            foundation::set_standard_output(previous_);
    }
    std::string text() const { return sink_->text(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string all = text();
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = all.find('\n', start);
            out.push_back(all.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }
    void clear() { sink_->clear(); }

private:
    Which which_;
    std::shared_ptr<foundation::ConsoleStream> previous_;
    std::shared_ptr<tarkel::testing::CaptureStream> sink_;
};

}  // namespace tarkel::audio::testing
