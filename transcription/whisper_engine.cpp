// The speech engine on whisper.cpp: the one file that includes the engine's headers.
//
// A model is one shared whisper_context (the weights, read-only once loaded); every decode makes
// its own whisper_state, so several threads decode with one model at once. The engine's log lines
// are never printed: each thread keeps the first error line of its current call, which becomes
// the text of the failure that call reports.
#include "transcription/speech_engine.h"

#include "transcription/transcription.h"

#include "ggml-backend.h"
#include "whisper.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <string>

extern "C" const char* tarkel_speech_engine_cpu_variant(void);

namespace tarkel::transcription {
namespace {

// ---- engine log: any thread, per-thread records ----

struct CallLog {
    std::string first_error;
    bool empty_model = false;
};
thread_local CallLog call_log;

void on_engine_log(ggml_log_level level, const char* text, void*) {
    if (!text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Lines are "<function>: <message>"; the message alone is the user's.
    if (const auto colon = line.find(": "); colon != std::string::npos && line.find(' ') > colon)
        line.erase(0, colon + 2);
    if (line.starts_with("ERROR ")) line.erase(0, 6);
    if (level == GGML_LOG_LEVEL_WARN && line.find("no tensors loaded") != std::string::npos)
        call_log.empty_model = true;
    if (level == GGML_LOG_LEVEL_ERROR && call_log.first_error.empty()) call_log.first_error = line;
}

void quiet_engine_log() {
    static std::once_flag installed;
    std::call_once(installed, [] { whisper_log_set(on_engine_log, nullptr); });
}

/// Starts a fresh record for the calling thread's next engine call.
void begin_call() {
    quiet_engine_log();
    call_log = {};
}

[[nodiscard]] std::string failure_text(std::string_view fallback) {
    return call_log.first_error.empty() ? std::string(fallback) : call_log.first_error;
}

[[nodiscard]] bool cuda_device_present() {
    for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t device = ggml_backend_dev_get(i);
        if (ggml_backend_dev_type(device) != GGML_BACKEND_DEVICE_TYPE_GPU) continue;
        if (std::string_view(ggml_backend_reg_name(ggml_backend_dev_backend_reg(device))) == "CUDA") return true;
    }
    return false;
}

// ---- one decode: the calling thread, and the engine's callbacks on that same thread ----

struct DecodeRun {
    const SegmentSink* sink;
    const DecodeOptions* options;
    std::vector<int> masked;     // ids set to -inf in every decoder's logits
    bool stopped = false;        // a sink asked to stop, or a stop was asked for
    std::exception_ptr failure;  // thrown by a sink, rethrown after the engine returns
};

bool should_abort(void* data) {
    auto& run = *static_cast<DecodeRun*>(data);
    if (!run.stopped && run.options->stop.stop_requested()) run.stopped = true;
    return run.stopped;
}

bool encoder_may_begin(whisper_context*, whisper_state*, void* data) { return !should_abort(data); }

void on_new_segments(whisper_context*, whisper_state* state, int n_new, void* data) {
    auto& run = *static_cast<DecodeRun*>(data);
    const int total = whisper_full_n_segments_from_state(state);
    for (int i = total - n_new; i < total && !run.stopped; ++i) {
        const char* text = whisper_full_get_segment_text_from_state(state, i);
        const double end_s = static_cast<double>(whisper_full_get_segment_t1_from_state(state, i)) / 100.0;
        try {
            if (!(*run.sink)(text ? text : "", end_s)) run.stopped = true;
        } catch (...) {
            run.failure = std::current_exception();
            run.stopped = true;
        }
    }
}

void mask_logits(whisper_context*, whisper_state*, const whisper_token_data*, int, float* logits, void* data) {
    for (const int id : static_cast<DecodeRun*>(data)->masked) logits[id] = -INFINITY;
}

// ---- the model and the engine ----

class WhisperModel final : public SpeechModel {
public:
    explicit WhisperModel(whisper_context* context) : context_(context) {}
    ~WhisperModel() override { whisper_free(context_); }
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    void decode(std::span<const float> samples16k, const DecodeOptions& options,
                const SegmentSink& on_segment) const override {
        begin_call();
        whisper_state* state = whisper_init_state(context_);
        if (!state) throw SpeechEngineError(failure_text("the speech engine could not set up a decode"));
        const std::unique_ptr<whisper_state, void (*)(whisper_state*)> owned(state, whisper_free_state);

        DecodeRun run{.sink = &on_segment, .options = &options, .masked = {}, .failure = {}};
        bool non_speech = false;
        const int vocabulary = whisper_n_vocab(context_);
        for (const int id : options.suppressed) {
            if (id == -1) {
                non_speech = true;
            } else if (id >= 0 && id < vocabulary) {
                run.masked.push_back(id);
            }
        }

        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
        params.beam_search.beam_size = options.beam_size;
        params.temperature = options.temperature;
        params.temperature_inc = 0.0f;
        params.language = options.language.c_str();
        params.detect_language = false;
        params.no_context = false;
        params.token_timestamps = false;
        params.vad = false;
        params.suppress_nst = non_speech;
        params.initial_prompt = options.prompt ? options.prompt->c_str() : nullptr;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;
        params.print_special = false;
        params.new_segment_callback = on_new_segments;
        params.new_segment_callback_user_data = &run;
        params.encoder_begin_callback = encoder_may_begin;
        params.encoder_begin_callback_user_data = &run;
        params.abort_callback = should_abort;
        params.abort_callback_user_data = &run;
        if (!run.masked.empty()) {
            params.logits_filter_callback = mask_logits;
            params.logits_filter_callback_user_data = &run;
        }

        int status = 0;
        try {
            status = whisper_full_with_state(context_, state, params, samples16k.data(),
                                             static_cast<int>(samples16k.size()));
        } catch (const std::exception& error) {
            throw SpeechEngineError(error.what());
        }
        if (run.failure) std::rethrow_exception(run.failure);
        if (status != 0 && !run.stopped) throw SpeechEngineError(failure_text("the speech engine failed to decode"));
    }

    int token_end() const override { return whisper_token_eot(context_); }

    std::string token_text(int id) const override {
        if (id < 0 || id >= whisper_n_vocab(context_)) throw SpeechEngineError("no token " + std::to_string(id));
        const char* text = whisper_token_to_str(context_, id);
        return text ? text : "";
    }

    bool knows_language(std::string_view code) const override {
        if (!whisper_is_multilingual(context_)) return code == "en";
        const int id = whisper_lang_id(std::string(code).c_str());
        // A multilingual vocabulary holds its language tokens right after the start token, one
        // per language in the family's table order; newer models have more of them.
        const int languages = whisper_token_translate(context_) - whisper_token_sot(context_) - 1;
        return id >= 0 && id < languages;
    }

private:
    whisper_context* context_;
};

class WhisperEngine final : public SpeechEngine {
public:
    bool has_device(std::string_view device) const override {
        if (device == "cpu") return true;
        return device == "cuda" && cuda_device_present();
    }

    std::shared_ptr<const SpeechModel> create_model(const std::string& file, std::string_view device,
                                                    std::string_view /*compute_type: the file's own types*/) override {
        announce_once();
        if (device == "cuda" && !cuda_device_present())
            throw SpeechEngineError("this build of the speech engine has no CUDA support");
        if (device != "cuda" && device != "cpu")
            throw SpeechEngineError("unknown device '" + std::string(device) + "'");
        begin_call();
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = device == "cuda";
        whisper_context* context = nullptr;
        try {
            context = whisper_init_from_file_with_params_no_state(file.c_str(), params);
        } catch (const std::exception& error) {
            throw SpeechEngineError(error.what());
        }
        if (!context) throw SpeechEngineError(failure_text("the speech engine could not load '" + file + "'"));
        auto model = std::make_shared<const WhisperModel>(context);
        // A file of hyper-parameters alone loads as an untrained model of uninitialised weights.
        if (call_log.empty_model) throw SpeechEngineError("no tensors loaded from model file");
        return model;
    }

private:
    static void announce_once() {
        static std::once_flag announced;
        std::call_once(announced, [] {
            _vlog(std::string("speech engine whisper.cpp ") + whisper_version() + ", CPU backend " +
                  tarkel_speech_engine_cpu_variant());
        });
    }
};

}  // namespace

std::shared_ptr<SpeechEngine> whisper_engine() {
    static const std::shared_ptr<SpeechEngine> engine = std::make_shared<WhisperEngine>();
    return engine;
}

}  // namespace tarkel::transcription
