/*
 * Tests the benchmarks window at three levels: the rules that turn one result into text, colour
 * and bar width, the table with its sorting, filtering and relabelling, and the painted pixels.
 * Rows built by small helpers go in through `set_data`; a probe then presses headers, chips and
 * cells and reads back the widgets, the visible order and the number of rebuilds. Many
 * expectations rest on the fixed row order of the shared fixture. Within a test, clicks and data
 * pushes build on each other, so moving one changes what the later checks should see.
 */
#include "views/benchmarks_window.h"

#include "kits/benchmarks.h"
#include "views/tests/benchmarks_window_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolTip>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using kits::ComparisonRow;
using kits::MetricsCell;
using testing::BenchmarksWindowProbe;
using testing::MarkingTranslator;
using testing::test_application;

// A passed run: `mcps` and the five segments, the total their sum.
MetricsCell passed(double mcps, std::int64_t heap = 10, std::int64_t bss = 1) {
    // With the defaults the total is 10 + 4 + 40 + 2 + 1 = 57. The two parameters are the heap and
    // BSS figures, which lets a test vary a sortable column or put a zero in the BSS column.
    MetricsCell c;
    c.mcps = mcps;
    c.retval = 1;
    c.heap_kb = heap;
    c.stack_kb = 4;
    c.text_kb = 40;
    c.data_kb = 2;
    c.bss_kb = bss;
    c.ram_kb = heap + 4 + 40 + 2 + bss;
    return c;
}

// Leaves every figure unset, so `row` computes no load for it even when the platform has a clock.
// The return code alone then decides which status text the row gets.
MetricsCell failed(std::optional<std::int64_t> retval) {
    MetricsCell c;
    c.retval = retval;
    return c;
}

// The class and the label may be empty and the clock absent; each of these is a case the window
// has to handle. The initialiser is positional, so it depends on the order of the members in
// `ComparisonRow`.
ComparisonRow row(std::string id, std::string label, std::string cls, std::optional<double> clock,
                  std::optional<MetricsCell> cell, kits::PlatformDetails details = {}) {
    ComparisonRow r{std::move(id), std::move(label), std::move(details), std::move(cls), clock, std::move(cell), {}};
    // The load exists only when there is a cell, a speed figure and a clock. For example, 68 MCPS
    // on a 600 MHz clock gives 68 * 100 / 600 = 11.33, which the table shows as 11.3 %.
    if (r.cell && r.cell->mcps && clock) r.cpu_load_pct = *r.cell->mcps * 100.0 / *clock;
    return r;
}

// Core comes before Board on purpose for the click test, which expects the tooltip of the first
// row to open with the CPU family.
kits::PlatformDetails board(std::string name) { return {{"Core", "Cortex-M7"}, {"Board", std::move(name)}}; }

// Every status and missing field: a green, an amber and a red load, a platform without a clock,
// memory that does not fit, a failed run, no run, and a platform the platforms file lacks.
std::vector<ComparisonRow> fixture() {
    // Tests address these rows by position: 0 to 2 have bars, 3 has a figure without a bar, and 4
    // to 6 show a status. Inserting or reordering a row breaks those indices, the chip counts and
    // the erase offsets used further down.
    return {
        row("rt1062", "Cortex-M7 (RT1062)", "Cortex-M", 600.0, passed(68.0), board("EVK 1062")),
        row("h7", "Cortex-M7 (STM32H7)", "Cortex-M", 100.0, passed(65.0, 12), board("Nucleo H7")),
        row("m55", "Cortex-M55", "Cortex-M", 100.0, passed(90.0, 30, 0), board("AE3")),
        row("a53", "Cortex-A53", "Cortex-A", std::nullopt, passed(120.0, 64), board("Pi 3")),
        row("hifi4", "HiFi4", "Xtensa HiFi", 400.0, failed(-4), board("DSP kit")),
        row("lx7", "LX7", "Xtensa LX", 240.0, failed(0), board("S3 kit")),
        row("bare", "", "", std::nullopt, std::nullopt),
    };
}

// The application before the window: members are built before a constructor's body.
struct Application {
    Application() { test_application(); }
};

// The probe keeps a reference to the window, so `window` has to be declared first: members are
// constructed in that order and destroyed in reverse.
struct Window : Application {
    BenchmarksWindow window;
    BenchmarksWindowProbe probe{window};

    // Reads the texts from the top row down as displayed. A cell without an item and an item with
    // empty text both come back as an empty string, so a blank in an expected list does not tell
    // the two apart.
    [[nodiscard]] QStringList column(int col) const {
        QStringList texts;
        for (int r = 0; r < probe.table()->rowCount(); ++r) {
            const QTableWidgetItem* item = probe.table()->item(r, col);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }
    // Takes the platform ids from the window's own filtered and sorted list rather than from the
    // table's cells, so order checks do not depend on labels.
    [[nodiscard]] std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const ComparisonRow& r : window._ordered()) out.push_back(r.platform);
        return out;
    }
};

// ---- what a row shows ----

TEST(BenchmarksCells, RunsColoursBarsAndStatusFollowTheirRules) {
    test_application();
    struct RunsRow {
        const char* name;
        ComparisonRow r;
        bool runs;
    };
    // Overwrites the load that `row` computed, so load and cell can disagree. That isolates each
    // condition: one case has a load of 10 but no cell, another has a passed cell but no load.
    auto with_load = [](std::optional<MetricsCell> cell, std::optional<double> load) {
        ComparisonRow r = row("p", "P", "C", 100.0, std::move(cell));
        r.cpu_load_pct = load;
        return r;
    };
    // A platform runs the configuration when its run passed and its load is below 100 or unknown.
    // The limit itself is excluded: 99.99 runs, 100.0 does not.
    for (const RunsRow& t : std::vector<RunsRow>{
             {"100.0 does not run", with_load(passed(100.0), 100.0), false},
             {"99.99 runs", with_load(passed(99.99), 99.99), true},
             {"250 does not run", with_load(passed(250.0), 250.0), false},
             {"no clock runs", with_load(passed(5.0), std::nullopt), true},
             {"0.0 runs", with_load(passed(0.0), 0.0), true},
             {"no cell never runs", with_load(std::nullopt, 10.0), false},
             {"a failed run never runs", with_load(failed(0), std::nullopt), false},
         }) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(BenchmarksWindow::_runs(t.r), t.runs);
    }
    // Green ends just below 60, amber covers 60 up to just below 80, and red starts at 80. The
    // unrounded value decides, so 59.99 stays green although it reads 60.0 with one decimal.
    for (const auto& [pct, colour] : std::vector<std::pair<double, const char*>>{{59.95, "#5cb85c"},
                                                                                 {59.99, "#5cb85c"},
                                                                                 {60.0, "#f0ad4e"},
                                                                                 {79.99, "#f0ad4e"},
                                                                                 {80.0, "#d9534f"},
                                                                                 {130.0, "#d9534f"}}) {
        SCOPED_TRACE(pct);
        EXPECT_EQ(BenchmarksWindow::_load_color(pct), colour);
    }
    // Halves round to the even neighbour: 10 * 0.25 = 2.5 gives 2, 14 * 0.25 = 3.5 gives 4, and
    // 0.5 gives 0. Fractions are held within 0 and 1, a NaN fills the track, and a negative track
    // width comes back unchanged instead of being raised to 0.
    for (const auto& [inner, fraction, width] :
         std::vector<std::tuple<int, double, int>>{{10, 0.25, 2},
                                                   {14, 0.25, 4},
                                                   {2, 0.25, 0},
                                                   {100, 1.5, 100},
                                                   {100, -0.5, 0},
                                                   {100, std::numeric_limits<double>::quiet_NaN(), 100},
                                                   {0, 1.0, 0},
                                                   {-3, 1.0, -3}}) {
        SCOPED_TRACE(std::to_string(inner) + " x " + std::to_string(fraction));
        EXPECT_EQ(BarDelegate::bar_width(inner, fraction), width);
    }
    const BenchmarksWindow window;
    using P = std::pair<QString, QString>;
    const P fits{"Does not fit in memory", "This configuration does not fit in the memory of this platform."};
    const P failed_run{"Did not pass", "This configuration did not pass the benchmark on this platform."};
    // Codes -3, -4 and -5 all mean the memory text. Any other result without figures counts as not
    // passed, including a return code of 1 with no MCPS and a cell with nothing in it; the third
    // text is for a row that has no cell at all.
    for (const auto& [name, cell, expected] : std::vector<std::tuple<const char*, std::optional<MetricsCell>, P>>{
             {"-3", failed(-3), fits},
             {"-4", failed(-4), fits},
             {"-5", failed(-5), fits},
             {"-2", failed(-2), failed_run},
             {"0", failed(0), failed_run},
             {"1 without MCPS", failed(1), failed_run},
             {"an empty cell", MetricsCell{}, failed_run},
             {"no cell", std::nullopt,
              P{"Not benchmarked", "This configuration was not benchmarked on this platform."}}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(window._status_text(row("p", "P", "C", 1.0, cell)), expected);
    }
}

TEST(BenchmarksCells, DescribesAPlatformInFileOrderEscaped) {
    test_application();
    const BenchmarksWindow window;
    // Covers the renamed keys (MCU, Core and OS get display names), keys shown as they are, and an
    // empty value, which still gets its line. The first value holds all five characters that HTML
    // escaping has to replace, since the tip is rich text.
    const ComparisonRow r = row("p", "P", "C", 1.0, std::nullopt,
                                {{"MCU", "i.MX <RT> & \"1062\" 'A'"},
                                 {"Core", "Cortex-M7"},
                                 {"Vendor", "NXP"},
                                 {"board", "lower case is another column"},
                                 {"OS", ""}});
    EXPECT_EQ(window._platform_tip(r).toStdString(),
              "<b>CPU:</b> i.MX &lt;RT&gt; &amp; &quot;1062&quot; &#x27;A&#x27;<br><b>CPU Family:</b> Cortex-M7<br>"
              "<b>Vendor:</b> NXP<br><b>board:</b> lower case is another column<br><b>Operating System:</b> ");
    // No details means an empty tip, with no leftover markup.
    EXPECT_EQ(window._platform_tip(row("p", "P", "C", 1.0, std::nullopt)), "");
}

// ---- the table ----

TEST(BenchmarksTable, FillsEveryRowWithItsFiguresOrItsStatus) {
    Window w;
    // The header fields are the kit, the mode and a settings line, in that order. They carry
    // markup characters because the title label is rich text and must escape them, while the
    // window title is plain text and must show `&` as it is.
    w.window.set_data(fixture(), {"Tarkel <Quad>", "Beam & Co", "48 kHz · 'gain' 3"});
    EXPECT_EQ(w.probe.title()->text().toStdString(),
              "<b>Tarkel &lt;Quad&gt; · Beam &amp; Co</b><br>48 kHz · &#x27;gain&#x27; 3");
    EXPECT_EQ(w.window.windowTitle(), "CPU Benchmarks — Beam & Co");
    QTableWidget& t = *w.probe.table();
    ASSERT_EQ(t.rowCount(), 7);
    // The sign after the label marks rows that have a description to show. The last row has
    // neither label nor details, so it falls back to its platform id and carries no sign.
    EXPECT_EQ(w.column(0), (QStringList{"Cortex-M7 (RT1062) ⓘ", "Cortex-M7 (STM32H7) ⓘ", "Cortex-M55 ⓘ", "Cortex-A53 ⓘ",
                                        "HiFi4 ⓘ", "LX7 ⓘ", "bare"}));
    EXPECT_TRUE(t.item(0, 0)->font().bold());
    EXPECT_EQ(t.item(6, 0)->toolTip(), "") << "a platform the file lacks has no description";
    EXPECT_EQ(w.column(1), (QStringList{"EVK 1062", "Nucleo H7", "AE3", "Pi 3", "DSP kit", "S3 kit", ""}));
    // With a clock the cell reads speed, clock and load; without one only the speed is left, as in
    // "120". Rows that have no figures carry their status text in this same column.
    EXPECT_EQ(w.column(2), (QStringList{"68 / 600 (11.3 %)", "65 / 100 (65.0 %)", "90 / 100 (90.0 %)", "120",
                                        "Does not fit in memory", "Did not pass", "Not benchmarked"}));
    EXPECT_EQ(w.column(3), (QStringList{"10", "12", "30", "64", "", "", ""}));
    EXPECT_EQ(w.column(7), (QStringList{"1", "1", "0", "1", "", "", ""})) << "0 KiB is a figure";
    // The delegate gets the load as a share of 1 rather than as a percentage: 68 / 600 is about
    // 0.113.
    EXPECT_DOUBLE_EQ(t.item(0, 2)->data(BAR_FRACTION_ROLE).toDouble(), 68.0 / 600.0);
    EXPECT_EQ(t.item(1, 2)->data(BAR_COLOR_ROLE).toString(), "#f0ad4e");
    EXPECT_FALSE(t.item(3, 2)->data(BAR_FRACTION_ROLE).isValid()) << "no clock, no bar";
    EXPECT_EQ(t.item(0, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    // The status starts at column 2 and covers the remaining seven of the nine columns, up to the
    // total.
    for (int r = 4; r < 7; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(t.columnSpan(r, 2), 7);
        EXPECT_TRUE(t.item(r, 2)->font().italic());
        EXPECT_EQ(t.item(r, 2)->foreground().color(), QColor("#888888"));
    }
    EXPECT_EQ(t.columnSpan(0, 2), 1);

    // A missing figure reads N/A; an over-full load shows its own share with a full bar.
    ComparisonRow partial = row("x", "X", "C", 50.0, passed(65.0));
    // Clears the stack figure of an otherwise passed run, so the row keeps its other figures and
    // only column 4 has nothing to show. The load of this row is 65 * 100 / 50 = 130 %, while its
    // bar fraction is held at 1.0.
    partial.cell->stack_kb.reset();
    // Without a kit, a mode or a settings line, the title has no separator dot and no line break,
    // and the window title has no dash.
    w.window.set_data({partial}, {std::nullopt, "", ""});
    EXPECT_EQ(w.column(2), QStringList{"65 / 50 (130.0 %)"});
    EXPECT_DOUBLE_EQ(t.item(0, 2)->data(BAR_FRACTION_ROLE).toDouble(), 1.0);
    EXPECT_EQ(w.column(4), QStringList{"N/A"});
    EXPECT_EQ(t.columnSpan(0, 2), 1) << "last fill's spans are gone";
    EXPECT_EQ(w.probe.title()->text(), "<b></b>");
    EXPECT_EQ(w.window.windowTitle(), "CPU Benchmarks");
    // A mode name that ends in a dash loses it, so the window title does not trail off. An empty
    // row list also swaps the table for the message label.
    w.window.set_data({}, {std::nullopt, "Omni — ", ""});
    EXPECT_EQ(w.window.windowTitle(), "CPU Benchmarks — Omni");
    EXPECT_TRUE(w.probe.table()->isHidden());
    EXPECT_FALSE(w.probe.empty()->isHidden());
    EXPECT_EQ(w.probe.empty()->text(), "No benchmarks for this mode.");
}

TEST(BenchmarksTable, SortsStablyWithMissingValuesLastBothWays) {
    Window w;
    // Loads are 50, 20, none, none and 20, and heaps are 8, 8, 16, none and 4. Each sort therefore
    // meets both a tie and a missing value, the two cases where a plain reversed comparison would
    // give the wrong descending order.
    std::vector<ComparisonRow> rows{
        row("a", "M7", "C", 100.0, passed(50.0, 8), board("Same")),
        row("b", "M55", "C", 100.0, passed(20.0, 8), board("")),
        row("c", "m4", "C", std::nullopt, passed(30.0, 16), board("Alpha")),
        row("d", "", "C", 100.0, std::nullopt, board("Same")),
        row("e", "A9", "C", 100.0, passed(20.0, 4), {}),
    };
    w.window.set_data(rows, {});
    // Until a header is clicked the rows stay in the order they were pushed and no sort arrow
    // shows.
    EXPECT_FALSE(w.probe.table()->horizontalHeader()->isSortIndicatorShown());
    using V = std::vector<std::string>;
    struct Step {
        int col;
        V order;
        bool desc;
    };
    // The steps run on one window, so each click starts from the sort the previous step left.
    // Clicking the same column flips the direction, and clicking another one starts ascending.
    for (const Step& s : std::vector<Step>{
             {2, {"b", "e", "a", "c", "d"}, false},  // load: ties b, e in row order; no clock, no cell last
             {2, {"a", "b", "e", "c", "d"}, true},   // descending keeps the ties' order and the missing last
             {2, {"b", "e", "a", "c", "d"}, false},  // the third click ascends again
             {3, {"e", "a", "b", "c", "d"}, false},  // a new column starts ascending; heap ties a, b
             {3, {"c", "a", "b", "e", "d"}, true},
             {0, {"e", "b", "a", "c", "d"}, false},  // capitals first, "M55" before "M7"; an empty label last
             {1, {"c", "a", "d", "b", "e"}, false},  // boards: empty and absent ones last
         }) {
        SCOPED_TRACE(s.col);
        w.probe.click_header(s.col);
        EXPECT_EQ(w.ids(), s.order);
        const QHeaderView* header = w.probe.table()->horizontalHeader();
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), s.col);
        EXPECT_EQ(header->sortIndicatorOrder(), s.desc ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    // New rows keep the sort.
    w.probe.click_header(1);
    // The click just before this was the second in a row on the board column, so the sort is now
    // descending. The new board "Zulu" has to come first, while the two rows without a board stay
    // last.
    rows.push_back(row("f", "Z", "C", 100.0, passed(1.0), board("Zulu")));
    w.window.set_data(rows, {});
    EXPECT_EQ(w.ids(), (V{"f", "a", "d", "c", "b", "e"}));
    EXPECT_EQ(w.column(1).front(), "Zulu");
}

TEST(BenchmarksTable, ChipsFilterByClassWithOneRebuildPerChange) {
    Window w;
    w.window.show();
    // Reads the counter after showing the window, so any fill caused by that is not charged to the
    // data push.
    const std::size_t before = w.probe.fills();
    w.window.set_data(fixture(), {});
    EXPECT_EQ(w.probe.fills(), before + 1) << "one per push";
    std::vector<std::string> names;
    // Chips appear in the order in which their classes first occur, each with its row count. The
    // counts add up to six of the seven rows, because a row with an empty class gets no chip.
    for (const auto& [cls, chip] : w.probe.class_btns()) names.push_back(chip->text().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Cortex-M (3)", "Cortex-A (1)", "Xtensa HiFi (1)", "Xtensa LX (1)"}));
    for (QPushButton* chip : {w.probe.all_btn(), w.probe.chip("Cortex-A")}) {
        EXPECT_EQ(chip->objectName(), "benchClassChip");
        EXPECT_TRUE(chip->isCheckable());
        EXPECT_EQ(chip->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(chip->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(chip->styleSheet(), QString::fromUtf8(BenchmarksWindow::CHIP_STYLE.data()));
        EXPECT_TRUE(chip->isVisible());
    }
    EXPECT_EQ(w.probe.chip("Cortex-M")->toolTip(), "Show this class of platform; pick several to combine them.");
    EXPECT_EQ(w.probe.all_btn()->toolTip(), "Show every class of platform.");
    EXPECT_TRUE(w.probe.all_btn()->isChecked());

    std::size_t fills = w.probe.fills();
    w.probe.chip("Cortex-M")->click();
    w.probe.chip("Cortex-A")->click();
    EXPECT_EQ(w.probe.fills(), fills + 2);
    // Chips combine as a union, and the rows keep their original order whatever the order of the
    // clicks.
    EXPECT_EQ(w.ids(), (std::vector<std::string>{"rt1062", "h7", "m55", "a53"}));
    EXPECT_FALSE(w.probe.all_btn()->isChecked());
    w.probe.chip("Xtensa LX")->click();
    fills = w.probe.fills();
    w.probe.all_btn()->click();
    EXPECT_EQ(w.probe.fills(), fills + 1) << "All turns three chips off with one rebuild";
    EXPECT_TRUE(w.probe.classes_on().empty());
    EXPECT_TRUE(w.probe.all_btn()->isChecked());
    // Qt would uncheck a checkable button on this second click, so the window has to set it back;
    // otherwise no chip would look active while every row is shown.
    w.probe.all_btn()->click();
    EXPECT_TRUE(w.probe.all_btn()->isChecked()) << "All never turns itself off";
    EXPECT_EQ(w.ids().size(), 7u) << "rows without a class show while no chip is on";

    // The same classes with other counts keep the chips and the filter; a class that goes is pruned.
    w.probe.chip("Cortex-A")->click();
    w.probe.chip("Xtensa HiFi")->click();
    // Kept to compare object identity after the next push: chips are reused while the set of
    // classes stays the same, and only their counts change.
    QPushButton* cortex_a = w.probe.chip("Cortex-A");
    std::vector<ComparisonRow> fewer = fixture();
    // Removes the STM32H7 row, which lowers Cortex-M from 3 to 2 but removes no class. After this
    // the HiFi4 row sits at index 3, which is what the next erase relies on.
    fewer.erase(fewer.begin() + 1);
    w.window.set_data(fewer, {});
    EXPECT_EQ(w.probe.chip("Cortex-A"), cortex_a) << "the same chip objects";
    EXPECT_EQ(w.probe.chip("Cortex-M")->text(), "Cortex-M (2)");
    EXPECT_TRUE(cortex_a->isChecked());
    fewer.erase(fewer.begin() + 3);  // HiFi goes
    w.window.set_data(fewer, {});
    // If the vanished class stayed in the filter, no chip would be left to turn it off.
    EXPECT_EQ(w.probe.classes_on(), (std::set<std::string>{"Cortex-A"}));
    EXPECT_EQ(w.probe.chip("Xtensa HiFi"), nullptr);

    // One class left: its chip hides with All, and still filters.
    w.window.set_data({row("a53", "Cortex-A53", "Cortex-A", 1.0, passed(1.0)), row("bare", "", "", 1.0, std::nullopt)},
                      {});
    ASSERT_EQ(w.probe.class_btns().size(), 1u);
    EXPECT_FALSE(w.probe.chip("Cortex-A")->isVisible());
    EXPECT_FALSE(w.probe.all_btn()->isVisible());
    // The filter on Cortex-A survives although its chip is hidden, so the row without a class
    // stays out.
    EXPECT_EQ(w.ids(), std::vector<std::string>{"a53"});
}

TEST(BenchmarksTable, TheRunsBoxFiltersAtOnce) {
    Window w;
    w.window.set_data(fixture(), {});
    const std::size_t fills = w.probe.fills();
    w.probe.only_runs()->setChecked(true);
    EXPECT_EQ(w.probe.fills(), fills + 1);
    // Loads of 11.3, 65 and 90 are below 100, and the Cortex-A53 counts as running because its
    // load is unknown. The two failed runs and the platform without a run drop out.
    EXPECT_EQ(w.ids(), (std::vector<std::string>{"rt1062", "h7", "m55", "a53"}));
    w.window.set_data(fixture(), {});
    EXPECT_TRUE(w.probe.only_runs()->isChecked());
    EXPECT_EQ(w.probe.table()->rowCount(), 4);
    // The only row of this class is a failed run, so box and chip together leave nothing. The
    // message label is for a mode without data, which is a different state.
    w.probe.chip("Xtensa LX")->click();
    EXPECT_EQ(w.probe.table()->rowCount(), 0);
    EXPECT_FALSE(w.probe.table()->isHidden()) << "filtered to nothing, the table stays";
}

TEST(BenchmarksTable, AClickAnywhereInAStatusSpanShowsItsTooltip) {
    Window w;
    w.window.set_data(fixture(), {});
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTableWidget& t = *w.probe.table();
    // Row 4 is the HiFi4 row, whose status item sits in column 2. Column 6 has no figure of its
    // own, so the click must lead back to the spanning item; the run's code -4 selects the memory
    // text.
    const QRect inside_span = t.visualRect(t.model()->index(4, 6));
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, inside_span.center());
    EXPECT_TRUE(testing::pump_until([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), "This configuration does not fit in the memory of this platform.");
    QToolTip::hideText();
    w.probe.click_cell(0, 0);
    EXPECT_EQ(QToolTip::text().left(21).toStdString(), "<b>CPU Family:</b> Co");
    QToolTip::hideText();
    // Qt hides a tooltip with a short delay, so without this wait the last check could still see
    // the old one.
    testing::pump_until([] { return !QToolTip::isVisible(); });
    w.probe.click_cell(0, 1);
    w.probe.click_cell(0, 3);
    EXPECT_FALSE(QToolTip::isVisible()) << "board and figure cells carry no tooltip";
}

TEST(BenchmarksTable, ALanguageChangeRelabelsEverythingButTheUnitAndKeepsTheState) {
    Window w;
    w.window.set_data(fixture(), {"Kit", "Mode", ""});
    // Two clicks on the same header give a descending sort on column 2. Together with the chip and
    // the box this is state that differs from the defaults, so a reset during relabelling would
    // show.
    w.probe.click_header(2);
    w.probe.click_header(2);
    w.probe.chip("Cortex-M")->click();
    w.probe.only_runs()->setChecked(true);
    const std::vector<std::string> order = w.ids();
    const std::size_t fills = w.probe.fills();

    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Qt posts the language change to the top-level widgets, so it has to be delivered here before
    // any label is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const auto mark = [](const char* text) { return MarkingTranslator::mark(text); };
    QStringList labels;
    for (int c = 0; c < 9; ++c) labels << w.probe.table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(labels, (QStringList{mark("Platform"), mark("Board"), mark("MCPS / CPU Freq"), mark("Heap") + " (KiB)",
                                   mark("Stack") + " (KiB)", mark("Text (code)") + " (KiB)", mark("Data") + " (KiB)",
                                   mark("BSS") + " (KiB)", mark("Total RAM") + " (KiB)"}));
    EXPECT_EQ(w.probe.table()->horizontalHeaderItem(1)->toolTip(), "");
    EXPECT_EQ(w.probe.table()->horizontalHeaderItem(8)->toolTip(), mark("Heap + stack + code + data + BSS."));
    EXPECT_EQ(w.probe.only_runs()->text(), mark("Only platforms it runs on"));
    EXPECT_EQ(w.probe.chip("Cortex-M")->toolTip(), mark("Show this class of platform; pick several to combine them."));
    EXPECT_EQ(w.probe.chip("Cortex-M")->text(), "Cortex-M (3)") << "a chip's face is no translated text";
    EXPECT_EQ(w.window.close_btn()->text(), mark("Close"));
    EXPECT_EQ(w.window.windowTitle(), mark("CPU Benchmarks") + " — Mode");
    EXPECT_EQ(w.probe.fills(), fills + 1) << "exactly one rebuild";
    EXPECT_EQ(w.ids(), order);
    EXPECT_EQ(w.probe.sort_col(), 2);
    EXPECT_TRUE(w.probe.sort_desc());
    EXPECT_TRUE(w.probe.only_runs()->isChecked());
    EXPECT_TRUE(w.probe.chip("Cortex-M")->isChecked());
    // The recorded lookups live in the translator object and stay readable after it is removed.
    QCoreApplication::removeTranslator(&translator);

    // The contexts: segment names come from the pane's, Board, Close and the note from the dialog's.
    std::set<std::pair<std::string, std::string>> asked;
    // The set drops repeated lookups, leaving each pair of context and source text once. The
    // context matters because translations are found by both, so a label asked for in the wrong
    // context would stay untranslated.
    for (const auto& lookup : translator.lookups()) asked.insert({lookup.context, lookup.source});
    for (const auto& expected :
         std::vector<std::pair<std::string, std::string>>{{"ProcessorPane", "Heap"},
                                                          {"ProcessorPane", "BSS"},
                                                          {"BenchmarkingDialog", "Board"},
                                                          {"BenchmarkingDialog", "Close"},
                                                          {"BenchmarkingDialog", "CPU Family"},
                                                          {"BenchmarksWindow", "Total RAM"},
                                                          {"BenchmarksWindow", "Only platforms it runs on"}}) {
        EXPECT_TRUE(asked.contains(expected)) << expected.first << " / " << expected.second;
    }
    EXPECT_FALSE(asked.contains({"BenchmarksWindow", "Heap"}));
}

// ---- pixels ----

// A window over the shipped stand-in tables says "stand-in" at the right end of the chip row, in
// amber ink, with the tables' note as its tooltip; over a maker's tables it says nothing.
TEST(BenchmarksPixels, StandInFiguresAreMarkedInTheWindow) {
    // The marker text follows other words here, so a platform must be recognised even when its
    // note holds more than the marker.
    const std::string note = "nominal core and clock; " + std::string(kits::STAND_IN_NOTE);
    const kits::PlatformDetails stand_in{{"Core", "Arm Cortex M7"}, {"Note", note}};
    const QColor amber("#a05a00");
    struct Case {
        const char* name;
        std::vector<ComparisonRow> rows;
        bool marked;
    };
    // The mark belongs to figures, not to platforms: the third case has the same note but no run,
    // so there is no figure to mark.
    const std::vector<Case> cases = {
        {"stand-in tables", {row("m7", "Arm Cortex M7", "Cortex-M", 600.0, passed(13.2), stand_in)}, true},
        {"a maker's tables", fixture(), false},
        {"a stand-in platform without a run",
         {row("m7", "Arm Cortex M7", "Cortex-M", 600.0, std::nullopt, stand_in)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.window.set_data(c.rows, {"Tarkel Quad", "Delay and Sum", ""});
        w.window.show();
        testing::pump_for(std::chrono::milliseconds(20));
        const QImage picture = w.window.grab().toImage();
        const int amber_pixels =
            testing::count_pixels(picture, [&](QColor px) { return testing::near(px, amber, 40); });
        EXPECT_EQ(w.probe.stand_in()->isVisible(), c.marked);
        if (!c.marked) {
            EXPECT_EQ(amber_pixels, 0);
            continue;
        }
        EXPECT_GT(amber_pixels, 10);
        EXPECT_EQ(w.probe.stand_in()->text(), "stand-in");
        EXPECT_EQ(w.probe.stand_in()->toolTip(), QString::fromStdString(note));
        EXPECT_GT(w.probe.stand_in()->x(), w.probe.all_btn()->geometry().right());
        EXPECT_LT(w.probe.stand_in()->geometry().bottom(), w.probe.table()->y()) << "above the table";
    }
}

TEST(BenchmarksPixels, EachBarBlendsItsColourFromTheLeftForItsShareWithItsTextBesideIt) {
    Window w;
    // The size is fixed so that the load column has room for both a bar and its text; the width
    // check below depends on it.
    w.window.resize(1200, 420);
    w.window.set_data(fixture(), {"Kit", "Mode", ""});
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    testing::pump_for(std::chrono::milliseconds(50));
    QTableWidget& t = *w.probe.table();
    const QImage shot = testing::grab_png(t, "benchmarks_window_bars");
    // `visualRect` answers in viewport coordinates, while the picture covers the whole table with
    // its header. This offset moves a cell's rectangle into the picture.
    const QPoint origin = t.viewport()->mapTo(&t, QPoint(0, 0));
    const QColor base = t.palette().color(QPalette::Base);
    const QColor alternate = t.palette().color(QPalette::AlternateBase);
    // The colour a bar of `name` at alpha 110 makes over the row's background.
    auto blended = [&](const char* name, int r) {
        const QColor bar(name);
        const QColor under = r % 2 ? alternate : base;
        // Integer alpha blending, with 127 added before the division to round to nearest. A red of
        // 92 over a white 255 gives (92 * 110 + 255 * 145 + 127) / 255 = 185.
        auto mix = [](int b, int u) { return (b * 110 + u * (255 - 110) + 127) / 255; };
        return QColor(mix(bar.red(), under.red()), mix(bar.green(), under.green()), mix(bar.blue(), under.blue()));
    };
    // Allows three steps per channel, which absorbs rounding differences between this formula and
    // the painter.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    struct Bar {
        int row;
        const char* colour;
        double fraction;
    };
    for (const Bar& b : std::vector<Bar>{{0, "#5cb85c", 68.0 / 600.0}, {1, "#f0ad4e", 0.65}, {2, "#d9534f", 0.9}}) {
        SCOPED_TRACE(b.row);
        const QRect cell = t.visualRect(t.model()->index(b.row, 2)).translated(origin);
        const QTableWidgetItem& item = *t.item(b.row, 2);
        // The track is what the cell has left once the text's width is set aside, so it must be
        // measured in the item's own font to match what was painted.
        const QRect inner = BarDelegate::bar_track(cell, QFontMetrics(item.font()).horizontalAdvance(item.text()));
        // At 60 pixels the shortest bar is 60 * 68 / 600 = 6.8, rounded to 7. The samples at +3
        // and +4 then lie inside it and the one at +10 outside; on a much narrower track they
        // would no longer tell the bar from its surroundings.
        ASSERT_GE(inner.width(), 60) << "room for the bar beside the text";
        const int width = BarDelegate::bar_width(inner.width(), b.fraction);
        const QColor want = blended(b.colour, b.row);
        const int y = inner.top() + 1;  // above the text's glyphs
        EXPECT_TRUE(near(shot.pixelColor(inner.left() + 3, y), want))
            << shot.pixelColor(inner.left() + 3, y).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(inner.left() + width - 3, y), want));
        EXPECT_FALSE(near(shot.pixelColor(inner.left() + width + 3, y), want)) << "the bar ends at its share";
        EXPECT_FALSE(near(shot.pixelColor(inner.left() - 2, y), want)) << "nothing left of the inner rectangle";
        const auto dark = [](QColor c) { return c.lightness() < 90; };
        // Only text is dark enough to count here, so any hit between the cell's left edge and the
        // end of the track would mean a figure drawn over the bar.
        EXPECT_EQ(testing::count_pixels(shot, dark,
                                        QRect(cell.left(), cell.top(), inner.right() + 1 - cell.left(), cell.height())),
                  0)
            << "no figure over the bar's track";
        EXPECT_GT(testing::count_pixels(
                      shot, dark, QRect(inner.right() + 1, cell.top(), cell.right() - inner.right(), cell.height())),
                  20)
            << "the figures beside it, whole";
    }
    // Row 3 has a figure but no clock, and rows 4 to 6 carry a status.
    for (int r = 3; r < 7; ++r) {
        SCOPED_TRACE(r);
        const QRect cell = t.visualRect(t.model()->index(r, 2)).translated(origin);
        const int coloured = testing::count_pixels(
            shot,
            [&](QColor c) {
                // Checks the three load colours and also #4a90d9, which no load maps to, each
                // blended over this row's own background.
                return near(c, blended("#5cb85c", r)) || near(c, blended("#f0ad4e", r)) ||
                       near(c, blended("#d9534f", r)) || near(c, blended("#4a90d9", r));
            },
            cell);
        EXPECT_EQ(coloured, 0) << "no bar in a status or clock-less row";
    }
}

}  // namespace
}  // namespace tarkel::views
