/*
 * Tests label reading, the conversion of tracker hops to predictions, the overlap sweep, the
 * per-label azimuth figures and the time-grid score. The first half of the checks uses small
 * tables whose results can be worked out by hand; the random scenes near the end have no hand-made
 * answers and are held against the slow reference. Small builders make labels and hops, and the
 * expect_same overloads compare whole results, field by field. Messages on standard error are part
 * of what is tested, so a capture has to be in place before the parser runs. Random scenes are
 * built from fixed seeds, and the seed is put in the failure trace.
 */
#include "doa/doa_score.h"

#include "doa/tests/doa_score_reference.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "signal/invalid_argument.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tarkel::doa {
namespace {

using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;

// The score's answer for an error that cannot be measured. Two infinities compare equal but their
// difference is NaN, so expectations on this value use equality and not a tolerance.
constexpr double INF = std::numeric_limits<double>::infinity();

// Takes the times and the vector as given: nothing is ordered or normalised, so a test can build
// an empty label such as 2 to 2 or one with a zero vector.
Label direction(double start, double end, Vec3 xyz, std::string name = "gt") {
    return Label{start, end, std::move(name), xyz, false};
}
// Has no direction, so code that walks a mixed list must test the ignore flag or the optional
// before it reads xyz.
Label dont_care(double start, double end) { return Label{start, end, "ignore", std::nullopt, true}; }

// A unit direction at azimuth `az_deg` (atan2(x, z)) and elevation `el_deg` (toward +y).
Vec3 toward(double az_deg, double el_deg = 0.0) {
    // The inverse of the scorer's azimuth up to rounding: toward(90) has x = 1 but z near 6e-17
    // instead of 0, which is why angles made here are mostly compared within 1e-9.
    const double az = az_deg * std::numbers::pi / 180.0;
    const double el = el_deg * std::numbers::pi / 180.0;
    return {std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
}

// `count` back-to-back hops of `hop_s` from `t0`, one slot, all pointing at `az_deg`.
std::vector<DoaPrediction> hops(int slot, double az_deg, double t0, int count, double hop_s = 0.01) {
    // Edges are products from t0 and not a running sum, so rounding does not pile up and the end
    // of hop k is the very same double as the start of hop k + 1. The hops therefore touch without
    // gaps or overlaps.
    std::vector<DoaPrediction> out;
    for (int k = 0; k < count; ++k)
        out.push_back(DoaPrediction{t0 + k * hop_s, t0 + (k + 1) * hop_s, toward(az_deg), slot});
    return out;
}

// Appends the parts in the order given and does not sort by time. That order matters where two
// tracks tie, because the slot met first in the list wins.
std::vector<DoaPrediction> joined(std::vector<std::vector<DoaPrediction>> parts) {
    std::vector<DoaPrediction> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Turns a mask into bin numbers, so a failure prints the bins themselves. At the default step of
// 0.01 s, bin 101 is the instant 1.01 s.
std::vector<std::size_t> true_bins(const std::vector<bool>& mask) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) out.push_back(i);
    return out;
}

// ---- agreement with the reference scorer ----
//
// The reference (doa_score_reference.h) works the score out again from its definitions alone:
// every bin instant against every label and every prediction, every label against every hop, its
// own direction arithmetic. It shares no code with the scorer, so where the two agree the
// scorer's sweeps, edge counts and hop windows are checked against something other than
// themselves. Angles agree within ANGLE_TOLERANCE_DEG: both sides use the same formulas but their
// own arithmetic (a circular distance by a floored modulo here, by the shorter arc there), which
// may differ in the last bits of a number of degrees below 360 (some 1e-13); 1e-9 is far above
// that and far below anything the score shows. What is counted (bins, masks, labels, tracks,
// hops) and what is made of counts alone (shares, times) agrees exactly.
constexpr double ANGLE_TOLERANCE_DEG = 1e-9;

// The difference is plain and not circular: 180 and -180 count as different here, so both sides
// must also agree on which sign they give a direction straight behind.
bool same_angle(double got, double want) {
    // Infinity minus infinity is NaN and would fail the tolerance test below, so values that are
    // not finite are settled first: equal infinities match, two NaNs match, and a finite value
    // never matches one that is not.
    if (!std::isfinite(got) || !std::isfinite(want)) return got == want || (std::isnan(got) && std::isnan(want));
    return std::abs(got - want) <= ANGLE_TOLERANCE_DEG;
}

// Per-bin arrays, reported by the first bin that differs rather than as a whole.
template <typename T>
void expect_same_bins(const char* what, const std::vector<T>& got, const std::vector<T>& want) {
    // The sizes must agree before the loop indexes both arrays. A failed ASSERT leaves this helper
    // and not the test that called it, so the fields after it are still compared.
    ASSERT_EQ(got.size(), want.size()) << what;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        bool same;
        // Chosen by element type at compile time: error arrays hold doubles, infinities among
        // them, and need the tolerance, while masks must match exactly.
        if constexpr (std::is_same_v<T, double>)
            same = same_angle(got[i], want[i]);
        else
            same = got[i] == want[i];
        // The count is raised after the comparison, so first is set at the first difference and
        // later ones leave it alone.
        if (!same && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << what << " differs in " << differing << " bins, the first " << first << ": got "
                             << (differing ? got[first] : T{}) << ", the reference " << (differing ? want[first] : T{});
}

// Counts, tracks and times must match exactly, and the angles within the tolerance. EXPECT_PRED2
// is used for the angles so that a failure prints both values.
void expect_same(const std::optional<SegmentMetrics>& got, const std::optional<SegmentMetrics>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    // The presence of a value was just found equal on both sides, so testing one is enough: two
    // absent results agree, and below this line both can be dereferenced.
    if (!got) return;
    EXPECT_EQ(got->single_talker_only, want->single_talker_only);
    EXPECT_PRED2(same_angle, got->acc_deg, want->acc_deg);
    EXPECT_PRED2(same_angle, got->prec_a_deg, want->prec_a_deg);
    EXPECT_PRED2(same_angle, got->sample_mean_err_deg, want->sample_mean_err_deg);
    EXPECT_PRED2(same_angle, got->worst_segment_deg, want->worst_segment_deg);
    EXPECT_EQ(got->n_scored, want->n_scored);
    EXPECT_EQ(got->n_labels, want->n_labels);
    // Guards the indexing of the reference's list in the loop. Entries are paired by position, so
    // the order of the segments is checked too.
    ASSERT_EQ(got->per_segment.size(), want->per_segment.size());
    for (std::size_t k = 0; k < got->per_segment.size(); ++k) {
        SCOPED_TRACE("segment " + std::to_string(k));
        const SegmentEntry& g = got->per_segment[k];
        const SegmentEntry& w = want->per_segment[k];
        EXPECT_EQ(g.start, w.start);
        EXPECT_EQ(g.end, w.end);
        EXPECT_EQ(g.track, w.track);
        EXPECT_EQ(g.n_hops, w.n_hops);
        EXPECT_PRED2(same_angle, g.true_az_deg, w.true_az_deg);
        EXPECT_PRED2(same_angle, g.est_az_deg, w.est_az_deg);
        EXPECT_PRED2(same_angle, g.err_deg, w.err_deg);
        EXPECT_PRED2(same_angle, g.sample_mean_err_deg, w.sample_mean_err_deg);
    }
}

// Compares every per-bin array as well as the summary figures, so two errors that cancel in a
// percentage still show up in the bins.
void expect_same(const DoaScoreResult& got, const DoaScoreResult& want) {
    ASSERT_EQ(got.empty(), want.empty());
    // An empty result carries no score, so once both sides agree on emptiness the remaining fields
    // are not looked at.
    if (got.empty()) return;
    EXPECT_EQ(got.grid_s, want.grid_s);
    // Instants are compared to the last bit. Both sides must therefore build them with the same
    // rounding: a running sum on one side against a product of index and step on the other could
    // fail here.
    EXPECT_EQ(got.times, want.times);
    expect_same_bins("ignored", got.ignored, want.ignored);
    expect_same_bins("gt_active", got.gt_active, want.gt_active);
    expect_same_bins("pred_active", got.pred_active, want.pred_active);
    expect_same_bins("detected", got.detected, want.detected);
    expect_same_bins("false_pos", got.false_pos, want.false_pos);
    expect_same_bins("best_err", got.best_err, want.best_err);
    EXPECT_EQ(got.labels, want.labels);
    EXPECT_EQ(got.max_overlap, want.max_overlap);
    EXPECT_EQ(got.single_talker_only, want.single_talker_only);
    EXPECT_EQ(got.azimuth_only, want.azimuth_only);
    EXPECT_EQ(got.overlap_time_s, want.overlap_time_s);
    EXPECT_EQ(got.overlap_excluded_s, want.overlap_excluded_s);
    EXPECT_PRED2(same_angle, got.mean_error_deg, want.mean_error_deg);
    EXPECT_PRED2(same_angle, got.median_error_deg, want.median_error_deg);
    EXPECT_EQ(got.detection_pct, want.detection_pct);
    EXPECT_EQ(got.false_alarm_pct, want.false_alarm_pct);
    EXPECT_EQ(got.n_labels, want.n_labels);
    EXPECT_EQ(got.gt_time_s, want.gt_time_s);
    EXPECT_EQ(got.ignored_time_s, want.ignored_time_s);
    EXPECT_EQ(got.scored_time_s, want.scored_time_s);
    expect_same(got.segment, want.segment);
}

// The scorer's result, checked against the reference's on the way.
DoaScoreResult scored_alike(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                            const ScoreOptions& options = {}) {
    // A disagreement is recorded by expect_same but does not stop the caller, which goes on to
    // check the returned result against its hand-worked figures. Options go to both sides, so they
    // cannot be scored under different rules.
    DoaScoreResult result = score(labels, predictions, options);
    expect_same(result, reference::score(labels, predictions, options));
    return result;
}

// ---- the label file ----

struct LabelFileCase {
    // Becomes part of the test's name when the suite is instantiated, so it must be unique in the
    // table and hold letters, digits and underscores alone.
    const char* name;
    // Raw bytes as they go to disk: some rows hold invalid UTF-8, a byte-order mark or lone
    // carriage returns on purpose.
    std::string content;
    // In file order; the test pairs labels by position.
    std::vector<Label> expected;
    std::string err;  ///< what standard error receives
};

// Googletest finds this through the type's namespace when it prints a parameter. Without it, a
// failing row would be shown as a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const LabelFileCase& row) { return out << row.name; }

std::vector<LabelFileCase> label_file_cases() {
    // Four tokens after the times are a name and a triple, so "1 2 3 4" is the label "1" at (2, 3,
    // 4). The notations differ in the numbers they take: "src 5. inf 1" is read, "(1., 2., 3.)" is
    // dropped. Some literals are split because a hex escape swallows the hex digits that follow
    // it: written together, the last byte of the mark and the 8 of "8.201596" would be one escape.
    return {
        // As the audio editor exports labels: three tab-separated fields, six decimals.
        {"audacity_export",
         "8.201596\t10.296267\t(-0.0273, 0.2234, 0.9743)\n"
         "23.220991\t25.218072\tspeaker2 (-0.4730, 0.3397, 0.8129)\n"
         "38.205304\t40.289216\tsrc3 -0.2983 0.1154 0.9475\n"
         "1.500000\t5.000000\tignore\n",
         {direction(8.201596, 10.296267, {-0.0273, 0.2234, 0.9743}, "gt1"),
          direction(23.220991, 25.218072, {-0.4730, 0.3397, 0.8129}, "speaker2"),
          direction(38.205304, 40.289216, {-0.2983, 0.1154, 0.9475}, "src3"),
          Label{1.5, 5.0, "ignore", std::nullopt, true}},
         ""},
        {"dont_care_names_in_any_case",
         "1.000000\t2.000000\tIgnore\n"
         "2.000000\t3.000000\t  SKIP  \n"
         "3.000000\t4.000000\tx\n"
         "4.000000\t5.000000\t-\n"
         "5.000000\t6.000000\tEXCLUDE\n"
         "6.000000\t7.000000\tignore me\n"
         "7.000000\t8.000000\tignore (0, 0, 1)\n",
         {Label{1, 2, "Ignore", std::nullopt, true}, Label{2, 3, "SKIP", std::nullopt, true},
          Label{3, 4, "x", std::nullopt, true}, Label{4, 5, "-", std::nullopt, true},
          Label{5, 6, "EXCLUDE", std::nullopt, true}, direction(7, 8, {0, 0, 1}, "ignore")},
         "[doa-score] take.txt: 1 row dropped, at line 6: times but no readable direction\n"},
        // Hand-written: spaces for tabs, bare triples, four tokens, the strict numbers.
        {"notations_and_numbers",
         "0 1 0.1 0.2 0.9\n"
         "2\t3\t1 2 3 4\n"
         "4\t5\t.5\t1e-3\t+2E+04\n"
         "5\t6\t( - 0.5, 0.2, 0.9)\n"
         "6\t7\tsrc 5. inf 1\n"
         "7\t8\t(1., 2., 3.)\n"
         "8\t9\t0.1, 0.2, 0.9\n"
         "9\t10\t5. 1 2\n"
         "10\t11\ta (b) (1.5abc, 0, 1)\n",
         {direction(0, 1, {0.1, 0.2, 0.9}, "gt1"), direction(2, 3, {2, 3, 4}, "1"),
          direction(4, 5, {0.5, 1e-3, 2e4}, "gt3"), direction(5, 6, {-0.5, 0.2, 0.9}, "gt4"),
          direction(6, 7, {5, INF, 1}, "src")},
         "[doa-score] take.txt: 4 rows dropped, the first at line 6: times but no readable direction\n"},
        {"times_and_skipped_lines",
         "# notes on the take\t1\t2\n"
         "\n"
         "   \n"
         "3.5\t1.5\t(0, 0, 1)\n"
         "2.000000\t2.000000\t(0, 0, 1)\n"
         "1.0\t2.0\n"
         "1.0\t2.0\t\n"
         "\\\t100.000000\t2000.000000\n"
         "start\tend\tlabel\n",
         {direction(1.5, 3.5, {0, 0, 1}, "gt1"), direction(2, 2, {0, 0, 1}, "gt2")},
         ""},
        {"zero_vectors",
         "0\t1\t(0, 0, 0)\n"
         "1\t2\t0 0 0\n"
         "2\t3\tn 0 -0 0\n"
         "3\t4\t(0, 0, 1)\n",
         {direction(3, 4, {0, 0, 1}, "gt1")},
         "[doa-score] take.txt: 3 rows dropped, the first at line 1: times but no readable direction\n"},
        // Don't-care lines take their place in the count that unnamed labels are named by.
        {"names_count_every_label",
         "0\t1\tignore\n1\t2\t(0, 0, 1)\n2\t3\tspk (0, 0, 1)\n3\t4\t(1, 0, 1)\n",
         {dont_care(0, 1), direction(1, 2, {0, 0, 1}, "gt2"), direction(2, 3, {0, 0, 1}, "spk"),
          direction(3, 4, {1, 0, 1}, "gt4")},
         ""},
        {"crlf_and_lone_cr_line_ends",
         "0\t1\t(0, 0, 1)\r\n1\t2\tskip\r2\t3\t(1, 0, 0)\r\n",
         {direction(0, 1, {0, 0, 1}, "gt1"), Label{1, 2, "skip", std::nullopt, true},
          direction(2, 3, {1, 0, 0}, "gt3")},
         ""},
        // A byte-order mark would otherwise glue itself to the first start time.
        {"byte_order_mark",
         "\xEF\xBB\xBF"
         "8.201596\t10.296267\t(0, 0, 1)\n",
         {direction(8.201596, 10.296267, {0, 0, 1}, "gt1")},
         ""},
        {"broken_byte", "1.000000\t2.000000\tsp\xFFk (0, 0, 1)\n", {direction(1, 2, {0, 0, 1}, "sp\xEF\xBF\xBDk")}, ""},
        // No-break and ideographic spaces split fields; a line separator ends a line.
        {"unicode_blanks",
         "1.0\xC2\xA0"
         "2.0\xE3\x80\x80(0, 0, 1)\xE2\x80\xA8"
         "3\t4\t\xC2\xA0 skip\n",
         {direction(1, 2, {0, 0, 1}, "gt1"), Label{3, 4, "skip", std::nullopt, true}},
         ""},
        {"prose", "Take 7, second try.\nThe talker stood left of the board.\n", {}, ""},
        {"half_readable",
         "0\t1\tspeaker one\n1\t2\t(0, 0, 1)\n2\t3\tleft-ish\n",
         {direction(1, 2, {0, 0, 1}, "gt1")},
         "[doa-score] take.txt: 2 rows dropped, the first at line 1: times but no readable direction\n"},
    };
}

// Table rows run under the suite name Rows/LabelFile, the plain TEST cases below under LabelFile.
// They have different fixture classes, which googletest does not allow within one suite, so the
// prefix keeps them apart.
class LabelFile : public ::testing::TestWithParam<LabelFileCase> {};

TEST_P(LabelFile, ReadsAsTheFormatSays) {
    const LabelFileCase& row = GetParam();
    TempDir dir;
    // The file name is part of the expected messages, so changing it here means changing the rows.
    const auto path = dir.write("take.txt", row.content);
    CapturedStderr err;
    const std::vector<Label> labels = parse_labels(path);
    // A size mismatch ends the test here, before the loop could index past the end of the expected
    // list.
    ASSERT_EQ(labels.size(), row.expected.size());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        SCOPED_TRACE(labels[k].text());
        EXPECT_EQ(labels[k], row.expected[k]) << row.expected[k].text();
    }
    // The whole of standard error is compared, so a row with an empty expectation also fails on an
    // unexpected message.
    EXPECT_EQ(err.text(), row.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, LabelFile, ::testing::ValuesIn(label_file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Saved as "Unicode", a label file is UTF-16, which read as UTF-8 gave no label and no word why.
TEST(LabelFile, AUtf16FileIsNamedInOneLineAndGivesNoLabels) {
    // The label "1\t2\t(0, 0, 1)" in UTF-16, each character's low byte first or last.
    const std::string text = "1\t2\t(0, 0, 1)\r\n";
    std::string little, big;
    // Braces choose the constructor that takes a list of characters, which keeps the zero byte.
    // For '1' the two strings receive the bytes 31 00 and 00 31.
    for (const char c : text) {
        little += std::string{c, '\0'};
        big += std::string{'\0', c};
    }
    struct Row {
        const char* name;
        std::string bytes;
        std::string line;  // after "[doa-score] take.txt: "
    };
    // The sample text is plain ASCII, so one byte of each pair is zero. Without a mark, the place
    // of those zeros is what tells the two byte orders apart: second in the pair for
    // little-endian, first for big-endian.
    const Row rows[] = {
        {"little-endian with its mark", "\xFF\xFE" + little, "UTF-16 little-endian (byte-order mark FF FE)"},
        {"big-endian with its mark", "\xFE\xFF" + big, "UTF-16 big-endian (byte-order mark FE FF)"},
        {"little-endian without a mark", little, "UTF-16 little-endian (NULs in alternate bytes)"},
        {"big-endian without a mark", big, "UTF-16 big-endian (NULs in alternate bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder and a fresh capture for each row, so the expected text is that row's
        // single line and not the messages so far.
        TempDir dir;
        CapturedStderr err;
        EXPECT_TRUE(parse_labels(dir.write("take.txt", row.bytes)).empty());
        EXPECT_EQ(err.text(), "[doa-score] take.txt: " + row.line + " text, not UTF-8; no labels read\n");
    }
}

// A file past the label file's cap, or a FIFO in its place, is no ground truth anyone wrote by
// hand: no labels, and one line saying why rather than none at all.
TEST(LabelFile, AFilePastTheCapOrNotARegularFileIsNamedInOneLine) {
    TempDir dir;
    const std::filesystem::path huge = dir.write("huge.txt", "1\t2\t(0, 0, 1)\n");
    // Grows the file to one byte past the cap by extending it with zeros instead of writing them
    // out. Its first line stays a well-formed label, so an empty result means the size was refused
    // and not that nothing could be read.
    std::filesystem::resize_file(huge, foundation::SIDECAR_MAX_BYTES + 1);
    // Nothing writes to this pipe. Opening a FIFO for reading normally waits for a writer, so a
    // parser that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    CapturedStderr err;
    EXPECT_TRUE(parse_labels(huge).empty());
    EXPECT_TRUE(parse_labels(dir / "pipe.txt").empty());
    // Both messages are in one capture, in the order of the two calls.
    EXPECT_EQ(err.text(),
              "[doa-score] huge.txt: larger than 64 MiB; no labels read\n"
              "[doa-score] pipe.txt: not a regular file; no labels read\n");
}

// A missing file is the ordinary case of a recording without labels, so no line is printed. A
// directory is treated the same way, unlike the FIFO above, which is named.
TEST(LabelFile, MissingOrUnreadableGivesNoLabelsQuietly) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.txt");
    CapturedStderr err;
    EXPECT_TRUE(parse_labels(dir / "missing.txt").empty());
    EXPECT_TRUE(parse_labels(dir / "folder.txt").empty());
    EXPECT_EQ(err.text(), "");
}

// The last extension alone is replaced, so a.b.wav becomes a.b.txt. A name that begins with its
// only dot has no extension in std::filesystem, so .take gains one instead of losing its name. A
// path without a file name is refused, as there is nothing to derive from.
TEST(LabelFile, PathsBesideTheRecording) {
    EXPECT_EQ(labels_path_for("/data/take07.wav"), std::filesystem::path("/data/take07.txt"));
    EXPECT_EQ(labels_path_for("a.b.wav"), std::filesystem::path("a.b.txt"));
    EXPECT_EQ(labels_path_for("/data/.take"), std::filesystem::path("/data/.take.txt"));
    EXPECT_EQ(score_path_for("/data/take07.wav"), std::filesystem::path("/data/take07_score.png"));
    EXPECT_THROW((void)labels_path_for("/data/"), signal::InvalidArgument);
    EXPECT_THROW((void)score_path_for(""), signal::InvalidArgument);
}

// The outer Label( ) around the braced value is for the macro: braces do not protect commas from
// the preprocessor, parentheses do.
TEST(LabelFile, TextForms) {
    // Expected texts are what the label record's Python form prints for the same values.
    EXPECT_EQ(Label(Label{1.5, 5.0, "ignore", std::nullopt, true}).text(), "Label(1.500, 5.000, IGNORED)");
    EXPECT_EQ(direction(8.201596, 10.296267, {-0.0273, 0.2234, 0.9743}, "gt1").text(),
              "Label(8.202, 10.296, 'gt1', (-0.0273, 0.2234, 0.9743))");
    // 0.0005 is stored just above its half, 2.0625 is an exact tie.
    EXPECT_EQ(direction(0.0005, 2.0625, {0.12345, 1.0, -0.02734999}, "it's").text(),
              "Label(0.001, 2.062, \"it's\", (0.1235, 1.0, -0.0273))");
}

// ---- predictions, overlap spans, direction errors ----

DoaTimelineEntry entry(std::int64_t sample_index, std::vector<DoaTrack> tracks) {
    // The brace lists given as tracks are x, y, z and energy, one list per slot. The slot number
    // is the position in the list, so an unlocked slot has to be written out to keep the numbers
    // of those after it.
    return {sample_index, std::move(tracks)};
}

TEST(Predictions, FromTheTimelineByEnergyAndDirection) {
    struct Row {
        const char* name;
        DoaTimeline timeline;
        double min_energy;
        std::vector<DoaPrediction> expected;
    };
    // Hops of 128 samples at 48 kHz last about 2.67 ms.
    const double hop = 128.0 / 48000.0;
    // Energy 0.5 is kept and 0.4999 is not, so the default floor is inclusive. Slots that are
    // dropped leave the numbers of the others alone: the third stays slot 2. A zero vector makes
    // no prediction even with energy 0.9 and a floor below zero. The long decimals are floats
    // widened to double: 0.6f is 0.6000000238418579.
    const std::vector<Row> rows = {
        {"empty", {}, MIN_TRACK_ENERGY, {}},
        {"all unlocked", {entry(0, {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}})}, MIN_TRACK_ENERGY, {}},
        {"floor inclusive",
         {entry(4800, {{0, 0, 0.5f, 0.5f}, {0, 0, 0.4999f, 0.4999f}, {0.6f, 0, 0, 0.6f}})},
         MIN_TRACK_ENERGY,
         {{0.1, 0.1 + hop, {0, 0, 0.5}, 0}, {0.1, 0.1 + hop, {0.6000000238418579, 0, 0}, 2}}},
        {"floor below zero keeps every lit slot",
         {entry(128, {{0, 0, 0.1f, 0.1f}, {0, 0, 0, 0}, {0, 0, 0, 0.9f}})},
         -1.0,
         {{128.0 / 48000.0, 256.0 / 48000.0, {0, 0, 0.10000000149011612}, 0}}},
        {"only the third slot", {entry(0, {{}, {}, {1, 0, 0, 1}})}, 0.0, {{0, hop, {1, 0, 0}, 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(predictions_from_timeline(row.timeline, 48000, 128, row.min_energy), row.expected);
    }
    // The hop length comes from the argument: sample 480 with hops of 480 ends at sample 960, and
    // 960 / 48000 is 0.02 s.
    EXPECT_EQ(predictions_from_timeline({entry(480, {{0, 0, 1, 1}})}, 48000, 480).front().end_s, 0.02);
    // The rate is checked even when the timeline is empty and nothing would be divided by it.
    EXPECT_THROW((void)predictions_from_timeline({}, 0, 128), signal::InvalidArgument);
}

TEST(OverlapSpans, WhereTwoDirectionLabelsOverlap) {
    struct Row {
        const char* name;
        std::vector<Label> labels;
        std::vector<TimeSpan> expected;
    };
    const Vec3 z{0, 0, 1};
    // Labels are half-open, so a label that ends at 1 and another that starts at 1 do not overlap.
    // In the joining row the long label is covered first by 1 to 2 and then by 2 to 3; the depth
    // stays at two across the shared edge, so one span from 1 to 3 comes out instead of two.
    const std::vector<Row> rows = {
        {"single", {direction(0, 2, z)}, {}},
        {"touching", {direction(0, 1, z), direction(1, 2, z)}, {}},
        {"only a don't-care span", {direction(0, 2, z), dont_care(1, 3)}, {}},
        {"overlap", {direction(0, 2, z), direction(1, 3, z)}, {{1, 2}}},
        {"touching pieces join", {direction(0, 4, z), direction(1, 2, z), direction(2, 3, z)}, {{1, 3}}},
        {"identical", {direction(1, 2, z), direction(1, 2, z)}, {{1, 2}}},
        {"separate pieces", {direction(0, 4, z), direction(1, 2, z), direction(3, 3.5, z)}, {{1, 2}, {3, 3.5}}},
        {"empty and reversed labels never count", {direction(0, 4, z), direction(2, 2, z), Label{3, 1, "r", z}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(overlap_spans(row.labels), row.expected);
        // The reference is held to the same hand-written spans, so the random comparison below
        // does not rest on an unchecked reference.
        EXPECT_EQ(reference::overlap_spans(row.labels), row.expected);
    }
}

// The sweep that replaced the midpoint test (20,000 labels took 29 s) must give the very same spans.
TEST(OverlapSpans, TheSweepFindsWhatTheMidpointTestFound) {
    // The generator's sequence is fixed by the C++ standard and the draws are taken with plain
    // remainders, so the cases are the same with any standard library.
    std::mt19937 random(191);
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3 z{0, 0, 1};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<Label> labels;
        // Between 2 and 41 labels.
        const int n = 2 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) {
            // Coarse times make shared edges and nested labels common; a few neighbouring doubles,
            // whose midpoint rounds onto an edge, and infinite or NaN ends join them.
            double start = static_cast<double>(random() % 20) * 0.25;
            // Lengths run from 0 to 1.75 s, zero included. Quarters of a second are exact in
            // binary, so edges meant to coincide are equal doubles and not merely close.
            double end = start + static_cast<double>(random() % 8) * 0.25;
            switch (random() % 16) {
                case 0:
                    end = std::nextafter(start, inf);
                    break;
                case 1:
                    start = -inf;
                    break;
                case 2:
                    end = inf;
                    break;
                case 3:
                    // NaN compares false with everything, so such a label covers no instant. Let
                    // into a sort by time it would also break the ordering that std::sort
                    // requires.
                    end = std::nan("");
                    break;
                default:
                    break;
            }
            labels.push_back(random() % 9 == 0 ? dont_care(start, end) : direction(start, end, z));
        }
        // Spans are compared exactly, and a NaN does not equal itself, so a NaN that leaked into a
        // span on both sides would still fail.
        EXPECT_EQ(overlap_spans(labels), reference::overlap_spans(labels));
    }
}

TEST(DirectionErrors, AnglesAndAzimuths) {
    struct Row {
        const char* name;
        double actual;
        double expected;
    };
    const Vec3 zero{0, 0, 0};
    // Angles depend on direction and not on length, and a zero vector has no direction, so its
    // error is infinite instead of some angle. Azimuth errors take the shorter way round: 179 and
    // -179 are 2 degrees apart and not 358, and 350 against 0 gives 10.
    const std::vector<Row> rows = {
        {"same direction, other length", _angular_error({0, 0, 1}, {0, 0, 0.3}), 0},
        {"right angle", _angular_error({0, 0, 1}, {1, 0, 0}), 90},
        {"opposite", _angular_error({0, 0, 1}, {0, 0, -2}), 180},
        {"zero vector", _angular_error(zero, {0, 0, 1}), INF},
        {"azimuth right angle", _azimuth_error({1, 0, 1}, {-1, 0, 1}), 90},
        {"elevation ignored", _azimuth_error({0, 0.9, 0.1}, {0, 0, 1}), 0},
        {"across the back", _azimuth_error(toward(179), toward(-179)), 2},
        {"azimuth opposite", _azimuth_error({0, 0, 1}, {0, 0, -1}), 180},
        {"azimuth of a zero vector", _azimuth_error({0, 0, 1}, zero), INF},
        {"up is ahead", _azimuth_deg({0, 0.9, 0.1}), 0},
        {"right", _azimuth_deg({1, 0, 0}), 90},
        {"left", _azimuth_deg({-1, 0, 0}), -90},
        {"behind", _azimuth_deg({0, 0, -1}), 180},
        {"circular 10", _circ_abs_err(10, 0), 10},
        {"circular -10", _circ_abs_err(-10, 0), 10},
        {"circular 350", _circ_abs_err(350, 0), 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A tolerance check would compute infinity minus infinity, which is NaN and fails, so
        // infinite expectations go through equality.
        if (std::isinf(row.expected)) {
            EXPECT_EQ(row.actual, row.expected);
        } else {
            EXPECT_NEAR(row.actual, row.expected, 1e-9);
        }
    }
}

// ---- segment metrics ----

TEST(SegmentMetrics, ChoosesTheClosestTrackOfEachLabel) {
    struct Row {
        const char* name;
        std::vector<Label> labels;
        std::vector<DoaPrediction> predictions;
        SegmentOptions options;
        // In brace order the fields are start, end, track, true azimuth, estimated azimuth, the
        // two errors and the hops. So {0, 1, 1, 0, -5, 5, 5, 20} is slot 1 at -5 degrees over 20
        // hops, against a label at 0. An empty list means that no result is returned at all.
        std::vector<SegmentEntry> expected;  ///< n_hops, track, est_az_deg, err_deg, sample_mean_err_deg compared
        // Counts direction labels whether or not they found a track: in the touching row three
        // labels yield one entry.
        int n_labels;
    };
    // In the touching row the single hop lasts from 1.0 to 1.1 s. The label that starts at 1.1 and
    // the one that ends at 1.0 share just an edge with it and get nothing, while the label from
    // 1.09 has a hundredth of a second in common and gets the whole hop. In the row of equal lists
    // slot 2 beats slot 1 because its hops come first, not by its number.
    const Vec3 ahead{0, 0, 1};
    // Hops from 0 to 1 s straight ahead, then 1.0 .. 1.1 s alone.
    const std::vector<Row> rows = {
        {"two tracks: the closer one",
         {direction(0, 1, ahead)},
         joined({hops(0, 10, 0.0, 12), hops(1, -5, 0.2, 20)}),
         {},
         {{0, 1, 1, 0, -5, 5, 5, 20}},
         1},
        {"equal lists: the first slot seen",
         {direction(0, 1, ahead)},
         joined({hops(2, 3, 0.0, 10), hops(1, 3, 0.0, 10)}),
         {},
         {{0, 1, 2, 0, 3, 3, 3, 10}},
         1},
        {"nine hops are no candidate", {direction(0, 1, ahead)}, hops(0, 0, 0.0, 9), {}, {}, 1},
        {"ten hops are", {direction(0, 1, ahead)}, hops(0, 4, 0.0, 10), {}, {{0, 1, 0, 0, 4, 4, 4, 10}}, 1},
        {"touching hops stay out, overlapping ones count whole",
         {direction(1.1, 5, ahead), direction(0, 1.0, ahead), direction(1.09, 5, ahead)},
         hops(0, 6, 1.0, 1, 0.1),
         {.min_hops = 1},
         {{1.09, 5, 0, 0, 6, 6, 6, 1}},
         3},
        {"across the back",
         {direction(0, 1, toward(179)), direction(1, 2, toward(0))},
         joined({hops(0, -179, 0.0, 10, 0.1), hops(0, 180, 1.0, 10, 0.1)}),
         {},
         {{0, 1, 0, 179, -179, 2, 2, 10}, {1, 2, 0, 0, 180, 180, 180, 10}},
         2},
        {"a three-field prediction is slot 0",
         {direction(0, 1, ahead)},
         hops(0, 1, 0.0, 10),
         {},
         {{0, 1, 0, 0, 1, 1, 1, 10}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<SegmentMetrics> metrics = segment_metrics(row.labels, row.predictions, row.options);
        expect_same(metrics, reference::segment_metrics(row.labels, row.predictions, row.options));
        // An absent result and an empty expected list must go together; a present result without
        // entries would fail here.
        ASSERT_EQ(metrics.has_value(), !row.expected.empty());
        if (!metrics) continue;
        EXPECT_EQ(metrics->n_labels, row.n_labels);
        ASSERT_EQ(metrics->per_segment.size(), row.expected.size());
        for (std::size_t k = 0; k < row.expected.size(); ++k) {
            const SegmentEntry& got = metrics->per_segment[k];
            const SegmentEntry& want = row.expected[k];
            EXPECT_EQ(got.start, want.start);
            EXPECT_EQ(got.track, want.track);
            EXPECT_EQ(got.n_hops, want.n_hops);
            EXPECT_NEAR(got.true_az_deg, want.true_az_deg, 1e-9);
            EXPECT_NEAR(got.est_az_deg, want.est_az_deg, 1e-9);
            EXPECT_NEAR(got.err_deg, want.err_deg, 1e-9);
            EXPECT_NEAR(got.sample_mean_err_deg, want.sample_mean_err_deg, 1e-9);
        }
    }
}

TEST(SegmentMetrics, SkipsDontCareAndDoubleTalkHopsByTheirMidpoint) {
    const Vec3 ahead{0, 0, 1};
    // One-second hops: midpoints 2.0 (on the span's start: skipped) and 3.0 (on its end: counted).
    const std::vector<DoaPrediction> edge_hops{{1.5, 2.5, toward(10), 0}, {2.5, 3.5, toward(20), 1}};
    const auto edges = segment_metrics({{direction(0, 5, ahead), dont_care(2, 3)}}, edge_hops, {.min_hops = 1});
    ASSERT_TRUE(edges);
    ASSERT_EQ(edges->per_segment.size(), 1u);
    // Slot 0 is ten degrees closer to the label, so slot 1 can win only if the hop of slot 0 was
    // really skipped.
    EXPECT_EQ(edges->per_segment[0].track, 1);

    // Talkers at -20 and 20 degrees overlap from 1 to 2 s; the second lies wholly in the overlap.
    const std::vector<Label> labels{direction(0, 3, toward(-20)), direction(1, 2, toward(20))};
    // Each track follows its own talker exactly, so a wrong pairing would show as an error of 40
    // degrees.
    const auto predictions = joined({hops(0, -20, 0.0, 300), hops(1, 20, 1.0, 100)});
    const auto single = segment_metrics(labels, predictions);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->single_talker_only);
    EXPECT_EQ(single->n_labels, 2);
    // The second label still counts among the labels but not among the scored ones, because no hop
    // outside the overlap is left to it.
    ASSERT_EQ(single->n_scored, 1);
    EXPECT_EQ(single->per_segment[0].n_hops, 200);  // the 100 hops of the overlap count for neither

    // With double-talk scored, the overlap gives both labels hops of both slots, and the choice of
    // the closer track is what separates them.
    const auto both = segment_metrics(labels, predictions, {.single_talker_only = false});
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->single_talker_only);
    ASSERT_EQ(both->n_scored, 2);
    EXPECT_EQ(both->per_segment[0].track, 0);
    EXPECT_EQ(both->per_segment[0].n_hops, 300);
    EXPECT_EQ(both->per_segment[1].track, 1);
    EXPECT_NEAR(both->per_segment[1].err_deg, 0.0, 1e-9);
}

TEST(SegmentMetrics, FiguresAndTheirLine) {
    const Vec3 ahead{0, 0, 1};
    const auto one = segment_metrics({{direction(0, 1, ahead)}}, hops(0, 3, 0.0, 10));
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->acc_deg, 3.0, 1e-9);
    EXPECT_NEAR(one->worst_segment_deg, 3.0, 1e-9);
    // A single segment has no spread, so its deviation is exactly 0 and not an undefined value, as
    // dividing by n - 1 would make it.
    EXPECT_EQ(one->prec_a_deg, 0.0);

    const auto two = segment_metrics({{direction(0, 1, ahead), direction(1, 2, ahead)}},
                                     joined({hops(0, 2, 0.0, 10), hops(0, -4, 1.0, 10)}));
    ASSERT_TRUE(two);
    // Errors enter without their sign: tracks at 2 and -4 degrees count as 2 and 4, with mean 3
    // and deviation 1. With signs the mean would be -1 and the deviation 3.
    EXPECT_NEAR(two->acc_deg, 3.0, 1e-9);
    EXPECT_NEAR(two->prec_a_deg, 1.0, 1e-9);  // population deviation, not 1.414
    EXPECT_NEAR(two->worst_segment_deg, 4.0, 1e-9);
    EXPECT_EQ(two->n_scored, 2);

    // A track swinging evenly about the label: no error of the mean, 10 degrees per hop.
    const auto swing =
        segment_metrics({{direction(0, 1, ahead)}}, joined({hops(0, 10, 0.0, 5), hops(0, -10, 0.05, 5)}));
    ASSERT_TRUE(swing);
    EXPECT_NEAR(swing->acc_deg, 0.0, 1e-9);
    EXPECT_NEAR(swing->sample_mean_err_deg, 10.0, 1e-9);

    // No labels, no label with a direction, and no predictions each give an absent result, not
    // figures of zero that would read as a perfect score.
    EXPECT_FALSE(segment_metrics({}, hops(0, 0, 0, 10)));
    EXPECT_FALSE(segment_metrics({{dont_care(0, 1)}}, hops(0, 0, 0, 10)));
    EXPECT_FALSE(segment_metrics({{direction(0, 1, ahead)}}, {}));
    // An ordinary mean of 170 and -170 would be 0, the opposite direction. The comparison is
    // exact, so the result must also be given as 180 and not as -180.
    EXPECT_EQ(_circ_mean_deg(std::vector<double>{170, -170}), 180.0);

    // One decimal is kept, so 1.14 shows as 1.1 and 0.76 as 0.8. The values stay clear of rounding
    // ties.
    SegmentMetrics figures;
    figures.acc_deg = 1.14;
    figures.prec_a_deg = 0.76;
    figures.sample_mean_err_deg = 2.31;
    EXPECT_EQ(segment_summary_line(figures), "Acc=1.1\u00b0 | PrecA(seg)=0.8\u00b0 | SampleMeanErr=2.3\u00b0");
    // An absent result gives empty text and not a line of zeros.
    EXPECT_EQ(segment_summary_line(std::nullopt), "");
}

// ---- time-grid scoring ----

TEST(Score, CoverageOfTheGrid) {
    const Vec3 ahead{0, 0, 1};
    // Starts are inclusive, ends exclusive; the grid runs 0.5 s past the latest end.
    const DoaScoreResult r =
        scored_alike({{direction(1.000, 1.020, ahead)}},
                     {{{1.003, 1.006, ahead, 0}, {1.005, 1.012, ahead, 0}, {9.0, 10.0, ahead, 0}}});
    ASSERT_FALSE(r.empty());
    // The instants 1.00 and 1.01 lie in the label; 1.02 is its end and stays out.
    EXPECT_EQ(true_bins(r.gt_active), (std::vector<std::size_t>{100, 101}));
    // The prediction from 1.003 to 1.006 falls between two instants and covers no bin. The one
    // from 1.005 to 1.012 holds the instant 1.01, which is bin 101.
    EXPECT_EQ(true_bins(r.detected), (std::vector<std::size_t>{101}));
    // The latest end is that of the prediction at 10 s, so the grid stops at 10.5 s with 1050
    // bins. Two of them are labelled, and the late prediction covers 100 of the other 1048, a
    // false alarm share of about 9.5 percent.
    ASSERT_EQ(r.times.size(), 1050u);
    EXPECT_NEAR(r.times.back(), 10.49, 1e-12);
    // A labelled bin without a prediction has an infinite error, which keeps a miss apart from a
    // perfect hit at 0.
    EXPECT_EQ(r.best_err[100], INF);
    EXPECT_EQ(r.best_err[101], 0.0);
    // The tail after the latest end is unlabelled time and never a false alarm.
    EXPECT_NEAR(r.false_alarm_pct, 100.0 * 100 / (1050 - 2), 1e-9);
    EXPECT_EQ(r.n_labels, 1);

    // A label of one millisecond is far shorter than a bin but contains the instant 2.00, so it
    // owns bin 200 in full. What counts is the instant and not the share of the bin covered.
    const DoaScoreResult one_bin = scored_alike({{direction(2.0, 2.001, ahead)}}, {{{2.0, 2.001, ahead, 0}}});
    ASSERT_FALSE(one_bin.empty());
    EXPECT_EQ(true_bins(one_bin.detected), (std::vector<std::size_t>{200}));
    EXPECT_EQ(one_bin.detection_pct, 100.0);
}

TEST(Score, NothingToScoreIsTheEmptyResult) {
    const Vec3 ahead{0, 0, 1};
    const std::vector<DoaPrediction> locked = hops(0, 0, 0.0, 100);
    struct Row {
        const char* name;
        std::vector<Label> labels;
        std::vector<DoaPrediction> predictions;
    };
    // A label from 1.001 to 1.009 lies between two instants and so marks no bin. In the last row
    // the latest end plus the 0.5 s tail is 0, which leaves a grid without bins.
    const std::vector<Row> rows = {
        {"no labels", {}, locked},
        {"no predictions", {direction(0, 1, ahead)}, {}},
        {"only don't-care labels", {dont_care(0, 1), dont_care(2, 3)}, locked},
        {"labels too short for an instant", {direction(1.001, 1.009, ahead)}, locked},
        {"every end at or before -0.5 s", {direction(-3, -0.5, ahead)}, {{-2, -0.5, ahead, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DoaScoreResult r = score(row.labels, row.predictions);
        EXPECT_TRUE(r.empty());
        EXPECT_TRUE(reference::score(row.labels, row.predictions).empty());
        EXPECT_EQ(summary_line(r), "");
    }
    // At the default step, 1e9 s would need 1e11 bins. Such input is refused by an exception,
    // unlike the rows above, which are valid but have nothing to score. The reference is left out
    // because it does not check its input.
    EXPECT_THROW((void)score({{direction(0, 1e9, ahead)}}, locked), signal::InvalidArgument);
    EXPECT_THROW((void)score({{direction(0, INF, ahead)}}, locked), signal::InvalidArgument);
    EXPECT_THROW((void)score({{direction(0, 1, ahead)}}, locked, {.grid_s = 0.0}), signal::InvalidArgument);
}

TEST(Score, DontCareDoubleTalkAndMisses) {
    const Vec3 ahead{0, 0, 1};
    const Vec3 left = toward(-30);
    const std::vector<DoaPrediction> locked = hops(0, 0, 0.0, 400);  // 0 .. 4 s straight ahead

    // A don't-care span over the locked tracker: neither detected nor a false alarm.
    const DoaScoreResult ignored = scored_alike({{direction(0, 1, ahead), dont_care(2, 3)}}, locked);
    EXPECT_NEAR(ignored.ignored_time_s, 1.0, 1e-9);
    EXPECT_NEAR(ignored.gt_time_s, 1.0, 1e-9);
    EXPECT_EQ(ignored.detection_pct, 100.0);
    // Unlabelled, not ignored: 1 .. 2 and 3 .. 4.5 s (250 bins), locked over 200 of them.
    EXPECT_NEAR(ignored.false_alarm_pct, 80.0, 1e-9);
    // Bins 200 to 299 are the ignored second. The prediction mask is cleared there too, though the
    // tracker was locked. ASSERT stops at the first bad bin instead of reporting up to a hundred.
    for (std::size_t i = 200; i < 300; ++i) ASSERT_FALSE(ignored.pred_active[i] || ignored.false_pos[i]) << i;

    // Two talkers overlapping from 1 to 2 s.
    const std::vector<Label> talkers{direction(0, 2, ahead), direction(1, 3, left)};
    const auto both = joined({hops(0, 0, 0.0, 300), hops(1, -30, 1.0, 200)});
    const DoaScoreResult single = scored_alike(talkers, both);
    EXPECT_EQ(single.max_overlap, 2);
    EXPECT_NEAR(single.overlap_time_s, 1.0, 1e-9);
    EXPECT_NEAR(single.overlap_excluded_s, 1.0, 1e-9);
    // The talkers cover 0 to 3 s between them, and the excluded second from 1 to 2 leaves two.
    EXPECT_NEAR(single.gt_time_s, 2.0, 1e-9);
    EXPECT_EQ(single.mean_error_deg, 0.0);
    const DoaScoreResult scored = scored_alike(talkers, both, {.single_talker_only = false});
    // The second with two talkers counts once: labelled time is the union of the labels, 3 s, and
    // not their sum of 4 s.
    EXPECT_NEAR(scored.gt_time_s, 3.0, 1e-9);
    // Nothing was left out this time, yet the overlap itself is still reported in the next figure.
    EXPECT_EQ(scored.overlap_excluded_s, 0.0);
    EXPECT_NEAR(scored.overlap_time_s, 1.0, 1e-9);
    EXPECT_EQ(scored.mean_error_deg, 0.0);  // each bin against the closer of its two talkers

    // Two tracks over one bin: the closer one counts.
    const DoaScoreResult closer =
        scored_alike({{direction(0, 1, ahead)}}, joined({hops(0, 40, 0.0, 100), hops(1, 3, 0.0, 100)}));
    EXPECT_NEAR(closer.mean_error_deg, 3.0, 1e-9);

    // A label of no direction is ground truth never found.
    const DoaScoreResult blind = scored_alike({{direction(0, 1, {0, 0, 0})}}, locked);
    EXPECT_NEAR(blind.gt_time_s, 1.0, 1e-9);
    EXPECT_EQ(blind.detection_pct, 0.0);
    EXPECT_EQ(blind.mean_error_deg, INF);
    EXPECT_EQ(blind.median_error_deg, INF);
    // The segment figures do not share this rule: they still exist for a label whose grid errors
    // are all infinite.
    EXPECT_TRUE(blind.segment.has_value());
    // The first 39 bytes, with the degree sign taking two of them. The cut falls before the false
    // alarm value, which is not the point here.
    EXPECT_EQ(summary_line(blind).substr(0, 39), "angular error inf\u00b0, detection 0%, fals");

    // Every labelled bin in double-talk: scored, yet nothing to detect.
    const DoaScoreResult all_overlap = scored_alike({{direction(0, 1, ahead), direction(0, 1, left)}}, locked);
    // The result is not empty even though no labelled time is left, and the detection share is
    // then 0 instead of 0 divided by 0.
    ASSERT_FALSE(all_overlap.empty());
    EXPECT_EQ(all_overlap.gt_time_s, 0.0);
    EXPECT_EQ(all_overlap.detection_pct, 0.0);
    EXPECT_EQ(all_overlap.mean_error_deg, INF);

    // A coarse grid can leave no unlabelled bin.
    const DoaScoreResult coarse = scored_alike({{direction(0, 2, ahead)}}, {{{0, 2, ahead, 0}}}, {.grid_s = 0.8});
    // The grid reaches 2.5 s, so a step of 0.8 s gives the four instants 0, 0.8, 1.6 and 2.4.
    EXPECT_EQ(coarse.times.size(), 4u);
    EXPECT_EQ(coarse.false_alarm_pct, 0.0);
}

TEST(Score, AzimuthOnlyAndTheSummaryLine) {
    // The label is raised 40 degrees and the prediction is level at the same azimuth, so the full
    // angle is 40 and the azimuth error 0. One scene thus tells the two modes apart.
    const std::vector<Label> labels{direction(0, 1, toward(10, 40))};
    const std::vector<DoaPrediction> level = {{0, 1, toward(10), 0}};
    const DoaScoreResult angle = score(labels, level);
    EXPECT_NEAR(angle.mean_error_deg, 40.0, 1e-9);
    EXPECT_FALSE(angle.segment.has_value());  // one long hop: too few for a segment
    EXPECT_EQ(summary_line(angle), "angular error 40.0\u00b0, detection 100%, false alarm 0%");
    const DoaScoreResult azimuth = score(labels, level, {.azimuth_only = true});
    EXPECT_TRUE(azimuth.azimuth_only);
    EXPECT_NEAR(azimuth.mean_error_deg, 0.0, 1e-9);
    EXPECT_EQ(summary_line(azimuth), "azimuth error 0.0\u00b0, detection 100%, false alarm 0%");

    DoaScoreResult figures;
    figures.scored = true;
    // The error keeps one decimal and the shares are whole percentages: 7.26 becomes 7.3, 84.4
    // becomes 84 and 11.96 becomes 12.
    figures.mean_error_deg = 7.26;
    figures.detection_pct = 84.4;
    figures.false_alarm_pct = 11.96;
    EXPECT_EQ(summary_line(figures), "angular error 7.3\u00b0, detection 84%, false alarm 12%");
    // The worst segment of 3.0 and the counts 2 and 3 are set as well but do not appear in the
    // line.
    figures.segment = SegmentMetrics{true, 1.14, 0.76, 2.31, 3.0, 2, 3, {}};
    EXPECT_EQ(summary_line(figures),
              "angular error 7.3\u00b0, detection 84%, false alarm 12% | Acc=1.1\u00b0 | "
              "PrecA(seg)=0.8\u00b0 | SampleMeanErr=2.3\u00b0");
}

// ---- the score against the reference over random scenes ----

// Every option the scorer has, and the segment figures at the fewest hops and at the default.
void expect_agreement(const std::vector<Label>& labels, const std::vector<DoaPrediction>& predictions) {
    for (const ScoreOptions options : {ScoreOptions{}, ScoreOptions{.single_talker_only = false},
                                       ScoreOptions{.azimuth_only = true}, ScoreOptions{.grid_s = 0.025}}) {
        SCOPED_TRACE("grid " + std::to_string(options.grid_s) +
                     (options.single_talker_only ? "" : ", double-talk scored") +
                     (options.azimuth_only ? ", azimuth only" : ""));
        const DoaScoreResult result = score(labels, predictions, options);
        // Two empty results would agree without comparing anything, so a scene that came out empty
        // has to fail here.
        ASSERT_FALSE(result.empty());
        expect_same(result, reference::score(labels, predictions, options));
        // A minimum of one hop lets even a single hop at the edge of a label make a track a
        // candidate, so one hop taken or missed at a label's edge can change the result; the
        // default minimum would often hide that.
        for (const int min_hops : {1, MIN_SEGMENT_HOPS}) {
            SCOPED_TRACE("min_hops " + std::to_string(min_hops));
            // The azimuth-only option has no counterpart here, since the segment figures are
            // azimuths in either mode.
            const SegmentOptions segment{.min_hops = min_hops, .single_talker_only = options.single_talker_only};
            expect_same(segment_metrics(labels, predictions, segment),
                        reference::segment_metrics(labels, predictions, segment));
        }
    }
}

// A scene: talkers (some overlapping) with gaps and don't-care spans, tracked in hops of 128
// samples by up to three slots: the talker's direction with noise, another talker's, and stray
// directions in the gaps.
std::pair<std::vector<Label>, DoaTimeline> random_scene(unsigned seed) {
    // The seed fixes the generator but not the whole scene: how the distributions use it is left
    // to the standard library, and some draws are arguments of one call, whose order is
    // unspecified. The test needs agreement on whatever scene comes out, so no figure from a scene
    // may be written down as expected.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::vector<Label> labels;
    double t = unit(rng);
    for (int k = 0; k < 7; ++k) {
        const double length = 0.4 + 2.0 * unit(rng);
        if (unit(rng) < 0.2) {
            labels.push_back(dont_care(t, t + length));
        } else {
            labels.push_back(direction(t, t + length, toward(-90 + 180 * unit(rng), -20 + 50 * unit(rng))));
        }
        // A step back puts the next label half a length before the start of this one: after a
        // label from 3 to 5 s the next starts at 2 s and overlaps it if it lasts longer than a
        // second. So the labels are not sorted by start.
        t += unit(rng) < 0.3 ? -0.5 * length : length + 0.6 * unit(rng);  // overlap or gap
        t = std::max(t, 0.0);
    }
    // There are 375 hops in a second. The count follows the last t and not the latest label end,
    // so after a step back some labels may run on past the last hop.
    const std::int64_t hops_total = static_cast<std::int64_t>((t + 1.0) * 48000 / 128);
    DoaTimeline timeline;
    for (std::int64_t h = 0; h < hops_total; ++h) {
        // The hop is missing from the timeline altogether, so neighbouring entries are not always
        // one hop apart.
        if (unit(rng) < 0.05) continue;  // a silent hop
        const double at = h * 128.0 / 48000.0;
        std::vector<DoaTrack> tracks(3);
        std::size_t slot = 0;
        for (const Label& l : labels) {
            // The tests run left to right, and the random miss is drawn only for a talker active
            // at this hop. A missed talker leaves its slot to the next one, so a slot does not
            // belong to one talker through the scene.
            if (l.ignore || at < l.start || at >= l.end || slot == 3 || unit(rng) < 0.1) continue;
            // Don't-care labels, which have no direction, were skipped just above, so the optional
            // holds a value here.
            const double az = _azimuth_deg(*l.xyz) + noise(rng);
            const Vec3 d = toward(az, 10 * unit(rng));
            const float energy = static_cast<float>(0.3 + 0.7 * unit(rng));
            // The vector is scaled by its energy. Energies run from 0.3 to 1.0, so some tracks
            // fall under the default floor and disappear when the timeline is turned into
            // predictions.
            tracks[slot++] = {static_cast<float>(d[0] * energy), static_cast<float>(d[1] * energy),
                              static_cast<float>(d[2] * energy), energy};
        }
        // A stray direction takes the next free slot, if there is one. It is drawn during labelled
        // time as well as in the gaps.
        if (slot < 3 && unit(rng) < 0.15) {
            const Vec3 d = toward(-180 + 360 * unit(rng));
            tracks[slot] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]), 0.8f};
        }
        timeline.push_back({h * 128, tracks});
    }
    return {labels, timeline};
}

TEST(Score, AgreesWithTheReferenceOverRandomScenes) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto [labels, timeline] = random_scene(seed);
        expect_agreement(labels, predictions_from_timeline(timeline, 48000, 128));
    }
}

// Labels of every shape a file gives: nested, overlapping, touching, don't-care, of no length,
// starting before 0; and hops of three slots at the tracker's step, a few of them longer than a
// bin, some close to a label's direction and the rest anywhere.
std::pair<std::vector<Label>, std::vector<DoaPrediction>> crowded_scene(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double length = 3.0 + 12.0 * unit(rng);
    std::vector<Label> labels;
    const int n = 1 + static_cast<int>(30 * unit(rng));
    for (int k = 0; k < n; ++k) {
        const double shape = unit(rng);
        double a = -0.5 + (length + 1.0) * unit(rng);
        // One shape in ten has no length at first. Elsewhere the product of two draws favours
        // short labels: up to 3 s, 0.75 s on average.
        double b = a + (shape < 0.1 ? 0.0 : 3.0 * unit(rng) * unit(rng));
        if (shape > 0.85) {  // nested about the middle
            // Both ends move inward as k grows, so each of these labels lies inside the earlier
            // ones of its kind. At k = 29 the label still runs from 0.377 s to 0.319 s before the
            // end, so with a length of at least 3 s it cannot turn inside out.
            a = 0.013 * k;
            b = length - 0.011 * k;
        } else if (shape > 0.75 && !labels.empty()) {  // touching the last one
            // Only the start moves and b keeps its value, so the label can also come out reversed.
            // Such a label covers no instant.
            a = labels.back().end;
        }
        if (unit(rng) < 0.15)
            labels.push_back(dont_care(a, b));
        else
            labels.push_back(
                direction(a, b, toward(-180 + 360 * unit(rng), -30 + 60 * unit(rng)), "gt" + std::to_string(k)));
    }
    std::vector<DoaPrediction> predictions;
    const double hop = 128.0 / 48000.0;
    // Predictions come out ordered by start time, with up to three slots sharing one start.
    for (std::int64_t h = 0; h * hop < length; ++h) {
        const double t = static_cast<double>(h) * hop;
        for (int slot = 0; slot < 3; ++slot) {
            // Slots are missing in 5, 30 and 55 percent of the hops, so their hop lists differ in
            // length and have gaps.
            if (unit(rng) < 0.25 * slot + 0.05) continue;
            // There is at least one label, so the index is valid. The label is picked without
            // regard to its time, so a prediction can point at a talker who is not active at that
            // moment.
            const Label& near = labels[static_cast<std::size_t>(unit(rng) * labels.size())];
            const Vec3 xyz = near.xyz && unit(rng) < 0.7 ? Vec3{(*near.xyz)[0] + 0.1 * unit(rng), (*near.xyz)[1],
                                                                (*near.xyz)[2] + 0.1 * unit(rng)}
                                                         : toward(-180 + 360 * unit(rng), 20 * unit(rng));
            // One hop in fifty lasts 50 ms, five bins of the default grid, and reaches over the
            // hops after it. Ends then no longer rise along with starts, which a search for nearby
            // hops must allow for.
            predictions.push_back({t, t + (unit(rng) < 0.02 ? 0.05 : hop), xyz, slot});
        }
    }
    return {labels, predictions};
}

TEST(Score, AgreesWithTheReferenceOverCrowdedLabelSets) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto [labels, predictions] = crowded_scene(seed);
        expect_agreement(labels, predictions);
    }
}

// ---- hostile label files ----

const std::filesystem::path FIXTURES = std::filesystem::path(TARKEL_TEST_SOURCE_DIR) / "doa/tests/fixtures";

TEST(Score, HostileLabelFilesScoreOverTheRecordingWithTheirLineAndLittleMemory) {
    // An hour's recording tracked in 10 ms hops, straight ahead.
    constexpr double HOUR = 3600.0;
    // 3600 s in hops of 0.01 s make 360000 predictions.
    const std::vector<DoaPrediction> predictions = hops(0, 0.0, 0.0, 360000);
    struct Row {
        const char* file;
        std::size_t labels;
        std::string line;
    };
    for (const Row& row :
         {Row{"doa_labels_1000_nested.txt", 1000, ""},
          Row{"doa_labels_far_end.txt", 2,
              "[doa-score] doa_labels_far_end.txt: line 2 ends at 670000.0 s, past the recording's end at 3600.000 s; "
              "1 label(s) clipped to it\n"}}) {
        SCOPED_TRACE(row.file);
        const CapturedStderr err;
        // The recording's length is passed in, so a label that ends later is cut back to it.
        // Without the cut, the far label would stretch the grid to 670000 s.
        const std::vector<Label> labels = parse_labels(FIXTURES / row.file, HOUR);
        EXPECT_EQ(err.text(), row.line);
        ASSERT_EQ(labels.size(), row.labels);
        for (const Label& label : labels) EXPECT_LE(label.end, HOUR) << label.text();

        const DoaScoreResult r = score(labels, predictions);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.times.size(), 360050u) << "the grid ends 0.5 s after the recording";
        // The labels in each fixture have an instant in common, so the greatest depth equals their
        // number, 1000 in the nested file.
        EXPECT_EQ(r.max_overlap, static_cast<int>(row.labels));
        const std::optional<std::uint64_t> growth =
            tarkel::testing::peak_rss_growth([&] { (void)score(labels, predictions); });
        // A platform that gives no reading fails the test instead of passing it unmeasured.
        ASSERT_TRUE(growth);
        // A table with one byte for every label and bin would take 1000 times 360050 bytes, some
        // 343 MiB, and break this limit of 200 MiB. The scorer's memory must not grow with the
        // product of the two.
        EXPECT_LT(*growth, std::uint64_t{200} << 20) << *growth / 1048576 << " MiB";
    }

    // Without the recording's length the file's times stand, as in any file that fits.
    const std::vector<Label> as_written = parse_labels(FIXTURES / "doa_labels_far_end.txt");
    // No length was given, so nothing is cut and the far end is kept as written.
    ASSERT_EQ(as_written.size(), 2u);
    EXPECT_EQ(as_written[1].end, 6.7e5);
    // A label wholly after the end keeps no length.
    TempDir dir;
    const CapturedStderr err;
    const std::vector<Label> late = parse_labels(dir.write("late.txt", "1\t2\t(0, 0, 1)\n5000\t5001\tx\n"), 10.0);
    // The late label stays in the list, with both its times moved to the end at 10 s. Dropping it
    // would shift the positions of the labels after it.
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0], direction(1, 2, {0, 0, 1}, "gt1"));
    EXPECT_EQ(late[1].start, 10.0);
    EXPECT_EQ(late[1].end, 10.0);
    EXPECT_EQ(err.text(),
              "[doa-score] late.txt: line 2 ends at 5001.0 s, past the recording's end at 10.000 s; 1 "
              "label(s) clipped to it\n");
}

}  // namespace
}  // namespace tarkel::doa
