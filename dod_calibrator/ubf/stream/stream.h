#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/stream/front_mask.h"
#include "dod_calibrator/ubf/stream/lf_burst.h"
#include "dod_calibrator/ubf/stream/live_dereverb.h"
#include "dod_calibrator/ubf/stream/live_gain.h"
#include "dod_calibrator/ubf/stream/live_nulls.h"
#include "dod_calibrator/ubf/stream/live_tracking.h"
#include "dod_calibrator/ubf/stream/noise_guard.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "dod_calibrator/ubf/stream/speech_gate.h"
#include "dod_calibrator/ubf/stream/wind.h"
#include "foundation/index_workers.h"
#include "signal/real_fft.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The real-time form of the multi-microphone speech enhancer. A UBFStream is built once from a
// stored device calibration and an enhancer configuration; it takes multichannel blocks of any
// length, runs them through the input high-pass, frames them into the calibration's STFT frames
// and hop, runs one frame cycle per completed hop and returns the mono output that is ready. The
// cycle: dereverberation (live or with the stored filters), the noise guard's weights, the beam,
// the low-frequency burst analysis, the wind fallback, the blocking-matrix noise reference,
// the live noise floor and null-beam scale, the stationary and dynamic noise-reduction gains, the
// speech floor and band gate, the front mask and front gate, live nulls and steering (read from
// the next hop on), output assembly, weighted
// overlap-add, the level anchor and the live gain. Its only delay is one frame minus one hop; no
// stage looks ahead, and the output never depends on how the input was cut into blocks.
//
// Output sample j is the output for input sample j: the first nfft - hop samples the frame cycle
// produces belong to the zeros the buffer starts with and are dropped, and one flush() at the end
// returns what is still owed, so that all outputs together are exactly as long as the input.
//
// All storage is made at construction: process() on a BlockView into the caller's span, reset()
// and flush() allocate nothing (the vector forms allocate their result, and a block longer than the
// size given to reserve() grows the staging once). The stream keeps the caller's calibration and
// configuration themselves, so a change the caller makes to the configuration reaches the running
// stream. One thread at a time. With two channels or more, live dereverberation's adapting hops
// and live nulls' refreshes share their frequency bins out over a few threads of the stream's own
// (each bin computed by the same code, so the output does not depend on how many run).
//
//   auto cal = std::make_shared<const CalFile>(read_calibration(path));
//   UBFStream stream(cal);                   // the default configuration, the calibration's rate
//   stream.reserve(4800);
//   std::size_t n = stream.process(BlockView{block, 4}, out);   // out holds max_output(rows) samples
//   std::vector<double> tail = stream.flush();
namespace tarkel::ubf {

/// One block of input: rows × channels samples, time along the rows, the channels of a row side by
/// side (a single channel is one column).
struct BlockView {
    std::span<const double> samples;
    std::size_t channels = 1;

    [[nodiscard]] std::size_t rows() const noexcept { return channels == 0 ? 0 : samples.size() / channels; }
};

/// One frame's diagnostic record, in the order the frame cycle fills it. Spectra hold F values;
/// Zn holds F × (M - 1) values, bin after bin.
struct TraceRecord {
    std::vector<double> Py;                    ///< beam output power
    std::optional<std::vector<double>> Pnull;  ///< mean noise-reference power, with a noise reference
    std::vector<cd> Y;                         ///< beam output
    std::optional<std::vector<cd>> Zn;         ///< noise reference
    std::vector<double> Pref;                  ///< power of the reference capsule after dereverberation
    std::optional<std::vector<double>> kappa;  ///< null-beam scale before this frame's tracking
    std::vector<cd> Z;                         ///< output spectrum
};

/// What construction fixes: the geometry, the window, the calibration turned into per-bin arrays
/// and the input high-pass. Nothing writes it after construction.
struct StreamSetup {
    std::int64_t sr = 0, nfft = 0, hop = 0;
    std::size_t M = 0, F = 0;
    bool use_eq = true, use_agc = true;
    std::vector<double> _win, _w2;              ///< square-root periodic Hann window and its square
    std::vector<cd> _w, _wc;                    ///< (F, M) beam weights and their conjugates
    std::vector<double> _nb;                    ///< the calibration's beam noise spectrum, at least 1e-20
    std::optional<std::vector<double>> _eq;     ///< speech-path magnitude curve
    std::optional<std::vector<cd>> B, Bc;       ///< (F, M, M - 1) blocking matrix and its conjugate
    std::optional<std::vector<double>> _kappa;  ///< the calibration's null-beam scale
    std::optional<std::vector<double>> _gate_thr;
    double _agc_lin = 1.0;                  ///< static output gain
    std::optional<std::vector<cd>> _g_wpe;  ///< (F, wpe_taps·M, M) stored prediction filters
    std::int64_t _wpe_taps = 0, _wpe_delay = 0;
    std::optional<std::vector<double>> _band;    ///< fixed band-limiting gain
    std::optional<std::vector<double>> _hp_sos;  ///< the input high-pass, one section of 6 values
    std::vector<std::size_t> _speech_band;       ///< bins strictly between 300 and 4000 Hz
    std::size_t ref = 0;                         ///< the reference capsule, a column of the input
};

class UBFStream {
public:
    /// Builds the stream; `cfg` null means a default configuration, `sr` absent or 0 the
    /// calibration's rate. Throws UbfError with one line for a calibration that cannot drive a
    /// stream (no beam weights, a hop outside 1..nfft, an array of the wrong shape, a reference
    /// outside the channels, a high-pass corner outside 0..sr/2) and for settings a stage cannot
    /// run with ("lf_burst_db bounds must differ (6.0, 6.0)").
    explicit UBFStream(std::shared_ptr<const CalFile> cal, std::shared_ptr<UBFConfig> cfg = nullptr,
                       std::optional<std::int64_t> sr = std::nullopt, bool eq = true, bool agc = true);

    /// Filters, frames and processes one block; writes the samples that became ready to `out` and
    /// returns their count, at most max_output(block.rows()). Throws UbfError, with the stream
    /// unchanged, for a block of another channel count ("stream was calibrated for 4 channels, got
    /// 2"), a non-finite sample ("stream input holds a non-finite sample at row 17, channel 2") or
    /// an `out` too short for what the block may complete. An empty block changes nothing.
    std::size_t process(BlockView block, std::span<double> out);
    /// The same for an array of n samples (one channel) or n × M samples.
    std::vector<double> process(const NdArray<double>& x);

    /// The output still owed for the input given since the last reset, once: feeds nfft zeros
    /// through the stream (draining the high-pass), cut or padded to what is owed. Later calls
    /// return nothing until reset().
    std::vector<double> flush();
    /// flush() into the caller's span (at least flush_room() samples); returns the count written.
    std::size_t flush(std::span<double> out);

    /// Back to the state a freshly built stream has; trace is left as it is. Allocates nothing.
    /// Throws UbfError for a calibration note the amounts read that is no number.
    void reset();

    /// Sizes the staging so that blocks of up to `max_block` rows allocate nothing.
    void reserve(std::size_t max_block);

    /// The most samples a block of `rows` rows can return now.
    [[nodiscard]] std::size_t max_output(std::size_t rows) const noexcept;
    /// The room flush() needs: the nfft zeros it feeds may complete more output than is owed.
    [[nodiscard]] std::size_t flush_room() const noexcept;
    [[nodiscard]] std::int64_t latency_samples() const noexcept { return setup_.nfft - setup_.hop; }

    [[nodiscard]] const CalFile& cal() const noexcept { return *cal_; }
    [[nodiscard]] UBFConfig& cfg() const noexcept { return *cfg_; }
    [[nodiscard]] const StreamSetup& setup() const noexcept { return setup_; }
    [[nodiscard]] const NoiseReduction& noise_reduction() const noexcept { return nr_; }
    [[nodiscard]] const LiveTracking& tracking() const noexcept { return tracking_; }
    [[nodiscard]] const LiveGain& live_gain() const noexcept { return gain_; }
    [[nodiscard]] const SpeechGate& speech_gate() const noexcept { return gate_; }
    [[nodiscard]] const NoiseGuard& noise_guard() const noexcept { return guard_; }
    [[nodiscard]] const WindFallback& wind() const noexcept { return wind_; }
    /// The low-frequency burst suppressor; none unless lf_burst is on with two capsules or more.
    [[nodiscard]] const std::optional<LfBurst>& lf_burst() const noexcept { return lf_burst_; }
    /// The live dereverberation; none unless live_wpe was on at construction.
    [[nodiscard]] const LiveDereverb* live_dereverb() const noexcept { return lw_ ? &*lw_ : nullptr; }
    /// The live nulls and steering; none unless live_nulls was on at construction with a steering
    /// vector and two channels or more.
    [[nodiscard]] const LiveNulls* live_nulls() const noexcept { return ln_ ? &*ln_ : nullptr; }
    /// The front mask and front gate; none without a front block.
    [[nodiscard]] const FrontMask* front_mask() const noexcept { return front_ ? &*front_ : nullptr; }
    /// How far the live floor lies above the calibration's in the speech band, 0 to 30 dB, until
    /// the talker has been heard (then the talker's level offset).
    [[nodiscard]] double level_anchor() const noexcept {
        return gain_.level_anchor(tracking_.nb(), tracking_.nb_cal(), setup_._speech_band);
    }
    /// The adaptive blocking's weight of the previous statistics; none without a noise reference.
    [[nodiscard]] std::optional<double> abm_a() const noexcept {
        return noise_ref_ ? std::optional<double>(noise_ref_->abm_a()) : std::nullopt;
    }

    /// The framing state, for whoever checks it.
    [[nodiscard]] std::size_t buffered_rows() const noexcept { return buf_rows_; }
    [[nodiscard]] std::int64_t discard() const noexcept { return counters_.discard; }
    [[nodiscard]] std::int64_t samples_in() const noexcept { return counters_.n_in; }
    [[nodiscard]] std::int64_t samples_out() const noexcept { return counters_.n_out; }
    /// Whether the last frame looked like a speech pause (true after reset): the speech band's
    /// beam power below twice its noise floor.
    [[nodiscard]] bool last_pause() const noexcept { return counters_.last_pause; }
    /// The past frame spectra, (wpe_delay + wpe_taps) slots × F × M, newest first.
    [[nodiscard]] std::vector<std::size_t> history_shape() const noexcept;

    /// While set, one record per frame is appended (off the audio path: records allocate).
    std::optional<std::vector<TraceRecord>> trace;
    /// While set, called once per hop the live gain runs (on the audio path: keep it cheap).
    AgcSink agc_trace;

private:
    struct Counters {
        std::int64_t discard = 0;
        std::int64_t n_in = 0;
        std::int64_t n_out = 0;
        bool flushed = false;
        bool last_pause = true;
        std::size_t xh_head = 0;  // physical slot of the newest history entry
    };

    // A block's completed hops go through the frame cycle in batches of up to BATCH_HOPS: all of
    // them framed and transformed, then the stored filters' predictions for all of them (each
    // filter row is read once for the batch, not once per hop), then the rest of the cycle hop by
    // hop. Nothing the later steps change is read by the earlier ones, so the output does not
    // depend on the batching.
    static constexpr std::size_t BATCH_HOPS = 10;
    void transform(std::size_t h);
    void predict_stored(std::size_t hops);
    void advance(std::size_t h, std::span<double> y);
    std::size_t feed(BlockView block, std::span<double> out);
    void check_block(BlockView block) const;

    /// The threads, the calling one included, of an adapting or refreshing hop or a batch's stored
    /// prediction at most.
    static constexpr std::size_t STREAM_THREADS = 4;

    std::shared_ptr<const CalFile> cal_;
    std::shared_ptr<UBFConfig> cfg_;
    StreamSetup setup_;
    /// The stored filters' prediction is shared out over the threads when the filters hold at
    /// least SHARED_PREDICTION_PRODUCTS values (bins × taps × capsules², 2 MB from there). A batch
    /// of a hop or two reads each bin's filters for a frame or two, so it waits on them coming
    /// from memory, and only several cores pulling their shares at once make that shorter. A
    /// longer batch reuses each bin's filters from the nearest cache and keeps a core's
    /// multipliers busy, its whole prediction then the larger part of the batch, and other cores'
    /// multipliers taking shares of it shorten it more than waking them costs, on a machine with
    /// half its cores busy too.
    static constexpr std::size_t SHARED_PREDICTION_PRODUCTS = std::size_t(1) << 17;

    std::unique_ptr<foundation::IndexWorkers> workers_;       // before the stages that use them
    foundation::IndexWorkers* prediction_workers_ = nullptr;  // workers_ when the prediction shares them
    signal::RealFft<double> fft_;
    NoiseReduction nr_;
    LiveTracking tracking_;  // the running floor and scale
    LiveGain gain_;
    SpeechGate gate_;
    std::optional<NoiseReference> noise_ref_;  // with a blocking matrix and two channels or more
    NoiseGuard guard_;
    WindFallback wind_;
    std::optional<LfBurst> lf_burst_;
    std::optional<FrontMask> front_;  // with a front signature in the calibration
    std::optional<LiveDereverb> lw_;  // with live_wpe
    std::optional<LiveNulls> ln_;     // with live_nulls, a steering vector and M >= 2

    Counters counters_;
    std::vector<double> buf_;  // nfft rows × M, the first buf_rows_ in use
    std::size_t buf_rows_ = 0;
    std::vector<double> ola_, olanorm_;
    std::vector<double> hp_zi_;
    std::vector<cd> xh_;  // history ring: slots × F × M
    std::size_t xh_slots_ = 0;

    // Storage reused from hop to hop (the hop context) and from call to call.
    std::vector<double> staged_, zero_block_;
    std::vector<double> columns_;  // a frame's windowed samples, capsule by capsule: M × nfft
    std::vector<double> time_, hop_out_;
    std::vector<cd> frames_;             // the batch's unfiltered spectra: BATCH_HOPS × F × M
    std::vector<cd> pred_;               // the stored filters' prediction of each frame of the batch
    std::vector<const cd*> tap_frames_;  // per hop of the batch, where each tap's frame is held
    std::vector<cd> spectrum_, Y_, Z_, Zn_;
    std::vector<double> Py_, Gtot_;
};

}  // namespace tarkel::ubf
