/*
 * Loads a labelled take from a folder and lines the device recording up with the reference. Files
 * are picked by name, the label rows become named spans, and both recordings are read only as far
 * as the spans and the alignment need. _xcorr_lag gives a lag for each finite column, and
 * load_take moves all columns by one common lag, which keeps the timing between capsules. Files,
 * labels and sample rates are checked before any samples are read. The spans handed back count
 * seconds from the start of the cut, not of the recording.
 */
#include "dod_calibrator/ubf/product/take.h"

#include "dod_calibrator/ubf/scratch.h"

#include "audio/sound_file.h"
#include "dod_calibrator/ubf/input_checks.h"
#include "dod_calibrator/ubf/stats.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "signal/real_fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <utility>

namespace tarkel::ubf::take {
namespace {

// The part spans by key, with the tag a part row's name must contain.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PART_TAGS = {
    {{"prefix", "clean prefix"}, {"fadein", "fade-in"}, {"noise", "noise only"}}};

// Empty fields are kept, so "a", two tabs and "b" give three fields, and an empty line gives one
// empty field. The results are views into the line and live only as long as its text.
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

TakeFiles find_take_files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // A listing that broke off halfway counts as an empty folder, so no choice rests on part of
    // the files.
    if (error) names.clear();
    // Directory order is unspecified; sorting makes each "first match" below give the same file on
    // every run.
    std::sort(names.begin(), names.end());

    TakeFiles files;
    std::vector<std::string> wavs;
    for (const std::string& name : names) {
        if (name.ends_with(".wav")) wavs.push_back(name);
        if (!files.labels && name.ends_with("_labels.txt")) files.labels = folder / name;
    }
    // Only the name is compared in lower case here; the ".wav" ending above must match exactly.
    // Should several names contain "reference", the first in sorted order is taken and the others
    // stay candidates for the device recording.
    const auto reference = std::find_if(wavs.begin(), wavs.end(), [](const std::string& name) {
        return foundation::lower_unicode(name).find("reference") != std::string::npos;
    });
    if (reference != wavs.end()) files.reference = folder / *reference;
    std::vector<std::string> candidates;
    for (auto it = wavs.begin(); it != wavs.end(); ++it)
        if (it != reference && std::filesystem::path(*it).stem().string().find("_synced") == std::string::npos)
            candidates.push_back(*it);
    // A stem ending in "_dut" wins outright. Without one, a single candidate is taken as it is,
    // and among several the channel count decides.
    const auto named = std::find_if(candidates.begin(), candidates.end(), [](const std::string& name) {
        return foundation::lower_unicode(std::filesystem::path(name).stem().string()).ends_with("_dut");
    });
    if (named != candidates.end()) {
        files.dut = folder / *named;
    } else if (candidates.size() == 1) {
        files.dut = folder / candidates.front();
    } else if (candidates.size() > 1) {
        // Starting at -1 lets the first candidate win whatever its count, and the strict
        // comparison keeps the earlier name on a tie: counts of 2, 4 and 4 choose the second file.
        int most = -1;
        for (const std::string& name : candidates) {
            const int channels = audio::sound_file_header(folder / name).channels;
            if (channels > most) {
                most = channels;
                files.dut = folder / name;
            }
        }
    }
    return files;
}

std::vector<LabelRow> _parse_label_text(std::string_view bytes) {
    const std::string text = foundation::utf8_replace(bytes);
    std::vector<LabelRow> rows;
    for (std::string_view line : foundation::split_lines_unicode(text)) {
        const std::vector<std::string_view> fields = tab_fields(foundation::strip_unicode(line));
        // Rows with fewer than three fields, or whose times are not numbers, are passed over
        // without an error, so other text in the file does no harm. A label file with no usable
        // row gives an empty list, which load_take refuses later.
        if (fields.size() < 3) continue;
        const std::optional<double> start = foundation::parse_real(fields[0]);
        const std::optional<double> end = foundation::parse_real(fields[1]);
        if (!start || !end) continue;
        rows.push_back({*start, *end, std::string(foundation::strip_unicode(fields[2]))});
    }
    return rows;
}

std::vector<LabelRow> _parse_labels(const std::filesystem::path& path) {
    return _parse_label_text(foundation::read_regular_file(path, foundation::SIDECAR_MAX_BYTES));
}

// Finds the main speech row, then the part rows that share its prefix. The exact current label is
// tried over all rows before the older prefix, so a file holding both uses the current one. The
// first matching row wins on duplicates. A missing part is simply absent from the result; the
// caller must check for those it needs.
std::optional<SpanRows> _standard_spans(std::span<const LabelRow> rows) {
    const auto first = [&](auto&& qualifies) -> const LabelRow* {
        const auto it = std::find_if(rows.begin(), rows.end(), qualifies);
        return it == rows.end() ? nullptr : &*it;
    };
    std::string_view head = STD_LABEL;
    const LabelRow* main = first([](const LabelRow& r) { return r.name == STD_LABEL; });
    if (!main) {
        main = first([](const LabelRow& r) { return r.name.starts_with(OLD_MAIN); });
        head = OLD_PREFIX;
    }
    if (!main) return std::nullopt;
    SpanRows spans;
    spans.set("speech", *main);
    for (const auto& [key, tag] : PART_TAGS) {
        const LabelRow* part = first([&, tag = tag](const LabelRow& r) {
            return r.name.starts_with(head) && r.name.find(tag) != std::string::npos;
        });
        if (part) spans.set(std::string(key), *part);
    }
    return spans;
}

namespace {

constexpr double BAND_LOW_HZ = 300.0;
constexpr double BAND_HIGH_HZ = 3400.0;
constexpr double SILENT = 1e-6;

// The first `n` samples less their mean.
std::vector<double> centred(std::span<const double> x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += x[i];
    const double mean = sum / static_cast<double>(n);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = x[i] - mean;
    return out;
}

// Whole samples of `seconds` at `sr`, truncated toward zero; 0 for a negative or undefined product.
std::int64_t samples_of(double seconds, std::int64_t sr) {
    const double product = seconds * static_cast<double>(sr);
    // Written as a negated >= so that NaN takes this way out too. The next line caps the product
    // just below the 64-bit limit, beyond which the conversion would be undefined.
    if (!(product >= 1.0)) return 0;
    return product >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(product);
}

}  // namespace

// Correlates the speech band of both signals through the FFT and returns the lag with the highest
// value. A positive lag means x is late: if the reference's sample 0 turns up at sample 480 of x,
// the lag is 480.
AlignmentLag _xcorr_lag(std::span<const double> ref, std::span<const double> x, std::int64_t sr, double max_s,
                        double max_lag_s) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
        {static_cast<std::int64_t>(ref.size()), static_cast<std::int64_t>(x.size()), samples_of(max_s, sr)}));
    if (n == 0) throw UbfError("alignment window is empty (no samples in the reference or a device channel)");
    const std::vector<double> a = centred(ref, n);
    std::vector<double> b = centred(x, n);
    double peak = 0.0;
    for (const double v : b) peak = std::max(peak, std::abs(v));
    // A column with no signal has nothing to line up, so it reports lag 0 with correlation 0
    // before any transform is made.
    if (peak < SILENT) return {0, 0.0};

    // At least twice the window, so that the zero padding keeps the circular correlation from
    // wrapping one end onto the other. For n = 1000 this is 2048.
    std::size_t nfft = 1;
    while (nfft < 2 * n) nfft *= 2;
    signal::RealFft<double> fft(nfft);
    std::vector<double> frame(nfft, 0.0);
    std::vector<std::complex<double>> A(fft.bins()), B(fft.bins());
    std::copy(a.begin(), a.end(), frame.begin());
    fft.forward(frame, A);
    std::fill(frame.begin(), frame.end(), 0.0);
    std::copy(b.begin(), b.end(), frame.begin());
    fft.forward(frame, B);
    double ea = 0.0, eb = 0.0;
    for (std::size_t k = 0; k < A.size(); ++k) {
        const double f = static_cast<double>(k) * static_cast<double>(sr) / static_cast<double>(nfft);
        if (f < BAND_LOW_HZ || f > BAND_HIGH_HZ) {
            A[k] = B[k] = 0.0;
            continue;
        }
        ea += std::norm(A[k]);
        eb += std::norm(B[k]);
        // The energy of B must be added up before this line, since B is overwritten here with the
        // cross-spectrum.
        B[k] *= std::conj(A[k]);
    }
    fft.inverse(B, frame);

    const auto limit = std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1, samples_of(max_lag_s, sr));
    const auto at = [&](std::int64_t lag) {
        // Negative lags lie at the end of the inverse transform: with 2048 points, lag -3 is read
        // at 2045.
        return frame[static_cast<std::size_t>(lag >= 0 ? lag : static_cast<std::int64_t>(nfft) + lag)];
    };
    std::int64_t best = -limit;
    for (std::int64_t lag = -limit + 1; lag <= limit; ++lag)
        if (at(lag) > at(best)) best = lag;
    // Scaled so that a perfect copy scores about 1. The inverse counts each band bin twice, once
    // for its mirrored frequency, while ea and eb count it once, hence the division by 2. The
    // 1e-12 keeps an empty band from dividing by zero.
    const double correlation = at(best) * static_cast<double>(nfft) / (std::sqrt(ea) * std::sqrt(eb) + 1e-12) / 2.0;
    return {best, correlation};
}

namespace {

// Frames 0 up to `stop` of the file (fewer where it ends), frames x channels.
// A long recording's frames, and the cut made of them, are held in scratch files as the enhancer
// holds its long arrays, so a meeting-length take is not held in memory twice over.
signal::NdArray<double> read_frames(const std::filesystem::path& path, std::int64_t stop) {
    audio::SoundFileReader reader(path);
    reader.count_frames();
    const auto channels = static_cast<std::size_t>(std::max(reader.info().channels, 1));
    const auto wanted =
        static_cast<std::size_t>(std::clamp<std::int64_t>(std::min(stop, reader.info().frames), 0, stop));
    signal::NdArray<double> samples = array_in<double>(ScratchPlace{}, signal::Shape{wanted, channels});
    const auto got = static_cast<std::size_t>(reader.read(samples.values()));
    // The header may promise more frames than the file yields; the array is then cut to those
    // actually read, so its first dimension is a true frame count.
    if (got == wanted) return samples;
    signal::NdArray<double> read = array_in<double>(ScratchPlace{}, signal::Shape{got, channels});
    std::copy(samples.data(), samples.data() + read.size(), read.data());
    return read;
}

// A label time past this, a year in seconds, is none a take can have; below it every sample index
// fits 64 bits at any rate.
constexpr double MAX_LABEL_S = 365.0 * 24 * 3600;

std::int64_t truncated(double value) { return static_cast<std::int64_t>(value); }

// The folder as a path value takes it: without trailing separators ("a/b/" is "a/b").
std::filesystem::path as_folder(const std::filesystem::path& folder) {
    // A path with a trailing separator has an empty filename(), which would leave the take without
    // a name. A lone "/" is kept.
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

Take load_take(const std::filesystem::path& given, std::span<const std::int64_t> used_columns, double pad_end_s,
               double corr_min) {
    const std::filesystem::path folder = as_folder(given);
    const TakeFiles files = find_take_files(folder);
    const std::string where = folder.string();
    if (!files.reference) throw UbfError("no *_reference.wav in " + where);
    if (!files.dut) throw UbfError("no device recording (*_dut.wav) in " + where);
    if (!files.labels)
        throw UbfError("no *_labels.txt in " + where +
                       ": the calibration needs the clean-prefix and noise-only spans of a standard 3QUEST take");
    const std::vector<LabelRow> rows = _parse_labels(*files.labels);
    const std::optional<SpanRows> spans = _standard_spans(rows);
    if (!spans || !spans->contains("prefix") || !spans->contains("noise"))
        throw UbfError(files.labels->filename().string() + " has no '" + std::string(STD_LABEL) +
                       "' clean-prefix / noise-only rows");
    // The rows' times become sample indices: each must be a time a recording can have.
    for (const auto& [key, row] : spans->items())
        for (const double t : {row.start, row.end})
            if (!(std::abs(t) <= MAX_LABEL_S))
                throw UbfError(files.labels->filename().string() + ": the row " + foundation::quoted(row.name) +
                               " has the time " + foundation::repr_real(t) + ", which is no time of a recording");
    const std::int64_t sr = audio::sound_file_header(*files.reference).sample_rate;
    const std::int64_t dut_sr = audio::sound_file_header(*files.dut).sample_rate;
    if (dut_sr != sr)
        throw UbfError(files.dut->filename().string() + " is " + std::to_string(dut_sr) + " Hz but the reference is " +
                       std::to_string(sr) + " Hz");

    const LabelRow& speech = *spans->find("speech");
    // Reads far enough for the later of two needs: the padded end of the speech, or the
    // correlation window. Each gets the largest lag on top, because a late recording holds the
    // matching samples that much further on, and a second to spare.
    const double seconds = std::max(speech.end + pad_end_s + MAX_LAG_S + 1.0, XCORR_S + MAX_LAG_S + 1.0);
    const std::int64_t stop = truncated(seconds * static_cast<double>(sr));
    const signal::NdArray<double> ref_all = read_frames(*files.reference, stop);
    std::vector<double> ref(ref_all.dim(0));
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = ref_all(i, 0);
    const std::int64_t reference_column = 0;
    require_finite_columns(ref_all, files.reference->filename().string(), {&reference_column, 1});
    const signal::NdArray<double> dut = read_frames(*files.dut, stop);
    const std::size_t channels = dut.dim(1);
    std::vector<std::int64_t> every(channels);
    std::iota(every.begin(), every.end(), 0);
    // With columns named, only those must be finite, so a take with a broken unused capsule still
    // loads; with none named, each column is checked.
    require_finite_columns(dut, files.dut->filename().string(), used_columns.empty() ? every : used_columns);

    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& [key, row] : spans->items()) earliest = std::min(earliest, row.start);
    // The cut begins at the earliest labelled row, but never before the recording does.
    const double t0 = std::max(0.0, earliest);
    const double t1 = std::min(static_cast<double>(ref.size()) / static_cast<double>(sr), speech.end + pad_end_s);

    Take take;
    std::vector<double> lags, good;
    // Of each column only the stretch the correlation reads is copied out, one column at a time.
    const std::size_t frames = dut.dim(0);
    std::vector<double> column(std::min<std::size_t>(frames, static_cast<std::size_t>(samples_of(XCORR_S, sr))));
    for (std::size_t c = 0; c < channels; ++c) {
        // A capsule left out may be broken: it neither correlates nor votes on the lag.
        bool finite = true;
        for (std::size_t i = 0; i < frames && finite; ++i) finite = std::isfinite(dut(i, c));
        if (!finite) {
            // The zero holds this column's place, so channel_corr keeps one entry per channel
            // while lags and good skip it.
            take.channel_corr.push_back(0.0);
            continue;
        }
        for (std::size_t i = 0; i < column.size(); ++i) column[i] = dut(i, c);
        const AlignmentLag found = _xcorr_lag(ref, column, sr);
        lags.push_back(static_cast<double>(found.lag));
        take.channel_corr.push_back(found.correlation);
        if (found.correlation >= corr_min) good.push_back(static_cast<double>(found.lag));
    }
    if (good.empty()) take.notes.push_back("no channel correlates with the reference; alignment unreliable");
    // Columns that correlate well decide the lag; if none does, all measured lags are used, and
    // without any lag the recording stays unmoved. The median limits the pull of one stray column:
    // 480, 481 and 2000 give 481.
    const std::int64_t common = lags.empty() ? 0 : truncated(median(good.empty() ? lags : good));

    // The cut, clamped to what was read: a negative end would count back from the end.
    const std::size_t n = ref.size();
    const auto clamp = [&](double t) {
        const std::int64_t i = truncated(t * static_cast<double>(sr));
        return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n)));
    };
    const std::size_t i0 = clamp(t0);
    // Never below i0, because i1 - i0 is unsigned; labels past the end of the reference give an
    // empty cut.
    const std::size_t i1 = std::max(i0, clamp(t1));
    // Each column moved by the common lag as _shift moves it (zeros where the recording has no
    // sample), written straight into its place in the cut.
    column = {};
    take.dut = array_in<double>(ScratchPlace{}, signal::Shape{i1 - i0, std::max<std::size_t>(channels, 1)});
    for (std::size_t i = i0; i < i1; ++i) {
        // Adding the lag undoes the delay: with a lag of 480, cut sample i comes from device
        // sample i + 480.
        const std::int64_t from = static_cast<std::int64_t>(i) + common;
        if (from < 0 || from >= static_cast<std::int64_t>(frames)) continue;
        for (std::size_t c = 0; c < channels; ++c) take.dut(i - i0, c) = dut(static_cast<std::size_t>(from), c);
    }
    // Cut where it lies: a long reference is not held twice.
    ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(i1), ref.end());
    ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(i0));
    take.ref = std::move(ref);
    take.folder = folder;
    take.name = folder.filename() == "." ? std::string() : folder.filename().string();
    take.sr = sr;
    for (const char* key : {"prefix", "noise"}) {
        const LabelRow& row = *spans->find(key);
        // Moved to the cut's own clock: a row from 12 s to 15 s with t0 at 10 s becomes 2 s to 5
        // s. A row starting before zero keeps its negative start, which span_samples refuses.
        take.spans.set(key, {row.start - t0, row.end - t0});
    }
    return take;
}

}  // namespace tarkel::ubf::take
