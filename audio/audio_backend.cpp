#include "audio/audio_backend.h"

#include "audio/output_limiter.h"
#include "foundation/job_control.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace tarkel::audio {

std::string_view format_name(SampleFormat format) { return format == SampleFormat::int32 ? "int32" : "float32"; }

std::string status_names(unsigned flags) {
    static constexpr std::pair<unsigned, std::string_view> names[] = {
        {INPUT_UNDERFLOW, "input underflow"},   {INPUT_OVERFLOW, "input overflow"},
        {OUTPUT_UNDERFLOW, "output underflow"}, {OUTPUT_OVERFLOW, "output overflow"},
        {PRIMING_OUTPUT, "priming output"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

namespace {

// Runs `call` on the owner: there and then on its worker, else posted and waited for, as
// AudioBackend says. What it throws reaches the caller as thrown. `call` owns what it uses: one
// given up on still runs once the library returns.
template <class Call>
auto on_owner(AudioOwner& owner, Call call, bool must_run = false) -> std::invoke_result_t<Call&> {
    using Result = std::invoke_result_t<Call&>;
    if (owner.running_here()) return call();
    if (!owner.answering()) {
        if (must_run)
            owner.post(
                [call](AudioOwner::Call&) mutable -> std::optional<std::string> {
                    (void)call();
                    return std::nullopt;
                },
                {}, true);
        throw AudioDeviceError(std::string(OUTPUT_NOT_ANSWERING));
    }
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr thrown;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::optional<std::string> failure = owner.run(
        [call = std::move(call), outcome](AudioOwner::Call&) mutable -> std::optional<std::string> {
            try {
                if constexpr (std::is_void_v<Result>)
                    call();
                else
                    outcome->value = call();
            } catch (...) {
                outcome->thrown = std::current_exception();
            }
            return std::nullopt;
        },
        must_run, OUTPUT_NOT_ANSWERING);
    if (failure) throw AudioDeviceError(*failure);
    if (outcome->thrown) std::rethrow_exception(outcome->thrown);
    if constexpr (!std::is_void_v<Result>) return std::move(*outcome->value);
}

// A stream whose every call runs on the owner; the stream itself goes there too, and a stop or
// close given up on leaves it to be closed once the library returns. It holds its owner: a call
// given up on as the program ends may hold the stream past the backend.
class OwnerStream : public AudioStream {
public:
    OwnerStream(std::shared_ptr<AudioOwner> owner, std::unique_ptr<AudioStream> inner)
        : owner_(std::move(owner)), inner_(std::move(inner)) {}
    ~OwnerStream() override {
        if (owner_->running_here()) return;  // the stream goes here and now
        owner_->post(
            [inner = std::move(inner_)](AudioOwner::Call&) mutable -> std::optional<std::string> {
                inner.reset();
                return std::nullopt;
            },
            {}, true);
    }
    void start() override {
        on_owner(*owner_, [inner = inner_] { inner->start(); });
    }
    void stop() override {
        on_owner(
            *owner_, [inner = inner_] { inner->stop(); }, true);
    }
    void close() override {
        on_owner(
            *owner_, [inner = inner_] { inner->close(); }, true);
    }
    double input_latency_s() const override {
        return on_owner(*owner_, [inner = inner_] { return inner->input_latency_s(); });
    }
    bool ended() const override {
        return on_owner(*owner_, [inner = inner_] { return inner->ended(); });
    }

private:
    std::shared_ptr<AudioOwner> owner_;
    std::shared_ptr<AudioStream> inner_;
};

}  // namespace

AudioBackend::AudioBackend(OutputLimiting limiting, CallThread calls)
    : limiter_reporter_(limiting == OutputLimiting::on ? std::make_shared<LimiterReporter>() : nullptr),
      owner_(std::make_shared<AudioOwner>(calls)) {}

AudioBackend::~AudioBackend() = default;

void AudioBackend::finish_calls(std::function<void()> last) noexcept {
    if (!owner_) return;
    if (last)
        owner_->post(
            [last = std::move(last)](AudioOwner::Call&) -> std::optional<std::string> {
                last();
                return std::nullopt;
            },
            {}, true);
    // The calls still queued reach this backend through owner(): they run before it goes, unless
    // one hangs, which was given up on and so touches nothing of it once the library returns.
    owner_->retire();
    owner_.reset();
}

// The opens read nothing of the backend once the library has answered: an open given up on may
// return after the backend is gone.
std::unique_ptr<AudioStream> AudioBackend::open_input(const InputStreamRequest& request, InputCallback callback) {
    std::shared_ptr<AudioOwner> owner = owner_;
    std::unique_ptr<AudioStream> opened = on_owner(
        *owner, [this, request, callback = std::move(callback)] { return open_input_stream(request, callback); });
    return std::make_unique<OwnerStream>(std::move(owner), std::move(opened));
}

std::unique_ptr<AudioStream> AudioBackend::open_output(const OutputStreamRequest& request, OutputCallback callback) {
    std::shared_ptr<AudioOwner> owner = owner_;
    const std::shared_ptr<LimiterReporter> reporter = limiter_reporter_;
    std::shared_ptr<OutputLimiter> limiter;
    if (reporter) {
        limiter = std::make_shared<OutputLimiter>(
            static_cast<std::size_t>(std::max(request.channels, 1)), request.sample_rate,
            request.device ? "output device " + std::to_string(*request.device) : std::string("the default output"));
        callback = [callback = std::move(callback), limiter](float* out, std::size_t frames, unsigned status) {
            const CallbackResult result = callback(out, frames, status);
            limiter->process(out, frames);
            return result;
        };
    }
    std::unique_ptr<AudioStream> opened = on_owner(
        *owner, [this, request, callback = std::move(callback)] { return open_output_stream(request, callback); });
    if (limiter) reporter->watch(std::move(limiter));
    return std::make_unique<OwnerStream>(std::move(owner), std::move(opened));
}

bool AudioBackend::output_format_supported(std::optional<int> device, int channels, double sample_rate) {
    return on_owner(
        owner(), [this, device, channels, sample_rate] { return query_output_format(device, channels, sample_rate); });
}

std::vector<HostApiInfo> AudioBackend::host_apis() {
    return on_owner(owner(), [this] { return query_host_apis(); });
}

std::vector<DeviceInfo> AudioBackend::devices() {
    return on_owner(owner(), [this] { return query_devices(); });
}

bool AudioBackend::input_format_supported(int device, std::optional<int> channels, double sample_rate,
                                          SampleFormat format, const std::optional<RawInputSettings>& host_settings) {
    return on_owner(owner(), [this, device, channels, sample_rate, format, host_settings] {
        return query_input_format(device, channels, sample_rate, format, host_settings);
    });
}

void AudioBackend::reinitialise() {
    on_owner(owner(), [this] { restart_library(); });
}

void AudioBackend::report_limiting() {
    if (limiter_reporter_) limiter_reporter_->report();
}

double monotonic_seconds() { return foundation::steady_seconds(); }

std::unique_ptr<AudioStream> start_or_close(std::unique_ptr<AudioStream> stream) {
    try {
        stream->start();
    } catch (...) {
        try {
            stream->close();
        } catch (const std::exception&) {
            // The start failure is the one worth reporting.
        }
        throw;
    }
    return stream;
}

void stop_and_close(std::unique_ptr<AudioStream>& stream) noexcept {
    if (!stream) return;
    try {
        stream->stop();
    } catch (const std::exception&) {
    }
    try {
        stream->close();
    } catch (const std::exception&) {
    }
    stream.reset();
}

}  // namespace tarkel::audio
