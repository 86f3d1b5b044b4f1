#pragma once
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/ndarray.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The enhancer's link to two outside neural noise-suppression engines, each a command-line
// program that reads a WAV file and writes a denoised one: a DFN3 engine, and an RNNoise-family
// engine with model weight files in a folder. Neither ships with the program; unconfigured, the
// runs fail with a "not available" message. The pipeline does not use an engine's waveform: it
// measures the gain the engine applied per bin (ai_gain) and re-applies a softened version.
//
// A run hands the engine the signal normalised to a -3 dBFS peak, as 16-bit PCM mono at 48 kHz,
// in a fresh temporary folder removed on every way out, and restores the caller's level
// afterwards. Results are cached by content: the key covers exactly the signal the engine saw, so
// the same take at another level is a hit. Each run is one child process the calling thread waits
// for (foundation's run_process); nothing runs in the background and nothing here is global.
namespace tarkel::ubf {

/// Where the engines and the cache are; passed in, never read behind the caller's back. An empty
/// path is not configured.
struct AiSettings {
    std::filesystem::path DFN3_EXE;    ///< the DFN3 engine program
    std::filesystem::path RNN_EXE;     ///< the RNNoise-family engine program
    std::filesystem::path RNN_MODELS;  ///< its model files, "<model>_48k.bin"
    std::filesystem::path CACHE;       ///< cached engine outputs, shared by both engines
    double timeout_s = 1800.0;         ///< one engine run's time-out
};

/// The settings from TARKEL_DFN3_EXE, TARKEL_RNN_EXE, TARKEL_RNN_MODELS and TARKEL_UBF_AI_CACHE
/// (default user_cache_dir()/ubf_ai; unset or empty variables leave the others unconfigured).
/// Throws tarkel::Error when the cache default is needed and no home directory is known.
[[nodiscard]] AiSettings ai_settings_from_environment();

/// An engine that is not configured, a missing model file or a run that produced no usable
/// output; the message says which.
class AiEngineError : public tarkel::Error {
public:
    using Error::Error;
};

/// Whether a file-system entry exists at DFN3_EXE (false when it is not configured).
[[nodiscard]] bool available(const AiSettings& settings);

/// Throws what run_dfn3 (when `dfn3`) and run_rnnoise with `rnnoise_model` (when given) throw at
/// sr before their engine starts, and foundation's SubprocessStartError "cannot start <program>:
/// No such file or directory" (the engine's start would fail so) for a program that cannot be run:
/// a run that will need an engine is refused before its first stage rather than after them all.
void require_engines(const AiSettings& settings, std::int64_t sr, bool dfn3,
                     const std::optional<std::string>& rnnoise_model);

/// The DFN3 engine's output for the mono signal x (one axis, n samples): n samples at x's level.
/// The command line is [DFN3_EXE, in.wav, "-o", out.wav], plus "-b" and `bits` when bits != 8;
/// the cache entry CACHE/<key>_b<bits>.npy, key = the first 16 hex digits of the SHA-1 of the
/// normalised signal's float32 bytes. The engine's first output channel, zero-padded or cut to n.
/// Throws UbfError "DFN3 build expects 48 kHz" (before anything is written); AiEngineError "DFN3
/// engine not available: no TARKEL_DFN3_EXE program is configured", and "DFN3 failed: " + the last 500
/// characters of its standard output + " " + the last 500 of its standard error when it ends
/// without out.wav, with a non-zero status or by a signal (nothing is cached then);
/// foundation's SubprocessStartError and SubprocessTimeout; foundation's NpzError for a corrupt cache entry;
/// audio's SoundFileError for an unreadable out.wav.
[[nodiscard]] NdArray<double> run_dfn3(const AiSettings& settings, const NdArray<double>& x, std::int64_t sr,
                                       std::int64_t bits = 8, bool use_cache = true);

/// The same for the RNNoise-family engine: [RNN_EXE, in.wav, out.wav, RNN_MODELS/<model>_48k.bin],
/// cache entry CACHE/<key>_rnn_<model>.npy, "rnnoise failed: " with 400 characters of each stream.
/// Throws UbfError "rnnoise_heavy build expects 48 kHz" and `invalid rnnoise model name "../x"`
/// (a name that is empty, starts with '.' or holds '/', '\' or NUL: it becomes a path part);
/// AiEngineError "rnnoise engine not available: no TARKEL_RNN_EXE program is configured" (or "no
/// TARKEL_RNN_MODELS folder is configured") and "rnnoise model not found: <path>", all before the engine
/// starts or the cache is touched; otherwise as run_dfn3.
[[nodiscard]] NdArray<double> run_rnnoise(const AiSettings& settings, const NdArray<double>& x, std::int64_t sr,
                                          const std::string& model = "mini", bool use_cache = true);

/// The gain (F, T) an engine applied, F = nfft/2 + 1: |stft(wet)| / max(|stft(dry)|, 1e-9) over
/// the frames both have, clipped to [gmin, 1] (a boost is the engine's synthesis ripple, not to be
/// re-applied), then per frame the moving average over smooth_f bins with zeros beyond the edges,
/// divided by smooth_f (no smoothing for smooth_f <= 1). Throws as stft, and UbfError for a dry or
/// wet signal of more than one axis.
[[nodiscard]] NdArray<double> ai_gain(const NdArray<double>& dry, const NdArray<double>& wet, std::int64_t nfft,
                                      std::int64_t hop, std::int64_t smooth_f = 3, double gmin = 0.001);

}  // namespace tarkel::ubf
