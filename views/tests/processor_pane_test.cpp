/*
 * Drives a ProcessorPane through its public calls and the widgets a probe hands out, and checks
 * what it shows and what it reports. Most tests build a fresh fixture, fill the mode or rate
 * selector or hand over audio, then compare the result with a table of expected values. Filling a
 * selector or restoring the gain must stay silent, while a change made on a widget must be
 * reported with the pane's id. Two things reach beyond a single pane: the id counter, so ids are
 * compared with one another and not with fixed numbers, and installed translators, which are
 * removed again at the end. The last tests draw the pane and count pixels.
 */
#include "views/processor_pane.h"

#include "signal/audio_buffer.h"
#include "views/cascading_combo_box.h"
#include "views/elided_label.h"
#include "views/monitor_glyph.h"
#include "views/selector_roles.h"
#include "views/tests/processor_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedLayout>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using signal::AudioBuffer;
using testing::count_pixels;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::ProcessorPaneProbe;
using testing::pump_until;
using testing::test_application;

const QString SEP = QString::fromUtf8(" \u00b7 ");

// A pane with spies on its four value signals, made after construction.
struct Pane {
    // Members are built in the order declared: the application, the pane, the probe that keeps a
    // reference to the pane, and last the spies. A spy declared earlier would have no pane to
    // connect to. Destruction runs backwards, so the spies and the probe go before the pane they
    // refer to.
    QApplication& application = test_application();  // before any widget
    ProcessorPane pane;
    ProcessorPaneProbe probe{pane};
    QSignalSpy source_changed{&pane, &ProcessorPane::source_changed};
    QSignalSpy sr_changed{&pane, &ProcessorPane::sr_changed};
    QSignalSpy gain_changed{&pane, &ProcessorPane::gain_changed};
    QSignalSpy monitor_toggled{&pane, &ProcessorPane::monitor_toggled};

    // Only the pane takes arguments; the other members use their own initialisers. Leaving the
    // rates out passes "none", for which the pane offers 16, 32 and 48 kHz.
    explicit Pane(const std::optional<std::vector<int>>& rates = std::nullopt) : pane("#4ea1ff", rates) {}

    [[nodiscard]] CascadingComboBox& modes() { return *pane.option_combo(); }
    [[nodiscard]] const CascadingComboBox& modes() const { return *pane.option_combo(); }
    [[nodiscard]] QComboBox& rates() { return *pane.sr_combo(); }
    [[nodiscard]] const QComboBox& rates() const { return *pane.sr_combo(); }
    // Collects the texts as shown, which can carry a variant in front and can be translated. The
    // unchanged label of a filled row is in SourceKeyRole instead.
    [[nodiscard]] QStringList row_texts() const {
        QStringList texts;
        for (int i = 0; i < modes().count(); ++i) texts << modes().itemText(i);
        return texts;
    }
    [[nodiscard]] QStringList rate_texts() const {
        QStringList texts;
        for (int i = 0; i < rates().count(); ++i) texts << rates().itemText(i);
        return texts;
    }
    // The rate in Hz is the row's item data, apart from its text. A row without data reads as 0,
    // because an invalid QVariant converts to 0.
    [[nodiscard]] std::vector<int> rate_data() const {
        std::vector<int> data;
        for (int i = 0; i < rates().count(); ++i) data.push_back(rates().itemData(i).toInt());
        return data;
    }
};

// The parameters are not in the order of PaneOption's fields: the variant comes second here but
// fourth there, after the description and the hw id. So mode("Beam", "A") gives the label "Beam",
// no description, no hw id, the variant "A" and false for the dev-only flag.
PaneOption mode(const char* label, std::optional<QString> variant = std::nullopt,
                std::optional<QString> hw_id = std::nullopt) {
    return {QString::fromUtf8(label), std::nullopt, std::move(hw_id), std::move(variant), false};
}

// ---- construction ----

TEST(ProcessorPane, IdsComeFromOneCounterAndAreNeverReused) {
    // This test builds panes without the fixture, so it has to create the application itself
    // before the first widget.
    test_application();
    auto first = std::make_unique<ProcessorPane>();
    auto second = std::make_unique<ProcessorPane>();
    EXPECT_GT(first->proc_id(), 0);
    EXPECT_EQ(second->proc_id(), first->proc_id() + 1);
    // Kept in a variable because the pane is destroyed on the next line. If the first pane has id
    // n, this is n + 1, and the third pane must get n + 2 although n + 1 has become free.
    const int removed = second->proc_id();
    second.reset();
    const ProcessorPane third;
    EXPECT_EQ(third.proc_id(), removed + 1);
    // The call itself uses up an id. With the third pane at n + 2 it returns n + 3, which is why
    // the fourth pane is expected two above the third and not one.
    EXPECT_EQ(ProcessorPane::_take_next_id(), third.proc_id() + 1) << "the echo-reference pane's draw";
    const ProcessorPane fourth;
    EXPECT_EQ(fourth.proc_id(), third.proc_id() + 2);
}

TEST(ProcessorPane, TheRatePickerStartsWithItsRatesAndTheLastOneCurrent) {
    struct Case {
        const char* name;
        std::optional<std::vector<int>> rates;
        QStringList texts;
        std::vector<int> data;
        int current_hz;
    };
    // No list and an empty list both give the three default rates. The last entry becomes current
    // whatever its size, so the descending list {48000, 16000} starts at 16000.
    const std::vector<Case> cases = {
        {"none", std::nullopt, {"16 kHz", "32 kHz", "48 kHz"}, {16000, 32000, 48000}, 48000},
        {"empty", std::vector<int>{}, {"16 kHz", "32 kHz", "48 kHz"}, {16000, 32000, 48000}, 48000},
        {"ascending", std::vector<int>{16000, 48000}, {"16 kHz", "48 kHz"}, {16000, 48000}, 48000},
        {"descending", std::vector<int>{48000, 16000}, {"48 kHz", "16 kHz"}, {48000, 16000}, 16000},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Pane p(row.rates);
        EXPECT_EQ(p.rate_texts(), row.texts);
        EXPECT_EQ(p.rate_data(), row.data);
        EXPECT_EQ(p.rates().currentIndex(), p.rates().count() - 1);
        EXPECT_EQ(p.pane.selected_sample_rate(), row.current_hz);
    }
}

TEST(ProcessorPane, ANewPaneHasItsControlsInPlaceAndReportsNothing) {
    Pane p;
    // The condition never holds, so this simply turns the event loop for 20 ms. A signal that
    // construction had left queued would be delivered in that time and counted below.
    pump_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(p.source_changed.count() + p.sr_changed.count() + p.gain_changed.count() + p.monitor_toggled.count(), 0);

    EXPECT_EQ(p.pane.color(), "#4ea1ff");
    EXPECT_EQ(p.probe.view_mode(), "waveform");
    EXPECT_EQ(p.probe.x_link_plot(), nullptr);
    EXPECT_EQ(p.modes().count(), 0);
    // The pane has not been shown, so isVisible() would be false for all of its children.
    // isHidden() tells whether the widget itself was hidden, which is what differs between the
    // controls here.
    EXPECT_TRUE(p.probe.config_btn()->isHidden());
    EXPECT_TRUE(p.rates().isHidden());
    // The rate picker has no place in the control row's layout, so its parent is checked directly:
    // a combo box without one would be a window of its own and would not be deleted with the pane.
    EXPECT_EQ(p.rates().parentWidget(), &p.pane);
    EXPECT_TRUE(p.probe.polar_btn()->isHidden());
    EXPECT_FALSE(p.probe.benchmarks_btn()->isHidden());
    EXPECT_FALSE(p.probe.export_btn()->isEnabled());
    EXPECT_TRUE(p.pane.remove_btn()->isEnabled());
    EXPECT_EQ(p.pane.remove_btn()->text(), QString::fromUtf8("\u00d7"));
    EXPECT_EQ(p.pane.remove_btn()->size(), QSize(22, 22));

    QPushButton& monitor = *p.pane.monitor_btn();
    EXPECT_TRUE(monitor.isCheckable());
    EXPECT_FALSE(monitor.isChecked());
    EXPECT_EQ(monitor.text(), monitor_button_text());
    // Equal minimum and maximum sizes fix the button at 22 by 22, so no layout can stretch or
    // squeeze it.
    EXPECT_EQ(monitor.minimumSize(), QSize(22, 22));
    EXPECT_EQ(monitor.maximumSize(), QSize(22, 22));
    // Compared character by character, including the missing space between the two rules. The
    // checked background is the green that the picture test further down counts.
    EXPECT_EQ(monitor.styleSheet(),
              "QPushButton { padding:0; font-weight:bold; }QPushButton:checked { background:#2e7d32; color:white; "
              "border:1px solid #1b5e20; }");

    // A face of "L" is a plain letter, and the size and family below are expected of the glyph
    // only.
    if (monitor.text() != "L") {
        EXPECT_EQ(monitor.font().pixelSize(), MIC_GLYPH_PIXELS);
        EXPECT_EQ(monitor.font().families().size(), 1) << "the family that draws the glyph, no fallback";
    }

    const QSpinBox& gain = *p.probe.gain_spin();
    EXPECT_EQ(gain.value(), 0);
    EXPECT_EQ(gain.minimum(), -999);
    EXPECT_EQ(gain.maximum(), 999);
    EXPECT_EQ(gain.singleStep(), 1);
    EXPECT_EQ(gain.buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(gain.minimumWidth(), 64);
    EXPECT_EQ(gain.maximumWidth(), 64);
    EXPECT_EQ(gain.alignment(), Qt::AlignRight);

    // Page 0 is the plot and page 1 the placeholder. expect_shown() relies on these numbers, so
    // swapping the pages means changing it too.
    EXPECT_EQ(p.probe.stack()->currentIndex(), 1);
    EXPECT_EQ(p.probe.stack()->widget(0), p.pane.plot());
    EXPECT_EQ(p.probe.stack()->widget(1), p.probe.placeholder());
    EXPECT_EQ(p.probe.stack()->contentsMargins(), QMargins());
    EXPECT_EQ(p.probe.stack_host()->minimumHeight(), 150);
    EXPECT_EQ(p.probe.stack_host()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(p.probe.stack_host()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(p.probe.placeholder()->text(), "(no algorithm selected)");
    EXPECT_EQ(p.probe.placeholder()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(p.probe.placeholder()->styleSheet(), "color: #666; font-style: italic; font-size: 18pt;");
    EXPECT_EQ(p.pane.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(p.pane.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    for (QLabel* cell : {p.probe.latency_label(), p.probe.cpu_label(), p.probe.ram_label()}) {
        // The three readouts carry markup such as "<b>CPU:</b> N/A", so their format is fixed to
        // rich text and not left to detection.
        EXPECT_EQ(cell->textFormat(), Qt::RichText);
        EXPECT_EQ(cell->styleSheet(), "color: #444; font-size: 9pt;");
    }
}

TEST(ProcessorPane, TheLayoutsHoldTheControlRowInTableOrder) {
    const Pane p;
    // qobject_cast gives null when the layout is of another kind, and the assertion after it then
    // ends the test before the pointer is used. The row's cast below works the same way.
    auto* outer = qobject_cast<QVBoxLayout*>(p.pane.layout());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->contentsMargins(), QMargins(4, 2, 4, 2));
    EXPECT_EQ(outer->spacing(), 2);
    // Item 0 is the control row, a nested layout, and item 1 the host of the plot and placeholder.
    // The host has stretch 1, so it takes the spare height.
    ASSERT_EQ(outer->count(), 2);
    EXPECT_EQ(outer->itemAt(1)->widget(), p.probe.stack_host());
    EXPECT_EQ(outer->stretch(1), 1);
    auto* row = qobject_cast<QHBoxLayout*>(outer->itemAt(0)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 4);

    // Each entry: the widget, or null for a spacing of `space` pixels (0: the stretch), and its stretch.
    struct Entry {
        const QWidget* widget;
        int space;
        int stretch;
    };
    // The settings summary holds the row's one non-zero stretch factor, so it gets the spare width
    // while it is shown. A hidden widget takes no space in a box layout; the expanding spacer
    // after it then takes up the slack and keeps the readouts to the right.
    const std::vector<Entry> expected = {
        {p.probe.algo_label(), 0, 0},
        {p.pane.option_combo(), 0, 0},
        {p.probe.config_btn(), 0, 0},
        {p.probe.settings_label(), 0, 1},
        {nullptr, 0, 0},
        {p.probe.latency_label(), 0, 0},
        {nullptr, 6, 0},
        {p.probe.cpu_label(), 0, 0},
        {nullptr, 6, 0},
        {p.probe.ram_label(), 0, 0},
        {nullptr, 6, 0},
        {p.probe.stand_in_label(), 0, 0},  // shown only for the stand-in tables' figures
        {nullptr, 6, 0},
        {p.probe.benchmarks_btn(), 0, 0},
        {p.probe.polar_btn(), 0, 0},
        {nullptr, 10, 0},
        {p.pane.monitor_btn(), 0, 0},
        {p.probe.export_btn(), 0, 0},
        {nullptr, 6, 0},
        {p.probe.gain_label(), 0, 0},
        {p.probe.gain_spin(), 0, 0},
        {p.pane.remove_btn(), 0, 0},
    };
    // Must be an assertion, since the loop below indexes the table by position in the row: a row
    // longer than the table would read past its end.
    ASSERT_EQ(row->count(), static_cast<int>(expected.size()));
    for (int i = 0; i < row->count(); ++i) {
        SCOPED_TRACE(i);
        const Entry& entry = expected[static_cast<std::size_t>(i)];
        QLayoutItem* item = row->itemAt(i);
        // For a spacer, widget() returns null, which equals the null pointer in the table. One
        // comparison therefore covers both kinds of entry.
        EXPECT_EQ(item->widget(), entry.widget);
        EXPECT_EQ(row->stretch(i), entry.stretch);
        if (entry.widget) continue;
        QSpacerItem* spacer = item->spacerItem();
        ASSERT_NE(spacer, nullptr);
        // A stretch and a fixed spacing are both spacer items and differ in their horizontal
        // policy. Since 0 stands for the stretch, the table cannot describe a fixed spacing of
        // zero pixels.
        if (entry.space == 0) {
            EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding) << "the stretch";
        } else {
            EXPECT_EQ(spacer->sizeHint().width(), entry.space);
            EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        }
    }
}

// ---- relays ----

TEST(ProcessorPane, ControlsAndThePlotReportWithThePaneId) {
    Pane p;
    const int id = p.pane.proc_id();

    // Adding this row leaves 48 kHz current and reports nothing. Selecting it reports 0, as it has
    // no rate stored; row 0 then reports 16000; clearing the picker leaves no current row and
    // reports 0 again. That makes the three reports.
    p.rates().addItem("no data");
    p.rates().setCurrentIndex(p.rates().count() - 1);
    p.rates().setCurrentIndex(0);
    p.rates().clear();
    ASSERT_EQ(p.sr_changed.count(), 3);
    EXPECT_EQ(p.sr_changed[0], (QVariantList{id, 0}));
    EXPECT_EQ(p.sr_changed[1], (QVariantList{id, 16000}));
    EXPECT_EQ(p.sr_changed[2], (QVariantList{id, 0})) << "cleared: no current row";

    p.probe.gain_spin()->setValue(7);
    // Setting the value it already has changes nothing in a spin box, so one report is expected
    // for the two calls.
    p.probe.gain_spin()->setValue(7);
    ASSERT_EQ(p.gain_changed.count(), 1);
    EXPECT_EQ(p.gain_changed[0], (QVariantList{id, 7}));

    // A check set from code is reported just like a click by the user, so code that restores this
    // button's state must block its signals if it wants no report.
    p.pane.monitor_btn()->setChecked(true);
    ASSERT_EQ(p.monitor_toggled.count(), 1);
    EXPECT_EQ(p.monitor_toggled[0], (QVariantList{id, true}));

    QSignalSpy clicked(&p.pane, &ProcessorPane::clicked_at_time);
    QSignalSpy double_clicked(&p.pane, &ProcessorPane::double_clicked_at_time);
    QSignalSpy right_clicked(&p.pane, &ProcessorPane::right_clicked);
    // The plot's signals are emitted directly in place of real mouse events, which leaves the
    // pane's relay as the thing under test. The pane puts its id in front of the time; its
    // right-click signal carries no arguments at all.
    emit p.pane.plot()->clicked_at(2.5);
    emit p.pane.plot()->double_clicked_at(1.25);
    emit p.pane.plot()->right_clicked();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0], (QVariantList{id, 2.5}));
    ASSERT_EQ(double_clicked.count(), 1);
    EXPECT_EQ(double_clicked[0], (QVariantList{id, 1.25}));
    ASSERT_EQ(right_clicked.count(), 1);
    EXPECT_TRUE(right_clicked[0].isEmpty());

    QSignalSpy removed(&p.pane, &ProcessorPane::remove_requested);
    QSignalSpy exported(&p.pane, &ProcessorPane::export_requested);
    QSignalSpy configured(&p.pane, &ProcessorPane::config_requested);
    p.pane.remove_btn()->click();
    // Export starts disabled, and click() does nothing on a disabled button. The settings button
    // below is hidden but enabled, so its click goes through as it is.
    p.probe.export_btn()->setEnabled(true);
    p.probe.export_btn()->click();
    p.probe.config_btn()->click();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(exported.count(), 1);
    EXPECT_EQ(configured.count(), 1);
    // value(0) gives an empty list when nothing was recorded, where operator[] would read out of
    // range. A missing report thus fails the comparison without bringing the test down, even
    // though the counts above are not assertions.
    EXPECT_EQ(removed.value(0), QVariantList{id});
    EXPECT_EQ(exported.value(0), QVariantList{id});
    EXPECT_EQ(configured.value(0), QVariantList{id});
}

TEST(ProcessorPane, AnUnblockedFillOfTheSelectorReportsEveryChangeWithItsKey) {
    Pane p;
    // The first row added to an empty combo box becomes current by itself, which accounts for the
    // first of the two reports. Its text and its key are the same word, so the report reads the
    // same whether it is made before or after the key is written. Adding the second row changes no
    // selection.
    p.modes().addItem("Omni");
    p.modes().setItemData(0, "Omni", SourceKeyRole);
    p.modes().addItem("Cardioid");
    p.modes().setItemData(1, "Cardioid", SourceKeyRole);
    p.modes().setCurrentIndex(1);
    ASSERT_EQ(p.source_changed.count(), 2);
    EXPECT_EQ(p.source_changed[0], (QVariantList{p.pane.proc_id(), "Omni"})) << "the first row becomes current";
    EXPECT_EQ(p.source_changed[1], (QVariantList{p.pane.proc_id(), "Cardioid"}));
}

// ---- mode selector ----

TEST(ProcessorPane, AFillWritesEveryRoleOfEachRow) {
    Pane p;
    // The fields are label, description, hw id, variant and dev-only flag. Each row leaves out or
    // empties a different one, because "none" and "empty" must be stored differently. The third
    // row shows the order of the parts: "Group · Beam" with the variant "Plug 1.0" reads "Plug 1.0
    // · Group · Beam".
    p.pane.set_options({
        {"Omni", QString("The omni reference."), QString("Array A"), std::nullopt, true},
        {QString::fromUtf8("Long Boom \u00b7 Omni"), QString(""), QString("Array B"), std::nullopt, false},
        {QString::fromUtf8("Group \u00b7 Beam"), std::nullopt, std::nullopt, QString("Plug 1.0"), false},
        {"Raw", std::nullopt, std::nullopt, QString(""), false},
        mode("(None)"),
    });
    const CascadingComboBox& modes = p.modes();
    EXPECT_EQ(p.row_texts(), (QStringList{"Omni", QString::fromUtf8("Long Boom \u00b7 Omni"),
                                          QString::fromUtf8("Plug 1.0 \u00b7 Group \u00b7 Beam"), "Raw", "(None)"}));
    const auto role = [&](int row, int r) { return modes.itemData(row, r); };

    EXPECT_EQ(role(0, SourceKeyRole), "Omni");
    EXPECT_EQ(role(0, HwIdRole), "Array A");
    // An invalid QVariant means the role was never written. That is how a row says "none", as
    // against an empty string, which is valid.
    EXPECT_FALSE(role(0, VariantKeyRole).isValid());
    EXPECT_FALSE(role(0, MenuGroupRole).isValid());
    EXPECT_EQ(role(0, DevOnlyRole), QVariant(true));
    // DescriptionKeyRole holds the source text and DescriptionRole the text shown. They are equal
    // here because no translator is installed.
    EXPECT_EQ(role(0, DescriptionKeyRole), "The omni reference.");
    EXPECT_EQ(role(0, DescriptionRole), "The omni reference.");

    EXPECT_EQ(role(1, MenuGroupRole), "Long Boom") << "a label with a level and no variant nests";
    EXPECT_EQ(role(1, DevOnlyRole), QVariant(false));
    EXPECT_TRUE(role(1, DescriptionKeyRole).isValid()) << "an empty description is still one";
    EXPECT_EQ(role(1, DescriptionKeyRole).toString(), "");
    EXPECT_EQ(role(1, DescriptionRole).toString(), "");

    EXPECT_EQ(role(2, SourceKeyRole), QString::fromUtf8("Group \u00b7 Beam"));
    EXPECT_EQ(role(2, VariantKeyRole), "Plug 1.0");
    EXPECT_FALSE(role(2, MenuGroupRole).isValid()) << "a row with a variant has no menu group";
    EXPECT_FALSE(role(2, HwIdRole).isValid());
    EXPECT_FALSE(role(2, DescriptionKeyRole).isValid()) << "no description: no description roles";
    EXPECT_FALSE(role(2, DescriptionRole).isValid());

    EXPECT_TRUE(role(3, VariantKeyRole).isValid()) << "an empty variant is stored, not none";
    EXPECT_EQ(role(3, VariantKeyRole).toString(), "");
    EXPECT_FALSE(role(3, MenuGroupRole).isValid());

    EXPECT_EQ(role(4, DevOnlyRole), QVariant(false)) << "a short option: the defaults";
    EXPECT_EQ(modes.currentIndex(), 0);
    // The fill took the current row from -1 to 0 and still must not report it. A caller that needs
    // the new source has to ask for it after the fill.
    EXPECT_EQ(p.source_changed.count(), 0);
}

// The rule, in order: a row with both the old label and the old variant, whatever keep_selection
// says; then, with keep_selection, the first row with the old label; then row 0; and -1 for an
// empty list. Coming from Beam of variant B, a refill with Omni and Beam of variant A selects row
// 1 when kept and row 0 when not.
TEST(ProcessorPane, FillsKeepTheSelectionByTheirRuleAndStaySilent) {
    const QList<PaneOption> plain = {mode("Omni"), mode("Cardioid"), mode("Beam")};
    const QList<PaneOption> variants = {mode("Omni", QString("A")), mode("Beam", QString("A")),
                                        mode("Beam", QString("B"))};
    struct Case {
        const char* name;
        QList<PaneOption> before;
        int selected;  // the row picked (signals blocked) before the refill
        QList<PaneOption> after;
        bool keep_selection;
        int current;
        QString source;
        std::optional<QString> variant;
    };
    const std::vector<Case> cases = {
        {"the same rows", plain, 1, plain, true, 1, "Cardioid", std::nullopt},
        {"the same rows, not kept", plain, 1, plain, false, 1, "Cardioid", std::nullopt},
        {"label and variant first",
         variants,
         2,
         {mode("Beam", QString("A")), mode("Beam", QString("B"))},
         false,
         1,
         "Beam",
         QString("B")},
        {"another variant, kept",
         variants,
         2,
         {mode("Omni", QString("A")), mode("Beam", QString("A"))},
         true,
         1,
         "Beam",
         QString("A")},
        {"another variant, not kept",
         variants,
         2,
         {mode("Omni", QString("A")), mode("Beam", QString("A"))},
         false,
         0,
         "Omni",
         QString("A")},
        {"label gone", plain, 2, {mode("Omni"), mode("Cardioid")}, true, 0, "Omni", std::nullopt},
        {"duplicates: the first wins",
         plain,
         1,
         {mode("Omni"), mode("Cardioid"), mode("Cardioid")},
         true,
         1,
         "Cardioid",
         std::nullopt},
        {"empty list", plain, 1, {}, true, -1, "", std::nullopt},
        {"first fill", {}, -1, plain, true, 0, "Omni", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p;
        p.pane.set_options(row.before);
        {
            // Without the blocker the test's own pick would be counted as a report. It ends with
            // this scope, before the refill, so that the silence checked afterwards is the fill's
            // own doing.
            const QSignalBlocker quiet(p.modes());
            p.modes().setCurrentIndex(row.selected);
        }
        p.pane.set_options(row.after, row.keep_selection);
        EXPECT_EQ(p.modes().currentIndex(), row.current);
        EXPECT_EQ(p.pane.selected_source(), row.source);
        EXPECT_EQ(p.pane.selected_variant(), row.variant);
        EXPECT_EQ(p.source_changed.count(), 0);
    }
}

TEST(ProcessorPane, AnEmptySelectorAnswersEmptyAndNone) {
    Pane p;
    // Qt treats a null and an empty QString as equal, so this accepts either. The hw id and the
    // variant are optionals, where an empty string would not pass for none.
    EXPECT_EQ(p.pane.selected_source(), "");
    EXPECT_EQ(p.pane.selected_hw_id(), std::nullopt);
    EXPECT_EQ(p.pane.selected_variant(), std::nullopt);
    p.pane.set_options({mode("Omni", QString("Plug"), QString("Array A"))});
    EXPECT_EQ(p.pane.selected_hw_id(), QString("Array A"));
    EXPECT_EQ(p.pane.selected_variant(), QString("Plug"));
    // Emptying a filled selector must give the same answers as one that was never filled: nothing
    // of the earlier row, "Array A" or "Plug", may remain.
    p.pane.set_options({});
    EXPECT_EQ(p.modes().currentIndex(), -1);
    EXPECT_EQ(p.pane.selected_source(), "");
    EXPECT_EQ(p.pane.selected_hw_id(), std::nullopt);
    EXPECT_EQ(p.pane.selected_variant(), std::nullopt);
}

TEST(ProcessorPane, AFillEndsWithTheSelectorsSignalsUnblocked) {
    Pane p;
    // The fill does not put back the state it found: signals blocked by the caller beforehand are
    // unblocked afterwards. Code that wants to stay quiet past a fill has to block them again.
    p.modes().blockSignals(true);
    p.pane.set_options({mode("Omni"), mode("Beam")});
    EXPECT_FALSE(p.modes().signalsBlocked());
    p.modes().setCurrentIndex(1);
    EXPECT_EQ(p.source_changed.count(), 1);
}

TEST(ProcessorPane, SelectingASourceFallsBackFromVariantToLabelToText) {
    struct Case {
        const char* name;
        QString label;
        std::optional<QString> variant;
        bool found;
        int current;
    };
    const std::vector<Case> cases = {
        {"label and variant", "Beam", QString("B"), true, 2},
        {"an unknown variant: the first row of the label", "Beam", QString("C"), true, 1},
        {"no variant asked: the first row of the label", "Beam", std::nullopt, true, 1},
        {"an empty variant is not none", "Raw", QString(""), true, 4},
        {"shown text of a row without a key", "Loose row", std::nullopt, true, 5},
        {"the label is no shown text", "Plug", std::nullopt, false, 0},
        {"unknown", "Dipole", std::nullopt, false, 0},
        {"the current row again", "Omni", std::nullopt, true, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p;
        // Rows 0 to 4: Omni, Beam of A, Beam of B, Raw without a variant, Raw with an empty one.
        // Asking for Beam of C finds no such pair and falls back to the first Beam, row 1. Asking
        // for Raw with an empty variant must pass over row 3 and reach row 4.
        p.pane.set_options({mode("Omni"), mode("Beam", QString("A")), mode("Beam", QString("B")), mode("Raw"),
                            mode("Raw", QString(""))});
        {
            const QSignalBlocker quiet(p.modes());
            // Added past set_options, so this row 5 has no source key and can be found by its
            // shown text alone.
            p.modes().addItem("Loose row");
        }
        EXPECT_EQ(p.pane.set_selected_source(row.label, row.variant), row.found);
        EXPECT_EQ(p.modes().currentIndex(), row.current);
        // Row 0 is current from the fill. A search that finds nothing and one that finds row 0
        // both leave it there, so neither may report.
        EXPECT_EQ(p.source_changed.count(), row.current == 0 ? 0 : 1) << "one report per change of row";
        if (row.current != 0) {
            EXPECT_EQ(p.source_changed[0][1], p.pane.selected_source());
        }
    }
}

// ---- rate, gain and control states ----

TEST(ProcessorPane, RateFillsAndTheGainRestoreAreSilent) {
    struct Case {
        const char* name;
        std::function<void(Pane&)> step;
        QStringList texts;
        int current;
        bool enabled;
        int selected_hz;
    };
    // Each step starts from a pane that offers its three default rates with 48 kHz current. The
    // picker is enabled when there is something to choose: two or three rates enable it, one or
    // none disables it. With no rates at all the pane still answers 48000.
    const std::vector<Case> cases = {
        {"the same rates and rate: untouched",
         [](Pane& p) {
             p.pane.set_sample_rate_options({48000, 16000}, 16000);
             // The marker for this case. A refill with two rates would enable the picker again, so
             // finding it still disabled afterwards shows that the second, identical call left it
             // alone.
             p.rates().setEnabled(false);
             p.pane.set_sample_rate_options({48000, 16000}, 16000);
         },
         {"48 kHz", "16 kHz"},
         1,
         false,
         16000},
        {"the same rates, another rate",
         [](Pane& p) {
             p.pane.set_sample_rate_options({48000, 32000, 16000}, 48000);
             p.pane.set_sample_rate_options({48000, 32000, 16000}, 32000);
         },
         {"48 kHz", "32 kHz", "16 kHz"},
         1,
         true,
         32000},
        {"a rate not offered: the first",
         [](Pane& p) {
             p.pane.set_sample_rate_options({32000, 16000}, 48000);
         },
         {"32 kHz", "16 kHz"},
         0,
         true,
         32000},
        {"no rates", [](Pane& p) { p.pane.set_sample_rate_options({}, 16000); }, {}, -1, false, 48000},
        {"one rate", [](Pane& p) { p.pane.set_sample_rate_options({16000}, 16000); }, {"16 kHz"}, 0, false, 16000},
        {"rates that are no whole kHz",
         [](Pane& p) {
             // The text is the rate divided by 1000 without trailing zeros: 44100 becomes "44.1
             // kHz" and 22050 becomes "22.05 kHz".
             p.pane.set_sample_rate_options({44100, 22050}, 44100);
         },
         {"44.1 kHz", "22.05 kHz"},
         0,
         true,
         44100},
        {"signals blocked on entry end unblocked",
         [](Pane& p) {
             p.rates().blockSignals(true);
             p.pane.set_sample_rate_options({48000, 16000}, 48000);
             EXPECT_FALSE(p.rates().signalsBlocked());
         },
         {"48 kHz", "16 kHz"},
         0,
         true,
         48000},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p;
        row.step(p);
        EXPECT_EQ(p.rate_texts(), row.texts);
        EXPECT_EQ(p.rates().currentIndex(), row.current);
        EXPECT_EQ(p.rates().isEnabled(), row.enabled);
        EXPECT_EQ(p.pane.selected_sample_rate(), row.selected_hz);
        EXPECT_EQ(p.sr_changed.count(), 0);
    }

    Pane p;
    p.pane.set_sample_rate_options({44100, 22050}, 22050);
    EXPECT_EQ(p.rate_data(), (std::vector<int>{44100, 22050}));
    // The fill above made 22050 current at row 1, so moving to row 0 is a real change. It also
    // shows that the fill did not leave the picker's signals blocked.
    p.rates().setCurrentIndex(0);
    ASSERT_EQ(p.sr_changed.count(), 1) << "a caller's selection is reported";
    EXPECT_EQ(p.sr_changed[0], (QVariantList{p.pane.proc_id(), 44100}));

    p.pane.set_gain_db(3);
    EXPECT_EQ(p.pane.selected_gain_db(), 3);
    EXPECT_EQ(p.probe.gain_spin()->text(), "3");
    // Values outside the spin box's range are clamped, not refused: 5000 becomes 999, and -5000
    // becomes -999. The caller is not told, so the stored gain can differ from the one passed in.
    p.pane.set_gain_db(5000);
    EXPECT_EQ(p.pane.selected_gain_db(), 999);
    p.pane.set_gain_db(-5000);
    EXPECT_EQ(p.pane.selected_gain_db(), -999);
    EXPECT_EQ(p.gain_changed.count(), 0);
    p.probe.gain_spin()->setValue(4);
    ASSERT_EQ(p.gain_changed.count(), 1) << "a later change is reported again";
    EXPECT_EQ(p.gain_changed[0], (QVariantList{p.pane.proc_id(), 4}));
}

TEST(ProcessorPane, TheControlSwitchesReachTheirOwnWidgetsOnly) {
    Pane p;
    // Visibility moves the settings button and its summary together, while enabling, checked next,
    // touches the button alone: the summary stays readable when the settings cannot be opened.
    p.pane.set_config_visible(true);
    EXPECT_FALSE(p.probe.config_btn()->isHidden());
    EXPECT_FALSE(p.probe.settings_label()->isHidden());
    p.pane.set_config_enabled(false);
    EXPECT_FALSE(p.probe.config_btn()->isEnabled());
    EXPECT_TRUE(p.probe.settings_label()->isEnabled());
    p.pane.set_config_visible(false);
    EXPECT_TRUE(p.probe.config_btn()->isHidden());
    EXPECT_TRUE(p.probe.settings_label()->isHidden());

    p.pane.set_gain_enabled(false);
    EXPECT_FALSE(p.probe.gain_spin()->isEnabled());
    EXPECT_TRUE(p.modes().isEnabled());
    p.pane.set_source_enabled(false);
    EXPECT_FALSE(p.modes().isEnabled());
    p.pane.set_gain_enabled(true);
    p.pane.set_source_enabled(true);
    EXPECT_TRUE(p.probe.gain_spin()->isEnabled());
    EXPECT_TRUE(p.modes().isEnabled());

    const QString summary = QString::fromUtf8("48 kHz \u00b7 Denoiser: On \u00b7 Beam width: 60\u00b0");
    p.pane.set_settings_summary(summary);
    // The full summary is read from the tooltip, because the label may shorten what it shows to
    // its width. A null string must clear both.
    EXPECT_EQ(p.probe.settings_label()->toolTip(), summary);
    p.pane.set_settings_summary(QString());
    EXPECT_EQ(p.probe.settings_label()->toolTip(), "");
    EXPECT_EQ(p.probe.settings_label()->text(), "");
}

// ---- texts ----

struct ControlTexts {
    // A copy of the control row's texts, tooltips and status tips at one moment. The same
    // comparison can then run on the pane in English, under the translator and after the
    // translator is removed.
    QString mode, settings, settings_tip, settings_status, benchmarks, benchmarks_tip, polar, polar_tip, gain,
        gain_status, export_text, export_tip, monitor_tip, monitor_status, latency, latency_tip, cpu, cpu_tip, ram,
        ram_tip;

    explicit ControlTexts(const ProcessorPaneProbe& probe, ProcessorPane& pane)
        : mode(probe.algo_label()->text()),
          settings(probe.config_btn()->text()),
          settings_tip(probe.config_btn()->toolTip()),
          settings_status(probe.config_btn()->statusTip()),
          benchmarks(probe.benchmarks_btn()->text()),
          benchmarks_tip(probe.benchmarks_btn()->toolTip()),
          polar(probe.polar_btn()->text()),
          polar_tip(probe.polar_btn()->toolTip()),
          gain(probe.gain_label()->text()),
          gain_status(probe.gain_spin()->statusTip()),
          export_text(probe.export_btn()->text()),
          export_tip(probe.export_btn()->toolTip()),
          monitor_tip(pane.monitor_btn()->toolTip()),
          monitor_status(pane.monitor_btn()->statusTip()),
          latency(probe.latency_label()->text()),
          latency_tip(probe.latency_label()->toolTip()),
          cpu(probe.cpu_label()->text()),
          cpu_tip(probe.cpu_label()->toolTip()),
          ram(probe.ram_label()->text()),
          ram_tip(probe.ram_label()->toolTip()) {}
};

// The English texts, each through `m` (the identity, or the marking translator's mark).
void expect_texts(const ControlTexts& t, const std::function<QString(const char*)>& m) {
    // Only the caption goes through the translation. The markup, the colon and "N/A" are added
    // around it, so a translator must supply "Latency" and not the whole cell.
    const auto b = [&](const char* caption) { return "<b>" + m(caption) + ":</b> N/A"; };
    EXPECT_EQ(t.mode, m("Mode:"));
    EXPECT_EQ(t.settings, m("Settings\u2026"));
    EXPECT_EQ(t.settings_tip, m("Track settings \u2014 sample rate and plugin parameters."));
    EXPECT_EQ(t.settings_status,
              m("Open the track-settings dialog: the pipeline sample rate, plus the plugin's parameters when this "
                "track runs a plugin. Saving re-creates the plugin instance with the new settings."));
    EXPECT_EQ(t.benchmarks, m("CPU Benchmarks\u2026"));
    EXPECT_EQ(t.benchmarks_tip, m("Compare this track's CPU and memory use on every benchmarked platform."));
    EXPECT_EQ(t.polar, m("Acoustic Measurements\u2026"));
    EXPECT_EQ(t.polar_tip,
              m("Plot this track's directivity from the kit's measured impulse responses, under a sweep or speech."));
    EXPECT_EQ(t.gain, m("Gain dB"));
    EXPECT_EQ(t.gain_status,
              m("Boost or cut the processed track in integer dB. Applies to the displayed waveform and playback only "
                "-- the exported .wav stays at the unity-normalised level. Default 0 dB = no change."));
    EXPECT_EQ(t.export_text, m("Export Track\u2026"));
    EXPECT_EQ(t.export_tip, m("Save this track's output as a .wav next to the source file."));
    EXPECT_EQ(t.monitor_tip, "") << "never translated";
    EXPECT_EQ(t.monitor_status,
              m("Live monitor: route this track's processed mic audio to the output device in real time \u2014 "
                "similar to Windows' \u201cListen to this device\u201d. Only one track at a time; disabled while a "
                "recording is in flight."));
    EXPECT_EQ(t.latency, b("Latency"));
    EXPECT_EQ(t.latency_tip, m("No data available for this (algorithm, sample rate) combination."));
    EXPECT_EQ(t.cpu, b("CPU"));
    EXPECT_EQ(t.ram, b("RAM"));
    EXPECT_EQ(t.cpu_tip, m("No data available for this (algorithm, platform, sample rate) combination."));
    // The CPU and RAM readouts share one tooltip. Latency has its own, which does not mention the
    // platform.
    EXPECT_EQ(t.ram_tip, t.cpu_tip);
}

TEST(ProcessorPane, TheControlRowShowsItsTextsAndFollowsALanguageChange) {
    Pane p;
    const QString omni_desc = "The omni reference.";
    p.pane.set_options({
        {"Omni", omni_desc, std::nullopt, std::nullopt, false},
        {"Beam", std::nullopt, std::nullopt, QString("Plug 1.0"), false},
        {"(None)", QString(""), std::nullopt, std::nullopt, false},
    });
    p.pane.set_settings_summary("48 kHz");
    const auto english = [](const char* text) { return QString::fromUtf8(text); };
    const auto marked = [](const char* text) { return MarkingTranslator::mark(QString::fromUtf8(text)); };
    expect_texts(ControlTexts(p.probe, p.pane), english);
    const QStringList english_rows = {"Omni", QString::fromUtf8("Plug 1.0 \u00b7 Beam"), "(None)"};
    EXPECT_EQ(p.row_texts(), english_rows);
    // Kept to show later that these faces do not change with the language. Row 2 of the default
    // rates is 48 kHz.
    const QString rate_face = p.rates().itemText(2);
    const QString monitor_face = p.pane.monitor_btn()->text();

    MarkingTranslator translator("ProcessorPane");
    QCoreApplication::installTranslator(&translator);
    // Qt posts the language change to the top-level widgets, so the texts follow only once the
    // event loop has turned. If they never do, the comparisons below would all fail, hence the
    // assertion.
    ASSERT_TRUE(pump_until([&] { return p.probe.algo_label()->text() == marked("Mode:"); }));
    expect_texts(ControlTexts(p.probe, p.pane), marked);
    EXPECT_EQ(p.row_texts(), (QStringList{MarkingTranslator::mark("Omni"),
                                          QString::fromUtf8("Plug 1.0 \u00b7 ") + MarkingTranslator::mark("Beam"),
                                          MarkingTranslator::mark("(None)")}))
        << "the variant is never translated";
    EXPECT_EQ(p.modes().itemData(0, DescriptionRole), MarkingTranslator::mark(omni_desc));
    // The source text must survive the translation, since the shown text is made from it again at
    // each change of language. Translating the shown text a second time would leave no way back to
    // English.
    EXPECT_EQ(p.modes().itemData(0, DescriptionKeyRole), omni_desc);
    EXPECT_EQ(p.modes().itemData(2, SourceKeyRole), "(None)") << "the key stays English";
    EXPECT_EQ(p.pane.selected_source(), "Omni");
    // Left as they are: the placeholder until the next state change, the rates, the faces.
    EXPECT_EQ(p.probe.placeholder()->text(), "(no algorithm selected)");
    EXPECT_EQ(p.rates().itemText(2), rate_face);
    EXPECT_EQ(p.pane.monitor_btn()->text(), monitor_face);
    EXPECT_EQ(p.pane.remove_btn()->text(), QString::fromUtf8("\u00d7"));
    EXPECT_EQ(p.probe.settings_label()->toolTip(), "48 kHz");

    // A fill under the translator shows the marked label and its key unchanged.
    Pane later;
    later.pane.set_options({mode("(None)")});
    EXPECT_EQ(later.row_texts(), QStringList{MarkingTranslator::mark("(None)")});
    EXPECT_EQ(later.pane.selected_source(), "(None)");
    // A placeholder is translated at the moment it is set. This pane was built under the
    // translator and shows the marked text, while the older pane keeps the English one it was
    // built with.
    EXPECT_EQ(later.probe.placeholder()->text(), MarkingTranslator::mark("(no algorithm selected)"));

    // Removed inside the test so that the way back is checked as well. The texts again change only
    // after the event loop has run.
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return p.probe.algo_label()->text() == "Mode:"; }));
    expect_texts(ControlTexts(p.probe, p.pane), english);
    EXPECT_EQ(p.row_texts(), english_rows);
    EXPECT_EQ(p.modes().itemData(0, DescriptionRole), omni_desc);
    // The rows were rewritten twice, once for each change of language, and neither time may look
    // like a new selection.
    EXPECT_EQ(p.source_changed.count(), 0);
}

// ---- what the pane shows ----

AudioBuffer samples(std::size_t frames) {
    std::vector<float> out(frames);
    // A sine with a peak of 0.5 that advances 0.05 radians a frame, so one cycle takes about 126
    // frames, or roughly 382 Hz at 48 kHz. The 4800 frames used below last a tenth of a second at
    // that rate.
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    return AudioBuffer::vector(std::move(out));
}

// What the stack, the plot and Export show after a step.
struct Shown {
    // Written in the tests as {page, placeholder, audio, export}: {true, {}, true, true} is a
    // finished result on the plot page.
    bool plot_page;
    QString placeholder;  // checked on the placeholder page only
    // Checked apart from the page, because showing the placeholder must also drop the plot's
    // buffer and not merely cover it.
    bool plot_has_audio;
    bool export_on;
};

void expect_shown(const Pane& p, const Shown& expected) {
    EXPECT_EQ(p.probe.stack()->currentIndex(), expected.plot_page ? 0 : 1);
    if (!expected.plot_page) {
        EXPECT_EQ(p.probe.placeholder()->text(), expected.placeholder);
    }
    // Looks at whether the plot holds a buffer, not at its length: one with zero frames still
    // counts as audio.
    EXPECT_EQ(p.pane.plot()->raw().has_value(), expected.plot_has_audio);
    EXPECT_EQ(p.probe.export_btn()->isEnabled(), expected.export_on);
}

TEST(ProcessorPane, NoAudioShowsThePlaceholderOfTheSelectedModeWithThePlotClearedAndExportOff) {
    const QString none_selected = "(no algorithm selected)";
    const QString processing = QString::fromUtf8("(processing\u2026)");
    struct Case {
        const char* name;
        QList<PaneOption> options;
        QString expected;
    };
    // "(None)", no row at all and an empty label all count as no algorithm. For any other mode
    // here, missing audio means that its result is still to come, so the text is "(processing…)".
    const std::vector<Case> cases = {
        {"(None) selected", {mode("(None)"), mode("Omni")}, none_selected},
        {"an empty selector", {}, none_selected},
        {"an empty mode label", {mode("")}, none_selected},
        {"another mode", {mode("Omni"), mode("(None)")}, processing},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p;
        p.pane.set_options(row.options);
        // Audio is set first so that the next call has something to clear: on a new pane the plot
        // is empty and Export is off already.
        p.pane.set_audio(samples(4800), 48000);
        expect_shown(p, {true, {}, true, true});
        p.pane.set_audio(std::nullopt, 48000);
        expect_shown(p, {false, row.expected, false, false});
    }
}

TEST(ProcessorPane, ExportIsOfferedForAFinishedResultOnly) {
    Pane p;
    p.pane.set_options({mode("Omni")});
    const AudioBuffer output = samples(4800);

    // The third argument is how far the buffer is valid. With 1000 of 4800 frames done, the plot
    // shows the audio but Export stays off, so that a half-finished track cannot be saved. Left
    // out, as in the next call, it means the whole buffer is finished.
    p.pane.set_audio(output, 48000, 1000);
    expect_shown(p, {true, {}, true, false});
    EXPECT_EQ(p.pane.plot()->valid_end(), 1000);
    p.pane.set_audio(output, 48000);
    expect_shown(p, {true, {}, true, true});
    EXPECT_EQ(p.pane.plot()->valid_end(), std::nullopt);

    // The placeholder operations leave Export as it is, on or off.
    p.pane.show_processing();
    expect_shown(p, {false, QString::fromUtf8("(processing\u2026)"), false, true});
    p.pane.show_waiting_for_recording();
    expect_shown(p, {false, QString::fromUtf8("(waiting for recording\u2026)"), false, true});
    // Unfinished audio turns Export off first, for the other half of the rule: the placeholder
    // that follows must not turn it on again.
    p.pane.set_audio(output, 48000, 2000);
    p.pane.show_waiting_for_recording();
    expect_shown(p, {false, QString::fromUtf8("(waiting for recording\u2026)"), false, false});

    // A zero-length buffer is audio: it goes to the plot, which shows nothing.
    p.pane.set_audio(AudioBuffer::vector(std::size_t{0}), 48000);
    expect_shown(p, {true, {}, true, true});
    EXPECT_EQ(p.pane.plot()->raw()->frames(), 0u);
    EXPECT_EQ(p.pane.plot()->curve().y_size(), 0u);
}

TEST(ProcessorPane, AViewModeSetBeforeAudioIsHowTheAudioShows) {
    Pane p;
    p.pane.set_options({mode("Omni")});
    // The mode is set while there is nothing to draw and has to outlast the processing
    // placeholder, which clears the plot. The audio arriving later then appears as a spectrogram
    // straight away.
    p.pane.set_view_mode("spectrogram");
    p.pane.show_processing();
    p.pane.set_audio(samples(24000), 48000);
    EXPECT_EQ(p.pane.plot()->mode(), "spectrogram");
    EXPECT_TRUE(p.pane.plot()->spec_img().visible);
    EXPECT_FALSE(p.pane.plot()->curve().visible);
}

TEST(ProcessorPane, ThePlaceholderTextsGoThroughThePanesTranslations) {
    Pane p;
    p.pane.set_options({mode("Omni")});
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // No turn of the event loop is needed here: the placeholder is translated while set_audio
    // runs, and the translator is already installed.
    p.pane.set_audio(std::nullopt, 48000);
    EXPECT_EQ(p.probe.placeholder()->text(), MarkingTranslator::mark(QString::fromUtf8("(processing\u2026)")));
    p.pane.show_waiting_for_recording();
    EXPECT_EQ(p.probe.placeholder()->text(),
              MarkingTranslator::mark(QString::fromUtf8("(waiting for recording\u2026)")));
    p.pane.set_options({mode("(None)")});
    p.pane.set_audio(std::nullopt, 48000);
    EXPECT_EQ(p.probe.placeholder()->text(), MarkingTranslator::mark("(no algorithm selected)"));
    QCoreApplication::removeTranslator(&translator);
    for (const MarkingTranslator::Lookup& lookup : translator.lookups()) {
        // The translator also records lookups made for other texts. This keeps those whose source
        // starts with a parenthesis, which takes in the placeholders and the "(None)" label; a
        // lookup in another context would miss the pane's own translations.
        if (lookup.source.rfind("(", 0) == 0) {
            EXPECT_EQ(lookup.context, "ProcessorPane") << lookup.source;
        }
    }
}

// ---- pictures ----

TEST(ProcessorPane, ACheckedMonitorFillsGreenAndANewPaneShowsItsPlaceholder) {
    Pane p;
    p.pane.resize(900, 220);
    p.pane.show();
    // Visibility and real drawing are checked below, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));

    // An exact match with the checked background. Pixels blended at the glyph's edges do not
    // count, which is why a third of the face is enough below.
    const auto green = [](QColor c) { return c.rgb() == QColor("#2e7d32").rgb(); };
    QPushButton& monitor = *p.pane.monitor_btn();
    EXPECT_LT(count_pixels(grab_png(monitor, "processor_pane_monitor_off"), green), 10);
    monitor.setChecked(true);
    const QImage on = grab_png(monitor, "processor_pane_monitor_on");
    EXPECT_GT(count_pixels(on, green), on.width() * on.height() / 3);

    EXPECT_FALSE(p.pane.plot()->isVisible());
    EXPECT_TRUE(p.probe.placeholder()->isVisible());
    const QImage stack = grab_png(*p.probe.stack_host(), "processor_pane_placeholder");
    const auto placeholder_ink = [](QColor c) { return c.rgb() == QColor("#666666").rgb(); };
    // The middle half of the width, where centred text must lie. The outer eighth on the left,
    // checked afterwards, must hold none of its ink, so left-aligned text would fail.
    const QRect centre(stack.width() / 4, 0, stack.width() / 2, stack.height());
    EXPECT_GT(count_pixels(stack, placeholder_ink, centre), 50) << "the italic text is inked in #666";
    EXPECT_EQ(count_pixels(stack, placeholder_ink, QRect(0, 0, stack.width() / 8, stack.height())), 0)
        << "centred: nothing at the left edge";
}

// The face fills the button: its inked rows (any pixel far from the button's face colour) span at
// least half of the 20 px inside the border, and the colour font draws in colour.
TEST(ProcessorPaneMonitor, TheGlyphFillsTheButton) {
    test_application();
    ProcessorPane pane("#4ea1ff");
    pane.resize(900, 300);
    pane.show();
    // Gives the window time to be laid out and drawn before the button is grabbed.
    testing::pump_for(std::chrono::milliseconds(20));
    QPushButton& monitor = *pane.monitor_btn();
    const QImage face = grab_png(monitor, "monitor_button_face");
    const QColor ground = face.pixelColor(face.width() / 2, 2);  // inside the border, above the glyph
    // Adds up the differences of the three colour channels. A pixel off by 30 in each gives 90 and
    // still counts as ground; 31 in each gives 93 and counts as ink. Faint smoothing around the
    // glyph is left out this way.
    auto inked = [&](QColor c) {
        return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                   std::abs(c.blue() - ground.blue()) >
               90;
    };
    int first = -1;
    int last = -1;
    // The outermost rows and columns are skipped, because the border would count as ink and make
    // any glyph seem to fill the button.
    for (int y = 1; y < face.height() - 1; ++y)
        if (count_pixels(face, inked, QRect(1, y, face.width() - 2, 1)) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "nothing drawn";
    // The span includes both ends, hence the + 1. For the button's height of 22 at least (22 - 2)
    // / 2 = 10 rows are needed, so ink from row 6 to row 15 just passes. Empty rows in between do
    // not matter.
    EXPECT_GE(last - first + 1, (monitor.height() - 2) / 2) << "rows " << first << " to " << last;
    if (monitor.text() != "L" && monitor.font().families().value(0) == "Noto Color Emoji") {
        // Saturation above 60 rules out greys, and brightness above 40 rules out near-black
        // pixels, whose saturation says little. A glyph drawn in one grey or black tone would
        // count nothing here.
        const int coloured = count_pixels(
            face, [](QColor c) { return c.hsvSaturation() > 60 && c.value() > 40; },
            QRect(1, 1, face.width() - 2, face.height() - 2));
        EXPECT_GT(coloured, 4) << "the colour font draws in colour";
    }
}

}  // namespace
}  // namespace tarkel::views
