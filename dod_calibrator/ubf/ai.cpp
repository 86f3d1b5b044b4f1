#include "dod_calibrator/ubf/ai.h"

#include "audio/sound_file.h"
#include "dod_calibrator/ubf/stft.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/npz.h"
#include "foundation/runtime_paths.h"
#include "foundation/subprocess.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;

// The engines' only rate, and the peak (-3 dBFS) of what they are handed.
constexpr std::int64_t ENGINE_RATE = 48000;
constexpr double ENGINE_PEAK = 0.7079457843841379;
constexpr std::size_t KEY_DIGITS = 16;

// What differs between the two engines' runs.
struct EngineRun {
    std::string name;           // in messages: "DFN3", "rnnoise"
    std::string folder_prefix;  // of the temporary folder
    std::size_t tail_chars;     // of each stream in a failure message
    std::string cache_suffix;   // after the key
    std::function<std::vector<std::string>(const fs::path& in, const fs::path& out)> command_line;
};

std::vector<double> first_channel(const fs::path& file) {
    const NdArray<double> samples = audio::read_sound_file_f64(file);
    std::vector<double> out(samples.dim(0));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = samples(i, 0);
    return out;
}

NdArray<double> restored(std::vector<double> y, double pk) {
    for (double& v : y) v = v * pk / ENGINE_PEAK;
    return NdArray<double>::vector(std::move(y));
}

NdArray<double> run_engine(const AiSettings& settings, const NdArray<double>& x, bool use_cache, const EngineRun& run) {
    if (x.rank() != 1) throw UbfError(run.name + " input must be a mono signal, got " + x.shape().text());
    const std::size_t n = x.size();
    // The engine always works at one level; the caller's is restored at the end, so the result,
    // and a gain measured from it, does not depend on the input level.
    double peak = 0.0;
    for (const double v : x.values()) peak = std::max(peak, std::abs(v));
    const double pk = peak + 1e-12;
    std::vector<float> xn(n);
    for (std::size_t i = 0; i < n; ++i) xn[i] = static_cast<float>(x(i) / pk * ENGINE_PEAK);

    fs::path cached;
    if (use_cache) {
        fs::create_directories(settings.CACHE);
        const std::string key =
            foundation::sha1_hex(std::string_view(reinterpret_cast<const char*>(xn.data()), xn.size() * sizeof(float)));
        cached = settings.CACHE / (key.substr(0, KEY_DIGITS) + run.cache_suffix);
        if (fs::exists(cached)) {
            // An entry holds n values of at most 8 bytes each behind a header of a few hundred.
            const std::uint64_t largest = std::uint64_t{n} * 8 + 65536;
            const foundation::NpyArray entry =
                foundation::NpyArray::parse(foundation::read_regular_file(cached, largest), cached.string());
            if (entry.shape().size() != 1 || entry.shape()[0] != n || entry.is_text())
                throw foundation::NpzError(cached.string() + " holds " + std::to_string(entry.size()) +
                                           " values for a signal of " + std::to_string(n) + " samples");
            std::vector<double> y = entry.to_f64();
            return restored(std::move(y), pk);
        }
    }

    std::vector<double> y;
    {
        const foundation::TemporaryFolder folder(run.folder_prefix, "cannot create the engine's exchange folder");
        const fs::path in = folder.path() / "in.wav", out = folder.path() / "out.wav";
        audio::write_pcm16_wav(in, signal::AudioView::vector(xn), static_cast<int>(ENGINE_RATE));
        const foundation::ProcessOutcome outcome = foundation::run_process(
            run.command_line(in, out), std::chrono::duration<double>(settings.timeout_s), run.tail_chars);
        // A crashed engine may leave a partial out.wav: only a clean exit with an output counts.
        if (!outcome.succeeded() || !fs::exists(out))
            throw AiEngineError(run.name + " failed: " + outcome.stdout_tail + " " + outcome.stderr_tail);
        y = first_channel(out);
    }
    y.resize(n, 0.0);
    if (use_cache) foundation::write_file_atomically(cached, foundation::NpyArray::from_f8({n}, y).to_npy());
    return restored(std::move(y), pk);
}

void require_engine_rate(std::int64_t sr, const char* build) {
    if (sr != ENGINE_RATE) throw UbfError(std::string(build) + " build expects 48 kHz");
}

// `what` names the environment variable a user sets, not the settings field behind it.
[[noreturn]] void not_configured(const std::string& engine, const std::string& what) {
    throw AiEngineError(engine + " engine not available: no " + what + " is configured");
}

// Model names become path parts, so none may leave the models folder or hide as a dot file.
void require_model_name(const std::string& model) {
    if (model.empty() || model.front() == '.' || model.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        std::string shown;
        for (const char c : model) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw UbfError("invalid rnnoise model name \"" + shown + "\"");
    }
}

void dfn3_ready(const AiSettings& settings, std::int64_t sr) {
    require_engine_rate(sr, "DFN3");
    if (settings.DFN3_EXE.empty()) not_configured("DFN3", "TARKEL_DFN3_EXE program");
}

// The model file the RNNoise-family engine is handed, once the engine can be asked at all.
fs::path rnnoise_weights(const AiSettings& settings, std::int64_t sr, const std::string& model) {
    require_engine_rate(sr, "rnnoise_heavy");
    if (settings.RNN_EXE.empty()) not_configured("rnnoise", "TARKEL_RNN_EXE program");
    require_model_name(model);
    if (settings.RNN_MODELS.empty()) not_configured("rnnoise", "TARKEL_RNN_MODELS folder");
    fs::path weights = settings.RNN_MODELS / (model + "_48k.bin");
    if (!fs::exists(weights)) throw AiEngineError("rnnoise model not found: " + weights.string());
    return weights;
}

// The line the engine's start would fail with (run_process), told before anything is run.
void require_startable(const fs::path& program) {
    if (::access(program.c_str(), X_OK) != 0) {
        const int error = errno;
        throw foundation::SubprocessStartError("cannot start " + program.string() + ": " + std::strerror(error));
    }
}

fs::path environment_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? fs::path(value) : fs::path();
}

}  // namespace

AiSettings ai_settings_from_environment() {
    AiSettings settings;
    settings.DFN3_EXE = environment_path("TARKEL_DFN3_EXE");
    settings.RNN_EXE = environment_path("TARKEL_RNN_EXE");
    settings.RNN_MODELS = environment_path("TARKEL_RNN_MODELS");
    settings.CACHE = environment_path("TARKEL_UBF_AI_CACHE");
    if (settings.CACHE.empty()) settings.CACHE = foundation::user_cache_dir() / "ubf_ai";
    return settings;
}

bool available(const AiSettings& settings) {
    std::error_code ignored;
    return !settings.DFN3_EXE.empty() && fs::exists(fs::symlink_status(settings.DFN3_EXE, ignored));
}

void require_engines(const AiSettings& settings, std::int64_t sr, bool dfn3,
                     const std::optional<std::string>& rnnoise_model) {
    if (dfn3) {
        dfn3_ready(settings, sr);
        require_startable(settings.DFN3_EXE);
    }
    if (rnnoise_model) {
        (void)rnnoise_weights(settings, sr, *rnnoise_model);
        require_startable(settings.RNN_EXE);
    }
}

NdArray<double> run_dfn3(const AiSettings& settings, const NdArray<double>& x, std::int64_t sr, std::int64_t bits,
                         bool use_cache) {
    dfn3_ready(settings, sr);
    const std::string b = std::to_string(bits);
    return run_engine(settings, x, use_cache,
                      {"DFN3", "dfn3_", 500, "_b" + b + ".npy", [&](const fs::path& in, const fs::path& out) {
                           std::vector<std::string> argv{settings.DFN3_EXE.string(), in.string(), "-o", out.string()};
                           if (bits != 8) argv.insert(argv.end(), {"-b", b});
                           return argv;
                       }});
}

NdArray<double> run_rnnoise(const AiSettings& settings, const NdArray<double>& x, std::int64_t sr,
                            const std::string& model, bool use_cache) {
    const fs::path weights = rnnoise_weights(settings, sr, model);
    return run_engine(
        settings, x, use_cache,
        {"rnnoise", "rnn_", 400, "_rnn_" + model + ".npy", [&](const fs::path& in, const fs::path& out) {
             return std::vector<std::string>{settings.RNN_EXE.string(), in.string(), out.string(), weights.string()};
         }});
}

NdArray<double> ai_gain(const NdArray<double>& dry, const NdArray<double>& wet, std::int64_t nfft, std::int64_t hop,
                        std::int64_t smooth_f, double gmin) {
    if (dry.rank() != 1 || wet.rank() != 1)
        throw UbfError("ai_gain compares two mono signals, got " + dry.shape().text() + " and " + wet.shape().text());
    const NdArray<cd> D = stft(dry, nfft, hop), W = stft(wet, nfft, hop);
    const std::size_t F = D.dim(0), T = std::min(D.dim(1), W.dim(1));
    NdArray<double> G(Shape{F, T});
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < T; ++t)
            G(k, t) = std::min(std::max(std::abs(W(k, t)) / std::max(std::abs(D(k, t)), 1e-9), gmin), 1.0);
    if (smooth_f <= 1) return G;
    // Per frame, the mean over smooth_f bins centred on each bin, bins beyond the edges counting
    // as zeros (the edge bins still divide by smooth_f).
    const auto width = static_cast<std::size_t>(smooth_f), half = width / 2;
    NdArray<double> out(Shape{F, T});
    for (std::size_t k = 0; k < F; ++k)
        for (std::size_t t = 0; t < T; ++t) {
            double sum = 0.0;
            for (std::size_t j = 0; j < width; ++j)
                if (k + j >= half && k + j - half < F) sum += G(k + j - half, t);
            out(k, t) = sum / static_cast<double>(smooth_f);
        }
    return out;
}

}  // namespace tarkel::ubf
