#pragma once
#include "dod_calibrator/ubf/errors.h"  // UbfError, which the alignment throws
#include "foundation/ordered_map.h"
#include "signal/nd_array.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A measurement take's labels and alignment. The labels: the take label file read into rows (start and end in seconds
// and a name, one per tab-separated line, in file order), and the rows of the standard 3QUEST
// measurement picked out of them by name. Two namings are understood: the standard one (a main
// row named exactly STD_LABEL, part rows whose names begin with it) and, only when no row bears
// that name, the older one (a main row beginning OLD_MAIN, part rows beginning OLD_PREFIX).
// The alignment: the whole-sample lag of a device channel against the reference stimulus, found by
// cross-correlation in the speech band, and the shift that moves the channel into line.
//
//     const std::vector<LabelRow> rows = _parse_labels(folder / "t_labels.txt");
//     if (const auto spans = _standard_spans(rows); spans && spans->contains("noise")) ...
//
// Pure: no state, no log line; any thread.
namespace tarkel::ubf::take {

inline constexpr std::string_view STD_LABEL = "Standard 3Quest (SNR=26dB)";
inline constexpr std::string_view OLD_MAIN = "3Q standard";
inline constexpr std::string_view OLD_PREFIX = "3Q ";
/// Seconds of the recordings the alignment correlates, and the largest lag it searches either way.
inline constexpr double XCORR_S = 30.0;
inline constexpr double MAX_LAG_S = 5.0;

/// The three files of a take folder; each none when the folder has no such file.
struct TakeFiles {
    std::optional<std::filesystem::path> dut;        ///< the device recording
    std::optional<std::filesystem::path> reference;  ///< the clean reference stimulus
    std::optional<std::filesystem::path> labels;     ///< the take label file
};

/// The take's files among the top-level entries of `folder` (any kind of entry whose name
/// matches), by name in code-point order: the reference is the first "*.wav" whose lower-cased
/// name contains "reference"; the device recording the first other "*.wav" whose stem lacks
/// "_synced" and, lower-cased, ends "_dut", else of two or more such candidates the one with the
/// most channels (earliest on ties; every candidate's header read), else the only candidate
/// (unopened); the labels the first "*_labels.txt". A folder that cannot be listed gives three
/// nones. Throws audio::SoundFileError for a candidate the fallback cannot open.
[[nodiscard]] TakeFiles find_take_files(const std::filesystem::path& folder);

/// One loaded take, cut to the stretch the device calibration needs; owned copies.
struct Take {
    std::filesystem::path folder;
    std::string name;  ///< the folder's last component as the caller wrote it
    std::int64_t sr = 0;
    std::vector<double> ref;  ///< channel 0 of the reference, cut
    /// frames x channels, every channel moved by the one common lag, cut; a long one in a scratch file
    signal::NdArray<double> dut;
    foundation::OrderedMap<std::string, std::pair<double, double>> spans;  ///< "prefix", "noise": seconds from the cut
    std::vector<double> channel_corr;  ///< each device channel's correlation with the reference
    std::vector<std::string> notes;
};

/// Loads the take in `folder`: its files, the standard spans of its labels (refused, before any
/// sample is read, in this order: "no *_reference.wav in F", "no device recording (*_dut.wav) in
/// F", "no *_labels.txt in F: ...", "t_labels.txt has no 'Standard 3Quest (SNR=26dB)' clean-prefix /
/// noise-only rows", "t_dut.wav is 44100 Hz but the reference is 48000 Hz"), both recordings read
/// up to max(speech end + pad_end_s + MAX_LAG_S + 1, XCORR_S + MAX_LAG_S + 1) seconds, every device
/// channel shifted by the median lag of the channels correlating at least `corr_min` (of all, with
/// a note, when none does), and both cut from the earliest span start to the speech end plus
/// `pad_end_s`. Only channel 0 of the reference and the device columns `used_columns` (none: every
/// column) must be finite ("t_dut.wav: sample 300 of channel 1 is not a finite number"); a column
/// left out that is not finite keeps no correlation (0) and no say in the lag. Throws UbfError for
/// the refusals and audio::SoundFileError for an unreadable file.
[[nodiscard]] Take load_take(const std::filesystem::path& folder, std::span<const std::int64_t> used_columns = {},
                             double pad_end_s = 1.0, double corr_min = 0.02);

/// One usable line of a take label file.
struct LabelRow {
    double start = 0.0;  ///< seconds, as written (any value, non-finite ones included)
    double end = 0.0;
    std::string name;  ///< the third field without its surrounding white space
    bool operator==(const LabelRow&) const = default;
};

/// The rows of one take's standard measurement by span: "speech" (the main row, always), then
/// "prefix", "fadein" and "noise" where a row qualifies, in that order.
using SpanRows = foundation::OrderedMap<std::string, LabelRow>;

/// The label rows of the file at `path`: its bytes as UTF-8 (malformed ones read as U+FFFD, a
/// byte-order mark kept), split at Unicode line ends, each line stripped of Unicode white space
/// and split at every tab; a line of at least three fields whose first two are numbers is a row.
/// Throws the file system's error for a file it cannot read; the content never fails it.
[[nodiscard]] std::vector<LabelRow> _parse_labels(const std::filesystem::path& path);

/// The rows of the text of a label file, as _parse_labels reads them.
[[nodiscard]] std::vector<LabelRow> _parse_label_text(std::string_view bytes);

/// The standard measurement's rows, or none when `rows` hold no main row. Each search takes the
/// first qualifying row in file order, comparing names exactly.
[[nodiscard]] std::optional<SpanRows> _standard_spans(std::span<const LabelRow> rows);

/// A device channel's lag against the reference (positive when the channel is later) and the
/// normalised correlation of the two band-limited signals at that lag.
struct AlignmentLag {
    std::int64_t lag = 0;
    double correlation = 0.0;
    bool operator==(const AlignmentLag&) const = default;
};

/// The lag of `x` against `ref` over the first `max_s` seconds of both (the shorter sets the
/// window), searched within ±trunc(max_lag_s·sr) samples, the bins of 300 to 3400 Hz (edges
/// included) kept: the first largest signed correlation. A channel whose largest deviation from
/// its mean is below 1e-6 gives (0, 0.0) without a transform. Throws UbfError "alignment window is
/// empty (no samples in the reference or a device channel)".
[[nodiscard]] AlignmentLag _xcorr_lag(std::span<const double> ref, std::span<const double> x, std::int64_t sr,
                                      double max_s = XCORR_S, double max_lag_s = MAX_LAG_S);

/// `n_out` samples: element k is x[k + lag] where that lies inside `x`, zero elsewhere.
template <class T>
[[nodiscard]] std::vector<T> _shift(std::span<const T> x, std::int64_t lag, std::size_t n_out) {
    std::vector<T> out(n_out, T{});
    const auto n = static_cast<std::int64_t>(x.size());
    const auto size = static_cast<std::int64_t>(n_out);
    // Output k reads input k + lag: the range of k for which that input exists.
    const std::int64_t first = std::max<std::int64_t>(0, -lag);
    const std::int64_t last = std::min<std::int64_t>(size, lag >= n ? 0 : n - lag);
    for (std::int64_t k = first; k < last; ++k) out[static_cast<std::size_t>(k)] = x[static_cast<std::size_t>(k + lag)];
    return out;
}

}  // namespace tarkel::ubf::take
