#pragma once
#include "transcription/speech_engine.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A speech engine whose every answer is scripted, for tests of what lies above the engine (model
// loading, transcription, the window, the batch program): which rungs fail and with what, the
// segments each decode delivers, a failure or a latch at segment k, a tiny tokenizer, and a log
// of every call.
//
//     auto engine = std::make_shared<ScriptedEngine>();
//     engine->create_failures["cuda"] = "no CUDA device";
//     engine->segments = {{" Hello", 2.0}, {" world.", 4.5}};
//     ScriptedEngine::Installed installed(engine);   // the engine in place while it lives
namespace tarkel::transcription::testing {

struct ScriptedSegment {
    std::string text;
    double end_s;
};

class ScriptedEngine : public SpeechEngine, public std::enable_shared_from_this<ScriptedEngine> {
public:
    /// Puts an engine in place for its lifetime, then the one before.
    class Installed {
    public:
        explicit Installed(std::shared_ptr<SpeechEngine> engine)
            : previous_(install_speech_engine(std::move(engine))) {}
        ~Installed() { install_speech_engine(previous_); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        std::shared_ptr<SpeechEngine> previous_;
    };

    // ---- the script; set before use ----
    /// Device -> the text create_model fails with there; a device not named succeeds.
    std::map<std::string, std::string> create_failures;
    /// Devices this engine says it cannot use at all (has_device false); "cpu" is always there.
    std::set<std::string> absent_devices;
    /// What every decode delivers, in order.
    std::vector<ScriptedSegment> segments;
    /// A decode fails with this text at segment `fail_at` (0: before the first).
    std::optional<std::string> decode_failure;
    std::size_t fail_at = 0;
    /// Only decodes on this device fail; empty: every device.
    std::string failing_device;
    /// create_model waits until release() while this is set: a load that holds the lock.
    bool hold_creation = false;
    /// A decode waits until release() on reaching segment `hold_at` (segments.size(): once every
    /// segment is delivered, before it returns): a decode the test holds in the middle.
    std::optional<std::size_t> hold_at;
    /// The tokenizer's texts by id; the last id is the end of text.
    std::vector<std::string> vocabulary = {" hello", "1", " 42", "x", "\xd9\xa3", "<|endoftext|>"};
    /// Languages the models know.
    std::vector<std::string> languages = {"en", "fr", "de"};

    /// Every call, as "create <file> <device> <compute type>" and "decode <language> <device>".
    [[nodiscard]] std::vector<std::string> calls() const;
    /// The options of the last decode.
    [[nodiscard]] DecodeOptions last_options() const;
    /// The samples the last decode was given.
    [[nodiscard]] std::vector<float> last_samples() const;
    /// Lets a held create_model or decode go on.
    void release();
    /// Waits (a bounded time) until a create_model or a decode is being held; true when one is.
    bool wait_until_held();

    bool has_device(std::string_view device) const override;
    std::shared_ptr<const SpeechModel> create_model(const std::string& file, std::string_view device,
                                                    std::string_view compute_type) override;

private:
    friend class ScriptedModel;
    void log(std::string call);
    void remember(const DecodeOptions& options, std::span<const float> samples16k);
    void hold();

    mutable std::mutex mutex_;  // guards calls_, last_options_, last_samples_, held_, released_
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    DecodeOptions last_options_;
    std::vector<float> last_samples_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace tarkel::transcription::testing
