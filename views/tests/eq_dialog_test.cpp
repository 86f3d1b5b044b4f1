/*
 * Drives the EQ dialog through its own widgets and reads back the resulting Eq, the plotted curves
 * and finally the pixels. Expected curves and copied coefficients come from the calibration code,
 * so these tests check what the dialog hands to that code rather than the filter arithmetic. Table
 * tests open a new dialog for each row, which keeps an edit in one case out of the next. The pixel
 * tests must show the dialog before they grab its plot, since the plot's geometry is read from the
 * shown window.
 */
#include "views/eq_dialog.h"

#include "calibration/eq_design.h"
#include "views/plot_painter.h"
#include "views/plot_widget.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QClipboard>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using calibration::Eq;
using calibration::Stage;
using testing::count_pixels;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::test_application;

// Start frequencies of the ten rows, about an octave apart. Rows are compared with this list at
// 48000 only: at 16000 the last two exceed the limit and are clamped.
const std::vector<double> DEFAULT_HZ = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// Leaving out the rate means 48000, while passing std::nullopt explicitly leaves the choice to the
// dialog. The two cases must stay distinct for the test of a missing rate.
std::unique_ptr<EqDialog> open_dialog(std::optional<Eq> eq, std::optional<int> rate = 48000) {
    test_application();
    set_plot_defaults();
    return std::make_unique<EqDialog>(std::move(eq), rate);
}

// DEFAULT_STAGES with the first stages replaced by `first`, running `n_active`.
Eq eq_with(std::vector<Stage> first, int n_active, double master_db = 0.0) {
    std::vector<Stage> stages = calibration::DEFAULT_STAGES();
    // The copy writes over existing elements and does not grow the vector, so `first` must hold no
    // more stages than DEFAULT_STAGES. An empty `first` leaves the defaults as they are.
    std::copy(first.begin(), first.end(), stages.begin());
    return Eq(std::move(stages), n_active, master_db);
}

plot::Range y_view(const EqDialog& dialog) { return dialog.plot()->lane(0).view_box().y_range(); }

std::vector<std::string> tick_labels(const EqDialog& dialog) {
    std::vector<std::string> labels;
    // The ticks must have been set explicitly, with at least one level. Only the first level is
    // read, and the layout test checks that there is no second.
    for (const plot::Tick& tick : dialog.plot()->lane(0).panel().x.explicit_ticks()->front())
        labels.push_back(tick.label);
    return labels;
}

std::vector<double> curve_y(const plot::Curve& curve) {
    std::vector<double> values;
    for (std::size_t i = 0; i < curve.y_size(); ++i) values.push_back(curve.y_at(i));
    return values;
}

// The gain is left out on purpose: a running low-pass has its gain disabled. So this is not the
// opposite of row_idle, which wants all five widgets disabled; a partly enabled row satisfies
// neither.
bool row_runs(const EqDialog::StageRow& row) {
    return row.number->isEnabled() && row.kind->isEnabled() && row.freq->isEnabled() && row.q->isEnabled();
}
bool row_idle(const EqDialog::StageRow& row) {
    return !row.number->isEnabled() && !row.kind->isEnabled() && !row.freq->isEnabled() && !row.gain->isEnabled() &&
           !row.q->isEnabled();
}

// Looks a button up by role, not by text, so it also works while a translator changes the texts.
// Flat has the reset role and Copy Coefficients the action role. The first match is returned, or
// null when the role is absent.
QPushButton* button_in_role(const EqDialog& dialog, QDialogButtonBox::ButtonRole role) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == role) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Each row names a starting Eq and rate and carries a check that runs on a dialog opened with
// them. The checks edit widgets and read the result in the next statement, so they rely on the
// dialog updating inside the widgets' change signals.
TEST(EqDialog, EditsFollowTheEditorsRules) {
    struct Row {
        const char* name;
        std::optional<Eq> eq;
        std::optional<int> rate;
        std::function<void(EqDialog&)> check;
    };
    const std::vector<Row> rows = {
        {"no EQ: ten idle peaking defaults, flat, OK gives none", std::nullopt, 48000,
         [](EqDialog& d) {
             for (std::size_t i = 0; i < d.rows().size(); ++i) {
                 const EqDialog::StageRow& row = d.rows()[i];
                 SCOPED_TRACE(i);
                 EXPECT_EQ(row.number->text(), QString::number(i + 1));
                 EXPECT_EQ(row.kind->currentText(), "Peaking");
                 EXPECT_EQ(row.kind->currentData().toString(), "peaking");
                 EXPECT_EQ(row.freq->value(), DEFAULT_HZ[i]);
                 EXPECT_EQ(row.gain->value(), 0.0);
                 EXPECT_EQ(row.q->value(), 1.41);
                 EXPECT_TRUE(row_idle(row));
             }
             EXPECT_EQ(d.count_spin()->value(), 0);
             EXPECT_EQ(d.master_spin()->value(), 0.0);
             EXPECT_EQ(d.master_spin()->text(), "0.0 dB");
             // The least range of the y axis: a flat curve does not shrink it below 12 dB either
             // way.
             EXPECT_EQ(y_view(d), (plot::Range{-12.0, 12.0}));
             // ASSERT leaves the lambda at the first wrong point, so a bad curve gives one failure
             // and not 600.
             for (double db : curve_y(d.total_curve())) ASSERT_EQ(db, 0.0);
             EXPECT_EQ(d.result_eq(), std::nullopt);
         }},
        {"rate 0 designs at 48000", std::nullopt, 0,
         [](EqDialog& d) {
             EXPECT_EQ(d.sample_rate(), 48000);
             // The upper limit is 0.49 of the rate, just under half of it: 0.49 * 48000 = 23520.
             EXPECT_EQ(d.rows()[0].freq->maximum(), 23520.0);
         }},
        {"no rate designs at 48000", std::nullopt, std::nullopt,
         [](EqDialog& d) { EXPECT_EQ(d.sample_rate(), 48000); }},
        {"16 kHz: frequencies end at 7840, ticks at 5k, the top defaults read back at 7840", std::nullopt, 16000,
         [](EqDialog& d) {
             // Here 0.49 * 16000 = 7840, so the 10k and 20k ticks fall away. The defaults of 8000
             // and 16000 in the last two rows both become 7840.
             EXPECT_EQ(d.rows()[0].freq->maximum(), 7840.0);
             EXPECT_EQ(tick_labels(d), (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k"}));
             EXPECT_EQ(d.rows()[8].freq->value(), 7840.0);
             EXPECT_EQ(d.rows()[9].freq->value(), 7840.0);
             // With no stage running and no master gain there is no result to read, so the stages
             // are switched on first.
             d.count_spin()->setValue(10);
             ASSERT_TRUE(d.result_eq());
             EXPECT_EQ(d.result_eq()->stages()[8].freq_hz(), 7840.0);
             EXPECT_EQ(d.result_eq()->stages()[9].freq_hz(), 7840.0);
         }},
        {"48 kHz: ten ticks up to 20k, curves from 20 Hz to 23520 Hz", std::nullopt, 48000,
         [](EqDialog& d) {
             EXPECT_EQ(tick_labels(d),
                       (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
             EXPECT_EQ(d.freqs().size(), 600u);
             EXPECT_EQ(d.freqs().front(), 20.0);
             EXPECT_EQ(d.freqs().back(), 23520.0);
         }},
        {"3 active: rows 1 to 3 run; a count of 2 empties curve 3", eq_with({}, 3), 48000,
         [](EqDialog& d) {
             for (std::size_t i = 0; i < 10; ++i) {
                 SCOPED_TRACE(i);
                 EXPECT_EQ(row_runs(d.rows()[i]), i < 3);
                 // An idle stage has an empty curve, not a flat line at 0 dB that would be drawn
                 // over the plot.
                 EXPECT_EQ(d.stage_curve(i).y_size(), i < 3 ? 600u : 0u);
                 EXPECT_EQ(d.rows()[i].freq->value(), DEFAULT_HZ[i]) << "idle rows keep their values";
             }
             d.count_spin()->setValue(2);
             // Index 2 is the third row. It had 600 points a moment ago, so this shows that
             // lowering the count clears old data.
             EXPECT_EQ(d.stage_curve(2).y_size(), 0u);
             EXPECT_EQ(d.stage_curve(2).x_size(), 0u);
             EXPECT_TRUE(row_idle(d.rows()[2]));
         }},
        {"Low-pass disables the gain and keeps it; the shelves keep it enabled",
         eq_with({Stage("peaking", 1000.0, 6.0, 1.0)}, 1), 48000,
         [](EqDialog& d) {
             const EqDialog::StageRow& row = d.rows()[0];
             EXPECT_TRUE(row.gain->isEnabled());
             row.kind->setCurrentIndex(row.kind->findText("Low-pass"));
             EXPECT_FALSE(row.gain->isEnabled());
             EXPECT_TRUE(row.q->isEnabled());
             EXPECT_EQ(row.gain->value(), 6.0);
             // The unused 6 dB travels with the low-pass into the result, so reopening the dialog
             // with that Eq would still have it.
             EXPECT_EQ(d.result_eq()->stages()[0], Stage("lowpass", 1000.0, 6.0, 1.0));
             for (const char* shelf : {"Low shelf", "High shelf"}) {
                 row.kind->setCurrentIndex(row.kind->findText(shelf));
                 EXPECT_TRUE(row.gain->isEnabled()) << shelf;
             }
         }},
        {"a -20 dB master alone is not flat", Eq(calibration::DEFAULT_STAGES(), 0, -20.0), 48000,
         [](EqDialog& d) {
             // No result means that both the count and the master are zero. A master gain alone
             // must still be returned, or it would be lost on OK.
             ASSERT_TRUE(d.result_eq());
             EXPECT_EQ(d.result_eq()->master_db(), -20.0);
             for (double db : curve_y(d.total_curve())) ASSERT_NEAR(db, -20.0, 1e-5);
             // The view leaves 1 dB below the lowest point: -20 - 1 = -21. The top stays at its
             // least value of 12, as no point comes near it.
             EXPECT_NEAR(y_view(d).lo, -21.0, 1e-5);
             EXPECT_EQ(y_view(d).hi, 12.0);
         }},
        {"a low-pass reaching -80 dB puts the bottom at -36", eq_with({Stage("lowpass", 100.0, 0.0, 0.707)}, 1), 48000,
         [](EqDialog& d) {
             const std::vector<double> total = curve_y(d.total_curve());
             EXPECT_LT(*std::min_element(total.begin(), total.end()), -80.0);
             // One dB below the lowest point would be under -81, but the bottom stops at -36,
             // which keeps the steep end of a filter from flattening the rest of the plot.
             EXPECT_EQ(y_view(d), (plot::Range{-36.0, 12.0}));
         }},
        {"a +30 dB peak puts the top 1 dB above it", eq_with({Stage("peaking", 1000.0, 24.0, 1.41)}, 1, 6.0), 48000,
         [](EqDialog& d) {
             const std::vector<double> total = curve_y(d.total_curve());
             const double peak = *std::max_element(total.begin(), total.end());
             // The stage's 24 dB and the master's 6 dB add up to 30. The tolerance is there
             // because the curve is sampled at 600 frequencies and none need fall exactly on 1000
             // Hz.
             EXPECT_NEAR(peak, 30.0, 0.05);
             // The top follows the highest sampled point, not the theoretical 30 dB, and unlike
             // the bottom it is not held back here: about 31.
             EXPECT_EQ(y_view(d).hi, peak + 1.0);
             EXPECT_EQ(y_view(d).lo, -12.0);
         }},
        {"fewer than ten stages fill the first rows; the rest keep the widgets' minimums",
         Eq({Stage("highshelf", 5000.0, 3.0, 0.9), Stage("notch", 200.0, 0.0, 5.0)}, 2), 48000,
         [](EqDialog& d) {
             const Eq eq = *d.result_eq();
             ASSERT_EQ(eq.stages().size(), 10u);
             EXPECT_EQ(eq.stages()[0], Stage("highshelf", 5000.0, 3.0, 0.9));
             EXPECT_EQ(eq.stages()[1], Stage("notch", 200.0, 0.0, 5.0));
             // A row without a stage differs from a row in a dialog opened without an Eq: it holds
             // 10 Hz and Q 0.1, the lowest values of its spin boxes, not the defaults. The gain is
             // 0, which lies inside its range of -24 to 24.
             for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(eq.stages()[i], Stage("peaking", 10.0, 0.0, 0.1)) << i;
             EXPECT_EQ(d.rows()[2].kind->currentText(), "Peaking");
         }},
        {"a type no item carries reads back as peaking; values outside the ranges clamp",
         Eq({Stage("allpass", 5.0, 40.0, 50.0), Stage("peaking", 99999.0, -40.0, 0.01)}, 12, 30.0), 48000,
         [](EqDialog& d) {
             EXPECT_EQ(d.rows()[0].kind->currentText(), "Peaking");
             EXPECT_EQ(d.count_spin()->value(), 10);
             const Eq eq = *d.result_eq();
             EXPECT_EQ(eq.n_active(), 10);
             EXPECT_EQ(eq.master_db(), 24.0);
             // Each value goes to the nearer end of its range: 5 Hz to 10, 40 dB to 24, Q 50 to
             // 30. The second stage shows the opposite ends, with 99999 Hz cut to 23520. The count
             // of 12 and the master of 30 dB were clamped in the same way.
             EXPECT_EQ(eq.stages()[0], Stage("peaking", 10.0, 24.0, 30.0));
             EXPECT_EQ(eq.stages()[1], Stage("peaking", 23520.0, -24.0, 0.1));
         }},
        {"Flat keeps every row: a higher count brings the same stages back",
         eq_with(
             {Stage("lowshelf", 120.0, 4.5, 0.7), Stage("notch", 60.0, 0.0, 8.0), Stage("highpass", 40.0, 0.0, 0.707)},
             3, -3.0),
         48000,
         [](EqDialog& d) {
             // Taken before the click, because Flat sets the count and master to zero and
             // result_eq() then gives nothing. The rows' own values survive, so restoring those
             // two numbers is enough to get an equal Eq.
             const Eq before = *d.result_eq();
             button_in_role(d, QDialogButtonBox::ResetRole)->click();
             EXPECT_EQ(d.result_eq(), std::nullopt);
             EXPECT_EQ(d.count_spin()->value(), 0);
             EXPECT_EQ(d.master_spin()->value(), 0.0);
             for (const auto& row : d.rows()) EXPECT_TRUE(row_idle(row));
             for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(d.stage_curve(i).y_size(), 0u) << i;
             EXPECT_EQ(y_view(d), (plot::Range{-12.0, 12.0}));
             d.count_spin()->setValue(3);
             d.master_spin()->setValue(-3.0);
             EXPECT_EQ(d.result_eq(), before);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dialog = open_dialog(row.eq, row.rate);
        EXPECT_EQ(dialog->windowTitle(), "EQ");
        row.check(*dialog);
    }
}

TEST(EqDialog, CurvesHoldTheResponseOfTheWholeEqAndOfEachRunningStage) {
    const Eq eq = eq_with(
        {Stage("lowshelf", 150.0, 5.0, 0.8), Stage("peaking", 2500.0, -7.5, 2.0), Stage("highpass", 30.0, 0.0, 0.707)},
        3, 1.5);
    // A rate other than the fallback of 48000, so curves computed at a fixed rate would fail here.
    const auto dialog = open_dialog(eq, 32000);
    const std::vector<double>& freqs = dialog->freqs();
    ASSERT_EQ(freqs.size(), EqDialog::PLOT_POINTS);
    EXPECT_EQ(freqs.front(), 20.0);
    EXPECT_EQ(freqs.back(), 0.49 * 32000);
    EXPECT_EQ(*dialog->total_curve().x, freqs);
    // The comparison is exact, which requires the dialog to evaluate the same Eq at the same
    // frequencies and rate. The total includes the 1.5 dB master.
    EXPECT_EQ(curve_y(dialog->total_curve()), eq.response_db(freqs, 32000.0));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*dialog->stage_curve(i).x, freqs);
        EXPECT_EQ(curve_y(dialog->stage_curve(i)), eq.response_db(freqs, 32000.0, i));
    }
    // Curves are made once; an edit replaces their data only.
    const auto items = dialog->plot()->lane(0).panel().items.size();
    // One total curve and ten stage curves. The seven idle stages have their items too, only
    // without data.
    EXPECT_EQ(items, 11u);
    dialog->rows()[1].gain->setValue(3.0);
    EXPECT_EQ(dialog->plot()->lane(0).panel().items.size(), items);
    // The same edit made on the Eq directly. Both the curve of stage 1 and the total have to
    // follow the spin box; a refresh of only one of them would fail below.
    const Eq edited = calibration::with_stage(eq, 1, {.gain_db = 3.0});
    EXPECT_EQ(curve_y(dialog->stage_curve(1)), edited.response_db(freqs, 32000.0, 1));
    EXPECT_EQ(curve_y(dialog->total_curve()), edited.response_db(freqs, 32000.0));
}

TEST(EqDialog, CopyPutsTheCoefficientsAtTheDialogsRateOnTheClipboard) {
    const Eq three = eq_with({Stage("peaking", 1000.0, 3.0, 1.4), Stage("lowpass", 7000.0, 0.0, 0.707),
                              Stage("highshelf", 6000.0, -4.0, 0.9)},
                             3, -2.0);
    struct Row {
        const char* name;
        std::optional<Eq> eq;
        std::optional<int> rate;
        std::string expected;
        const char* tip;
    };
    // The expected text comes from the same c_array function, so these rows test which Eq and rate
    // the dialog passes on. The first row has no Eq and rate 0: copying still works and gives the
    // array of an empty Eq at 48000 Hz.
    const std::vector<Row> rows = {
        {"flat at 48 kHz", std::nullopt, 0, calibration::c_array(Eq(), 48000.0),
         "Copy the biquads as a C array, at 48000 Hz, for firmware."},
        {"three stages at 16 kHz", three, 16000, calibration::c_array(three, 16000.0),
         "Copy the biquads as a C array, at 16000 Hz, for firmware."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dialog = open_dialog(row.eq, row.rate);
        dialog->show();
        // Cleared for each row, so text left by an earlier copy cannot pass for the result of this
        // click.
        QGuiApplication::clipboard()->clear();
        QPushButton* copy = button_in_role(*dialog, QDialogButtonBox::ActionRole);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->text(), "Copy Coefficients");
        EXPECT_EQ(copy->toolTip(), row.tip);
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.expected);
        EXPECT_TRUE(dialog->isVisible()) << "copying leaves the dialog open";
        button_in_role(*dialog, QDialogButtonBox::ResetRole)->click();
        EXPECT_TRUE(dialog->isVisible()) << "Flat leaves the dialog open";
    }
}

TEST(EqDialog, LayoutHoldsTheFormTheStageGridThePlotAndTheButtons) {
    const auto dialog = open_dialog(std::nullopt);
    auto* form = dialog->findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->fieldGrowthPolicy(), QFormLayout::FieldsStayAtSizeHint);
    EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(), "Master gain:");
    EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(1, QFormLayout::LabelRole)->widget())->text(), "Active stages:");
    EXPECT_EQ(dialog->count_spin()->toolTip(),
              "How many stages run, from the first; the others are kept but bypassed.");
    EXPECT_EQ(dialog->count_spin()->maximum(), 10);
    EXPECT_EQ(dialog->master_spin()->minimum(), -24.0);
    EXPECT_EQ(dialog->master_spin()->maximum(), 24.0);
    EXPECT_EQ(dialog->master_spin()->singleStep(), 0.5);

    std::vector<QString> headers;
    // The column headers are the labels in bold markup; form labels and row numbers have none. The
    // children come in the order they were added, so this also checks the order of the columns.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().startsWith("<b>")) headers.push_back(label->text());
    }
    EXPECT_EQ(headers, (std::vector<QString>{"<b>#</b>", "<b>Type</b>", "<b>Frequency (Hz)</b>", "<b>Gain (dB)</b>",
                                             "<b>Q</b>"}));
    // One row stands for all ten in the checks of items, steps and ranges.
    const EqDialog::StageRow& row = dialog->rows()[4];
    // Each item pairs a shown text with the type name that a Stage uses. Since the name is stored
    // as item data, translating the text does not change the stage that is built.
    std::vector<std::pair<QString, QString>> items;
    for (int i = 0; i < row.kind->count(); ++i)
        items.emplace_back(row.kind->itemText(i), row.kind->itemData(i).toString());
    EXPECT_EQ(items, (std::vector<std::pair<QString, QString>>{{"Peaking", "peaking"},
                                                               {"Low shelf", "lowshelf"},
                                                               {"High shelf", "highshelf"},
                                                               {"Low-pass", "lowpass"},
                                                               {"High-pass", "highpass"},
                                                               {"Notch", "notch"},
                                                               {"Band-pass", "bandpass"}}));
    EXPECT_EQ(row.freq->minimum(), 10.0);
    EXPECT_EQ(row.freq->decimals(), 1);
    // The step grows with the value, one power of ten below it: 100 Hz at 2500 Hz, but 10 Hz at
    // 150 Hz. A fixed step would be too coarse at one end or too slow at the other.
    EXPECT_EQ(row.freq->stepType(), QAbstractSpinBox::AdaptiveDecimalStepType);
    EXPECT_EQ(row.gain->decimals(), 1);
    EXPECT_EQ(row.gain->singleStep(), 0.5);
    // With two decimals the common Q of 0.707 would be rounded to 0.71 and read back changed.
    EXPECT_EQ(row.q->decimals(), 3);
    EXPECT_EQ(row.q->minimum(), 0.1);
    EXPECT_EQ(row.q->maximum(), 30.0);

    const plot::Panel& panel = dialog->plot()->lane(0).panel();
    EXPECT_EQ(panel.x.scale(), plot::Scale::log10);
    EXPECT_EQ(panel.x.explicit_ticks()->size(), 1u) << "no minor ticks";
    EXPECT_EQ(panel.x.title, "Frequency (Hz)");
    EXPECT_EQ(panel.y.title, "Gain (dB)");
    EXPECT_FALSE(panel.x.explicit_low() || panel.x.explicit_high()) << "x follows the curves";
    const ViewBox& view = dialog->plot()->lane(0).view_box();
    // Dragging and the wheel are off on both axes, so the user cannot move the view away from the
    // range fitted to the curves.
    EXPECT_FALSE(view.mouse_x_enabled() || view.mouse_y_enabled());
    EXPECT_GE(dialog->plot()->minimumWidth(), 560);
    EXPECT_GE(dialog->plot()->minimumHeight(), 260);

    auto* box = dialog->findChild<QDialogButtonBox*>();
    EXPECT_TRUE(box->button(QDialogButtonBox::Ok) && box->button(QDialogButtonBox::Cancel));
    QPushButton* flat = button_in_role(*dialog, QDialogButtonBox::ResetRole);
    EXPECT_EQ(flat->text(), "Flat");
    EXPECT_EQ(flat->toolTip(), "No stage and no master gain: the EQ is bypassed.");
}

TEST(EqDialog, TextsGoThroughTheTranslationLookupExceptUnitsNumbersAndTicks) {
    // Needed here although open_dialog calls it too: the translator is installed before that call
    // and needs an application to be installed in.
    test_application();
    MarkingTranslator translator("EqDialog");
    // Installed before the dialog is made and removed right after, so the checks read the texts
    // looked up during construction. Removal also keeps the marks out of later tests and comes
    // before the translator leaves scope.
    QCoreApplication::installTranslator(&translator);
    const auto dialog = open_dialog(std::nullopt, 0);
    QCoreApplication::removeTranslator(&translator);
    const auto mark = [](const char* text) { return MarkingTranslator::mark(QString::fromUtf8(text)); };
    EXPECT_EQ(dialog->windowTitle(), mark("EQ"));
    EXPECT_EQ(dialog->master_spin()->suffix(), " dB");
    EXPECT_EQ(dialog->rows()[9].number->text(), "10");
    EXPECT_EQ(dialog->rows()[0].kind->itemText(3), mark("Low-pass"));
    EXPECT_EQ(button_in_role(*dialog, QDialogButtonBox::ActionRole)->toolTip(),
              mark("Copy the biquads as a C array, at 48000 Hz, for firmware."));
    EXPECT_EQ(dialog->plot()->lane(0).panel().x.title, mark("Frequency (Hz)").toStdString());
    EXPECT_EQ(tick_labels(*dialog).back(), "20k");
    std::vector<QString> headers;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text().startsWith("<b>")) headers.push_back(label->text());
    }
    ASSERT_EQ(headers.size(), 5u);
    EXPECT_EQ(headers[0], "<b>#</b>");
    // The translation is escaped before it goes between the bold tags, so a "<" or "&" in it is
    // shown as a character and not read as markup. The "#" header above carries no mark, as it is
    // not looked up.
    EXPECT_EQ(headers[4], "<b>" + mark("Q").toHtmlEscaped() + "</b>");
}

// ---- pixels ----

// The dialog shown at its own size and its plot grabbed, with the layer's mapping of the data.
struct ShownPlot {
    // The order of these members matters. They are initialised as declared, and make_maps(), which
    // fills `maps`, uses `dialog` and writes `data`. With `maps` first it would run on a dialog
    // not yet made; with `data` last, its own initialisation would wipe the stored rectangle.
    std::unique_ptr<EqDialog> dialog;
    QImage image;
    QRect data;
    PanelMaps maps;

    explicit ShownPlot(std::optional<Eq> eq) : dialog(open_dialog(std::move(eq))), maps(make_maps()) {}

    // Waits for the window to be exposed before reading the view, because the rectangle and ranges
    // are settled only once the dialog has been laid out at its shown size. The mapping is taken
    // once, so the dialog must not be resized or edited between this and grab().
    PanelMaps make_maps() {
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        const ViewBox& view = dialog->plot()->lane(0).view_box();
        data = view.rect_in_canvas().toRect();
        const auto found =
            panel_maps(dialog->plot()->lane(0).panel(), view.rect_in_canvas(), {view.x_range(), view.y_range()});
        EXPECT_TRUE(found);
        return *found;
    }
    // Must be called before count(), which reads the stored image.
    void grab(const std::string& name) { image = grab_png(*dialog->plot(), name); }
    // Pixels of exactly `colour` inside the data view, in the rows within one pixel of `db` (all
    // rows when none).
    int count(const char* colour, std::optional<double> db = std::nullopt) const {
        QRect area = data;
        if (db) {
            // The pixel position is cut to a whole number, and one row on each side allows for
            // rounding and line width: position 200.7 searches rows 199 to 201.
            const int row = static_cast<int>(maps.y.to_pixel(*db));
            area = QRect(data.left(), row - 1, data.width(), 3);
        }
        // Only exact matches count. Edge pixels blended with the background are missed, so the
        // tests use lower bounds for curves that should be there and 0 for those that should not.
        const QColor wanted(colour);
        return count_pixels(
            image, [&](QColor c) { return c.rgb() == wanted.rgb(); }, area);
    }
};

TEST(EqDialog, TheTotalCurveOfAMinusTwentyDecibelMasterLiesOnItsRow) {
    ShownPlot shown(Eq(calibration::DEFAULT_STAGES(), 0, -20.0));
    shown.grab("eq_dialog_master_minus_20");
    // A level line should colour nearly every column of its row: in a view 600 pixels wide, more
    // than 540 pixels. The check at 0 dB then shows that the curve moved and left nothing at the
    // old height.
    EXPECT_GT(shown.count("#4ea1ff", -20.0), shown.data.width() * 9 / 10);
    EXPECT_EQ(shown.count("#4ea1ff", 0.0), 0);
}

TEST(EqDialog, RunningStagesAddDashedGreyCurves) {
    // Both dialogs get the same two stages and differ only in how many run, so any grey that
    // appears comes from the stage curves.
    const std::vector<Stage> stages = {Stage("peaking", 200.0, 9.0, 1.0), Stage("peaking", 5000.0, -9.0, 1.0)};
    ShownPlot idle(eq_with(stages, 0));
    idle.grab("eq_dialog_no_stage_running");
    // Also shows that no grid line or axis inside the data view has exactly this grey, without
    // which the count below would prove nothing.
    EXPECT_EQ(idle.count("#888888"), 0);
    ShownPlot running(eq_with(stages, 2));
    running.grab("eq_dialog_two_stages_running");
    // The bound is low because the dashes leave gaps and smoothed pixels do not match the exact
    // colour.
    EXPECT_GT(running.count("#888888"), 20);
}

}  // namespace
}  // namespace tarkel::views
