/*
 * Measures a device from one take in a chain where each step feeds the next. calibrate_product
 * runs the enhancer first, because the CalFile it returns fixes the column order, transform size
 * and hop; the calibrated columns are then gathered into one array, xs, which the three later
 * measures read. front_signature and _noise_field_shape work on spectra of a span, while
 * _talker_levels replays xs through a UBFStream built on the CalFile as filled so far, so the
 * order of the steps decides what that stream sees. A stop request is checked between the stages.
 */
#include "dod_calibrator/ubf/product/product.h"

#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/fixed.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "dod_calibrator/ubf/product/streaming_levels.h"
#include "dod_calibrator/ubf/scratch.h"
#include "dod_calibrator/ubf/stats.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "foundation/error.h"
#include "foundation/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarkel::ubf::product {
namespace {

constexpr std::size_t TALKER_BLOCK = 4800;
constexpr std::string_view EQ_TARGET = "3QUEST reference speech";

// A rank-1 array counts as one column, which lets the flat index row * m + k serve both shapes.
std::size_t columns_of(const NdArray<double>& x) { return x.rank() == 1 ? 1 : x.dim(1); }

// The spectra of rows [a, b) of every column of x, always (F, T, M), made a column at a time and
// held as a run's arrays are (in a scratch file from 64 MiB on): a long span's columns and spectra
// are not held in memory side by side. The bits of the spectra of all those columns at once.
NdArray<cd> spectra(const NdArray<double>& x, std::size_t a, std::size_t b, std::int64_t nfft, std::int64_t hop) {
    const ScratchPlace place;
    const std::size_t m = columns_of(x);
    // Equal or reversed bounds give zero samples here; a plain unsigned b - a would wrap round to
    // a huge count when b lies before a.
    const std::size_t count = b > a ? b - a : 0;
    NdArray<cd> X = array_in<cd>(place, spectrum_shape(count, nfft, hop, m));
    NdArray<double> column = array_in<double>(place, Shape{count});
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t i = 0; i < count; ++i) column(i) = x[(a + i) * m + k];
        stft_into(column, nfft, hop, X, k);
    }
    return X;
}

std::string span_text(Span span) {
    return "(" + foundation::repr_real(span.first) + ", " + foundation::repr_real(span.second) + ")";
}

Span span_of(const Spans& spans, const char* key) {
    const Span* span = spans.find(key);
    if (!span) throw UbfError(std::string("take spans lack '") + key + "'");
    return *span;
}

}  // namespace

void report_share(const foundation::JobControl& control, std::string_view stage, double share) {
    // A share of 0.25 is told as 250000 of 1000000. Rounding to the nearest step keeps a product
    // that lands just under a whole number from losing that step.
    control.progress(stage, std::llround(share * static_cast<double>(CALIBRATION_STEPS)), CALIBRATION_STEPS);
}

// Averages only the louder part of the values, so pauses in speech do not pull a level down. For
// 1, 2, 3, 5, 9 the median is 3 and the result is (5 + 9) / 2 = 7. The comparison is strict, so
// equal values give none, which _talker_levels turns into its refusal.
std::optional<double> mean_above_median(std::span<const double> values) {
    if (values.empty()) return std::nullopt;
    const double mid = median(values);
    double sum = 0.0;
    std::size_t count = 0;
    for (const double v : values)
        if (v > mid) {
            sum += v;
            ++count;
        }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

std::vector<double> hop_powers(std::span<const double> y, std::size_t a, std::size_t b, std::size_t hop) {
    const std::size_t end = std::min(b, y.size());
    const std::size_t len = end > a ? end - a : 0;
    std::vector<double> p;
    // Hops are counted from a, not from the recording's start. With hop 4, a length of 12 gives
    // the hops at 0 and 4, since 8 + 4 is not below 12; a length of 13 adds the hop at 8.
    for (std::size_t s = 0; s + hop < len; s += hop) {
        double sum = 0.0;
        for (std::size_t i = 0; i < hop; ++i) sum += y[a + s + i] * y[a + s + i];
        p.push_back(sum / static_cast<double>(hop));
    }
    return p;
}

std::optional<double> front_lobe(std::span<const double> scores) {
    // The median keeps a few outlying frames from deciding which side faces the talker. The test
    // below is a negated >=, so a NaN median also gives none.
    const double med = median(scores);
    // The size is judged before rounding: 0.0999 would round up to a kept 0.1.
    if (!(std::abs(med) >= MIN_LOBE)) return std::nullopt;
    return round_to_thousandths(med);
}

double round_to_thousandths(double value) {
    // Goes through decimal text because multiplying by 1000 and dividing again would add binary
    // rounding of its own.
    return *foundation::parse_real(foundation::format_fixed(value, 3), foundation::NumberText::ascii);
}

std::pair<std::size_t, std::size_t> span_samples(Span span, std::int64_t sr, std::size_t n) {
    // A negative time would slice from the recording's end; it is refused instead.
    if (span.first < 0 || span.second < 0) throw UbfError("span " + span_text(span) + " starts before the recording");
    auto at = [&](double t) {
        // The product stays a double until it has been compared with n, since converting a double
        // too large for the integer type is undefined. At 48000 Hz, 1.5 s gives 72000, or 60000
        // when the recording has only 60000 samples.
        const double sample = std::trunc(t * static_cast<double>(sr));
        return sample >= static_cast<double>(n) ? n : static_cast<std::size_t>(sample);
    };
    return {at(span.first), at(span.second)};
}

std::optional<foundation::Object> front_signature(const NdArray<double>& x, std::int64_t sr, std::int64_t nfft,
                                                  Span speech, std::optional<std::size_t> omni_hint) {
    const std::size_t m = columns_of(x);
    // The hint counts the columns of x, which calibrate_product passes in calibrated order: with
    // channels {4, 5, 6} a hint of 1 means take column 5.
    if (omni_hint && *omni_hint >= m)
        throw UbfError("omni hint " + std::to_string(*omni_hint) + " is not one of the " + std::to_string(m) +
                       " calibrated columns");
    const auto [a, b] = span_samples(speech, sr, x.dim(0));
    const NdArray<cd> X = spectra(x, a, b, nfft, nfft / 2);
    const CapsuleRoles roles = capsule_roles(X, static_cast<double>(sr), nfft, omni_hint);
    if (roles.grads.empty()) return std::nullopt;
    const NdArray<double> L = lobe_scores(X, static_cast<double>(sr), nfft, roles.omni, roles.grads, 1.0);

    const std::size_t F = X.dim(0), T = X.dim(1);
    std::vector<double> e(T, 0.0);
    for (std::size_t t = 0; t < T; ++t) {
        double sum = 0.0;
        for (std::size_t f = 0; f < F; ++f) sum += std::norm(X(f, t, roles.omni));
        e[t] = sum / static_cast<double>(F);
    }
    // Only frames louder than the 60th percentile of the omni's energy vote, roughly the top two
    // fifths. The strict comparison leaves no active frame when all energies are equal, and the
    // signature is then none.
    const double p60 = percentile(e, 60.0);
    std::vector<std::size_t> active;
    for (std::size_t t = 0; t < T; ++t)
        if (e[t] > p60) active.push_back(t);
    if (active.empty()) return std::nullopt;

    foundation::Value::Array grads, signs, lobes;
    // L is indexed by the place i in roles.grads, while the signature stores the column number
    // roles.grads[i]. A gradient without a clear lobe is left out of all three arrays, so equal
    // positions keep describing the same capsule.
    for (std::size_t i = 0; i < roles.grads.size(); ++i) {
        std::vector<double> scores;
        for (const std::size_t t : active) scores.push_back(L(t, i));
        const auto lobe = front_lobe(scores);
        if (!lobe) continue;
        grads.emplace_back(static_cast<std::int64_t>(roles.grads[i]));
        signs.emplace_back(*lobe > 0 ? 1.0 : -1.0);
        lobes.emplace_back(*lobe);
    }
    if (grads.empty()) return std::nullopt;
    foundation::Object signature;
    signature.set("omni", static_cast<std::int64_t>(roles.omni));
    signature.set("grads", std::move(grads));
    signature.set("sign", std::move(signs));
    signature.set("lobe", std::move(lobes));
    return signature;
}

std::pair<double, double> _talker_levels(const CalFile& cal, const NdArray<double>& xs, std::int64_t sr, Span span,
                                         const foundation::JobControl& control) {
    auto cfg = std::make_shared<UBFConfig>(product_config());
    // Gain control is off because a moving gain would change the very levels being measured.
    UBFStream stream(std::make_shared<const CalFile>(cal), cfg, sr, /*eq=*/true, /*agc=*/false);
    stream.trace.emplace();

    const std::size_t n = xs.dim(0), m = columns_of(xs);
    const auto [a, b] = span_samples(span, sr, std::numeric_limits<std::size_t>::max());
    // Feeding starts at sample 0, not at a, so the stream has run through all that precedes the
    // span and positions in y and in the trace count from the start of xs. It goes on for two
    // transform lengths past the span, or to the end of the take.
    const std::size_t cut = std::min(n, b + 2 * static_cast<std::size_t>(cal.nfft));
    std::vector<double> y;
    y.reserve(cut);
    stream.reserve(TALKER_BLOCK);
    std::vector<double> out(stream.max_output(TALKER_BLOCK));
    // The speech band's mean power of each frame of the span, taken from the trace as it grows and
    // the trace emptied after: a long prefix's records, each several spectra, would take gigabytes.
    const auto hop = static_cast<std::size_t>(cal.hop);
    const auto& band = stream.setup()._speech_band;
    // Whole frames by integer division, end excluded: with hop 256, a = 1000 and b = 2600 select
    // frames 3 to 9.
    const std::size_t first_frame = a / hop, end_frame = b / hop;
    std::vector<double> q;
    std::size_t frames_traced = 0;
    const auto take_trace = [&] {
        for (const TraceRecord& record : *stream.trace) {
            // The count runs on across calls, so k stays the frame's number in the whole stream
            // although the trace is emptied each time.
            const std::size_t k = frames_traced++;
            if (k < first_frame || k >= end_frame) continue;
            double sum = 0.0;
            for (const std::size_t f : band) sum += record.Py[f];
            // With an empty band each entry is 0.0, none lies above the median, and the call ends
            // in the refusal below.
            q.push_back(band.empty() ? 0.0 : sum / static_cast<double>(band.size()));
        }
        stream.trace->clear();
    };
    for (std::size_t start = 0; start < cut; start += TALKER_BLOCK) {
        control.throw_if_stopped();
        const std::size_t count = std::min(TALKER_BLOCK, cut - start);
        const BlockView block{xs.values().subspan(start * m, count * m), m};
        out.resize(stream.max_output(count));
        const std::size_t got = stream.process(block, out);
        y.insert(y.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
        take_trace();
        report_share(control, STAGE_TALKER, static_cast<double>(start + count) / static_cast<double>(cut));
    }
    const std::vector<double> tail = stream.flush();
    y.insert(y.end(), tail.begin(), tail.end());
    take_trace();
    const std::vector<double> p = hop_powers(y, a, b, hop);
    // An empty selection has no level; a NaN stored in its place would start every later stream's
    // live gain at NaN.
    const auto talker = mean_above_median(p);
    const auto speech_band = mean_above_median(q);
    if (!talker || !speech_band)
        throw UbfError("the clean-prefix span is too short or silent to measure the talker level");
    return {10.0 * std::log10(*talker + 1e-20), 10.0 * std::log10(*speech_band + 1e-30)};
}

NdArray<cd> _noise_field_shape(const NdArray<double>& xs, std::int64_t sr, std::int64_t nfft, std::int64_t hop,
                               Span span) {
    const auto [a, b] = span_samples(span, sr, xs.dim(0));
    const NdArray<cd> X = spectra(xs, a, b, nfft, hop);
    const std::size_t F = X.dim(0), T = X.dim(1), M = X.dim(2);
    NdArray<cd> P(Shape{F, M, M});
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) {
                cd sum = 0.0;
                for (std::size_t t = 0; t < T; ++t) sum += X(f, t, i) * std::conj(X(f, t, j));
                P(f, i, j) = sum / static_cast<double>(T);
            }
        // Starting from 1e-30 leaves a silent bin at zero where 0 / 0 would give NaN. Dividing by
        // the trace removes the level and keeps the shape: two columns with powers 3 and 1 get the
        // diagonal 0.75 and 0.25.
        double trace = 1e-30;
        for (std::size_t i = 0; i < M; ++i) trace += P(f, i, i).real();
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < M; ++j) P(f, i, j) /= trace;
    }
    return P;
}

CalFile calibrate_product(const NdArray<double>& x, std::int64_t sr, const std::vector<std::int64_t>& channels,
                          const Spans& spans, NdArray<double> ref_sig, const std::string& name, const std::string& kit,
                          const std::string& preset_name, std::optional<std::size_t> omni_hint,
                          const foundation::JobControl& control) {
    PresetRecord record = preset(preset_name);
    // The caller's channel list has to survive the run whole, since the result is refused further
    // down if cal.channels differs from it in content or order.
    lay_over(record, {{"drop_odd_channels", false}});
    const UBFConfig cfg = make_config(record);
    const Span prefix = span_of(spans, "prefix");
    const Span noise = span_of(spans, "noise");
    // Bad spans are refused before the long pipeline run, not after it.
    (void)span_samples(prefix, sr, x.dim(0));
    (void)span_samples(noise, sr, x.dim(0));

    control.throw_if_stopped();
    report_share(control, STAGE_BEAM, 0.0);
    ProcessOptions options;
    options.channels = channels;
    options.spans = spans;
    // Held in a scratch file for the run, as a long take's arrays are, and nowhere else.
    options.ref_sig = copy_in(options.scratch, ref_sig);
    ref_sig = NdArray<double>{};
    options.return_cal = true;
    options.stop = control.stop_token();
    // Copied before options is moved into process, because xs is placed there later.
    const ScratchPlace scratch = options.scratch;
    // Only the calibration is kept of the run: its enhanced signal goes before the measures below.
    CalFile cal = [&] {
        ProcessResult run = process(x, sr, cfg, std::move(options));
        if (!run.cal) throw UbfError("the enhancer returned no calibration");
        return std::move(*run.cal);
    }();
    if (cal.channels != channels)
        throw UbfError("calibration kept " + foundation::literal_int_list(cal.channels) + " of " +
                       foundation::literal_int_list(channels));
    report_share(control, STAGE_BEAM, 1.0);

    control.throw_if_stopped();
    const std::size_t n = x.dim(0), width = columns_of(x);
    NdArray<double> xs = array_in<double>(scratch, Shape{n, cal.channels.size()});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < cal.channels.size(); ++k)
            xs(i, k) = x[i * width + static_cast<std::size_t>(cal.channels[k])];
    report_share(control, STAGE_FRONT, 0.0);
    const auto signature = front_signature(xs, sr, cal.nfft, prefix, omni_hint);
    report_share(control, STAGE_FRONT, 1.0);

    cal.meta.set("name", name);
    cal.meta.set("kit", kit);
    cal.meta.set("preset", preset_name);
    cal.meta.set("eq_target", std::string(EQ_TARGET));
    if (signature) cal.meta.set("front", *signature);
    // Cleared before _talker_levels copies cal, so the levels are measured by a stream without
    // these filters, as a later one built from the record will run.
    cal.g_wpe.reset();
    cal.meta.set("take_channels", static_cast<std::int64_t>(width));

    control.throw_if_stopped();
    report_share(control, STAGE_TALKER, 0.0);
    const auto [talker_db, band_db] = _talker_levels(cal, xs, sr, prefix, control);
    cal.meta.set("talker_level_db", talker_db);
    cal.meta.set("speech_band_db", band_db);

    control.throw_if_stopped();
    report_share(control, STAGE_NOISE, 0.0);
    // Set after the talker levels, so the stream that measured them did not have this noise field.
    cal.phi_prior = _noise_field_shape(xs, sr, cal.nfft, cal.hop, noise);
    report_share(control, STAGE_NOISE, 1.0);
    return cal;
}

}  // namespace tarkel::ubf::product
