/*
 * Checks how a direction score is put into words, laid out as a figure and reported for a finished
 * recording. The title and figure tests fill a DoaScoreResult by hand, through blank() and
 * tracked(), then pick the drawn items back out of the returned figure with items_of() and row(),
 * so no picture has to be rendered. The recording tests run score_recording() on a synthetic
 * timeline in a temporary folder, with RecordingRenderer in place of a real canvas. They compare
 * the stderr text, the returned result and the files left behind, on success and on failure.
 */
#include "doa/score_figure.h"

#include "doa/doa_score.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plot/figure.h"
#include "plot/figure_renderer.h"
#include "plot/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;
using tarkel::testing::message_of;

// Stands for "no error known" in best_err, and for a mean error that could not be formed.
constexpr double INF = std::numeric_limits<double>::infinity();

// A scored result of `n` bins of 0.01 s with nothing active; tests switch on what they need.
DoaScoreResult blank(std::size_t n) {
    // The percentages and the mean error are fixed values with no link to the masks, so a title
    // can be tested without a consistent score. Every mask, times and best_err must have length n:
    // a result whose lengths differ is refused by score_figure, as the ragged case below shows.
    DoaScoreResult r;
    r.scored = true;
    r.grid_s = 0.01;
    for (std::size_t k = 0; k < n; ++k) r.times.push_back(static_cast<double>(k) * 0.01);
    r.gt_active = r.pred_active = r.detected = r.false_pos = r.ignored = std::vector<bool>(n, false);
    r.best_err.assign(n, INF);
    r.mean_error_deg = 12.34;
    r.detection_pct = 85.6;
    r.false_alarm_pct = 4.4;
    return r;
}

// Bin `i` tracked onto a labelled talker with error `err`.
void tracked(DoaScoreResult& r, std::size_t i, double err) {
    // Leaves r.detected false, so the True Positive bar that the activity test expects has to come
    // from the other masks. The index is unchecked and must be below the n given to blank().
    r.gt_active[i] = r.pred_active[i] = true;
    r.best_err[i] = err;
}

// Keeps the panel's drawing order. The pointers refer into panel.items, so the figure that owns
// the panel must outlive the result; only a count may be taken from a temporary figure.
template <class T>
std::vector<const T*> items_of(const plot::Panel& panel) {
    std::vector<const T*> out;
    for (const plot::Item& item : panel.items)
        if (const T* it = std::get_if<T>(&item)) out.push_back(it);
    return out;
}

// Finds the first bar group on that row, or null when nothing was drawn there, which is how a test
// sees that an empty mask leaves no bar. The exact comparison of doubles works because both sides
// hold the same row constant, not a computed position.
const plot::HBars* row(const plot::Panel& panel, double y) {
    for (const plot::HBars* bars : items_of<plot::HBars>(panel))
        if (bars->row == y) return bars;
    return nullptr;
}

using Spans = std::vector<std::pair<double, double>>;

// Each expected string is written out in full, so wording, separators and line order are all fixed
// here: the suffix joins the first line, then comes the ring's line, then the double-talk note.
TEST(ScoreTitle, LinesSuffixAndDoubleTalkNote) {
    DoaScoreResult main = blank(10);
    DoaScoreResult ring = blank(10);
    ring.azimuth_only = true;
    // Both 3.25 and the 90.5 below are exact in binary and lie halfway between two printed values,
    // so they show ties going to the even digit: 3.2 and 90, not 3.3 and 91. The 0.5 s overlap
    // that prints as "0 s" is the same case.
    ring.mean_error_deg = 3.25;
    ring.detection_pct = 90.5;
    ring.false_alarm_pct = 0.0;
    DoaScoreResult lost = blank(10);
    lost.mean_error_deg = INF;
    lost.detection_pct = 0.0;
    const std::string line = "Azimuth+Elevation \u2014 Angular error: 12.3 deg  |  Detection: 86%  |  False alarm: 4%";
    const std::string ring_line = "Azimuth \u2014 Azimuth error: 3.2 deg  |  Detection: 90%  |  False alarm: 0%";

    // Works on a copy of main, so one row's overlap does not leak into the next.
    auto with_overlap = [&](double seconds, bool single) {
        DoaScoreResult r = main;
        r.overlap_time_s = seconds;
        r.single_talker_only = single;
        return r;
    };
    // A default-constructed result, passed by a non-null pointer: the ring's line depends on the
    // ring having a score, not merely on a ring being given.
    const DoaScoreResult empty_ring;
    struct Row {
        const char* name;
        std::string title;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"one line", score_title(main), line},
        {"suffix on the first line", score_title(main, &ring, "take 7"), line + "  |  take 7\n" + ring_line},
        {"an empty ring adds nothing", score_title(main, &empty_ring), line},
        {"inf error", score_title(lost),
         "Azimuth+Elevation \u2014 Angular error: inf deg  |  Detection: 0%  |  False alarm: 4%"},
        {"0.49 s: no note", score_title(with_overlap(0.49, true)), line},
        {"0.5 s: a note of 0 s", score_title(with_overlap(0.5, true)), line + "\n0 s of double-talk excluded (shaded)"},
        {"12.4 s", score_title(with_overlap(12.4, true), &ring),
         line + "\n" + ring_line + "\n12 s of double-talk excluded (shaded)"},
        {"double-talk scored: no note", score_title(with_overlap(12.4, false)), line},
    };
    // The titles were already computed while the table was built; the trace only names the row
    // whose text differs.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.title, r.expected);
    }
}

// More title lines push the top margin down: 0.9 for one line, 0.87 for two, then 0.025 less for
// each further line. The note and the ring add a line each, and so does each line break in the
// suffix. For "a\nb\nc" that is 3 + 1 + 1 = 5 lines, hence 0.795.
TEST(ScoreFigure, LayoutFollowsTheTitlesLineCount) {
    DoaScoreResult main = blank(100);
    main.overlap_time_s = 2.0;  // a note line
    DoaScoreResult ring = blank(100);
    ring.azimuth_only = true;
    struct Row {
        const DoaScoreResult* ring;
        std::string suffix;
        double top;
    };
    const std::vector<Row> rows = {
        {nullptr, "", 0.87},
        {&ring, "", 0.845},
        {&ring, "a\nb", 0.82},
        {&ring, "a\nb\nc", 0.795},
    };
    // Only the top margin varies between rows; size, ratios, gap and the other margins must stay
    // the same whatever the title holds.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.top);
        const plot::Figure figure = score_figure(main, r.ring, r.suffix);
        EXPECT_EQ(figure.size.width_px(), 2800);
        EXPECT_EQ(figure.size.height_px(), 1100);
        ASSERT_EQ(figure.panels.size(), 2u);
        EXPECT_EQ(figure.height_ratios, (std::vector<double>{1.2, 1.0}));
        EXPECT_EQ(figure.gap, 0.08);
        EXPECT_TRUE(figure.shared_x);
        ASSERT_TRUE(figure.margins);
        EXPECT_EQ(figure.margins->left, 0.08);
        EXPECT_EQ(figure.margins->right, 0.97);
        EXPECT_EQ(figure.margins->bottom, 0.12);
        EXPECT_EQ(figure.margins->top, r.top);
        EXPECT_NO_THROW(plot::validate(figure));
    }
    DoaScoreResult plain = blank(100);
    EXPECT_EQ(score_figure(plain).margins->top, 0.9);
    // With one title line the data views span 0.12 .. 0.4609 and 0.4909 .. 0.9 of the height.
    const auto frames = plot::panel_frames(score_figure(plain));
    // The spans follow from the margins: 0.9 - 0.12 = 0.78 is shared by two panels of mean height
    // m and a gap of 0.08 m, so m = 0.375. Split 1.2 to 1, the heights are 0.4091 and 0.3409, with
    // 0.03 between. Frames count pixels from the top edge, hence the 1 - y: the upper panel starts
    // at 1100 * 0.1 = 110 and the lower ends at 1100 * 0.88 = 968.
    ASSERT_TRUE(frames[0] && frames[1]);
    EXPECT_NEAR(frames[0]->top, 110.0, 1.0);
    EXPECT_NEAR(frames[0]->bottom(), 1100 * (1 - 0.4909), 1.0);
    EXPECT_NEAR(frames[1]->top, 1100 * (1 - 0.4609), 1.0);
    EXPECT_NEAR(frames[1]->bottom(), 968.0, 1.0);

    // A sixth line has no margin: nothing is drawn.
    EXPECT_EQ(message_of<plot::FigureError>([&] { (void)score_figure(main, &ring, "a\nb\nc\nd"); }),
              "the score figure's title has 6 lines; at most 5 fit");
    // An unscored result is an error here, while as a ring it is simply left out of the title.
    EXPECT_THROW((void)score_figure(DoaScoreResult{}), plot::FigureError);
    // One entry short, 9 errors for 10 bins: the lengths are checked before anything is drawn from
    // them.
    DoaScoreResult ragged = blank(10);
    ragged.best_err.pop_back();
    EXPECT_THROW((void)score_figure(ragged), plot::FigureError);
}

TEST(ScoreFigure, ActivityRowsAreOneBarPerRun) {
    DoaScoreResult r = blank(20);
    // Bins 3, 4 and 5 touch and make one bar, bin 9 a second one. A bar ends one grid step after
    // its last bin starts, so the first runs from 0.03 to 0.05 + 0.01.
    for (std::size_t i : {3, 4, 5, 9}) r.false_pos[i] = true;
    // The first two labels overlap from 0.05 to 0.08, which is the double-talk span expected
    // below. The masks are not updated to match: the Ground Truth bars must follow the label
    // times, since gt_active covers only bins 2 and 3.
    r.labels = {Label{0.02, 0.08, "gt1", Vec3{0, 0, 1}, false}, Label{0.05, 0.12, "gt2", Vec3{1, 0, 1}, false},
                Label{0.13, 0.15, "ignore", std::nullopt, true}};
    r.single_talker_only = true;
    tracked(r, 2, 1.0);
    tracked(r, 3, 1.0);
    const plot::Figure figure = score_figure(r);
    const plot::Panel& activity = figure.panels[0];

    // Asserted before use, because row() gives null when the bar is missing.
    const plot::HBars* fp = row(activity, _ROW_FP);
    ASSERT_TRUE(fp);
    ASSERT_EQ(fp->spans.size(), 2u);
    EXPECT_DOUBLE_EQ(fp->spans[0].first, 0.03);
    EXPECT_DOUBLE_EQ(fp->spans[0].second, 0.05 + 0.01);
    EXPECT_DOUBLE_EQ(fp->spans[1].first, 0.09);
    EXPECT_DOUBLE_EQ(fp->spans[1].second, 0.09 + 0.01);
    EXPECT_EQ(fp->color, plot::Color::hex("#ef4444", 0.5));
    EXPECT_EQ(fp->height, 0.35);

    const plot::HBars* tp = row(activity, _ROW_TP);
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->spans, (Spans{{0.02, 0.04}}));
    EXPECT_EQ(tp->color, plot::Color::hex("#22c55e", 0.8));

    // One bar per direction label, overlapping ones overlapping; the don't-care label and the
    // double-talk are shaded spans beneath everything.
    const plot::HBars* gt = row(activity, _ROW_GT);
    ASSERT_TRUE(gt);
    EXPECT_EQ(gt->spans, (Spans{{0.02, 0.08}, {0.05, 0.12}}));
    EXPECT_EQ(gt->color, plot::Color::hex("#3b82f6", 0.7));
    // Double-talk comes first and the don't-care label second; the checks below rely on that
    // order.
    const auto shaded = items_of<plot::VSpan>(activity);
    ASSERT_EQ(shaded.size(), 2u);
    EXPECT_EQ(std::make_pair(shaded[0]->x0, shaded[0]->x1), std::make_pair(0.05, 0.08));
    EXPECT_EQ(std::make_pair(shaded[1]->x0, shaded[1]->x1), std::make_pair(0.13, 0.15));
    for (const plot::VSpan* span : shaded) {
        EXPECT_EQ(span->color, plot::Color::hex("#94a3b8", 0.25));
        EXPECT_LT(span->z, 0.0);
    }
    EXPECT_EQ(activity.y.explicit_ticks()->front(),
              (plot::TickLevel{{0, "False Positive"}, {1, "True Positive"}, {2, "Ground Truth"}}));
    EXPECT_EQ(activity.y.tick_style.points, 9.0);
    EXPECT_EQ(activity.title_style.points, 12.0);
    EXPECT_TRUE(activity.title_style.bold);
    EXPECT_EQ(activity.x.grid.opacity, 0.2);
    EXPECT_FALSE(activity.x.tick_values);

    // Without the single-talker rule double-talk is scored and not shaded; an empty mask draws no bar.
    r.single_talker_only = false;
    // Clearing the mask must remove the whole bar group, not leave one with no spans. The one
    // shaded span that remains is the don't-care label.
    r.false_pos.assign(20, false);
    const plot::Figure scored = score_figure(r);
    EXPECT_EQ(items_of<plot::VSpan>(scored.panels[0]).size(), 1u);
    EXPECT_EQ(row(scored.panels[0], _ROW_FP), nullptr);
}

// 15000 bins are 150 s, several bins to each of the picture's 2800 pixels, and still no runs may
// be merged or dropped. The pattern repeats every 21 bins: 714 full periods take 14994 bins and
// the last 6 are a gap, so 714 bars are expected.
TEST(ScoreFigure, ALongTakeDrawsOneSpanPerRun) {
    DoaScoreResult r = blank(15000);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < 15000; ++i) {
        const bool on = (i / 7) % 3 != 0;  // runs of 14 bins, gaps of 7
        r.false_pos[i] = on;
        // A run is counted at its first bin, by looking back at the mask entry written in the
        // previous pass; bin 0 has none, so it is tested first.
        if (on && (i == 0 || !r.false_pos[i - 1])) ++runs;
    }
    const plot::Figure figure = score_figure(r);
    const plot::HBars* fp = row(figure.panels[0], _ROW_FP);
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->spans.size(), runs);
}

TEST(ScoreFigure, ErrorTracesLegendAndRange) {
    // Three kinds of bin are set up: a tracked one with an error, a tracked one without, and a
    // prediction with no talker. Only the first may appear in the trace, although the last carries
    // a finite error of 1.0.
    DoaScoreResult r = blank(10);
    tracked(r, 2, 4.0);
    tracked(r, 3, INF);       // locked, no comparable direction: unscored
    r.pred_active[5] = true;  // a false alarm: unscored
    r.best_err[5] = 1.0;
    const plot::Figure figure = score_figure(r);
    const plot::Panel& error = figure.panels[1];
    const auto curves = items_of<plot::Curve>(error);
    ASSERT_EQ(curves.size(), 1u);
    const plot::Curve& main = *curves[0];
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 2) {
            EXPECT_EQ(main.y_at(i), 4.0);
        } else {
            // NaN breaks the curve, so unscored bins show as gaps instead of zeros or a line to
            // infinity.
            EXPECT_TRUE(std::isnan(main.y_at(i))) << i;
        }
    }
    EXPECT_EQ(main.label, "");
    EXPECT_EQ(main.pen.color, plot::Color::hex("#3b82f6"));
    // A single trace needs no legend, and its label is empty; both change once a ring is added.
    EXPECT_FALSE(error.legend.shown);
    EXPECT_EQ(error.y.title, "Error (deg)");
    EXPECT_EQ(error.x.title, "Time (s)");
    EXPECT_EQ(error.y.title_style.points, 10.0);
    EXPECT_EQ(error.x.grid.opacity, 0.15);
    EXPECT_TRUE(error.y.grid.major);

    DoaScoreResult ring = blank(10);
    ring.azimuth_only = true;
    tracked(ring, 4, 30.0);
    const plot::Figure both = score_figure(r, &ring);
    const auto two = items_of<plot::Curve>(both.panels[1]);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->label, "Azimuth+Elevation");
    EXPECT_EQ(two[1]->label, "Azimuth");
    EXPECT_EQ(two[1]->pen.color, plot::Color::hex("#ef4444", 0.85));
    EXPECT_TRUE(both.panels[1].legend.shown);
    EXPECT_EQ(both.panels[1].legend.location, plot::LegendLocation::upper_right);
    EXPECT_EQ(both.panels[1].legend.font_points, 8.0);
    EXPECT_EQ(both.panels[1].legend.frame_opacity, 0.85);

    // The y range tops: nothing scored 13, largest 4 gives 12, 20 gives 23, a ring's 30 gives 33.
    DoaScoreResult high = blank(10);
    // The four tops fit "largest error plus 3, but at least 12": 4 + 3 = 7 is raised to 12, 20
    // gives 23 and 30 gives 33. With nothing scored the top is 13, so that case is not simply the
    // floor. The maximum is taken over both traces, or the ring's 30 would be cut off.
    tracked(high, 1, 20.0);
    struct Row {
        const DoaScoreResult* main;
        const DoaScoreResult* ring;
        double top;
    };
    const DoaScoreResult none = blank(10);
    for (const Row& row :
         std::vector<Row>{{&none, nullptr, 13.0}, {&r, nullptr, 12.0}, {&high, nullptr, 23.0}, {&r, &ring, 33.0}}) {
        SCOPED_TRACE(row.top);
        const plot::Figure f = score_figure(*row.main, row.ring);
        EXPECT_EQ(f.panels[1].y.explicit_low(), -0.5);
        EXPECT_EQ(f.panels[1].y.explicit_high(), row.top);
    }
}

// ---- scoring a finished pass ----

// Records every figure it is asked to draw; answers with fixed bytes or fails.
class RecordingRenderer : public plot::FigureRenderer {
public:
    // Records before it fails, so a failed attempt is counted too. The hex escape in the returned
    // bytes ends at the P, which is not a hex digit; a following letter from A to F would be
    // swallowed by it.
    std::string render_png(const plot::Figure& figure) override {
        titles.push_back(figure.panels.at(0).title);
        curves.push_back(items_of<plot::Curve>(figure.panels.at(1)).size());
        if (fail) throw std::runtime_error("canvas lost");
        return "\x89PNG score";
    }
    // One entry per call in both lists; an empty list proves that no drawing was asked for.
    std::vector<std::string> titles;
    std::vector<std::size_t> curves;
    bool fail = false;
};

// Two seconds of one track straight ahead, hops of 480 samples at 48 kHz.
DoaTimeline ahead_for_two_seconds() {
    // A hop is 480 / 48000 = 0.01 s, so 200 hops make 2 s. The position given is the hop's first
    // sample, not a time.
    DoaTimeline timeline;
    for (std::int64_t h = 0; h < 200; ++h) timeline.push_back({h * 480, {{0.0f, 0.0f, 0.9f, 0.9f}}});
    return timeline;
}

// The don't-care span removes 0.2 s of the 2 s. The track is right except over the last label,
// where (1, 0, 1) lies 45 degrees from straight ahead: by time 45 * 0.5 / 1.8 = 12.5, by label (0
// + 0 + 45) / 3 = 15. The spread of 0, 0, 45 about that 15 is the square root of 450, or 21.2.
const std::string LABELS =
    "0.000000\t1.000000\t(0, 0, 1)\n"
    "0.500000\t0.700000\tignore\n"
    "1.000000\t1.500000\tgt2 (0, 0, 1)\n"
    "1.500000\t2.000000\t(1, 0, 1)\n";

TEST(ScoreRecording, ScoresPrintsAndDrawsOrReportsOneFailure) {
    const DoaTimeline timeline = ahead_for_two_seconds();
    const std::string fig = "Azimuth+Elevation \u2014 Angular error: ";

    {  // no take.txt: quiet and empty
        TempDir dir;
        RecordingRenderer renderer;
        CapturedStderr err;
        // No take.wav is ever written in these tests: the path serves only to find the labels and
        // to name the figure beside it.
        const DoaScoreResult r = score_recording(dir / "take.wav", timeline, 48000, 480, {.renderer = &renderer});
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(renderer.titles.empty());
    }
    {  // four labels with one don't-care span: scored, named, drawn
        TempDir dir;
        dir.write("take.txt", LABELS);
        RecordingRenderer renderer;
        CapturedStderr err;
        const DoaScoreResult r = score_recording(dir / "take.wav", timeline, 48000, 480, {.renderer = &renderer});
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.labels_path, dir / "take.txt");
        EXPECT_EQ(r.score_out, dir / "take_score.png");
        // The renderer only returns bytes; writing them to disk is left to score_recording.
        EXPECT_EQ(foundation::read_file(dir / "take_score.png"), "\x89PNG score");
        // 45 degrees off over the last 0.5 s of 1.8 s scored; per label 0, 0 and 45.
        EXPECT_EQ(err.text(),
                  "[doa-score] take.txt: 4 labels, angular error 12.5\u00b0, detection 100%, false alarm 0% | "
                  "Acc=15.0\u00b0 | PrecA(seg)=21.2\u00b0 | SampleMeanErr=15.0\u00b0\n");
        ASSERT_EQ(renderer.titles.size(), 1u);
        EXPECT_EQ(renderer.titles[0].substr(0, fig.size()), fig);
    }
    {  // labels handed in: the file is not read, yet named; write_png false draws nothing
        TempDir dir;
        dir.write("take.txt", "not labels at all\n");
        RecordingRenderer renderer;
        // Computed before stderr is captured, so the text compared below belongs to the main pass
        // alone.
        const DoaScoreResult ring = score(std::vector<Label>{{0, 1, "gt1", Vec3{0, 0, 1}, false}},
                                          predictions_from_timeline(timeline, 48000, 480));
        CapturedStderr err;
        // The take.txt here does not parse as labels, so a run that read it in spite of the list
        // handed in would not give this score.
        const DoaScoreResult r = score_recording(dir / "take.wav", timeline, 48000, 480,
                                                 {.labels = std::vector<Label>{{0, 1, "gt1", Vec3{0, 0, 1}, false}},
                                                  .write_png = false,
                                                  .ring = &ring,
                                                  .renderer = &renderer});
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.labels_path, dir / "take.txt");
        EXPECT_TRUE(r.score_out.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "take_score.png"));
        EXPECT_TRUE(renderer.titles.empty());
        // The summary is taken from the result itself, so this fixes the prefix and the label
        // count, not the figures.
        EXPECT_EQ(err.text(), "[doa-score] take.txt: 1 labels, " + summary_line(r) + "\n");

        // An empty list handed in: empty, the file is not read, nothing said.
        CapturedStderr quiet;
        // An empty list is not the same as leaving labels out: it says there are none, and so
        // stops the search for a file.
        EXPECT_TRUE(score_recording(dir / "take.wav", timeline, 48000, 480,
                                    {.labels = std::vector<Label>{}, .renderer = &renderer})
                        .empty());
        EXPECT_EQ(quiet.text(), "");

        // The ring lands in the main pass's figure; an explicit label path is the one named.
        dir.write("other.txt", LABELS);
        CapturedStderr named;
        const DoaScoreResult with_ring =
            score_recording(dir / "take.wav", timeline, 48000, 480,
                            {.labels_path = dir / "other.txt", .ring = &ring, .renderer = &renderer});
        ASSERT_FALSE(with_ring.empty());
        EXPECT_EQ(named.text().substr(0, 32), "[doa-score] other.txt: 4 labels,");
        // The two earlier calls drew nothing, so the single entry is this call's figure, with one
        // curve for the main pass and one for the ring.
        ASSERT_EQ(renderer.curves.size(), 1u);
        EXPECT_EQ(renderer.curves[0], 2u);
    }
}

// A failure must not throw out of score_recording: it becomes one line on stderr and an empty
// result, even when the score itself had been computed.
TEST(ScoreRecording, FailuresCostTheScoreAndLeaveThePreviousFigure) {
    const DoaTimeline timeline = ahead_for_two_seconds();
    TempDir dir;
    dir.write("take.txt", LABELS);
    // Placed under the very name the figure would take, so a write begun too early would show as
    // changed bytes.
    const auto previous = dir.write("take_score.png", "the previous figure");
    const std::string png_path = (dir / "take_score.png").string();
    RecordingRenderer failing;
    failing.fail = true;

    struct Row {
        const char* name;
        std::filesystem::path audio;
        std::int64_t sample_rate;
        ScoreRecordingOptions options;
        std::string line;
    };
    // The broken timeline also has no renderer, yet the sample rate is what gets reported:
    // predictions are formed before the figure is attempted. The first row fails for want of a
    // renderer because drawing is on by default.
    const std::vector<Row> rows = {
        {"no renderer", dir / "take.wav", 48000, {}, "[doa-score] scoring failed (FigureError: no figure renderer)\n"},
        {"a renderer that fails",
         dir / "take.wav",
         48000,
         {.renderer = &failing},
         "[doa-score] scoring failed (FigureError: figure '" + png_path + "': canvas lost)\n"},
        {"a broken timeline",
         dir / "take.wav",
         0,
         {},
         "[doa-score] scoring failed (InvalidArgument: DoA predictions need a positive sample rate, got 0.)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CapturedStderr err;
        EXPECT_TRUE(score_recording(row.audio, timeline, row.sample_rate, 480, row.options).empty());
        EXPECT_EQ(err.text(), row.line);
        // Checked after each row, so a row that damages the old figure is named by its own trace.
        EXPECT_EQ(foundation::read_file(previous), "the previous figure");
    }

    // A folder that cannot take the figure (here: gone, which binds the superuser too): the
    // score was computed, the figure could not be written.
    RecordingRenderer renderer;
    // The labels are read from the existing folder and handed in. Without them the missing folder
    // would hold no take.txt, and the run would end quietly before it reached the write.
    CapturedStderr err;
    const auto gone = dir / "gone" / "take.wav";
    EXPECT_TRUE(
        score_recording(gone, timeline, 48000, 480, {.labels = parse_labels(dir / "take.txt"), .renderer = &renderer})
            .empty());
    const std::string head = "[doa-score] scoring failed (FigureError: figure '" +
                             (dir / "gone" / "take_score.png").string() + "': cannot be written (";
    // Only the text up to the opening bracket is compared, since the reason inside it comes from
    // the system and may differ between platforms.
    EXPECT_EQ(err.text().substr(0, head.size()), head);
    EXPECT_EQ(err.text().back(), '\n');
}

}  // namespace
}  // namespace tarkel::doa
