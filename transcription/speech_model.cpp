/*
 * Turns 16 kHz mono samples into one transcript. transcribe() settles the language, gets an entry
 * from load_model() and passes it to _run(), which decodes and joins the segments. load_model()
 * caches entries by name and CPU-only flag, finds the file once and tries the devices in order. A
 * failure that reads like a CUDA one sets a process-wide flag, after which loads are CPU-only
 * until _reset_model_state(), and the decode is repeated once on the CPU. _model_lock is held for
 * the whole of a load, so nothing running inside one may take it again.
 */
#include "transcription/speech_model.h"

#include "foundation/https_download.h"
#include "foundation/text.h"
#include "transcription/model_catalogue.h"
#include "transcription/speech_input.h"
#include "transcription/transcription.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace tarkel::transcription {
namespace {

using CacheKey = std::pair<std::string, bool>;  // (model name as given, CPU-only)

std::mutex _model_lock;  // guards _model_cache and the writing of _cuda_decode_broken; not re-entrant
// Entries are shared: erasing one drops only the cache's hold, and a decode under way keeps its
// model.
std::map<CacheKey, std::shared_ptr<const ModelEntry>> _model_cache;
std::atomic<bool> _cuda_decode_broken{false};  // read without the lock when a load forms its key

// One attempt of a load; the first that succeeds ends the ladder.
struct Rung {
    const char* device;
    std::string_view compute_type;
};

std::string name_or_default(std::string_view model_name) {
    return model_name.empty() ? DEFAULT_MODEL() : std::string(model_name);
}

std::optional<std::string_view> initial_prompt(std::string_view language) {
    for (const auto& [code, prompt] : INITIAL_PROMPTS)
        if (code == language) return prompt;
    return std::nullopt;
}

// One decode with a loaded model; `lang` already effective.
std::string _run(const ModelEntry& entry, std::string_view model_name, std::span<const float> audio16k,
                 const std::string& lang, const foundation::JobControl& control, double total_s) {
    if (!entry.model->knows_language(lang))
        throw SpeechEngineError("the " + name_or_default(model_name) + " model has no language '" + lang + "'");
    DecodeOptions options;
    options.language = lang;
    options.temperature = 0.0f;
    if (const auto prompt = initial_prompt(lang)) options.prompt = std::string(*prompt);
    // The engine's own non-speech set comes first, then the model's digit tokens, which keeps the
    // decoder from writing numbers with them.
    options.suppressed.push_back(-1);
    options.suppressed.insert(options.suppressed.end(), entry.digit_ids.begin(), entry.digit_ids.end());
    options.beam_size = 5;
    // The stop also reaches the engine itself, which looks between its computations: a long window
    // stops within moments instead of after its segment.
    options.stop = control.stop_token();
    std::vector<std::string> parts;
    entry.model->decode(audio16k, options, [&](std::string_view text, double end_s) {
        if (control.stop_requested()) return false;  // this segment is dropped and no progress is reported for it
        parts.emplace_back(text);
        // The end is capped at the audio's length so progress cannot pass its total: for 48000
        // samples (3 s), an end of 3.2 s reports 3000000 of 3000000.
        control.progress(SEGMENT_STAGE, segment_units(std::min(end_s, total_s)), segment_units(total_s));
        return true;
    });
    // A stopped decode returns normally, so without this check a partial transcript would pass for
    // a whole one.
    control.throw_if_stopped();
    return join_segment_texts(parts);
}

}  // namespace

// Whole microseconds, rounded to nearest: 1.5 s is 1500000, which segment_seconds() turns back
// into 1.5.
std::int64_t segment_units(double seconds) { return std::llround(seconds * 1e6); }

double segment_seconds(std::int64_t units) { return static_cast<double>(units) / 1e6; }

// Walks every text token, and one digit anywhere in a token is enough, so "3rd" is caught like
// "19". load_model() keeps the result in the entry, so the scan runs once per load, not per
// decode.
std::vector<int> _digit_tokens(const SpeechModel& model) {
    std::vector<int> ids;
    const int end = model.token_end();
    for (int id = 0; id < end; ++id) {
        const std::u32string text = foundation::code_points(model.token_text(id));
        if (std::any_of(text.begin(), text.end(), [](char32_t c) { return foundation::decimal_digit_value(c) >= 0; }))
            ids.push_back(id);
    }
    return ids;
}

// Only the text is lowered, so a marker has to be lower case itself to match.
bool _looks_like_cuda_failure(std::string_view text) {
    const std::string lowered = foundation::ascii_lower(text);
    return std::any_of(_CUDA_MARKERS.begin(), _CUDA_MARKERS.end(),
                       [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

// The lock spans download and load, so a second caller for the same key waits and then finds the
// entry in the cache instead of loading it twice.
std::shared_ptr<const ModelEntry> load_model(std::string_view model_name, bool force_cpu,
                                             const foundation::JobControl& control) {
    const bool cpu_only = force_cpu || _cuda_decode_broken.load();
    const CacheKey key{std::string(model_name), cpu_only};
    std::lock_guard lock(_model_lock);
    if (const auto cached = _model_cache.find(key); cached != _model_cache.end()) return cached->second;

    const std::shared_ptr<SpeechEngine> engine = installed_speech_engine();
    if (!engine) throw TranscriptionError(missing_dependency_hint());

    // A device this build of the engine cannot use is no rung: trying it would only log the same
    // refusal at every load.
    std::vector<Rung> ladder;
    // The key records what was allowed, not the device used: without a usable CUDA device, the
    // entry under false is a CPU model too.
    if (!cpu_only && engine->has_device("cuda")) ladder.push_back({"cuda", "auto"});
    ladder.push_back({"cpu", _CPU_COMPUTE_TYPE});

    const std::string source = model_source(model_name);
    std::error_code is_file_error;
    std::string made_root;
    if (!std::filesystem::is_regular_file(source, is_file_error)) {
        const std::string root = model_download_root(model_name);
        std::error_code error;
        // True only when a folder was really created, so one that already existed is never taken
        // back.
        if (std::filesystem::create_directories(root, error)) made_root = root;
        if (error) throw TranscriptionError("Could not create the models folder " + root + ": " + error.message());
    }
    // A first use that gets no file (offline, cancelled) leaves no empty models folder behind.
    const auto take_back_root = [&made_root] {
        std::error_code ignored;
        if (!made_root.empty()) std::filesystem::remove(made_root, ignored);  // only when empty
    };

    // The file is found, or fetched, once for the whole ladder: a download that failed is not
    // tried again for the next device.
    const std::string failed = "Could not load the " + key.first + " speech model: ";
    std::filesystem::path file;
    try {
        file = _verified_model_file(model_name, control);
    } catch (const Cancelled&) {
        take_back_root();
        throw;
    } catch (const ForeignModelFile& error) {
        take_back_root();
        // Rethrown as its own type, keeping file and model for the caller; only the message gains
        // the prefix.
        throw ForeignModelFile(failed + error.what(), error.file(), error.model());
    } catch (const std::exception& error) {
        take_back_root();
        // Said once, by whoever reports the error: a log line here would repeat it word for word.
        const auto* download = dynamic_cast<const foundation::DownloadError*>(&error);
        if (download && download->kind() == foundation::DownloadError::Kind::digest_mismatch)
            throw ModelDigestMismatch(failed + error.what());
        throw TranscriptionError(failed + error.what());
    }

    std::string last_error;
    for (const Rung& rung : ladder) {
        try {
            auto entry = std::make_shared<ModelEntry>();
            entry->model = engine->create_model(file.string(), rung.device, rung.compute_type);
            entry->digit_ids = _digit_tokens(*entry->model);
            _vlog("loaded model=" + key.first + " device=" + rung.device +
                  " compute_type=" + std::string(rung.compute_type));
            // Stored only once the digit scan has succeeded, so no half-filled entry is ever
            // cached.
            _model_cache[key] = entry;
            return entry;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            last_error = error.what();
            _vlog("model " + key.first + " on " + rung.device + " unavailable: " + last_error);
        }
    }
    // Carries the last rung's error, the CPU's; an earlier CUDA refusal appears only in the log.
    throw TranscriptionError(failed + last_error);
}

std::shared_ptr<const ModelEntry> load_model() {
    // Read at the first call and kept for the life of the process.
    static const std::string at_start = DEFAULT_MODEL();
    return load_model(at_start);
}

bool model_is_loaded(std::string_view model_name) {
    std::lock_guard lock(_model_lock);
    // Either flag counts, so a CPU-only entry makes the model loaded as well. The lock makes this
    // wait while a load runs.
    return std::any_of(_model_cache.begin(), _model_cache.end(),
                       [&](const auto& entry) { return entry.first.first == model_name; });
}

bool model_is_loaded() {
    static const std::string at_start = DEFAULT_MODEL();
    return model_is_loaded(at_start);
}

bool clear_model_cache() {
    // Gives up at once rather than wait behind a load, which may be downloading; false means
    // nothing was cleared.
    std::unique_lock lock(_model_lock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    _model_cache.clear();
    return true;
}

void _reset_model_state() {
    std::lock_guard lock(_model_lock);
    _model_cache.clear();
    _cuda_decode_broken = false;
}

std::string transcribe(std::span<const float> audio16k, std::string_view model_name,
                       std::optional<std::string_view> language, const foundation::JobControl& control) {
    if (audio16k.empty()) throw TranscriptionError("nothing to transcribe (empty buffer)");
    const double total_s = static_cast<double>(audio16k.size()) / static_cast<double>(WHISPER_SR);
    const std::string lang = effective_language(model_name, language);

    std::string cuda_error;
    try {
        // The temporary handle lives until _run() returns, so the model survives a cache clear in
        // mid-decode.
        return _run(*load_model(model_name, false, control), model_name, audio16k, lang, control, total_s);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Load failures arrive here too, so a message with a CUDA marker leads to the retry
        // whichever step raised it.
        if (!_looks_like_cuda_failure(error.what()))
            throw TranscriptionError("transcription failed: " + std::string(error.what()));
        cuda_error = error.what();
    }
    _vlog("CUDA decode failed, retrying on CPU: " + cuda_error);
    {
        // Scoped so the lock is released before load_model() below takes it again; the mutex is
        // not re-entrant. Erasing the entry lets the failed model go once no other decode holds
        // it.
        std::lock_guard lock(_model_lock);
        _cuda_decode_broken = true;
        _model_cache.erase(CacheKey{std::string(model_name), false});
    }
    try {
        // Forced to the CPU, and the last attempt: a failure here is final whatever its text says.
        return _run(*load_model(model_name, true, control), model_name, audio16k, lang, control, total_s);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw TranscriptionError("transcription failed after falling back to CPU: " + std::string(error.what()));
    }
}

}  // namespace tarkel::transcription
