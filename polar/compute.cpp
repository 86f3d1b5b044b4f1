/*
 * Plays a stimulus through measured impulse responses and a kit at every angle, and turns the
 * outputs into polar curves, a front response, output noise and sensitivity. compute() runs the
 * stages in a fixed order over one RunState: synthesise() prepares the reference, the probe angles
 * and the stimulus spectrum, calibrate() uses them to settle the input gain, and sweep() stores
 * one output array per angle at that gain. finish() then reduces those arrays to a PolarResult.
 * The "sweep" stimulus stores impulse responses and speech stores power spectra, so the later
 * stages branch on the stimulus.
 */
#include "polar/compute.h"

#include "foundation/text.h"
#include "polar/angles.h"
#include "polar/compute_run.h"
#include "polar/run_rules.h"
#include "polar/spectra.h"
#include "signal/real_fft.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <utility>

namespace tarkel::polar {
namespace {

using signal::NdArray;
using signal::Shape;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Where a channel name first stands in the measurement's channel list.
std::optional<std::size_t> channel_index(std::span<const std::string> channels, const std::string& name) {
    const auto it = std::find(channels.begin(), channels.end(), name);
    if (it == channels.end()) return std::nullopt;
    return static_cast<std::size_t>(it - channels.begin());
}

// The highest column in use decides the width, gaps included: cols {0, 3, -1} gives 4. The angle
// inputs and the noise input both take their width from here, so the kit is driven with the same
// number of columns throughout a run.
std::size_t kit_width(std::span<const int> cols) {
    int largest = -1;
    for (const int c : cols) largest = std::max(largest, c);
    // A mode none of whose inputs the recording feeds still takes one (silent) column.
    return static_cast<std::size_t>(std::max(largest, 0)) + 1;
}

// The largest magnitude over every sample, as a double; NaN when a sample is NaN, 0 for none.
double peak_of(const signal::AudioBuffer& out) {
    double peak = 0.0;
    for (const float v : out.samples()) {
        // std::max(peak, NaN) would return the old peak and hide the NaN, so it has to be caught
        // before the comparison.
        if (std::isnan(v)) return NaN;
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    }
    return peak;
}

// A drive's output as contiguous frames x outputs (a caller's drive may hand back a view).
signal::AudioBuffer contiguous(signal::AudioBuffer out) {
    // peak_of() and column_of() read the samples as one packed run of interleaved frames, so a
    // view with gaps has to be copied first.
    if (!out.is_contiguous()) out = out.copy();
    return std::move(out).as_matrix();
}

// `input` times the float32 gain, sample by sample in float32: what the kit is fed.
signal::AudioBuffer scaled(const NdArray<float>& input, float gain) {
    // The gain is applied to a copy because the input is used again: calibration feeds one probe
    // input at several gains, and the angle sweep then scales that same input by the chosen one.
    std::vector<float> samples(input.values().begin(), input.values().end());
    for (float& v : samples) v *= gain;
    return signal::AudioBuffer::matrix(std::move(samples), input.dim(1));
}

// place_inputs() of the capsule signals `signal_of(c)` gives for channel c, each n samples long and
// read before the next is asked for: a signal may live in a buffer the next one reuses. Only the
// channels that feed a column are asked for, once for each input that takes them.
template <class SignalOf>
NdArray<float> placed(std::size_t n, std::span<const std::string> channels,
                      std::span<const std::optional<std::string>> input_order, std::span<const int> cols,
                      SignalOf signal_of) {
    // Each fed column and its channel in input order, so that a later input in the same column wins.
    std::vector<std::pair<std::size_t, std::size_t>> fed;
    for (std::size_t i = 0; i < input_order.size() && i < cols.size(); ++i) {
        if (!input_order[i]) continue;
        // The lookup comes before the test for a negative column, so a name the measurement lacks
        // is an error even for an input that the recording does not feed.
        const std::optional<std::size_t> c = channel_index(channels, *input_order[i]);
        if (!c) {
            std::vector<std::string> names;
            for (const std::string& name : channels) names.push_back(foundation::quoted(name));
            throw PolarError("the measurement has no channel " + foundation::quoted(*input_order[i]) + " (it has " +
                             foundation::literal_list(names) + ")");
        }
        // An input the recording does not feed reads zeros from its source anyway; writing it to
        // a column of its own would overwrite another input's.
        if (cols[i] < 0) continue;
        fed.emplace_back(static_cast<std::size_t>(cols[i]), *c);
    }
    const std::size_t width = kit_width(cols);
    NdArray<float> wav(Shape{n, width});
    const std::span<float> frames = wav.values();
    for (const auto& [column, c] : fed) {
        const std::span<const double> signal = signal_of(c);
        // Frames are interleaved: with a width of 4, frame 2 of column 1 lands at index 9. Samples
        // stay in double until this point and are narrowed here.
        for (std::size_t t = 0; t < n; ++t) frames[t * width + column] = static_cast<float>(signal[t]);
    }
    return wav;
}

// Picks one output out of the interleaved frames and widens it to double for the analysis
// functions. The index arithmetic holds only for a buffer that has been through contiguous().
std::vector<double> column_of(const signal::AudioBuffer& out, std::size_t column) {
    std::vector<double> x(out.frames());
    const std::span<const float> samples = out.samples();
    for (std::size_t f = 0; f < x.size(); ++f) x[f] = samples[f * out.channels() + column];
    return x;
}

// The frequencies of the n / 2 + 1 bins of an n-point real transform, from 0 up to half the rate
// for an even n. With n = 1024 at 48000 Hz there are 513 bins, 46.875 Hz apart, and the last is
// 24000.
std::vector<double> bin_frequencies(std::size_t n, double rate) {
    std::vector<double> f(n / 2 + 1);
    for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * rate / static_cast<double>(n);
    return f;
}

// |X|^2 of the unscaled transform of every row of `rows` at `n` points (each row zero-padded or
// cut to n): [..., n/2 + 1], the leading shape kept.
NdArray<double> power_spectra(const NdArray<double>& rows, std::size_t n) {
    signal::RealFft<double> fft(n);
    std::vector<double> frame(n);
    std::vector<std::complex<double>> bins(fft.bins());
    NdArray<double> out(rows.shape().with(rows.rank() - 1, fft.bins()));
    for (std::size_t r = 0; r < rows.rows(); ++r) {
        const std::span<const double> row = rows.row(r);
        // The frame is shared by all rows, so without this a row shorter than n would be followed
        // by samples left from the row before it.
        std::fill(frame.begin(), frame.end(), 0.0);
        std::copy_n(row.begin(), std::min(n, row.size()), frame.begin());
        fft.forward(frame, bins);
        const std::span<double> power = out.row(r);
        for (std::size_t k = 0; k < bins.size(); ++k) power[k] = std::norm(bins[k]);
    }
    return out;
}

NdArray<double> db_of(const NdArray<double>& power) { return NdArray<double>(power.shape(), _db(power.values())); }

// Equal-shaped per-angle arrays stacked on a new first axis.
NdArray<double> stacked(const std::vector<NdArray<double>>& per_angle) {
    // Needs at least one array. That holds after sweep(), which appends one per angle, since an
    // empty angle list has already thrown by then.
    const Shape& one = per_angle.front().shape();
    std::vector<std::size_t> dims = {per_angle.size()};
    dims.insert(dims.end(), one.dims().begin(), one.dims().end());
    std::vector<double> values;
    values.reserve(per_angle.size() * one.size());
    for (const NdArray<double>& a : per_angle) {
        // The values are joined as one flat run, so a single array of another shape would shift
        // every angle after it. A kit that changes its number of outputs partway through a sweep
        // ends up here.
        if (!(a.shape() == one))
            throw PolarError("the kit's output changed from " + one.text() + " to " + a.shape().text() +
                             " between angles");
        values.insert(values.end(), a.values().begin(), a.values().end());
    }
    return NdArray<double>(Shape(dims), std::move(values));
}

// Row `r` of an array [R, ...] as an array of the remaining axes.
NdArray<double> row_block(const NdArray<double>& a, std::size_t r) {
    const Shape rest = a.shape().without(0);
    const auto begin = a.values().begin() + static_cast<std::ptrdiff_t>(r * rest.size());
    return NdArray<double>(rest, std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(rest.size())));
}

// Only the upper end moves. A range of 100 to 20000 with nyq at 15200 becomes 100 to 15200, and
// one that already ends below nyq is returned as it was.
std::pair<double, double> range_below(std::pair<double, double> range, double nyq) {
    return {range.first, std::min(range.second, nyq)};
}

}  // namespace

// ---- the public operations ----

NdArray<float> place_inputs(const NdArray<double>& capsule_signals, std::span<const std::string> channels,
                            std::span<const std::optional<std::string>> input_order, std::span<const int> cols) {
    return placed(capsule_signals.row_length(), channels, input_order, cols,
                  [&](std::size_t c) { return capsule_signals.row(c); });
}

NdArray<double> _interp_freqs(std::span<const double> f_bins, const NdArray<double>& db,
                              std::span<const std::int64_t> freqs) {
    NdArray<double> out(db.shape().with(db.rank() - 1, freqs.size()));
    for (std::size_t r = 0; r < db.rows(); ++r) {
        const std::span<const double> row = db.row(r);
        const std::span<double> to = out.row(r);
        for (std::size_t j = 0; j < freqs.size(); ++j) {
            const auto f = static_cast<double>(freqs[j]);
            // A frequency outside the bins becomes NaN, which marks it as having no data, instead
            // of a level taken from the nearest end. With bins from 100 to 15000, 50 gives NaN
            // while 100 itself is interpolated. `f_bins` must not be empty, and each row of `db`
            // has to be as long as it is.
            to[j] = f < f_bins.front() || f > f_bins.back() ? NaN : signal::interp(f, f_bins, row);
        }
    }
    return out;
}

// The strict comparison keeps the earlier of two equally near angles, so a list of 10 and -10
// gives index 0.
std::size_t front_index(std::span<const double> angles) {
    if (angles.empty()) throw signal::InvalidArgument("no angles");
    std::size_t best = 0;
    for (std::size_t i = 1; i < angles.size(); ++i)
        if (circular_angle_distance(angles[i], 0.0) < circular_angle_distance(angles[best], 0.0)) best = i;
    return best;
}

// Exact comparison of doubles works because select_calibration_angles() returns values copied
// unchanged from the same list. A value that is not in the list would give angles.size(), which is
// no valid index.
std::vector<std::size_t> probe_indices(std::span<const double> angles, std::span<const double> probe) {
    std::vector<std::size_t> indices;
    for (const double p : probe)
        indices.push_back(static_cast<std::size_t>(std::find(angles.begin(), angles.end(), p) - angles.begin()));
    return indices;
}

// ---- the run state ----

NdArray<float> RunState::input_at(std::size_t a) const {
    // The responses lie as [angle, channel, tap], so angle `a` starts at a * channels * taps; this
    // offset is unchecked here and relies on the shape test in set_up(). One convolution buffer
    // serves all channels because placed() copies each signal out before it asks for the next.
    // Resampling comes last, since the responses are at the measurement's rate and the kit runs at
    // the output rate. The result carries no gain yet.
    const NdArray<float>& ir = meas->ir;
    const std::size_t channels = ir.dim(1);
    const std::size_t taps = ir.dim(2);
    const auto begin = ir.values().begin() + static_cast<std::ptrdiff_t>(a * channels * taps);
    const NdArray<double> responses(Shape{channels, taps},
                                    std::vector<double>(begin, begin + static_cast<std::ptrdiff_t>(channels * taps)));
    return resample(
        placed(stimulus_spectrum.convolved_samples(), meas->channels, req.entry.binary_input_order, req.cols,
               [&](std::size_t c) { return convolve_row(stimulus_spectrum, responses.row(c), convolution_buffers); }),
        static_cast<double>(fs), static_cast<double>(out_sr));
}

void RunState::tick(const std::string& text) const {
    // This is where the run stops on request. It is called ahead of each drive call, so a stop
    // that arrives while the kit is processing takes effect at the next step.
    if (control.stop_requested()) throw PolarCancelled();
    control.progress(text, done, total);
}

// ---- set-up ----

RunState set_up(const PolarRequest& req, const Measurement& meas, const ComputeOptions& options,
                const foundation::JobControl& control) {
    if (std::find(STIMULI.begin(), STIMULI.end(), req.stimulus) == STIMULI.end())
        throw signal::InvalidArgument("unknown stimulus " + foundation::quoted(req.stimulus));
    const PolarEntry& entry = req.entry;
    if (!entry.runs())
        throw PolarError(entry.skipped_reason && !entry.skipped_reason->empty() ? *entry.skipped_reason
                                                                                : "this mode has no measurement");
    // Later stages index `req.cols` with positions from the input order and do not check the
    // bounds again, so the two lists must be equally long.
    if (entry.binary_input_order.size() != req.cols.size())
        throw PolarError(std::to_string(entry.binary_input_order.size()) + " measurement channels for " +
                         std::to_string(req.cols.size()) + " inputs");
    if (req.cols.empty()) throw PolarError("this mode has no inputs");
    const Shape& ir = meas.ir.shape();
    // input_at() computes plain offsets from these dimensions, so a mismatch would read another
    // angle's or channel's response. The number of taps is left free.
    if (ir.rank() != 3 || ir[0] != meas.angles.size() || ir[1] != meas.channels.size())
        throw signal::InvalidArgument("impulse responses " + ir.text() + " do not match " +
                                      std::to_string(meas.angles.size()) + " angles x " +
                                      std::to_string(meas.channels.size()) + " channels");

    RunState run;
    run.req = req;
    // Only the address is kept, so the measurement must outlive the run.
    run.meas = &meas;
    run.options = options;
    run.control = control;
    run.out_sr = req.out_sr;
    run.fs = meas.sample_rate;
    const std::optional<std::vector<kits::KitParam>> params =
        req.iface ? req.iface->params() : std::optional<std::vector<kits::KitParam>>();
    const std::vector<ReferenceDifference> differences =
        reference_differences(params, req.config, entry.reference_params);
    if (std::optional<std::string> warning = reference_warning(differences))
        run.warnings.push_back(std::move(*warning));
    // A drive supplied by the caller takes precedence, and _default_drive() is called only when
    // there is none.
    run.drive =
        options.drive ? options.drive : _default_drive(req.iface, req.cols, static_cast<int>(run.out_sr), req.config);
    return run;
}

// ---- the stimulus and the angles ----

void synthesise(RunState& run) {
    const auto fs = static_cast<double>(run.fs);
    const auto out_sr = static_cast<double>(run.out_sr);
    run.stim = stimulus_signal(run.req.stimulus, fs, run.options.speech_path);
    // Through the same resampler as every angle's input, so that its response cancels when an
    // output is divided by the reference.
    const NdArray<float> reference = resample(NdArray<double>::vector(run.stim), fs, out_sr);
    run.reference.assign(reference.values().begin(), reference.values().end());
    run.angles.assign(run.meas->angles.values().begin(), run.meas->angles.values().end());
    // Four probe targets for each gain, one step for each angle and one for the output noise: 3
    // gains and 36 angles make 49. This is an upper bound for calibration, which may stop at an
    // early gain or have fewer than four distinct probes.
    run.total =
        static_cast<std::int64_t>(CALIBRATION_GAINS_DB.size()) * 4 + static_cast<std::int64_t>(run.angles.size()) + 1;
    run.probe = select_calibration_angles(run.angles);
    run.probe_idx = probe_indices(run.angles, run.probe);
    // The stimulus is the same for every angle, so its spectrum is prepared once, for responses of
    // this many taps, and input_at() reuses it. It must exist before calibrate() asks for its
    // first input.
    run.stimulus_spectrum = prepare_convolution(run.stim, run.meas->ir.dim(2));
    run.width = kit_width(run.req.cols);
}

// ---- progress and the input level ----

void calibrate(RunState& run) {
    std::map<std::size_t, NdArray<float>>& probe_inputs = run.probe_inputs;
    // Convolving and resampling do not depend on the gain, so each probe input is built once,
    // outside the gain loop, and kept for sweep().
    for (const std::size_t i : run.probe_idx) probe_inputs.emplace(i, run.input_at(i));

    run.done = 0;
    std::optional<double> chosen;
    for (const double g : CALIBRATION_GAINS_DB) {
        // Decibels to an amplitude factor: -20 gives 0.1 and 0 gives 1.
        const auto gain = static_cast<float>(std::pow(10.0, g / 20.0));
        double peak = 0.0;
        for (const std::size_t a : run.probe_idx) {
            run.tick("Calibrating the input level (" + foundation::format_fixed(g, 0, true) + " dB, " +
                     foundation::format_fixed(run.angles[a], 0) + " deg)");
            const signal::AudioBuffer out = contiguous(run.drive(scaled(probe_inputs.at(a), gain)));
            // A NaN output cannot be trusted to stay under the target: it counts as clipping.
            const double p = peak_of(out);
            // Infinity survives the std::max of the probes that follow, so one NaN output rejects
            // this gain whatever the other angles give.
            peak = std::isnan(p) ? std::numeric_limits<double>::infinity() : std::max(peak, p);
            ++run.done;
        }
        // The decision waits until all probes have been driven, because the loudest direction is
        // not known beforehand. The first gain in the table that passes is taken and the rest are
        // not tried, so the order of the table matters.
        if (peak <= CALIBRATION_TARGET_PEAK) {
            chosen = g;
            break;
        }
    }
    if (!chosen)
        throw PolarError("the output clips at every calibration gain down to " +
                         foundation::format_fixed(CALIBRATION_GAINS_DB.back(), 0, true) + " dB");
    // Counts the skipped steps as done. With 10 gains and 4 probes, passing at the second gain
    // leaves `done` at 8; setting it to 40 lets the angles run on to the planned total.
    run.done = static_cast<std::int64_t>(CALIBRATION_GAINS_DB.size()) * 4;
    run.gain_db = *chosen;
    run.gain = static_cast<float>(std::pow(10.0, run.gain_db / 20.0));

    // The mask comes from the reference after resampling, so its frames are at the same rate as
    // the kit's output. sweep() dereferences it for every stimulus other than "sweep", so it has
    // to be set before then, and a clip without speech fails before the long angle loop.
    if (run.req.stimulus == "speech") {
        run.mask = speech_frames(run.reference);
        if (std::none_of(run.mask->begin(), run.mask->end(), [](bool b) { return b; }))
            throw PolarError("no speech frames in the clip");
    }
}

// ---- the angle sweep ----

void sweep(RunState& run) {
    const PolarRequest& req = run.req;
    const std::vector<std::optional<std::string>>& order = req.entry.binary_input_order;
    run.front_idx = front_index(run.angles);
    run.ref_name = reference_capsule(order);
    // The column the capsule input reaches the kit through: its first input that the recording feeds.
    std::optional<std::size_t> ref_col;
    // With inputs front, rear, front in columns -1, 0, 1 and "front" as the reference, the first
    // entry is passed over and column 1 is used. If no fed input matches, `ref_col` stays empty,
    // `front_in` is not set here, and finish() falls back to a placeholder front response.
    if (run.ref_name)
        for (std::size_t k = 0; k < order.size() && !ref_col; ++k)
            if (order[k] == run.ref_name && req.cols[k] >= 0) ref_col = static_cast<std::size_t>(req.cols[k]);

    const bool sweep_stimulus = req.stimulus == "sweep";
    const std::size_t window = ir_window(static_cast<double>(run.out_sr)).window.size();
    for (std::size_t a = 0; a < run.angles.size(); ++a) {
        run.tick("Angle " + foundation::format_fixed(run.angles[a], 0) + " deg");
        const auto probed = run.probe_inputs.find(a);
        NdArray<float> wav;
        if (probed == run.probe_inputs.end()) {
            wav = run.input_at(a);
        } else {
            // This input was left unscaled by calibration, so it can be taken over as it is. Each
            // angle is visited once, so the entry can be dropped to release its memory early.
            wav = std::move(probed->second);
            run.probe_inputs.erase(probed);
        }
        const signal::AudioBuffer out = contiguous(run.drive(scaled(wav, run.gain)));
        const std::size_t n_out = out.channels();
        run.n_out = n_out;
        const double peak = peak_of(out);
        // A NaN peak compares false, so such an angle is not listed as a null and goes through the
        // normal analysis.
        if (peak < NULL_PEAK) run.null_angles.push_back(run.angles[a]);

        if (sweep_stimulus) {
            if (peak < NULL_PEAK) {
                // A silent angle still needs an entry, because position in `outputs_ir` is what
                // ties a response to its angle. The window length must match what deconvolve()
                // returns, or stacked() would reject the set.
                run.outputs_ir.emplace_back(Shape{n_out, window});
            } else {
                // Turns the interleaved frames into one row per output, the layout that
                // deconvolve() is given.
                NdArray<double> signals(Shape{n_out, out.frames()});
                for (std::size_t o = 0; o < n_out; ++o) {
                    const std::vector<double> x = column_of(out, o);
                    std::copy(x.begin(), x.end(), signals.row(o).begin());
                }
                // The prepared reference depends on the output's length, so it is cached by frame
                // count. Angles with equally long outputs share one entry, and another length adds
                // its own.
                auto prepared = run.deconvolution_references.find(out.frames());
                if (prepared == run.deconvolution_references.end())
                    prepared = run.deconvolution_references
                                   .emplace(out.frames(), prepare_deconvolution(run.reference, out.frames(),
                                                                                static_cast<double>(run.out_sr)))
                                   .first;
                run.outputs_ir.push_back(deconvolve(signals, prepared->second, run.deconvolution_buffers));
            }
        } else {
            NdArray<double> spec(Shape{n_out, static_cast<std::size_t>(SPEECH_NFFT / 2 + 1)});
            for (std::size_t o = 0; o < n_out; ++o) {
                const std::vector<double> mean = masked_spectrum(column_of(out, o), *run.mask);
                std::copy(mean.begin(), mean.end(), spec.row(o).begin());
            }
            run.spectra.push_back(std::move(spec));
            if (a == run.front_idx && ref_col) {
                std::vector<double> capsule(wav.dim(0));
                // The product is taken in float32 before widening, so these are the very samples
                // that scaled() fed to the kit. Because the gain is included on this side as well,
                // it cancels when finish() divides the output by this spectrum.
                for (std::size_t t = 0; t < capsule.size(); ++t)
                    capsule[t] = static_cast<double>(wav(t, *ref_col) * run.gain);
                run.front_in = masked_spectrum(capsule, *run.mask);
            }
        }
        ++run.done;
    }
}

// ---- spectra, front response, output noise, sensitivity and the result ----

PolarResult finish(RunState& run) {
    const PolarRequest& req = run.req;
    const Measurement& meas = *run.meas;
    const bool sweep_stimulus = req.stimulus == "sweep";
    const std::size_t n_out_seen = run.n_out.value_or(0);
    // A kit that returned no output channel is still named as if it had one.
    const std::vector<std::string> output_names =
        _output_names(req.iface, n_out_seen == 0 ? 1 : static_cast<std::int64_t>(n_out_seen));
    // Analysis stops 5 percent short of half the output rate: 22800 Hz at 48000.
    const double nyq = 0.95 * static_cast<double>(run.out_sr) / 2.0;
    const auto out_sr = static_cast<double>(run.out_sr);

    // Spectra and polar curves.
    NdArray<double> per_angle;  // sweep: the impulse responses [A, n_out, W]; speech: the spectra [A, n_out, 513]
    std::vector<double> freqs;
    BinnedSpectra binned;
    std::vector<std::int64_t> polar_freqs;
    NdArray<double> spectra_db, polar_db;
    if (sweep_stimulus) {
        per_angle = stacked(run.outputs_ir);
        const std::size_t w = per_angle.dim(2);
        freqs = bin_frequencies(w, out_sr);
        // The transform length equals the response length, so no row is padded or cut and the bins
        // match `freqs`.
        binned = log_bin(freqs, power_spectra(per_angle, w), range_below(POLAR_RANGE_HZ, nyq));
        spectra_db = relative_to_loudest(db_of(binned.values));
        // The highest bin centre limits the polar frequencies, which are then read off the binned
        // curves. Speech instead sums levels in bands around its polar frequencies.
        polar_freqs = sweep_polar_freqs(binned.centres.back());
        polar_db = _interp_freqs(binned.centres, spectra_db, polar_freqs);
    } else {
        per_angle = stacked(run.spectra);
        freqs = bin_frequencies(static_cast<std::size_t>(SPEECH_NFFT), out_sr);
        binned = log_bin(freqs, per_angle, range_below(POLAR_RANGE_HZ, nyq));
        spectra_db = relative_to_loudest(db_of(binned.values));
        polar_freqs = speech_polar_freqs(run.out_sr);
        std::vector<double> centres(polar_freqs.begin(), polar_freqs.end());
        // When the output rate leaves no polar frequency, an array with an empty last axis keeps
        // the angle and output axes intact, so close_circle() can handle it like any other.
        polar_db = centres.empty() ? NdArray<double>(per_angle.shape().with(2, 0))
                                   : relative_to_loudest(band_levels(freqs, per_angle, centres));
    }
    const std::size_t n_out = per_angle.dim(1);

    // The front response.
    const std::pair<double, double> front_range = range_below(SENSITIVITY_RANGE_HZ, nyq);
    NdArray<double> front_freqs, front_db;
    bool capsule_input = false;
    if (sweep_stimulus) {
        // The front response has its own transform of 4096 points, whatever the window length: a
        // shorter response is zero-padded and a longer one is cut.
        const BinnedSpectra front = log_bin(bin_frequencies(4096, out_sr),
                                            power_spectra(row_block(per_angle, run.front_idx), 4096), front_range);
        front_freqs = NdArray<double>::vector(front.centres);
        front_db = db_of(front.values);
        // The reference was not lowered but the kit's input was, so the gain is taken out again.
        // At -20 dB every level rises by 20, which describes the kit at its full input.
        for (double& v : front_db.values()) v -= run.gain_db;
    } else {
        // A reference column may exist and still be silent. Without some positive power there is
        // nothing to divide by, so that case is handled like a missing reference.
        capsule_input =
            run.front_in && std::any_of(run.front_in->begin(), run.front_in->end(), [](double p) { return p > 0.0; });
        if (!capsule_input) {
            // One point per output at the bottom of the polar range keeps the arrays well formed.
            // `capsule_input` stays false, so sensitivity and signal-to-noise are left out further
            // down.
            front_db = NdArray<double>(Shape{n_out, 1}, std::vector<double>(n_out, SILENT_DB));
            front_freqs = NdArray<double>::vector({POLAR_RANGE_HZ.first});
            run.warnings.push_back("no capsule input to reference the front response against");
        } else {
            const BinnedSpectra out_p = log_bin(freqs, row_block(per_angle, run.front_idx), front_range);
            const BinnedSpectra in_p = log_bin(freqs, NdArray<double>::vector(*run.front_in), front_range);
            front_freqs = NdArray<double>::vector(out_p.centres);
            front_db = db_of(out_p.values);
            const std::vector<double> in_db = _db(in_p.values.values());
            for (std::size_t o = 0; o < n_out; ++o) {
                const std::span<double> row = front_db.row(o);
                // Subtracting decibels divides the powers: -30 at the output against -50 at the
                // capsule is a response of +20. Both spectra were binned from the same frequencies
                // and range, so index k is the same band in each.
                for (std::size_t k = 0; k < row.size(); ++k) row[k] -= in_db[k];
            }
        }
    }
    // These copies are sorted by angle and repeat their first row at the end. `per_angle` stays in
    // measurement order, which `front_idx` and the returned impulse responses go by.
    auto [circ_angles, closed_spectra, closed_polar] = close_circle(run.angles, spectra_db, polar_db);

    // Warnings and the output noise.
    if (std::optional<std::string> nulls = null_warning(run.null_angles)) run.warnings.push_back(std::move(*nulls));
    if (run.gain_db != 0.0)
        run.warnings.push_back("Input lowered by " + foundation::format_fixed(run.gain_db, 0, true) +
                               " dB so the output peaks under " + foundation::format_g(CALIBRATION_TARGET_PEAK));
    // The last step and the last chance to cancel; `done` is one short of the total here.
    run.tick("Output noise");
    std::optional<NdArray<double>> noise_freqs, noise_db;
    // A spacing of zero is treated the same as a missing spectrum, since it places no frequencies.
    if (!meas.noise_psd || !meas.frequency_spacing || *meas.frequency_spacing == 0.0) {
        run.warnings.push_back("The measurement carries no noise spectrum");
    } else {
        const NdArray<float>& psd = *meas.noise_psd;
        const auto n_noise = static_cast<std::size_t>(std::nearbyint(NOISE_SECONDS * static_cast<double>(run.fs)));
        NdArray<float> wav(Shape{n_noise, run.width});
        const std::vector<std::optional<std::string>>& order = req.entry.binary_input_order;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (!order[i] || req.cols[i] < 0) continue;  // a negative column reads zeros at its source
            // The lookup cannot come back empty: placed() has already thrown for any named channel
            // that the measurement lacks.
            const std::size_t c = *channel_index(meas.channels, *order[i]);
            if (psd.rank() != 2 || c >= psd.dim(0))
                throw signal::InvalidArgument("a noise spectrum " + psd.shape().text() + " for " +
                                              std::to_string(meas.channels.size()) + " channels");
            const std::span<const float> row = psd.row(c);
            const std::vector<double> density(row.begin(), row.end());
            const std::vector<double> noise = noise_from_psd(density, *meas.frequency_spacing, n_noise,
                                                             static_cast<double>(run.fs), static_cast<std::int64_t>(i));
            const auto column = static_cast<std::size_t>(req.cols[i]);
            // A later input in the same column replaces an earlier one, the rule that placed()
            // follows for the stimulus.
            for (std::size_t t = 0; t < n_noise; ++t) wav(t, column) = static_cast<float>(noise[t]);
        }
        const NdArray<float> at_out_sr = resample(std::move(wav), static_cast<double>(run.fs), out_sr);
        // The noise is fed at a gain of 1, not at the calibrated gain, so its output level
        // corresponds to the unlowered input. The sensitivity has the gain removed too, which puts
        // both on the same footing for the signal-to-noise ratio.
        const signal::AudioBuffer out = contiguous(run.drive(scaled(at_out_sr, 1.0f)));
        std::vector<double> f_n;
        std::vector<double> curves;
        for (std::size_t o = 0; o < out.channels(); ++o) {
            Spectrum s = welch_psd(column_of(out, o), out_sr);
            curves.insert(curves.end(), s.power.begin(), s.power.end());
            // All columns have the same length and rate, so each pass yields the same frequencies
            // and keeping the last set is enough.
            f_n = std::move(s.freqs);
        }
        const BinnedSpectra pn = log_bin(f_n, NdArray<double>(Shape{out.channels(), f_n.size()}, std::move(curves)),
                                         range_below(NOISE_RANGE_HZ, nyq));
        noise_freqs = NdArray<double>::vector(pn.centres);
        noise_db = db_of(pn.values);
    }

    // The sensitivity and the signal-to-noise ratio.
    std::optional<NdArray<double>> sensitivity_db;
    if (sweep_stimulus) {
        sensitivity_db = front_db;
    } else if (capsule_input) {
        // Both lookups are bound to succeed: `capsule_input` requires `front_in`, which sweep()
        // fills only after finding a fed column for `ref_name`.
        const std::size_t c = *channel_index(meas.channels, *run.ref_name);
        // Rows count across angles and channels together: with 3 channels, angle 2 and channel 1
        // are row 7.
        const std::span<const float> capsule = meas.ir.row(run.front_idx * meas.channels.size() + c);
        const NdArray<double> h = power_spectra(
            NdArray<double>(Shape{1, capsule.size()}, std::vector<double>(capsule.begin(), capsule.end())), 4096);
        // The capsule response is still at the measurement's rate, not the output rate, so its
        // bins are computed from `fs` and its centres need not coincide with `front_freqs`.
        const BinnedSpectra h_bin = log_bin(bin_frequencies(4096, static_cast<double>(run.fs)), h, front_range);
        const std::vector<double> h_db = _db(h_bin.values.values());
        std::vector<double> log_f(h_bin.centres.size());
        std::transform(h_bin.centres.begin(), h_bin.centres.end(), log_f.begin(), [](double f) { return std::log(f); });
        sensitivity_db = front_db;
        for (std::size_t k = 0; k < front_freqs.size(); ++k) {
            // Interpolation runs along log frequency: between centres at 100 and 1000 Hz, the
            // midpoint is about 316 Hz. Adding the capsule's own level to the kit's response
            // relative to the capsule gives the response of the whole chain, which the sweep
            // branch gets directly.
            const double at = signal::interp(std::log(front_freqs[k]), log_f, h_db);
            for (std::size_t o = 0; o < n_out; ++o) (*sensitivity_db)(o, k) += at;
        }
    }
    std::optional<NdArray<double>> snr_freqs, input_noise_db, snr_a_db;
    // Both curves are needed, so a measurement without noise data or a speech run without a
    // capsule reference leaves the three fields empty.
    if (sensitivity_db && noise_db) {
        snr_freqs = noise_freqs;
        NoiseAgainstSensitivity snr =
            snr_against_noise(front_freqs.values(), *sensitivity_db, noise_freqs->values(), *noise_db);
        input_noise_db = std::move(snr.input_noise_db);
        snr_a_db = std::move(snr.a_db);
    }

    PolarResult result;
    result.key = req.key();
    result.stimulus = req.stimulus;
    result.title = req.title;
    result.measurement_id = req.entry.measurement_id;
    result.out_sr = run.out_sr;
    result.angles = std::move(circ_angles);
    result.output_names = output_names;
    result.polar_freqs = std::move(polar_freqs);
    result.polar_db = std::move(closed_polar);
    result.spectra_freqs = NdArray<double>::vector(std::move(binned.centres));
    result.spectra_db = std::move(closed_spectra);
    result.front_freqs = std::move(front_freqs);
    result.front_db = std::move(front_db);
    result.noise_freqs = std::move(noise_freqs);
    result.noise_db = std::move(noise_db);
    result.sensitivity_db = std::move(sensitivity_db);
    result.snr_freqs = std::move(snr_freqs);
    result.input_noise_db = std::move(input_noise_db);
    result.snr_a_db = std::move(snr_a_db);
    result.input_gain_db = run.gain_db;
    result.null_angles = run.null_angles;
    result.warnings = run.warnings;
    // For speech this array holds power spectra, not impulse responses, so it is not handed out as
    // `ir`.
    if (sweep_stimulus) result.ir = std::move(per_angle);
    return result;
}

// Each stage reads what the previous ones left in the run, so the order is fixed. An exception
// from any stage, a cancellation included, abandons the run without a partial result.
PolarResult compute(const PolarRequest& req, const Measurement& meas, const ComputeOptions& options,
                    const foundation::JobControl& control) {
    RunState run = set_up(req, meas, options, control);
    synthesise(run);
    calibrate(run);
    sweep(run);
    return finish(run);
}

}  // namespace tarkel::polar
