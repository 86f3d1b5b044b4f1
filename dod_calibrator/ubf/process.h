#pragma once
#include "dod_calibrator/ubf/ai.h"  // AiSettings
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/calib.h"  // Calibration, Span
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/scratch.h"
#include "foundation/ordered_map.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The offline multi-microphone speech enhancer: one call turns a capture of 1 to 8 channels (omni
// and gradient capsules in any mix, no geometry needed) into one mono speech signal of the same
// length, every stage running once over the whole file. On request it also returns a debug record
// or a calibration record (CalFile) that lets a later run apply what this one measured; given such
// a record it applies it instead of estimating.
//
//   ProcessOptions options;
//   options.channels = {{2, 0}};             // columns 2 and 0, in that order
//   const ProcessResult r = process(x, 48000, cfg, options);
//   // r.y: x.dim(0) samples
//
// Runs on the caller's thread, which shares the per-bin loops with options.threads - 1 workers of
// the run, and keeps nothing between calls; the caller's capture and
// configuration are never modified. Errors are UbfError (bad input) and LinAlgError (a
// decomposition that failed where no fallback exists); nothing is returned then.
namespace tarkel::ubf {

/// Labelled spans of a take in seconds: "prefix" (clean speech) and "noise" (noise only); other
/// keys are ignored.
using Spans = foundation::OrderedMap<std::string, Span>;

struct ProcessOptions {
    std::optional<std::vector<std::int64_t>> channels{};  ///< columns of the capture, in order; none: all
    bool return_debug = false;
    /// What the run chose (RunSummary) without the debug record's (bins, frames) arrays, which a run
    /// not asked for that record lets go after their last stage.
    bool return_summary = false;
    std::optional<Spans> spans{};
    std::optional<NdArray<double>> ref_sig{};  ///< the take's reference stimulus (speech-path EQ)
    std::optional<CalFile> cal{};              ///< a stored calibration to apply
    bool return_cal = false;
    std::optional<AiSettings> ai{};  ///< where the neural engines are; none: from the environment
    std::stop_token stop{};          ///< a requested stop ends the run between stages with Cancelled
    /// Threads the per-bin loops share, the caller's counted; 1 runs everything on the caller's
    /// thread; none: enhancer_threads() (bin_workers.h). The output is the same bits on any count.
    std::optional<std::size_t> threads{};
    /// Where a long take's spectrum and (bins, frames) arrays are held outside the run's memory (scratch.h).
    ScratchPlace scratch{};
    /// The enhanced signal in single precision (ProcessResult::y_single, y left empty), each sample
    /// rounded as its level is applied: levelled in place first, a long take's output reached the
    /// disk once more.
    bool single_precision_output = false;
};

/// The debug record's entries, in the order its fields hold them.
inline constexpr std::array<std::string_view, 15> DEBUG_KEYS{"p",       "ref",   "w",         "G",     "Gtot",
                                                             "Y",       "Nb",    "consensus", "Ndyn",  "gd",
                                                             "dropped", "calib", "wind",      "steer", "steer_note"};

/// What the stages left, for inspection (return_debug alone).
struct DebugRecord {
    NdArray<double> p;                      ///< (F, T) speech presence
    std::size_t ref = 0;                    ///< reference channel, a position after vetting
    std::optional<NdArray<cd>> w;           ///< w_all: (F, 1, M) fixed weights, (F, T, M) online ones, or none
    std::optional<NdArray<double>> G;       ///< (F, T) post-filter gain
    std::optional<NdArray<double>> Gtot;    ///< (F, T) running gain, the equalisers folded in
    NdArray<cd> Y;                          ///< (F, T) beam spectrum
    NdArray<double> Nb;                     ///< (F, T) beam-domain noise PSD
    NdArray<double> consensus;              ///< (M) per channel, after vetting
    std::optional<NdArray<double>> Ndyn;    ///< dynamic noise estimate
    std::optional<NdArray<double>> gd;      ///< dynamic gain
    std::vector<std::size_t> dropped;       ///< positions removed by vetting, ascending
    std::shared_ptr<Calibration> calib;     ///< the self-calibration in force, or none
    std::optional<NdArray<double>> wind;    ///< (T) wind evidence of the beam stage
    std::string steer;                      ///< the configuration's steering request
    std::optional<std::string> steer_note;  ///< why a requested fixed steering was not applied
};

/// The debug record beside a calibration record (return_debug with return_cal).
struct SmallDebugRecord {
    NdArray<double> p;
    std::size_t ref = 0;
    std::vector<std::size_t> dropped;
};

/// What the run chose, as a report on it names it (return_summary).
struct RunSummary {
    std::size_t ref = 0;                  ///< reference channel, a position after vetting
    std::vector<std::size_t> dropped;     ///< positions removed by vetting, ascending
    std::optional<NdArray<double>> wind;  ///< (T) wind evidence of the beam stage
};

/// y always (y_single in its place with single_precision_output); the rest as the flags select:
/// debug alone (return_debug), cal alone (return_cal), or cal with small_debug (both); summary with
/// return_summary, beside any of them.
struct ProcessResult {
    NdArray<double> y;        ///< the enhanced signal, n samples
    NdArray<float> y_single;  ///< the same in single precision, in its place (single_precision_output)
    std::optional<DebugRecord> debug;
    std::optional<CalFile> cal;
    std::optional<SmallDebugRecord> small_debug;
    std::optional<RunSummary> summary;
};

/// A capture read in order a stretch at a time, from its first sample again whenever the run needs
/// it again (the heavy-wind re-run, the speech-path EQ): a long recording that is never held whole.
/// The run reads it on one thread at a time. A source refuses what it cannot give (a file that ends
/// early, a sample that is no finite number) by throwing from read(), which ends the run.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    /// The samples of each column (n) and the columns of a sample row (M), known before any is read.
    [[nodiscard]] virtual std::size_t frames() const = 0;
    [[nodiscard]] virtual std::size_t columns() const = 0;
    /// Starts again at sample 0.
    virtual void rewind() = 0;
    /// The next rows into `rows`, samples by columns, interleaved: rows.size() / columns() of them,
    /// fewer only where the capture ends. Returns the rows read.
    [[nodiscard]] virtual std::size_t read(std::span<double> rows) = 0;
};

/// The most room the scratch files of a run on `frames` samples of `channels` columns (as
/// options.channels picks them) take at once in options.scratch: its spectrum, the (bins, frames)
/// arrays its stages hold side by side, each counted where the place holds one of its size in a
/// file, and `capture_bytes` of the capture in a scratch file the run lets go once no stage reads
/// it (0: none). The heavy-wind re-run on one capsule is not foreseen: its arrays are asked for as
/// they are made.
[[nodiscard]] std::size_t scratch_need(std::size_t frames, std::size_t channels, std::size_t capture_bytes,
                                       const UBFConfig& cfg, const ProcessOptions& options);

/// Refuses, before a run makes anything, what would end it on the way: an engine the neural stage
/// needs that cannot be run (require_engines, ai.h), then ScratchShortage "ubf needs 2.3 GB of
/// scratch space in /tmp, 0.8 GB free" naming the run's whole scratch_need, less the capture's file
/// when it is made already (`capture_held`). Returns options.scratch holding that room from now on
/// (reserve_scratch), so that a run started beside it in the same folder is refused at its own
/// start; a place that holds a run's room already (the heavy-wind re-run's) is returned as it is.
[[nodiscard]] ScratchPlace require_run_resources(std::size_t frames, std::size_t channels, std::size_t capture_bytes,
                                                 bool capture_held, std::int64_t sr, const UBFConfig& cfg,
                                                 const ProcessOptions& options);

/// The enhanced signal of capture x ((n) or (n, M) samples at sr Hz). cfg none: every default. In
/// heavy wind on several capsules the result is that of a run on the calmest capsule alone.
/// Throws UbfError "capture has no samples", "channel 5 is not a column of this 3-column capture",
/// "hp_hz must be a finite frequency, got nan", "calibration needs channels [0, 5], this file
/// offers [0, 1, 2]", and the errors of the stages; before the transform, the refusals of
/// require_run_resources (the run's scratch files would not fit, a neural engine is missing); Cancelled when options.stop is requested. The run holds
/// the options it is given: options handed over (std::move) keep a long reference stimulus from
/// being copied.
[[nodiscard]] ProcessResult process(const NdArray<double>& x, std::int64_t sr,
                                    const std::optional<UBFConfig>& cfg = std::nullopt, ProcessOptions options = {});
/// process of a capture held in single precision, its samples widened exactly as they are read: the
/// result of the double capture of the same values, with half the memory held for the recording.
[[nodiscard]] ProcessResult process(const NdArray<float>& x, std::int64_t sr,
                                    const std::optional<UBFConfig>& cfg = std::nullopt, ProcessOptions options = {});
/// process of a capture handed over: it is let go as soon as no stage reads it any more (after the
/// heavy-wind decision; at the end when the speech-path EQ is measured from it), so that a long
/// take is not held beside its spectrum; one of options.scratch.from_bytes or more is moved to a
/// scratch file of its own (scratch.h) before the first stage, and require_run_resources refuses the
/// run before that file is made when it and the rest of the run's would not fit.
[[nodiscard]] ProcessResult process(NdArray<double>&& x, std::int64_t sr,
                                    const std::optional<UBFConfig>& cfg = std::nullopt, ProcessOptions options = {});
[[nodiscard]] ProcessResult process(NdArray<float>&& x, std::int64_t sr,
                                    const std::optional<UBFConfig>& cfg = std::nullopt, ProcessOptions options = {});

/// process of a capture read through `x` a stretch at a time, never held whole: the result of the
/// capture of the same samples held in an array, the same bits. Refused by require_run_resources
/// from x's length alone, before a sample is read.
[[nodiscard]] ProcessResult process(CaptureSource& x, std::int64_t sr,
                                    const std::optional<UBFConfig>& cfg = std::nullopt, ProcessOptions options = {});

}  // namespace tarkel::ubf
