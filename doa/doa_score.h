#pragma once
#include "doa/doa_timeline.h"  // DoaTimeline taken by reference

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Scoring an offline DoA pass against the hand-made label file beside a recording: the label
// file `<stem>.txt` (Audacity's label export, one labelled direction per utterance or a
// don't-care span), the predictions taken from a tracking timeline, the per-utterance azimuth
// figures (Acc, PrecA(seg), SampleMeanErr) and the time-grid score (mean angular or azimuth
// error, detection, false alarm) with its one-line summary:
//
//     std::vector<Label> labels = parse_labels(labels_path_for(recording));   // empty: no ground truth
//     std::vector<DoaPrediction> predictions = predictions_from_timeline(timeline, 48000, HOP_SIZE);
//     DoaScoreResult result = score(labels, predictions);                     // empty: nothing to score
//     write_err("[doa-score] " + summary_line(result));
//
// Both sides are rasterised onto one time grid (GRID_S) and compared bin by bin, so every figure
// is time-weighted. Directions are in the array frame (+x right, +y up, +z ahead), of any length;
// an azimuth is atan2(x, z) in degrees, 0 ahead, positive to the right.
//
// Every function is pure and keeps nothing between calls; any thread may call them, one at a time
// on their data. Qt-free and OpenCV-free.
namespace tarkel::plot {
class FigureRenderer;
}

namespace tarkel::doa {

/// A direction (x, y, z) in the array frame, not normalised.
using Vec3 = std::array<double, 3>;

/// One ground-truth label of a label file. What parse_labels returns keeps start <= end, ignore
/// exactly when xyz is absent, a present xyz not all zeros and a name that is never empty.
struct Label {
    double start = 0.0;  ///< seconds from the start of the recording
    double end = 0.0;    ///< seconds
    /// A direction label's name (given, or "gt" and its position from 1); a don't-care label's
    /// text as written, trimmed, case kept.
    std::string name;
    std::optional<Vec3> xyz;  ///< the true direction; absent for a don't-care span
    bool ignore = false;      ///< a don't-care span: neither ground truth nor a chance to false-alarm

    /// "Label(1.500, 5.000, IGNORED)" or "Label(8.202, 10.296, 'gt1', (-0.0273, 0.2234, 0.9743))":
    /// times with three decimals, the quoted name, each component rounded to four places in its
    /// shortest form.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const Label&, const Label&) = default;
};

/// Label texts (trimmed, lower-cased) that mark a don't-care span.
inline constexpr std::array<std::string_view, 5> IGNORE_NAMES{"x", "ignore", "skip", "-", "exclude"};
/// What follows a recording's stem in the name of its score figure.
inline constexpr std::string_view SCORE_SUFFIX = "_score.png";

/// The label file of a recording: its folder, its stem followed by ".txt" (a.b.wav gives a.b.txt).
/// Touches no disk. Throws signal's InvalidArgument for a path without a file name.
[[nodiscard]] std::filesystem::path labels_path_for(const std::filesystem::path& audio_path);
/// The score figure of a recording: its folder, its stem followed by SCORE_SUFFIX. As above.
[[nodiscard]] std::filesystem::path score_path_for(const std::filesystem::path& audio_path);

/// The labels of the file at `path` in file order, don't-care spans included; empty for a file
/// that is missing, cannot be read, is no plain file or holds no label. Lines are "start, end,
/// label text" separated by tabs (or by white space when there are fewer than two tabs); the text
/// is a don't-care name (IGNORE_NAMES) or a direction: "(x, y, z)" anywhere, optionally after a
/// name, "x y z", or "name x y z". Lines whose first two fields are not numbers are skipped
/// quietly; lines with times but no readable non-zero direction are dropped and reported in one
/// stderr line (foundation::DroppedRows) "[doa-score] take.txt: 2 rows dropped, the first at line 3:
/// times but no readable direction". The file is read as UTF-8 with malformed bytes replaced and a
/// leading byte-order mark skipped; a UTF-16 file (a byte-order mark FF FE or FE FF, or NULs in
/// alternate bytes) gives no labels and the line "[doa-score] take.txt: UTF-16 little-endian
/// (byte-order mark FF FE) text, not UTF-8; no labels read". Given the
/// recording's length `recording_s`, a label ending after it ends there instead (and starts there
/// at the latest), reported in one stderr line "[doa-score] take.txt: line 2 ends at 670000.0 s,
/// past the recording's end at 3600.000 s; 1 label(s) clipped to it": the score's grid follows
/// the labels, and a mistyped time must not lay it out for days. Never throws for the file or its
/// content.
[[nodiscard]] std::vector<Label> parse_labels(const std::filesystem::path& path,
                                              std::optional<double> recording_s = std::nullopt);

/// A direction read from a label text, with the name written before it ("" for none).
struct NamedVector {
    std::string name;
    Vec3 xyz{};
};
/// The direction of a label text in the first of the three notations that reads, or none.
[[nodiscard]] std::optional<NamedVector> _parse_vector(std::string_view rest);

// ---- predictions, overlap spans and direction errors ----

/// One locked track slot of one hop: the hop's span and the track's direction as the tracker
/// reported it (scaled by confidence, never the zero vector).
struct DoaPrediction {
    double start_s = 0.0;
    double end_s = 0.0;
    Vec3 xyz{};
    int slot = 0;  ///< the track's position in its hop's list, from 0
    friend bool operator==(const DoaPrediction&, const DoaPrediction&) = default;
};

/// The energy below which a track slot counts as not locked.
inline constexpr double MIN_TRACK_ENERGY = 0.5;

/// One prediction per track with energy above 0 and at least max(0, min_energy) and a non-zero
/// direction, per timeline entry, spanning [sample_index, sample_index + hop_size) / sample_rate;
/// in timeline order, slot order within a hop. Throws signal's InvalidArgument for a sample rate
/// that is not above 0, before anything is produced.
[[nodiscard]] std::vector<DoaPrediction> predictions_from_timeline(const DoaTimeline& timeline,
                                                                   std::int64_t sample_rate, std::int64_t hop_size,
                                                                   double min_energy = MIN_TRACK_ENERGY);

/// A stretch of time in seconds, first below second.
using TimeSpan = std::pair<double, double>;

/// The double-talk of a label list: ascending, non-overlapping spans where two or more direction
/// labels of positive length overlap; touching pieces are joined. Don't-care spans never count.
[[nodiscard]] std::vector<TimeSpan> overlap_spans(std::span<const Label> labels);

/// The 3-D angle in degrees (0 to 180) between the labelled direction `a` and the predicted `b`,
/// whatever their lengths; +inf when either has length 0.
[[nodiscard]] double _angular_error(const Vec3& a, const Vec3& b);
/// The circular azimuth distance in degrees (0 to 180) between `a` and `b`, elevation ignored;
/// +inf when either has length 0.
[[nodiscard]] double _azimuth_error(const Vec3& a, const Vec3& b);
/// atan2(x, z) in degrees, -180 to 180: 0 ahead, positive to the right; y is ignored.
[[nodiscard]] double _azimuth_deg(const Vec3& xyz);
/// |((est - true_deg + 180) mod 360) - 180| with a floored modulo: 0 to 180 degrees.
[[nodiscard]] double _circ_abs_err(double est, double true_deg);

// ---- segment metrics ----

/// The fewest hops a track must have inside a label to be scored against it.
inline constexpr int MIN_SEGMENT_HOPS = 10;
/// The default of leaving double-talk out of the measurement.
inline constexpr bool SINGLE_TALKER_ONLY = true;

/// One scored label of the segment metrics: its track and the azimuths in degrees.
struct SegmentEntry {
    double start = 0.0;
    double end = 0.0;
    int track = 0;                     ///< the slot of the chosen (closest) track
    double true_az_deg = 0.0;          ///< the label's azimuth
    double est_az_deg = 0.0;           ///< circular mean azimuth of the track's hops inside the label
    double err_deg = 0.0;              ///< circular distance of the two
    double sample_mean_err_deg = 0.0;  ///< mean circular distance of each hop from the label
    int n_hops = 0;                    ///< the track's hops inside the label
    friend bool operator==(const SegmentEntry&, const SegmentEntry&) = default;
};

/// The per-utterance azimuth figures of a scored pass. Absent (std::nullopt) when no label could
/// be scored.
struct SegmentMetrics {
    bool single_talker_only = SINGLE_TALKER_ONLY;
    double acc_deg = 0.0;              ///< Acc: the mean of the entries' err_deg
    double prec_a_deg = 0.0;           ///< PrecA(seg): their population standard deviation
    double sample_mean_err_deg = 0.0;  ///< SampleMeanErr: the mean of the entries' sample_mean_err_deg
    double worst_segment_deg = 0.0;    ///< the largest err_deg
    int n_scored = 0;                  ///< entries in per_segment, at least 1
    int n_labels = 0;                  ///< direction labels, scored or not
    std::vector<SegmentEntry> per_segment;
    friend bool operator==(const SegmentMetrics&, const SegmentMetrics&) = default;
};

struct SegmentOptions {
    int min_hops = MIN_SEGMENT_HOPS;
    bool single_talker_only = SINGLE_TALKER_ONLY;
};

/// Scores every direction label against the track slot whose circular mean azimuth over the
/// label's hops (at least `min_hops` of them) is closest to the label's azimuth. A hop belongs to
/// a label when it overlaps it by a positive length; hops whose midpoint lies in a don't-care span
/// (or, with single_talker_only, in double-talk) count for no label. None when no label is scored.
[[nodiscard]] std::optional<SegmentMetrics> segment_metrics(std::span<const Label> labels,
                                                            std::span<const DoaPrediction> predictions,
                                                            const SegmentOptions& options = {});
/// "Acc=1.1° | PrecA(seg)=0.8° | SampleMeanErr=2.3°" (one decimal each); "" for none.
[[nodiscard]] std::string segment_summary_line(const std::optional<SegmentMetrics>& result);
/// The direction of the sum of the angles' unit vectors, in degrees (-180 to 180); 0 for none.
[[nodiscard]] double _circ_mean_deg(std::span<const double> angles_deg);

// ---- time-grid scoring ----

/// The grid step of the time-grid score, in seconds.
inline constexpr double GRID_S = 0.01;

struct ScoreOptions {
    double grid_s = GRID_S;
    /// Leave double-talk bins out of every figure.
    bool single_talker_only = SINGLE_TALKER_ONLY;
    /// Score the azimuth difference alone (the ring search reports no elevation).
    bool azimuth_only = false;
};

/// One scored pass: the headline figures, the per-bin arrays they came from (all of times' length)
/// and the segment metrics. A default-made result is the empty one: nothing was scored.
struct DoaScoreResult {
    bool scored = false;
    double grid_s = GRID_S;
    std::vector<double> times;  ///< bin instants k × grid_s, seconds
    std::optional<SegmentMetrics> segment;
    std::vector<bool> gt_active;    ///< a direction label covers the bin and it is not ignored
    std::vector<bool> pred_active;  ///< a prediction covers the bin and it is not ignored
    std::vector<bool> detected;     ///< gt_active, pred_active and a finite best_err
    std::vector<bool> false_pos;    ///< pred_active without gt_active
    std::vector<bool> ignored;      ///< don't-care, or double-talk under single_talker_only
    std::vector<double> best_err;  ///< the smallest error of any prediction against any label of the bin; +inf for none
    std::vector<Label> labels;     ///< the labels scored, as handed in
    int max_overlap = 0;           ///< the most direction labels over one bin
    bool single_talker_only = SINGLE_TALKER_ONLY;
    bool azimuth_only = false;
    double overlap_time_s = 0.0;      ///< double-talk, excluded or not
    double overlap_excluded_s = 0.0;  ///< double-talk left out (0 unless single_talker_only)
    double mean_error_deg = 0.0;      ///< over the detected bins; +inf for none
    double median_error_deg = 0.0;    ///< as above
    double detection_pct = 0.0;       ///< detected share of gt_active bins; 0 for none
    double false_alarm_pct = 0.0;     ///< false_pos share of the bins neither gt_active nor ignored; 0 for none
    int n_labels = 0;                 ///< direction labels covering at least one bin
    double gt_time_s = 0.0;
    double ignored_time_s = 0.0;
    double scored_time_s = 0.0;  ///< detected bins × grid_s
    /// Set by score_recording: the label file scored against (also when the labels were handed
    /// in) and the score figure written, empty when none was.
    std::filesystem::path labels_path;
    std::filesystem::path score_out;

    [[nodiscard]] bool empty() const noexcept { return !scored; }
};

/// The most bins score() lays out (about 7.8 days at the default step): a label time typed with a
/// few digits too many must cost the score, not the memory of the machine.
inline constexpr std::int64_t MAX_GRID_BINS = std::int64_t{1} << 26;

/// The time-grid score of `predictions` against `labels`. Bins k × grid_s run up to 0.5 s past the
/// latest end of any label (don't-care spans included) or prediction; an interval [a, b) covers
/// the bins whose instant t has a <= t < b. The empty result for no labels, no predictions, no
/// bins or no direction label covering a bin. Throws signal's InvalidArgument for a grid step that
/// is not a positive number, and for a grid that cannot be made: an end that is not finite, or
/// more than MAX_GRID_BINS bins.
[[nodiscard]] DoaScoreResult score(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                                   const ScoreOptions& options = {});
/// "angular error 7.3°, detection 84%, false alarm 12%" ("azimuth error" for an azimuth-only
/// result), then " | " and the segment line when there are segment metrics; "" for the empty result.
[[nodiscard]] std::string summary_line(const DoaScoreResult& result);

// ---- scoring a finished pass ----

struct ScoreRecordingOptions {
    /// Labels the caller already read; none reads the label file.
    std::optional<std::vector<Label>> labels{};
    /// The label file to read and name; empty for the one beside the recording (labels_path_for).
    std::filesystem::path labels_path{};
    /// The recording's length in seconds, to which the labels read from the file are clipped
    /// (parse_labels); none clips nothing.
    std::optional<double> recording_s{};
    /// Draw the score figure beside the recording (score_path_for).
    bool write_png = true;
    /// The azimuth-ring search's result over the same recording, drawn into the same figure.
    const DoaScoreResult* ring = nullptr;
    bool azimuth_only = false;
    /// Draws the figure; required when write_png is set.
    plot::FigureRenderer* renderer = nullptr;
};

/// Scores a finished pass of `audio_path` against its labels, draws the score figure and writes
/// "[doa-score] take.txt: 4 labels, angular error 7.3°, detection 84%, false alarm 12%" to stderr.
/// No labels or nothing scorable is the empty result without a line. Every failure of the scoring
/// (a broken timeline, an unwritable folder, a failing renderer) costs the score alone: it is
/// reported as "[doa-score] scoring failed (<kind>: <message>)" and the empty result returned.
/// Throws (signal's InvalidArgument) only for a recording path that names no file.
[[nodiscard]] DoaScoreResult score_recording(const std::filesystem::path& audio_path, const DoaTimeline& timeline,
                                             std::int64_t sample_rate, std::int64_t hop_size,
                                             const ScoreRecordingOptions& options = {});

}  // namespace tarkel::doa
