/*
 * Turns a calibration into a running enhancer and pushes sample blocks through it. The constructor
 * checks every calibration item against the framing, sizes the buffers and builds the stages.
 * After that, feed collects rows into overlapping frames, transforms them in small batches,
 * predicts the stored dereverberation for the whole batch and lets advance finish the frames one
 * by one. Frames must stay in order, because the frame history, the tracked noise, the beam
 * weights and the pause flag pass from each hop to the next. A final flush pushes zeros through to
 * bring out the tail.
 */
#include "dod_calibrator/ubf/stream/stream.h"

#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/stored_prediction.h"
#include "dod_calibrator/ubf/stream/noise_reduction.h"
#include "dod_calibrator/ubf/weights.h"
#include "foundation/json_value.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace tarkel::ubf {

namespace {

std::string dims_text(std::span<const std::size_t> dims) {
    std::string out;
    for (std::size_t i = 0; i < dims.size(); ++i) out += (i ? " x " : "") + std::to_string(dims[i]);
    return out;
}

template <class T>
void require_shape(const char* item, const NdArray<T>& a, std::vector<std::size_t> want) {
    // The four-iterator form of std::equal compares the lengths too, so a wrong number of
    // dimensions is refused like a wrong size.
    const auto have = a.shape().dims();
    if (std::equal(have.begin(), have.end(), want.begin(), want.end())) return;
    if (want.size() == 1 && have.size() == 1)
        throw UbfError(std::string("calibration '") + item + "' has " + std::to_string(have[0]) +
                       " bins, the stream needs " + std::to_string(want[0]));
    throw UbfError(std::string("calibration '") + item + "' has shape " + dims_text(have) + ", the stream needs " +
                   dims_text(want));
}

template <class T>
std::vector<T> values_of(const NdArray<T>& a) {
    return {a.values().begin(), a.values().end()};
}

// Values read every hop that would divide by zero, refused before they can.
void check_per_hop_values(const UBFConfig& cfg, bool use_agc) {
    // Written as a negated comparison so that NaN is refused as well; a plain test for "0 or less"
    // would let it pass.
    if (cfg.live_agc && use_agc && !(cfg.live_agc_attack_s > 0.0)) throw UbfError("live_agc_attack_s must be above 0");
    if (cfg.gate_soft_db && *cfg.gate_soft_db == 0.0) throw UbfError("gate_soft_db must not be 0");
}

}  // namespace

UBFStream::UBFStream(std::shared_ptr<const CalFile> cal, std::shared_ptr<UBFConfig> cfg, std::optional<std::int64_t> sr,
                     bool eq, bool agc)
    : cal_(std::move(cal)),
      cfg_(cfg ? std::move(cfg) : std::make_shared<UBFConfig>()),
      fft_(1),
      nr_(0, {}),
      tracking_({}, {}, std::nullopt, std::nullopt, {}, false),
      gain_(1, 1.0, std::nullopt),
      gate_({}),
      guard_(0, 0, 0, 1, 1.0),
      wind_({}, 0) {
    if (!cal_) throw UbfError("a stream needs a calibration");
    const CalFile& c = *cal_;
    StreamSetup& s = setup_;
    s.use_eq = eq;
    s.use_agc = agc;
    // A rate of 0 counts as not given, like an absent one.
    s.sr = sr && *sr != 0 ? *sr : c.sr;
    s.nfft = c.nfft;
    s.hop = c.hop;
    if (!c.w) throw UbfError("calibration has no beam weights; it cannot drive a stream");
    // nfft - hop is the number of rows kept between frames and sizes copies further on, so it must
    // not be negative. A hop of 0 would also divide by zero in max_output.
    if (s.hop < 1 || s.hop > s.nfft)
        throw UbfError("calibration hop " + std::to_string(s.hop) + " must be between 1 and nfft " +
                       std::to_string(s.nfft));
    // A real transform has nfft / 2 + 1 distinct bins: 512 samples give 257.
    s.F = static_cast<std::size_t>(s.nfft / 2 + 1);
    const std::size_t F = s.F;
    if (c.w->rank() != 2 || c.w->dim(1) == 0)
        throw UbfError("calibration 'w' has shape " + dims_text(c.w->shape().dims()) + ", the stream needs " +
                       std::to_string(F) + " x channels");
    // The beam weights define the channel count, and the other per-channel items are measured
    // against it.
    s.M = c.w->dim(1);
    const std::size_t M = s.M;
    require_shape("w", *c.w, {F, M});
    if (!c.nb) throw UbfError("calibration has no noise spectrum 'nb'; it cannot drive a stream");
    require_shape("nb", *c.nb, {F});
    if (c.ref < 0 || static_cast<std::size_t>(c.ref) >= M)
        throw UbfError("calibration 'ref' " + std::to_string(c.ref) + " is outside channels 0.." +
                       std::to_string(M - 1));
    s.ref = static_cast<std::size_t>(c.ref);

    check_per_hop_values(*cfg_, agc);

    const auto nfft = static_cast<std::size_t>(s.nfft);
    s._win.resize(nfft);
    s._w2.resize(nfft);
    const std::vector<double> hann = signal::hann(nfft, true);
    for (std::size_t n = 0; n < nfft; ++n) {
        // The root of the Hann window is applied twice, once before the forward transform and once
        // after the inverse, so that together they weigh a sample by the full window. _w2 holds
        // that product for the normalisation in advance.
        s._win[n] = std::sqrt(hann[n]);
        s._w2[n] = s._win[n] * s._win[n];
    }
    s._w = values_of(*c.w);
    s._wc.resize(s._w.size());
    // The beam output needs conjugated weights in every bin of every hop, so they are prepared
    // once here. The plain ones are kept too, because the noise guard takes both.
    std::transform(s._w.begin(), s._w.end(), s._wc.begin(), [](cd v) { return std::conj(v); });
    s._nb = values_of(*c.nb);
    // No bin's noise power is zero from here on, which keeps ratios against this spectrum finite
    // even if the calibration recorded silence in a bin.
    for (double& v : s._nb) v = std::max(v, 1e-20);
    if (c.eq) {
        require_shape("eq", *c.eq, {F});
        s._eq = values_of(*c.eq);
    }
    if (c.d) {
        require_shape("d", *c.d, {F, M});
        const NdArray<cd> B = blocking_matrix(*c.d);
        s.B = values_of(B);
        s.Bc = s.B;
        for (cd& v : *s.Bc) v = std::conj(v);
    }
    if (c.kappa) {
        require_shape("kappa", *c.kappa, {F});
        s._kappa = values_of(*c.kappa);
    }
    // The length is not held to the number of bands: the gate accepts another length and then
    // compares its mean ratio with the first threshold.
    if (c.gate_thr) s._gate_thr = values_of(*c.gate_thr);
    if (c.gain_db) s._agc_lin = std::pow(10.0, *c.gain_db / 20.0);
    s._wpe_taps = c.wpe_taps;
    s._wpe_delay = c.wpe_delay;
    // Stored filters count only while the live ones are off, so the two are never subtracted from
    // the same frame.
    const bool stored_filters = !cfg_->live_wpe && c.g_wpe && cfg_->stream_wpe;
    const bool shared_prediction =
        stored_filters &&
        F * static_cast<std::size_t>(std::max<std::int64_t>(0, c.wpe_taps)) * M * M >= SHARED_PREDICTION_PRODUCTS;
    // One pool serves the live filters, the live nulls and a large stored prediction, and it
    // exists only if one of them needs it. Its size never exceeds the machine's cores.
    if (((cfg_->live_wpe || (cfg_->live_nulls && c.d)) && M >= 2) || shared_prediction)
        workers_ = std::make_unique<foundation::IndexWorkers>(std::min(STREAM_THREADS, foundation::machine_cores()),
                                                              "ubf-stream");
    // Kept apart from workers_, because the pool may exist for the live nulls alone while the
    // stored prediction is too small to be worth sharing. The pointer then stays null and
    // predict_stored passes that on.
    if (shared_prediction) prediction_workers_ = workers_.get();
    if (cfg_->live_wpe) {
        // The live filters replace the stored ones, with their own taps and delay.
        lw_.emplace(live_dereverb_setup(*cfg_, s.nfft, s.hop, static_cast<double>(s.sr)), M, workers_.get());
        s._wpe_taps = cfg_->dereverb_taps;
        s._wpe_delay = cfg_->dereverb_delay;
    } else if (stored_filters) {
        // With a delay of 0 a frame would be predicted from itself, and predict_stored would look
        // up a batch frame that is its own target. The check must also come before the taps are
        // cast to an unsigned size.
        if (s._wpe_taps < 1 || s._wpe_delay < 1)
            throw UbfError("calibration wpe_taps " + std::to_string(s._wpe_taps) + " and wpe_delay " +
                           std::to_string(s._wpe_delay) + " must be at least 1 for its dereverberation filters");
        require_shape("g_wpe", *c.g_wpe, {F, static_cast<std::size_t>(s._wpe_taps) * M, M});
        s._g_wpe = values_of(*c.g_wpe);
    }
    if (cfg_->lowpass_hz || cfg_->highpass_hz)
        s._band = values_of(_band_gain(F, static_cast<double>(s.sr), s.nfft, cfg_->lowpass_hz, cfg_->lowpass_slope_hz,
                                       cfg_->highpass_hz, cfg_->highpass_slope_hz));
    if (cfg_->hp_hz > 0.0) s._hp_sos = values_of(butter2_highpass(cfg_->hp_hz, static_cast<double>(s.sr)));
    s._speech_band = open_band(F, static_cast<double>(s.sr), s.nfft, 300.0, 4000.0);
    // The band means divide by the number of these bins, so an empty band is refused here and the
    // hop code can rely on at least one.
    if (s._speech_band.empty())
        throw UbfError("calibration framing leaves no bin between 300 and 4000 Hz (nfft " + std::to_string(s.nfft) +
                       " at " + std::to_string(s.sr) + " Hz)");
    for (const auto& [name, bins] :
         {std::pair<const char*, std::int64_t>{"post_smooth_f_bins", cfg_->post_smooth_f_bins},
          {"dyn_smooth_f", cfg_->dyn_smooth_f}})
        if (bins > static_cast<std::int64_t>(F))
            throw UbfError(std::string(name) + " " + std::to_string(bins) + " exceeds the " + std::to_string(F) +
                           " bins of this framing");
    nr_ = NoiseReduction(F, noise_reduction_setup(*cfg_, s.hop, static_cast<double>(s.sr)));
    gate_ = SpeechGate(speech_gate_setup(*cfg_, s.nfft, s.hop, static_cast<double>(s.sr), s._gate_thr.has_value()));
    gain_ = LiveGain(s.hop, static_cast<double>(s.sr), c.gain_db);
    wind_ = WindFallback(wind_setup(*cfg_, c.meta, M, s.nfft, s.hop, static_cast<double>(s.sr)), M);
    if (auto lb = lf_burst_setup(*cfg_, M, s.nfft, s.hop, static_cast<double>(s.sr)))
        lf_burst_.emplace(std::move(*lb), F, M, s.ref);
    guard_ = NoiseGuard(F, M, s.ref, s.hop, static_cast<double>(s.sr));
    // The gate has to be built before this, because the tracking takes the gate's bin ranges. From
    // here on the hop code reads the noise spectrum, kappa and the thresholds through tracking_,
    // not from the setup.
    tracking_ = LiveTracking(live_tracking_setup(*cfg_, s.hop, static_cast<double>(s.sr)), s._nb, s._kappa, s._gate_thr,
                             gate_.setup()._gate_masks, s.B.has_value());
    if (cfg_->live_nulls && c.d && M >= 2)
        ln_.emplace(live_nulls_setup(*cfg_, c, F, M, s.hop, static_cast<double>(s.sr)), F, M, s._w, values_of(*c.d),
                    c.phi_prior ? std::optional<std::vector<cd>>(values_of(*c.phi_prior)) : std::nullopt, s.hop,
                    static_cast<double>(s.sr), workers_.get());
    if (auto front = front_mask_setup(*cfg_, c.meta, M, s.nfft, s.hop, static_cast<double>(s.sr)))
        front_.emplace(std::move(*front), F);
    // The reference has M - 1 outputs per bin, so a single channel has none. Without it Zn stays
    // empty in the hop context, and the band gate returns before doing anything.
    if (s.B && M >= 2) {
        noise_ref_.emplace(F, M, _tc_to_alpha(cfg_->abm_tc_s, s.hop, static_cast<double>(s.sr)));
        Zn_.assign(F * (M - 1), cd{});
    }

    fft_ = signal::RealFft<double>(nfft);
    buf_.assign(nfft * M, 0.0);
    ola_.assign(nfft, 0.0);
    olanorm_.assign(nfft, 0.0);
    // A second-order section keeps two values per channel, hence 2 * M.
    hp_zi_.assign(s._hp_sos ? 2 * M : 0, 0.0);
    zero_block_.assign(nfft * M, 0.0);
    staged_.assign(s._hp_sos ? nfft * M : 0, 0.0);  // flush's zero block needs no growth
    frames_.assign(BATCH_HOPS * F * M, cd{});
    pred_.assign(s._g_wpe ? BATCH_HOPS * F * M : 0, cd{});
    tap_frames_.assign(s._g_wpe ? BATCH_HOPS * static_cast<std::size_t>(s._wpe_taps) : 0, nullptr);
    // The furthest tap reaches delay + taps - 1 frames back, so this many slots are enough for it.
    // Bad negative values become 0, which advance treats as "no history".
    xh_slots_ = static_cast<std::size_t>(std::max<std::int64_t>(0, s._wpe_delay + s._wpe_taps));
    xh_.assign(xh_slots_ * F * M, cd{});
    columns_.assign(nfft * M, 0.0);
    time_.assign(nfft, 0.0);
    hop_out_.assign(static_cast<std::size_t>(s.hop), 0.0);
    spectrum_.assign(F, cd{});
    Y_.assign(F, cd{});
    Z_.assign(F, cd{});
    Py_.assign(F, 0.0);
    Gtot_.assign(F, 1.0);
    // The constructor ends in the same reset a caller can use later, so a restarted stream begins
    // in the same state as a new one.
    reset();
}

void UBFStream::reset() {
    counters_ = Counters{};
    // The stream starts as if nfft - hop rows of silence had already arrived, so hop real rows
    // complete the first frame. The output belonging to that silence is dropped to keep input and
    // output aligned. With nfft 512 and hop 128, 384 rows are preset and the first 384 output
    // samples, three hops, are thrown away.
    counters_.discard = setup_.nfft - setup_.hop;
    buf_rows_ = static_cast<std::size_t>(setup_.nfft - setup_.hop);
    std::fill(buf_.begin(), buf_.end(), 0.0);
    std::fill(ola_.begin(), ola_.end(), 0.0);
    std::fill(olanorm_.begin(), olanorm_.end(), 0.0);
    std::fill(hp_zi_.begin(), hp_zi_.end(), 0.0);
    std::fill(xh_.begin(), xh_.end(), cd{});
    // These stages take their settings anew from the configuration and the calibration's notes, so
    // a change to those fields comes into force at a reset.
    nr_.reset(noise_amounts(*cfg_, cal_->meta, setup_.M), cfg_->nr_auto_init);
    tracking_.reset(*cfg_);
    gain_.reset(*cfg_, cal_->meta);
    gate_.reset(*cfg_, cal_->meta, setup_.M);
    if (noise_ref_) noise_ref_->reset();
    guard_.reset(*cfg_);
    wind_.reset(*cfg_, cal_->meta);
    if (lf_burst_) lf_burst_->reset();
    if (front_) front_->reset();
    if (lw_) lw_->reset(cfg_->live_wpe_init);
    if (ln_) ln_->reset();
}

void UBFStream::reserve(std::size_t max_block) {
    // The high-pass staging copy is the one buffer that depends on the caller's block length.
    // Reserving it ahead keeps feed from allocating in the middle of a live stream.
    if (setup_._hp_sos && staged_.size() < max_block * setup_.M) staged_.resize(max_block * setup_.M);
}

std::size_t UBFStream::max_output(std::size_t rows) const noexcept {
    const auto hop = static_cast<std::size_t>(setup_.hop);
    // Between calls the buffer holds nfft - hop rows plus fewer than hop new ones, and r is that
    // surplus. With hop 128, r = 100 and 200 more rows, 300 / 128 gives two hops, or 256 samples.
    // Start-up samples still to be dropped are not deducted, so this is an upper bound.
    const std::size_t r = buf_rows_ - static_cast<std::size_t>(setup_.nfft - setup_.hop);
    return (r + rows) / hop * hop;
}

std::size_t UBFStream::flush_room() const noexcept {
    const std::int64_t owed = std::max<std::int64_t>(0, counters_.n_in - counters_.n_out);
    // Two writers share the flush buffer: the frames made from the zero block, and the zero
    // padding up to what is owed. The larger of the two is therefore needed.
    return std::max(max_output(static_cast<std::size_t>(setup_.nfft)), static_cast<std::size_t>(owed));
}

std::vector<std::size_t> UBFStream::history_shape() const noexcept { return {xh_slots_, setup_.F, setup_.M}; }

void UBFStream::check_block(BlockView block) const {
    if (block.channels != setup_.M)
        throw UbfError("stream was calibrated for " + std::to_string(setup_.M) + " channels, got " +
                       std::to_string(block.channels));
    // The configuration is shared and may have been changed since the last block, so the values
    // that could divide by zero are tested again for every block. All of this happens before any
    // state moves, so a refused block leaves the stream where it was.
    check_per_hop_values(*cfg_, setup_.use_agc);
    if (lf_burst_) check_lf_burst(*cfg_);
    if (lw_) check_live_dereverb(*cfg_);
    if (ln_) check_live_nulls(*cfg_);
    const std::size_t rows = block.rows();
    // One pass that the compiler can vectorise, the sample's place looked for only when it fails.
    bool finite = true;
    for (std::size_t i = 0; i < rows * block.channels; ++i) finite &= std::isfinite(block.samples[i]);
    if (finite) return;
    for (std::size_t i = 0; i < rows * block.channels; ++i)
        if (!std::isfinite(block.samples[i]))
            throw UbfError("stream input holds a non-finite sample at row " + std::to_string(i / block.channels) +
                           ", channel " + std::to_string(i % block.channels));
}

std::size_t UBFStream::process(BlockView block, std::span<double> out) {
    check_block(block);
    if (out.size() < max_output(block.rows()))
        throw UbfError("stream output holds " + std::to_string(out.size()) + " samples, the block may return " +
                       std::to_string(max_output(block.rows())));
    return feed(block, out);
}

std::size_t UBFStream::feed(BlockView block, std::span<double> out) {
    const StreamSetup& s = setup_;
    const std::size_t M = s.M, rows = block.rows();
    if (rows == 0) return 0;
    std::span<const double> input = block.samples.first(rows * M);
    // The input belongs to the caller and is read-only, so the filter works on a copy. hp_zi_
    // carries its memory across calls, which makes the result independent of how the signal is cut
    // into blocks.
    if (s._hp_sos) {
        if (staged_.size() < rows * M) staged_.resize(rows * M);
        std::copy(input.begin(), input.end(), staged_.begin());
        const std::span<double> filtered(staged_.data(), rows * M);
        sosfilt_in_place(*s._hp_sos, filtered, M, hp_zi_);
        input = filtered;
    }
    counters_.n_in += static_cast<std::int64_t>(rows);

    const auto nfft = static_cast<std::size_t>(s.nfft), hop = static_cast<std::size_t>(s.hop);
    // The fixed calibration gain steps aside while the live gain is on, otherwise the level would
    // be corrected twice.
    const double gain = !cfg_->live_agc && s.use_agc ? s._agc_lin : 1.0;
    std::size_t written = 0, row = 0;
    while (row < rows) {
        std::size_t hops = 0;
        while (row < rows && hops < BATCH_HOPS) {
            // Takes just enough rows to fill the current frame. If the block ends first, the
            // partial frame stays in the buffer for the next call.
            const std::size_t take = std::min(nfft - buf_rows_, rows - row);
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(row * M), take * M,
                        buf_.begin() + static_cast<std::ptrdiff_t>(buf_rows_ * M));
            buf_rows_ += take;
            row += take;
            if (buf_rows_ < nfft) break;
            transform(hops++);
            // Keeps the newest nfft - hop rows as the start of the next frame. The target lies
            // before the source, so the overlapping forward copy is well defined.
            std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(hop * M), buf_.end(), buf_.begin());
            buf_rows_ = nfft - hop;
        }
        // Must cover the whole batch before the first advance: advance subtracts the prediction
        // from the frames in place and pushes frames into the history, and either would change
        // what later predictions read.
        if (s._g_wpe) predict_stored(hops);
        for (std::size_t h = 0; h < hops; ++h) {
            advance(h, hop_out_);
            // The start-up silence need not be a whole number of hops. With nfft 512 and hop 200
            // there are 312 samples to drop: the first hop loses all 200 and the second its first
            // 112.
            const auto drop =
                static_cast<std::size_t>(std::min<std::int64_t>(counters_.discard, static_cast<std::int64_t>(hop)));
            counters_.discard -= static_cast<std::int64_t>(drop);
            for (std::size_t i = drop; i < hop; ++i) out[written++] = hop_out_[i] * gain;
        }
    }
    counters_.n_out += static_cast<std::int64_t>(written);
    return written;
}

std::vector<double> UBFStream::process(const NdArray<double>& x) {
    if (x.rank() > 2) throw UbfError("stream input must be one block of samples or samples x channels");
    const std::size_t channels = x.rank() == 1 ? 1 : x.dim(1);
    const BlockView block{x.values(), channels};
    check_block(block);
    std::vector<double> out(max_output(block.rows()));
    out.resize(feed(block, out));
    return out;
}

std::size_t UBFStream::flush(std::span<double> out) {
    if (counters_.flushed) return 0;
    counters_.flushed = true;
    // The samples still held in the overlap: rows taken in less samples given out. With nfft 512,
    // hop 128 and 1000 rows, seven hops make 896 samples, 384 are dropped, 512 have been returned
    // and 488 are owed.
    const std::int64_t want = counters_.n_in - counters_.n_out;
    if (want <= 0) return 0;
    const std::size_t room = flush_room();
    if (out.size() < room)
        throw UbfError("stream flush needs room for " + std::to_string(room) + " samples, got " +
                       std::to_string(out.size()));
    const std::int64_t n_before = counters_.n_in;
    // One frame length of zeros is enough to bring out everything owed. In that example 104
    // surplus rows plus 512 zeros make four hops, 512 samples, of which the first 488 count. feed
    // is called directly because the zero block needs no check.
    const std::size_t got = feed(BlockView{zero_block_, setup_.M}, out);
    // feed counted the zeros as input; putting the old count back keeps them out of the balance.
    counters_.n_in = n_before;
    const auto owed = static_cast<std::size_t>(want);
    for (std::size_t i = got; i < owed; ++i) out[i] = 0.0;
    counters_.n_out = counters_.n_in;
    return owed;
}

std::vector<double> UBFStream::flush() {
    std::vector<double> out(flush_room());
    out.resize(flush(std::span<double>(out)));
    return out;
}

void UBFStream::transform(std::size_t h) {
    const StreamSetup& s = setup_;
    const std::size_t M = s.M, F = s.F;
    const auto nfft = static_cast<std::size_t>(s.nfft);
    cd* X = frames_.data() + h * F * M;
    // Windowed and turned into one column per capsule in a single pass over the frame buffer.
    for (std::size_t n = 0; n < nfft; ++n)
        for (std::size_t m = 0; m < M; ++m) columns_[m * nfft + n] = buf_[n * M + m] * s._win[n];
    for (std::size_t m = 0; m < M; ++m) {
        fft_.forward(std::span<const double>(columns_).subspan(m * nfft, nfft), spectrum_);
        // Stored bin after bin with the channels side by side, the order in which the beam, the
        // filters and the blocking matrix read them.
        for (std::size_t b = 0; b < F; ++b) X[b * M + m] = spectrum_[b];
    }
}

// Dereverberation with the stored filters: each frame's prediction reads the delayed frames as the
// history held them before that frame, unfiltered, so the filters always predict from the
// reverberant input. A tap's frame is an earlier frame of the batch or, further back, a slot of
// the history, which the batch's frames have not entered yet.
void UBFStream::predict_stored(std::size_t hops) {
    const StreamSetup& s = setup_;
    const std::size_t M = s.M, F = s.F, slot_size = F * M;
    const auto L = static_cast<std::size_t>(s._wpe_taps), D = static_cast<std::size_t>(s._wpe_delay);
    for (std::size_t h = 0; h < hops; ++h)
        for (std::size_t k = 0; k < L; ++k)
            tap_frames_[h * L + k] = h >= D + k
                                         ? frames_.data() + (h - D - k) * slot_size
                                         : xh_.data() + ((counters_.xh_head + D + k - h - 1) % xh_slots_) * slot_size;
    // One row-vector by matrix product per bin and frame, the heaviest loop of the cycle: a bin's
    // filters (L·M × M values) stay in the nearest cache while every frame of the batch uses them.
    stored_predictions(std::span<const cd* const>(tap_frames_).first(hops * L), L, F, s._g_wpe->data(), M, pred_.data(),
                       slot_size, prediction_workers_);
}

// The rest of the frame cycle for frame h of the batch, in the order the frames came.
void UBFStream::advance(std::size_t h, std::span<double> y) {
    const StreamSetup& s = setup_;
    const std::size_t M = s.M, F = s.F;
    const auto nfft = static_cast<std::size_t>(s.nfft), hop = static_cast<std::size_t>(s.hop);
    const std::span<cd> X(frames_.data() + h * F * M, F * M);

    if (lw_) {
        const auto L = static_cast<std::size_t>(s._wpe_taps), D = static_cast<std::size_t>(s._wpe_delay);
        const std::size_t K = L * M, slot_size = F * M, head = counters_.xh_head;
        const std::span<cd> stack = lw_->stack();
        const std::span<const std::size_t> bins = lw_->setup()._lw_bins;
        // Collects each live bin's delayed frames side by side, nearest tap first. The current
        // frame is not in the history yet, so with a delay of 1 the first tap is xh_head itself,
        // the frame just before this one.
        for (std::size_t i = 0; i < bins.size(); ++i)
            for (std::size_t k = 0; k < L; ++k)
                std::copy_n(xh_.data() + ((head + D + k - 1) % xh_slots_) * slot_size + bins[i] * M, M,
                            stack.begin() + static_cast<std::ptrdiff_t>(i * K + k * M));
    }
    // The head steps backwards, so a larger offset from it means an older frame and the oldest
    // slot is overwritten. This has to come before the stored prediction is subtracted below,
    // since the filters need the untreated frames as their input.
    if (xh_slots_ > 0) {
        counters_.xh_head = (counters_.xh_head + xh_slots_ - 1) % xh_slots_;
        std::copy(X.begin(), X.end(), xh_.begin() + static_cast<std::ptrdiff_t>(counters_.xh_head * F * M));
    }
    if (s._g_wpe) {
        const cd* pred = pred_.data() + h * F * M;
        for (std::size_t i = 0; i < F * M; ++i) X[i] -= pred[i];
    }
    // The beam stages read the weights, steering and blocking matrix the live nulls left last hop.
    const std::span<const cd> wc = ln_ ? ln_->wc() : std::span<const cd>(s._wc);
    const std::span<const cd> Bc = ln_ ? ln_->Bc() : s.Bc ? std::span<const cd>(*s.Bc) : std::span<const cd>{};
    if (lw_) {
        // last_pause is still the previous hop's verdict, because this hop's beam power does not
        // exist yet.
        lw_->run(X, tracking_.nb(), counters_.last_pause, wc, Bc, *cfg_);
        // The filters' update is needed from the next hop on and reads nothing the rest of this
        // hop changes: it runs on the stream's threads while this thread goes on with the hop,
        // and whatever reads the filters next, or needs the threads, waits for it. A hop whose
        // live nulls may refresh starts it only at its end, so that the refresh does not wait
        // for it as well as this hop for the one before.
        if (!ln_ || !ln_->refresh_due(*cfg_)) lw_->start_update();
    }

    // This frame's weights (guarded against the pause noise when asked), then the beam output.
    // Without live nulls the stream holds no steering matrix: the reference's entry counts as 1.
    const std::optional<std::span<const cd>> d = ln_ ? std::optional<std::span<const cd>>(ln_->d()) : std::nullopt;
    const std::span<const cd> beam_wc =
        guard_.run(X, ln_ ? ln_->w() : std::span<const cd>(s._w), wc, d, counters_.last_pause, *cfg_);
    // Read as pairs of doubles: copies of std::complex values here went through the stack and
    // stalled every load on the store before it.
    const auto* wv = reinterpret_cast<const double*>(beam_wc.data());
    const auto* xv = reinterpret_cast<const double*>(X.data());
    // The weights are conjugated already, so a plain complex product per channel is summed. The
    // standard guarantees that std::complex can be read as its real part followed by its imaginary
    // part, which is why the index moves in steps of two. Py_ is written together with Y_ so that
    // the two agree.
    for (std::size_t b = 0; b < F; ++b) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 2 * b * M; i < 2 * (b + 1) * M; i += 2) {
            re += wv[i] * xv[i] - wv[i + 1] * xv[i + 1];
            im += wv[i] * xv[i + 1] + wv[i + 1] * xv[i];
        }
        Y_[b] = cd(re, im);
        Py_[b] = re * re + im * im;
    }

    if (lf_burst_) lf_burst_->run(X, Y_, Py_, d, *cfg_);
    // The level is passed as a callable, so it is worked out only if the wind stage asks for it.
    // The stage has to run before the hop context is built, which copies its bypass value.
    wind_.run(X, Y_, Py_, *cfg_, [this] { return level_anchor(); });

    HopContext hop_context{
        X, Y_, Py_, {}, wind_.h_bypass(), 1.0, Gtot_, front_ ? front_->raw() : std::span<const double>{}};
    if (noise_ref_) {
        hop_context.Zn = Zn_;
        noise_ref_->run(hop_context, Bc, tracking_.nb(), hop_context.front, *cfg_);
    }

    if (trace) {
        // The record copies its values, because these buffers are reused by the next hop. It is
        // taken before the tracking runs and so shows the kappa this hop started with; the output
        // spectrum is added once the gains are known.
        TraceRecord record;
        record.Py = Py_;
        record.Y = Y_;
        if (noise_ref_) {
            const std::size_t J = M - 1;
            record.Zn = Zn_;
            record.Pnull.emplace(F);
            for (std::size_t b = 0; b < F; ++b) {
                double sum = 0.0;
                for (std::size_t j = 0; j < J; ++j) sum += std::norm(Zn_[b * J + j]);
                (*record.Pnull)[b] = sum / static_cast<double>(J);
            }
        }
        record.Pref.resize(F);
        for (std::size_t b = 0; b < F; ++b) record.Pref[b] = std::norm(X[b * M + s.ref]);
        if (const auto kappa = tracking_.kappa()) record.kappa.emplace(kappa->begin(), kappa->end());
        trace->push_back(std::move(record));
    }

    // The order matters: the tracking goes first so that the later stages read its current noise,
    // kappa and thresholds. The noise reduction comes before the gate and the front mask because
    // it resets Gtot to ones, which would wipe out gains multiplied in earlier, and because the
    // gate uses the strength it leaves in the context.
    tracking_.run(hop_context, s._speech_band, *cfg_);
    nr_.run(hop_context, tracking_.nb(), tracking_.kappa(), s._speech_band, *cfg_);
    gate_.run(hop_context, tracking_.nb(), s._speech_band, tracking_.gate_thr(), *cfg_);
    if (front_) {
        front_->run(hop_context, tracking_.nb(), s._speech_band, *cfg_);
        // The gate above still saw the previous hop's mask; the live nulls below are given the one
        // just computed.
        hop_context.front = front_->raw();
    }
    // While wind is scored above the onset the live nulls learn nothing.
    if (ln_ && !wind_.holds_learning(*cfg_)) ln_->run(hop_context, tracking_.nb(), s._speech_band, *cfg_);

    // Output assembly: the gains times the band edges and the EQ, then the burst fade's blend and
    // gain cap in the lowest bins (the trace keeps the unblended beam output).
    if (s._band)
        for (std::size_t b = 0; b < F; ++b) Gtot_[b] *= (*s._band)[b];
    if (s._eq && s.use_eq)
        for (std::size_t b = 0; b < F; ++b) Gtot_[b] *= (*s._eq)[b];
    if (lf_burst_) lf_burst_->apply(Y_, Gtot_, *cfg_);
    for (std::size_t b = 0; b < F; ++b) Z_[b] = Y_[b] * Gtot_[b];
    if (trace) trace->back().Z = Z_;

    // Synthesis: windowed inverse, overlap-add, normalised by the accumulated window power.
    fft_.inverse(Z_, time_);
    for (std::size_t n = 0; n < nfft; ++n) {
        ola_[n] += s._win[n] * time_[n];
        olanorm_[n] += s._w2[n];
    }
    // The first hop of the overlap is complete now, as later frames start beyond it. Dividing by
    // the window power actually added up restores the level even where few frames overlap: a lone
    // frame with window value 0.5 contributes 0.25 of the sample, and 0.25 is also the divisor.
    // The small bound covers places where the window is zero.
    for (std::size_t n = 0; n < hop; ++n) y[n] = ola_[n] / std::max(olanorm_[n], 1e-8);
    // Both accumulators move on by one hop together, and their freed ends are cleared for the next
    // frame to add to.
    std::copy(ola_.begin() + static_cast<std::ptrdiff_t>(hop), ola_.end(), ola_.begin());
    std::fill(ola_.end() - static_cast<std::ptrdiff_t>(hop), ola_.end(), 0.0);
    std::copy(olanorm_.begin() + static_cast<std::ptrdiff_t>(hop), olanorm_.end(), olanorm_.begin());
    std::fill(olanorm_.end() - static_cast<std::ptrdiff_t>(hop), olanorm_.end(), 0.0);

    // End-of-hop pause flag: the speech band's beam power against twice its noise floor.
    if (!s._speech_band.empty()) {
        double p = 0.0, n = 0.0;
        for (const std::size_t b : s._speech_band) {
            p += Py_[b];
            n += tracking_.nb()[b];
        }
        // Sums serve as well as means here, since both run over the same bins. With a noise sum of
        // 1.0, a beam sum of 1.9 is a pause and 2.0 is not. The next hop's live filters and noise
        // guard read this flag.
        counters_.last_pause = p < 2.0 * n;
    } else {
        counters_.last_pause = false;
    }

    // The level anchor and the live gain, last: the gain ramps the finished hop.
    if (cfg_->level_free) gain_.anchor(hop_context, tracking_.nb(), s._speech_band);
    // The gain works on the finished samples and not on the overlap, so it never feeds back into
    // later hops through ola_. The time passed is in seconds of input, and as n_in was raised for
    // the whole block at once, all hops of one block carry the same time.
    if (cfg_->live_agc && s.use_agc)
        gain_.apply(y, hop_context, tracking_.nb(), s._speech_band, *cfg_,
                    static_cast<double>(counters_.n_in) / static_cast<double>(s.sr), &agc_trace);
    if (lw_) lw_->start_update();  // when a refresh held it back
}

}  // namespace tarkel::ubf
