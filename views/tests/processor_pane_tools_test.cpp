/*
 * Checks how the track pane presents benchmark rows and polar requests: label texts, tooltips,
 * button states, inked pixels and two child windows. A case feeds the pane through
 * set_benchmarks(), set_metrics_shown() or set_polar(), then reads the widgets back through a
 * probe. Small builders make the cells, rows and requests, so the expected strings are constants
 * worked out from their numbers. Language changes and window deletion go through Qt's event
 * handling, so those cases pump or send events before they look. Windows are held in QPointer,
 * which turns null on deletion and so tells a forgotten window from a destroyed one.
 */
#include "kits/benchmarks.h"
#include "kits/tarkel_metrics.h"
#include "polar/polar_records.h"
#include "views/benchmarks_window.h"
#include "views/polar_pattern_window.h"
#include "views/processor_pane.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The track pane's cost cells, its Benchmarks window and its polar button with the Polar Pattern
// window it opens.
namespace tarkel::views {
namespace {

using kits::ComparisonRow;
using kits::MetricsCell;
using polar::PolarRequest;
using testing::count_pixels;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::ProcessorPaneProbe;
using testing::pump_until;
using testing::test_application;

// The latency cell shows this tooltip when no row has a cell; the platform texts below belong to
// the CPU and RAM cells. In the case table, codes -3, -4 and -5 give the does-not-fit text, 0 and
// -6 the did-not-pass text.
const QString NO_RATE_DATA = "No data available for this (algorithm, sample rate) combination.";
const QString NO_PLATFORM_DATA = "No data available for this (algorithm, platform, sample rate) combination.";
const QString DOES_NOT_FIT = "This configuration does not fit in the memory of the selected platform.";
const QString DID_NOT_PASS = "This configuration did not pass the benchmark on the selected platform.";
const QString MCPS_TIP =
    "Million Cycles Per Second consumed by this algorithm at the selected sample rate on the selected platform. "
    "Lower is better.";

// A passed run at 48 kHz: frames of 64 samples (1.3333 ms) and 24 samples (0.5 ms) of algorithmic
// latency, so 152 samples (3.1667 ms) in all; 123 KiB of memory with the data segment not reported.
MetricsCell passed(double mcps = 68.0) {
    MetricsCell cell;
    cell.mcps = mcps;
    cell.frame_size_samples = 64;
    cell.algorithmic_latency_samples = 24;
    cell.sample_rate_hz = 48000;
    cell.heap_kb = 40;
    cell.stack_kb = 8;
    cell.text_kb = 60;
    cell.bss_kb = 15;
    // 40 + 8 + 60 + 15 = 123. The data segment stays unset, so the memory tooltip has to print N/A
    // for it while the cell still shows the total.
    cell.ram_kb = 123;
    cell.retval = 1;
    cell.buffering_ms = 64.0 / 48.0;
    cell.processing_samples = 64;
    cell.processing_ms = 64.0 / 48.0;
    cell.algorithmic_ms = 0.5;
    // Buffering 64, processing 64 and algorithmic 24 add up to 152. At 48 samples per millisecond
    // that is 3.1667 ms, which prints as 3.17.
    cell.latency_samples = 152;
    cell.latency_ms = 152.0 / 48.0;
    return cell;
}

// A run that returned `retval`: the latency of the configuration and no figures.
MetricsCell failed(std::optional<std::int64_t> retval) {
    // Taking the latency fields from passed() lets failed runs be checked against the same
    // FULL_LATENCY_TIP. The MCPS and memory fields are left unset.
    MetricsCell full = passed();
    MetricsCell cell;
    cell.retval = retval;
    cell.frame_size_samples = full.frame_size_samples;
    cell.algorithmic_latency_samples = full.algorithmic_latency_samples;
    cell.buffering_ms = full.buffering_ms;
    cell.processing_samples = full.processing_samples;
    cell.processing_ms = full.processing_ms;
    cell.algorithmic_ms = full.algorithmic_ms;
    cell.latency_samples = full.latency_samples;
    cell.latency_ms = full.latency_ms;
    return cell;
}

// A passed run whose mode reports no algorithmic latency, so the total is unknown too.
MetricsCell without_algorithmic() {
    MetricsCell cell = passed();
    // The algorithmic part and the total are cleared in samples and in milliseconds alike, since
    // the tooltip prints both units. Buffering and processing keep their values, so their lines
    // must still be filled while the other two read N/A.
    cell.algorithmic_latency_samples = cell.latency_samples = std::nullopt;
    cell.algorithmic_ms = cell.latency_ms = std::nullopt;
    return cell;
}

// The platform is the key by which set_benchmarks() chooses a row; the label just repeats it. An
// empty cell means that the platform has no run, which is not the same as a failed run: that one
// has a cell with latency figures.
ComparisonRow row(const std::string& platform, std::optional<MetricsCell> cell) {
    ComparisonRow out;
    out.platform = platform;
    out.label = platform;
    out.cell = std::move(cell);
    return out;
}

const QString FULL_LATENCY_TIP =
    "<b>Total latency</b><br>Input buffering: 1.33 ms (64 samples)<br>Processing: 1.33 ms (64 samples)<br>"
    "Algorithmic: 0.50 ms (24 samples)<br>Total: 3.17 ms (152 samples)";
const QString MEMORY_TIP =
    "<b>Total memory footprint</b><br>Heap: 40 KiB<br>Stack: 8 KiB<br>Text (code): 60 KiB<br>Data: N/A<br>"
    "BSS: 15 KiB";

// Holds a pane ready for a test. Members are built in declaration order, so the QApplication
// exists before the first widget and the probe gets a pane that is already built. The polar
// services are attached in the constructor body, once the members exist.
struct Pane {
    QApplication& application = test_application();  // before any widget
    ProcessorPane pane;
    ProcessorPaneProbe probe{pane};
    testing::HeldPolarServices polar;

    Pane() { pane.set_polar_services(polar.services()); }

    [[nodiscard]] QString latency() const { return probe.latency_label()->text(); }
    [[nodiscard]] QString cpu() const { return probe.cpu_label()->text(); }
    [[nodiscard]] QString ram() const { return probe.ram_label()->text(); }
    [[nodiscard]] QPushButton& polar_button() const { return *probe.polar_btn(); }
    // Presses the polar button the way a user can: only while it is enabled.
    void press_polar() const {
        if (polar_button().isEnabled()) polar_button().click();
    }
};

// What both tool windows are: a shown, non-modal window of its own, the pane's child, without a
// context-help button.
void expect_tool_window(QDialog& window, const ProcessorPane& pane) {
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.parentWidget(), &pane);
    // A widget with a parent is normally embedded in it. isWindow() shows that this one is a
    // window of its own, while the parent link still makes the pane delete it.
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.isModal());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Builds the rich text a cell label must hold, with the caption and its colon in bold and the
// value after it. The two-argument arg() fills both places in one pass, so a percent sign in the
// caption cannot be taken for a placeholder.
QString cell_text(const char* caption, const char* value) {
    return QString("<b>%1:</b> %2").arg(QString::fromUtf8(caption), QString::fromUtf8(value));
}

// ---- cells ----

TEST(ProcessorPaneCosts, TheCellsShowTheRowsFiguresOrSayWhyTheyCannot) {
    struct Case {
        const char* name;
        std::optional<std::vector<ComparisonRow>> rows;  // none: set_benchmarks is never called
        std::optional<std::string> platform;
        const char* latency;
        QString latency_tip;
        const char* cpu;
        QString cpu_tip;
        const char* ram;
        QString ram_tip;
        bool button_on;
    };
    // CPU and RAM come from the row of the chosen platform, but latency comes from the first cell
    // that has one, whatever its platform: with "z" chosen, row a still gives 3.17 ms while CPU
    // and RAM read N/A. The button goes off only when set_benchmarks() was given no cell at all,
    // so it is on before the first call and for failed runs.
    const std::vector<Case> cases = {
        {"before any rows", std::nullopt, "a", "N/A", NO_RATE_DATA, "N/A", NO_PLATFORM_DATA, "N/A", NO_PLATFORM_DATA,
         true},
        {"an empty list", std::vector<ComparisonRow>{}, "a", "N/A", NO_RATE_DATA, "N/A", NO_PLATFORM_DATA, "N/A",
         NO_PLATFORM_DATA, false},
        {"every cell none", std::vector{row("a", std::nullopt), row("b", std::nullopt)}, "a", "N/A", NO_RATE_DATA,
         "N/A", NO_PLATFORM_DATA, "N/A", NO_PLATFORM_DATA, false},
        {"the chosen platform passed", std::vector{row("a", passed()), row("b", passed(12.5))}, "b", "3.17 ms",
         FULL_LATENCY_TIP, "12.5 MCPS", MCPS_TIP, "123 KiB", MEMORY_TIP, true},
        {"a platform no row carries", std::vector{row("a", passed()), row("b", std::nullopt)}, "z", "3.17 ms",
         FULL_LATENCY_TIP, "N/A", NO_PLATFORM_DATA, "N/A", NO_PLATFORM_DATA, true},
        {"no platform", std::vector{row("a", passed())}, std::nullopt, "3.17 ms", FULL_LATENCY_TIP, "N/A",
         NO_PLATFORM_DATA, "N/A", NO_PLATFORM_DATA, true},
        {"the chosen platform has no run", std::vector{row("a", passed()), row("b", std::nullopt)}, "b", "3.17 ms",
         FULL_LATENCY_TIP, "N/A", NO_PLATFORM_DATA, "N/A", NO_PLATFORM_DATA, true},
        {"retval -4: a failed run's latency still shows", std::vector{row("a", failed(-4))}, "a", "3.17 ms",
         FULL_LATENCY_TIP, "N/A", DOES_NOT_FIT, "N/A", DOES_NOT_FIT, true},
        {"retval -3", std::vector{row("a", failed(-3))}, "a", "3.17 ms", FULL_LATENCY_TIP, "N/A", DOES_NOT_FIT, "N/A",
         DOES_NOT_FIT, true},
        {"retval -5", std::vector{row("a", failed(-5))}, "a", "3.17 ms", FULL_LATENCY_TIP, "N/A", DOES_NOT_FIT, "N/A",
         DOES_NOT_FIT, true},
        {"retval 0", std::vector{row("a", failed(0))}, "a", "3.17 ms", FULL_LATENCY_TIP, "N/A", DID_NOT_PASS, "N/A",
         DID_NOT_PASS, true},
        {"retval -6", std::vector{row("a", failed(-6))}, "a", "3.17 ms", FULL_LATENCY_TIP, "N/A", DID_NOT_PASS, "N/A",
         DID_NOT_PASS, true},
        {"retval none is a pass",
         std::vector{row("a",
                         [] {
                             MetricsCell cell = passed();
                             cell.retval = std::nullopt;
                             return cell;
                         }())},
         "a", "3.17 ms", FULL_LATENCY_TIP, "68 MCPS", MCPS_TIP, "123 KiB", MEMORY_TIP, true},
        {"no algorithmic latency", std::vector{row("a", without_algorithmic())}, "a", "N/A",
         "<b>Total latency</b><br>Input buffering: 1.33 ms (64 samples)<br>Processing: 1.33 ms (64 samples)<br>"
         "Algorithmic: N/A<br>Total: N/A",
         "68 MCPS", MCPS_TIP, "123 KiB", MEMORY_TIP, true},
        {"the latency comes from the first cell that has one",
         std::vector{row("a", without_algorithmic()), row("b", passed())}, "a", "3.17 ms", FULL_LATENCY_TIP, "68 MCPS",
         MCPS_TIP, "123 KiB", MEMORY_TIP, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        if (c.rows) p.pane.set_benchmarks(*c.rows, {"Array A", "Beam", "48 kHz"}, c.platform);
        EXPECT_EQ(p.latency(), cell_text("Latency", c.latency));
        EXPECT_EQ(p.probe.latency_label()->toolTip(), c.latency_tip);
        EXPECT_EQ(p.cpu(), cell_text("CPU", c.cpu));
        EXPECT_EQ(p.probe.cpu_label()->toolTip(), c.cpu_tip);
        EXPECT_EQ(p.ram(), cell_text("RAM", c.ram));
        EXPECT_EQ(p.probe.ram_label()->toolTip(), c.ram_tip);
        EXPECT_EQ(p.probe.benchmarks_btn()->isEnabled(), c.button_on);
    }
}

// The shipped stand-in tables' figures are marked "stand-in" beside CPU and RAM, in amber ink,
// the platform's note in its tooltip; a maker's platform, a platform without a run and hidden
// metrics show no mark.
TEST(ProcessorPaneCosts, AStandInPlatformsFiguresAreMarkedBesideThem) {
    Pane p;
    p.pane.resize(1400, 120);
    p.pane.show();
    // The constant is only the tail of this note. The mark therefore cannot depend on the whole
    // note being equal to it, and the tooltip must show the full text, the part in front included.
    const std::string note = "nominal core and clock; " + std::string(kits::STAND_IN_NOTE);
    ComparisonRow stand_in = row("m7", passed());
    stand_in.details = {{"Core", "Arm Cortex M7"}, {"Note", note}};
    ComparisonRow maker = row("h7", passed());
    maker.details = {{"Core", "Cortex-M7"}, {"Note", "measured on the Nucleo board"}};
    ComparisonRow no_run = row("m33", std::nullopt);
    no_run.details = stand_in.details;
    const QColor amber("#a05a00");
    // Events are handled for 20 ms first, so that layout and repaint after the last call are in
    // the picture. Amber is (160, 90, 0) and text edges are blended with the background, so a
    // channel may be off by 40: (130, 110, 30) counts, (210, 90, 0) does not.
    const auto mark_pixels = [&] {
        testing::pump_for(std::chrono::milliseconds(20));
        const QImage picture = p.pane.grab().toImage();
        return testing::count_pixels(picture, [&](QColor c) { return testing::near(c, amber, 40); });
    };
    p.pane.set_benchmarks({stand_in, maker, no_run}, {}, "m7");
    // The pointer is kept across the later set_benchmarks() calls, so the pane has to update this
    // label in place rather than build a new one.
    QLabel* mark = p.probe.stand_in_label();
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), "stand-in");
    EXPECT_EQ(mark->toolTip(), QString::fromStdString(note));
    EXPECT_GT(mark->x(), p.probe.ram_label()->geometry().right()) << "beside the RAM figure";
    EXPECT_GT(mark_pixels(), 10);

    for (const char* platform : {"h7", "m33"}) {
        SCOPED_TRACE(platform);
        p.pane.set_benchmarks({stand_in, maker, no_run}, {}, platform);
        EXPECT_FALSE(mark->isVisible());
        EXPECT_EQ(mark_pixels(), 0);
    }
    // Back to the marked platform first: otherwise the mark would be hidden already, and hiding
    // the metrics would prove nothing.
    p.pane.set_benchmarks({stand_in, maker, no_run}, {}, "m7");
    p.pane.set_metrics_shown(false);
    EXPECT_FALSE(mark->isVisible()) << "with CPU and RAM hidden";
    p.pane.set_metrics_shown(true);
    EXPECT_TRUE(mark->isVisible());
}

TEST(ProcessorPaneCosts, FiguresAreWrittenInTheirFixedForms) {
    struct Case {
        const char* name;
        MetricsCell cell;
        const char* latency;
        const char* cpu;
        const char* ram;
    };
    // Overrides the total latency alone, so the parts no longer add up to it; the label has to
    // print latency_ms itself and not a sum.
    const auto with = [](double latency_ms, double mcps, std::int64_t ram_kb) {
        MetricsCell cell = passed(mcps);
        cell.latency_ms = latency_ms;
        cell.ram_kb = ram_kb;
        return cell;
    };
    // The latency form is picked from the unrounded value: 9.999 is below 10, so it gets two
    // decimals and prints as 10.00, while 10.0 gets one. %g drops trailing zeros, so 68.0 prints
    // as 68, and it rounds 123.4567 to 123.457. Memory is not scaled up: 2048 stays in KiB.
    const std::vector<Case> cases = {
        {"below 10 ms: two decimals", with(9.999, 68.0, 123), "10.00 ms", "68 MCPS", "123 KiB"},
        {"from 10 ms: one decimal", with(10.0, 12.5, 1), "10.0 ms", "12.5 MCPS", "1 KiB"},
        {"%g keeps six digits", with(0.5, 123.4567, 2048), "0.50 ms", "123.457 MCPS", "2048 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        p.pane.set_benchmarks({row("a", c.cell)}, {}, "a");
        EXPECT_EQ(p.latency(), cell_text("Latency", c.latency));
        EXPECT_EQ(p.cpu(), cell_text("CPU", c.cpu));
        EXPECT_EQ(p.ram(), cell_text("RAM", c.ram));
    }
}

TEST(ProcessorPaneCosts, ALanguageChangeTranslatesTheCaptionsAroundTheValues) {
    Pane p;
    p.pane.set_benchmarks({row("a", passed())}, {}, "a");
    const auto m = [](const char* text) { return MarkingTranslator::mark(QString::fromUtf8(text)); };

    MarkingTranslator translator("ProcessorPane");
    QCoreApplication::installTranslator(&translator);
    // Qt posts the language change to the widgets, so the labels change only when events are
    // handled. Once the latency cell has changed, CPU and RAM are read without further waiting, so
    // one refresh has to cover all three.
    ASSERT_TRUE(pump_until([&] { return p.latency() == "<b>" + m("Latency") + ":</b> 3.17 ms"; }));
    EXPECT_EQ(p.cpu(), "<b>" + m("CPU") + ":</b> 68 MCPS");
    EXPECT_EQ(p.ram(), "<b>" + m("RAM") + ":</b> 123 KiB");
    // "{n}" is filled in after the lookup, so the marks go round the translated caption.
    EXPECT_EQ(p.probe.latency_label()->toolTip(),
              "<b>" + m("Total latency") + "</b><br>" + m("Input buffering") + ": 1.33 ms («64 samples»)<br>" +
                  m("Processing") + ": 1.33 ms («64 samples»)<br>" + m("Algorithmic") + ": 0.50 ms («24 samples»)<br>" +
                  m("Total") + ": 3.17 ms («152 samples»)");
    EXPECT_EQ(p.probe.cpu_label()->toolTip(), MarkingTranslator::mark(MCPS_TIP));
    EXPECT_EQ(p.probe.ram_label()->toolTip(), "<b>" + m("Total memory footprint") + "</b><br>" + m("Heap") +
                                                  ": 40 KiB<br>" + m("Stack") + ": 8 KiB<br>" + m("Text (code)") +
                                                  ": 60 KiB<br>" + m("Data") + ": N/A<br>" + m("BSS") + ": 15 KiB");

    // The plain texts must come back exactly; a label that looked up its present text instead of
    // the source text would still carry marks.
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return p.latency() == cell_text("Latency", "3.17 ms"); }));
    EXPECT_EQ(p.probe.latency_label()->toolTip(), FULL_LATENCY_TIP);
    EXPECT_EQ(p.probe.ram_label()->toolTip(), MEMORY_TIP);
}

// A free function has no class of its own to supply a translation context, so the one it passes is
// checked here. No Pane is built either, hence the explicit call for the application.
TEST(ProcessorPaneCosts, TheLatencyTooltipLooksItsTextsUpUnderThePanesContext) {
    test_application();
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const QString tip = latency_tooltip(passed());
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(tip.startsWith("<b>«Total latency»</b>")) << tip.toStdString();

    // Installing a translator has Qt look up its own layout direction too; only the tooltip's texts count.
    const std::set<std::string> texts = {"Total latency", "Input buffering", "Processing",
                                         "Algorithmic",   "Total",           "{n} samples"};
    // Repeated lookups, such as the samples text that the tooltip uses four times, collapse in the
    // set. Comparing it with the full list then shows that none of the six texts was left out.
    std::set<std::string> seen;
    for (const MarkingTranslator::Lookup& lookup : translator.lookups()) {
        if (!texts.contains(lookup.source)) continue;
        EXPECT_EQ(lookup.context, "ProcessorPane") << lookup.source;
        seen.insert(lookup.source);
    }
    EXPECT_EQ(seen, texts);
}

TEST(ProcessorPaneCosts, TheThreeCellsInkTheirTextInGrey) {
    Pane p;
    p.pane.set_benchmarks({row("a", passed())}, {}, "a");
    p.pane.resize(1400, 200);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    // Exact matches count only pixels that a stroke covers fully, since edge pixels are blended
    // with the background.
    const auto grey = [](QColor c) { return c.rgb() == QColor("#444444").rgb(); };
    const auto black = [](QColor c) { return c.rgb() == QColor(Qt::black).rgb(); };
    for (auto [cell, name] : {std::pair{p.probe.latency_label(), "latency"}, std::pair{p.probe.cpu_label(), "cpu"},
                              std::pair{p.probe.ram_label(), "ram"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cell->isVisible());
        const QImage image = grab_png(*cell, std::string("processor_pane_cost_") + name);
        EXPECT_GT(count_pixels(image, grey), 10) << "the caption and the value in #444";
        EXPECT_EQ(count_pixels(image, black), 0) << "nothing in the palette's black";
    }
}

// ---- the Benchmarks window ----

TEST(ProcessorPaneCosts, ClicksShowOneBenchmarksWindowThatFollowsTheRows) {
    Pane p;
    const std::vector<ComparisonRow> first = {row("a", passed()), row("b", std::nullopt)};
    p.pane.set_benchmarks(first, {"Array A", "Beam", "48 kHz"}, "a");
    EXPECT_EQ(p.probe.benchmarks_window(), nullptr) << "rows alone open nothing";

    p.probe.benchmarks_btn()->click();
    const QPointer<BenchmarksWindow> window = p.probe.benchmarks_window();
    ASSERT_NE(window, nullptr);
    expect_tool_window(*window, p.pane);
    EXPECT_EQ(window->size(), QSize(1400, 620));
    ASSERT_EQ(window->rows().size(), 2u);
    EXPECT_EQ(window->rows()[0].platform, "a");
    EXPECT_EQ(window->header().tarkel, "Array A");
    EXPECT_EQ(window->header().mode, "Beam");
    EXPECT_EQ(window->header().settings, "48 kHz");

    p.probe.benchmarks_btn()->click();
    EXPECT_EQ(p.probe.benchmarks_window(), window) << "the second click raises the same window";
    EXPECT_TRUE(window->isVisible());

    // Replaces rows and header together. The unset first header field must clear "Array A" rather
    // than leave it standing.
    p.pane.set_benchmarks({row("c", std::nullopt)}, {std::nullopt, "Omni", "16 kHz"}, "c");
    EXPECT_EQ(p.probe.benchmarks_window(), window) << "updated in place";
    ASSERT_EQ(window->rows().size(), 1u);
    EXPECT_EQ(window->rows()[0].platform, "c");
    EXPECT_EQ(window->header().tarkel, std::nullopt);
    EXPECT_EQ(window->header().mode, "Omni");
    EXPECT_EQ(window->header().settings, "16 kHz");
}

TEST(ProcessorPaneCosts, AClosedBenchmarksWindowIsForgottenDeletedAndBuiltAfresh) {
    struct Case {
        const char* name;
        std::function<void(BenchmarksWindow&)> close;
    };
    // QDialog turns Escape into reject(), while close() goes through a close event, so the pane
    // has to notice the end of the window on both routes.
    const std::vector<Case> cases = {
        {"its Close button", [](BenchmarksWindow& w) { w.close_btn()->click(); }},
        {"Escape", [](BenchmarksWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close()", [](BenchmarksWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        p.probe.benchmarks_btn()->click();
        const QPointer<BenchmarksWindow> window = p.probe.benchmarks_window();
        ASSERT_NE(window, nullptr);
        c.close(*window);
        EXPECT_EQ(p.probe.benchmarks_window(), nullptr) << "forgotten at once";
        EXPECT_NE(window, nullptr) << "deleted later, not inside its own signal";
        // Handles the pending deleteLater() calls. No event loop is running here that would do it,
        // so the deletion has to be asked for by its event type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window, nullptr);

        // Rows given while no window is open reach the next one.
        p.pane.set_benchmarks({row("a", passed())}, {"Array A", "Beam", ""}, "a");
        p.probe.benchmarks_btn()->click();
        const QPointer<BenchmarksWindow> next = p.probe.benchmarks_window();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next->isVisible());
        ASSERT_EQ(next->rows().size(), 1u);
        EXPECT_EQ(next->header().mode, "Beam");
    }
}

// set_metrics_shown() leaves the latency cell alone and acts on the other three widgets. Hiding
// also closes an open Benchmarks window, and showing again does not bring it back: that takes a
// new click.
TEST(ProcessorPaneCosts, HiddenMetricsHideCpuRamAndTheButtonAndCloseTheWindow) {
    Pane p;
    p.pane.resize(1400, 200);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    // isVisible() is true only if the parents are shown as well, so the pane has to be shown
    // before this list means anything.
    const auto shown = [&] {
        return std::vector<bool>{p.probe.latency_label()->isVisible(), p.probe.cpu_label()->isVisible(),
                                 p.probe.ram_label()->isVisible(), p.probe.benchmarks_btn()->isVisible()};
    };

    p.pane.set_metrics_shown(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false})) << "without a window: hiding only";
    p.pane.set_metrics_shown(true);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(p.probe.benchmarks_window(), nullptr) << "showing opens nothing";

    p.probe.benchmarks_btn()->click();
    const QPointer<BenchmarksWindow> window = p.probe.benchmarks_window();
    ASSERT_NE(window, nullptr);
    p.pane.set_metrics_shown(false);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(p.probe.benchmarks_window(), nullptr);
    // Either outcome is accepted at this point: the window may be gone already, or just be hidden
    // until its deferred deletion runs.
    EXPECT_FALSE(window && window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window, nullptr);
    p.pane.set_metrics_shown(true);
    EXPECT_EQ(p.probe.benchmarks_window(), nullptr);
}

TEST(ProcessorPaneCosts, AWindowDestroyedAnotherWayIsNeverReachedAgain) {
    Pane p;
    p.probe.benchmarks_btn()->click();
    // Deleting directly skips the close and reject steps, so the pane cannot learn of it from a
    // dialog signal such as finished(). The calls that follow would use the dead window if its
    // pointer were still kept.
    delete p.probe.benchmarks_window();
    EXPECT_EQ(p.probe.benchmarks_window(), nullptr);
    p.pane.set_benchmarks({row("a", passed())}, {}, "a");
    p.pane.set_metrics_shown(false);
    p.pane.set_metrics_shown(true);
    p.probe.benchmarks_btn()->click();
    ASSERT_NE(p.probe.benchmarks_window(), nullptr);
    EXPECT_EQ(p.probe.benchmarks_window()->rows().size(), 1u);
}

TEST(ProcessorPaneCosts, TheBenchmarksWindowShowsItsCloseButton) {
    Pane p;
    p.probe.benchmarks_btn()->click();
    BenchmarksWindow& window = *p.probe.benchmarks_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.close_btn()->text(), "Close");
    const QImage image = grab_png(window, "benchmarks_window_stand_in");
    // geometry() is relative to the parent widget. It serves below as an area of the window's
    // picture, which holds as long as the button sits directly in the window.
    const QRect button = window.close_btn()->geometry();
    EXPECT_GT(button.left(), window.width() / 2) << "at the right";
    EXPECT_GT(button.top(), window.height() / 2) << "at the bottom";
    const auto dark = [](QColor c) { return c.lightness() < 100; };
    EXPECT_GT(count_pixels(image, dark, button), 10) << "its text is drawn";
}

// ---- the polar button and the Polar Pattern window ----

const QString PLOT_TIP =
    "Plot this track's directivity from the kit's measured impulse responses, under a sweep or speech.";

// A request for `mode` whose entry runs from measurement 7.
PolarRequest running(const std::string& mode = "Beam") {
    // Whether the request runs depends on its entry, not on the mode or the rate. The rate set
    // here appears in the window title as 48000 Hz.
    PolarRequest request;
    request.tarkel = "Array A";
    request.mode = mode;
    request.out_sr = 48000;
    request.entry.tarkel = "Array A";
    request.entry.measurement_id = 7;
    request.entry.file = "assets/polar/7.npz";
    return request;
}

// A request whose entry names no measurement, for `reason`.
PolarRequest not_running(std::optional<std::string> reason) {
    PolarRequest request = running();
    request.entry.measurement_id = std::nullopt;
    request.entry.file = std::nullopt;
    request.entry.skipped_reason = std::move(reason);
    return request;
}

// Three results come from one call: a present request together with the flag makes the button
// visible, a measurement makes it enabled, and a request without one puts its reason into the
// tooltip. The flag does not touch the enabled state: a running request with the flag off leaves
// the button hidden but enabled.
TEST(ProcessorPanePolar, TheButtonFollowsTheRequestAndWhetherPolarButtonsApply) {
    struct Case {
        const char* name;
        std::optional<PolarRequest> request;
        bool shown;
        bool visible;
        bool enabled;
        QString tooltip;
    };
    // The case with braces matters because the pane's own texts use {n} as a placeholder; a reason
    // that contains it must not be filled in.
    const std::vector<Case> cases = {
        {"no request, shown", std::nullopt, true, false, false, PLOT_TIP},
        {"not running, shown", not_running("The AI stage cannot be switched off."), true, true, false,
         "No polar pattern for this mode: The AI stage cannot be switched off."},
        {"not running, no reason", not_running(std::nullopt), true, true, false, "No polar pattern for this mode: "},
        {"not running, an empty reason", not_running(""), true, true, false, "No polar pattern for this mode: "},
        {"a reason with braces stays as given", not_running("{n} inputs"), true, true, false,
         "No polar pattern for this mode: {n} inputs"},
        {"running, not shown", running(), false, false, true, PLOT_TIP},
        {"running, shown", running(), true, true, true, PLOT_TIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        // From the opposite state, so every property is set by the call under test.
        p.pane.set_polar(c.enabled ? not_running("before") : running(), !c.visible);
        p.pane.set_polar(c.request, c.shown);
        // isHidden() reads the button's own flag. The pane is not shown in this test, so
        // isVisible() would be false whatever set_polar() did.
        EXPECT_EQ(!p.polar_button().isHidden(), c.visible);
        EXPECT_EQ(p.polar_button().isEnabled(), c.enabled);
        EXPECT_EQ(p.polar_button().toolTip(), c.tooltip);
    }
}

TEST(ProcessorPanePolar, TwoPressesGiveOneWindowThatGetsTheRequestEachTime) {
    Pane p;
    p.pane.set_polar(running(), true);
    p.press_polar();
    const QPointer<PolarPatternWindow> window = p.probe.polar_window();
    ASSERT_NE(window, nullptr);
    expect_tool_window(*window, p.pane);
    EXPECT_EQ(window->size(), QSize(1000, 780));
    ASSERT_TRUE(window->request().has_value());
    EXPECT_EQ(window->request()->mode, "Beam");
    const testing::PolarPatternWindowProbe probe(*window);
    EXPECT_TRUE(probe.title()->text().startsWith("<b>Array A</b> · Beam · 48000 Hz · "))
        << probe.title()->text().toStdString();

    p.press_polar();
    EXPECT_EQ(p.probe.polar_window(), window);
    EXPECT_EQ(window->request()->mode, "Beam") << "the second press hands the request again";
    EXPECT_TRUE(window->isVisible());
}

TEST(ProcessorPanePolar, AClosedWindowIsForgottenAndDeletedAndTheNextPressBuildsANewOne) {
    Pane p;
    p.pane.set_polar(running(), true);
    p.press_polar();
    const QPointer<PolarPatternWindow> window = p.probe.polar_window();
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_EQ(p.probe.polar_window(), nullptr);
    EXPECT_NE(window, nullptr) << "deleted later";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window, nullptr);

    p.press_polar();
    const QPointer<PolarPatternWindow> next = p.probe.polar_window();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next.data(), nullptr) << "a fresh window";
    EXPECT_EQ(next->request()->mode, "Beam");
}

// An open window depends on whether the new request runs, not on the flag that shows the button.
// So the second case hides the button and keeps the window, while a request without a measurement,
// or none, closes it.
TEST(ProcessorPanePolar, AnOpenWindowFollowsRequestsThatRunAndClosesOnOnesThatDoNot) {
    struct Case {
        const char* name;
        std::optional<PolarRequest> next;
        bool shown;
        bool stays_open;
    };
    const std::vector<Case> cases = {
        {"a new running request", running("Omni"), true, true},
        {"a running request while buttons do not apply", running("Omni"), false, true},
        {"a request that does not run", not_running("no measurement"), true, false},
        {"no request", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pane p;
        p.pane.set_polar(running(), true);
        p.press_polar();
        const QPointer<PolarPatternWindow> window = p.probe.polar_window();
        ASSERT_NE(window, nullptr);
        p.pane.set_polar(c.next, c.shown);
        if (c.stays_open) {
            EXPECT_EQ(p.probe.polar_window(), window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->request()->mode, "Omni");
            EXPECT_TRUE(testing::PolarPatternWindowProbe(*window).title()->text().contains(" · Omni · "));
        } else {
            EXPECT_EQ(p.probe.polar_window(), nullptr);
            EXPECT_FALSE(window && window->isVisible());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(window, nullptr);
        }
    }
}

TEST(ProcessorPanePolar, OpeningWithoutARequestThatRunsDoesNothing) {
    for (const std::optional<PolarRequest>& request :
         {std::optional<PolarRequest>(), std::optional(not_running("x"))}) {
        Pane p;
        p.pane.set_polar(request, true);
        // Called directly rather than through the button, which is disabled or hidden here, so the
        // check has to be in open_polar_window() itself.
        p.pane.open_polar_window();
        EXPECT_EQ(p.probe.polar_window(), nullptr);
    }
}

// Builds its pane on the heap instead of using Pane, since the pane has to die while the QPointers
// are still there to be read. Both windows are its children, and a QObject deletes its children in
// its destructor, so no deferred-delete event is needed afterwards.
TEST(ProcessorPaneTools, BothWindowsGoWithTheirPane) {
    test_application();
    auto pane = std::make_unique<ProcessorPane>();
    const ProcessorPaneProbe probe(*pane);
    const testing::HeldPolarServices services;
    pane->set_polar_services(services.services());
    probe.benchmarks_btn()->click();
    pane->set_polar(running(), true);
    pane->open_polar_window();
    const QPointer<BenchmarksWindow> benchmarks = probe.benchmarks_window();
    const QPointer<PolarPatternWindow> polar = probe.polar_window();
    ASSERT_NE(benchmarks, nullptr);
    ASSERT_NE(polar, nullptr);
    pane.reset();
    EXPECT_EQ(benchmarks, nullptr);
    EXPECT_EQ(polar, nullptr);
}

TEST(ProcessorPanePolar, TheTooltipFollowsALanguageChangeWithTheReasonFilledInAfterTheLookup) {
    Pane p;
    p.pane.set_polar(not_running("no measurement"), true);
    MarkingTranslator translator("ProcessorPane");
    QCoreApplication::installTranslator(&translator);
    ASSERT_TRUE(pump_until([&] {
        return p.polar_button().toolTip() == MarkingTranslator::mark("No polar pattern for this mode: no measurement");
    }));
    p.pane.set_polar(running(), true);
    // The translator is already installed when set_polar() runs, so the tooltip comes out
    // translated at once; only a language change under a standing tooltip needs events.
    EXPECT_EQ(p.polar_button().toolTip(), MarkingTranslator::mark(PLOT_TIP));
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return p.polar_button().toolTip() == PLOT_TIP; }));
}

}  // namespace
}  // namespace tarkel::views
