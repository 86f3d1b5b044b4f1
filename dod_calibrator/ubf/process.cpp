#include "dod_calibrator/ubf/process.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dereverb.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/input_checks.h"
#include "dod_calibrator/ubf/noise.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/reference.h"
#include "dod_calibrator/ubf/stages.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/sweep.h"
#include "foundation/error.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

// The 90th percentile of a per-frame sequence, as both wind gates read it.
double p90(const NdArray<double>& v) { return percentile(v.values(), 90.0); }

bool is_dropped(const ReferenceState& reference, std::size_t position) {
    return std::find(reference.dropped.begin(), reference.dropped.end(), position) != reference.dropped.end();
}

void track_noise(const RunInputs& in, const FrontEndState& front, ReferenceState& reference, std::size_t channel) {
    // Another channel's track is not held beside the new one.
    reference.N0 = NdArray<double>{};
    reference.p0 = NdArray<double>{};
    // The channel's power, its noise estimate and its presence made in one sweep over the
    // spectrum, a few bins at a time: the power is never held.
    const SpectrumView X = front.X;
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    const MinStatsTracker tracker(static_cast<double>(in.sr), in.cfg.hop, in.cfg.noise_track_tc_s, in.cfg.noise_tc_s,
                                  T);
    reference.N0 = in.array<double>(Shape{F, T});
    reference.p0 = in.array<double>(Shape{F, T});
    speech_presence_into(reference.p0,
                         [&](std::size_t f, std::span<double> power, std::span<double> noise) {
                             for (std::size_t t = 0; t < T; ++t)
                                 noise[t] = power[t] = std::norm(X[(f * T + t) * M + channel]);
                             double* row = reference.N0.data() + f * T;
                             tracker.track(noise, row);
                             std::copy_n(row, T, noise.data());
                         },
                         in.cfg, {X, reference.N0});
    ++reference.noise_runs;
}

// The capture's columns the run reads, `channels` when given (a missing or negative column is
// refused), else all.
std::vector<std::size_t> picked_columns(const CaptureView& x,
                                        const std::optional<std::vector<std::int64_t>>& channels) {
    const std::size_t columns = x.columns();
    std::vector<std::size_t> picked;
    if (!channels) {
        for (std::size_t c = 0; c < columns; ++c) picked.push_back(c);
        return picked;
    }
    for (const std::int64_t c : *channels) {
        if (c < 0 || static_cast<std::size_t>(c) >= columns)
            throw UbfError("channel " + std::to_string(c) + " is not a column of this " + std::to_string(columns) +
                           "-column capture");
        picked.push_back(static_cast<std::size_t>(c));
    }
    if (picked.empty()) throw UbfError("channels must name at least one column of the capture");
    return picked;
}

// The first non-finite sample of the picked columns in reading order, as require_finite finds it in
// those columns side by side.
void require_finite_columns(const CaptureView& x, const std::vector<std::size_t>& picked) {
    for (std::size_t i = 0; i < x.dim(0); ++i)
        for (const std::size_t c : picked)
            if (!std::isfinite(x(i, c))) throw_not_finite("capture", i, static_cast<std::int64_t>(c));
}

// X reduced and re-ordered to the channels a stored record was made for.
void match_record_channels(const RunInputs& in, FrontEndState& front, const CalFile& cal) {
    const std::vector<std::int64_t>& want = cal.channels;
    const std::vector<std::int64_t> have = used_channels(in);
    if (want == have) return;
    std::vector<std::size_t> idx;
    for (const std::int64_t c : want) {
        const auto at = std::find(have.begin(), have.end(), c);
        if (at != have.end()) idx.push_back(static_cast<std::size_t>(at - have.begin()));
    }
    if (idx.size() < want.size())
        throw UbfError("calibration needs channels " + foundation::literal_int_list(want) + ", this file offers " +
                       foundation::literal_int_list(have));
    front.X.select_channels(idx);
    front.M = idx.size();
}

}  // namespace

std::vector<std::int64_t> used_channels(const RunInputs& in) {
    if (in.options.channels) return *in.options.channels;
    std::vector<std::int64_t> all(in.capture.columns());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// The stretch of a source's held columns read last, each column's samples side by side.
class CaptureView::Streamed {
public:
    Streamed(CaptureSource& source, std::vector<std::size_t> held)
        : source_(source), held_(std::move(held)), slot_(source.columns(), held_.size()) {
        for (std::size_t k = 0; k < held_.size(); ++k) slot_.at(held_[k]) = k;
    }

    [[nodiscard]] CaptureSource& source() const noexcept { return source_; }

    void column(std::size_t c, std::size_t first, std::span<double> out) {
        const std::scoped_lock lock(mutex_);
        const std::size_t end = first + out.size();
        if (first < first_ || end > end_) fill(first, end);
        const double* held = rows_.data() + slot_.at(c) * (end_ - first_) + (first - first_);
        std::copy_n(held, out.size(), out.data());
    }

private:
    // Rows read from the source at a time, spread out into the held columns.
    static constexpr std::size_t READ_ROWS = std::size_t{1} << 14;

    void fill(std::size_t first, std::size_t end) {
        if (first < next_ || !started_) {
            source_.rewind();
            next_ = 0;
        }
        // Nothing is held until the stretch is whole: a fault part way leaves the source past rows
        // it did not count and the rows half filled, so the next call (another thread's column)
        // starts again from the source's start and meets the same fault.
        started_ = false;
        first_ = end_ = 0;
        const std::size_t C = source_.columns(), length = end - first;
        rows_.assign(held_.size() * length, 0.0);
        std::vector<double> read(READ_ROWS * C);
        while (next_ < end) {
            // Rows before `first` are read past; the stretch starts at its first row.
            const std::size_t wanted = std::min(READ_ROWS, (next_ < first ? first : end) - next_);
            const std::size_t got = source_.read(std::span<double>(read).first(wanted * C));
            if (got != wanted)
                throw UbfError("the capture ended after " + std::to_string(next_ + got) + " of its " +
                               std::to_string(source_.frames()) + " samples");
            if (next_ >= first)
                for (std::size_t i = 0; i < got; ++i)
                    for (std::size_t k = 0; k < held_.size(); ++k) {
                        const double sample = read[i * C + held_[k]];
                        if (!std::isfinite(sample))
                            throw_not_finite("capture", next_ + i, static_cast<std::int64_t>(held_[k]));
                        rows_[k * length + (next_ + i - first)] = sample;
                    }
            next_ += got;
        }
        started_ = true;
        first_ = first;
        end_ = end;
    }

    CaptureSource& source_;
    std::vector<std::size_t> held_;
    std::vector<std::size_t> slot_;  // each column's place among the held, held_.size() for the others
    std::mutex mutex_;               // guards what follows: the threads of a stretch ask at once
    std::vector<double> rows_;
    std::size_t first_ = 0, end_ = 0;  // the rows held
    std::size_t next_ = 0;             // the row the source reads next
    bool started_ = false;
};

CaptureView::CaptureView(CaptureSource& source, std::vector<std::size_t> held)
    : shape_(Shape{source.frames(), source.columns()}),
      streamed_(std::make_shared<Streamed>(source, std::move(held))) {}

void CaptureView::column(std::size_t c, std::size_t first, std::span<double> out) const {
    if (streamed_) return streamed_->column(c, first, out);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*this)(first + i, c);
}

ProcessResult CaptureView::process(std::int64_t sr, const UBFConfig& cfg, ProcessOptions options) const {
    if (streamed_) return ubf::process(streamed_->source(), sr, cfg, std::move(options));
    if (whole_wide_) return ubf::process(*whole_wide_, sr, cfg, std::move(options));
    if (whole_narrow_) return ubf::process(*whole_narrow_, sr, cfg, std::move(options));
    if (wide_)
        return ubf::process(NdArray<double>(shape_, {wide_, wide_ + shape_.size()}), sr, cfg, std::move(options));
    return ubf::process(NdArray<float>(shape_, {narrow_, narrow_ + shape_.size()}), sr, cfg, std::move(options));
}

std::vector<std::size_t> kept_positions(const RunInputs& in, const ReferenceState& reference) {
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < used_channels(in).size(); ++i)
        if (!is_dropped(reference, i)) keep.push_back(i);
    return keep;
}

std::vector<std::int64_t> kept_channels(const RunInputs& in, const ReferenceState& reference) {
    const std::vector<std::int64_t> used = used_channels(in);
    std::vector<std::int64_t> kept;
    for (const std::size_t i : kept_positions(in, reference)) kept.push_back(used[i]);
    return kept;
}

namespace {

// Samples of a channel taken at a time, filtered while they are fresh in the cache.
constexpr std::size_t CONDITION_BLOCK = std::size_t{1} << 14;
// Samples of a whole conditioned column asked of the capture at a time: a source's stretch.
constexpr std::size_t COLUMN_STRETCH = std::size_t{1} << 20;

// A used channel high-passed, handed out in order: each stretch continues the filter where the
// last one left it.
class ConditionedChannel {
public:
    ConditionedChannel(const RunInputs& in, const FrontEndState& front, std::size_t position)
        : capture_(in.capture),
          sos_(front.sos ? &*front.sos : nullptr),
          column_(static_cast<std::size_t>(used_channels(in).at(position))),
          state_(front.sos ? 2 * front.sos->dim(0) : 0, 0.0) {}

    // Samples first .. first + out.size() - 1, `first` where the last stretch ended.
    void next(std::size_t first, std::span<double> out) {
        capture_.column(column_, first, out);
        if (!sos_) return;
        for (std::size_t begin = 0; begin < out.size(); begin += CONDITION_BLOCK)
            sosfilt_in_place(sos_->values(), out.subspan(begin, std::min(CONDITION_BLOCK, out.size() - begin)), 1,
                             state_);
    }

private:
    const CaptureView& capture_;
    const NdArray<double>* sos_;
    std::size_t column_;
    std::vector<double> state_;
};

}  // namespace

NdArray<double> conditioned_column(const RunInputs& in, const FrontEndState& front, std::size_t position) {
    NdArray<double> out = array_in<double>(in.options.scratch, Shape{in.capture.dim(0)});
    ConditionedChannel channel(in, front, position);
    for (std::size_t first = 0; first < out.size(); first += COLUMN_STRETCH)
        channel.next(first, out.values().subspan(first, std::min(COLUMN_STRETCH, out.size() - first)));
    return out;
}

std::vector<double> channel_mean_powers(SpectrumView X) {
    // Every channel's level in one pass over the spectrum, whose cells hold the channels side by
    // side.
    const std::size_t M = X.dim(2);
    return means_of(
        X.size() / M, M,
        [&](std::size_t i, double* powers) {
            for (std::size_t m = 0; m < M; ++m) powers[m] = std::norm(X[i * M + m]);
        },
        letting_go({X}));
}

const std::vector<double>& channel_levels(const FrontEndState& front) {
    if (front.X_levels.empty()) front.X_levels = channel_mean_powers(front.X);
    return front.X_levels;
}

const NdArray<double>& omni_scores(const RunInputs& in, const FrontEndState& front, std::int64_t nfft) {
    auto at = front.X_omni.find(nfft);
    if (at == front.X_omni.end())
        at = front.X_omni.emplace(nfft, omni_score(front.X, static_cast<double>(in.sr), nfft)).first;
    return at->second;
}

std::size_t loudest_channel(const FrontEndState& front) { return argmax(channel_levels(front)); }

namespace {

// Every used channel conditioned and transformed into front.X a stretch of frames at a time, all
// channels side by side: each page of the spectrum is written once per stretch, where a channel at
// a time wrote every page once per channel, and the conditioned channels are never held whole: a
// stretch of them takes no more than an array the run holds in memory.
void transform_channels(const RunInputs& in, FrontEndState& front, std::size_t channels) {
    if (channels == 0) return;
    std::vector<ConditionedChannel> conditioned;
    for (std::size_t position = 0; position < channels; ++position) conditioned.emplace_back(in, front, position);
    const std::size_t held = std::min(in.options.scratch.from_bytes, ScratchPlace::FROM_BYTES);
    stft_into_streamed(
        front.n, in.cfg.nfft, in.cfg.hop, front.X, held,
        [&conditioned](std::size_t m, std::size_t first, std::span<double> out) { conditioned[m].next(first, out); });
}

}  // namespace

// A second account of the lifetimes the stages keep: the ScratchNeed test holds it to what the
// run's files take at their most on each path that holds another set of arrays, so a stage that
// keeps an array longer, or lets it go sooner, fails there until this count follows it.
std::size_t scratch_need(std::size_t frames, std::size_t channels, std::size_t capture_bytes, const UBFConfig& cfg,
                         const ProcessOptions& options) {
    if (frames == 0 || channels == 0) return 0;
    const ScratchPlace& place = options.scratch;
    const auto in_file = [&place](std::size_t bytes) { return bytes >= place.from_bytes ? bytes : 0; };
    const Shape shape = spectrum_shape(frames, cfg.nfft, cfg.hop, channels);
    const std::size_t cell_bytes = cfg.float32 ? sizeof(cf) : sizeof(cd);
    const std::size_t spectrum_bytes = shape.size() * cell_bytes;
    const std::size_t spectrum = spectrum_bytes >= place.for_spectrum(cell_bytes).from_bytes ? spectrum_bytes : 0;
    // Beside the spectrum until the capture is let go: the capture itself (its conditioned channels
    // are made a stretch at a time in memory) and the noise tracker's power and estimate.
    const std::size_t bins_frames = shape[0] * shape[1] * sizeof(double);
    const std::size_t front = capture_bytes + spectrum + 2 * in_file(bins_frames);
    // Past the front end, beside the beam Y in complex double: the presence, Nb and the noise
    // reference or gain made in its storage (beside it when a record keeps Nb), or the running gain
    // and the dynamic stage's blocked power, its scaled copy, SNR and a priori SNR.
    const std::size_t beside_nb = options.return_cal || options.return_debug ? 1 : 0;
    const std::size_t dynamic = cfg.dyn_post > 0 && channels >= 2 ? 6 : 0;
    const std::size_t arrays = std::max(2 + beside_nb, dynamic) * in_file(bins_frames);
    const std::size_t late =
        spectrum + in_file(2 * bins_frames) + arrays + (measures_speech_path_eq(cfg, options) ? capture_bytes : 0);
    return std::max(front, late);
}

ScratchPlace require_run_resources(std::size_t frames, std::size_t channels, std::size_t capture_bytes,
                                   bool capture_held, std::int64_t sr, const UBFConfig& cfg,
                                   const ProcessOptions& options) {
    require_neural_engines(cfg, options, sr);
    if (options.scratch.reserved) return options.scratch;
    std::size_t need = scratch_need(frames, channels, capture_bytes, cfg, options);
    // A capture in its file already takes its room: the run needs the rest beside it, and gets the
    // capture's back when it lets the capture go.
    if (capture_held) need = std::max(need, capture_bytes) - capture_bytes;
    return reserve_scratch(options.scratch, need);
}

void front_end(const RunInputs& in, FrontEndState& front) {
    const CaptureView& x0 = in.capture;
    if (x0.rank() > 2) throw UbfError("capture must be samples or samples x channels, got " + x0.shape().text());
    if (x0.empty()) throw UbfError("capture has no samples");
    const std::vector<std::size_t> picked = picked_columns(x0, in.options.channels);
    front.n = x0.dim(0);
    require_channel_count(picked.size());
    if (!x0.streamed()) require_finite_columns(x0, picked);

    const double hp = in.cfg.hp_hz;
    if (!std::isfinite(hp)) throw UbfError("hp_hz must be a finite frequency, got " + foundation::repr_real(hp));
    if (hp > 0) front.sos = butter2_highpass(hp, static_cast<double>(in.sr));

    // The channels conditioned a stretch at a time as they are transformed: the spectrum holds all
    // that later stages read, and a long take's conditioned columns are never held whole.
    // Single precision straight from the transform: a double copy of a long take's spectrum beside
    // the single one would cost more than the option saves. A long take's spectrum is held in a
    // scratch file, whose room the run's whole need was checked against before the first stage.
    const Shape shape = spectrum_shape(front.n, in.cfg.nfft, in.cfg.hop, picked.size());
    const bool single = in.cfg.float32;
    const std::size_t cell_bytes = single ? sizeof(cf) : sizeof(cd);
    std::shared_ptr<ScratchMapping> file =
        map_scratch(in.options.scratch.for_spectrum(cell_bytes), shape.size() * cell_bytes);
    if (file)
        front.X = Spectrum(shape, single, std::move(file));
    else
        front.X = single ? Spectrum(NdArray<cf>(shape)) : Spectrum(NdArray<cd>(shape));
    transform_channels(in, front, picked.size());
    front.F = front.X.dim(0);
    front.T = front.X.dim(1);
    front.M = front.X.dim(2);

    const std::optional<CalFile>& cal = in.options.cal;
    if (cal) match_record_channels(in, front, *cal);

    if (cal && cal->g_wpe) {
        front.X = wpe_apply_held(std::move(front.X), *cal->g_wpe, cal->wpe_taps, cal->wpe_delay);
    } else if (in.cfg.dereverb && front.M > 0) {
        const auto nbins = static_cast<std::int64_t>(static_cast<double>(front.F) * in.cfg.dereverb_max_hz /
                                                     (static_cast<double>(in.sr) / 2.0));
        front.g_wpe_out = wpe_filters_applied(front.X, in.cfg.dereverb_taps, in.cfg.dereverb_delay,
                                              in.cfg.dereverb_iters, 1e-8, nbins, in.cfg.dereverb_stride);
    }
    front.X.expect(OutsideStore::Access::in_order);
    front.X_levels.clear();
    front.X_omni.clear();
}

void provisional_reference(const RunInputs& in, const FrontEndState& front, ReferenceState& reference) {
    reference.prov = loudest_channel(front);
    track_noise(in, front, reference, reference.prov);
    reference.cons = channel_consensus(front.X, reference.p0, static_cast<double>(in.sr));
}

void vet_channels(const RunInputs& in, FrontEndState& front, ReferenceState& reference) {
    const std::optional<CalFile>& cal = in.options.cal;
    if (!in.cfg.drop_odd_channels || front.M < 3 || (cal && !cal->is_eq_only())) return;
    const double threshold = in.cfg.consensus_ratio * median(reference.cons.values());
    std::vector<std::size_t> keep;
    for (std::size_t m = 0; m < front.M; ++m)
        if (reference.cons(m) >= threshold) keep.push_back(m);
    if (const auto requested = in.cfg.ref_channel;
        requested && *requested >= 0 && *requested < static_cast<std::int64_t>(front.M)) {
        const auto r = static_cast<std::size_t>(*requested);
        if (std::find(keep.begin(), keep.end(), r) == keep.end()) {
            keep.push_back(r);
            std::sort(keep.begin(), keep.end());
        }
    }
    if (keep.empty() || keep.size() == front.M) return;
    for (std::size_t m = 0; m < front.M; ++m)
        if (std::find(keep.begin(), keep.end(), m) == keep.end()) reference.dropped.push_back(m);
    front.X.select_channels(keep);
    // A channel's level is its own cells' alone: the kept ones' stand as they were.
    std::vector<double> cons, levels;
    for (const std::size_t m : keep) {
        cons.push_back(reference.cons(m));
        if (!front.X_levels.empty()) levels.push_back(front.X_levels[m]);
    }
    reference.cons = NdArray<double>::vector(std::move(cons));
    front.X_levels = std::move(levels);
    front.X_omni.clear();
    front.M = keep.size();
    reference.prov = loudest_channel(front);
    track_noise(in, front, reference, reference.prov);
}

void wind_evidence_pre(const RunInputs& in, const FrontEndState& front, ReferenceState& reference) {
    reference.wind_ev_pre.reset();
    if (in.cfg.wind_fallback && front.M > 1)
        reference.wind_ev_pre = wind_evidence(front.X, static_cast<double>(in.sr), in.cfg.nfft, in.cfg.hop);
}

void choose_reference(const RunInputs& in, const FrontEndState& front, ReferenceState& reference) {
    reference.ref_req.reset();
    if (const auto requested = in.cfg.ref_channel; requested && *requested >= 0) {
        std::size_t position = 0;
        for (std::size_t m = 0; m < front.M + reference.dropped.size(); ++m) {
            if (is_dropped(reference, m)) continue;
            if (static_cast<std::int64_t>(m) == *requested) reference.ref_req = position;
            ++position;
        }
    }
    reference.ref = reference.ref_req ? *reference.ref_req
                                      : pick_reference_channel(
                                            front.X, reference.p0, static_cast<double>(in.sr), reference.cons.values(),
                                            in.cfg.ref_prefer_omni,
                                            front.M > 1 && in.cfg.ref_prefer_omni
                                                ? &omni_scores(in, front, static_cast<std::int64_t>(2 * (front.F - 1)))
                                                : nullptr);
}

void wind_override(const RunInputs& in, const FrontEndState& front, ReferenceState& reference) {
    if (!in.cfg.ref_channel && reference.wind_ev_pre && p90(*reference.wind_ev_pre) > in.cfg.wind_ref_gate)
        reference.ref = calmest_channel(front.X, static_cast<double>(in.sr), in.cfg.nfft, *reference.wind_ev_pre,
                                        in.cfg.wind_onset);
}

// A requested stop ends the run between two stages; nothing is returned then.
void stop_point(const RunInputs& in) {
    if (in.options.stop.stop_requested()) throw Cancelled();
}

bool heavy_wind(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference) {
    const std::optional<double> margin = in.cfg.wind_switch_lfmid_db;
    return margin && !in.options.cal && front.M > 1 && reference.wind_ev_pre &&
           p90(*reference.wind_ev_pre) > in.cfg.wind_onset &&
           _lf_mid_ratio_db(front.X, static_cast<double>(in.sr), in.cfg.nfft) > *margin;
}

std::int64_t calm_capsule(const RunInputs& in, const FrontEndState& front, const ReferenceState& reference) {
    const std::size_t k =
        calmest_channel(front.X, static_cast<double>(in.sr), in.cfg.nfft, *reference.wind_ev_pre, in.cfg.wind_onset);
    return kept_channels(in, reference).at(k);
}

ProcessResult rerun_on_calm_capsule(RunInputs& in, const FrontEndState& front, const ReferenceState& reference) {
    UBFConfig cfg = in.cfg;
    cfg.wind_switch_lfmid_db.reset();
    cfg.ref_channel.reset();
    const std::int64_t calm = calm_capsule(in, front, reference);
    // Handed over: the reference stimulus is not held twice.
    ProcessOptions options = std::move(in.options);
    options.channels = std::vector<std::int64_t>{calm};
    options.cal.reset();
    return in.capture.process(in.sr, cfg, std::move(options));
}

void final_presence(const RunInputs& in, const FrontEndState& front, ReferenceState& reference) {
    if (reference.ref != reference.prov) track_noise(in, front, reference, reference.ref);
}

namespace {

// Nb has no reader past the noise reduction: only the debug record takes it whole, and a
// calibration record its first frame.
void keep_beam_noise_for_records(const RunInputs& in, BeamState& beam) {
    if (in.keeps_debug_record()) return;
    if (!in.options.return_cal)
        beam.Nb = NdArray<double>{};
    else if (beam.Nb.rank() == 2 && beam.Nb.dim(1) > 1)
        beam.Nb = first_frames(beam.Nb, 1);
}

// The run on x; `let_go`, when given, releases the capture once no stage will read it again.
ProcessResult run_process(CaptureView x, std::int64_t sr, const std::optional<UBFConfig>& cfg, ProcessOptions options,
                          const std::function<void()>& let_go = {}) {
    const BinWorkersScope workers(options.threads.value_or(enhancer_threads()));
    ProcessState s(x, sr, cfg.value_or(UBFConfig{}), std::move(options));
    RunInputs& in = s.in;
    FrontEndState& front = s.front;
    ReferenceState& reference = s.reference;
    BeamState& beam = s.beam;
    GainState& gains = s.gains;
    // Each stage, then the stop point after it.
    const auto step = [&in](auto&& stage) {
        stage();
        stop_point(in);
    };
    step([&] { front_end(in, front); });
    step([&] { provisional_reference(in, front, reference); });
    step([&] { vet_channels(in, front, reference); });
    step([&] { wind_evidence_pre(in, front, reference); });
    step([&] { choose_reference(in, front, reference); });
    step([&] { wind_override(in, front, reference); });
    if (heavy_wind(in, front, reference)) return rerun_on_calm_capsule(in, front, reference);
    if (let_go && !measures_speech_path_eq(in)) let_go();
    step([&] { final_presence(in, front, reference); });
    step([&] { spatial_model(in, front, reference, beam); });
    step([&] { beamform(in, front, reference, beam); });
    reference.N0 = NdArray<double>{};  // the reference beam was its last reader
    step([&] { wind_fallback_stage(in, front, reference, beam); });
    step([&] { multi_frame_stage(in, beam); });
    step([&] { noise_reduction(in, front, beam, gains); });
    keep_beam_noise_for_records(in, beam);
    step([&] { neural_stage(in, front, beam, gains); });
    step([&] { speech_protect_floor(in, beam, gains); });
    step([&] { steering_for_later(in, beam, gains); });
    step([&] { dynamic_noise_reduction(in, front, beam, gains); });
    step([&] { fixed_wiener_stage(in, front, beam, gains); });
    step([&] { front_mask_stage(in, front, beam, gains); });
    step([&] { directional_mask(in, front, beam, gains); });
    step([&] { harmonic_comb(in, front, beam, gains); });
    step([&] { band_gate(in, front, beam, gains); });
    step([&] { shape_output(in, front, reference, beam, gains, s.output); });
    return results(s);
}

}  // namespace

// The refusals of require_run_resources for a run on x, of which `capture_bytes` are held in a
// scratch file the run lets go (`capture_held`: made already); the run's room is reserved in
// options.scratch from here on.
void require_room_for(const CaptureView& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                      ProcessOptions& options, std::size_t capture_bytes, bool capture_held) {
    if (x.rank() == 0 || x.rank() > 2) return;  // refused by the front end
    const std::size_t channels = options.channels ? options.channels->size() : x.columns();
    options.scratch =
        require_run_resources(x.dim(0), channels, capture_bytes, capture_held, sr, cfg.value_or(UBFConfig{}), options);
}

ProcessResult process(const NdArray<double>& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                      ProcessOptions options) {
    require_room_for(x, sr, cfg, options, 0, false);
    return run_process(x, sr, cfg, std::move(options));
}

ProcessResult process(const NdArray<float>& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                      ProcessOptions options) {
    require_room_for(x, sr, cfg, options, 0, false);
    return run_process(x, sr, cfg, std::move(options));
}

namespace {

// The run on a capture handed over. One as large as an array the run holds in a scratch file moves
// to a scratch file of its own before the first stage, unless it is held outside memory already: the
// front end reads it column by column, and later only the heavy-wind re-run and the speech-path
// EQ, so a long take is not held in memory beside the arrays the stages make. Let go as soon as
// no stage reads it any more.
template <class V>
ProcessResult run_handed_over(NdArray<V>&& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                              ProcessOptions options) {
    NdArray<V> capture = std::move(x);
    const std::size_t bytes = capture.size() * sizeof(V);
    const bool in_file = capture.store() != nullptr;
    require_room_for(capture, sr, cfg, options, in_file || bytes >= options.scratch.from_bytes ? bytes : 0, in_file);
    std::shared_ptr<ScratchMapping> file =
        capture.store() ? nullptr : map_scratch(options.scratch, capture.size() * sizeof(V));
    if (!file) return run_process(capture, sr, cfg, std::move(options), [&capture] { capture = NdArray<V>{}; });
    V* held = reinterpret_cast<V*>(file->data());
    std::copy(capture.values().begin(), capture.values().end(), held);
    file->expect(OutsideStore::Access::in_order);  // the front end reads a stretch of it at a time
    const Shape shape = capture.shape();
    capture = NdArray<V>{};
    return run_process(CaptureView(shape, held), sr, cfg, std::move(options), [&file] { file.reset(); });
}

}  // namespace

ProcessResult process(NdArray<double>&& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                      ProcessOptions options) {
    return run_handed_over(std::move(x), sr, cfg, std::move(options));
}

ProcessResult process(NdArray<float>&& x, std::int64_t sr, const std::optional<UBFConfig>& cfg,
                      ProcessOptions options) {
    return run_handed_over(std::move(x), sr, cfg, std::move(options));
}

ProcessResult process(CaptureSource& x, std::int64_t sr, const std::optional<UBFConfig>& cfg, ProcessOptions options) {
    // The columns the run reads, those of a bad list refused by the front end before any is read.
    std::vector<std::size_t> held;
    for (std::size_t c = 0; c < x.columns(); ++c)
        if (!options.channels || std::find(options.channels->begin(), options.channels->end(),
                                           static_cast<std::int64_t>(c)) != options.channels->end())
            held.push_back(c);
    const CaptureView view(x, std::move(held));
    require_room_for(view, sr, cfg, options, 0, false);
    return run_process(view, sr, cfg, std::move(options));
}

}  // namespace tarkel::ubf
