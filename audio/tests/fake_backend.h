#pragma once
#include "audio/audio_backend.h"
#include "foundation/console.h"
#include "foundation/tests/test_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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
    bool started = false;
    bool stopped = false;
    bool closed = false;
    bool completed = false;  // an output callback returned complete
    double latency_s = 0.01;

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
        if (on_output(out.data(), frames, 0) == CallbackResult::complete)
            completed = true;
        return out;
    }
    bool running() const { return started && !stopped && !closed && !completed; }
};

class FakeStream : public AudioStream {
public:
    explicit FakeStream(std::shared_ptr<FakeStreamRecord> record, bool fail_start)
        : record_(std::move(record)), fail_start_(fail_start) {}
    ~FakeStream() override { drop(); }
    void start() override {
        if (fail_start_)
            throw AudioDeviceError("Unanticipated host error [PaErrorCode -9999]");
        record_->started = true;
    }
    void stop() override { record_->stopped = true; }
    void close() override { drop(); }
    double input_latency_s() const override { return record_->latency_s; }

private:
    void drop() {
        record_->closed = true;
        record_->on_input = nullptr;
        record_->on_output = nullptr;
    }
    std::shared_ptr<FakeStreamRecord> record_;
    bool fail_start_;
};

class FakeBackend : public AudioBackend {
public:
    std::set<SampleFormat> refused_formats;    // open_input refuses these
    std::set<SampleFormat> unstartable_formats;  // open succeeds, start fails
    bool refuse_output = false;
    bool unstartable_output = false;
    std::set<double> output_rates = {44100.0, 48000.0};
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;

    std::unique_ptr<AudioStream> open_input(const InputStreamRequest& request, InputCallback callback) override {
        if (refused_formats.count(request.format) != 0)
            throw AudioDeviceError("Error opening InputStream: Sample format not supported [PaErrorCode -9994]");
        auto record = std::make_shared<FakeStreamRecord>();
        record->input = request;
        record->on_input = std::move(callback);
        streams.push_back(record);
        return std::make_unique<FakeStream>(record, unstartable_formats.count(request.format) != 0);
    }
    std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request, OutputCallback callback) override {
        if (refuse_output)
            throw AudioDeviceError("Error opening OutputStream: Device unavailable [PaErrorCode -9985]");
        auto record = std::make_shared<FakeStreamRecord>();
        record->is_input = false;
        record->output = request;
        record->on_output = std::move(callback);
        streams.push_back(record);
        return std::make_unique<FakeStream>(record, unstartable_output);
    }
    bool output_format_supported(std::optional<int>, int, double sample_rate) override {
        return output_rates.count(sample_rate) != 0;
    }

    /// The last stream opened, or nullptr.
    FakeStreamRecord* last() const { return streams.empty() ? nullptr : streams.back().get(); }
    /// Streams open now (not closed).
    std::size_t open_count() const {
        return static_cast<std::size_t>(
            std::count_if(streams.begin(), streams.end(), [](const auto& s) { return !s->closed; }));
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
            if (end == std::string::npos)
                break;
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
