/*
 * Plays back the script a test has filled in and records what it was asked to do. Each model
 * shares ownership of its engine and reads the script when it decodes, not when it is created. The
 * mutex covers the log and the latch flags but not the script fields, so those must be set before
 * another thread uses the engine.
 */
#include "transcription/tests/scripted_engine.h"

#include <chrono>

namespace tarkel::transcription::testing {

class ScriptedModel final : public SpeechModel {
public:
    ScriptedModel(std::shared_ptr<ScriptedEngine> engine, std::string device)
        : engine_(std::move(engine)), device_(std::move(device)) {}

    void decode(std::span<const float> samples16k, const DecodeOptions& options,
                const SegmentSink& on_segment) const override {
        engine_->log("decode " + options.language + " " + device_);
        engine_->remember(options, samples16k);
        const bool fails =
            engine_->decode_failure && (engine_->failing_device.empty() || engine_->failing_device == device_);
        // Runs one index past the last segment so that a hold or a failure can also fall after
        // everything is delivered: with two segments, i = 2 still checks both, then breaks before
        // segments[2] is read. The hold comes first, so a stop requested while held is seen before
        // segment i goes out.
        for (std::size_t i = 0; i <= engine_->segments.size(); ++i) {
            if (engine_->hold_at == i) engine_->hold();
            if (fails && i == engine_->fail_at) throw SpeechEngineError(*engine_->decode_failure);
            if (i == engine_->segments.size()) break;
            if (options.stop.stop_requested()) return;
            if (!on_segment(engine_->segments[i].text, engine_->segments[i].end_s)) return;
        }
    }
    // The default six entries give 5; an empty vocabulary gives -1.
    int token_end() const override { return static_cast<int>(engine_->vocabulary.size()) - 1; }
    // at() throws std::out_of_range for an unknown id; a negative id turns into a huge index and
    // throws too.
    std::string token_text(int id) const override { return engine_->vocabulary.at(static_cast<std::size_t>(id)); }
    bool knows_language(std::string_view code) const override {
        for (const auto& language : engine_->languages)
            if (language == code) return true;
        return false;
    }

private:
    std::shared_ptr<ScriptedEngine> engine_;
    std::string device_;
};

std::vector<std::string> ScriptedEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

DecodeOptions ScriptedEngine::last_options() const {
    std::lock_guard lock(mutex_);
    return last_options_;
}

std::vector<float> ScriptedEngine::last_samples() const {
    std::lock_guard lock(mutex_);
    return last_samples_;
}

// The flag is not reset, so a hold reached after this call passes straight through.
void ScriptedEngine::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

// Gives false after ten seconds, so a hold that is not reached cannot hang the test. held_ stays
// set, so later calls return true at once, even after release().
bool ScriptedEngine::wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
}

bool ScriptedEngine::has_device(std::string_view device) const {
    return device == "cpu" || !absent_devices.count(std::string(device));
}

// Logs before it holds or fails, so calls() lists failed attempts too. The engine must be owned by
// a shared_ptr, or shared_from_this() throws std::bad_weak_ptr.
std::shared_ptr<const SpeechModel> ScriptedEngine::create_model(const std::string& file, std::string_view device,
                                                                std::string_view compute_type) {
    log("create " + file + " " + std::string(device) + " " + std::string(compute_type));
    if (hold_creation) hold();
    if (const auto failure = create_failures.find(std::string(device)); failure != create_failures.end())
        throw SpeechEngineError(failure->second);
    return std::make_shared<ScriptedModel>(shared_from_this(), std::string(device));
}

// Waiting gives up the mutex, which lets release() and calls() run on other threads meanwhile.
void ScriptedEngine::hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
}

void ScriptedEngine::log(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void ScriptedEngine::remember(const DecodeOptions& options, std::span<const float> samples16k) {
    std::lock_guard lock(mutex_);
    last_options_ = options;
    // Copied because the span only views the caller's buffer.
    last_samples_.assign(samples16k.begin(), samples16k.end());
}

}  // namespace tarkel::transcription::testing
